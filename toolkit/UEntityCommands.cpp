/*
 * Carries out the commands of record lists: open, new, delete, duplicate and sort by a column.
 * Commands on a selection collect their records once, while they are initialised, with one use for
 * each; DoIt, UndoIt and RedoIt work on that set whatever is selected later, and Free gives the
 * uses back. Loops over records run inside scope objects that close the progress window, end the
 * bulk update and restore owner lists even when a record fails. Duplicates are checked for
 * consistency before DoIt, and the check can refuse one record or stop the whole command. The
 * functions at the end delete stored list layouts by user, by list kind or by both.
 */
#include "UEntityCommands.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "UControl.h"
#include "UDialog.h"
#include "UEntityRecordModel.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UIndicator.h"
#include "UTEView.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"

MA_DEFINE_CLASS(TOpenEntityCommand, TCommand)
MA_DEFINE_CLASS(TModalOpenEntityCommand, TOpenEntityCommand)
MA_DEFINE_CLASS(TNewEntityCommand, TCommand)
MA_DEFINE_CLASS(TDeleteEntityCommand, TCommand)
MA_DEFINE_CLASS(TSortColumnCommand, TCommand)
MA_DEFINE_CLASS(TEntityCommandWithCheckConsistency, TCommand)
MA_DEFINE_CLASS(TEntityDuplicateCommand, TEntityCommandWithCheckConsistency)

