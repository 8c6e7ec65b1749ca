/*
 * Implements the views in which a record is edited and in which records are shown as rows of a
 * list, along with the header, counter, lock icon and frame that accompany a list. An editor holds
 * one record; dismissing it decides whether the fields are stored or dropped, and a refused
 * dismissal travels as an exception that puts the editor back into its open state. A list view
 * reads cell text through the list's one prototype record, so the prototype has to stand on a row
 * before that row's cells are read. The model and the layout database are shared globals set from
 * outside, and much of the code does nothing or gives a neutral answer without them. Column
 * changes are made on the list view, which passes them on to its header; a stored layout is loaded
 * when the list opens and a changed one is saved when the list is released.
 */
#include "UEntityView.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "UButtons.h"
#include "UCommand.h"
#include "UContextMenu.h"
#include "UEditText.h"
#include "UEntityClipboard.h"
#include "UColumnChangeDialog.h"
#include "UEntityCommands.h"
#include "UExportEntityCommand.h"
#include "UFailure.h"
#include "UFormatNumber.h"
#include "UMacApp.h"
#include "UMenus.h"
#include "UPopup.h"
#include "UScroller.h"
#include "UStaticText.h"
#include "USystemGlue.h"
#include "UTEView.h"
#include "UToolboxUtilities.h"
#include "UToolbarWindow.h"
#include "cg/Context.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "resources/ResourceManager.h"
#include "ui/Alerts.h"
#include "ui/Theme.h"
#include "ui/Views.h"

MA_DEFINE_CLASS(TEntityView, TDialogView)
MA_DEFINE_CLASS(TEntityViewWithNavigate, TEntityView)
MA_DEFINE_CLASS(TReadOnlyDialogTEView, TDialogTEView)
MA_DEFINE_CLASS(TLockerView, TCenterIconFamilyView)
MA_DEFINE_CLASS(TEntityTextGridView, TKeyTextGridView)
MA_DEFINE_CLASS(TInPlaceEditText, TEditText)
MA_DEFINE_CLASS(TListItemCountView, TStaticText)
MA_DEFINE_CLASS(TEntityTextGridHeaderView, TMultiColumnTextListView)
MA_DEFINE_CLASS(TStdEntityToolbarWindow, TMenueWindow)
MA_DEFINE_CLASS(TMultiColumnListAdorner, TControl)
MA_DEFINE_CLASS(TMultiColumnSelfDragListAdorner, TMultiColumnListAdorner)
MA_DEFINE_CLASS(TListAdorner, TMultiColumnListAdorner)
MA_DEFINE_CLASS(TStdEntityToolbarSavePosWindow, TSavePosWindow)

namespace {

// Both pointers start null and are only borrowed: nothing here frees them, so their owner has to
// keep them alive as long as views use them.
EntityViewModel* gEntityViewModel = nullptr;
EntityListDatabase* gEntityListDatabase = nullptr;
// A nesting count, not a flag. Two nested bulk updates take it through 1, 2, 1, 0, and list views
// stay unpainted until it is back at 0.
int32_t gBulkUpdateDepth = 0;
// When set, AskSave calls this in place of the alert and the remarks dialog. The shortcut for the
// default button with no remarks is taken before it is consulted.
SaveQuestion gSaveQuestion;

// The identifiers are four characters packed with the first in the highest byte, so 0x6C is the
// 'l' of 'lock'. FindSubView searches for these values, so they have to equal the identifiers
// given to the views themselves.
constexpr uint32_t kLockViewIdentifier = 0x6C6F636B; // 'lock'
constexpr uint32_t kDialogIdentifier = 0x444C4F47;      // 'DLOG'
constexpr uint32_t kRemarksTextIdentifier = 0x54455854; // 'TEXT'
constexpr int16_t kRemarksView = 1010;
// Compared as text with the class names along a command's ancestry. If the class were renamed
// without this string, a dismissed new record would stay undoable and no error would show it.
constexpr const char* kNewEntityCommandClass = "TNewEntityCommand";
// Posted to an editor dismissed by a button: its window closes when the
// event arrives and the editor is still dismissed.
constexpr uint32_t kCloseDismissedEditorKind = 263;
constexpr uint32_t kOKIdentifier = 0x6F6B2020;       // 'ok  '
constexpr int16_t kSavePromptList = 250;
constexpr int16_t kSavePromptItem = 9;
constexpr int16_t kSavePromptQuittingItem = 10;
// AskSave returns the item hit in this alert as the save answer without translating it, so the
// numbering of the alert's buttons has to agree with the kSaveAnswer values.
constexpr int16_t kSaveAlertID = 1010;
constexpr int16_t kSilentMessageList = 130;
constexpr int16_t kNavigationMenuID = 6;
constexpr uint32_t kRecordInserted = 0x45494E53; // 'EINS'
constexpr uint32_t kRecordUpdated = 0x45555044;  // 'EUPD'
constexpr uint32_t kRecordDeleted = 0x4544454C;  // 'EDEL'
constexpr int16_t kSortByHeaderColumnCommand = 1026;
constexpr int16_t kSortByColumnString = 1023;
constexpr int16_t kEntityToolbarResource = 1010;
constexpr uint8_t kBoldFace = 1;
// How much of an adorner that gets the focus is scrolled into view.
constexpr int32_t kRevealLimit = 30000;

// Each of these is handled in TEntityViewWithNavigate::DoMenuCommand and switched on or off in its
// DoSetupMenus; a new command needs an entry in both.
enum : int16_t {
    kCmdFirstRecord = 1016,
    kCmdNextRecord = 1017,
    kCmdPreviousRecord = 1018,
    kCmdLastRecord = 1019,
    kCmdStoreRecord = 1020,
    kCmdNewRecord = 1021,
    kCmdShowInList = 1022,
};

constexpr int16_t kCmdCut = 103;
constexpr int16_t kCmdPaste = 105;
constexpr int16_t kCmdClear = 106;

// The record buffer and its snapshot of one store, each disposed exactly
// once whichever way the store ends.
class EntityStoreBuffers {
public:
    // Stores a reference to the model and a plain pointer to the entity without retaining either,
    // so both must outlive this object. No buffer is allocated yet; that is the work of Make.
    EntityStoreBuffers(EntityViewModel& model, TEntity* entity) : fModel(model), fEntity(entity) {}
    ~EntityStoreBuffers() {
        if (fSnapshot)
            fModel.DisposeRecordBuffer(fEntity, fSnapshot);
        if (fBuffer)
            fModel.DisposeRecordBuffer(fEntity, fBuffer);
    }
    EntityStoreBuffers(const EntityStoreBuffers&) = delete;
    EntityStoreBuffers& operator=(const EntityStoreBuffers&) = delete;

    // Allocation is kept out of the constructor on purpose. If the second FailNil throws, the
    // object is already fully built, so its destructor runs and disposes the first buffer; an
    // exception inside a constructor would skip that destructor.
    void Make() {
        fBuffer = fModel.NewRecordBuffer(fEntity);
        FailNil(fBuffer);
        fSnapshot = fModel.NewRecordBuffer(fEntity);
        FailNil(fSnapshot);
    }
    // Copies the buffer as it stands, so it has to run after the stored fields were written into
    // it and before Save gets hold of it. A length of 0 or less copies nothing.
    void TakeSnapshot() {
        const int32_t length = fModel.RecordBufferLength(fEntity, fBuffer);
        if (length > 0)
            std::memcpy(fSnapshot, fBuffer, static_cast<size_t>(length));
    }
    void* Buffer() const { return fBuffer; }
    void* Snapshot() const { return fSnapshot; }

private:
    EntityViewModel& fModel;
    TEntity* fEntity;
    void* fBuffer = nullptr;
    void* fSnapshot = nullptr;
};

// The navigation menu's title is two angle brackets, which a resource's
// Mac Roman title cannot hold: the items come from the resource, the title
// is set here. The menu calls take Mac Roman text, so the title goes in as
// characters; given as UTF-8 bytes it showed as Mac Roman garble.
ui::MenuRef LoadNavigationMenu() {
    // The loaded menu serves only as a source of item texts. It is disposed before returning, on
    // the path where NewMenu fails too, and the caller receives a separate menu or null.
    ui::MenuRef loaded = GetAppMenu(kNavigationMenuID);
    if (!loaded)
        return nullptr;
    ui::MenuRef menu = ui::NewMenu(kNavigationMenuID, "");
    if (menu) {
        ui::SetMenuTitleText(menu, u"\u2329 \u232A");
        const int16_t count = ui::CountMenuItems(loaded);
        for (int16_t item = 1; item <= count; ++item)
            ui::AppendMenuItemText(menu, ui::GetMenuItemText(loaded, item));
    }
    ui::DisposeMenu(loaded);
    return menu;
}


// Whether the object is of the named class or of one derived from it; the
// record commands live above the toolkit and are known here by name only.
bool IsInstanceOfClassNamed(const TMAObject* object, const char* name) {
    // Follows the parent links from the object's own class up to the root, so an instance of a
    // subclass of the named class is accepted as well.
    for (const TClassRef* ref = &object->GetClassRef(); ref; ref = ref->parent)
        if (std::strcmp(ref->name, name) == 0)
            return true;
    return false;
}

// Runs for one view and then recurses into its subviews, so controls nested in groups are reached.
// The data pointer stays the same TEntityView at every depth, because its default and cancel
// identifiers decide which buttons are spared.
void LockControlsOf(TView* view, void* data) {
    auto* dialog = static_cast<TEntityView*>(data);
    if (auto* control = dynamic_cast<TControl*>(view)) {
        const bool isButton = dynamic_cast<TButton*>(view) != nullptr;
        // Text fields are not in this list; SetLocked makes them unchangeable through the shared
        // field editor. The default and cancel buttons stay usable so that a locked editor can
        // still be dismissed, and icons and pictures count only if they currently react to clicks.
        const bool lockable = dynamic_cast<TRadio*>(view) || dynamic_cast<TCheckBox*>(view) ||
                              dynamic_cast<TPopup*>(view) ||
                              (isButton && view->fIdentifier != dialog->fDefaultItem &&
                               view->fIdentifier != dialog->fCancelItem) ||
                              ((dynamic_cast<TIcon*>(view) || dynamic_cast<TPicture*>(view)) &&
                               view->IsViewEnabled());
        if (lockable) {
            control->SetDimmed(true, true);
            control->SetViewEnabled(false, true);
        }
    }
    view->EachSubView(&LockControlsOf, data);
}

} // namespace

// Inserts the view's own menu unless it is there, or takes it out and
// disposes it. A menu of the application's bar (the entry lists' menu)
// goes back to its place in the bar; any other goes to the end. Put at the
// end, the bar's own menu came after a record's navigation menu and the
// menus that follow it, and moved each time its list became active again.
void InstallOwnMenu(int16_t id, bool install) {
    // An identifier of -1 means the view has no menu of its own, which is what the base classes'
    // GetMenuID answers.
    if (id == -1)
        return;
    if (install) {
        if (GetMenuByID(id))
            return;
        if (ui::MenuRef menu = GetAppMenu(id)) {
            InsertAppMenu(menu, MenuBarPlaceOf(id));
            InvalidateMenuBar();
        }
    } else if (ui::MenuRef menu = GetMenuByID(id)) {
        // The menu leaves the bar before it is disposed, so that the bar does not keep a reference
        // to a disposed menu.
        ui::DeleteMenu(id);
        ui::DisposeMenu(menu);
        InvalidateMenuBar();
    }
}

void SetEntityViewModel(EntityViewModel* model) { gEntityViewModel = model; }
EntityViewModel* GetEntityViewModel() { return gEntityViewModel; }
void SetSaveQuestionForTesting(SaveQuestion question) { gSaveQuestion = std::move(question); }

// ---- TEntityView

void TEntityView::Free() {
    // The entity goes in three steps: the field is emptied first, so that code called back from
    // the model no longer finds an entity here, then the model forgets this view as its editor,
    // and the reference is given up last because ClearEditView still needs the entity.
    if (gEntityViewModel) {
        gEntityViewModel->UnregisterWindow(this);
        if (fEntity) {
            TEntity* entity = std::exchange(fEntity, nullptr);
            gEntityViewModel->ClearEditView(entity);
            gEntityViewModel->Release(entity);
        }
    }
    TDialogView::Free();
}

void TEntityView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                   int32_t& position) {
    fEntity = nullptr;
    TDialogView::InitFromResource(document, superview, record, length, position);
}

void TEntityView::InitEntityView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                 int16_t hDeterminer, int16_t vDeterminer, uint32_t defaultItem, uint32_t cancelItem,
                                 TEntity* entity) {
    InitDialogView(document, superview, location, size, hDeterminer, vDeterminer, defaultItem, cancelItem);
    // The entity is stored without being retained, while Free releases it. Whoever passes an
    // entity here or to SetEntity therefore hands over one reference.
    fEntity = entity;
}

// Supplies the text editor that the dialog's fields share. It is of the read-only capable class so
// that SetLocked can block typing in the fields with a single flag; it starts out writable.
TDialogTEView* TEntityView::NewFieldEditor() {
    auto* editor = new (std::nothrow) TReadOnlyDialogTEView();
    FailNil(editor);
    const int16_t margins[4] = {0, 0, 0, 0};
    editor->InitDialogTEView(nullptr, nullptr, VPoint{}, VPoint{}, kSizeFixed, kSizeVariable, margins,
                             gSystemTextStyle, 0, false, false);
    editor->fValueE = 1;
    editor->fReadOnly = false;
    return editor;
}

void TEntityView::SetEntity(TEntity* entity) { fEntity = entity; }

void TEntityView::Activate(bool active) {
    InstallMenu(active);
    TDialogView::Activate(active);
}

int16_t TEntityView::GetMenuID() { return -1; }

void TEntityView::InstallMenu(bool install) { InstallOwnMenu(GetMenuID(), install); }

void TEntityView::BeforeDismiss(uint32_t) {}

// Makes the editor count as open again. Inside a modal loop the state is held a second time in
// fModalState, so both copies are cleared; otherwise the loop would still see a dismissal.
void TEntityView::ResetDismissal() {
    fDismissed = false;
    fDismisser = kNoIdentifier;
    if (fModalState) {
        fModalState->dismissed = false;
        fModalState->dismisser = kNoIdentifier;
    }
}

void TEntityView::AfterDismiss(uint32_t, int16_t) {}

// Closes the window by posting an event to the editor's own view instead of calling Close. Between
// posting and arrival a failed store, StoreRecord or SwitchToEntity may call ResetDismissal, and
// HandleViewEvent then finds fDismissed false and leaves the window open.
void TEntityView::CloseWindowWhenDismissed(uint32_t identifier) {
    // The close box ('    ') closes the window itself, and a modal loop's
    // caller closes the window it posed.
    if (identifier == kNoIdentifier || fModalState || !fHIView || !dynamic_cast<TWindow*>(GetWindow()))
        return;
    // An editor embedded in another dialog view must not close the window, since the window
    // belongs to the outer dialog. One TDialogView anywhere among the superviews is enough to stop
    // here.
    for (TView* above = fSuperView; above; above = above->fSuperView)
        if (dynamic_cast<TDialogView*>(above))
            return;
    // Deferred: the editor is still in the middle of the event that
    // dismissed it, and its callers may undo the dismissal.
    ui::EventRef event = ui::NewEvent(kViewDeferredEventClass, kCloseDismissedEditorKind);
    if (!event)
        return;
    const ui::EventTargetRef target = ui::HIViewGetEventTarget(fHIView);
    event->Set(ui::kEventParamPostTarget, ui::typeEventTargetRef, target);
    ui::PostEventToTarget(event, target);
}

