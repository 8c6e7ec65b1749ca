/*
 * Lets the user pick records from an entity list in a modal dialog, or create new ones, and runs
 * an edit dialog that can go straight on to another new record. TEntityChooser::Choose opens the
 * list's window, attaches itself to the dialog, poses it modally and collects the records into
 * fChosen before closing the window. Dialog events come back through Notify, which keeps the
 * default button in step with the selection. TContinueDlg works apart from this: its Dismiss saves
 * or discards the record, and Continue then puts a fresh one into the same window. List and chosen
 * vector must be set before Choose runs.
 */
#include "UEntityChooser.h"

#include <exception>

#include "UButtons.h"
#include "UControl.h"
#include "UEditText.h"
#include "UEntityCommands.h"
#include "UEntityRecordModel.h"
#include "UFailure.h"
#include "UWindow.h"
#include "cf/TextEncoding.h"
#include "ui/Controls.h"
#include "ui/Events.h"

MA_DEFINE_CLASS(TEntityChooser, TMAObject)
MA_DEFINE_CLASS(TEntityChooserDialogView, TDialogView)
MA_DEFINE_CLASS(TEntityChooserListView, TEntityTextGridView)
MA_DEFINE_CLASS(TChooserDlgWithNew, TEntityChooserDialogView)
MA_DEFINE_CLASS(TContinueDlg, TEntityView)