namespace {

// Also raised when a new record is asked for without a list.
constexpr int32_t kCommandsNoMemory = -108;
constexpr int32_t kCommandsSilentMessage = 130 * 65536; // string list 130, item 0: no alert
constexpr int16_t kTrackRelease = 2;

// Fails when no model is installed. Destructors and ReleaseAll ask GetEntityViewModel instead and
// do without it when it is nil.
EntityViewModel& CommandViews() {
    EntityViewModel* model = GetEntityViewModel();
    FailNil(model);
    return *model;
}

EntityRecordModel& CommandRecords() {
    EntityRecordModel* model = GetEntityRecordModel();
    FailNil(model);
    return *model;
}

// Nil for a nil view and for one whose window is not a TWindow, so callers test the result.
TWindow* CommandWindowOf(TView* view) { return view ? dynamic_cast<TWindow*>(view->GetWindow()) : nullptr; }

// Emptying the vector makes a second call harmless, and the vector is emptied even when there is
// no model left to release to.
void ReleaseAll(std::vector<TEntity*>& records) {
    if (EntityViewModel* model = GetEntityViewModel())
        for (TEntity* record : records)
            model->Release(record);
    records.clear();
}

// The progress window of a loop over records: no cancel button, updated
// every 5 ticks; closed and freed on every path.
class RecordLoopProgress {
public:
    RecordLoopProgress(bool wanted, const std::string& message, int32_t maximum) {
        // fHandler stays nil, and Step and the destructor then do nothing.
        if (!wanted)
            return;
        fHandler = new TIndicatorEvtHandler();
        try {
            fHandler->InitIndicator(gApplication, false, 5);
            fHandler->SetMessage(message, false);
            fHandler->SetMaximum(maximum, false);
            fHandler->ShowProgressWindow();
        } catch (...) {
            // The destructor does not run for a constructor that fails, so the handler has to be
            // freed here.
            fHandler->Free();
            throw;
        }
    }
    ~RecordLoopProgress() {
        if (fHandler) {
            fHandler->CloseProgressWindow();
            fHandler->Free();
        }
    }
    RecordLoopProgress(const RecordLoopProgress&) = delete;
    RecordLoopProgress& operator=(const RecordLoopProgress&) = delete;
    void Step() {
        if (fHandler)
            fHandler->StepForward(true);
    }

private:
    TIndicatorEvtHandler* fHandler = nullptr;
};

// A bulk update of the view's lists, ended on every path.
class RecordBulkUpdate {
public:
    // Callers put this in a block of its own, so that the update ends before they change or reveal
    // the selection.
    explicit RecordBulkUpdate(TView* view) : fView(view) { BeginBulkUpdate(view); }
    ~RecordBulkUpdate() { EndBulkUpdate(fView); }
    RecordBulkUpdate(const RecordBulkUpdate&) = delete;
    RecordBulkUpdate& operator=(const RecordBulkUpdate&) = delete;

private:
    TView* fView;
};

// The record's owner list is the command's list for one operation.
class OwnerListFor {
public:
    // With a nil list the record keeps its owner and the destructor has nothing to restore. The
    // record must outlive this object; the use held by the calling command sees to that.
    OwnerListFor(TEntity* entity, TEntityList* list) : fEntity(entity), fActive(list != nullptr) {
        if (fActive) {
            fOld = CommandViews().GetOwnerList(entity);
            CommandViews().SetOwnerList(entity, list);
        }
    }
    // Puts the former owner back, also after a failure. The model is fetched without FailNil,
    // since a failure raised in a destructor would end the program.
    ~OwnerListFor() {
        if (fActive)
            if (EntityViewModel* model = GetEntityViewModel())
                model->SetOwnerList(fEntity, fOld);
    }
    OwnerListFor(const OwnerListFor&) = delete;
    OwnerListFor& operator=(const OwnerListFor&) = delete;

private:
    TEntity* fEntity;
    bool fActive;
    TEntityList* fOld = nullptr;
};

// A command that fails while it is made lets go of the records it took,
// except those an editor holds when the list does not keep its records.
void LetGoOfTaken(TEntityList* list, std::vector<TEntity*>& records) {
    // When the list holds its records, they are only forgotten here, not released. Clearing the
    // vector keeps ReleaseAll in Free from releasing them once more.
    if (list && !CommandViews().HoldsEntities(list))
        for (TEntity* record : records)
            ReleaseUnlessEdited(record);
    records.clear();
}

void ClearGridSelection(TView* view) {
    if (auto* grid = dynamic_cast<TGridView*>(view))
        grid->SelectNone(true);
}

// Shows or hides the window of the record's edit view.
void ShowEditWindowOf(TEntity* entity, bool shown) {
    // Without an edit view there is no window and nothing happens. Only showing also selects the
    // window.
    if (TWindow* window = CommandWindowOf(CommandRecords().GetEditView(entity))) {
        window->Show(shown, true);
        if (shown)
            window->Select(false);
    }
}

// Poses the record's edit view modally and closes its window; answers the
// dismissing item and whether it was the view's cancel item.
uint32_t PoseEditViewModally(TEntity* entity, bool& cancelled) {
    cancelled = false;
    TView* editView = CommandRecords().GetEditView(entity);
    auto* dialog = dynamic_cast<TDialogView*>(editView);
    // A view that is no dialog is not posed; cancelled stays false, so a loop over several records
    // goes on.
    if (!dialog)
        return kNoIdentifier;
    // Found before posing, so that the window can be closed on both ways out.
    TWindow* window = CommandWindowOf(dialog);
    uint32_t item = kNoIdentifier;
    try {
        item = dialog->PoseModally();
        // Compared before the window closes, because the dialog is a view in that window.
        cancelled = item == dialog->fCancelItem;
    } catch (...) {
        if (window)
            window->Close();
        throw;
    }
    if (window)
        window->Close();
    return item;
}

} // namespace

// Each record comes with one use that the caller must give back. The result can be shorter than
// the selection, since rows without a record for the access mode are left out, and it is empty for
// a view without an entity list.
std::vector<TEntity*> GetSelectedEntities(TView* view, int16_t mode) {
    std::vector<TEntity*> records;
    auto* list = dynamic_cast<TEntityTextGridView*>(view);
    if (!list || !list->fEntityList)
        return records;
    struct Collect {
        TEntityList* list;
        int16_t mode;
        std::vector<TEntity*>* records;
    } collect{list->fEntityList, mode, &records};
    try {
        // The callback has no captures, so the list, mode and result reach it through the data
        // pointer.
        list->EachSelectedRow(
            [](int16_t row, void* data) {
                auto* c = static_cast<Collect*>(data);
                if (TEntity* record = CommandRecords().GetEntityForAccess(c->list, row, c->mode))
                    c->records->push_back(record);
            },
            &collect);
    } catch (...) {
        // The caller gets no vector in this case, so the uses taken so far are given back here,
        // except for records that are being edited.
        for (TEntity* record : records)
            ReleaseUnlessEdited(record);
        throw;
    }
    return records;
}