ui::OSStatus TEntityView::InstallViewEventHandlers() {
    // The base class installs first and its error is passed on unchanged. Without the extra event
    // type added below, the posted close event would never reach HandleViewEvent.
    const ui::OSStatus status = TDialogView::InstallViewEventHandlers();
    if (status != ui::noErr || !fHIView)
        return status;
    static const ui::EventTypeSpec kCloseEvents[] = {{kViewDeferredEventClass, kCloseDismissedEditorKind}};
    return AddEventTypes(ui::HIViewGetEventTarget(fHIView), 1, kCloseEvents);
}

ui::OSStatus TEntityView::HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                          const ui::EventRef& event, ui::EventHandlerCallRef callRef) {
    // The event counts as handled even if the window stays open, so a stale close request ends
    // here and is not offered to the base class.
    if (eventClass == kViewDeferredEventClass && kind == kCloseDismissedEditorKind) {
        // A failed store, a store that keeps the window open and a switch
        // to another record all leave the editor not dismissed.
        if (fDismissed && !fModalState)
            if (auto* window = dynamic_cast<TWindow*>(GetWindow()); window && window->IsShown())
                window->Close();
        return ui::noErr;
    }
    return TDialogView::HandleViewEvent(eventClass, kind, afterEventRequest, event, callRef);
}

// Dismisses the editor and settles its record. An unmodified or read-only record is simply
// unlocked, and deleted if it is new; a modified one is stored, discarded or kept according to the
// answer. Any exception on the way, including the one AbortDismiss raises for Cancel, resets the
// dismissal, gives the focus back and is passed on, so callers must treat a throw as "still open".
void TEntityView::Dismiss(uint32_t identifier) {
    auto* window = dynamic_cast<TWindow*>(GetWindow());
    // Read before anything else happens, because the steps below may move the focus. It stays null
    // for an inactive window, and the catch block then leaves the focus alone.
    TView* rememberedTarget = window && window->fActive ? window->GetTargetView() : nullptr;
    // A second call while the first dismissal still stands does nothing. NewRecord relies on this:
    // it stores first, and the Dismiss inside SwitchToEntity must not ask again.
    if (fDismissed)
        return;
    int16_t answer = 0;
    try {
        BeforeDismiss(identifier);
        TDialogView::Dismiss(identifier);
        if (fEntity && gEntityViewModel) {
            EntityViewModel& model = *gEntityViewModel;
            if (model.IsReadOnly(fEntity) || !model.IsModified(fEntity)) {
                DiscardChanges();
            } else {
                // The close box and other buttons lead to a question under the "ask" option, the
                // default button means the user wants to store, and the cancel button drops the
                // changes without asking.
                if (identifier == kNoIdentifier)
                    answer = AskSave(false);
                else if (identifier == fDefaultItem)
                    answer = AskSave(true);
                else if (identifier == fCancelItem)
                    answer = kSaveAnswerDiscard;
                else
                    answer = AskSave(false);
                if (answer == kSaveAnswerStore)
                    SaveEntity();
                else if (answer == kSaveAnswerCancel)
                    AbortDismiss();
                else if (answer == kSaveAnswerDiscard)
                    DiscardChanges();
            }
        }
        // The answer is still 0 here if there was nothing to decide, that is for a record that is
        // unmodified or read-only, or when no entity or model is set.
        AfterDismiss(identifier, answer);
        // A new record that has been dismissed can no longer be undone.
        if (TCommand* last = GetLastCommand(); last && IsInstanceOfClassNamed(last, kNewEntityCommandClass))
            CommitLastCommand();
        CloseWindowWhenDismissed(identifier);
    } catch (...) {
        // Runs for a refused dismissal as well as for a failed store. The state is reset before
        // the exception continues, because a posted close event may arrive later and looks only at
        // that state.
        ResetDismissal();
        if (window && rememberedTarget)
            window->SetTargetView(rememberedTarget, true);
        throw;
    }
}

// Turns the save option into one of the kSaveAnswer values. Under "ask", the default button with
// no remarks stores at once, while remarks bring up the dialog that lists them. Under "yes"
// nothing is asked, but input errors end in a failure. Any other option answers discard, as does
// an editor without a model or entity.
int16_t TEntityView::AskSave(bool byDefaultItem) {
    EntityViewModel* model = gEntityViewModel;
    if (!model || !fEntity)
        return kSaveAnswerDiscard;
    const std::string prompt =
        res::GetIndString(kSavePromptList, gQuitting ? kSavePromptQuittingItem : kSavePromptItem);
    std::string name;
    model->GetDisplayName(fEntity, name);
    std::string remarks;
    bool hasErrors = false;
    // The fields are checked whatever the option is, because both the "ask" and the "yes" branch
    // depend on what comes back.
    model->CheckViewInput(fEntity, remarks, hasErrors);

    const uint32_t option = model->GetSaveOption();
    if (option == kEntitySaveAsk) {
        RequestUserAttention();
        if (remarks.empty() && byDefaultItem)
            return kSaveAnswerStore;
        if (gSaveQuestion)
            return gSaveQuestion(name, prompt, remarks, hasErrors);
        if (!remarks.empty())
            return AskWithRemarks(name, prompt, remarks, hasErrors);
        auto* window = dynamic_cast<TWindow*>(GetWindow());
        const int16_t item =
            ShowAlertWithStrings(kSaveAlertID, window ? window->fWindow : nullptr, name, prompt, "", "");
        return item;
    }
    if (option == kEntitySaveYes) {
        // Nobody is asked here, so input with errors has to stop the store. The failure unwinds
        // through Dismiss, which leaves the editor open with the typed values.
        if (hasErrors)
            Failure(kEntityInputError, MakeMessageNumber(0, kSilentMessageList));
        return kSaveAnswerStore;
    }
    return kSaveAnswerDiscard;
}

// Stores the editor's fields in the record. The record's present fields are written to a buffer
// and copied to a snapshot before the typed values are read from the view, and Save receives the
// buffer with the earlier state. On failure the snapshot restores the record in memory, so it
// again matches what was there before the attempt. The record is unlocked on either way out.
void TEntityView::SaveEntity() {
    EntityViewModel* model = gEntityViewModel;
    if (!model || !fEntity || model->IsReadOnly(fEntity))
        return;
    TEntity* entity = fEntity;
    TEntityList* owner = model->GetOwnerList(entity);
    // Indexes count from 1 and 0 stands for "not found", so a record that merely names an owner
    // list without being in it gives false.
    const bool inOwnerList = owner && model->IdentityIndexOf(owner, entity) > 0;
    {
        // The extra block limits the buffers' lifetime. The catch clause lies inside it, so the
        // snapshot is still allocated when it is read back, and both buffers are gone before the
        // final unlock.
        EntityStoreBuffers buffers(*model, entity);
        buffers.Make();
        model->WriteRecord(entity, buffers.Buffer());
        buffers.TakeSnapshot();
        try {
            model->ReadFromView(entity);
            model->Save(entity, buffers.Buffer(), inOwnerList);
        } catch (...) {
            // The record gets its stored fields back; the buffers go with
            // the scope, once.
            model->ReadRecord(entity, buffers.Snapshot());
            model->UnlockRecord(entity);
            throw;
        }
    }
    model->UnlockRecord(entity);
}

// Ends the edit without storing. A record that is new has no stored form to return to and is
// deleted; an existing one is just unlocked.
void TEntityView::DiscardChanges() {
    EntityViewModel* model = gEntityViewModel;
    if (!model || !fEntity)
        return;
    model->UnlockRecord(fEntity);
    if (model->IsNew(fEntity))
        model->Delete(fEntity);
}

// Leaves by exception, so nothing after the call in Dismiss runs: no AfterDismiss and no closing
// of the window. The message number points into the silent list, as the user has just chosen
// Cancel and needs no alert.
void TEntityView::AbortDismiss() { Failure(0, MakeMessageNumber(0, kSilentMessageList)); }

// Marks the editor as dismissed by its cancel button directly. It skips BeforeDismiss,
// AfterDismiss, the save question and the posted close event that a regular Dismiss goes through.
void TEntityView::CancelEdit() {
    fDismissed = true;
    fDismisser = fCancelItem;
    DiscardChanges();
}

TView* TEntityView::GetLockView() {
    TView* window = GetWindow();
    return window ? window->FindSubView(kLockViewIdentifier) : nullptr;
}

// The lock icon uses state 0 for locked and state 1 for unlocked; state 1 has no icon, so
// unlocking empties the lock view.
void TEntityView::SetLocked(bool locked) {
    fLocked = locked;
    auto* lockView = dynamic_cast<TLockerView*>(GetLockView());
    if (locked) {
        EachSubView(&LockControlsOf, this);
        if (lockView)
            lockView->SetLockState(0, true);
    } else if (lockView) {
        lockView->SetLockState(1, true);
    }
    // One assignment covers the text fields of the dialog, since they share this editor. If
    // NewFieldEditor was overridden to return another class, the cast gives null and the fields
    // are left as they are.
    if (auto* editor = dynamic_cast<TReadOnlyDialogTEView*>(fFieldEditor))
        editor->fReadOnly = locked;
}

void TEntityView::EntityChanged(uint32_t, TEntity*, uint32_t, int32_t) {}

// Shows the remarks in a modal window and maps the button that ended it: default means store,
// cancel means cancel, and anything else means discard.
int16_t TEntityView::AskWithRemarks(const std::string& name, const std::string& prompt, const std::string& remarks,
                                    bool hasErrors) {
    TWindow* window = NewWindowFromViewResource(kRemarksView, nullptr);
    FailNil(window);
    // Closes the window on each way out, including a failed FailNil for the dialog and an
    // exception from the modal loop. It is destroyed after PoseModally has returned its item, so
    // the comparisons below still work on a living dialog.
    struct Closer {
        TWindow* window;
        ~Closer() { window->Close(); }
    } closer{window};
    auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(kDialogIdentifier));
    FailNil(dialog);
    dialog->SetParameter("^0", name);
    dialog->SetParameter("^1", prompt);
    if (auto* text = dynamic_cast<TTEView*>(window->FindSubView(kRemarksTextIdentifier))) {
        text->SetTextString(remarks);
        text->SetBackgroundColor(GetStandardCGColor(1));
        text->AdjustSizeToText(false);
    }
    // With errors present the store button is dimmed and disabled, leaving discard and cancel as
    // the ways to answer.
    if (hasErrors)
        if (auto* store = dynamic_cast<TControl*>(dialog->FindSubView(dialog->fDefaultItem))) {
            store->SetDimmed(true, false);
            store->SetViewEnabled(false, false);
        }
    if (auto* editorWindow = dynamic_cast<TWindow*>(GetWindow()))
        ui::RepositionWindow(window->fWindow, editorWindow->fWindow, ui::Placement::kCenter);
    const uint32_t item = dialog->PoseModally();
    if (item == dialog->fDefaultItem)
        return kSaveAnswerStore;
    if (item == dialog->fCancelItem)
        return kSaveAnswerCancel;
    return kSaveAnswerDiscard;
}

void TEntityView::SetupContextMenu(TContextMenuItemList* list) {
    const int16_t id = GetMenuID();
    // The items are offered only while the menu is actually in the menu bar; an editor whose menu
    // is not installed gets the base class's items alone.
    if (list && id != -1)
        if (ui::MenuRef menu = GetMenuByID(id))
            list->AddMenuItems(menu, this);
    TDialogView::SetupContextMenu(list);
}

namespace {

// Carries the arguments through the plain function pointer that EachSubView accepts. It lives on
// the stack of EnableControls, which is enough because the walk finishes before that call returns.
struct EnableState {
    TEntityView* dialog;
    bool enable, redraw;
};

void EnableControlsOf(TView* view, void* data) {
    auto& state = *static_cast<EnableState*>(data);
    // An edit field that has the focus gives it to the dialog before it is disabled, so keystrokes
    // do not keep going to a field that is switched off.
    if (!state.enable)
        if (auto* field = dynamic_cast<TEditText*>(view); field && field->IsTarget())
            SetTargetHandler(state.dialog);
    view->SetViewEnabled(state.enable, state.redraw);
    if (auto* control = dynamic_cast<TControl*>(view))
        control->SetDimmed(!state.enable, state.redraw);
    view->EachSubView(&EnableControlsOf, data);
}

} // namespace

void TEntityView::EnableControls(bool enable, bool redraw) {
    EnableState state{this, enable, redraw};
    EachSubView(&EnableControlsOf, &state);
}

// Stores the changes while the editor stays open. CanDismiss is asked with the default item, so
// the same check applies as for that button, but there is no save question and no dismissal.
// SaveEntity unlocks the record when it is done.
void TEntityView::ApplyEdits() {
    EntityViewModel* model = gEntityViewModel;
    if (!model || !fEntity || !CanDismiss(fDefaultItem))
        return;
    if (!model->IsReadOnly(fEntity) && model->IsModified(fEntity))
        SaveEntity();
}

// Compares an item with a stored value. An identifier with no text item behind it counts as
// matching, so a dialog that leaves a field out does not look modified because of it. The number,
// real and on/off variants below follow the same rule.
bool TEntityView::TextMatches(uint32_t identifier, std::string_view text) {
    auto* item = dynamic_cast<TStaticText*>(FindSubView(identifier));
    if (!item)
        return true;
    std::string shown;
    item->GetText(shown);
    return CompareStr255(shown, text) == 0;
}

namespace {

// The on/off state of check boxes and radio buttons; false for other items.
bool ReadOnOff(TView* view, bool& on) {
    // A null view is fine here and in the two readers below: dynamic_cast of null yields null, so
    // a failed FindSubView ends in false with the output untouched.
    if (auto* box = dynamic_cast<TCheckBox*>(view)) {
        on = box->IsChecked();
        return true;
    }
    if (auto* radio = dynamic_cast<TRadio*>(view)) {
        on = radio->IsOn();
        return true;
    }
    return false;
}

bool ReadNumber(TView* view, int32_t& value) {
    // Number fields are tried before general controls. For any other class the function returns
    // false, which the Matches methods take as equal and the Get methods turn into 0.
    if (auto* number = dynamic_cast<TNumberText*>(view)) {
        value = number->GetValue();
        return true;
    }
    if (auto* control = dynamic_cast<TCtlMgr*>(view)) {
        value = control->GetValue();
        return true;
    }
    return false;
}

bool ReadReal(TView* view, double& value) {
    if (auto* number = dynamic_cast<TRealNumber*>(view)) {
        value = number->GetRealValue();
        return true;
    }
    return false;
}

} // namespace

bool TEntityView::OnOffMatches(uint32_t identifier, bool on) {
    bool shown = false;
    return !ReadOnOff(FindSubView(identifier), shown) || shown == on;
}

bool TEntityView::OnOffMatchesAlt(uint32_t identifier, bool on) { return OnOffMatches(identifier, on); }

bool TEntityView::NumberMatches(uint32_t identifier, int32_t value) {
    int32_t shown = 0;
    return !ReadNumber(FindSubView(identifier), shown) || shown == value;
}

bool TEntityView::NumberMatchesAlt(uint32_t identifier, int32_t value) { return NumberMatches(identifier, value); }

bool TEntityView::RealMatches(uint32_t identifier, double value) {
    double shown = 0;
    return !ReadReal(FindSubView(identifier), shown) || shown == value;
}

// Writes 0 for an item that is absent or not numeric, so the previous content of value is not kept
// as a fallback.
void TEntityView::GetNumberInto(uint32_t identifier, int32_t& value) { value = GetNumber(identifier); }

