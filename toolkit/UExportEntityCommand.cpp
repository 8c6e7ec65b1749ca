/*
 * Runs an entity list export in two stages. The first command asks for a destination and format,
 * then has the view build a second command for tab text or XML and performs it. The tab text
 * command settles a column map when it is initialised; its DoIt then builds the whole file in
 * memory, one line per record, and writes it to disk after the last record. The XML command does
 * no formatting itself: it packs its fields into a request and drives a writer obtained from a
 * registered maker. Errors travel as exceptions, and a cancel is one whose error is 0.
 */
#include "UExportEntityCommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <exception>

#include "UApplication.h"
#include "UEntityCommands.h"
#include "UEntityRecordModel.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UIndicator.h"
#include "UMCTextListView.h"
#include "UMacApp.h"
#include "files/SafeFile.h"
#include "resources/ResourceManager.h"
#include "ui/FileDialogs.h"

MA_DEFINE_CLASS(TExportEntityCommand, TCommand)
MA_DEFINE_CLASS(TTabTextExportEntityCommand, TCommand)
MA_DEFINE_CLASS(TXMLExportEntityCommand, TCommand)

namespace {

// Error raised when a list, view, command or writer that the export can't go on without turns out
// to be null.
constexpr int32_t kExportNilObject = -108;
constexpr int32_t kExportProgressInterval = 5;

// Shared by every XML export; while it is empty, MakeWriter returns null and the XML command
// fails.
EntityExportWriterMaker gExportWriterMaker;

// Fails on a null model, so callers can use the reference without a check of their own.
EntityRecordModel& ExportRecordModel() {
    EntityRecordModel* model = GetEntityRecordModel();
    FailNil(model);
    return *model;
}

EntityViewModel& ExportViewModel() {
    EntityViewModel* model = GetEntityViewModel();
    FailNil(model);
    return *model;
}

// A silent failure (a cancel) ends the export without an alert.
bool IsSilentExportFailure(const TMAException& failure) { return failure.error == 0; }

} // namespace

// Replaces the maker set before. The maker is looked up when an XML export runs, so it has to be
// set by then, not when the command is built.
void SetEntityExportWriterMaker(EntityExportWriterMaker maker) { gExportWriterMaker = std::move(maker); }

// ------------------------------------------------------------ choosing

void TExportEntityCommand::InitExportEntityCommand(int16_t command, TView* view, uint32_t creator,
                                                   int16_t columnMapId) {
    InitCommand(command, nullptr, view, nullptr);
    // The export changes no document data, so it neither offers undo nor marks a change.
    fCanUndo = false;
    fCausesChange = false;
    fFormat = kExportFormatText;
    fCreator = creator;
    fColumnMapId = columnMapId;
}

std::string TExportEntityCommand::GetPrompt() { return res::GetString(kEntityExportPromptString); }

// Suggests the type text of the view's list. The resource string steps in when the view is of
// another class, has no list, or yields an empty text.
std::string TExportEntityCommand::GetDefaultFileName() {
    std::string name;
    if (auto* view = dynamic_cast<TEntityTextGridView*>(fView); view && view->fEntityList)
        ExportViewModel().GetTypeText(view->fEntityList, name);
    if (name.empty())
        name = res::GetString(kEntityExportDefaultNameString);
    return name;
}

// A file being replaced is left where it is: the tab text goes over it only
// once it is complete, and the XML writer replaces it the same way.
bool TExportEntityCommand::ChooseDestination() {
    TApplication* application = TheApplication();
    FailNil(application);
    ui::PutFileAnswer reply;
    // The dialog fills locals, so a cancel or failure leaves fDestination and fFormat as they
    // were.
    files::FSSpec chosen{};
    int16_t format = fFormat;
    try {
        application->ChooseSaveFile(fCommandNumber, GetDefaultFileName(), GetPrompt(), kExportAnyType,
                                    kExportAnyType, reply, chosen, format);
    } catch (...) {
        // A cancel arrives as an exception with error 0 and becomes a plain false; other errors go
        // on to the caller.
        const TMAException failure = CaughtFailure(std::current_exception());
        if (IsSilentExportFailure(failure))
            return false;
        throw;
    }
    fDestination = chosen;
    fFormat = format;
    return true;
}

// The view builds the command because it supplies what isn't passed here, such as the list and the
// separators. A view of another class fails at the nil check.
TCommand* TExportEntityCommand::MakeTabTextCommand() {
    auto* view = dynamic_cast<TEntityTextGridView*>(fView);
    FailNil(view);
    return view->MakeTabTextExportCommand(fCommandNumber, fColumnMapId, fFormat, fDestination, fCreator);
}

