/*
 * Passes records between lists through the clipboard and drags as ids, with a text line beside
 * them for other programs. A cut or copy gathers ids and text while it is initialised and writes
 * them to the pasteboard in DoIt; a cut also owns a delete command that it does, undoes and
 * commits along with itself. Paste and drop make and check new records during initialisation, keep
 * them in fPrepared and store them in DoIt. A drag attaches to a row the same reference that
 * DropFromDrag reads back, and its result command, a delete, passes to the drop when records are
 * moved.
 */
#include "UEntityClipboard.h"

#include <cstring>
#include <exception>

#include "UEntityRecordModel.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UMacApp.h"
#include "UViewDragCommand.h"
#include "cf/TextEncoding.h"
#include "ui/Drags.h"

MA_DEFINE_CLASS(TEntityCutCopyCommand, TCommand)
MA_DEFINE_CLASS(TEntityPasteDropCommand, TEntityCommandWithCheckConsistency)
MA_DEFINE_CLASS(TDragEntityCommand, TDragRowCommand)

namespace {

// Also the error for a paste or drop into a view that is not an entity list, not just for a failed
// allocation.
constexpr int32_t kClipboardNoMemory = -108;

// Fails when no model is installed, so callers can use the reference without a test. Cleanup code
// asks GetEntityRecordModel or GetEntityViewModel itself and copes with nil instead.
EntityRecordModel& ClipboardRecords() {
    EntityRecordModel* model = GetEntityRecordModel();
    FailNil(model);
    return *model;
}

EntityViewModel& ClipboardViews() {
    EntityViewModel* model = GetEntityViewModel();
    FailNil(model);
    return *model;
}

// Every column of the record kind in export form.
std::vector<std::string> ExportColumns(TEntity* entity) {
    EntityRecordModel& records = ClipboardRecords();
    std::vector<std::string> columns;
    // Columns count from 1, so the loop includes the count itself; a count of 0 gives an empty
    // vector.
    const int16_t count = records.GetEntityColumnCount(entity);
    for (int16_t column = 1; column <= count; ++column) {
        columns.emplace_back();
        records.GetEntityColumnText(entity, column, kColumnTextExport, columns.back());
    }
    return columns;
}

// A handle holding the bytes, disposed on every path.
struct ClipboardHandle {
    mm::Handle handle = nullptr;
    explicit ClipboardHandle(std::string_view bytes)
        : handle(mm::NewHandleFromBytes(bytes.data(), static_cast<int32_t>(bytes.size()))) {
        // A constructor that fails gets no destructor call, and with a nil handle there is nothing
        // to dispose.
        if (!handle)
            Failure(kClipboardNoMemory, 0);
    }
    ~ClipboardHandle() { mm::DisposeHandle(handle); }
    // A copy would dispose the same handle a second time.
    ClipboardHandle(const ClipboardHandle&) = delete;
    ClipboardHandle& operator=(const ClipboardHandle&) = delete;
};

} // namespace

// The columns "a TAB b" and "c" become "a b", TAB, "c", CR. An empty vector appends nothing, not
// even the CR.
void AppendRecordLine(std::string& text, const std::vector<std::string>& columns) {
    for (size_t i = 0; i < columns.size(); ++i) {
        for (const char c : columns[i])
            text.push_back(c == '\t' || c == '\r' || c == '\n' ? ' ' : c);
        text.push_back(i + 1 < columns.size() ? '\t' : '\r');
    }
}

// ------------------------------------------------------------ cut, copy