int32_t TEntityView::GetNumber(uint32_t identifier) {
    int32_t value = 0;
    return ReadNumber(FindSubView(identifier), value) ? value : 0;
}

double TEntityView::GetReal(uint32_t identifier) {
    double value = 0;
    return ReadReal(FindSubView(identifier), value) ? value : 0.0;
}

void TEntityView::GetItemText(uint32_t identifier, std::string& text) {
    text.clear();
    if (auto* item = dynamic_cast<TStaticText*>(FindSubView(identifier)))
        item->GetText(text);
    if (text.size() > 255)
        text.resize(255);
}

// Answers true for an item that does not exist or has no on/off state. IsItemOnOrFalse gives the
// opposite default, so the choice between them decides how a dialog without the item behaves.
bool TEntityView::IsItemOn(uint32_t identifier) {
    bool on = true;
    return ReadOnOff(FindSubView(identifier), on) ? on : true;
}

bool TEntityView::IsItemOnOrFalse(uint32_t identifier) {
    bool on = false;
    return ReadOnOff(FindSubView(identifier), on) ? on : false;
}

void TEntityView::SetSmallValue(uint32_t identifier, uint8_t value, bool redraw) {
    TView* item = FindSubView(identifier);
    if (auto* number = dynamic_cast<TNumberText*>(item))
        number->SetValue(value, redraw);
    else if (auto* control = dynamic_cast<TCtlMgr*>(item))
        control->SetValue(value, redraw);
}

void TEntityView::SetReal(uint32_t identifier, double value, bool redraw) {
    TView* item = FindSubView(identifier);
    if (auto* number = dynamic_cast<TRealNumber*>(item))
        number->SetRealValue(value, redraw);
    else if (auto* calculated = dynamic_cast<TCalcEditText*>(item))
        calculated->SetRealValue(value, redraw);
}

// Limits the text twice: first to 255 characters, then to the maximum length of an edit field if
// it has one. A 300-character text for a field with a maximum of 31 is cut to 255 and then to 31.
void TEntityView::SetItemText(uint32_t identifier, std::string_view text, bool redraw) {
    TView* item = FindSubView(identifier);
    auto* shown = dynamic_cast<TStaticText*>(item);
    if (!shown)
        return;
    std::string value(text.substr(0, 255));
    if (auto* field = dynamic_cast<TEditText*>(item); field && field->fMaximumLength > 0 &&
                                                      value.size() > static_cast<size_t>(field->fMaximumLength))
        value.resize(static_cast<size_t>(field->fMaximumLength));
    shown->SetText(value, redraw);
}

// A plain control receives a 16-bit value here, so numbers meant for one have to lie between
// -32768 and 32767. A TNumberText takes the full 32 bits.
void TEntityView::SetNumber(uint32_t identifier, int32_t value, bool redraw) {
    TView* item = FindSubView(identifier);
    if (auto* number = dynamic_cast<TNumberText*>(item))
        number->SetValue(value, redraw);
    else if (auto* control = dynamic_cast<TCtlMgr*>(item))
        control->SetValue(static_cast<int16_t>(value), redraw);
}

void TEntityView::SetOnOff(uint32_t identifier, bool on, bool redraw) {
    TView* item = FindSubView(identifier);
    if (auto* box = dynamic_cast<TCheckBox*>(item))
        box->SetState(on, redraw);
    else if (auto* radio = dynamic_cast<TRadio*>(item))
        radio->SetState(on, redraw);
}

void TEntityView::SetOnOffAlt(uint32_t identifier, bool on, bool redraw) { SetOnOff(identifier, on, redraw); }

// ---- TEntityViewWithNavigate

void TEntityViewWithNavigate::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                               int32_t length, int32_t& position) {
    // Both flags get their defaults before the base class reads the record, so that code called
    // during that step does not see them uninitialised.
    fNavigateInModal = false;
    fNewWithoutList = false;
    TEntityView::InitFromResource(document, superview, record, length, position);
}

void TEntityViewWithNavigate::InitEntityViewWithNavigate(TEvtHandler* document, TView* superview, VPoint location,
                                                         VPoint size, int16_t hDeterminer, int16_t vDeterminer,
                                                         uint32_t defaultItem, uint32_t cancelItem, TEntity* entity) {
    fNavigateInModal = false;
    fNewWithoutList = false;
    InitEntityView(document, superview, location, size, hDeterminer, vDeterminer, defaultItem, cancelItem, entity);
}

int16_t TEntityViewWithNavigate::GetMenuID() { return kNavigationMenuID; }

// Puts the navigation menu at the bar when the editor becomes active and takes it off afterwards.
// A subclass that returns another menu identifier gets the ordinary behaviour of the base class,
// including disposal of the menu.
void TEntityViewWithNavigate::InstallMenu(bool install) {
    if (GetMenuID() != kNavigationMenuID) {
        TEntityView::InstallMenu(install);
        return;
    }
    auto* window = dynamic_cast<TWindow*>(GetWindow());
    // An editor in a modal window gets no navigation menu unless fNavigateInModal allows it.
    if (window && window->fModal && !fNavigateInModal)
        return;
    // Loaded once and kept for the run: removing it only takes it off the bar.
    static ui::MenuRef navigationMenu = nullptr;
    if (!navigationMenu)
        navigationMenu = LoadNavigationMenu();
    if (!navigationMenu)
        return;
    // The actual state of the bar is compared with the wanted one, so that repeated activations
    // neither insert the menu twice nor redraw the bar needlessly.
    const bool inBar = GetMenuByID(kNavigationMenuID) != nullptr;
    if (install && !inBar)
        InsertAppMenu(navigationMenu, 0);
    else if (!install && inBar)
        ui::DeleteMenu(kNavigationMenuID);
    else
        return;
    InvalidateMenuBar();
}

// Command-Tab goes to the next record and Command-Shift-Tab to the previous one. If the command is
// disabled, for instance at the end of the list, the key is swallowed and not passed to the base
// class.
TCommand* TEntityViewWithNavigate::DoCommandKey(int16_t character, EventInfo& event) {
    const bool tab = character == 9;
    if (tab && event.command && !event.option && !event.control) {
        const int16_t command = event.shift ? kCmdPreviousRecord : kCmdNextRecord;
        if (IsCommandEnabled(command))
            return DoMenuCommand(command);
        return nullptr;
    }
    return TEntityView::DoCommandKey(character, event);
}

// Positions are worked out anew for each command, since the list may have changed since the menu
// was set up. On record 1, Previous asks for index 0, which GoToIndex answers with a beep.
TCommand* TEntityViewWithNavigate::DoMenuCommand(int16_t command) {
    EntityViewModel* model = gEntityViewModel;
    TEntityList* list = model && fEntity ? model->GetOwnerList(fEntity) : nullptr;
    switch (command) {
    case kCmdFirstRecord: GoToIndex(1); return nullptr;
    case kCmdNextRecord:
    case kCmdPreviousRecord:
        if (list) {
            const int32_t index = model->IdentityIndexOf(list, fEntity);
            GoToIndex(command == kCmdNextRecord ? index + 1 : index - 1);
        }
        return nullptr;
    case kCmdLastRecord:
        if (list)
            GoToIndex(model->GetSize(list));
        return nullptr;
    case kCmdStoreRecord: StoreRecord(true); return nullptr;
    case kCmdNewRecord: NewRecord(); return nullptr;
    case kCmdShowInList: ShowInList(); return nullptr;
    default: return TEntityView::DoMenuCommand(command);
    }
}

void TEntityViewWithNavigate::DoSetupMenus() {
    TEntityView::DoSetupMenus();
    EntityViewModel* model = gEntityViewModel;
    if (!model)
        return;
    // The rights come from the owner list if there is one, otherwise from the database as a whole.
    TEntityList* list = fEntity ? model->GetOwnerList(fEntity) : nullptr;
    const bool readOnly = list ? model->IsListReadOnly(list) : model->IsDatabaseReadOnly();
    const int32_t n = list ? model->GetSize(list) : 0;
    const int32_t i = list && fEntity ? model->IdentityIndexOf(list, fEntity) : 0;
    // True only if the record has a position in a list that is not empty. With n = 5 and i = 1,
    // First and Previous are off while Next and Last are on; with n = 1 all four are off.
    const bool placed = list && n > 0 && i > 0;
    EnableCommand(kCmdFirstRecord, placed && i != 1);
    EnableCommand(kCmdPreviousRecord, placed && i != 1);
    EnableCommand(kCmdNextRecord, placed && i != n);
    EnableCommand(kCmdLastRecord, placed && i != n);
    EnableCommand(kCmdStoreRecord, !readOnly);
    EnableCommand(kCmdNewRecord, fEntity && (list || fNewWithoutList) && !readOnly);
    EnableCommand(kCmdShowInList, placed);
}

// GetEntity hands over a reference, and each path settles it: it is released after another window
// was brought up, or passed on to SwitchToEntity. An index below 1, or one for which the list has
// no record, ends in a beep.
void TEntityViewWithNavigate::GoToIndex(int32_t index) {
    EntityViewModel* model = gEntityViewModel;
    TEntityList* list = model && fEntity ? model->GetOwnerList(fEntity) : nullptr;
    TEntity* entity = list && index > 0 ? model->GetEntity(list, index) : nullptr;
    if (!entity) {
        ui::SysBeep(10);
        return;
    }
    // A record can have only one editor. If it already has one, that window comes to the front,
    // and this editor keeps its own record without being dismissed.
    if (model->HasEditView(entity)) {
        model->OpenEditWindow(entity);
        model->Release(entity);
        return;
    }
    SwitchToEntity(entity);
}

// Replaces the record of this open editor with another one and takes over the caller's reference
// to it. The present record is dismissed first; if that fails or is cancelled, the new record is
// released and the old one stays.
void TEntityViewWithNavigate::SwitchToEntity(TEntity* entity) {
    EntityViewModel* model = gEntityViewModel;
    if (!model)
        return;
    try {
        // With kNoIdentifier the dismissal behaves like the close box: changes may prompt a
        // question, but no close event is posted, so the window stays for the next record.
        Dismiss(kNoIdentifier);
    } catch (...) {
        model->Release(entity);
        throw;
    }
    ResetDismissal();
    TEntity* old = fEntity;
    // The new record inherits the owner list while the old record is still referenced; after the
    // Release below, old must not be touched. fEntity is cleared in between so that ClearEditView
    // does not meet a view that still claims the old record.
    if (old) {
        model->SetOwnerList(entity, model->GetOwnerList(old));
        fEntity = nullptr;
        model->ClearEditView(old);
        model->Release(old);
    }
    // From here on the editor owns the reference passed in, and Free or the next switch will
    // release it.
    model->SetEditView(entity, this);
    fEntity = entity;
    Invalidate();
    if (auto* window = dynamic_cast<TWindow*>(GetWindow())) {
        std::string name;
        model->GetDisplayName(entity, name);
        window->SetTitle(name);
        // The window's first field takes the typing again, its text ready
        // to be replaced.
        if (TView* item = window->fWindowTag != kNoIdentifier ? window->FindSubView(window->fWindowTag) : nullptr;
            item && item->BecomeTarget())
            if (auto* field = dynamic_cast<TEditText*>(item)) {
                std::string text;
                field->GetText(text);
                field->SetSelection(0, static_cast<int32_t>(text.size()), true);
            }
    }
}

// Stores by going through a complete dismissal with the default button, so the same checks and
// hooks apply as for a click on it. With keepOpen the dismissal is taken back at once, and the
// close event already posted then finds nothing to close.
void TEntityViewWithNavigate::StoreRecord(bool keepOpen) {
    auto* window = dynamic_cast<TWindow*>(GetWindow());
    TView* rememberedTarget = window && window->fActive ? window->GetTargetView() : nullptr;
    const uint32_t defaultItem = fDefaultItem;
    // A dialog without a default button borrows the 'ok  ' identifier for the duration of the
    // call. Dismiss would otherwise get kNoIdentifier and treat the request like the close box.
    // The original value is put back on success and on failure.
    if (fDefaultItem == kNoIdentifier)
        fDefaultItem = kOKIdentifier;
    try {
        Dismiss(fDefaultItem);
    } catch (...) {
        fDefaultItem = defaultItem;
        throw;
    }
    fDefaultItem = defaultItem;
    if (keepOpen)
        ResetDismissal();
    // Dismiss restores the focus itself only when it fails, so the successful case is covered
    // here.
    if (window && rememberedTarget)
        window->SetTargetView(rememberedTarget, true);
}

// Stores the present record and continues with a fresh one in the same window. StoreRecord is told
// not to reset the dismissal, so the Dismiss inside SwitchToEntity returns immediately instead of
// asking about the old record again; SwitchToEntity then resets the state and the posted close
// event comes to nothing.
void TEntityViewWithNavigate::NewRecord() {
    StoreRecord(false);
    EntityViewModel* model = gEntityViewModel;
    TEntityList* list = model && fEntity ? model->GetOwnerList(fEntity) : nullptr;
    if (!list)
        Failure(-108, 0);
    TEntity* entity = model->CreateEntity(list);
    if (!entity)
        Failure(-108, 0);
    const bool holds = model->HoldsEntities(list);
    if (holds && model->IsLastRegistered(entity))
        model->Retain(entity);
    // Preparation precedes the switch, so the record already has its initial values when the
    // editor takes it over.
    PrepareNewEntity(entity);
    SwitchToEntity(entity);
    // The list hears of the record only after the switch succeeded; if an exception occurs
    // earlier, no addition has been announced.
    if (holds)
        model->EntityAdded(list, entity, true);
}

void TEntityViewWithNavigate::PrepareNewEntity(TEntity* entity) {
    if (gEntityViewModel)
        gEntityViewModel->PrepareNew(entity);
}

// Opens the list's window first, since the selection is made in the view that the window contains.
void TEntityViewWithNavigate::ShowInList() {
    EntityViewModel* model = gEntityViewModel;
    TEntityList* list = model && fEntity ? model->GetOwnerList(fEntity) : nullptr;
    if (!list)
        return;
    model->OpenListWindow(list);
    model->SelectInListView(list, model->IdentityIndexOf(list, fEntity));
}

// ---- TReadOnlyDialogTEView

TCommand* TReadOnlyDialogTEView::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) {
    // While locked, printable characters and everything above them are dropped, as are the control
    // characters whose bit is set in fAllowedControls; a Return, character 13, tests bit 0x2000.
    // Control characters without a bit go on to the base class and keep their effect. The second
    // comparison with 32 keeps the shift within the mask's 32 bits.
    if (fReadOnly) {
        const auto byte = static_cast<uint8_t>(character);
        if (byte >= 32 || (byte < 32 && (fAllowedControls & (1u << byte)) != 0))
            return nullptr;
    }
    return TDialogTEView::DoKeyCommand(character, keyCode, event);
}

void TReadOnlyDialogTEView::DoSetupMenus() {
    TDialogTEView::DoSetupMenus();
    // The base class has already enabled these by its own rules, so they must be switched off
    // after it, not before. Copy is left as it is because it changes nothing.
    if (fReadOnly) {
        EnableCommand(kCmdPaste, false);
        EnableCommand(kCmdCut, false);
        EnableCommand(kCmdClear, false);
    }
}

// ---- TLockerView

void TLockerView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                   int32_t& position) {
    // State 1 is the unlocked one. It is set before the base class runs, and the icon which that
    // step may have loaded is then thrown away to match.
    fLockState = 1;
    TCenterIconFamilyView::InitFromResource(document, superview, record, length, position);
    // An unlocked view shows nothing.
    DisposeIconFamily();
}