namespace {

constexpr int32_t kChooserNoMemory = -108;
constexpr int16_t kChooserReturn = 13;
constexpr int16_t kChooserEnter = 3;
constexpr int16_t kChooserClickEvent = 3;
constexpr uint32_t kNewItem = 0x4E455720;      // 'NEW '
constexpr uint32_t kCancelItem = 0x434E434C;   // 'CNCL'
constexpr uint32_t kListItem = 0x4C495354;     // 'LIST'
constexpr uint32_t kOkItem = 0x4F4B2020;       // 'OK  '
constexpr uint32_t kContinueItem = 0x434F4E54; // 'CONT'
constexpr uint8_t kAdornmentDefault = 64;

// Raises a failure when there is no model, so callers can use the reference without a test. Code
// that must go on without a model calls GetEntityRecordModel or GetEntityViewModel directly.
EntityRecordModel& ChooserRecords() {
    EntityRecordModel* model = GetEntityRecordModel();
    FailNil(model);
    return *model;
}

EntityViewModel& ChooserViews() {
    EntityViewModel* model = GetEntityViewModel();
    FailNil(model);
    return *model;
}

// Flashes an enabled push button and sends its event; false when the item
// is no enabled push button.
bool PressEnabledButton(TView* item) {
    auto* button = dynamic_cast<TButton*>(item);
    if (!button || !button->IsViewEnabled() || button->IsDimmed())
        return false;
    button->Flash();
    button->DoEvent(button, button->fEventNumber);
    return true;
}

// A control has two flags, dimmed and view-enabled, and both are set together because
// PressEnabledButton wants both right. Other views have only the second, and a null item is passed
// over, so results of FindSubView can be handed in untested.
void SetItemEnabled(TView* item, bool enabled, bool redraw) {
    if (auto* control = dynamic_cast<TControl*>(item)) {
        control->SetDimmed(!enabled, redraw);
        control->SetViewEnabled(enabled, redraw);
    } else if (item) {
        item->SetViewEnabled(enabled, redraw);
    }
}

// Only a to z change; accented Mac Roman letters come back as they are.
uint8_t UpperAscii(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

// The button's title in Mac Roman with the Command-key glyph as the
// system font's character 17 (the control shows it as the glyph).
std::string TitleWithCommandKey(TCtlMgr* button) {
    std::string title;
    if (!button->fControl)
        return title;
    for (const char16_t c : ui::CopyControlTitle(button->fControl)) {
        // Characters that Mac Roman lacks are dropped. The Command glyph is replaced by hand so
        // that MatchesCommandKeyLetter can search for a single byte.
        if (c == u'\u2318')
            title.push_back(static_cast<char>(kCommandKeySymbol));
        else if (const auto byte = cf::UnicodeToMacRoman(c))
            title.push_back(static_cast<char>(*byte));
    }
    return title;
}

// The entity list of the dialog's 'LIST' view.
TEntityTextGridView* RelatedListView(TView* dialog) {
    return dialog ? dynamic_cast<TEntityTextGridView*>(dialog->FindSubView(kListItem)) : nullptr;
}

} // namespace

// Compares the typed key with the one character right after the Command symbol, ignoring ASCII
// case. For a title of "New ", the symbol and "N", a typed 'n' becomes 'N' and matches. A title
// without the symbol, or one that ends with it, matches nothing.
bool MatchesCommandKeyLetter(std::string_view title, uint8_t typed) {
    const size_t symbol = title.find(static_cast<char>(kCommandKeySymbol));
    if (symbol == std::string_view::npos || symbol + 1 >= title.size())
        return false;
    return UpperAscii(static_cast<uint8_t>(title[symbol + 1])) == UpperAscii(typed);
}

// --------------------------------------------------------------- chooser

void TEntityChooser::InitEntityChooser(TEntityList* list, std::vector<TEntity*>* chosen, bool ownsList,
                                       bool ownsChosen, bool releaseChosen, bool manageDefault,
                                       TWindow* callerWindow) {
    fChooserList = list;
    fChosen = chosen;
    fOwnsList = ownsList;
    fOwnsChosen = ownsChosen;
    fReleaseChosen = releaseChosen;
    fManageDefault = manageDefault;
    fCallerWindow = callerWindow;
    fChooserDialog = nullptr;
    fInitialRow = 0;
}

void TEntityChooser::Free() {
    if (fOwnsChosen)
        FreeChosen();
    if (fOwnsList)
        FreeList();
    TMAObject::Free();
}

void TEntityChooser::FreeList() {
    if (fChooserList)
        ChooserRecords().FreeList(fChooserList);
    fChooserList = nullptr;
}

// Deletes the vector whether or not fOwnsChosen is set; that flag is tested only in Free. A
// missing view model skips the releases but not the delete, so this also works when the model is
// already gone.
void TEntityChooser::FreeChosen() {
    if (!fChosen)
        return;
    if (fReleaseChosen)
        if (EntityViewModel* model = GetEntityViewModel())
            for (TEntity* record : *fChosen)
                model->Release(record);
    delete fChosen;
    fChosen = nullptr;
}

void TEntityChooser::SetChosen(std::vector<TEntity*>* chosen) {
    // Null is treated as a failed allocation, so a caller can pass the result of creating the
    // vector without testing it.
    if (!chosen)
        Failure(kChooserNoMemory, 0);
    fChosen = chosen;
}

void TEntityChooser::SetList(TEntityList* list) {
    if (!list)
        Failure(kChooserNoMemory, 0);
    fChooserList = list;
}

void TEntityChooser::BeforeChoose() {}

void TEntityChooser::CloseChooser() {
    if (fChooserList)
        ChooserRecords().CloseListView(fChooserList);
}

// Null when there is no list, when the list has no view, or when its view is not a text grid.
// Callers have to test for it.
TEntityTextGridView* TEntityChooser::ListViewOfList() {
    return fChooserList ? dynamic_cast<TEntityTextGridView*>(ChooserRecords().GetListView(fChooserList)) : nullptr;
}

void TEntityChooser::SelectInitialRow() {
    TEntityTextGridView* view = ListViewOfList();
    if (view && ChooserViews().GetSize(fChooserList) > 0) {
        // Rows count from 1, so an initial row of 0 or less selects row 1, while 3 selects row 3.
        // An empty list selects nothing, and the update below then dims a managed default button.
        view->SelectRow(static_cast<int16_t>(std::max<int32_t>(1, fInitialRow)), false, true, true);
        view->RevealSelection(true);
    }
    UpdateDefaultButton();
}

std::string TEntityChooser::GetPrompt() { return {}; }

// Returns the identifier of the item that ended the dialog, or kNoIdentifier when the list's view
// isn't in a dialog. The list must be there on entry, as it is tested before BeforeChoose runs.
uint32_t TEntityChooser::Choose(int32_t initialRow) {
    if (!fChooserList)
        Failure(kChooserNoMemory, 0);
    uint32_t answer = kNoIdentifier;
    fInitialRow = initialRow;
    try {
        BeforeChoose();
        ChooserRecords().OpenChooserWindow(fChooserList, GetPrompt(), fCallerWindow);
        TEntityTextGridView* view = ListViewOfList();
        auto* dialog = view ? dynamic_cast<TDialogView*>(view->GetDialogView()) : nullptr;
        if (dialog) {
            fChooserDialog = dialog;
            // Attached before the first selection is made, so that selection events from the list
            // already reach Notify.
            if (auto* chooserDialog = dynamic_cast<TEntityChooserDialogView*>(dialog))
                chooserDialog->SetChooser(this);
            SelectInitialRow();
            answer = dialog->PoseModally();
            // The choice is taken while the window is still open, because the selected records are
            // read from its list view.
            TakeChoice(answer);
        }
    } catch (...) {
        // The failure path does the same clean-up as the normal one: the dialog lets go of this
        // chooser before its window closes, so no late event reaches the chooser. fChooserDialog
        // may still be null here, and the cast then gives null.
        if (auto* chooserDialog = dynamic_cast<TEntityChooserDialogView*>(fChooserDialog))
            chooserDialog->SetChooser(nullptr);
        CloseChooser();
        fChooserDialog = nullptr;
        throw;
    }
    if (auto* chooserDialog = dynamic_cast<TEntityChooserDialogView*>(fChooserDialog))
        chooserDialog->SetChooser(nullptr);
    CloseChooser();
    fChooserDialog = nullptr;
    return answer;
}

void TEntityChooser::Notify(TMAObject*, int16_t eventNumber) {
    if (eventNumber == kListSelectionChangedEvent)
        UpdateDefaultButton();
}

void TEntityChooser::TakeChoice(uint32_t answer) {
    // Tested before the answer is looked at, so even a cancelled dialog needs a vector.
    if (!fChosen)
        Failure(kChooserNoMemory, 0);
    if (answer == kNewItem) {
        EntityViewModel& views = ChooserViews();
        TEntity* record = views.CreateEntity(fChooserList);
        if (!record)
            Failure(kChooserNoMemory, 0);
        try {
            // Until the record is in fChosen nothing else here keeps track of it, so a failed
            // preparation must release it.
            views.PrepareNew(record);
        } catch (...) {
            views.Release(record);
            throw;
        }
        fChosen->push_back(record);
        return;
    }
    // Cancel adds nothing. Any answer other than 'NEW ' and 'CNCL' counts as acceptance and takes
    // the whole selection, which can be several records.
    if (answer == kCancelItem)
        return;
    for (TEntity* record : GetSelectedEntities(ListViewOfList(), kAccessRead))
        fChosen->push_back(record);
}

void TEntityChooser::UpdateDefaultButton() {
    if (!fManageDefault || !fChooserDialog || fChooserDialog->fDefaultItem == kNoIdentifier)
        return;
    auto* item = dynamic_cast<TControl*>(fChooserDialog->FindSubView(fChooserDialog->fDefaultItem));
    if (!item)
        return;
    TEntityTextGridView* view = fChooserList ? ListViewOfList() : nullptr;
    const bool selected = view && view->HasSelection();
    // Nothing to do when the button already matches: with no selection and a dimmed button both
    // sides are false. This spares a redraw at each selection change.
    if (selected == !item->IsDimmed())
        return;
    SetItemEnabled(item, selected, true);
}

// ------------------------------------------------------- chooser dialog

void TEntityChooserDialogView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                int32_t length, int32_t& position) {
    // A dialog read from a resource has no chooser until Choose attaches one, and DoEvent copes
    // with null.
    fChooser = nullptr;
    TDialogView::InitFromResource(document, superview, record, length, position);
}

