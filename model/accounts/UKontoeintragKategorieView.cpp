#include "UKontoeintragKategorieView.h"

#include "UButtons.h"
#include "UEditText.h"
#include "UFailure.h"
#include "UZentavoDialogItems.h"
#include "ui/Controls.h"

MA_DEFINE_CLASS(TKontoeintragKategorieView, TEntityViewWithNavigate)

namespace {

constexpr int32_t kSplitViewIdleTicks = 20;

void DrawAsDefaultButton(TView* view, bool isDefault) {
    if (auto* button = dynamic_cast<TCtlMgr*>(view)) {
        const uint8_t flag = isDefault ? 1 : 0;
        button->SetData(ui::kControlButtonPart, ui::kControlPushButtonDefaultTag, sizeof flag, &flag);
    }
}

} // namespace

void TKontoeintragKategorieView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                  int32_t length, int32_t& position) {
    fLastBetragText.clear();
    TEntityViewWithNavigate::InitFromResource(document, superview, record, length, position);
    // The record-navigation menu is there although the window is modal.
    fNavigateInModal = true;
    SetIdleFrequency(kSplitViewIdleTicks, kIdleAlways);
}

TKontoeintragKategorie* TKontoeintragKategorieView::GetSplit() {
    return dynamic_cast<TKontoeintragKategorie*>(fEntity);
}

bool TKontoeintragKategorieView::ReadBetrag(double& cents, WaehrungCode& currency) {
    cents = 0;
    currency = kWaehrungEUR;
    std::string text;
    GetItemText(kSplitBetragItem, text);
    bool known = false;
    WaehrungCode code = 0;
    if (!ParseBetragWithWaehrung(text, cents, known, code))
        return false;
    if (code != 0)
        currency = code;
    return true;
}

double TKontoeintragKategorieView::RestOfEntry(WaehrungCode currency) {
    TKontoeintragKategorie* split = GetSplit();
    if (!split)
        return 0;
    if (auto* list = dynamic_cast<TKontoeintragKategorieKartei*>(split->fOwnerList))
        return list->GetRestBetrag(nullptr, currency);
    auto* list = new TKontoeintragKategorieKartei();
    double rest = 0;
    try {
        list->IKontoeintragKategorieKartei(nullptr, split->fKontoeintragID);
        rest = list->GetRestBetrag(nullptr, currency);
    } catch (...) {
        list->Free();
        throw;
    }
    list->Free();
    return rest;
}

void TKontoeintragKategorieView::SetRestBetrag() {
    TKontoeintragKategorie* split = GetSplit();
    if (!split)
        return;
    double shown = 0;
    WaehrungCode currency = kWaehrungEUR;
    ReadBetrag(shown, currency);
    double rest = RestOfEntry(currency);
    if (!split->IsNew())
        rest += split->GetBetragIn(currency);
    const std::string text = CentsToWaehrungBetragStr(currency, rest);
    SetItemText(kSplitBetragItem, text, true);
    fLastBetragText = text;
    UpdateDefaultButton();
}

void TKontoeintragKategorieView::SetDefaultButton(uint32_t identifier) {
    DrawAsDefaultButton(FindSubView(kSplitOKItem), identifier == kSplitOKItem);
    DrawAsDefaultButton(FindSubView(kSplitOKWEItem), identifier == kSplitOKWEItem);
    fDefaultItem = identifier;
}

void TKontoeintragKategorieView::UpdateDefaultButton() {
    TKontoeintragKategorie* split = GetSplit();
    if (!split || !split->IsNew() || !FindSubView(kSplitOKWEItem))
        return;
    double cents = 0;
    WaehrungCode currency = kWaehrungEUR;
    const bool completes = ReadBetrag(cents, currency) && cents == RestOfEntry(currency);
    SetDefaultButton(completes ? kSplitOKItem : kSplitOKWEItem);
}

bool TKontoeintragKategorieView::DoIdle() {
    std::string text;
    GetItemText(kSplitBetragItem, text);
    if (text != fLastBetragText) {
        fLastBetragText = text;
        UpdateDefaultButton();
    }
    return TEntityViewWithNavigate::DoIdle();
}

void TKontoeintragKategorieView::DoEvent(TMAObject* source, int16_t eventNumber) {
    auto* view = dynamic_cast<TView*>(source);
    const uint32_t item = view ? view->fIdentifier : 0;
    if (item == kSplitBetragItem && (eventNumber == kEditTextEvent || eventNumber == kEventStoppedTarget)) {
        TEntityViewWithNavigate::DoEvent(source, eventNumber);
        UpdateDefaultButton();
        return;
    }
    auto* button = dynamic_cast<TButton*>(view);
    if (item == kSplitRestItem && button && eventNumber == button->fEventNumber) {
        SetRestBetrag();
        return;
    }
    TEntityViewWithNavigate::DoEvent(source, eventNumber);
}

void TKontoeintragKategorieView::Dismiss(uint32_t identifier) {
    if (identifier == kSplitOKItem && fDefaultItem == kSplitOKWEItem)
        identifier = kSplitOKWEItem;
    TEntityViewWithNavigate::Dismiss(identifier);
}

void InitUKontoeintragKategorieView() { RegisterClassName(TKontoeintragKategorieView::ClassRef()); }
