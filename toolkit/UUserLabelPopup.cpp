#include "UUserLabelPopup.h"

#include <algorithm>

#include "UApplication.h"
#include "UDialog.h"
#include "UDialogTEView.h"
#include "UFailure.h"
#include "UMCTextListView.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "ui/Events.h"
#include "ui/Menus.h"

// Implements a popup that inserts its chosen menu text into the edit field before it, plus a
// variant whose last item opens an editor for the labels. The menu itself is the store: EditLabels
// copies its items into a temporary list, runs the dialog on that list and, when confirmed,
// rebuilds the menu from it. A choice goes through DoEvent, which finds the field, makes it the
// target, sets the selection, checks the length and posts an insert command. Label items carry
// their own small edit dialog, used from within the list dialog's view.
MA_DEFINE_CLASS(TUserLabelItem, TItem)
MA_DEFINE_CLASS(TUserLabelList, TItemList)
MA_DEFINE_CLASS(TStuffInEditTextPopup, TBevelButton)
MA_DEFINE_CLASS(TUserLabelPopup, TStuffInEditTextPopup)
MA_DEFINE_CLASS(TTELabelTextInsertCmd, THIInsertTextCommand)
MA_DEFINE_CLASS(TWrapEditText, TEditText)

namespace {

// Error passed to Failure when either dialog's view resource yields no window.
constexpr int32_t kLabelDialogMissing = -108;
constexpr int16_t kLabelRowHeight = 17;
// Positioning a window over its parent window.
constexpr int32_t kParentWindowPositioning = 2;


// Closes the window of a label dialog however the dialog ended.
struct LabelWindowCloser {
    TWindow* window;
    ~LabelWindowCloser() {
        if (window)
            window->Close();
    }
};

} // namespace

// ---- labels and their list

void TUserLabelItem::InitUserLabelItem(const std::string& text) {
    // Goes through SetText so that the length limit holds from the start.
    SetText(text);
    InitItem(false, kLabelRowHeight);
}

// Cuts by bytes: a 40-byte text keeps its first 31, a shorter or empty one is stored unchanged.
void TUserLabelItem::SetText(const std::string& text) { fLabel = text.substr(0, kMaxLabelLength); }

// The label is returned whatever the column; the base class's result is dropped.
std::string TUserLabelItem::GetCellText(int16_t column) {
    TItem::GetCellText(column);
    return fLabel;
}

// Runs the same dialog for all three commands. False means another command or a dialog not
// confirmed, and the label is then unchanged.
bool TUserLabelItem::HandleCommand(TItemListView* view, int16_t command) {
    if (command != kNewItemCommand && command != kOpenItemCommand && command != kDuplicateItemCommand)
        return false;
    TWindow* window = NewWindowFromViewResource(kLabelEditDialog, nullptr);
    if (!window)
        Failure(kLabelDialogMissing, 0);
    // Declared before the first check that can fail, so every later exit, thrown or returned,
    // closes the window.
    LabelWindowCloser closer{window};
    if (view)
        if (auto* parent = dynamic_cast<TWindow*>(view->GetWindow()))
            window->SetParentWindow(parent, kParentWindowPositioning);
    auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(ui::FourCC("DLOG")));
    FailNil(dialog);
    auto* field = dynamic_cast<TStaticText*>(window->FindSubView(ui::FourCC("LABL")));
    if (field)
        field->SetText(GetCellText(1), false);
    if (dialog->PoseModally() != ui::FourCC("OK  "))
        return false;
    // The text is read while the window still exists, since the closer runs only on return.
    // SetText applies the length limit again to what was typed.
    if (field) {
        std::string text;
        field->GetText(text);
        SetText(text);
    }
    if (view)
        view->ItemChanged(this, true);
    return true;
}

void TUserLabelList::InitUserLabelList() { InitItemList(true); }

TItem* TUserLabelList::NewItem() {
    auto* item = static_cast<TUserLabelItem*>(NewObjectOfClass(&TUserLabelItem::ClassRef()));
    FailNil(item);
    item->InitUserLabelItem("");
    return item;
}

// ---- the popup that stuffs its choice into a field

