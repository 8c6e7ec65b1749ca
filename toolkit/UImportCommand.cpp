/*
 * Imports separated text, from a chosen file or from data handed over, as records of an entity
 * list. DoIt calls ImportRecord until it returns false; each call reads one record, splits it into
 * the shared prototype entity, validates that and stores a copy, or replaces or skips an existing
 * record on a duplicate key. In file mode rejected records go to a log window and the run goes on,
 * while in event mode they raise an error code. InitImportCommand comes first, and SetEventData
 * after it switches to event mode. The deleting variant asks its questions once the file is open
 * and may empty the list before reading.
 */
#include "UImportCommand.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "UApplication.h"
#include "UButtons.h"
#include "UDialog.h"
#include "UEntityRecordModel.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UIndicator.h"
#include "UMacApp.h"
#include "UNumbers.h"
#include "UPrinting.h"
#include "UTagtextList.h"
#include "UToolboxUtilities.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"

MA_DEFINE_CLASS(TLogErrorView, TTEView)
MA_DEFINE_CLASS(TImportCommand, TCommand)
MA_DEFINE_CLASS(TDeleteAllImportCommand, TImportCommand)

namespace {

// The log view made last, shared by all import commands so that they write to one window. It owns
// nothing; Free clears it.
TLogErrorView* gCurrentLogErrorView = nullptr;

constexpr int32_t kImportNoMemory = -108;
constexpr int32_t kImportSilentMessage = 130 * 65536; // string list 130, item 0: no alert
// Only the first 255 bytes of a field reach the record and the log; the rest of the field is
// passed over without a message.
constexpr int32_t kImportMaxFieldBytes = 255;
// The most bytes scanned for one field. A record from a file stays within it, since its buffer
// size arrives as a 16-bit number.
constexpr int32_t kImportMaxFieldSpan = 32767;

EntityRecordModel& ImportRecords() {
    EntityRecordModel* model = GetEntityRecordModel();
    FailNil(model);
    return *model;
}

EntityViewModel& ImportViews() {
    EntityViewModel* model = GetEntityViewModel();
    FailNil(model);
    return *model;
}

TWindow* ImportWindowOf(TView* view) { return view ? dynamic_cast<TWindow*>(view->GetWindow()) : nullptr; }

// The dialog view of a window built from a 'view' resource.
TDialogView* ImportDialogOf(TWindow* window, uint32_t identifier) {
    return window ? dynamic_cast<TDialogView*>(window->FindSubView(identifier)) : nullptr;
}

// Closes a window built for one question on every path.
// The dialog's answer is read after it is dismissed, also when it was
// closed: the window stays until freed here.
struct ImportWindowCloser {
    // The constructor keeps the window from freeing itself on close, so the destructor has to,
    // whether the question was answered or a failure passed through.
    TWindow* window = nullptr;
    explicit ImportWindowCloser(TWindow* w) : window(w) {
        if (window)
            window->fFreeOnClose = false;
    }
    ~ImportWindowCloser() {
        if (window)
            window->Free();
    }
};

} // namespace

TLogErrorView* CurrentLogErrorView() { return gCurrentLogErrorView; }

// ---------------------------------------------------------------- the log

void TLogErrorView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                     int32_t length, int32_t& position) {
    TTEView::InitFromResource(document, superview, record, length, position);
    // Set after the inherited method, so a view that failed to build is never handed out as the
    // current log.
    gCurrentLogErrorView = this;
}

void TLogErrorView::Free() {
    // A newer log view may have taken the place meanwhile; freeing the older one must not clear
    // it.
    if (gCurrentLogErrorView == this)
        gCurrentLogErrorView = nullptr;
    TTEView::Free();
}