void TEntityCutCopyCommand::InitEntityCutCopyCommand(int16_t command, TView* view, uint32_t flavorType) {
    // A failure part way frees the command before it is passed on, so the caller must not free or
    // use it afterwards.
    try {
        InitCommand(command, view ? view->fDocument : nullptr, view, view ? view->GetScroller(false) : nullptr);
        fChangesClipboard = true;
        // A copy leaves the document alone, so it neither counts as a change nor can be undone.
        fCausesChange = command == kCutCommand;
        fCanUndo = command == kCutCommand;
        fFlavorType = flavorType;
        fOwnsReferences = true;
        // fDeleteCommand stays nil for a copy and for views that are not entity lists; the methods
        // below test it for that reason.
        if (command == kCutCommand)
            if (auto* list = dynamic_cast<TEntityTextGridView*>(view))
                fDeleteCommand = list->MakeDeleteCommand(kDeleteEntitiesCommand);
        std::vector<TEntity*> selected = GetSelectedEntities(view, kAccessRead);
        // Gives back the uses GetSelectedEntities took, however the initialiser ends. It does not
        // go through ClipboardViews, because a failure raised in a destructor would end the
        // program.
        struct Releaser {
            std::vector<TEntity*>& records;
            ~Releaser() {
                if (EntityViewModel* model = GetEntityViewModel())
                    for (TEntity* record : records)
                        model->Release(record);
            }
        } releaser{selected};
        for (TEntity* record : selected) {
            TEntity* copy = GetEntityToCopy(record);
            if (!copy)
                continue;
            // The copy's own use is given back on both paths, apart from the use the selection
            // holds.
            try {
                AppendEntityText(copy);
                fReferences.push_back(ClipboardRecords().GetID(copy));
            } catch (...) {
                ClipboardViews().Release(copy);
                throw;
            }
            ClipboardViews().Release(copy);
        }
    } catch (...) {
        Free();
        throw;
    }
}

// The extra use balances the release in the initialiser's loop. An override that answers another
// record must hand it over with one use as well.
TEntity* TEntityCutCopyCommand::GetEntityToCopy(TEntity* selected) {
    ClipboardViews().Retain(selected);
    return selected;
}

void TEntityCutCopyCommand::AppendEntityText(TEntity* entity) {
    auto* list = dynamic_cast<TMultiColumnTextListView*>(fView);
    std::vector<std::string> columns;
    // A cut takes the export form of all columns even from a list that shows fewer, as does a copy
    // from a view without column ids.
    if (fCommandNumber == kCopyCommand && list && list->fColumnIDs && list->fColumnCount > 0) {
        // What the list shows, in its order.
        for (int16_t column = 1; column <= list->fColumnCount; ++column) {
            columns.emplace_back();
            ClipboardRecords().GetEntityColumnText(entity, list->GetColumnID(column), kColumnTextDisplay,
                                             columns.back());
        }
    } else {
        columns = ExportColumns(entity);
    }
    AppendRecordLine(fText, columns);
}

void TEntityCutCopyCommand::WriteToPasteboard() {
    {
        // The ids go out as raw 4-byte integers, so three ids make 12 bytes; PasteFromPasteboard
        // divides by the same 4.
        const std::string_view ids(reinterpret_cast<const char*>(fReferences.data()), fReferences.size() * 4);
        ClipboardHandle handle(ids);
        FailOSErr(PutClipboardData(fFlavorType, handle.handle, true));
    }
    ClipboardHandle text(fText);
    FailOSErr(PutClipboardData(kTextFlavor, text.handle, false));
}

// The clipboard is written first: if that fails, the failure leaves here and the records are not
// deleted.
void TEntityCutCopyCommand::DoIt() {
    WriteToPasteboard();
    if (fDeleteCommand)
        fDeleteCommand->DoIt();
}

// Repeats only the deletion; the clipboard is not written again, just as UndoIt does not restore
// its former contents.
void TEntityCutCopyCommand::RedoIt() {
    if (fDeleteCommand)
        fDeleteCommand->RedoIt();
}

void TEntityCutCopyCommand::UndoIt() {
    if (fDeleteCommand)
        fDeleteCommand->UndoIt();
}

void TEntityCutCopyCommand::Commit() {
    if (fDeleteCommand)
        fDeleteCommand->Commit();
}

void TEntityCutCopyCommand::Free() {
    if (fDeleteCommand)
        fDeleteCommand->Free();
    fDeleteCommand = nullptr;
    fReferences.clear();
    TCommand::Free();
}