TCommand* TExportEntityCommand::MakeXMLCommand() {
    auto* view = dynamic_cast<TEntityTextGridView*>(fView);
    FailNil(view);
    return view->MakeXMLExportCommand(fCommandNumber, fColumnMapId, fFormat, fDestination, fCreator);
}

// Must follow InitExportEntityCommand, and relies on ChooseDestination to update fFormat: the
// choice between XML and tab text rests on the format picked in the dialog, not on the initial
// one.
void TExportEntityCommand::DoIt() {
    if (!ChooseDestination())
        return;
    TCommand* command =
        fFormat == kExportFormatXML || fFormat == kExportFormatXMLOther ? MakeXMLCommand() : MakeTabTextCommand();
    if (!command)
        Failure(kExportNilObject, 0);
    gApplication->PerformCommand(command);
}

// ------------------------------------------------------------ tab text

void TTabTextExportEntityCommand::InitTabTextExportEntityCommand(int16_t command, TEntityList* list, bool fromView,
                                                                 uint8_t recordSeparator, uint8_t fieldSeparator,
                                                                 uint32_t creator, uint32_t fileType,
                                                                 int16_t columnMapId,
                                                                 const files::FSSpec& destination, int16_t format) {
    InitCommand(command, nullptr, nullptr, nullptr);
    fCanUndo = false;
    fCausesChange = false;
    if (!list)
        Failure(kExportNilObject, 0);
    // Set before the check below, since ListView looks the view up through fEntityList.
    fEntityList = list;
    fFromView = fromView;
    // Exporting a selection needs a view to ask for it; a whole list can be exported without one.
    if (fromView && !ListView())
        Failure(kExportNilObject, 0);
    fRecordSeparator = recordSeparator;
    fFieldSeparator = fieldSeparator;
    fCreator = creator;
    fFileType = fileType;
    fDestination = destination;
    fFormat = format;
    // Picks the column source in order: the view's own columns for a display format, then the map
    // resource, then every field. A display format with no view and an id of -1 thus ends up with
    // the default map.
    const bool displayed = format == kExportFormatDisplayText || format == kExportFormatDisplayTextWithHeader;
    if (displayed && ListView())
        ColumnMapFromView();
    else if (columnMapId != -1)
        ReadColumnMap(columnMapId);
    else
        DefaultColumnMap();
}

// Looked up afresh on each call rather than stored, so callers check for null each time.
TEntityTextGridView* TTabTextExportEntityCommand::ListView() {
    return fEntityList ? ExportViewModel().GetListView(fEntityList) : nullptr;
}

// DoIt clears fProgress once it has freed the indicator, so it isn't freed twice here.
void TTabTextExportEntityCommand::Free() {
    if (fProgress) {
        fProgress->Free();
        fProgress = nullptr;
    }
    fColumnMap.clear();
    TCommand::Free();
}

std::string TTabTextExportEntityCommand::GetProgressMessage() {
    return res::GetString(kEntityExportProgressString);
}

TIndicatorEvtHandler* TTabTextExportEntityCommand::NewIndicator() {
    auto* progress = static_cast<TIndicatorEvtHandler*>(NewObjectOfClass(&TIndicatorEvtHandler::ClassRef()));
    FailNil(progress);
    try {
        progress->InitIndicator(gApplication, true, kExportProgressInterval);
    } catch (...) {
        // The caller has no pointer yet when initialisation fails, so the indicator has to be
        // freed here.
        progress->Free();
        throw;
    }
    return progress;
}

void TTabTextExportEntityCommand::ReadColumnMap(int16_t id) { SetColumnMap(ReadItemMap(id)); }

// Creates an entity just to ask how many columns it has, then lists them in order: a count of 3
// gives the map 1, 2, 3. With no entity the map stays empty, and record lines come out empty too.
void TTabTextExportEntityCommand::DefaultColumnMap() {
    TEntity* entity = ExportViewModel().CreateEntity(fEntityList);
    int16_t count = 0;
    if (entity) {
        try {
            count = ExportRecordModel().GetEntityColumnCount(entity);
        } catch (...) {
            // The entity is released on both paths, so a failing count doesn't leak it.
            ExportViewModel().Release(entity);
            throw;
        }
        ExportViewModel().Release(entity);
    }
    std::vector<int16_t> map;
    for (int16_t field = 1; field <= count; ++field)
        map.push_back(field);
    SetColumnMap(std::move(map));
}

void TTabTextExportEntityCommand::SetColumnMap(std::vector<int16_t> map) { fColumnMap = std::move(map); }