void TEntityChooserDialogView::InitChooserDialogView(TEvtHandler* document, TView* superview, VPoint location,
                                                     VPoint size, int16_t hDeterminer, int16_t vDeterminer,
                                                     uint32_t defaultItem, uint32_t cancelItem,
                                                     TEntityChooser* chooser) {
    InitDialogView(document, superview, location, size, hDeterminer, vDeterminer, defaultItem, cancelItem);
    fChooser = chooser;
}

void TEntityChooserDialogView::SetChooser(TEntityChooser* chooser) { fChooser = chooser; }

void TEntityChooserDialogView::DoEvent(TMAObject* source, int16_t eventNumber) {
    // A dimmed dismissing button ends nothing.
    auto* control = dynamic_cast<TControl*>(source);
    // Sources that don't dismiss always pass; a dismissing control must be both enabled and
    // undimmed. The chooser is notified even of an event held back here.
    const bool passes = !(control && control->fDismisses) || (control->IsViewEnabled() && !control->IsDimmed());
    if (passes)
        TDialogView::DoEvent(source, eventNumber);
    if (fChooser)
        fChooser->Notify(source, eventNumber);
}

// --------------------------------------------------------- chooser list

void TEntityChooserListView::InitEntityChooserListView(TEvtHandler* document, TView* superview, VPoint location,
                                                       VPoint size, int16_t hDeterminer, int16_t vDeterminer,
                                                       const TextStyle& style, int16_t rows, int16_t rowHeight,
                                                       int16_t rowGap, int16_t columnGap, bool rowSeparators,
                                                       bool columnSeparators, int16_t columns,
                                                       int16_t widthOrColumnsId, bool columnsSizable,
                                                       bool rowDragAllowed) {
    InitMultiColumnTextListView(document, superview, location, size, hDeterminer, vDeterminer, style, rows,
                                rowHeight, rowGap, columnGap, rowSeparators, columnSeparators, columns,
                                widthOrColumnsId, columnsSizable, rowDragAllowed);
}