// ---------------------------------------------------------- paste, drop

void TEntityPasteDropCommand::InitEntityPasteDropCommand(int16_t command, TView* view, uint32_t flavorType,
                                                         const ui::Drag* drag, TViewDragCommand* source) {
    try {
        InitCommand(command, view ? view->fDocument : nullptr, view, view ? view->GetScroller(false) : nullptr);
        fCanUndo = false;
        fCausesChange = true;
        auto* list = dynamic_cast<TEntityTextGridView*>(view);
        // PrepareRecord casts fView statically and uses its list, so it relies on this test having
        // passed.
        if (!list || !list->fEntityList)
            Failure(kClipboardNoMemory, 0);
        if (command == kDropCommand)
            DropFromDrag(flavorType, drag, source);
        else
            PasteFromPasteboard(flavorType);
    } catch (...) {
        Free();
        throw;
    }
}

// The base ignores the id and leaves the created record as it is, which PrepareRecord then
// prepares as a new one.
void TEntityPasteDropCommand::FillFromReference(TEntity*&, int32_t, uint32_t) {}

// An override can admit further kinds; PrepareRecord and FillFromReference then receive the
// dragged type, not the expected one.
bool TEntityPasteDropCommand::AcceptsFlavorType(uint32_t expected, uint32_t dragged) { return expected == dragged; }

// Makes one record for an id and puts it in fPrepared, which then owns its use. A record refused
// by CheckConsistency is released and skipped, while a failure releases it and ends the whole
// command.
void TEntityPasteDropCommand::PrepareRecord(int32_t id, uint32_t flavorType, int16_t command) {
    EntityViewModel& views = ClipboardViews();
    TEntity* created = views.CreateEntity(static_cast<TEntityTextGridView*>(fView)->fEntityList);
    if (!created)
        Failure(kClipboardNoMemory, 0);
    TEntity* record = created;
    try {
        FillFromReference(record, id, flavorType);
        // A record that the hook put in place of the created one is not prepared as new. Only the
        // replacement is released from here on, so the hook has to deal with the created record.
        if (record == created)
            views.PrepareNew(record);
    } catch (...) {
        if (record)
            views.Release(record);
        throw;
    }
    bool taken = false;
    try {
        // This can raise a failure in normal use, when the user cancels the consistency dialog.
        taken = CheckConsistency(record, command);
    } catch (...) {
        views.Release(record);
        throw;
    }
    if (taken)
        fPrepared.push_back(record);
    else
        views.Release(record);
}

void TEntityPasteDropCommand::PasteFromPasteboard(uint32_t flavorType) {
    // A flavour noted in gLastClipboardFlavor overrides the one the caller asked for.
    if (gLastClipboardFlavor != 0)
        flavorType = gLastClipboardFlavor;
    mm::Handle data = mm::NewHandle(0);
    if (!data)
        Failure(kClipboardNoMemory, 0);
    std::vector<int32_t> ids;
    const int32_t status = GetClipboardData(flavorType, data);
    if (status >= 0) {
        // Whole ids only; a rest shorter than one is left.
        ids.resize(static_cast<size_t>(mm::GetHandleSize(data) / 4));
        // With 10 bytes there are 2 ids and 8 bytes are copied. An empty handle gives no ids, so
        // the paste makes no records and does not fail.
        if (!ids.empty())
            std::memcpy(ids.data(), *data, ids.size() * 4);
    }
    // Disposed before the status is acted on and before records are made, as either step can leave
    // by a failure.
    mm::DisposeHandle(data);
    if (status < 0)
        Failure(status, 0);
    for (const int32_t id : ids)
        PrepareRecord(id, flavorType, kPasteCommand);
}