void TStuffInEditTextPopup::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                             int32_t length, int32_t& position) {
    TBevelButton::InitFromResource(document, superview, record, length, position);
    // Popups from a resource append by default, unlike the member's initial false; SetAppendMode
    // can change this afterwards.
    fAppendMode = true;
}

void TStuffInEditTextPopup::InitStuffInEditTextPopup(TView* superview, VPoint location, VPoint size,
                                                     int16_t hDeterminer, int16_t vDeterminer,
                                                     const std::string& title, int16_t menuId, int16_t contentType,
                                                     int16_t contentId, int16_t kindIndex, bool appendMode) {
    InitBevelButton(superview, location, size, hDeterminer, vDeterminer, title, menuId, contentType, contentId,
                    kindIndex);
    fAppendMode = appendMode;
}

void TStuffInEditTextPopup::SetAppendMode(bool append) { fAppendMode = append; }

// List positions start at 1: a popup at position 3 looks at sibling 2, and one at position 1 has
// nothing before it. The result is null as well when that sibling is not an edit field, so callers
// must check it.
TEditText* TStuffInEditTextPopup::GetTargetEditText() {
    if (!fSuperView || !fSuperView->fSubViews)
        return nullptr;
    TList* siblings = fSuperView->fSubViews;
    const int32_t index = siblings->IdentityIndexOf(this);
    if (index <= 1)
        return nullptr;
    return dynamic_cast<TEditText*>(siblings->At(index - 1));
}

void TStuffInEditTextPopup::DoEvent(TMAObject* source, int16_t eventNumber) {
    // The base class sees every event first; only the popup's own event goes on to insert text.
    TBevelButton::DoEvent(source, eventNumber);
    if (source != this || eventNumber != fEventNumber)
        return;
    TEditText* field = GetTargetEditText();
    if (!GetDialogView() || !field)
        return;
    // Must be read before BecomeTarget below, which would make the answer true in any case.
    const bool wasTarget = field->IsTarget();
    ui::MenuRef menu = GetMenuHandle();
    const int16_t chosen = GetMenuValue();
    if (!menu || chosen < 1)
        return;
    const std::string text = ui::GetMenuItemText(menu, chosen);
    // The field may fail to become the target, so IsTarget is asked again before anything is
    // changed.
    if (!wasTarget && (!field->BecomeTarget() || !field->IsTarget()))
        return;
    TDialogTEView* editor = field->GetFieldEditor();
    if (!editor)
        return;
    const int32_t length = editor->GetTextLength();
    if (fAppendMode) {
        // A field that already was the target keeps its selection, so the text lands at the
        // insertion point or replaces what is selected. Otherwise it goes to the end.
        if (!wasTarget)
            editor->SetSelection(length, length);
    } else {
        editor->SetSelection(0, length);
    }
    // Only net growth counts, as the selection is replaced. With a maximum of 35, a length of 30
    // and 4 selected, a 9-byte text grows the field by 5 and fits, while 10 bytes grow it by 6 and
    // bring the alert. The cast keeps the difference signed when the text is shorter than the
    // selection.
    const int32_t replaced = editor->GetSelectionEnd() - editor->GetSelectionStart();
    if (static_cast<int32_t>(text.size()) - replaced > editor->fMaximumLength - length) {
        TView* window = GetWindow();
        auto* framework = dynamic_cast<TWindow*>(window);
        StdAlert(kLabelTooLongAlert, framework ? framework->fWindow : nullptr);
        return;
    }
    auto* command = static_cast<TTELabelTextInsertCmd*>(NewObjectOfClass(&TTELabelTextInsertCmd::ClassRef()));
    FailNil(command);
    // Until it is posted the command belongs to this method, which must free it if its setup
    // throws.
    try {
        command->InitTELabelTextInsertCmd(editor, text);
    } catch (...) {
        command->Free();
        throw;
    }
    PostCommand(command);
}

// ---- the label popup