// Keeps the view's column order: if its columns have the ids 4 and 1, field 4 comes first in each
// line.
void TTabTextExportEntityCommand::ColumnMapFromView() {
    TEntityTextGridView* view = ListView();
    FailNil(view);
    std::vector<int16_t> map;
    for (int16_t column = 1; column <= view->fColumnCount; ++column)
        map.push_back(view->GetColumnID(column));
    SetColumnMap(std::move(map));
}

// Creates nothing on disk; it records whether something already has the chosen name and empties
// the buffer. DoIt calls it first because fReplacing decides both how the file is put in place and
// what happens after a failure.
void TTabTextExportEntityCommand::CreateFile() {
    const std::string path = files::FSSpecPath(fDestination);
    struct stat info {};
    // lstat doesn't follow links, so a symbolic link counts as present even when its target is
    // gone.
    fReplacing = ::lstat(path.c_str(), &info) == 0;
    fContents.clear();
}

// The lines have no quoting: a separator, CR or LF inside a text would
// split the record when it is read back, so each becomes one blank.
void TTabTextExportEntityCommand::AppendText(std::string_view text, uint8_t separator) {
    // Leaves room for the text and the separator after it, so the loop doesn't reallocate.
    if (fLine.capacity() < fLine.size() + text.size() + 1)
        fLine.reserve(fLine.size() + text.size() + 1);
    for (const char c : text) {
        // Separators are unsigned. Where char is signed, a separator of 200 would never equal the
        // same byte read as -56 without this cast.
        const auto byte = static_cast<uint8_t>(c);
        const bool splits = byte == '\t' || byte == '\r' || byte == '\n' || byte == fFieldSeparator ||
                            byte == fRecordSeparator;
        fLine.push_back(splits ? ' ' : c);
    }
    fLine.push_back(static_cast<char>(separator));
}

void TTabTextExportEntityCommand::WriteHeaderLine(TEntity* entity) {
    EntityRecordModel& records = ExportRecordModel();
    std::string title;
    for (size_t i = 0; i < fColumnMap.size(); ++i) {
        records.GetEntityColumnTitle(entity, fColumnMap[i], title);
        // The last column gets the record separator in place of a field separator: a map of two
        // columns gives title, field separator, title, record separator.
        AppendText(title, i + 1 < fColumnMap.size() ? fFieldSeparator : fRecordSeparator);
    }
}

// Appends to fLine and leaves it to ExportEntity to move the result into fContents and clear it.
void TTabTextExportEntityCommand::WriteEntityLine(TEntity* entity) {
    // Titles need an entity, so the header goes out with the first record, and an export without
    // records has none. Dropping to the plain format afterwards keeps the header from being
    // repeated.
    if (fFormat == kExportFormatTextWithHeader || fFormat == kExportFormatDisplayTextWithHeader) {
        WriteHeaderLine(entity);
        fFormat = fFormat == kExportFormatTextWithHeader ? kExportFormatText : kExportFormatDisplayText;
    }
    const int16_t form = fFormat == kExportFormatDisplayText ? kColumnTextDisplay : kColumnTextExport;
    EntityRecordModel& records = ExportRecordModel();
    std::string text;
    for (size_t i = 0; i < fColumnMap.size(); ++i) {
        records.GetEntityColumnText(entity, fColumnMap[i], form, text);
        AppendText(text, i + 1 < fColumnMap.size() ? fFieldSeparator : fRecordSeparator);
    }
}

// Needs the fProgress that DoIt creates. A line reaches fContents only once it is complete, so a
// failure midway through a record adds no part of it.
void TTabTextExportEntityCommand::ExportEntity(TEntity* entity) {
    fProgress->Advance(1, true);
    WriteEntityLine(entity);
    fContents.append(fLine);
    fLine.clear();
    // Checked after the append, so the record in hand is kept when the user cancels. Error 0 marks
    // the failure as silent.
    if (fProgress->IsCancelled())
        Failure(0, kCancelMessage);
}

void TTabTextExportEntityCommand::ExportRecords() {
    if (fFromView) {
        TEntityTextGridView* view = ListView();
        FailNil(view);
        // The view hands over the selected entities itself; the whole-list path below fetches and
        // releases each one.
        view->EachSelectedEntity([this](TEntity* entity) { ExportEntity(entity); }, true);
        return;
    }
    EntityViewModel& views = ExportViewModel();
    EntityRecordModel& records = ExportRecordModel();
    const int32_t size = views.GetSize(fEntityList);
    // Indexes start at 1. An entry that yields no entity is skipped without advancing the
    // progress, so the indicator may stop short of its maximum.
    for (int32_t index = 1; index <= size; ++index) {
        TEntity* entity = records.GetEntityForAccess(fEntityList, index, kAccessRead);
        if (!entity)
            continue;
        try {
            ExportEntity(entity);
        } catch (...) {
            // Each entity fetched is released before the failure or cancel moves on.
            views.Release(entity);
            throw;
        }
        views.Release(entity);
    }
}

