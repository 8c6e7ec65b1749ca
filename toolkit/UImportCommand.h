// Importing records from delimited text: one record per line, fields
// separated by a separator byte, no quoting. TImportCommand maps the file's
// columns onto the fields of the record kind, converts each text through
// the record, checks, stores and resolves duplicates with the user, and
// writes every refused field or record into the error-log window.
// TDeleteAllImportCommand adds a start dialog that can empty the data file
// first and fix the duplicate rule for the whole import.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UCommand.h"
#include "UTEView.h"
#include "files/FileSpecs.h"

class TEntity;
class TEntityList;
class TIndicatorEvtHandler;
class TTagtextList;

inline constexpr int16_t kImportCommand = 1011;
inline constexpr int16_t kImportBufferSize = 1024;
inline constexpr uint8_t kImportRecordSeparator = 13;
inline constexpr uint8_t kImportFieldSeparator = 9;
inline constexpr uint32_t kImportFileType = 0x54455854; // 'TEXT'

// Duplicate rules.
inline constexpr int16_t kDuplicateAsk = 0;
inline constexpr int16_t kDuplicateReplaceOne = 1;
inline constexpr int16_t kDuplicateSkipOne = 2;
inline constexpr int16_t kDuplicateSkipAll = 3;
inline constexpr int16_t kDuplicateReplaceAll = 4;

// Resources.
inline constexpr int16_t kImportProgressString = 1015;  // 'STR '
inline constexpr int16_t kImportFieldErrorString = 1016; // 'STR ': ^1 text, ^2 record, ^3 column
inline constexpr int16_t kImportLogHeaderString = 1017;  // 'STR ': ^0 date and time, ^1 window title
inline constexpr int16_t kImportLogLines = 1010;         // 'STR#': 1 refused, 2 remarks, 3 overlong line
inline constexpr int16_t kImportDuplicateView = 1020;
inline constexpr int16_t kImportLogView = 1021;
inline constexpr int16_t kImportDeleteAllView = 1023;

// The end-of-file code that ends an import quietly.
inline constexpr int32_t kImportEndOfFile = -39;
// A file handed to the import that is not of its file type.
inline constexpr int32_t kImportNotOfFileType = -20006;

// The text view of the error-log window; at most one is current for the
// whole program.
class TLogErrorView : public TTEView {
    MA_DECLARE_CLASS(TLogErrorView)
public:
    void Free() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    // Appends the Mac Roman text at the end; optionally selects it and
    // scrolls it into view.
    virtual void AppendText(std::string_view text, bool select, bool scroll);
};

// The current error log; nil when none is open.
TLogErrorView* CurrentLogErrorView();

class TImportCommand : public TCommand {
    MA_DECLARE_CLASS(TImportCommand)
public:
    void Free() override;
    void DoIt() override;

    virtual void InitImportCommand(int16_t command, TEvtHandler* context, TView* view, TEntityList* target,
                                   uint8_t recordSeparator, uint8_t fieldSeparator, uint32_t fileType,
                                   int16_t bufferSize, int16_t tagsId, int16_t columnMapId);
    virtual TIndicatorEvtHandler* NewIndicator();
    // Opens the chosen file; false when there is none to read.
    virtual bool ChooseFiles();
    // Opens a file a script or the command line named instead of asking:
    // one not of the import's file type fails with -20006; an error while
    // opening is shown and ends the import (false).
    virtual bool OpenGivenFile(const files::FSSpec& file);
    virtual void CountRecords();
    virtual bool IsRecordEnd(uint8_t byte);
    virtual void ReadRecord();
    virtual bool ImportRecord(int32_t recordNumber);
    virtual void StoreRecord();
    // 0 stored, -1 refused (skipped), -2 stop.
    virtual int16_t SplitFields(int32_t recordNumber);
    virtual int16_t ImportField(int16_t column, int32_t offset, int32_t length);
    virtual bool SetFieldText(int16_t column, std::string_view text);
    virtual TEntity* NewPrototype();
    virtual bool CanInsertDirectly();
    virtual void AddNewEntity();
    virtual void ReplaceExisting();
    virtual void DoneWithNewEntity(TEntity* entity);
    virtual void DoneWithExisting(TEntity* entity);
    virtual TEntity* FindExisting();
    virtual void SkipExisting();
    virtual int16_t LogFieldError(int16_t column, std::string_view text);
    virtual int16_t AskDuplicateAction(const std::string& name);
    virtual std::string GetProgressMessage();
    virtual void ReadColumnMap(int16_t id);
    virtual void SetColumnMap(std::vector<int16_t> map);
    virtual void DefaultColumnMap();
    virtual void ReadTags(int16_t id);
    // The text of an event in place of a file: imported without file
    // choice, progress or bulk update; refusals fail with codes from the
    // error base.
    virtual void SetEventData(std::string_view data, int16_t errorBase, int16_t duplicateRule);
    virtual TLogErrorView* CreateLogView();
    virtual TLogErrorView* GetLogView();
    virtual void ShowLogWindow();
    virtual bool CheckImportedRecord();
    virtual void WriteLogHeader();

    // The number the log gives the record being read: progress value + 1,
    // or 1 without progress.
    int32_t LoggedRecordNumber();

    TEntityList* fTargetList = nullptr;
    uint8_t fRecordSeparator = kImportRecordSeparator;
    uint8_t fFieldSeparator = kImportFieldSeparator;
    uint32_t fFileType = kImportFileType;
    TIndicatorEvtHandler* fProgress = nullptr;
    int16_t fFileRef = 0;
    std::vector<uint8_t> fBuffer;
    int32_t fBufferSize = kImportBufferSize;
    int32_t fRecordLength = 0;
    TEntity* fPrototype = nullptr;
    int16_t fDuplicateRule = kDuplicateAsk;
    std::vector<int16_t> fColumnMap;
    TTagtextList* fTags = nullptr;
    int16_t fErrorBase = -1;
    bool fFileMode = true;
    bool fHeaderPending = true;
    bool fSkipEmptyLines = true;
    bool fEndedBySeparator = false;
    TLogErrorView* fLogView = nullptr;

    // Where the next file read starts, and whether the record just read
    // was longer than the buffer (read to its end and not imported).
    int32_t fFilePosition = 0;
    bool fRecordTooLong = false;
    // Event mode: the event's text, and where the current record starts.
    std::string fEventData;
    int32_t fEventOffset = 0;
    bool fEventStarted = false;

protected:
    // Subclasses that open their own file replace the one open.
    bool FileIsOpen() const { return fFileRef != 0; }
    void CloseFile();
    // Opens the file for reading in place of the one open; an error is
    // shown (false).
    bool OpenFileForReading(const files::FSSpec& file);

private:
    // The offset of the first record end in the bytes; `length` when none.
    int32_t ScanToRecordEnd(const uint8_t* bytes, int32_t length);
    void LogLine(std::string_view line);
};

class TDeleteAllImportCommand : public TImportCommand {
    MA_DECLARE_CLASS(TDeleteAllImportCommand)
public:
    bool ChooseFiles() override;
    virtual void InitDeleteAllImportCommand(int16_t command, TEvtHandler* context, TView* view, TEntityList* target,
                                            uint8_t recordSeparator, uint8_t fieldSeparator, uint32_t fileType,
                                            int16_t bufferSize, int16_t tagsId, int16_t columnMapId,
                                            int16_t fileNo);
    virtual bool AskDeleteAll();
    // Empties the data file: the edit windows of its records are closed,
    // its records deleted and the target list's rows removed.
    virtual void DeleteAll();

    int16_t fFileNo = 0;
};

void InitUImportCommand();