// Return and Enter act as a click on the dialog's default button. When that button is dimmed or
// disabled the key is still used up and does not reach the grid. A default item that isn't a push
// button gets kEventDefaultItemNoButton through the dialog instead.
TCommand* TEntityChooserListView::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) {
    auto* dialog = dynamic_cast<TDialogView*>(GetDialogView());
    if (IsViewEnabled() && dialog && dialog->fDefaultItem != kNoIdentifier &&
        (character == kChooserReturn || character == kChooserEnter)) {
        TView* item = dialog->FindSubView(dialog->fDefaultItem);
        if (dynamic_cast<TButton*>(item))
            PressEnabledButton(item);
        else
            dialog->DoEvent(item, kEventDefaultItemNoButton);
        return nullptr;
    }
    return TEntityTextGridView::DoKeyCommand(character, keyCode, event);
}

TCommand* TEntityChooserListView::DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) {
    int16_t row = 0, column = 0;
    // Only the second click on a cell presses the default button; the first has already gone
    // through the normal grid handling below. Further clicks, and double clicks outside cells, go
    // to the grid too.
    if (event.clickCount == 2 && IdentifyPoint(point, row, column) == kGridCellPart) {
        if (auto* dialog = dynamic_cast<TDialogView*>(GetDialogView());
            dialog && dialog->fDefaultItem != kNoIdentifier)
            PressEnabledButton(dialog->FindSubView(dialog->fDefaultItem));
        return nullptr;
    }
    return TEntityTextGridView::DoMouseCommand(point, event, tolerance);
}

std::string TEntityChooserListView::GetTypeSelectText(int16_t row) {
    std::string name;
    if (!fEntityList)
        return name;
    EntityViewModel& views = ChooserViews();
    // The record from GetEntity is released once its name has been copied. Without a list or a
    // record for the row the text is empty.
    if (TEntity* record = views.GetEntity(fEntityList, row)) {
        views.GetDisplayName(record, name);
        views.Release(record);
    }
    return name;
}

// Returning null means this list offers no commands for deleting or opening records.
TCommand* TEntityChooserListView::MakeDeleteCommand(int16_t) { return nullptr; }
TCommand* TEntityChooserListView::MakeOpenCommand(int16_t) { return nullptr; }

// ------------------------------------------------- chooser with 'NEW '

TCommand* TChooserDlgWithNew::DoCommandKey(int16_t character, EventInfo& event) {
    auto* button = dynamic_cast<TCtlMgr*>(FindSubView(kNewItem));
    if (button && button->IsViewEnabled() && !button->IsDimmed()) {
        if (MatchesCommandKeyLetter(TitleWithCommandKey(button), static_cast<uint8_t>(character))) {
            if (auto* push = dynamic_cast<TButton*>(button))
                push->Flash();
            button->DoEvent(button, button->fEventNumber);
            return nullptr;
        }
    }
    return TEntityChooserDialogView::DoCommandKey(character, event);
}