// ---------------------------------------------------------------- open

void TOpenEntityCommand::InitOpenEntityCommand(int16_t command, TEvtHandler* context, TView* view,
                                               TEntityList* list) {
    try {
        InitCommand(command, context, view, view ? view->GetScroller(false) : nullptr);
        fCanUndo = false;
        fCausesChange = false;
        fList = list;
        fWindowExtra = 0;
        fSelected = GetSelectedEntities(view, kAccessOpen);
    } catch (...) {
        // Has to come before Free, which would otherwise release the records without regard to
        // their editors.
        LetGoOfTaken(list, fSelected);
        Free();
        throw;
    }
}

void TOpenEntityCommand::Free() {
    ReleaseAll(fSelected);
    TCommand::Free();
}

void TOpenEntityCommand::DoIt() {
    const int32_t count = static_cast<int32_t>(fSelected.size());
    // From kOpenManyThreshold records on, the user is asked first. Any answer other than 1 opens
    // none of them; the records are still released in Free.
    if (count >= kOpenManyThreshold) {
        TWindow* window = CommandWindowOf(fView);
        if (ShowAlertWithStrings(kOpenManyAlert, window ? window->fWindow : nullptr, std::to_string(count), "", "",
                                 "") != 1)
            return;
    }
    for (TEntity* record : fSelected)
        CommandRecords().OpenEditWindowIn(record, fList, false, fWindowExtra);
}

// Handles one record at a time: its window is opened, posed and closed before the next one is
// looked at.
void TModalOpenEntityCommand::DoIt() {
    EntityRecordModel& records = CommandRecords();
    for (TEntity* record : fSelected) {
        // A record that already has an editor is opened with a nil list and not posed, so the loop
        // does not wait for it.
        if (CommandViews().HasEditView(record)) {
            records.OpenEditWindowIn(record, nullptr, true, fWindowExtra);
            continue;
        }
        // Must come before PoseEditViewModally, which poses the edit view the record has by then.
        records.OpenEditWindowIn(record, fList, true, fWindowExtra);
        bool cancelled = false;
        PoseEditViewModally(record, cancelled);
        // The records after a cancelled one are only released (in Free).
        if (cancelled)
            return;
    }
}

// ------------------------------------------------------------------ new

void TNewEntityCommand::InitNewEntityCommand(int16_t command, TEvtHandler* context, TView* view, TEntityList* list,
                                             int32_t windowExtra, bool modal) {
    try {
        InitCommand(command, context, view, view ? view->GetScroller(false) : nullptr);
        // A modal editor's window is closed when DoIt ends, which would leave UndoIt no window to
        // hide and RedoIt none to show.
        fCanUndo = !modal;
        fCausesChange = true;
        fModal = modal;
        fList = list;
        if (!list)
            Failure(kCommandsNoMemory, 0);
        // NewEntity reads fList, so the list has to be set and tested before this.
        fEntity = NewEntity();
        if (!fEntity)
            Failure(kCommandsNoMemory, 0);
        EntityViewModel& views = CommandViews();
        // When the list holds its records and this one was registered last, the command takes a
        // further use of its own beside the one from creation.
        if (views.HoldsEntities(list) && views.IsLastRegistered(fEntity))
            views.Retain(fEntity);
        // Done before the window opens, so that the editor starts from the prepared record.
        views.PrepareNew(fEntity);
        CommandRecords().OpenEditWindowIn(fEntity, list, modal, windowExtra);
    } catch (...) {
        // The record is released here and the pointer cleared, so that Free does not release it
        // again.
        if (fEntity)
            CommandViews().Release(fEntity);
        fEntity = nullptr;
        Free();
        throw;
    }
}

// This and the next two initialisers differ only in the window extra and in whether the editor is
// modal.
void TNewEntityCommand::InitForList(int16_t command, TEvtHandler* context, TView* view, TEntityList* list) {
    InitNewEntityCommand(command, context, view, list, 0, false);
}