// Returns an errno-style result instead of failing, so a caller already handling an exception can
// ignore it and keep the first error.
int PutExportFile(const files::FSSpec& destination, std::string_view contents, bool replacing) {
    const std::string path = files::FSSpecPath(destination);
    const auto* bytes = reinterpret_cast<const unsigned char*>(contents.data());
    // Both ways write beside the chosen name and put the file there whole
    // with one step: a crash leaves the old file or none, never a part.
    return replacing ? files::ReplaceFile(path, bytes, contents.size())
                     : files::CreateFileOnce(path, bytes, contents.size());
}

void WriteExportFile(const files::FSSpec& destination, std::string_view contents, bool replacing, uint32_t fileType,
                     uint32_t creator) {
    FailOSErr(files::OSErrFromErrno(PutExportFile(destination, contents, replacing)));
    // Type and creator ride along where the file system keeps them.
    files::FInfo info;
    // Reads the present info first so that only type and creator change. Failing to read or set it
    // doesn't fail the export, as the contents are already in place.
    if (files::FSpGetFInfo(destination, info) == 0) {
        info.type = fileType;
        info.creator = creator;
        files::FSpSetFInfo(destination, info);
    }
}

void TTabTextExportEntityCommand::WriteContents() {
    WriteExportFile(fDestination, fContents, fReplacing, fFileType, fCreator);
}

void TTabTextExportEntityCommand::DoIt() {
    CreateFile();
    fLine.clear();
    fLine.reserve(255);
    // Sets the indicator's maximum, matching the one step ExportEntity takes per record: with rows
    // 2 and 5 of 6 selected, it is 2.
    int32_t count = 0;
    if (fFromView) {
        TEntityTextGridView* view = ListView();
        FailNil(view);
        for (int16_t row = 1; row <= view->fRowCount; ++row)
            count += view->IsRowSelected(row);
    } else {
        count = ExportViewModel().GetSize(fEntityList);
    }
    try {
        fProgress = NewIndicator();
        fProgress->SetMessage(GetProgressMessage(), false);
        fProgress->SetMaximum(count, false);
        fProgress->ShowProgressWindow();
        ExportRecords();
    } catch (...) {
        // Still null if NewIndicator itself failed.
        if (fProgress) {
            fProgress->Free();
            fProgress = nullptr;
        }
        // Drops a half-built line; fContents then holds whole records only.
        fLine.clear();
        // Without a file before, the lines written so far are the export's
        // result; a file being replaced is left whole.
        if (!fReplacing)
            PutExportFile(fDestination, fContents, false);
        fContents.clear();
        throw;
    }
    // The progress window is gone before the file is written, so a write error can't leave it
    // open.
    fProgress->CloseProgressWindow();
    fProgress->Free();
    fProgress = nullptr;
    try {
        // Unlike the write after a cancel, this one reports its error; the buffer is emptied
        // either way.
        WriteContents();
    } catch (...) {
        fContents.clear();
        throw;
    }
    fContents.clear();
}

// ------------------------------------------------------------ XML

void TXMLExportEntityCommand::InitXMLExportEntityCommand(int16_t command, TEntityList* list, bool fromView,
                                                         uint32_t creator, uint32_t fileType,
                                                         const files::FSSpec& destination, int16_t format) {
    // Only stores the values; MakeWriter copies them into the request when the command runs.
    InitCommand(command, nullptr, nullptr, nullptr);
    fCanUndo = false;
    fCausesChange = false;
    fEntityList = list;
    fFromView = fromView;
    fCreator = creator;
    fFileType = fileType;
    fDestination = destination;
    fFormat = format;
}

// Returns null when no maker is set, which DoIt turns into a failure. The caller owns the writer
// and must free it.
EntityExportWriter* TXMLExportEntityCommand::MakeWriter() {
    if (!gExportWriterMaker)
        return nullptr;
    EntityExportRequest request;
    request.command = fCommandNumber;
    request.format = fFormat;
    request.destination = fDestination;
    request.list = fEntityList;
    request.fromView = fFromView;
    request.creator = fCreator;
    request.fileType = fFileType;
    return gExportWriterMaker(request);
}

void TXMLExportEntityCommand::DoIt() {
    EntityExportWriter* writer = MakeWriter();
    if (!writer)
        Failure(kExportNilObject, 0);
    try {
        // The document is opened before it is written, and a failure in either step still frees
        // the writer before passing on.
        writer->OpenDocument();
        writer->WriteDocument();
    } catch (...) {
        writer->Free();
        throw;
    }
    writer->Free();
}

void InitUExportEntityCommand() {}