void TUserLabelPopup::DoEvent(TMAObject* source, int16_t eventNumber) {
    // With 5 menu items, value 5 opens the editor. This is tested before the inherited handling,
    // which would insert that item's text into the field.
    if (source == this && eventNumber == fEventNumber) {
        ui::MenuRef menu = GetMenuHandle();
        if (menu && GetMenuValue() == ui::CountMenuItems(menu)) {
            EditLabels();
            return;
        }
    }
    TStuffInEditTextPopup::DoEvent(source, eventNumber);
}

void TUserLabelPopup::EditLabels() {
    ui::MenuRef menu = GetMenuHandle();
    if (!menu)
        return;
    auto* list = static_cast<TUserLabelList*>(NewObjectOfClass(&TUserLabelList::ClassRef()));
    FailNil(list);
    try {
        list->InitUserLabelList();
        // The last two menu items are not labels: 6 items give 4 labels, and a menu with fewer
        // than two gives 0 instead of a negative count.
        const int16_t labels = static_cast<int16_t>(std::max(0, ui::CountMenuItems(menu) - 2));
        for (int16_t item = 1; item <= labels; ++item) {
            auto* label = static_cast<TUserLabelItem*>(NewObjectOfClass(&TUserLabelItem::ClassRef()));
            FailNil(label);
            // Labels pass the 31-byte limit here, so a longer menu text comes back shortened once
            // the menu is rebuilt.
            label->InitUserLabelItem(ui::GetMenuItemText(menu, item));
            list->Insert(label);
        }
        if (RunLabelDialog(list)) {
            ClearMenuCheck();
            // Deleting from the highest number down keeps the remaining numbers valid and leaves
            // the two closing items in place.
            for (int16_t item = labels; item >= 1; --item)
                ui::DeleteMenuItem(menu, item);
            // Each text is inserted after item i - 1: the first after 0, at the top, the second
            // after 1. The labels keep the list's order and push the closing items down.
            for (int32_t i = 1; i <= list->GetSize(); ++i)
                ::InsertMenuItemText(menu, list->ItemAt(i)->GetCellText(1), static_cast<int16_t>(i - 1));
            LabelsChanged(list);
        }
    } catch (...) {
        list->FreeAll();
        throw;
    }
    list->FreeAll();
}

// Edits the given list in place and returns true only if the dialog's default item ended it. On
// false the list may still have been changed, and the caller must ignore it.
bool TUserLabelPopup::RunLabelDialog(TUserLabelList* list) {
    TWindow* window = NewWindowFromViewResource(kLabelListDialog, nullptr);
    if (!window)
        Failure(kLabelDialogMissing, 0);
    LabelWindowCloser closer{window};
    auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(ui::FourCC("DLOG")));
    FailNil(dialog);
    auto* view = dynamic_cast<TItemListView*>(window->FindSubView(ui::FourCC("ITEM")));
    FailNil(view);
    view->SetItemList(list, false);
    const uint32_t dismisser = dialog->PoseModally();
    // The list outlives the window: the view lets go of it first.
    view->fItemList = nullptr;
    return dismisser == dialog->fDefaultItem;
}

// An override must take what it needs from the list during the call, because EditLabels calls
// FreeAll on it right afterwards.
void TUserLabelPopup::LabelsChanged(TUserLabelList*) {}

void TTELabelTextInsertCmd::InitTELabelTextInsertCmd(TTEView* editor, const std::string& text) {
    InitInsertTextCommand(editor, std::string(text));
}

// ---- the wrapping field

void TWrapEditText::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                     int32_t& position) {
    TEditText::InitFromResource(document, superview, record, length, position);
    // Fields from a resource wrap in every case; those set up in code choose through
    // InitWrapEditText.
    SetWrap(true, false);
}

void TWrapEditText::InitWrapEditText(TView* superview, VPoint location, VPoint size, int16_t maximumLength,
                                     bool wrap) {
    InitEditText(superview, location, size, maximumLength);
    SetWrap(wrap, false);
}

// Label items, their list and the insert command are not registered here; the code above creates
// them directly from their class references.
void InitUUserLabelPopup() {
    RegisterClassName(TStuffInEditTextPopup::ClassRef());
    RegisterClassName(TUserLabelPopup::ClassRef());
    RegisterClassName(TItemListDialogView::ClassRef());
    RegisterClassName(TItemListView::ClassRef());
}