void TChooserDlgWithNew::DoEvent(TMAObject* source, int16_t eventNumber) {
    auto* view = dynamic_cast<TView*>(source);
    if (eventNumber == kChooserClickEvent && view && view->fIdentifier == kNewItem) {
        if (TEntityTextGridView* list = RelatedListView(this); list && list->fEntityList) {
            // The record is added before the event is passed on, so the base handling and the
            // chooser see the grown list. The default item is then enabled if the list holds
            // anything, whatever the selection is at that moment.
            ChooserRecords().AddNewEntity(list->fEntityList);
            if (fDefaultItem != kNoIdentifier && ChooserViews().GetSize(list->fEntityList) > 0)
                SetItemEnabled(FindSubView(fDefaultItem), true, true);
        }
    }
    TEntityChooserDialogView::DoEvent(source, eventNumber);
}

// ------------------------------------------------------ continue dialog

TCommand* TContinueDlg::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) {
    // Command-Return or Command-Enter presses OK. The press is part of the condition, so when OK
    // is missing or disabled the key falls through to the base view.
    if (IsViewEnabled() && event.command && (character == kChooserReturn || character == kChooserEnter) &&
        PressEnabledButton(FindSubView(kOkItem)))
        return nullptr;
    return TEntityView::DoKeyCommand(character, keyCode, event);
}

TCommand* TContinueDlg::DoCommandKey(int16_t character, EventInfo& event) {
    // Command-e is this dialog's alone, whatever state 'NEW ' is in.
    if (character == 'e') {
        PressEnabledButton(FindSubView(kNewItem));
        return nullptr;
    }
    return TEntityView::DoCommandKey(character, event);
}

void TContinueDlg::DoEvent(TMAObject* source, int16_t eventNumber) {
    auto* view = dynamic_cast<TView*>(source);
    if (eventNumber == kChooserClickEvent && view && view->fIdentifier == kNewItem) {
        if (TEntityTextGridView* list = RelatedListView(this);
            list && list->fEntityList && ChooserRecords().AddNewEntity(list->fEntityList))
            for (const uint32_t identifier : {kOkItem, kContinueItem})
                if (auto* item = dynamic_cast<TControl*>(FindSubView(identifier)); item && item->IsDimmed())
                    SetItemEnabled(item, true, true);
    }
    TEntityView::DoEvent(source, eventNumber);
}

void TContinueDlg::Opening() {
    // Continue mode is for new records only, and it is set before the base opens the view so that
    // the right buttons and default item are in place.
    SetContinueMode(fEntity && GetEntityViewModel() && GetEntityViewModel()->IsNew(fEntity));
    TEntityView::Opening();
}

void TContinueDlg::SetContinueMode(bool continuing) {
    if (TView* next = FindSubView(kContinueItem)) {
        // In continue mode the Continue button is shown, enabled and made the default, and OK
        // loses its default adornment. Otherwise Continue is hidden and disabled and OK is the
        // default.
        next->Show(continuing, false);
        SetItemEnabled(next, continuing, false);
    }
    auto* ok = dynamic_cast<TControl*>(FindSubView(kOkItem));
    fDefaultItem = continuing ? kContinueItem : kOkItem;
    if (ok)
        ok->fAdornment = continuing ? 0 : kAdornmentDefault;
    // A record is stored only with at least one related record.
    if (TEntityTextGridView* list = RelatedListView(this); list && list->fEntityList && list->fRowCount == 0) {
        SetItemEnabled(ok, false, false);
        SetItemEnabled(FindSubView(kContinueItem), false, false);
    }
}

void TContinueDlg::PrepareContinue(TEntity*, TEntity*) {}