// Gives -1 for state 1 and for unknown states, which SetLockState reads as "no icon".
int16_t TLockerView::GetIconIDForState(int16_t state) {
    switch (state) {
    case 0: return 1025;
    case 2: return 1026;
    case 3: return 1027;
    default: return -1;
    }
}

void TLockerView::SetLockState(int16_t state, bool redraw) {
    // The early return saves a reload of the same icon. It also means the state must be changed
    // through this method, since a direct assignment to fLockState would leave the old icon in
    // place.
    if (state == fLockState)
        return;
    DisposeIconFamily();
    fLockState = state;
    const int16_t id = GetIconIDForState(state);
    if (id >= 0)
        SetIconID(id);
    if (redraw)
        Invalidate();
}

// ---- bulk updates

void SetEntityListDatabase(EntityListDatabase* database) { gEntityListDatabase = database; }
EntityListDatabase* GetEntityListDatabase() { return gEntityListDatabase; }

// Every call has to be paired with EndBulkUpdate, also when an exception intervenes, because list
// views paint nothing while the depth is above 0. The view may be null; then only the counter
// changes.
void BeginBulkUpdate(TView* view) {
    ++gBulkUpdateDepth;
    if (view)
        view->SetDrawingEnabled(false);
}

void EndBulkUpdate(TView* view) {
    // Only the outermost call redraws, and it invalidates each registered window because any of
    // them may have skipped painting in the meantime. The test for a positive depth keeps a
    // surplus call from driving the counter below 0.
    if (gBulkUpdateDepth > 0 && --gBulkUpdateDepth == 0 && gEntityListDatabase)
        gEntityListDatabase->EachWindow([](TView* registered, void*) { registered->Invalidate(); }, nullptr);
    if (view)
        view->SetDrawingEnabled(true);
}

bool IsBulkUpdateActive() { return gBulkUpdateDepth > 0; }

// For callers that finished with an entity which may have been opened for editing in the meantime.
// If an editor exists, the reference is left in place.
void ReleaseUnlessEdited(TEntity* entity) {
    if (entity && gEntityViewModel && !gEntityViewModel->HasEditView(entity))
        gEntityViewModel->Release(entity);
}

// ---- TEntityTextGridView

namespace {

// A zeroed layout record carrying the key's user, list kind and sub-key.
template <class Record>
Record LayoutRecordOf(const ListSettingsKey& key) {
    Record record;
    record.userID = key.userID;
    record.listKind = key.listKind;
    record.subKey = key.subKey;
    return record;
}

// Key 1 over the user, list kind and sub-key of records of this kind.
template <class Record>
KeyDescription LayoutKeyOf() {
    return KeyDescription{1, kListSettingsKeyBytes, static_cast<int16_t>(sizeof(Record)), true};
}

} // namespace

// Reacts to inserted, updated and deleted records whose type is that of this list. The entity
// itself is not looked at; the row count is refreshed as a whole.
void TEntityTextGridView::EntityChanged(uint32_t event, TEntity*, uint32_t typeCode, int32_t) {
    EntityViewModel* model = gEntityViewModel;
    if (!model || !fEntityList || typeCode != model->GetListTypeCode(fEntityList))
        return;
    if (event != kRecordInserted && event != kRecordUpdated && event != kRecordDeleted)
        return;
    model->UpdateViewRowCount(fEntityList);
    // Rows may have moved, so a selection kept by row number could now point at other records. It
    // is dropped without drawing because the whole view is invalidated next.
    SelectNone(false);
    Invalidate();
}

namespace {

// A new command of the class; the record commands free themselves when
// their initialiser fails.
template <class Command, class Init>
TCommand* MakeListCommand(Init&& init) {
    auto* command = static_cast<Command*>(NewObjectOfClass(&Command::ClassRef()));
    FailNil(command);
    init(command);
    return command;
}

} // namespace

// The common precondition for deleting, creating and duplicating. The commands built on it return
// null for a read-only list, so a key press or menu choice then has no effect.
bool TEntityTextGridView::HasWritableList() {
    return fEntityList && gEntityViewModel && !gEntityViewModel->IsListReadOnly(fEntityList);
}

TCommand* TEntityTextGridView::MakeDeleteCommand(int16_t command) {
    if (!HasWritableList())
        return nullptr;
    // Threshold 1: every deletion shows its progress.
    return MakeListCommand<TDeleteEntityCommand>([&](TDeleteEntityCommand* c) {
        c->InitDeleteEntityCommand(command, fDocument, this, fEntityList, 1);
    });
}

// Only lists that exchange records through the clipboard make these.
TCommand* TEntityTextGridView::MakeCutCopyCommand(int16_t) { return nullptr; }
TCommand* TEntityTextGridView::MakePasteCommand(int16_t) { return nullptr; }

TCommand* TEntityTextGridView::MakeNewCommand(int16_t command) {
    if (!HasWritableList())
        return nullptr;
    return MakeListCommand<TNewEntityCommand>([&](TNewEntityCommand* c) {
        // In a modal window the new record's editor must run modally as well, hence the separate
        // initialiser. MakeOpenCommand makes the same distinction with a separate command class.
        if (fModal)
            c->InitModalForList(command, fDocument, this, fEntityList);
        else
            c->InitForList(command, fDocument, this, fEntityList);
    });
}

TCommand* TEntityTextGridView::MakeOpenCommand(int16_t command) {
    // A list alone is enough here; it need not be writable, because a record of a read-only list
    // can still be opened to look at.
    if (!fEntityList)
        return nullptr;
    if (fModal)
        return MakeListCommand<TModalOpenEntityCommand>([&](TModalOpenEntityCommand* c) {
            c->InitOpenEntityCommand(command, fDocument, this, fEntityList);
        });
    return MakeListCommand<TOpenEntityCommand>(
        [&](TOpenEntityCommand* c) { c->InitOpenEntityCommand(command, fDocument, this, fEntityList); });
}

TCommand* TEntityTextGridView::MakeDuplicateCommand(int16_t command, int16_t nameField, int16_t nameMaxLength) {
    if (!HasWritableList())
        return nullptr;
    return MakeListCommand<TEntityDuplicateCommand>([&](TEntityDuplicateCommand* c) {
        c->InitEntityDuplicateCommand(command, fDocument, this, fEntityList, nameField, nameMaxLength);
    });
}

TCommand* TEntityTextGridView::MakeExportCommand(int16_t command, uint32_t creator, int16_t columnMapId) {
    return NewInitialisedCommand<TExportEntityCommand>(
        [&](TExportEntityCommand* c) { c->InitExportEntityCommand(command, this, creator, columnMapId); });
}

TCommand* TEntityTextGridView::MakeTabTextExportCommand(int16_t command, int16_t columnMapId, int16_t format,
                                                        const files::FSSpec& destination, uint32_t creator) {
    return NewInitialisedCommand<TTabTextExportEntityCommand>([&](TTabTextExportEntityCommand* c) {
        c->InitTabTextExportEntityCommand(command, fEntityList, true, kExportRecordSeparator, kExportFieldSeparator,
                                          creator, kExportTextFileType, columnMapId, destination, format);
    });
}

// The unnamed second parameter is the column map. The XML form does not pass one on, but the
// signature stays parallel to the tab text variant.
TCommand* TEntityTextGridView::MakeXMLExportCommand(int16_t command, int16_t, int16_t format,
                                                    const files::FSSpec& destination, uint32_t creator) {
    return NewInitialisedCommand<TXMLExportEntityCommand>([&](TXMLExportEntityCommand* c) {
        c->InitXMLExportEntityCommand(command, fEntityList, true, creator, kExportTextFileType, destination, format);
    });
}

// Rows dragged out of a record list carry the records; they stay in their
// list unless the drag ends on the Trash.
TCommand* TEntityTextGridView::NewDragRowCommand(EventInfo& event) {
    auto* command = static_cast<TDragEntityCommand*>(NewObjectOfClass(&TDragEntityCommand::ClassRef()));
    FailNil(command);
    // Unlike the record commands built through MakeListCommand, this one does not free itself when
    // its initialiser fails, so it is freed here before the exception continues.
    try {
        command->InitDragEntityCommand(event, this, false, true);
    } catch (...) {
        command->Free();
        throw;
    }
    return command;
}

namespace {

constexpr int16_t kCmdCopy = 104;
constexpr int16_t kCmdSelectAll = 110;
constexpr int16_t kCmdDeleteRecords = 1010;
constexpr int16_t kCmdNewEntity = 1013;
constexpr int16_t kCmdOpenEntity = 1014;
constexpr int16_t kCmdDuplicateEntity = 1015;
constexpr int16_t kCmdInvertSelection = 1024;
constexpr int16_t kClearKeyCode = 71;

// Covers Backspace (8), forward Delete (127) and the keypad's Clear key. Clear is recognised by
// its key code, since its character does not identify it.
bool IsDeleteKey(int16_t character, int16_t keyCode) {
    return character == 8 || character == 127 || keyCode == kClearKeyCode;
}

} // namespace

TCommand* TEntityTextGridView::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) {
    // Return (13) and Enter (3) open and the delete keys delete, but only with a selection.
    // Without one the same keys go to the base class like any others.
    if (HasSelection()) {
        if (character == 13 || character == 3)
            return MakeOpenCommand(kCmdOpenEntity);
        if (IsDeleteKey(character, keyCode))
            return MakeDeleteCommand(kCmdDeleteRecords);
    }
    return TKeyTextGridView::DoKeyCommand(character, keyCode, event);
}

TCommand* TEntityTextGridView::DoCommandKey(int16_t character, EventInfo& event) {
    if (HasSelection() && IsDeleteKey(character, event.keyCode))
        return MakeDeleteCommand(kCmdDeleteRecords);
    return TKeyTextGridView::DoCommandKey(character, event);
}

TCommand* TEntityTextGridView::DoMenuCommand(int16_t command) {
    switch (command) {
    case kCmdCut:
    case kCmdCopy: return MakeCutCopyCommand(command);
    case kCmdPaste: return MakePasteCommand(command);
    case kCmdClear:
    case kCmdDeleteRecords: return MakeDeleteCommand(command);
    case kCmdSelectAll:
        // An empty list or one without columns has no cell 1,1, so no rectangle is selected.
        if (fRowCount > 0 && fColumnCount > 0)
            SelectCellRect(1, 1, fColumnCount, fRowCount, false, true, true);
        // Taken, with nothing to undo: an empty answer would leave the menu
        // choice unhandled.
        return gNoChangesCommand;
    case kCmdNewEntity: return MakeNewCommand(command);
    case kCmdOpenEntity: return MakeOpenCommand(command);
    case kCmdDuplicateEntity: return MakeDuplicateCommand(command, 0, 255);
    case kCmdInvertSelection: InvertSelection(); return nullptr;
    case kDisplayColumnsCommand:
        if (!fEntityList)
            return nullptr;
        return NewInitialisedCommand<TDisplayColumnChangeCommand>([&](TDisplayColumnChangeCommand* c) {
            c->InitDisplayColumnChangeCommand(command, fDocument, this);
        });
    default: return TKeyTextGridView::DoMenuCommand(command);
    }
}

namespace {

// Runs when the double-click time has passed after a click on the name of the selected row. It
// starts the edit only if nothing else happened since: no further mouse press, and the same single
// row still selected.
void InPlaceEditDue(ui::EventLoopTimerRef timer, void* userData) {
    auto* list = static_cast<TEntityTextGridView*>(userData);
    // A newer click may have replaced the timer. Only the timer currently on record may act; an
    // older one that still fires is ignored.
    if (list->fInPlaceTimer != timer)
        return;
    // Cleared before the edit begins, so that Free and the next click do not remove a timer that
    // is already gone.
    list->fInPlaceTimer = nullptr;
    ui::RemoveEventLoopTimer(timer);
    // A second press came (a double-click, or a click elsewhere): no edit.
    if (list->fMouseDowns != list->fInPlaceDowns || !list->SelectionIsOneRow() ||
        list->FirstSelectedRow() != list->fInPlaceRow)
        return;
    // A timer has nobody to report to: a field that cannot start leaves the
    // row as it is.
    try {
        (void)list->EditRowInPlace(list->fInPlaceRow);
    } catch (...) {
        (void)CaughtFailure(std::current_exception());
    }
}

} // namespace

TCommand* TEntityTextGridView::DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) {
    // Counts each press in the list. The timer callback compares this number with the one noted at
    // the click, which is how it notices a second press.
    ++fMouseDowns;
    int16_t row = 0, column = 0;
    const int16_t part = IdentifyPoint(point, row, column);
    if (event.clickCount == 2 && part == kGridCellPart)
        return MakeOpenCommand(kCmdOpenEntity);
    // A click on the name of the row that is already the one selected may
    // start its edit, once the double-click time has passed without a
    // second click.
    if (event.clickCount == 1 && part == kGridCellPart && (static_cast<uint32_t>(event.modifiers) & (ui::cmdKey | ui::shiftKey | ui::optionKey | ui::controlKey)) == 0 &&
        GetColumnID(column) == 1 &&
        SelectionIsOneRow() && FirstSelectedRow() == row && CanEditRowInPlace(row)) {
        // At most one timer is pending. The row and press count are noted before the new timer is
        // installed, so they are valid whenever it fires.
        if (fInPlaceTimer)
            ui::RemoveEventLoopTimer(fInPlaceTimer);
        fInPlaceTimer = nullptr;
        fInPlaceRow = row;
        fInPlaceDowns = fMouseDowns;
        ui::EventLoopTimerRef timer = nullptr;
        // GetDblTime counts in sixtieths of a second, so 30 ticks become 0.5 seconds. The interval
        // of 0 makes the timer fire once. If installation fails, fInPlaceTimer stays null and the
        // click acts as a normal one.
        if (ui::InstallEventLoopTimer(static_cast<double>(ui::GetDblTime()) / 60.0, 0, &InPlaceEditDue, this, &timer) ==
            ui::noErr)
            fInPlaceTimer = timer;
    }
    // The base class handles the click last. The test above therefore saw the selection as it was
    // before this click, and a first click that merely selects a row does not start an edit.
    return TKeyTextGridView::DoMouseCommand(point, event, tolerance);
}

// In-place editing is off by default. A list that wants it overrides this and RowEditedInPlace,
// which receives the text once an edit ends with its content taken.
bool TEntityTextGridView::CanEditRowInPlace(int16_t) { return false; }

void TEntityTextGridView::RowEditedInPlace(int16_t, const std::string&) {}

TInPlaceEditText* TEntityTextGridView::RowEditInPlace() {
    // The field object outlives an edit and is reused, so its existence says nothing; fEditing
    // tells whether an edit is under way.
    return fInPlaceEdit && fInPlaceEdit->fEditing ? fInPlaceEdit : nullptr;
}

// Starts an edit over the cell of column ID 1 in the given row. False means it was refused,
// because of the row, the list's own rule, a dialog without a field editor, or a layout that does
// not show that column. True means it was attempted; RowEditInPlace tells whether it is really
// running.
bool TEntityTextGridView::EditRowInPlace(int16_t row) {
    if (row < 1 || row > fRowCount || !CanEditRowInPlace(row))
        return false;
    auto* dialog = dynamic_cast<TDialogView*>(GetDialogView());
    const int16_t column = FindColumnIndex(1);
    if (!dialog || !dialog->fFieldEditor || column == 0)
        return false;
    // An edit still open on another row is abandoned, not taken, before the field moves.
    if (RowEditInPlace())
        fInPlaceEdit->FinishEdit(false, true);
    // The field is made at the first edit and kept. It is stored in fInPlaceEdit only after its
    // initialiser succeeded, so a failed attempt leaves no half-built field behind.
    if (!fInPlaceEdit) {
        auto* field = static_cast<TInPlaceEditText*>(NewObjectOfClass(&TInPlaceEditText::ClassRef()));
        FailNil(field);
        try {
            field->InitInPlaceEditText(this);
        } catch (...) {
            field->Free();
            throw;
        }
        fInPlaceEdit = field;
    }
    const GridCell cell{.v = row, .h = column};
    std::string text;
    GetCellText(cell, text);
    fInPlaceEdit->StartEdit(row, GetCellRect(cell), text);
    return true;
}