void TNewEntityCommand::InitForListWithExtra(int16_t command, TEvtHandler* context, TView* view, TEntityList* list,
                                             int32_t windowExtra) {
    InitNewEntityCommand(command, context, view, list, windowExtra, false);
}

void TNewEntityCommand::InitModalForList(int16_t command, TEvtHandler* context, TView* view, TEntityList* list) {
    InitNewEntityCommand(command, context, view, list, 0, true);
}

TEntity* TNewEntityCommand::NewEntity() { return CommandViews().CreateEntity(fList); }

void TNewEntityCommand::DoIt() {
    // A new record made without a list (the main window's "Neu") goes into
    // none.
    if (fList && CommandViews().HoldsEntities(fList))
        CommandViews().EntityAdded(fList, fEntity, true);
    // The record is already in the list when its editor appears. The modal call returns only once
    // the dialog is dismissed, the other one at once.
    if (fModal) {
        bool cancelled = false;
        PoseEditViewModally(fEntity, cancelled);
    } else {
        ShowEditWindowOf(fEntity, true);
    }
}

void TNewEntityCommand::RedoIt() { DoIt(); }

void TNewEntityCommand::UndoIt() {
    // As DoIt added it: a record made without a list is in none.
    if (fList && CommandViews().HoldsEntities(fList))
        CommandRecords().EntityRemoved(fList, fEntity);
    // The window is hidden, not closed, so RedoIt can show the same editor again.
    ShowEditWindowOf(fEntity, false);
}

void TNewEntityCommand::Free() {
    // Only a command that does not stand as done gives its record up, for instance after an undo.
    // The record is first unregistered if its owner list is of the same kind, and then released.
    if (!fDone && fEntity) {
        EntityViewModel& views = CommandViews();
        EntityRecordModel& records = CommandRecords();
        TEntityList* owner = views.GetOwnerList(fEntity);
        if (owner && views.GetListTypeCode(owner) == records.GetTypeCode(fEntity))
            records.Unregister(fEntity);
        views.Release(fEntity);
    }
    fEntity = nullptr;
    TCommand::Free();
}

// --------------------------------------------------------------- delete

void TDeleteEntityCommand::InitDeleteEntityCommand(int16_t command, TEvtHandler* context, TView* view,
                                                   TEntityList* list, int16_t progressThreshold) {
    try {
        InitCommand(command, context, view, view ? view->GetScroller(false) : nullptr);
        fCanUndo = true;
        fCausesChange = true;
        fList = list;
        fProgressThreshold = progressThreshold;
        // Comes last, so the list and threshold are already set and a failure here leaves only
        // fSelected to clean up.
        fSelected = GetSelectedEntities(view, kAccessDelete);
    } catch (...) {
        LetGoOfTaken(list, fSelected);
        Free();
        throw;
    }
}

void TDeleteEntityCommand::Free() {
    ReleaseAll(fSelected);
    TCommand::Free();
}

std::string TDeleteEntityCommand::GetProgressMessage() { return res::GetString(kDeleteProgressString); }
std::string TDeleteEntityCommand::GetUndoProgressMessage() { return res::GetString(kUndoDeleteProgressString); }

void TDeleteEntityCommand::SetEditWindowVisible(TEntity* entity, bool visible) {
    // Records without an editor are passed over before any edit view is asked for.
    if (CommandViews().HasEditView(entity))
        ShowEditWindowOf(entity, visible);
}

// Called from Commit, when the deletion is final; until then DeleteEntity has only hidden the
// window.
void TDeleteEntityCommand::CloseEditWindow(TEntity* entity) {
    TView* editView = CommandRecords().GetEditView(entity);
    if (!editView)
        return;
    // The edit view lets go of its record before its window goes.
    if (auto* entityView = dynamic_cast<TEntityView*>(editView))
        entityView->CancelEdit();
    if (TWindow* window = CommandWindowOf(editView))
        window->Close();
}

// The editor is hidden so that an undo can bring it back. While the record is deleted, its owner
// is the command's list, and afterwards the former owner again.
void TDeleteEntityCommand::DeleteEntity(TEntity* entity) {
    SetEditWindowVisible(entity, false);
    OwnerListFor owner(entity, fList);
    CommandViews().Delete(entity);
}