// Settles the record first and the window second. fDismissed blocks a nested call while a
// dismissal is under way, and any failure resets it so the user can try again.
void TContinueDlg::Dismiss(uint32_t identifier) {
    if (fDismissed)
        return;
    try {
        BeforeDismiss(identifier);
        if (!CanDismiss(identifier))
            Failure(0, 0);
        fDismissed = true;
        fDismisser = identifier;
        int16_t answer = 0;
        if (fEntity && GetEntityViewModel()) {
            EntityViewModel& model = *GetEntityViewModel();
            // An unmodified record is never asked about. For a modified one, OK and Continue call
            // AskSave(true), the cancel item discards without asking, and any other way out calls
            // AskSave(false).
            if (!model.IsModified(fEntity)) {
                DiscardChanges();
            } else {
                if (identifier == kOkItem || identifier == kContinueItem)
                    answer = AskSave(true);
                else if (identifier == fCancelItem)
                    answer = kSaveAnswerDiscard;
                else
                    answer = AskSave(false);
                if (answer == kSaveAnswerStore)
                    SaveEntity();
                else if (answer == kSaveAnswerCancel)
                    AbortDismiss();
                else
                    DiscardChanges();
            }
        }
        AfterDismiss(identifier, answer);
        // A pending new-entity command is committed now that its record has been settled.
        if (gApplication && dynamic_cast<TNewEntityCommand*>(gApplication->GetLastCommand()))
            gApplication->CommitLastCommand();
        // Continue keeps the window and swaps the record. In a modal dialog the result is left in
        // fModalState and an event is posted, so that the modal loop can end; otherwise the window
        // is closed directly.
        if (identifier == kContinueItem) {
            Continue();
        } else if (identifier != kNoIdentifier && fModalState) {
            fModalState->dismissed = true;
            fModalState->dismisser = identifier;
            PostDismissEvent();
        } else {
            CloseWindowWhenDismissed(identifier);
        }
    } catch (...) {
        ResetDismissal();
        throw;
    }
}

// Replaces the edited record by a new one from the same list. All the steps on the new record come
// before the old one is let go, so a failure among them releases the new record and leaves fEntity
// on the old one.
void TContinueDlg::Continue() {
    // The dialog stays in use, so the flag set by Dismiss must be cleared or the next dismissal
    // would return at once.
    ResetDismissal();
    EntityViewModel& views = ChooserViews();
    EntityRecordModel& records = ChooserRecords();
    TEntity* old = fEntity;
    // The list is taken from the old record, which therefore must still be held and belong to one.
    TEntityList* list = old ? views.GetOwnerList(old) : nullptr;
    if (!list)
        Failure(kChooserNoMemory, 0);
    TEntity* next = views.CreateEntity(list);
    if (!next)
        Failure(kChooserNoMemory, 0);
    try {
        if (views.HoldsEntities(list) && views.IsLastRegistered(next))
            views.Retain(next);
        views.PrepareNew(next);
        // Hook for subclasses, called with both records while the old one is still held, so values
        // can be carried over from it.
        PrepareContinue(next, old);
        views.SetOwnerList(next, list);
        if (views.HoldsEntities(list))
            views.EntityAdded(list, next, true);
    } catch (...) {
        views.Release(next);
        throw;
    }
    // The old record is detached from this view before it is released, and only then does fEntity
    // move on to the new one.
    views.ClearEditView(old);
    views.Release(old);
    fEntity = next;
    views.SetEditView(next, this);
    records.WriteToView(next, this);
    Invalidate();
    Activate(true);
    if (auto* window = dynamic_cast<TWindow*>(GetWindow())) {
        std::string title;
        views.GetDisplayName(next, title);
        window->SetTitle(title);
        window->Select(false);
        // Puts the user back in the window's tagged field, if there is one and it accepts being
        // the target. In a text field everything is selected, up to 32767 characters, so typing
        // replaces the contents.
        if (TView* target = window->fWindowTag != kNoIdentifier ? window->FindSubView(window->fWindowTag) : nullptr)
            if (target->BecomeTarget())
                if (auto* field = dynamic_cast<TEditText*>(target))
                    field->SetSelection(0, 32767, true);
    }
}

void InitUChooserDlgWithNew() {
    RegisterClassName(TChooserDlgWithNew::ClassRef());
    RegisterClassName(TEntityChooserDialogView::ClassRef());
    RegisterClassName(TEntityChooserListView::ClassRef());
}

void InitUContinueDlg() { RegisterClassName(TContinueDlg::ClassRef()); }