// ---- the field of an in-place edit

void TInPlaceEditText::InitInPlaceEditText(TEntityTextGridView* list) {
    // The back pointer is how the result reaches the list. It is a plain pointer, valid because
    // the list is also the field's superview.
    fList = list;
    fRow = 0;
    fEditing = false;
    InitEditText(list, VPoint{}, VPoint{1, 1}, 255);
    // The list's font and size, in the text colour of edit fields.
    RGBColor black;
    SetRGB(black, 0, 0, 0);
    ::SetTextStyle(fTextStyle, list->fTextStyle.fontNumber, list->fTextStyle.face, list->fTextStyle.size, black);
    // Made after the window: its system view comes now, over the rows.
    if (list->fHIView && !fHIView) {
        AttachHIView();
        ui::HIViewSetZOrderTop(fHIView, true);
    }
}

void TInPlaceEditText::StartEdit(int16_t row, const VRect& cell, const std::string& text) {
    fRow = row;
    // The frame and insets lie around the cell, so that the text has the
    // row's height, as the row shows it.
    const int32_t around = fInsets.top;
    // The field is moved up by its top inset and made taller by both insets, so the text itself
    // fills exactly the cell. For a cell from 100 to 116 with insets of 3, the field starts at 97
    // and is 22 high. The width stays that of the cell.
    MoveTo(cell.left, cell.top - around, false);
    Resize(cell.right - cell.left, cell.bottom - cell.top + fInsets.top + fInsets.bottom, false);
    TStaticText::SetText(text, false);
    // Set before the field asks for the focus, because the key handling and ResignTarget go by
    // this flag.
    fEditing = true;
    Show(true, true);
    // If another field refuses to give up the focus, the edit is called off and the field hidden.
    // The flag is cleared first so that hiding it cannot be taken for a finished edit.
    if (!BecomeTarget()) {
        fEditing = false;
        Show(false, true);
    }
}

// Ends the edit; take decides whether the text is reported to the list, and refocus whether the
// list gets the focus back. A call without a running edit does nothing.
void TInPlaceEditText::FinishEdit(bool take, bool refocus) {
    if (!fEditing)
        return;
    // Cleared before anything else. Giving the focus to the list makes this field resign, and
    // ResignTarget would otherwise call back in here and take a text that was meant to be
    // abandoned.
    fEditing = false;
    if (fFieldEditor)
        EditorToText();
    // The typed text is first moved from the shared editor into the field and copied to a local
    // string before the field is hidden, so the later steps cannot disturb it.
    std::string text;
    TStaticText::GetText(text);
    Show(false, true);
    if (refocus && fList)
        (void)fList->BecomeTarget();
    // The list is told last, when the field is hidden and the edit is over, so its handler is free
    // to start another edit.
    if (take && fList)
        fList->RowEditedInPlace(fRow, text);
}

namespace {
constexpr int16_t kInPlaceReturn = 13, kInPlaceEnter = 3, kInPlaceEscape = 27;
} // namespace

bool TInPlaceEditText::TakesEditorKey(int16_t character) {
    // Claims Return, Enter and Escape for the field while an edit runs, so that they end the edit.
    return fEditing && (character == kInPlaceReturn || character == kInPlaceEnter || character == kInPlaceEscape);
}

TCommand* TInPlaceEditText::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) {
    constexpr int16_t kReturn = kInPlaceReturn, kEnter = kInPlaceEnter, kEscape = kInPlaceEscape;
    constexpr int16_t kClearKeyCode = 71;
    if (fEditing && (character == kReturn || character == kEnter)) {
        FinishEdit(true, true);
        return nullptr;
    }
    // The key code is tested as well because the Clear key can arrive with the Escape character;
    // it is passed on to the field and does not cancel the edit.
    if (fEditing && character == kEscape && keyCode != kClearKeyCode) {
        FinishEdit(false, true);
        return nullptr;
    }
    return TEditText::DoKeyCommand(character, keyCode, event);
}

bool TInPlaceEditText::ResignTarget() {
    // The base class decides first. If it refuses, the edit goes on untouched. No refocus is
    // requested afterwards, since the focus is already on its way elsewhere.
    const bool resigned = TEditText::ResignTarget();
    // Leaving the field by a click elsewhere takes what was typed, as the
    // Return key does.
    if (resigned && fEditing)
        FinishEdit(true, false);
    return resigned;
}

// The unselected rows are collected before the selection is cleared, because afterwards every row
// would look unselected. Column 1 stands for the whole row. With rows 2 and 3 of 5 selected, the
// result is 1, 4 and 5.
void TEntityTextGridView::InvertSelection() {
    std::vector<int16_t> unselected;
    for (int16_t row = 1; row <= fRowCount; ++row)
        if (!IsCellSelected(GridCell{.v = row, .h = 1}))
            unselected.push_back(row);
    SelectNone(false);
    for (int16_t row : unselected)
        SelectCellRect(1, row, fColumnCount, row, true, true, false);
    Invalidate();
}

void TEntityTextGridView::Draw(cg::Context* context, const cg::Shape* shape) {
    // Nothing is painted during a bulk update. The picture is made good by EndBulkUpdate, which
    // invalidates the registered windows when the outermost update ends.
    if (IsDrawingSuspended())
        return;
    TKeyTextGridView::Draw(context, shape);
}

bool TEntityTextGridView::IsDrawingSuspended() { return IsBulkUpdateActive(); }

// The key separates layouts by user and by list type. Without a model or list the kind is 0, and
// the sub-key stays as the default constructor leaves it, for a subclass to fill in.
void TEntityTextGridView::GetSettingsKey(ListSettingsKey& key) {
    key = ListSettingsKey{};
    key.userID = CurrentUserID();
    key.listKind = 0;
    if (gEntityViewModel && fEntityList)
        key.listKind = gEntityViewModel->GetListTypeCode(fEntityList);
}

void TEntityTextGridView::FillColumnSettings(ListDisplaySettingsRecord& settings) {
    std::string name = cg::FamilyOfFontNumber(fTextStyle.fontNumber);
    if (name.size() > 255)
        name.resize(255);
    // The font name is stored as a length byte followed by the characters, without a terminating
    // zero: "Geneva" becomes 6 and six letters. The cut to 255 above keeps the length within that
    // byte.
    settings.fontName[0] = static_cast<uint8_t>(name.size());
    std::memcpy(settings.fontName + 1, name.data(), name.size());
    settings.fontSize = fTextStyle.size;
    settings.options = static_cast<uint8_t>((fStripedRows ? kListStripedRowsBit : 0) |
                                            (fMultiLineRows ? kListMultiLineRowsBit : 0));
}

// Writes one display record and one record per column under the list's key. Failures are absorbed,
// so a caller that is closing the list is not interrupted by them.
void TEntityTextGridView::SaveColumnSettings() {
    EntityListDatabase* database = gEntityListDatabase;
    try {
        if (database && !database->IsReadOnly()) {
            ListSettingsKey key;
            GetSettingsKey(key);
            auto settings = LayoutRecordOf<ListDisplaySettingsRecord>(key);
            FillColumnSettings(settings);
            const KeyDescription displayKey = LayoutKeyOf<ListDisplaySettingsRecord>();
            try {
                database->RewriteRecord(kListDisplaySettingsFile, displayKey, &settings);
            } catch (...) {
                // There is no record of this key yet.
                database->AddRecord(kListDisplaySettingsFile, &settings);
            }
            auto column = LayoutRecordOf<ListColumnRecord>(key);
            // The old column records are removed before the new ones are added. Going from 7
            // columns to 5 would otherwise leave positions 6 and 7 behind, and the next load would
            // bring them back.
            database->DeleteRecordsByKey(kListColumnFile, LayoutKeyOf<ListColumnRecord>(), &column);
            for (int16_t i = 1; i <= fColumnCount; ++i) {
                column.position = i;
                column.columnID = GetColumnID(i);
                column.width = GetColumnWidth(i);
                column.justification = GetColumnJustification(GridCell{.v = 1, .h = i});
                database->AddRecord(kListColumnFile, &column);
            }
        }
    } catch (...) {
        // A layout that cannot be stored is not worth an alert.
        (void)CaughtFailure(std::current_exception());
    }
    // Also reached after a failure or without a database, so the same change is not offered for
    // saving a second time.
    ClearLayoutChangeCount();
}

void TEntityTextGridView::LoadColumnSettings() {
    ListSettingsKey key;
    GetSettingsKey(key);
    LoadColumnSettingsForKey(key);
}

void TEntityTextGridView::NoStoredColumns() {}

void TEntityTextGridView::SetMultiLine(bool multiLine) { fMultiLineRows = multiLine; }

// The order matters: the style determines the line height, which CalcRowHeight works out, and only
// then can the rows be given their height. A line height of 14 with a gap of 2 makes rows of 16.
void TEntityTextGridView::ApplyColumnSettings(const ListDisplaySettingsRecord& settings, bool redraw) {
    const std::string name(reinterpret_cast<const char*>(settings.fontName + 1), settings.fontName[0]);
    MakeTextStyle(fTextStyle, name, fTextStyle.face, settings.fontSize, fTextStyle.color);
    CalcRowHeight();
    fStripedRows = (settings.options & kListStripedRowsBit) != 0;
    SetMultiLine((settings.options & kListMultiLineRowsBit) != 0);
    if (fRowCount > 0)
        SetRowHeight(1, fRowCount, static_cast<int16_t>(fLineHeight + fRowGap));
    if (redraw)
        Invalidate();
}

namespace {

// State of one search: the view that receives the columns and the number of column records seen so
// far.
struct StoredColumns {
    TEntityTextGridView* view;
    int16_t visited = 0;
};

// Applies one stored column to the view, taking the order of the visits as the column number. A
// view with 3 columns and 5 stored ones has its first three overwritten and two appended.
// Returning false at kMaxStoredColumns ends the search.
bool ApplyStoredColumn(const void* record, void* context) {
    auto& state = *static_cast<StoredColumns*>(context);
    ListColumnRecord column;
    // The record is copied out of the database's memory, which need not be aligned for the struct.
    std::memcpy(&column, record, sizeof column);
    const int16_t n = ++state.visited;
    TEntityTextGridView* view = state.view;
    if (n > view->fColumnCount)
        view->InsertColumns(static_cast<int16_t>(view->fColumnCount + 1), 1, column.width);
    else
        view->SetColumnWidth(n, 1, column.width);
    view->SetColumnID(n, column.columnID);
    view->SetColumnJustification(n, column.justification);
    return state.visited < kMaxStoredColumns;
}

} // namespace

// Restores the font, options and columns stored under a key. Columns are read only if some display
// record was found; without one the view keeps the layout it has. Errors are absorbed, so a list
// can open even if its layout cannot be read.
void TEntityTextGridView::LoadColumnSettingsForKey(const ListSettingsKey& key) {
    const bool fitLast = fFitLastColumn;
    // Fitting the last column is switched off while widths are applied, so that the automatic
    // adjustment does not alter stored widths halfway through. The earlier setting returns at the
    // end, after a failure too.
    fFitLastColumn = false;
    EntityListDatabase* database = gEntityListDatabase;
    try {
        if (database) {
            auto settings = LayoutRecordOf<ListDisplaySettingsRecord>(key);
            KeyDescription displayKey = LayoutKeyOf<ListDisplaySettingsRecord>();
            bool found = database->ReadRecord(kListDisplaySettingsFile, displayKey, &settings);
            if (!found) {
                // Another sub-key of the same user and list kind lends its
                // font and options.
                displayKey.significantBytes = 8;
                settings.subKey = 0;
                found = database->ReadRecord(kListDisplaySettingsFile, displayKey, &settings);
            }
            if (found) {
                ApplyColumnSettings(settings, false);
                // Built from the full key again. The display settings may have been borrowed from
                // another sub-key, but columns are only taken from the exact one.
                const auto column = LayoutRecordOf<ListColumnRecord>(key);
                StoredColumns state{this};
                database->SearchGreaterEqual(kListColumnFile, LayoutKeyOf<ListColumnRecord>(), &column,
                                             &ApplyStoredColumn, &state);
                // No column record at all calls the hook and keeps the present columns. Fewer than
                // the view has means the surplus is removed: with 2 visited and 5 present,
                // DeleteColumns gets first 3 and count 3.
                if (state.visited == 0)
                    NoStoredColumns();
                else if (state.visited < fColumnCount)
                    DeleteColumns(static_cast<int16_t>(state.visited + 1),
                                  static_cast<int16_t>(fColumnCount - state.visited));
            }
        }
    } catch (...) {
        (void)CaughtFailure(std::current_exception());
    }
    fFitLastColumn = fitLast;
    // Applying the layout goes through the same setters as a change by the user. Resetting the
    // count keeps ReleaseList from saving a layout that was only just loaded.
    ClearLayoutChangeCount();
}

void TEntityTextGridView::Opening() {
    // Holding the Option key opens the list with its built-in layout. The layout is loaded before
    // the base class opens, so the view first appears with its stored columns.
    if (fSaveColumnSettings && !WindowOptionKeyDown())
        LoadColumnSettings();
    TKeyTextGridView::Opening();
}

void TEntityTextGridView::Closing() {
    // The list is released while the view and its window still work as usual, since editors are
    // closed and the layout is read from the view in that step.
    ReleaseList();
    TKeyTextGridView::Closing();
}

namespace {

// The edit windows of the records of one list, gathered before any closes:
// closing one unregisters it from the list being walked.
struct ListEditors {
    TEntityList* list;
    std::vector<TWindow*> windows;
};

// Handles one registered view: an editor is checked directly, a window is searched for editors
// among its subviews. Editors without a record, or whose record belongs to another list, are
// skipped.
void GatherListEditor(TView* view, void* data) {
    auto& editors = *static_cast<ListEditors*>(data);
    auto* editor = dynamic_cast<TEntityView*>(view);
    if (!editor) {
        // A registered window: its dialog view may be the edit view.
        if (auto* window = dynamic_cast<TWindow*>(view))
            window->EachSubView(&GatherListEditor, data);
        return;
    }
    EntityViewModel* model = GetEntityViewModel();
    if (!editor->fEntity || !model || model->GetOwnerList(editor->fEntity) != editors.list)
        return;
    auto* window = dynamic_cast<TWindow*>(editor->GetWindow());
    // A window can be reached more than once, by itself and through the editor in it, or through
    // two editors. It must be noted once only, as closing it twice would use a window that is
    // gone.
    if (window && std::find(editors.windows.begin(), editors.windows.end(), window) == editors.windows.end())
        editors.windows.push_back(window);
}

} // namespace