// The reverse of DeleteEntity. A stored record is inserted again, and so is a new one whose insert
// is deferred; only a new record without deferred insert is skipped.
void TDeleteEntityCommand::RestoreEntity(TEntity* entity) {
    OwnerListFor owner(entity, fList);
    SetEditWindowVisible(entity, true);
    // A new record that never was stored has nothing to put back.
    if (!(CommandViews().IsNew(entity) && !CommandRecords().DefersInsert(entity)))
        CommandRecords().Insert(entity);
}

void TDeleteEntityCommand::RunOverRecords(bool undo) {
    const int32_t count = static_cast<int32_t>(fSelected.size());
    // The threshold is inclusive: with 20, a run over 20 records shows progress and one over 19
    // does not. The window counts one step for each record.
    RecordLoopProgress progress(fProgressThreshold <= count, undo ? GetUndoProgressMessage() : GetProgressMessage(),
                                count);
    // An undo clears the selection before the records return, a deletion after they are gone.
    // Neither changes what is processed, since the loop reads fSelected and not the grid.
    if (undo)
        ClearGridSelection(fView);
    {
        // The inner block ends the bulk update before the selection is cleared below.
        RecordBulkUpdate bulk(fView);
        for (TEntity* record : fSelected) {
            if (undo)
                RestoreEntity(record);
            else
                DeleteEntity(record);
            progress.Step();
        }
    }
    if (!undo)
        ClearGridSelection(fView);
}

void TDeleteEntityCommand::DoIt() { RunOverRecords(false); }
// The records stay in fSelected with their uses, so a redo runs over the same ones without
// collecting them again.
void TDeleteEntityCommand::RedoIt() { RunOverRecords(false); }
void TDeleteEntityCommand::UndoIt() { RunOverRecords(true); }

// With the deletion final, no undo will need the hidden editors any more.
void TDeleteEntityCommand::Commit() {
    for (TEntity* record : fSelected)
        CloseEditWindow(record);
}

TCommand* TDeleteEntityCommand::TrackMouse(int16_t phase, VPoint anchor, VPoint previous, VPoint next,
                                           bool mouseMoved) {
    // At the release the command answers itself and so remains the one to be performed; other
    // phases go to the base class.
    if (phase == kTrackRelease)
        return this;
    return TCommand::TrackMouse(phase, anchor, previous, next, mouseMoved);
}

// ----------------------------------------------------------------- sort

void TSortColumnCommand::InitSortColumnCommand(TEntityTextGridHeaderView* header, int16_t column) {
    // Sorting touches no document, so there is no context and the command neither counts as a
    // change nor can be undone.
    InitCommand(0, nullptr, header, header ? header->GetScroller(false) : nullptr);
    fCanUndo = false;
    fCausesChange = false;
    // The pointer may leave the header while tracking; TrackMouse tests the position itself.
    fConstrainToView = false;
    fHeader = header;
    fListView = header ? header->fListView : nullptr;
    fColumn = column;
}

int16_t TSortColumnCommand::FieldOfColumn() {
    // Answers 0 for a column outside the list: with 5 columns, columns 0 and 6 both give 0.
    return fListView && fColumn >= 1 && fColumn <= fListView->fColumnCount ? fListView->GetColumnID(fColumn) : 0;
}

void TSortColumnCommand::SetHighlight(bool on) {
    if (!fHeader)
        return;
    if (on)
        fHeader->SelectCell(GridCell{1, fColumn}, false, true, true);
    else
        fHeader->SelectNone(true);
    // Remembered so that TrackMouse changes the highlight only when the pointer enters or leaves
    // the column.
    fHighlighted = on;
}

// Left empty so that tracked points reach TrackMouse unchanged.
void TSortColumnCommand::TrackConstrain(VPoint, VPoint, bool, bool) {}