void TEntityPasteDropCommand::DropFromDrag(uint32_t flavorType, const ui::Drag* drag, TViewDragCommand* source) {
    if (drag) {
        const std::string mime = FlavorToMimeType(kEntityReferenceFlavor);
        // Other flavours in the drag are skipped, and one reference makes one record. A single bad
        // reference fails the whole drop, and Free releases the records prepared before it.
        for (const auto& [type, bytes] : drag->flavors) {
            if (type != mime)
                continue;
            EntityReferenceRecord reference;
            // A reference that is too short is reported like one of a foreign kind. The message
            // has -4 in its high word and alert 1011 in its low word, 0xFFFC03F3 in all.
            if (bytes.size() < sizeof reference)
                Failure(kForeignRecordError, static_cast<int32_t>(static_cast<uint32_t>(-4) << 16) | kForeignRecordAlert);
            std::memcpy(&reference, bytes.data(), sizeof reference);
            if (!AcceptsFlavorType(flavorType, reference.typeCode))
                Failure(kForeignRecordError, static_cast<int32_t>(static_cast<uint32_t>(-4) << 16) | kForeignRecordAlert);
            PrepareRecord(reference.id, reference.typeCode, kDropCommand);
        }
    }
    // For a move, the deletion of the originals becomes part of this command. The source's pointer
    // is cleared before ReleaseResultCommand, because the delete command now belongs to this
    // object and is freed in Free.
    if (source && (source->IsMoveInsideApplication() || source->WasDroppedOnTrash())) {
        fMoveDeleteCommand = source->GetResultCommand(true, true);
        source->fResultCommand = nullptr;
        source->ReleaseResultCommand();
    }
}

// Adds to the change count of the delete command's own context, which need not be this command's.
// DoIt passes 1 and UndoIt -1, so the two cancel out.
void TEntityPasteDropCommand::CountMoveChange(int32_t delta) {
    if (!fMoveDeleteCommand || !fMoveDeleteCommand->fCausesChange || !fMoveDeleteCommand->fContext)
        return;
    if (auto* counter = dynamic_cast<ChangeCounter*>(fMoveDeleteCommand->fContext))
        counter->SetChangeCount(counter->GetChangeCount() + delta);
}

void TEntityPasteDropCommand::DoIt() {
    if (auto* grid = dynamic_cast<TGridView*>(fView))
        grid->SelectNone(true);
    EntityViewModel& views = ClipboardViews();
    for (TEntity* record : fPrepared) {
        void* image = views.NewRecordBuffer(record);
        FailNil(image);
        // Declared after the nil test, so it disposes a real buffer, also when WriteRecord or Save
        // fails.
        struct Disposer {
            EntityViewModel& views;
            TEntity* record;
            void* image;
            ~Disposer() { views.DisposeRecordBuffer(record, image); }
        } disposer{views, record, image};
        views.WriteRecord(record, image);
        views.Save(record, image, false);
    }
    for (TEntity* record : fPrepared)
        ClipboardRecords().OwnerListAction(record, 1, 1);
    if (auto* grid = dynamic_cast<TGridView*>(fView))
        grid->RevealSelection(true);
    // The originals are deleted last: if saving a new record fails, they are still there.
    if (fMoveDeleteCommand) {
        fMoveDeleteCommand->DoIt();
        CountMoveChange(1);
    }
}

void TEntityPasteDropCommand::RedoIt() { DoIt(); }

void TEntityPasteDropCommand::UndoIt() {
    for (TEntity* record : fPrepared)
        ClipboardViews().Delete(record);
    if (auto* grid = dynamic_cast<TGridView*>(fView))
        grid->SelectNone(true);
    // The originals come back only after the new records are gone, the reverse of DoIt.
    if (fMoveDeleteCommand) {
        fMoveDeleteCommand->UndoIt();
        CountMoveChange(-1);
    }
}

void TEntityPasteDropCommand::Commit() {
    TEntityCommandWithCheckConsistency::Commit();
    if (fMoveDeleteCommand)
        fMoveDeleteCommand->Commit();
}

