// The own account in its editor: the retrieval method's popup with the
// camt check box, and the SEPA creditor identifier check.
#include "UButtons.h"
#include "UEigenkonto.h"
#include "UMapPopup.h"
#include "UNorvakBinding.h"

namespace {

constexpr uint32_t kAbrufartPopupItem = 0x70534142; // 'pSAB'
constexpr uint32_t kCamtCheckBoxItem = 0x4B43414D;  // 'KCAM'

// The camt forms of the retrieval methods 5 and 7.
constexpr int16_t kCamtUmsatzAbruf = 10;
constexpr int16_t kCamtKontoauszugAbruf = 9;

TView* EditorItem(TView* editView, uint32_t identifier) {
    return editView ? editView->FindSubView(identifier) : nullptr;
}

} // namespace

void TEigenkonto::SetAbrufartInView(int16_t method, bool redraw) {
    int16_t shown = method;
    if (method == kCamtUmsatzAbruf)
        shown = 7;
    else if (method == kCamtKontoauszugAbruf)
        shown = 5;
    TView* popup = EditorItem(fEditView, kAbrufartPopupItem);
    if (auto* mapped = dynamic_cast<TMapPopup*>(popup))
        mapped->SetCurrentValue(shown, redraw);
    else if (auto* plain = dynamic_cast<TPopup*>(popup))
        plain->SetCurrentItem(shown, redraw);
    if (auto* camt = dynamic_cast<TCheckBox*>(EditorItem(fEditView, kCamtCheckBoxItem)))
        camt->SetState(method == kCamtUmsatzAbruf || method == kCamtKontoauszugAbruf, redraw);
}

int16_t TEigenkonto::GetAbrufartFromView() {
    TView* popup = EditorItem(fEditView, kAbrufartPopupItem);
    int16_t method = 0;
    if (auto* mapped = dynamic_cast<TMapPopup*>(popup))
        method = mapped->GetCurrentValue();
    else if (auto* plain = dynamic_cast<TPopup*>(popup))
        method = plain->GetCurrentItem();
    auto* camt = dynamic_cast<TCheckBox*>(EditorItem(fEditView, kCamtCheckBoxItem));
    if (camt && camt->IsChecked()) {
        if (method == 7)
            return kCamtUmsatzAbruf;
        if (method == 5)
            return kCamtKontoauszugAbruf;
    }
    return method;
}

bool TEigenkonto::IsGueltigeGlaeubigerID(std::string_view text) {
    if (text.empty())
        return true;
    if (text.size() != 18 || !GetEigenkontoKernel().IsValidSepaCreditorId(text))
        return false;
    // The creditor business code (characters 5 to 7) takes no part in the
    // check digits.
    const std::string checked = std::string(text.substr(0, 4)) + std::string(text.substr(7));
    return CheckISO7064Number(checked) == 2;
}
