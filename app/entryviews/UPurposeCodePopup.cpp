/*
 * Runs a popup menu whose items carry a purpose code in their own text; no field holds the code
 * itself. The code is read out of the chosen item's text and set by searching the items for it,
 * and a code without an item of its own is written into the last one. Choosing that last item
 * opens a dialog, whose answer takes the same selection path as a code set by the program.
 * fLastItem follows the current item, so that an empty answer can go back to the item before.
 */
#include "UPurposeCodePopup.h"

#include "UFailure.h"
#include "UKontoeintragArten.h"
#include "UStaticText.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "UZweckEditText.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"
#include "ui/Menus.h"

MA_DEFINE_CLASS(TPurposeCodePopup, TPopup)

namespace {

constexpr int32_t kMissingDialog = -108;
// Positioning a dialog over its parent window.
constexpr int32_t kOverParent = 2;

} // namespace

int32_t PurposeCodeInItemText(std::string text) {
    // Each pass cuts up to and including the next opening bracket, so the last one counts: "Lohn
    // (alt) (SALA)" becomes "alt) (SALA)", then "SALA)", and the cut below leaves "SALA".
    for (size_t open = text.find('('); open != std::string::npos; open = text.find('('))
        text.erase(0, open + 1);
    if (const size_t close = text.find(')'); close != std::string::npos)
        text.erase(close);
    return TextToPurposeCode(text);
}

void TPurposeCodePopup::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                         int32_t length, int32_t& position) {
    TPopup::InitFromResource(document, superview, record, length, position);
    fLastItem = GetCurrentItem();
}

void TPurposeCodePopup::SetCurrentItem(int16_t item, bool redraw) {
    TPopup::SetCurrentItem(item, redraw);
    // Read back from the base class rather than taken from the parameter, so that it matches the
    // item really set.
    fLastItem = GetCurrentItem();
}

int32_t TPurposeCodePopup::GetSelectedCode() {
    const int16_t item = GetCurrentItem();
    if (item <= 1)
        return 0;
    std::string text;
    GetItemText(item, text);
    return PurposeCodeInItemText(text);
}

void TPurposeCodePopup::SetOtherItemText(const std::string& codeText, bool redraw) {
    if (!fMenu || ui::CountMenuItems(fMenu) < 1)
        return;
    const auto count = static_cast<int16_t>(ui::CountMenuItems(fMenu));
    if (count < 1)
        return;
    std::string text = res::GetString(kOtherPurposeCodeText);
    ReplaceSubstring(text, "^0", codeText);
    ui::SetMenuItemText(fMenu, count, text);
    if (redraw)
        Invalidate();
}

void TPurposeCodePopup::SelectCode(int32_t code, bool redraw) {
    if (code == 0) {
        SetCurrentItem(1, redraw);
        return;
    }
    std::string codeText;
    PurposeCodeToText(code, codeText);
    const std::string pattern = "(" + codeText + ")";
    const auto count = fMenu ? static_cast<int16_t>(ui::CountMenuItems(fMenu)) : int16_t{0};
    // The last item is left out: it may still show this code from an earlier choice, and it is
    // rewritten below anyway.
    for (int16_t item = 1; item < count; ++item) {
        std::string text;
        GetItemText(item, text);
        if (text.find(pattern) != std::string::npos) {
            SetCurrentItem(item, redraw);
            return;
        }
    }
    // The text goes in before the selection, so that a redraw shows the new code.
    SetOtherItemText(codeText, redraw);
    SetCurrentItem(count, redraw);
}

void TPurposeCodePopup::AskOtherCode(std::string& codeText) {
    TWindow* window = NewWindowFromViewResource(kOtherPurposeCodeDialog, nullptr);
    if (!window)
        Failure(kMissingDialog, 0);
    CloseWindowOnExit closer{window};
    if (auto* parent = dynamic_cast<TWindow*>(GetWindow()))
        window->SetParentWindow(parent, kOverParent);
    auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(ui::FourCC("DLOG")));
    FailNil(dialog);
    auto* field = dynamic_cast<TStaticText*>(window->FindSubView(ui::FourCC("PURP")));
    if (field)
        field->SetText(codeText, false);
    // The caller's text has served as the start value. From here on an empty string means no code,
    // whether the user cancelled or left the field blank.
    codeText.clear();
    if (dialog->PoseModally() == ui::FourCC("OK  ") && field)
        field->GetText(codeText);
}

void TPurposeCodePopup::DoEvent(TMAObject* source, int16_t eventNumber) {
    // Taken before the base class handles the event, since a SetCurrentItem on the way would
    // overwrite fLastItem.
    const int16_t before = fLastItem;
    TPopup::DoEvent(source, eventNumber);
    if (source != this || eventNumber != fEventNumber)
        return;
    const auto count = fMenu ? static_cast<int16_t>(ui::CountMenuItems(fMenu)) : int16_t{0};
    if (count < 2 || GetCurrentItem() != count) {
        fLastItem = GetCurrentItem();
        return;
    }
    // The other-code item: the code shown so far is the dialog's start.
    std::string text;
    int32_t current = 0;
    if (before >= 1 && before <= count) {
        std::string itemText;
        GetItemText(before, itemText);
        current = before > 1 ? PurposeCodeInItemText(itemText) : 0;
    }
    PurposeCodeToText(current, text);
    AskOtherCode(text);
    // A typed code that has an item of its own selects that item, not the last one.
    if (text.empty())
        SetCurrentItem(before, true);
    else
        SelectCode(TextToPurposeCode(text), true);
}

void InitUPurposeCodePopup() { RegisterClassName(TPurposeCodePopup::ClassRef()); }