void TLogErrorView::AppendText(std::string_view text, bool select, bool scroll) {
    // The selection is moved to the end first, so the text is appended wherever the user had
    // clicked. With 10 characters and 5 more appended, the selection becomes 10 to 15 with select,
    // or a caret at 15 without.
    const int32_t end = CharCount();
    SetSelection(end, end);
    ReplaceSelection(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
    const int32_t after = CharCount();
    if (select)
        SetSelection(end, after);
    else
        SetSelection(after, after);
    if (scroll)
        ShowSelection();
}

// ------------------------------------------------------------ the command

void TImportCommand::InitImportCommand(int16_t command, TEvtHandler* context, TView* view, TEntityList* target,
                                       uint8_t recordSeparator, uint8_t fieldSeparator, uint32_t fileType,
                                       int16_t bufferSize, int16_t tagsId, int16_t columnMapId) {
    InitCommand(command, context, view, nullptr);
    fCanUndo = false;
    fCausesChange = false;
    fTargetList = target;
    fRecordSeparator = recordSeparator;
    fFieldSeparator = fieldSeparator;
    fFileType = fileType;
    // At least one byte: with a buffer of 0 every read would bring nothing and look like the end
    // of the file.
    fBufferSize = std::max<int32_t>(1, bufferSize);
    fDuplicateRule = kDuplicateAsk;
    fErrorBase = -1;
    fFileMode = true;
    fHeaderPending = true;
    fSkipEmptyLines = true;
    // One entity that takes the fields of each record in turn and is copied when stored. It must
    // exist before the column map, whose default counts its columns. Without a target list there
    // is none, and the command fails here.
    fPrototype = NewPrototype();
    if (!fPrototype)
        Failure(kImportNoMemory, 0);
    // The prototype is only a work area, so it is taken out of the record model's registration.
    ImportRecords().Unregister(fPrototype);
    fBuffer.assign(static_cast<size_t>(fBufferSize), 0);
    // For both ids -1 means none: no tags are read, and the columns are then mapped one to one.
    if (tagsId != -1)
        ReadTags(tagsId);
    if (columnMapId != -1)
        ReadColumnMap(columnMapId);
    else
        DefaultColumnMap();
}

void TImportCommand::Free() {
    if (fPrototype) {
        ImportViews().Release(fPrototype);
        fPrototype = nullptr;
    }
    if (fProgress) {
        fProgress->Free();
        fProgress = nullptr;
    }
    if (fLogView) {
        TWindow* window = ImportWindowOf(fLogView);
        // A log window that was never shown has nothing to tell and is closed. One that is open
        // stays for the user to read after the command is gone.
        if (window && !window->IsShown())
            window->Close();
        fLogView = nullptr;
    }
    CloseFile();
    if (fTags) {
        fTags->FreeAll();
        fTags = nullptr;
    }
    TCommand::Free();
}

TEntity* TImportCommand::NewPrototype() { return fTargetList ? ImportViews().CreateEntity(fTargetList) : nullptr; }

void TImportCommand::ReadTags(int16_t id) {
    auto* tags = new TTagtextList();
    tags->InitTagtextList();
    try {
        tags->ReadTags(id);
    } catch (...) {
        // The list becomes the command's only when read in full, so a failed read has to free it
        // here; Free would not find it.
        tags->FreeAll();
        throw;
    }
    fTags = tags;
}

void TImportCommand::ReadColumnMap(int16_t id) { SetColumnMap(ReadItemMap(id)); }

void TImportCommand::SetColumnMap(std::vector<int16_t> map) { fColumnMap = std::move(map); }

void TImportCommand::DefaultColumnMap() {
    // Maps each field to the column of the same number: three columns give 1, 2, 3. Without a
    // prototype the map is empty, and SetFieldText then ignores every field.
    const int16_t count = fPrototype ? ImportRecords().GetEntityColumnCount(fPrototype) : 0;
    std::vector<int16_t> map;
    for (int16_t field = 1; field <= count; ++field)
        map.push_back(field);
    SetColumnMap(std::move(map));
}

void TImportCommand::SetEventData(std::string_view data, int16_t errorBase, int16_t duplicateRule) {
    // Call after InitImportCommand, which sets file mode and its own duplicate rule and error
    // base. The data is copied, so the caller's text need not outlive the call. The buffer itself
    // is not resized, as event mode reads straight from the copy.
    fEventData.assign(data);
    fBufferSize = static_cast<int32_t>(fEventData.size());
    fFileMode = false;
    fErrorBase = errorBase;
    fDuplicateRule = duplicateRule;
    fEventOffset = 0;
    fEventStarted = false;
}

TIndicatorEvtHandler* TImportCommand::NewIndicator() {
    auto* progress = new TIndicatorEvtHandler();
    try {
        progress->InitIndicator(gApplication, true, 5);
    } catch (...) {
        progress->Free();
        throw;
    }
    return progress;
}

std::string TImportCommand::GetProgressMessage() { return res::GetString(kImportProgressString); }

bool TImportCommand::ChooseFiles() {
    auto* application = dynamic_cast<TApplication*>(gApplication);
    if (!application)
        return false;
    TFSSpecList* files = nullptr;
    if (!application->ChooseDocumentToOpen(fCommandNumber, files) || !files)
        return false;
    // EachSpec takes a plain function and a data pointer, so the command and the failure flag
    // travel in this struct. After the first failure the remaining files are not tried.
    struct Opening {
        TImportCommand* command;
        bool failed = false;
    } opening{this};
    files->EachSpec(
        [](const files::FSSpec& file, void* data) {
            auto* o = static_cast<Opening*>(data);
            if (!o->failed)
                o->failed = !o->command->OpenFileForReading(file);
        },
        &opening);
    files->Free();
    if (opening.failed) {
        CloseFile();
        return false;
    }
    return FileIsOpen();
}

bool TImportCommand::OpenFileForReading(const files::FSSpec& file) {
    int16_t dataRef = kClosedFork, resourceRef = kClosedFork;
    const int16_t error = OpenFileForks(file, true, false, 1, 0, dataRef, resourceRef);
    if (error != 0) {
        if (auto* application = dynamic_cast<TApplication*>(gApplication))
            application->ShowError(error, 0);
        return false;
    }
    // The former file is closed only once the new one is open, so a failed open leaves it as it
    // was. Errors are shown to the user here and not raised.
    CloseFile();
    fFileRef = dataRef;
    return true;
}

bool TImportCommand::OpenGivenFile(const files::FSSpec& file) {
    // A file of another type raises, whereas a file that cannot be opened returns false after its
    // alert.
    if (GetFileType(file) != fFileType)
        Failure(kImportNotOfFileType, 0);
    return OpenFileForReading(file) && FileIsOpen();
}

void TImportCommand::CloseFile() {
    // Both 0 and kClosedFork mean that no file is open. The reference is set to 0 afterwards, so
    // closing again does nothing.
    if (fFileRef != 0 && fFileRef != kClosedFork)
        files::FSClose(fFileRef);
    fFileRef = 0;
}

bool TImportCommand::IsRecordEnd(uint8_t byte) {
    // With a carriage return as separator a line feed ends a record too. "a\r\nb" thus reads as
    // "a", an empty record and "b", and fSkipEmptyLines drops the empty one.
    return byte == fRecordSeparator || (fRecordSeparator == 13 && byte == 10);
}

void TImportCommand::CountRecords() {
    // Starts at 1 because the last record need not end in a separator: "a\rb" holds one separator
    // and two records.
    int32_t count = 1;
    for (;;) {
        int32_t got = fBufferSize;
        const int16_t error = files::FSRead(fFileRef, got, fBuffer.data());
        // The last bytes arrive together with the end-of-file error, so they are counted before
        // the error is looked at.
        for (int32_t i = 0; i < got; ++i)
            if (IsRecordEnd(fBuffer[static_cast<size_t>(i)]))
                ++count;
        if (error == kImportEndOfFile || got == 0)
            break;
        FailOSErr(error);
    }
    // Counting has read to the end; without going back the import would find no record.
    FailOSErr(files::SetFPos(fFileRef, 0));
    fFilePosition = 0;
    if (fProgress) {
        fProgress->SetMaximum(count, true);
        fProgress->SetMessage(GetProgressMessage(), true);
    }
}

// Returns the length itself when no separator is found, so callers compare the two to learn
// whether the record is complete.
int32_t TImportCommand::ScanToRecordEnd(const uint8_t* bytes, int32_t length) {
    int32_t at = 0;
    while (at < length && !IsRecordEnd(bytes[at]))
        ++at;
    return at;
}

// Finds the next record and leaves its length in fRecordLength; at the end of the input it raises
// kImportEndOfFile, which ImportRecord takes as the normal end. In file mode the bytes are in
// fBuffer, in event mode they stay in fEventData at fEventOffset.
void TImportCommand::ReadRecord() {
    fRecordTooLong = false;
    if (!fFileMode) {
        // The offset moves past a record only when the next one is asked for, since SplitFields
        // still reads at it. For "ab\rcd" the first record is at 0 with length 2, the second at 0
        // + 2 + 1 = 3, and the third call finds nothing left.
        if (fEventStarted) {
            fEventOffset += fRecordLength;
            if (fEndedBySeparator)
                ++fEventOffset;
        }
        fEventStarted = true;
        const int32_t left = static_cast<int32_t>(fEventData.size()) - fEventOffset;
        if (left <= 0)
            Failure(kImportEndOfFile, 0);
        const int32_t scanned = ScanToRecordEnd(reinterpret_cast<const uint8_t*>(fEventData.data()) + fEventOffset, left);
        fEndedBySeparator = scanned < left;
        fRecordLength = scanned;
        return;
    }
    int32_t got = fBufferSize;
    const int16_t error = files::FSRead(fFileRef, got, fBuffer.data());
    // End of file together with some bytes is the last record and no failure.
    if (error != 0 && !(error == kImportEndOfFile && got > 0))
        Failure(error, 0);
    const int32_t scanned = ScanToRecordEnd(fBuffer.data(), got);
    if (scanned < got) {
        fRecordLength = scanned;
        fEndedBySeparator = true;
        // The read usually takes in more than one record, so the file goes back to just behind the
        // separator. From position 0 with a separator at byte 20 the next read starts at 21.
        fFilePosition += scanned + 1;
        FailOSErr(files::SetFPos(fFileRef, fFilePosition));
        return;
    }
    fFilePosition += got;
    fRecordLength = got;
    fEndedBySeparator = false;
    // A short read means the file ended: this is the last record, and the next call raises the end
    // of file.
    if (got < fBufferSize)
        return;
    // The buffer is full without a line end. A line that ends right after
    // it still fits; a longer one is read to its end and left out whole,
    // since cutting it would import its rest as a record of its own with
    // its fields shifted.
    std::vector<uint8_t> rest(static_cast<size_t>(fBufferSize));
    bool first = true;
    for (;;) {
        int32_t more = fBufferSize;
        const int16_t restError = files::FSRead(fFileRef, more, rest.data());
        if (restError != 0 && restError != kImportEndOfFile)
            Failure(restError, 0);
        const int32_t at = ScanToRecordEnd(rest.data(), more);
        if (at < more) {
            fEndedBySeparator = true;
            // With a buffer of 10, a line of 10 bytes has its separator first in the next block
            // and fits; the position becomes 11. A line of 12 finds it at 2, is too long, and the
            // position becomes 13. A separator at 0 in a later block does not count as fitting,
            // hence the flag for the first block.
            fRecordTooLong = !(first && at == 0);
            fFilePosition += at + 1;
            break;
        }
        fFilePosition += more;
        // A read that brings nothing means the file ended exactly with the buffer, so the record
        // still fits.
        if (more > 0)
            fRecordTooLong = true;
        if (more < fBufferSize)
            break;
        first = false;
    }
    FailOSErr(files::SetFPos(fFileRef, fFilePosition));
}

// The indicator counts finished records, so the current one is one more. Without an indicator, as
// in event mode, this gives 1.
int32_t TImportCommand::LoggedRecordNumber() { return fProgress ? fProgress->GetValue() + 1 : 1; }

// Returns whether to go on. A rejected record (-1) is dropped and the run continues; a result of
// -2 ends it.
bool TImportCommand::ImportRecord(int32_t recordNumber) {
    bool goOn = true;
    try {
        ReadRecord();
        if (fRecordTooLong) {
            // Left out whole, and said so once.
            std::string line = res::GetIndString(kImportLogLines, 3);
            ReplaceSubstring(line, "^1", std::to_string(LoggedRecordNumber()));
            ReplaceSubstring(line, "^2", std::to_string(fBufferSize));
            ShowLogWindow();
            LogLine(line + "\r");
        } else if (!(fRecordLength == 0 && fSkipEmptyLines)) {
            const int16_t result = SplitFields(recordNumber);
            if (result == 0)
                StoreRecord();
            goOn = result != -2;
        }
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        // The end of the input and a failure with error 0 end the run quietly; other failures
        // reach the caller of DoIt.
        if (failure.error == 0 || failure.error == kImportEndOfFile)
            return false;
        if (fProgress) {
            // Closed and cleared before the failure passes on, so the handlers in DoIt find a null
            // indicator and leave it alone.
            fProgress->CloseProgressWindow();
            fProgress->Free();
            fProgress = nullptr;
        }
        throw;
    }
    // Steps for dropped, overlong and empty records too, as CountRecords counted them all.
    if (fProgress)
        fProgress->StepForward(true);
    return goOn;
}

// With ';' as separator and four columns, "a;;c" gives "a", an empty field and "c", and the loop
// after it adds an empty fourth. The first field that is refused ends the record.
int16_t TImportCommand::SplitFields(int32_t) {
    const uint8_t* record = fFileMode ? fBuffer.data()
                                      : reinterpret_cast<const uint8_t*>(fEventData.data()) + fEventOffset;
    int32_t offset = 0;
    int16_t column = 1;
    int16_t result = 0;
    while (offset < fRecordLength && result == 0) {
        int32_t end = offset;
        while (end < fRecordLength && record[end] != fFieldSeparator && end - offset < kImportMaxFieldSpan)
            ++end;
        result = ImportField(column, offset, end - offset);
        offset = end + 1;
        ++column;
    }
    // Missing columns are set to empty text because the prototype is reused: otherwise a short
    // record would keep the values of the one before.
    const int16_t fields = fPrototype ? ImportRecords().GetEntityColumnCount(fPrototype) : 0;
    while (result == 0 && column <= fields) {
        result = ImportField(column, fRecordLength, 0);
        ++column;
    }
    // Validation runs only on a record whose fields were all accepted.
    if (result != 0)
        return result;
    if (CheckImportedRecord())
        return 0;
    // The sender of event data gets an error code instead of a log entry, and the first bad record
    // ends the import.
    if (!fFileMode)
        Failure(fErrorBase, kImportSilentMessage);
    return -1;
}

int16_t TImportCommand::ImportField(int16_t column, int32_t offset, int32_t length) {
    const uint8_t* record = fFileMode ? fBuffer.data()
                                      : reinterpret_cast<const uint8_t*>(fEventData.data()) + fEventOffset;
    // Points into the record's buffer without copying, so the text holds only until the next
    // ReadRecord.
    const std::string_view text(reinterpret_cast<const char*>(record) + offset,
                                static_cast<size_t>(std::min(length, kImportMaxFieldBytes)));
    if (SetFieldText(column, text))
        return 0;
    return LogFieldError(column, text);
}

bool TImportCommand::SetFieldText(int16_t column, std::string_view text) {
    // Fields beyond the map are ignored and count as accepted, so extra columns in the input do no
    // harm to the record. With the map 2, 1 the first field goes to column 2.
    if (column < 1 || column > static_cast<int16_t>(fColumnMap.size()))
        return true;
    return ImportRecords().ImportFieldText(fPrototype, fColumnMap[static_cast<size_t>(column - 1)], text, fTags);
}

bool TImportCommand::CheckImportedRecord() {
    std::string problems;
    bool ok = true;
    ImportRecords().Validate(fPrototype, problems, ok);
    // Problems can come with ok still true: they are then logged with the second wording and the
    // record is stored. Only ok decides whether it is.
    if (!problems.empty()) {
        ShowLogWindow();
        std::string line = res::GetIndString(kImportLogLines, ok ? 2 : 1);
        std::string name;
        ImportViews().GetDisplayName(fPrototype, name);
        ReplaceSubstring(line, "^0", name);
        ReplaceSubstring(line, "^1", std::to_string(LoggedRecordNumber()));
        LogLine(line);
        LogLine(problems);
    }
    return ok;
}

int16_t TImportCommand::LogFieldError(int16_t column, std::string_view text) {
    // The column is coded into the error: an error base of -100 and column 3 raise -103.
    if (!fFileMode)
        Failure(fErrorBase - column, kImportSilentMessage);
    ShowLogWindow();
    std::string line = res::GetString(kImportFieldErrorString);
    std::string title;
    if (fPrototype)
        ImportRecords().GetEntityColumnTitle(fPrototype, column, title);
    else
        title = std::to_string(column);
    ReplaceSubstring(line, "^1", text);
    ReplaceSubstring(line, "^2", std::to_string(LoggedRecordNumber()));
    ReplaceSubstring(line, "^3", title);
    LogLine(line);
    return -1;
}

void TImportCommand::LogLine(std::string_view line) {
    if (TLogErrorView* log = GetLogView())
        log->AppendText(line, false, true);
}

TLogErrorView* TImportCommand::GetLogView() {
    // Made at the first need and then kept, so a run without problems builds no log window.
    if (!fLogView)
        fLogView = CreateLogView();
    return fLogView;
}

TLogErrorView* TImportCommand::CreateLogView() {
    // A log left open by an earlier import is reused, and the new entries follow the old ones.
    if (TLogErrorView* current = CurrentLogErrorView()) {
        if (TWindow* window = ImportWindowOf(current))
            window->Select(false);
        return current;
    }
    TWindow* window = NewWindowFromViewResource(kImportLogView, nullptr);
    FailNil(window);
    auto* log = dynamic_cast<TLogErrorView*>(window->FindSubView(ui::FourCC("LOGE")));
    if (!log) {
        // The window has no other owner yet, so each failure from here on has to close it.
        window->Close();
        Failure(kImportNoMemory, 0);
    }
    log->SetBackgroundColor(GetStandardCGColor(0));
    auto* printing = new TStdPrintHandler();
    try {
        printing->InitStdPrintHandler(nullptr, log, false, false);
        printing->SetMargins(gDefaultMargins, false);
    } catch (...) {
        printing->Free();
        window->Close();
        throw;
    }
    return log;
}

void TImportCommand::ShowLogWindow() {
    TLogErrorView* log = GetLogView();
    if (!log)
        return;
    // A new log window stays hidden until the first entry. Opening it would cover the progress
    // window with its cancel button, so that one is brought to the front again.
    if (TWindow* window = ImportWindowOf(log); window && !window->IsShown()) {
        window->Open();
        window->Select(false);
        if (fProgress && fProgress->fDialog)
            if (TWindow* progress = ImportWindowOf(fProgress->fDialog))
                progress->Select(false);
    }
    // One header for each command, written before its first entry; a log shared with earlier
    // imports is divided by these headers.
    if (fHeaderPending)
        WriteLogHeader();
}

void TImportCommand::WriteLogHeader() {
    TLogErrorView* log = GetLogView();
    if (!log)
        return;
    std::string line = res::GetString(kImportLogHeaderString);
    std::string title;
    if (TWindow* window = ImportWindowOf(fView))
        window->GetTitle(title);
    ReplaceSubstring(line, "^1", title);
    ReplaceSubstring(line, "^0", DateToString(Today()) + " " + TimeToString(CurrentTime()));
    // A later header starts on a line of its own.
    std::string framed;
    if (log->CharCount() > 0)
        framed.push_back('\r');
    framed += line;
    log->AppendText(framed, true, true);
    // Cleared last, so a header that failed to be written is tried again with the next entry.
    fHeaderPending = false;
}

// ----------------------------------------------------------------- storing

bool TImportCommand::CanInsertDirectly() { return true; }

// A duplicate is found by trying to insert and catching the duplicate key failure, not by a search
// beforehand. An override of CanInsertDirectly that returns false sends each record straight to
// the duplicate rule.
void TImportCommand::StoreRecord() {
    if (CanInsertDirectly()) {
        try {
            AddNewEntity();
            return;
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            if (failure.error != kDuplicateKeyError)
                throw;
        }
    }
    // Relies on the order of the rules: those below kDuplicateSkipAll are asked for again at each
    // duplicate, so an answer meant for the whole run must not sort below it. The answer replaces
    // the rule; if it is still kDuplicateAsk, this record is skipped.
    if (fDuplicateRule < kDuplicateSkipAll) {
        std::string name;
        ImportViews().GetDisplayName(fPrototype, name);
        fDuplicateRule = AskDuplicateAction(name);
    }
    if (fDuplicateRule == kDuplicateReplaceOne || fDuplicateRule == kDuplicateReplaceAll)
        ReplaceExisting();
    else
        SkipExisting();
}

void TImportCommand::AddNewEntity() {
    EntityViewModel& views = ImportViews();
    EntityRecordModel& records = ImportRecords();
    // Each record gets an entity of its own, and the prototype is left unchanged, since
    // StoreRecord still needs it for the name and the search when the key exists.
    TEntity* entity = views.CreateEntity(fTargetList);
    if (!entity)
        Failure(kImportNoMemory, 0);
    try {
        records.CopyFrom(entity, fPrototype);
        views.PrepareNew(entity);
        records.Insert(entity);
    } catch (...) {
        // Runs for a duplicate key too, before StoreRecord handles that failure.
        views.Release(entity);
        throw;
    }
    DoneWithNewEntity(entity);
}

void TImportCommand::DoneWithNewEntity(TEntity* entity) {
    // A list that keeps its records took the new one in when it was
    // inserted, without a use of its own: the creation's use becomes the
    // list's, or the list would hold a freed record.
    if (fTargetList && !ImportViews().KeepsEntity(fTargetList, entity))
        ImportViews().Release(entity);
}

// Skipping means doing nothing: the prototype is overwritten by the next record.
void TImportCommand::SkipExisting() {}

void TImportCommand::ReplaceExisting() {
    EntityViewModel& views = ImportViews();
    EntityRecordModel& records = ImportRecords();
    TEntity* existing = FindExisting();
    if (!existing)
        Failure(kImportNoMemory, 0);
    int32_t position = 0;
    // Set only when the existing record belongs to another list than the target. The target is
    // then told of the change separately below; otherwise no position is looked up.
    TEntityList* list = fTargetList && views.GetOwnerList(existing) != fTargetList ? fTargetList : nullptr;
    {
        void* image = views.NewRecordBuffer(existing);
        FailNil(image);
        // Gives the record buffer back on a failure too. The block closes before DoneWithExisting
        // because the disposer still needs the entity.
        struct Disposer {
            EntityViewModel& views;
            TEntity* entity;
            void* image;
            ~Disposer() { views.DisposeRecordBuffer(entity, image); }
        } disposer{views, existing, image};
        // The position is looked up while the record still has its old values; 0 means that the
        // target does not hold it.
        if (list)
            position = views.IdentityIndexOf(list, existing);
        // The buffer takes the record as it was, and Save gets it along with the changed entity.
        views.WriteRecord(existing, image);
        const int32_t id = records.GetID(existing);
        records.CopyFrom(existing, fPrototype);
        // The record keeps its own id whatever the copy brings over from the prototype: an
        // existing 42 stays 42.
        records.SetID(existing, id);
        views.Save(existing, image, position != 0);
    }
    if (list)
        records.EntityChanged(list, existing, position, false);
    DoneWithExisting(existing);
}

void TImportCommand::DoneWithExisting(TEntity* entity) { ImportViews().Release(entity); }

// Looks in the target list by id first, where positions start at 1, and then in the store through
// a fresh entity filled from the prototype. Null means that neither holds a twin. ReplaceExisting
// releases the result by DoneWithExisting in both cases.
TEntity* TImportCommand::FindExisting() {
    EntityViewModel& views = ImportViews();
    EntityRecordModel& records = ImportRecords();
    if (fTargetList) {
        const int32_t index = records.IndexOfID(fTargetList, records.GetID(fPrototype));
        if (index > 0)
            return views.GetEntity(fTargetList, index);
    }
    TEntity* found = NewPrototype();
    if (!found)
        Failure(kImportNoMemory, 0);
    try {
        records.CopyFrom(found, fPrototype);
        if (!records.ReadStoredTwin(found, fTargetList)) {
            views.Release(found);
            return nullptr;
        }
    } catch (...) {
        views.Release(found);
        throw;
    }
    return found;
}

int16_t TImportCommand::AskDuplicateAction(const std::string& name) {
    InteractWithUser(false);
    TWindow* window = NewWindowFromViewResource(kImportDuplicateView, fContext);
    FailNil(window);
    ImportWindowCloser closer{window};
    TDialogView* dialog = ImportDialogOf(window, ui::FourCC("ALRT"));
    FailNil(dialog);
    dialog->SetParameter("0", name);
    const uint32_t item = dialog->PoseModally();
    auto* all = dynamic_cast<TCheckBox*>(window->FindSubView(ui::FourCC("ALLE")));
    // The check box makes the answer last for the run. Any other way out of the dialog gives
    // kDuplicateAsk, so the record at hand is skipped and the next duplicate asks again.
    const bool forAll = all && all->IsChecked();
    if (item == ui::FourCC("OK  "))
        return forAll ? kDuplicateReplaceAll : kDuplicateReplaceOne;
    if (item == ui::FourCC("CNCL"))
        return forAll ? kDuplicateSkipAll : kDuplicateSkipOne;
    return kDuplicateAsk;
}

// --------------------------------------------------------------- the run

void TImportCommand::DoIt() {
    // Event data needs no file, indicator or bulk update. ImportRecord raises on the first bad
    // record, and the failure goes straight to the caller.
    if (!fFileMode) {
        for (int32_t n = 1; ImportRecord(n); ++n) {
        }
        if (TWindow* window = ImportWindowOf(fView))
            window->Invalidate();
        return;
    }
    // Made before the files are chosen so that CountRecords can set its maximum. When the choice
    // is cancelled, Free disposes of it.
    fProgress = NewIndicator();
    if (!ChooseFiles())
        return;
    try {
        CountRecords();
        // Every way out of the loop has to reach an EndBulkUpdate, hence the inner handler, which
        // runs before the outer one closes the file.
        BeginBulkUpdate(fView);
        try {
            if (fProgress)
                fProgress->ShowProgressWindow();
            // Cancelling is noticed between records, so none is left half stored; nothing here
            // takes back those already imported.
            for (int32_t n = 1; ImportRecord(n); ++n)
                if (fProgress && fProgress->IsCancelled())
                    break;
            if (TWindow* window = ImportWindowOf(fView))
                window->Invalidate();
        } catch (...) {
            EndBulkUpdate(fView);
            throw;
        }
        EndBulkUpdate(fView);
    } catch (...) {
        // The indicator may be null by now, as ImportRecord frees it when a record fails.
        if (fProgress)
            fProgress->CloseProgressWindow();
        CloseFile();
        throw;
    }
    if (fProgress)
        fProgress->CloseProgressWindow();
    CloseFile();
}

// ------------------------------------------------- import that empties first

void TDeleteAllImportCommand::InitDeleteAllImportCommand(int16_t command, TEvtHandler* context, TView* view,
                                                         TEntityList* target, uint8_t recordSeparator,
                                                         uint8_t fieldSeparator, uint32_t fileType,
                                                         int16_t bufferSize, int16_t tagsId, int16_t columnMapId,
                                                         int16_t fileNo) {
    InitImportCommand(command, context, view, target, recordSeparator, fieldSeparator, fileType, bufferSize, tagsId,
                      columnMapId);
    // The number that DeleteAll passes on to choose which file's records are deleted.
    fFileNo = fileNo;
}

// The question comes only once a file is open, so a cancelled choice deletes nothing. A refusal
// makes DoIt return before it reads; the open file is then closed by Free.
bool TDeleteAllImportCommand::ChooseFiles() { return TImportCommand::ChooseFiles() && AskDeleteAll(); }

bool TDeleteAllImportCommand::AskDeleteAll() {
    InteractWithUser(false);
    TWindow* window = NewWindowFromViewResource(kImportDeleteAllView, fContext);
    FailNil(window);
    ImportWindowCloser closer{window};
    TDialogView* dialog = ImportDialogOf(window, ui::FourCC("ALRT"));
    FailNil(dialog);
    if (dialog->PoseModally() != ui::FourCC("OK  "))
        return false;
    EntityViewModel& views = ImportViews();
    // Asked before anything is deleted: a read-only database ends the import here as if it had
    // been refused.
    if (views.IsDatabaseReadOnly())
        return false;
    // With neither radio button chosen, the rule from InitImportCommand stays and each duplicate
    // is asked about.
    if (auto* cluster = dynamic_cast<TCluster*>(window->FindSubView(ui::FourCC("clus")))) {
        const uint32_t radio = cluster->GetSelectedRadio();
        if (radio == ui::FourCC("REPL"))
            fDuplicateRule = kDuplicateReplaceAll;
        else if (radio == ui::FourCC("SKIP"))
            fDuplicateRule = kDuplicateSkipAll;
    }
    auto* deleteAll = dynamic_cast<TCheckBox*>(window->FindSubView(ui::FourCC("DELA")));
    if (deleteAll && deleteAll->IsChecked())
        DeleteAll();
    return true;
}

void TDeleteAllImportCommand::DeleteAll() {
    if (EntityListDatabase* database = GetEntityListDatabase()) {
        // Both the target list and the list shown in the view count, as the two may differ and
        // editors can belong to either.
        struct Lists {
            TEntityList* target;
            TEntityList* viewList;
        } lists{fTargetList, nullptr};
        if (auto* listView = dynamic_cast<TEntityTextGridView*>(fView))
            lists.viewList = listView->fEntityList;
        // Edit windows of records about to go are closed first.
        std::vector<TView*> editors;
        struct Collect {
            Lists* lists;
            std::vector<TView*>* editors;
        } collect{&lists, &editors};
        // The walk only collects: closing a window inside it could change the registrations being
        // walked.
        database->EachWindow(
            [](TView* registered, void* data) {
                auto* c = static_cast<Collect*>(data);
                auto* editor = dynamic_cast<TEntityView*>(registered);
                if (!editor || !editor->fEntity)
                    return;
                TEntityList* owner = GetEntityViewModel()->GetOwnerList(editor->fEntity);
                if (owner && (owner == c->lists->target || owner == c->lists->viewList))
                    c->editors->push_back(registered);
            },
            &collect);
        for (TView* editor : editors) {
            auto* entityView = static_cast<TEntityView*>(editor);
            // Cancelled before closing, so that no pending edit writes to a record about to be
            // deleted.
            entityView->CancelEdit();
            if (TWindow* editWindow = ImportWindowOf(entityView))
                editWindow->Close();
        }
    }
    // The stored records go first, then the rows in memory. Both steps run also without a list
    // database, where only the closing of editors is left out.
    ImportRecords().DeleteAllOfFile(fFileNo);
    if (fTargetList)
        ImportRecords().RemoveAllRows(fTargetList);
}

// The log window comes from a view resource that makes its views by class name, so this has to run
// before CreateLogView.
void InitUImportCommand() { RegisterClassName(TLogErrorView::ClassRef()); }