// Behaves like a button. A press on a column that cannot be sorted answers nil and ends the
// command; while the mouse moves, the highlight follows the pointer; a release outside the column
// answers nil, so nothing is sorted.
TCommand* TSortColumnCommand::TrackMouse(int16_t phase, VPoint, VPoint, VPoint next, bool mouseMoved) {
    if (phase == 0 && (!fListView || !fListView->CanSortByField(FieldOfColumn())))
        return nullptr;
    if (phase == 0 || phase == kTrackRelease || mouseMoved) {
        // The point must lie both in the pressed column and within the header's bounds.
        const bool inside = fHeader && fHeader->PointToCell(next).h == fColumn && fHeader->ContainsPoint(next);
        if (inside != fHighlighted)
            SetHighlight(inside);
        if (phase == kTrackRelease && !inside)
            return nullptr;
    }
    return this;
}

void TSortColumnCommand::DoIt() {
    // The highlight goes before the sort, as the release inside the column left it on.
    SetHighlight(false);
    if (fListView)
        fListView->SortByField(FieldOfColumn());
}

// ---------------------------------------------------------- consistency

bool TEntityCommandWithCheckConsistency::CheckConsistency(TEntity* entity, int16_t command) {
    // Validate sets both the text and ok, which gives three cases. Without text its ok is the
    // answer and no dialog appears; with text and ok true the user decides; with text and ok false
    // the dialog opens with its default button disabled.
    std::string problems;
    bool ok = true;
    CommandRecords().Validate(entity, problems, ok);
    if (!problems.empty())
        AskConsistency(entity, problems, ok, command);
    return ok;
}

// Lets the user decide on one record. The default item leaves ok as it was, the cancel item stops
// the whole command by a failure, and another item refuses just this record.
void TEntityCommandWithCheckConsistency::AskConsistency(TEntity* entity, const std::string& problems, bool& ok,
                                                        int16_t command) {
    TWindow* window = NewWindowFromViewResource(kConsistencyView, nullptr);
    FailNil(window);
    uint32_t item = kNoIdentifier;
    uint32_t defaultItem = kNoIdentifier, cancelItem = kNoIdentifier;
    try {
        auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(ui::FourCC("DLOG")));
        FailNil(dialog);
        std::string name, commandText;
        CommandViews().GetDisplayName(entity, name);
        GetCommandText(command, commandText);
        dialog->SetParameter("^0", name);
        dialog->SetParameter("^1", commandText);
        if (auto* text = dynamic_cast<TTEView*>(window->FindSubView(ui::FourCC("TEXT"))))
            text->SetTextString(problems);
        // Kept in locals because the answer is compared after the window has closed.
        defaultItem = dialog->fDefaultItem;
        cancelItem = dialog->fCancelItem;
        // A record with errors cannot be taken.
        if (!ok)
            if (auto* control = dynamic_cast<TControl*>(window->FindSubView(defaultItem))) {
                control->SetDimmed(true, false);
                control->SetViewEnabled(false, false);
            }
        item = dialog->PoseModally();
    } catch (...) {
        window->Close();
        throw;
    }
    // Closed before the answer is judged, since the cancel branch leaves by a failure and would
    // leave the window open.
    window->Close();
    // The message suppresses the alert. During a paste or duplicate, the initialiser's handler
    // then frees the command with the records made so far.
    if (item == cancelItem)
        Failure(0, kCommandsSilentMessage);
    if (item != defaultItem)
        ok = false;
}

// ------------------------------------------------------------ duplicate

std::string ApplyDuplicateNameTemplate(std::string templateText, std::string name, int16_t maxLength) {
    // Removed first, so that it does not count towards the length below.
    ReplaceSubstring(templateText, "^0", "");
    const int32_t length = static_cast<int32_t>(templateText.size());
    // The 2 stands for the "^1" that the name replaces. With the template "^1 copy" (7), the name
    // "Customers" (9) and a limit of 10, 9 + 7 - 2 = 14 is too long, so the name is cut to 10 - 7
    // + 2 = 5 and the result is "Custo copy".
    if (static_cast<int32_t>(name.size()) + length - 2 > maxLength)
        name.resize(static_cast<size_t>(std::max(0, maxLength - length + 2)));
    ReplaceSubstring(templateText, "^1", name);
    // Reached when the template's own text exceeds the limit and the name is already empty. The
    // front is cut and the end kept: " copy" with a limit of 3 gives "opy".
    if (static_cast<int32_t>(templateText.size()) > maxLength)
        templateText.erase(0, templateText.size() - static_cast<size_t>(std::max<int16_t>(maxLength, 0)));
    return templateText;
}