// Detaches the view from its list, in an order that matters: commit the last command, close the
// editors, save the layout, then give up the list. The earlier steps need fEntityList, and an
// exception in one of them leaves the list attached. A second call finds no list and skips those
// parts.
void TEntityTextGridView::ReleaseList() {
    // The last command of this view may still refer to the list for its undo, so it is made final
    // before the list goes.
    if (TCommand* last = GetLastCommand(); last && last->fView == this)
        CommitLastCommand();
    if (fCloseEditorsWithList && fEntityList && gEntityListDatabase) {
        ListEditors editors{fEntityList, {}};
        gEntityListDatabase->EachWindow(&GatherListEditor, &editors);
        for (TWindow* window : editors.windows) {
            window->Select(false);
            window->Activate(true);
            window->Close();
        }
    }
    // Saved only if the layout really changed, and not with the Option key held, which matches the
    // way Opening skips loading.
    if (fSaveColumnSettings && LayoutChanged() && !WindowOptionKeyDown())
        SaveColumnSettings();
    // The field is emptied before the model is called, so anything that calls back into the view
    // finds it without a list. An owned list is freed; a borrowed one only forgets this view, and
    // only if it still names it.
    if (TEntityList* list = std::exchange(fEntityList, nullptr)) {
        if (gEntityViewModel) {
            if (fOwnsList)
                gEntityViewModel->FreeList(list);
            else if (gEntityViewModel->GetListView(list) == this)
                gEntityViewModel->ClearListView(list);
        }
    }
    fOwnsList = false;
}

// ---- TListItemCountView

void TListItemCountView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                          int32_t length, int32_t& position) {
    TStaticText::InitFromResource(document, superview, record, length, position);
    fItemCount = 0;
}

// Picks the singular or plural form, then puts the count in place of the first "^#". A count of 3
// turns "^# Konto|^# Konten" into "3 Konten", a count of 1 gives "1 Konto", and 0 uses the plural
// form.
void TListItemCountView::SubstituteParameters(std::string& text) {
    TStaticText::SubstituteParameters(text);
    // A text "one|many" holds the form for a single row before the bar and
    // the form for any other number after it ("^# Konto|^# Konten").
    if (const size_t bar = text.find('|'); bar != std::string::npos)
        text = fItemCount == 1 ? text.substr(0, bar) : text.substr(bar + 1);
    const size_t at = text.find("^#");
    if (at == std::string::npos)
        return;
    const std::string count = std::to_string(fItemCount);
    // The text stays a 255-character string: a count that does not fit is
    // left out.
    if (text.size() - 2 + count.size() > 255)
        text.erase(at, 2);
    else
        text.replace(at, 2, count);
}

void TListItemCountView::SetCount(int32_t count, bool redraw) {
    fItemCount = count;
    if (redraw)
        Invalidate();
}

void TListItemCountView::SetListView(TEntityTextGridView*) {}

// The counter sits on the window's own background, which the fill gives.
void TListItemCountView::DrawBackgroundExtra(cg::Context*, const cg::Shape*) {}

bool TListItemCountView::ApplyFillColor(cg::Context* context) {
    TView* window = GetWindow();
    auto* asWindow = dynamic_cast<TWindow*>(window);
    // A view outside a framework window counts as active, so it still gets a sensible background.
    const bool active = !asWindow || asWindow->fActive;
    context->SetFillColor(ui::ThemeBrushColor(active ? ui::kThemeBrushModelessDialogBackgroundActive
                                                     : ui::kThemeBrushModelessDialogBackgroundInactive));
    return true;
}

// ---- sorting hooks of the list view

void TEntityTextGridView::SortByField(int16_t) {}

// Sorting is off unless a list overrides this together with SortByField. The header's context menu
// asks this before it offers to sort by a column.
bool TEntityTextGridView::CanSortByField(int16_t) { return false; }

void EntityViewModel::GetColumnTitle(TEntityList*, int16_t, std::string& title) { title.clear(); }
void EntityViewModel::GetTypeText(TEntityList*, std::string& text) { text.clear(); }

// ---- the list view, its list and its companions

namespace {

constexpr uint32_t kHeaderViewIdentifier = 0x48454144; // 'HEAD'
constexpr uint32_t kCountViewIdentifier = 0x236C7374;  // '#lst'

TWindow* FrameworkWindowOf(TView* view) { return dynamic_cast<TWindow*>(view->GetWindow()); }

} // namespace

void TEntityTextGridView::Free() {
    // The timer callback holds a bare pointer to this view, so a pending timer has to go before
    // the view does.
    if (fInPlaceTimer) {
        ui::RemoveEventLoopTimer(fInPlaceTimer);
        fInPlaceTimer = nullptr;
    }
    // Only the pointer is dropped. The field was created as a subview of this list and is not
    // freed separately here.
    fInPlaceEdit = nullptr;
    if (gEntityViewModel) {
        gEntityViewModel->UnregisterWindow(this);
        // The list is told to forget the view only if it still names this one; another view may
        // have taken the list over. After ReleaseList the pointer is null and there is nothing
        // left to detach.
        if (fEntityList && gEntityViewModel->GetListView(fEntityList) == this)
            gEntityViewModel->ClearListView(fEntityList);
    }
    fEntityList = nullptr;
    TKeyTextGridView::Free();
}

void TEntityTextGridView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                           int32_t length, int32_t& position) {
    // Defaults come before the base class reads the record. The header is linked last because it
    // is searched for in the window, which needs this view to be in place.
    fEntityList = nullptr;
    fOwnsList = false;
    fCloseEditorsWithList = true;
    fTypeSelectByKey = false;
    fSaveColumnSettings = false;
    fModal = false;
    TKeyTextGridView::InitFromResource(document, superview, record, length, position);
    LinkHeaderView();
}

void TEntityTextGridView::InitEntityTextGridView(TEvtHandler* document, TView* superview, VPoint location,
                                                 VPoint size, int16_t hDeterminer, int16_t vDeterminer,
                                                 const TextStyle& style, int16_t rows, int16_t rowHeight,
                                                 int16_t rowGap, int16_t columns, int16_t columnWidth,
                                                 bool saveColumnSettings, bool typeSelectByKey,
                                                 bool closeEditorsWithList) {
    InitKeyTextGridView(document, superview, location, size, hDeterminer, vDeterminer, style, rows, rowHeight, rowGap,
                        0, true, false, columns, columnWidth, true, false, true);
    fSaveColumnSettings = saveColumnSettings;
    fTypeSelectByKey = typeSelectByKey;
    fCloseEditorsWithList = closeEditorsWithList;
    fModal = false;
    LinkHeaderView();
}

// Ties header and list together: the list remembers the header to forward column changes, and
// SetListView makes the header copy the present columns. Without a header both directions are
// simply skipped.
void TEntityTextGridView::LinkHeaderView() {
    fHeaderView = GetHeaderView();
    if (fHeaderView)
        fHeaderView->SetListView(this);
}

TEntityTextGridHeaderView* TEntityTextGridView::GetHeaderView() {
    TView* window = GetWindow();
    return window ? dynamic_cast<TEntityTextGridHeaderView*>(window->FindSubView(kHeaderViewIdentifier)) : nullptr;
}

TLockerView* TEntityTextGridView::GetLockView() {
    TView* window = GetWindow();
    return window ? dynamic_cast<TLockerView*>(window->FindSubView(kLockViewIdentifier)) : nullptr;
}

TListItemCountView* TEntityTextGridView::GetCountView() {
    TView* window = GetWindow();
    return window ? dynamic_cast<TListItemCountView*>(window->FindSubView(kCountViewIdentifier)) : nullptr;
}

// Binds the view to a list, or to none if list is null. It does not enter this view in the new
// list; that is up to the caller or the model.
void TEntityTextGridView::SetEntityList(TEntityList* list, bool ownsList) {
    EntityViewModel* model = gEntityViewModel;
    if (fEntityList && fEntityList != list && model && model->GetListView(fEntityList) == this)
        model->ClearListView(fEntityList);
    fEntityList = list;
    fOwnsList = ownsList;
    // The window is searched once and the outcome remembered even if there is no lock view, so
    // later calls do not repeat the search.
    if (!fLockViewLooked) {
        fLockView = GetLockView();
        fLockViewLooked = true;
    }
    if (fLockView && list && model)
        fLockView->SetLockState(model->IsListReadOnly(list) ? 0 : 1, true);
    LookUpCountView();
    // The table is created only if there is none, so identifiers that came from a stored layout
    // are not overwritten by the plain numbering.
    if (!fColumnIDs)
        InitColumnIDs();
    if (list) {
        if (TScroller* scroller = GetScroller(false)) {
            VPoint content;
            GetContentSize(content);
            scroller->SetScrollLimits(content, true);
        }
    }
}

// Numbers the columns by position, so column 1 gets identifier 1 and so on. SetColumnIDTable
// receives the handle, which is not disposed here.
void TEntityTextGridView::InitColumnIDs() {
    const int16_t count = std::max<int16_t>(fColumnCount, 0);
    mm::Handle ids = mm::NewHandle(count * static_cast<int32_t>(sizeof(int16_t)));
    FailNilHandle(ids);
    for (int16_t i = 0; i < count; ++i)
        reinterpret_cast<int16_t*>(*ids)[i] = static_cast<int16_t>(i + 1);
    SetColumnIDTable(ids);
}

// The default order is 1 to the list's number of columns. It is empty without a list or model.
std::vector<int16_t> TEntityTextGridView::GetColumnOrder() {
    const int16_t count = fEntityList && gEntityViewModel ? gEntityViewModel->GetColumnCount(fEntityList) : 0;
    std::vector<int16_t> order;
    for (int16_t i = 1; i <= count; ++i)
        order.push_back(i);
    return order;
}

void TEntityTextGridView::DoSetupMenus() {
    TKeyTextGridView::DoSetupMenus();
    // Selecting all or inverting makes sense only if there are rows and the view allows more than
    // one of them to be selected.
    const bool many = fRowCount > 0 && !fSingleSelection;
    EnableCommand(kCmdSelectAll, many);
    EnableCommand(kCmdInvertSelection, many);
    EnableCommand(kDisplayColumnsCommand, fEntityList != nullptr);
}

void TEntityTextGridView::DoEvent(TMAObject* source, int16_t eventNumber) {
    // The list's own menu follows the focus: it appears when this view becomes the target and goes
    // when it stops being one. Events from other sources go straight to the base class.
    if (source == this) {
        if (eventNumber == kEventBecameTarget)
            InstallMenu(true);
        else if (eventNumber == kEventStoppedTarget)
            InstallMenu(false);
    }
    TKeyTextGridView::DoEvent(source, eventNumber);
}

int16_t TEntityTextGridView::GetMenuID() { return -1; }

void TEntityTextGridView::InstallMenu(bool install) { InstallOwnMenu(GetMenuID(), install); }

void TEntityTextGridView::SetupContextMenu(TContextMenuItemList* list) {
    const int16_t id = GetMenuID();
    if (list && id != -1)
        if (ui::MenuRef menu = GetMenuByID(id))
            list->AddMenuItems(menu, this);
    TKeyTextGridView::SetupContextMenu(list);
}

bool TEntityTextGridView::HasHelpTag() { return false; }

bool TEntityTextGridView::CanAcceptDrag(ui::DragRef) { return false; }

void TEntityTextGridView::DrawColumnSeparator(cg::Context*, int16_t, const CGRect&) {}

// This and the following overrides repeat each column change on the header, so that titles stay
// above their columns. The header changes only itself and does not call back, so there is no loop.
void TEntityTextGridView::DeleteColumns(int16_t first, int16_t count) {
    TKeyTextGridView::DeleteColumns(first, count);
    if (fHeaderView)
        fHeaderView->DeleteColumns(first, count);
}

void TEntityTextGridView::InsertColumns(int16_t before, int16_t count, int16_t width) {
    TKeyTextGridView::InsertColumns(before, count, width);
    if (fHeaderView)
        fHeaderView->InsertColumns(before, count, width);
}

void TEntityTextGridView::SetColumnWidth(int16_t first, int16_t count, int16_t width) {
    if (fHeaderView)
        fHeaderView->SetColumnWidth(first, count, width);
    TKeyTextGridView::SetColumnWidth(first, count, width);
}

void TEntityTextGridView::SetColumnJustification(int16_t column, int16_t justification) {
    TKeyTextGridView::SetColumnJustification(column, justification);
    if (fHeaderView)
        fHeaderView->SetColumnJustification(column, justification);
}

void TEntityTextGridView::SetColumnID(int16_t column, int16_t identifier) {
    TKeyTextGridView::SetColumnID(column, identifier);
    if (fHeaderView)
        fHeaderView->SetColumnID(column, identifier);
}

void TEntityTextGridView::SetSortColumn(int16_t identifier, bool ascending, bool redraw) {
    TKeyTextGridView::SetSortColumn(identifier, ascending, redraw);
    if (fHeaderView)
        fHeaderView->SetSortColumn(identifier, ascending, redraw);
}

void TEntityTextGridView::LookUpCountView() {
    if (fCountViewLooked)
        return;
    // A null result is remembered as well; after the first call the window is not searched again.
    fCountView = GetCountView();
    fCountViewLooked = true;
    if (fCountView)
        fCountView->SetListView(this);
}

// A list may bind the view without handing it the list (the entity list
// only sets the view's list), so the counter is looked up here too.
void TEntityTextGridView::ShowRowCount() {
    // The lookup waits for a window. Since LookUpCountView remembers even a fruitless search,
    // trying it earlier would leave the counter unfound for good.
    if (GetWindow())
        LookUpCountView();
    if (fCountView)
        fCountView->SetCount(fRowCount, true);
}

void TEntityTextGridView::DeleteRows(int16_t first, int16_t count) {
    TKeyTextGridView::DeleteRows(first, count);
    ShowRowCount();
}

// Limits the view to kMaxListRows. With room for 10 more rows and 25 requested, an alert appears
// and 10 are inserted; with no room left, none are. The counter shows what the view really holds.
void TEntityTextGridView::InsertRows(int16_t before, int16_t count, int16_t height) {
    if (count <= 0)
        return;
    // Computed in 32 bits, because the sum of two 16-bit row counts may not fit in 16.
    int32_t inserted = count;
    if (fRowCount + inserted > kMaxListRows) {
        TWindow* window = FrameworkWindowOf(this);
        StdAlert(kTooManyRowsAlert, window ? window->fWindow : nullptr);
        inserted = std::max<int32_t>(0, kMaxListRows - fRowCount);
    }
    if (inserted > 0)
        TKeyTextGridView::InsertRows(before, static_cast<int16_t>(inserted), height);
    ShowRowCount();
}

// The columns' texts come from the list's prototype, which drawing fills
// row by row before it asks for the cells. A cell asked for by its row
// alone (copying rows, the type-select search) reads that row's record
// into the prototype first; otherwise every row would show whichever
// record was read last.
void TEntityTextGridView::GetCellText(GridCell cell, std::string& text) {
    if (fEntityList && gEntityViewModel && cell.v >= 1 && cell.v <= fRowCount)
        gEntityViewModel->SetPrototype(fEntityList, cell.v);
    GetCellTextFor(text, 1, cell);
}

// Reads from whatever record the prototype currently holds and does not move it to the cell's row.
// Callers must have done that, as PrepareRow does for drawing and GetCellText for single cells.
void TEntityTextGridView::GetCellTextFor(std::string& text, int16_t purpose, GridCell cell) {
    text.clear();
    if (!fEntityList || !gEntityViewModel)
        return;
    gEntityViewModel->GetColumnText(fEntityList, GetColumnID(cell.h), purpose, text);
    if (text.size() > 255)
        text.resize(255);
}

void TEntityTextGridView::BeforeDrawCellRange(cg::Context* context, const CGRect& rect) {
    TKeyTextGridView::BeforeDrawCellRange(context, rect);
    // The model is told that a run of row reads begins, and AfterDrawCellRange tells it that the
    // run ended. The base calls are placed outermost on both sides, so the two pairs nest
    // properly.
    if (fEntityList && gEntityViewModel)
        gEntityViewModel->BeforeRowReads(fEntityList);
}