// After a move the delete command still points to the view the records came from, so that view
// counts as referenced too.
bool TEntityPasteDropCommand::ReferencesObject(TMAObject* object) {
    return TEntityCommandWithCheckConsistency::ReferencesObject(object) ||
           (fMoveDeleteCommand && fMoveDeleteCommand->fView == object);
}

// Also runs after a failed initialisation, when fPrepared may hold only part of the records.
void TEntityPasteDropCommand::Free() {
    if (EntityViewModel* model = GetEntityViewModel())
        for (TEntity* record : fPrepared)
            model->Release(record);
    fPrepared.clear();
    if (fMoveDeleteCommand)
        fMoveDeleteCommand->Free();
    fMoveDeleteCommand = nullptr;
    TEntityCommandWithCheckConsistency::Free();
}

// ----------------------------------------------------------------- drag

void TDragEntityCommand::InitDragEntityCommand(EventInfo& event, TMultiColumnTextListView* view, bool styledText,
                                               bool noMove) {
    // Set before the base initialiser, so that whatever it calls back on this object already finds
    // them.
    fStyledText = styledText;
    fNoMove = noMove;
    InitDragRowCommand(event, view);
}

TCommand* TDragEntityCommand::NewResultCommand(bool) { return NewInternalDropCommand(); }

TCommand* TDragEntityCommand::NewInternalDropCommand() {
    auto* list = dynamic_cast<TEntityTextGridView*>(fList);
    return list ? list->MakeDeleteCommand(kDeleteEntitiesCommand) : nullptr;
}

// Calls the base class version by name: a virtual call would come back through
// IsMoveInsideApplication and recurse without end.
bool TDragEntityCommand::IsMove() { return !fNoMove && TDragRowCommand::IsMoveInsideApplication(); }
bool TDragEntityCommand::IsMoveInsideApplication() { return IsMove(); }

std::string TDragEntityCommand::GetDragText(TEntity* entity) {
    std::string text;
    AppendRecordLine(text, ExportColumns(entity));
    return text;
}

std::string TDragEntityCommand::GetStyleData() { return {}; }

// DropFromDrag checks this type code against its list's flavour and makes the new record from the
// id.
void TDragEntityCommand::GetEntityReference(TEntity* entity, uint32_t& flavorFlags,
                                            EntityReferenceRecord& reference) {
    flavorFlags = 0;
    reference.typeCode = ClipboardRecords().GetTypeCode(entity);
    reference.id = ClipboardRecords().GetID(entity);
}

void TDragEntityCommand::AddRowDragItem(int16_t row) {
    auto* list = dynamic_cast<TEntityTextGridView*>(fList);
    if (!list || !list->fEntityList || !fDrag)
        return;
    // Takes one use, given back on both ways out below. A row without a record adds nothing to the
    // drag.
    TEntity* record = ClipboardRecords().GetEntityForAccess(list->fEntityList, row, kAccessRead);
    if (!record)
        return;
    try {
        // Without text the flavour is promised empty.
        // Other programs read plain text as UTF-8, as from the clipboard.
        const std::string text =
            cf::ConvertText(GetDragText(record), cf::Encoding::MacRoman, cf::Encoding::UTF8).value_or(std::string());
        FailOSErr(ui::AddDragItemFlavor(fDrag, FlavorToMimeType(kTextFlavor), text));
        if (fStyledText)
            FailOSErr(ui::AddDragItemFlavor(fDrag, FlavorToMimeType(kStyleFlavor), GetStyleData()));
        uint32_t flags = 0;
        // Sent as its plain memory image, which DropFromDrag copies back into the same struct;
        // both ends depend on this layout.
        EntityReferenceRecord reference;
        GetEntityReference(record, flags, reference);
        FailOSErr(ui::AddDragItemFlavor(fDrag, FlavorToMimeType(kEntityReferenceFlavor),
                                        std::string(reinterpret_cast<const char*>(&reference), sizeof reference)));
    } catch (...) {
        ClipboardViews().Release(record);
        throw;
    }
    ClipboardViews().Release(record);
}