void TEntityDuplicateCommand::InitEntityDuplicateCommand(int16_t command, TEvtHandler* context, TView* view,
                                                         TEntityList* list, int16_t nameField,
                                                         int16_t nameMaxLength) {
    try {
        InitCommand(command, context, view, view ? view->GetScroller(false) : nullptr);
        fCanUndo = true;
        fCausesChange = true;
        fList = list;
        fNameField = nameField;
        fNameMaxLength = nameMaxLength;
        fSources = GetSelectedEntities(view, kAccessRead);
        // The duplicates are made and checked here, so DoIt only inserts them. A refused duplicate
        // is released and the loop goes on with the next source, while a cancelled check ends the
        // command and frees the earlier ones.
        for (TEntity* source : fSources) {
            TEntity* duplicate = DuplicateEntity(source);
            bool taken = false;
            try {
                taken = CheckConsistency(duplicate, command);
            } catch (...) {
                CommandViews().Release(duplicate);
                throw;
            }
            if (taken)
                fDuplicates.push_back(duplicate);
            else
                CommandViews().Release(duplicate);
        }
    } catch (...) {
        Free();
        throw;
    }
}

// Answers a new record with one use for the caller. It is filled from the source, turned into a
// record of its own and then named.
TEntity* TEntityDuplicateCommand::DuplicateEntity(TEntity* source) {
    EntityViewModel& views = CommandViews();
    EntityRecordModel& records = CommandRecords();
    TEntity* duplicate = views.CreateEntity(fList);
    if (!duplicate)
        Failure(kCommandsNoMemory, 0);
    const bool lastRegistered = views.IsLastRegistered(duplicate);
    try {
        // Taken out of the registry while its contents change; otherwise it would be registered
        // while it carries the source's id.
        if (lastRegistered)
            records.Unregister(duplicate);
        records.CopyFrom(duplicate, source);
        // The copy took the source's id and stored state: it becomes a new
        // record of its own before its name and settings are made.
        views.PrepareNew(duplicate);
        MakeNameUnique(duplicate);
        records.PrepareSave(duplicate, source);
    } catch (...) {
        // Restores the registration it had after creation before the use is given back.
        if (lastRegistered)
            records.Register(duplicate);
        views.Release(duplicate);
        throw;
    }
    if (lastRegistered) {
        records.Register(duplicate);
        // The command's own use beside the registered one, as in TNewEntityCommand.
        views.Retain(duplicate);
    }
    return duplicate;
}

void TEntityDuplicateCommand::MakeNameUnique(TEntity* duplicate) {
    // A limit below 1 switches renaming off, and the duplicate keeps the source's name.
    if (fNameMaxLength < 1)
        return;
    std::string name;
    CommandRecords().GetEntityColumnText(duplicate, fNameField, kColumnTextName, name);
    MakeUniqueName(name, fNameMaxLength);
    // The name goes back in as field text. If the field refuses it, the failure makes
    // DuplicateEntity release the copy.
    if (!CommandRecords().ImportFieldText(duplicate, fNameField, name, nullptr))
        Failure(-1, 0);
}

void TEntityDuplicateCommand::MakeUniqueName(std::string& name, int16_t maxLength) {
    // The result depends on the name, the template and the limit alone; the names of other records
    // are not looked at.
    name = ApplyDuplicateNameTemplate(res::GetString(kDuplicateNameString), name, maxLength);
}

std::string TEntityDuplicateCommand::GetProgressMessage() { return res::GetString(kDuplicateProgressString); }
std::string TEntityDuplicateCommand::GetUndoProgressMessage() {
    return res::GetString(kUndoDuplicateProgressString);
}

// Callers clear the grid's selection first. The view is revealed once, after the last record.
void TEntityDuplicateCommand::SelectRecords(const std::vector<TEntity*>& records) {
    if (!fView)
        return;
    for (TEntity* record : records)
        CommandRecords().OwnerListAction(record, 1, 1);
    if (auto* grid = dynamic_cast<TGridView*>(fView))
        grid->RevealSelection(true);
}