void TEntityTextGridView::AfterDrawCellRange(cg::Context* context, const CGRect& rect) {
    if (fEntityList && gEntityViewModel)
        gEntityViewModel->AfterRowReads(fEntityList);
    TKeyTextGridView::AfterDrawCellRange(context, rect);
}

void TEntityTextGridView::PrepareRow(int16_t row, int16_t firstColumn, int16_t lastColumn) {
    TKeyTextGridView::PrepareRow(row, firstColumn, lastColumn);
    if (fEntityList && gEntityViewModel)
        gEntityViewModel->SetPrototype(fEntityList, row);
}

// Returns the list's field number for a column, as opposed to GetColumnID, which gives the
// identifier kept in the view. Without a list or model the two are the same.
int16_t TEntityTextGridView::GetColumnIDAt(int16_t column) {
    const int16_t identifier = GetColumnID(column);
    if (!fEntityList || !gEntityViewModel)
        return identifier;
    return gEntityViewModel->MapFieldNo(fEntityList, identifier);
}

TIconFamily* TEntityTextGridView::GetRowIcon(int16_t row) {
    EntityViewModel* model = gEntityViewModel;
    if (!fEntityList || !model)
        return nullptr;
    // While drawing, the prototype already stands on the row and nothing is read again. Outside
    // drawing it may stand elsewhere and is moved first.
    if (model->GetPrototypeIndex(fEntityList) != row)
        model->SetPrototype(fEntityList, row);
    return GetIconForEntity(model->GetPrototype(fEntityList));
}

TIconFamily* TEntityTextGridView::GetIconForEntity(TEntity*) { return nullptr; }

void TEntityTextGridView::FillTypeSelectPrototype(TEntity*, const std::string&) {}

// The row-by-row search reads each row through the prototype like drawing
// does.
std::string TEntityTextGridView::GetTypeSelectText(int16_t row) {
    if (fEntityList && gEntityViewModel)
        gEntityViewModel->SetPrototype(fEntityList, row);
    return TKeyTextGridView::GetTypeSelectText(row);
}

// Finds the row for the typed prefix. A list that does not hold its records in memory can be
// searched through its key; otherwise the base class compares row by row from start.
int16_t TEntityTextGridView::FindRowByPrefix(int16_t start) {
    EntityViewModel* model = gEntityViewModel;
    if (fEntityList && model) {
        TEntity* prototype = model->GetPrototype(fEntityList);
        if (fTypeSelectByKey && !model->HoldsEntities(fEntityList)) {
            // The prototype is about to be filled with search values and no longer represents a
            // row. With the old index left in place, GetRowIcon would trust it and skip reading
            // the record.
            model->ClearPrototypeIndex(fEntityList);
            FillTypeSelectPrototype(prototype, fTypedPrefix);
            // The typed text is only the start of a key: the lookup must
            // not insist on a whole match.
            const KeyDescription saved = model->GetKeyDescription(fEntityList);
            KeyDescription prefix = saved;
            prefix.mustMatch = false;
            model->SetKeyDescription(fEntityList, prefix);
            int32_t index = 0;
            try {
                index = model->IndexOf(fEntityList, prototype);
            } catch (...) {
                model->SetKeyDescription(fEntityList, saved);
                throw;
            }
            model->SetKeyDescription(fEntityList, saved);
            // No key at or after the prefix was found, so the search ends on the last row. Larger
            // indexes are cut to kMaxListRows, as the view holds no more rows than that.
            if (index == 0)
                return fRowCount;
            return static_cast<int16_t>(std::min<int32_t>(index, kMaxListRows));
        }
    }
    return TKeyTextGridView::FindRowByPrefix(start);
}

TEntity* TEntityTextGridView::ReadEntityAtRow(int16_t row, int16_t keyNumber) {
    if (!fEntityList || !gEntityViewModel)
        return nullptr;
    return gEntityViewModel->ReadEntityAt(fEntityList, row, keyNumber);
}

TEntity* TEntityTextGridView::GetEntityAtRow(int16_t row) {
    if (!fEntityList || !gEntityViewModel)
        return nullptr;
    return gEntityViewModel->GetEntity(fEntityList, row);
}

namespace {

// A new list of the records that `get` finds for the rows; on a failure
// the records gathered so far are released and the list freed.
template <class Get>
TList* GatherEntities(const std::vector<int16_t>& rows, Get get) {
    // Each entity returned by get carries a reference that passes to the caller along with the
    // list. Rows for which get finds nothing are left out, so the list may be shorter than rows.
    EntityViewModel* model = GetEntityViewModel();
    auto* list = new (std::nothrow) TList();
    FailNil(list);
    std::vector<TEntity*> gathered;
    try {
        list->InitList();
        for (int16_t row : rows) {
            TEntity* entity = get(row);
            if (!entity)
                continue;
            // Noted before the insertion, so that an entity whose InsertLast fails is released
            // with the others.
            gathered.push_back(entity);
            list->InsertLast(model->AsObject(entity));
        }
    } catch (...) {
        for (TEntity* entity : gathered)
            model->Release(entity);
        list->Free();
        throw;
    }
    return list;
}

std::vector<int16_t> SelectedRowsOf(TMultiColumnTextListView& view) {
    std::vector<int16_t> rows;
    for (int16_t row = 1; row <= view.fRowCount; ++row)
        if (view.IsRowSelected(row))
            rows.push_back(row);
    return rows;
}

std::vector<int16_t> AllRowsOf(const TMultiColumnTextListView& view) {
    std::vector<int16_t> rows;
    for (int16_t row = 1; row <= view.fRowCount; ++row)
        rows.push_back(row);
    return rows;
}

} // namespace

// Reads the records by the given key number, while GetSelectedEntities obtains them through the
// model's GetEntity. Both return a new list that the caller has to dispose of along with the
// references in it.
TList* TEntityTextGridView::ReadSelectedEntities(int16_t keyNumber) {
    return GatherEntities(SelectedRowsOf(*this), [&](int16_t row) { return ReadEntityAtRow(row, keyNumber); });
}

TList* TEntityTextGridView::GetSelectedEntities() {
    return GatherEntities(SelectedRowsOf(*this), [&](int16_t row) { return GetEntityAtRow(row); });
}

TList* TEntityTextGridView::GetAllEntities() {
    return GatherEntities(AllRowsOf(*this), [&](int16_t row) { return GetEntityAtRow(row); });
}

// Treats a row without a record as a failure and so never returns null. The reference belongs to
// the caller.
TEntity* TEntityTextGridView::SelectedEntityAt(int16_t row) {
    TEntity* entity = GetEntityAtRow(row);
    if (!entity)
        Failure(-108, 0);
    return entity;
}

// Calls proc for each selected record and releases the record afterwards, also when proc throws. A
// proc that wants to keep an entity has to retain it.
void TEntityTextGridView::EachSelectedEntity(const std::function<void(TEntity*)>& proc, bool forward) {
    EntityViewModel* model = gEntityViewModel;
    if (!fEntityList || !model)
        return;
    // The row numbers are fixed before the first call, so proc may change the selection. If it
    // removes rows, walking backward is the suitable direction, since the rows still to come then
    // keep their numbers.
    std::vector<int16_t> rows = SelectedRowsOf(*this);
    if (!forward)
        std::reverse(rows.begin(), rows.end());
    for (int16_t row : rows) {
        TEntity* entity = SelectedEntityAt(row);
        try {
            proc(entity);
        } catch (...) {
            model->Release(entity);
            throw;
        }
        model->Release(entity);
    }
}

TEntity* TEntityTextGridView::FirstSelectedEntity() {
    if (!fEntityList || !gEntityViewModel || !HasSelection())
        return nullptr;
    return SelectedEntityAt(FirstSelectedRow());
}

TEntity* TEntityTextGridView::LastSelectedEntity() {
    if (!fEntityList || !gEntityViewModel || !HasSelection())
        return nullptr;
    return SelectedEntityAt(LastSelectedRow());
}

void TEntityTextGridView::WriteSelectionToXML(TXMLWriter* writer) {
    EachSelectedEntity([writer](TEntity* entity) { gEntityViewModel->WriteToXML(entity, writer); }, true);
}

void TEntityTextGridView::LoadEntities() {
    if (fEntityList && gEntityViewModel)
        gEntityViewModel->LoadEntities(fEntityList);
}

// ---- TEntityTextGridHeaderView

TCommand* TEntityTextGridHeaderView::DoMenuCommand(int16_t command) {
    // Consumes the column that a Control-click noted. It is checked against the present column
    // count because columns may have gone since, and reset so that a later command cannot act on
    // an old click.
    if (command == kSortByHeaderColumnCommand) {
        TCommand* sort = nullptr;
        if (fListView && fContextColumn > 0 && fContextColumn <= fColumnCount)
            sort = NewSortColumnCommand(static_cast<int16_t>(fContextColumn));
        fContextColumn = 0;
        return sort;
    }
    return TMultiColumnTextListView::DoMenuCommand(command);
}

bool TEntityTextGridHeaderView::WantsToBeTarget() { return false; }

void TEntityTextGridHeaderView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                 int32_t length, int32_t& position) {
    fListView = nullptr;
    fSortAscending = true;
    TMultiColumnTextListView::InitFromResource(document, superview, record, length, position);
    fContextColumn = 0;
}

// Sorts out a press in the header: part 3 is the edge for resizing, part 1 a title. A press on a
// title starts sorting unless Control is held; then the column is only remembered for the context
// menu.
TCommand* TEntityTextGridHeaderView::DoMouseCommand(VPoint point, EventInfo& event, VPoint) {
    if (!fListView)
        return nullptr;
    int16_t row = 0;
    int16_t column = 0;
    const int16_t part = FindPart(point, row, column);
    if (part == 3) {
        // The list's sizer changes the list's column, which pushes the new
        // width back here.
        if (column > 0 && CanResizeColumn(column))
            return fListView->NewColumnSizer(fListView, column, false);
        return nullptr;
    }
    if (part != 1 || column <= 0)
        return nullptr;
    if (event.control) {
        fContextColumn = column;
        return nullptr;
    }
    // The command tracks the title and refuses to start for a field the
    // list cannot sort by.
    return NewSortColumnCommand(column);
}

TCommand* TEntityTextGridHeaderView::NewSortColumnCommand(int16_t column) {
    auto* command = static_cast<TSortColumnCommand*>(NewObjectOfClass(&TSortColumnCommand::ClassRef()));
    FailNil(command);
    // Nobody else has the command yet, so it is freed here if its initialiser fails, for example
    // because the column cannot be sorted by.
    try {
        command->InitSortColumnCommand(this, column);
    } catch (...) {
        command->Free();
        throw;
    }
    return command;
}

// Offers sorting if a sortable column was clicked, and the choice of columns. The sort item is
// addressed to this header, which knows the clicked column; the other goes to the list, which
// makes the command.
void TEntityTextGridHeaderView::SetupContextMenu(TContextMenuItemList* list) {
    if (!list)
        return;
    if (fListView && fContextColumn > 0 && fContextColumn <= fColumnCount &&
        fListView->CanSortByField(GetColumnID(static_cast<int16_t>(fContextColumn)))) {
        auto* item = new TContextMenuItem;
        item->InitContextMenuItem(this, res::GetString(kSortByColumnString), kSortByHeaderColumnCommand);
        item->fEnabled = true;
        list->Insert(item);
    }
    std::string text;
    GetCommandText(kDisplayColumnsCommand, text);
    if (text.empty())
        text = "-";
    auto* item = new TContextMenuItem;
    item->InitContextMenuItem(fListView, text, kDisplayColumnsCommand);
    item->fEnabled = fListView && fListView->fEntityList;
    list->Insert(item);
}

void TEntityTextGridHeaderView::DrawRowSeparator(cg::Context*, int16_t, const CGRect&) {}

void TEntityTextGridHeaderView::GetCellText(GridCell cell, std::string& text) {
    text.clear();
    EntityViewModel* model = GetEntityViewModel();
    if (!fListView || !fListView->fEntityList || !model)
        return;
    model->GetColumnTitle(fListView->fEntityList, GetColumnID(cell.h), text);
}

void TEntityTextGridHeaderView::InitColumns(int16_t, int16_t width) {
    // The requested number of columns is ignored. The header starts with none and takes over the
    // list's columns in CopyColumnsFromList.
    TMultiColumnTextListView::InitColumns(0, width);
}

bool TEntityTextGridHeaderView::CanResizeColumn(int16_t column) {
    // The list decides, since its width is the one that really changes. The base class rule
    // applies only while no list is linked.
    if (fListView)
        return fListView->CanResizeColumn(column);
    return TMultiColumnTextListView::CanResizeColumn(column);
}

void TEntityTextGridHeaderView::SetSortColumn(int16_t identifier, bool ascending, bool redraw) {
    // Clicking the sorted column again changes only the direction, not the column. The title is
    // invalidated here so that its chevron turns over. An index of 0 means the column is not
    // shown.
    if (redraw && identifier == fSortColumnID && ascending != fSortAscending) {
        const int16_t index = FindColumnIndex(identifier);
        if (index > 0)
            InvalidateCell(GridCell{1, index});
    }
    fSortAscending = ascending;
    TMultiColumnTextListView::SetSortColumn(identifier, ascending, redraw);
}

namespace {
// Returns a reference and not a copy, so the fallback has to be static; it is used when there is
// no colour for the index.
const cg::Color& HeaderColor(int16_t index) {
    static const cg::Color black{0, 0, 0, 1};
    const cg::Color* color = GetStandardCGColor(index);
    return color ? *color : black;
}
} // namespace

// The header's window, for the title state: a header outside a window draws
// as active.
static bool HeaderWindowActive(TView* view) {
    auto* window = dynamic_cast<TWindow*>(view->GetWindow());
    return !window || window->fActive;
}

void TEntityTextGridHeaderView::Draw(cg::Context* context, const cg::Shape* shape) {
    TMultiColumnTextListView::Draw(context, shape);
    if (!context)
        return;
    // The strip right of the last column looks like one more, empty title.
    const CGRect extent = GetExtentRect();
    const float right = fColumnCount > 0 ? static_cast<float>(GetColumnsRect(1, fColumnCount).right) : 0.0f;
    // The columns already reach the right edge, so no strip is left. Otherwise, with columns
    // ending at 310 in a view 400 wide, the strip starts at 310 and is 90 wide.
    if (right >= extent.origin.x + extent.size.width)
        return;
    CGRect rest = extent;
    rest.origin.x = right;
    rest.size.width = extent.origin.x + extent.size.width - right;
    if (fRowCount > 0)
        rest.size.height = GetRowHeight(1);
    DrawTitleBackground(context, rest, HeaderWindowActive(this) ? 1 : 0, 0);
}

// Paints the title in two steps: the background over the whole rectangle, then the text inside it.
// The inset is half the row gap on each side, so a gap of 6 shrinks a 100 by 20 cell to 94 by 14
// for the text.
void TEntityTextGridHeaderView::DrawCell(cg::Context* context, const CGRect& rect, GridCell cell) {
    if (!context)
        return;
    const int16_t state = IsCellHighlighted(cell) ? 2 : (HeaderWindowActive(this) ? 1 : 0);
    DrawTitleBackground(context, rect, state, cell.h);
    CGRect textRect = rect;
    const float inset = static_cast<float>(fRowGap) / 2;
    textRect.origin.x += inset;
    textRect.origin.y += inset;
    textRect.size.width -= 2 * inset;
    textRect.size.height -= 2 * inset;
    TMultiColumnTextListView::DrawCell(context, textRect, cell);
}

// States are 0 for an inactive window, 1 for an active one and 2 for a pressed title. Column 0
// stands for the strip beside the titles and gets neither separator nor chevron. Colour and line
// settings are confined by SaveState and RestoreState.
void TEntityTextGridHeaderView::DrawTitleBackground(cg::Context* context, const CGRect& rect, int16_t state,
                                                    int16_t column) {
    const int16_t fill = state == 1 ? 22 : (state == 2 ? 30 : 23);
    // The other line colours are derived from this one: the separator is line + 2 and the chevron
    // line + 4. An active title therefore uses 24, 26 and 28, an inactive one 25, 27 and 29, so
    // the standard colours must keep this spacing.
    const int16_t line = state == 1 || state == 2 ? 24 : 25;
    context->SaveState();
    context->SetFillColor(HeaderColor(fill));
    context->FillRect(rect);
    // The contexts draw at one device pixel per point.
    const float pixel = 1.0f;
    const float left = rect.origin.x;
    const float top = rect.origin.y;
    const float right = rect.origin.x + rect.size.width;
    const float bottom = rect.origin.y + rect.size.height;
    context->SetLineWidth(pixel);
    context->SetStrokeColor(HeaderColor(line));
    // A stroke lies half on either side of its path. Moving the path in by half a pixel makes the
    // line of width 1 cover exactly the first and the last pixel row.
    context->MoveToPoint({left, top + pixel / 2});
    context->AddLineToPoint({right, top + pixel / 2});
    context->MoveToPoint({left, bottom - pixel / 2});
    context->AddLineToPoint({right, bottom - pixel / 2});
    context->DrawPath(cg::PathMode::Stroke);
    if (column > 0 && column <= fColumnCount) {
        context->SetStrokeColor(HeaderColor(static_cast<int16_t>(line + 2)));
        context->MoveToPoint({right - pixel / 2, top + 2});
        context->AddLineToPoint({right - pixel / 2, bottom - 2});
        context->DrawPath(cg::PathMode::Stroke);
        if (fSortColumnID != 0 && GetColumnID(column) == fSortColumnID) {
            // The chevron: 3.5 points each arm, 4 high, centred in the
            // rectangle less 4 points.
            const float centreX = right - 13;
            const float centreY = top + (rect.size.height - 4) / 2 + 2;
            // The y axis runs downward here. In a title with top 0, height 20 and right edge 100,
            // the centre is at 87, 10; ascending puts the tip at 8 and the base at 12, so the
            // chevron points up.
            const float tip = fSortAscending ? centreY - 2 : centreY + 2;
            const float base = fSortAscending ? centreY + 2 : centreY - 2;
            context->SetLineWidth(1);
            context->SetStrokeColor(HeaderColor(static_cast<int16_t>(line + 4)));
            context->MoveToPoint({centreX - 3.5f, base});
            context->AddLineToPoint({centreX, tip});
            context->AddLineToPoint({centreX + 3.5f, base});
            context->DrawPath(cg::PathMode::Stroke);
        }
    }
    context->RestoreState();
}

void TEntityTextGridHeaderView::DrawCellText(cg::Context* context, const CGRect& rect, GridCell cell) {
    CGRect textRect = rect;
    // Leaves 4 points free at the right and 13 more in the sorted column, so that a long title
    // does not run under the chevron. A width of 100 becomes 83 there.
    textRect.size.width -= 4;
    if (fSortColumnID != 0 && GetColumnID(cell.h) == fSortColumnID)
        textRect.size.width -= 13;
    // The shared measuring style is changed for this one title and put back at the end. Otherwise
    // the bold face of the sorted column would carry over to the titles drawn after it.
    const TextStyle kept = fMeasuringStyle;
    AdjustTitleStyle(fMeasuringStyle, cell.h);
    // One 14-point line, centred; a font whose line is taller gets its own
    // line, as the text is clipped to it and would lose its descenders.
    const float line =
        std::max(14.0f, static_cast<float>(GetTextHeight("Xg", 0, false, fMeasuringStyle)));
    textRect.origin.y += (textRect.size.height - line) / 2;
    textRect.size.height = line;
    TMultiColumnTextListView::DrawCellText(context, textRect, cell);
    fMeasuringStyle = kept;
}

void TEntityTextGridHeaderView::SetListView(TEntityTextGridView* listView) {
    // Linking the same list again does not copy the columns a second time. A null list merely cuts
    // the link and leaves the columns as they were.
    if (listView == fListView)
        return;
    fListView = listView;
    CopyColumnsFromList();
}

// Brings the header into line with the list. The number of columns is adjusted first, as the loop
// below needs every column to exist; the width given to inserted ones is provisional and is
// overwritten there.
void TEntityTextGridHeaderView::CopyColumnsFromList() {
    if (!fListView)
        return;
    fRowGap = fListView->fRowGap;
    const int16_t wanted = fListView->fColumnCount;
    if (fColumnCount > wanted)
        DeleteColumns(static_cast<int16_t>(wanted + 1), static_cast<int16_t>(fColumnCount - wanted));
    else if (fColumnCount < wanted)
        InsertColumns(static_cast<int16_t>(fColumnCount + 1), static_cast<int16_t>(wanted - fColumnCount),
                      kMinColumnWidth);
    for (int16_t i = 1; i <= wanted; ++i) {
        SetColumnWidth(i, 1, fListView->GetColumnWidth(i));
        SetColumnID(i, fListView->GetColumnID(i));
        SetColumnJustification(i, fListView->GetColumnJustification(GridCell{1, i}));
    }
}

void TEntityTextGridHeaderView::AdjustTitleStyle(TextStyle& style, int16_t column) {
    // The face is combined with the bold bit, so other style bits are kept. The test for 0
    // prevents columns from turning bold while no sort column is set.
    if (column > 0 && GetColumnID(column) == fSortColumnID && fSortColumnID != 0)
        style.face = static_cast<uint8_t>(style.face | kBoldFace);
}

// ---- the list adorners

void TMultiColumnListAdorner::DoEvent(TMAObject* source, int16_t eventNumber) {
    // Follows the focus of the list beside it: the frame is redrawn with or without the focus ring
    // as the list becomes or stops being the target.
    TMultiColumnTextListView* list = GetListView();
    if (list && source == list) {
        if (eventNumber == kEventBecameTarget)
            SetFocusState(true, true);
        else if (eventNumber == kEventStoppedTarget)
            SetFocusState(false, true);
    }
    TControl::DoEvent(source, eventNumber);
}

bool TMultiColumnListAdorner::BecomeTarget() {
    if (!TControl::BecomeTarget())
        return false;
    // Once the focus is accepted, the whole adorner is scrolled into view, not just the part where
    // the list sits.
    VRect extent;
    GetExtent(extent);
    RevealRect(extent, true, VPoint{kRevealLimit, kRevealLimit});
    return true;
}

bool TMultiColumnListAdorner::WantsToBeTarget() { return false; }

void TMultiColumnListAdorner::BeginTarget() {
    TControl::BeginTarget();
    // The adorner does not keep the focus. It passes it straight on to its list, which handles the
    // keys.
    if (TMultiColumnTextListView* list = GetListView())
        SetTargetHandler(list);
}

bool TMultiColumnListAdorner::IsTarget() {
    // The pair of adorner and list counts as one here, so the question is answered with yes if
    // either has the focus.
    if (gTarget == this)
        return true;
    TMultiColumnTextListView* list = GetListView();
    return list && list->IsTarget();
}

// Replaces the adornment from the resource with a full frame and keeps the original in
// fResourceAdornment. The focus flag is taken from fShown before a hidden adorner is made visible,
// so the order of these lines matters.
void TMultiColumnListAdorner::TakeAdornment() {
    fResourceAdornment = fAdornment;
    fAdornment = static_cast<uint8_t>(kFrameAll);
    fListFocused = fShown;
    // The frame is what the adorner is for: a hidden one is shown.
    if (!fShown)
        Show(true, false);
}

void TMultiColumnListAdorner::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                               int32_t length, int32_t& position) {
    TControl::InitFromResource(document, superview, record, length, position);
    TakeAdornment();
}

void TMultiColumnListAdorner::InitListAdorner(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                              int16_t vDeterminer) {
    InitControl(superview, location, size, hDeterminer, vDeterminer);
    TakeAdornment();
}

void TMultiColumnListAdorner::DrawFrame(cg::Context* context, const CGRect&, int16_t, float) {
    // The focus look needs both a focused list and an active window; in a background window the
    // plain frame is drawn.
    DrawListFrame(context, fListFocused && IsWindowActive());
}

bool TMultiColumnListAdorner::ApplyFillColor(cg::Context* context) {
    context->SetFillColor(ui::ThemeBrushColor(ui::kThemeBrushListViewBackground));
    return false;
}

void TMultiColumnListAdorner::SetupContextMenu(TContextMenuItemList* list) {
    if (fSuperView)
        fSuperView->SetupContextMenu(list);
}

void TMultiColumnListAdorner::DrawControlBackground(cg::Context*) {}

void TMultiColumnListAdorner::SetListFocus(bool focused) {
    // The list's tree is activated or deactivated first, then the frame is redrawn to match.
    // Without a list only the frame changes.
    if (TMultiColumnTextListView* list = GetListView())
        list->ActivateTree(focused);
    SetFocusState(focused, true);
}

void TMultiColumnListAdorner::SetFocusState(bool focused, bool redraw) {
    fListFocused = focused;
    if (redraw)
        Invalidate();
}

namespace {
struct AdornerListSearch {
    TMultiColumnTextListView* found = nullptr;
    bool entityListsOnly = false;
};

// Stops at the first match: once found is set, the remaining siblings are passed over. Only
// scrollers are searched in depth, so a list inside some other container is not picked up.
void FindAdornedListView(TView* view, void* data) {
    auto* search = static_cast<AdornerListSearch*>(data);
    if (search->found)
        return;
    if (search->entityListsOnly) {
        if (auto* list = dynamic_cast<TEntityTextGridView*>(view))
            search->found = list;
        else if (dynamic_cast<TScroller*>(view))
            view->EachSubView(FindAdornedListView, data);
        return;
    }
    // The header is itself a multi-column list view, so it has to be ruled out before the general
    // test or it could be taken for the adorned list.
    if (dynamic_cast<TEntityTextGridHeaderView*>(view))
        return;
    if (auto* list = dynamic_cast<TMultiColumnTextListView*>(view)) {
        search->found = list;
        return;
    }
    // A list usually sits in a scroller beside the adorner.
    if (dynamic_cast<TScroller*>(view))
        view->EachSubView(FindAdornedListView, data);
}
} // namespace

TMultiColumnTextListView* TMultiColumnListAdorner::GetListView() {
    // The list is looked up anew on each call among the views beside the adorner. Nothing is
    // cached, so no pointer to a list that has been freed can remain.
    if (!fSuperView)
        return nullptr;
    AdornerListSearch search;
    fSuperView->EachSubView(FindAdornedListView, &search);
    return search.found;
}

// Takes the insets off the adorner's extent, which gives the list's rectangle. A 200 by 100
// adorner with insets of 3 yields a rectangle at 3, 3 of 194 by 94, and DrawThemeListFrame then
// draws around it from 2, 2 with 196 by 96.
void TMultiColumnListAdorner::DrawListFrame(cg::Context* context, bool focused) {
    CGRect frame = GetExtentRect();
    frame.origin.x += fInsets.left;
    frame.origin.y += fInsets.top;
    frame.size.width -= fInsets.left + fInsets.right;
    frame.size.height -= fInsets.top + fInsets.bottom;
    DrawThemeListFrame(context, frame, focused);
}

void TMultiColumnListAdorner::DrawThemeListFrame(cg::Context* context, const CGRect& rect, bool focused) {
    // Without insets there is no band around the list to hold a frame, so none is drawn.
    if (fInsets == ControlInsets{})
        return;
    // The rectangle is the list's own: the theme's frame goes around it, in
    // the inset band, not under the list where the list would cover it.
    CGRect around = rect;
    around.origin.x -= 1;
    around.origin.y -= 1;
    around.size.width += 2;
    around.size.height += 2;
    ui::DrawThemeListBoxFrame(*context, around, !IsDimmed() && IsWindowActive(), focused);
}

bool TMultiColumnListAdorner::IsWindowActive() {
    auto* window = dynamic_cast<TWindow*>(GetWindow());
    return !window || window->fActive;
}

TMultiColumnTextListView* TListAdorner::GetListView() {
    if (!fSuperView)
        return nullptr;
    // Differs from the base class in accepting entity lists only; other multi-column lists beside
    // the adorner are ignored.
    AdornerListSearch search;
    search.entityListsOnly = true;
    fSuperView->EachSubView(FindAdornedListView, &search);
    return search.found;
}

void TListAdorner::InitListAdornerEx(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                     int16_t vDeterminer) {
    InitListAdorner(superview, location, size, hDeterminer, vDeterminer);
}

// ---- the entity list windows with a toolbar

void AppendWindowIdentifier(std::string& identifier, uint32_t windowIdentifier) {
    // An empty identifier stays empty and does not become just a dot and a suffix.
    if (identifier.empty())
        return;
    identifier += '.';
    // Appends the four bytes as characters, highest first, so "abc" with 0x444C4F47 becomes
    // "abc.DLOG". This keeps the toolbars of different windows apart under otherwise equal
    // identifiers.
    for (int shift = 24; shift >= 0; shift -= 8)
        identifier += static_cast<char>((windowIdentifier >> shift) & 0xFF);
    if (identifier.size() > 255)
        identifier.resize(255);
}

// The resource number passed in is ignored, and these windows take the shared entity toolbar
// instead. The variant below that remembers its position does the same.
void TStdEntityToolbarWindow::ViewsCreated(int16_t) { TMenueWindow::ViewsCreated(kEntityToolbarResource); }

void TStdEntityToolbarWindow::ToolbarCreated(std::string& identifier) {
    AppendWindowIdentifier(identifier, fIdentifier);
    TMenueWindow::ToolbarCreated(identifier);
}

void TStdEntityToolbarSavePosWindow::ViewsCreated(int16_t) { TSavePosWindow::ViewsCreated(kEntityToolbarResource); }

void TStdEntityToolbarSavePosWindow::ToolbarCreated(std::string& identifier) {
    AppendWindowIdentifier(identifier, fIdentifier);
    TSavePosWindow::ToolbarCreated(identifier);
}

// Registers each class defined with MA_DEFINE_CLASS at the top; a class added there needs its line
// here as well.
void InitUEntityView() {
    RegisterClassName(TListItemCountView::ClassRef());
    RegisterClassName(TEntityView::ClassRef());
    RegisterClassName(TEntityViewWithNavigate::ClassRef());
    RegisterClassName(TReadOnlyDialogTEView::ClassRef());
    RegisterClassName(TLockerView::ClassRef());
    RegisterClassName(TEntityTextGridView::ClassRef());
    RegisterClassName(TInPlaceEditText::ClassRef());
    RegisterClassName(TEntityTextGridHeaderView::ClassRef());
    RegisterClassName(TStdEntityToolbarWindow::ClassRef());
    RegisterClassName(TMultiColumnListAdorner::ClassRef());
    RegisterClassName(TMultiColumnSelfDragListAdorner::ClassRef());
    RegisterClassName(TListAdorner::ClassRef());
    RegisterClassName(TStdEntityToolbarSavePosWindow::ClassRef());
}