void TEntityDuplicateCommand::DoIt() {
    const int32_t count = static_cast<int32_t>(fDuplicates.size());
    // Shown for any number of records, unlike the deletion with its threshold.
    RecordLoopProgress progress(true, GetProgressMessage(), count);
    ClearGridSelection(fView);
    {
        RecordBulkUpdate bulk(fView);
        for (TEntity* duplicate : fDuplicates) {
            OwnerListFor owner(duplicate, fList);
            // Matters for a redo: an editor that UndoIt hid is shown again.
            if (CommandViews().HasEditView(duplicate))
                ShowEditWindowOf(duplicate, true);
            CommandRecords().Insert(duplicate);
            progress.Step();
        }
    }
    // Waits for the end of the bulk update, when all duplicates have been inserted.
    SelectRecords(fDuplicates);
}

void TEntityDuplicateCommand::RedoIt() { DoIt(); }

void TEntityDuplicateCommand::UndoIt() {
    const int32_t count = static_cast<int32_t>(fDuplicates.size());
    RecordLoopProgress progress(true, GetUndoProgressMessage(), count);
    {
        RecordBulkUpdate bulk(fView);
        for (TEntity* duplicate : fDuplicates) {
            if (CommandViews().HasEditView(duplicate))
                ShowEditWindowOf(duplicate, false);
            // As in DoIt, the command's list is the owner while the record is removed, so that
            // both work on the same list.
            OwnerListFor owner(duplicate, fList);
            CommandViews().Delete(duplicate);
            progress.Step();
        }
    }
    ClearGridSelection(fView);
    // The sources have been held since the initialiser, so the selection can go back to them.
    SelectRecords(fSources);
}

void TEntityDuplicateCommand::Free() {
    // Sources and duplicates each hold a use of their own, so both sets are released, also after
    // an initialisation that stopped half way.
    ReleaseAll(fSources);
    ReleaseAll(fDuplicates);
    TEntityCommandWithCheckConsistency::Free();
}

// ------------------------------------------------------- list settings

namespace {

void DeleteStoredLayouts(int32_t userID, uint32_t listKind, int32_t subKey, int16_t keyNumber, int16_t keyBytes) {
    EntityListDatabase* database = GetEntityListDatabase();
    // Without a database, or with one that is read-only, the layouts stay and the caller is not
    // told.
    if (!database || database->IsReadOnly())
        return;
    // Both records serve only as search keys. They carry the same three values, since columns and
    // display settings are deleted by the same key.
    ListColumnRecord column;
    column.userID = userID;
    column.listKind = listKind;
    column.subKey = subKey;
    ListDisplaySettingsRecord display;
    display.userID = userID;
    display.listKind = listKind;
    display.subKey = subKey;
    // keyBytes says how much of the key has to match. The three fields have 4 bytes each, so under
    // key 1 a length of 4 covers the user alone and 12 covers user, list kind and sub key.
    database->DeleteRecordsByKey(kListColumnFile,
                                 KeyDescription{keyNumber, keyBytes, sizeof(ListColumnRecord), true}, &column);
    database->DeleteRecordsByKey(kListDisplaySettingsFile,
                                 KeyDescription{keyNumber, keyBytes, sizeof(ListDisplaySettingsRecord), true},
                                 &display);
}

} // namespace

// The zeros for list kind and sub key lie beyond the 4 key bytes and do not restrict the match.
void DeleteAllListSettingsOfUser(int32_t userID) { DeleteStoredLayouts(userID, 0, 0, 1, 4); }
// Key 2 with 8 bytes covers list kind and sub key, so the layouts of all users go; the user 0 is
// not part of the match.
void DeleteListSettings(uint32_t listKind, int32_t subKey) { DeleteStoredLayouts(0, listKind, subKey, 2, 8); }
// Matches all 12 bytes of key 1, so other users' layouts of the same list stay.
void DeleteListSettingsOfUser(int32_t userID, uint32_t listKind, int32_t subKey) {
    DeleteStoredLayouts(userID, listKind, subKey, 1, 12);
}

