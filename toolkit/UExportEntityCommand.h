// Exporting the records of a list to a file. TExportEntityCommand asks for
// the file and the format and hands the work to the command the list view
// makes for that format: TTabTextExportEntityCommand writes one line per
// record (formats 1 to 4), TXMLExportEntityCommand lets the application's
// XML writer write the document (formats 5 and 6).
//
// The tab text has no quoting, so a TAB, CR or LF inside a column text
// would split the record when it is read back; each is written as one
// blank. A file being replaced keeps its old contents until the new ones
// are complete: a cancel or a failure leaves it as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "UCommand.h"
#include "files/FileSpecs.h"

class TEntity;
class TEntityList;
class TEntityTextGridView;
class TIndicatorEvtHandler;

// Resources.
inline constexpr int16_t kEntityExportProgressString = 1012; // 'STR '
inline constexpr int16_t kEntityExportPromptString = 1013;   // 'STR '
inline constexpr int16_t kEntityExportDefaultNameString = 1014; // 'STR '

// Formats of the save dialog's menu.
inline constexpr int16_t kExportFormatText = 1;
inline constexpr int16_t kExportFormatDisplayText = 2;
inline constexpr int16_t kExportFormatTextWithHeader = 3;
inline constexpr int16_t kExportFormatDisplayTextWithHeader = 4;
inline constexpr int16_t kExportFormatXML = 5;
inline constexpr int16_t kExportFormatXMLOther = 6;

inline constexpr uint32_t kExportTextFileType = 0x54455854; // 'TEXT'
inline constexpr uint32_t kExportAnyType = 0x2A2A2A2A;      // '****'
inline constexpr uint8_t kExportFieldSeparator = 9;
inline constexpr uint8_t kExportRecordSeparator = 13;

// The application's XML writer of an export, as far as the export uses it.
// Failures are raised as the framework's.
class EntityExportWriter {
public:
    // Opens the file and starts the document.
    virtual void OpenDocument() = 0;
    // Writes the records and completes the document.
    virtual void WriteDocument() = 0;
    virtual void Free() = 0;

protected:
    ~EntityExportWriter() = default;
};

struct EntityExportRequest {
    int16_t command = 0;
    int16_t format = 0;
    files::FSSpec destination{};
    TEntityList* list = nullptr;
    bool fromView = false;
    uint32_t creator = 0;
    uint32_t fileType = 0;
};

// The application makes the writer for an export; nil when it cannot. An
// empty function (the default): no writer.
using EntityExportWriterMaker = std::function<EntityExportWriter*(const EntityExportRequest& request)>;
void SetEntityExportWriterMaker(EntityExportWriterMaker maker);

// Puts an export's contents at the destination, written beside it and
// flushed first, so that the name holds the old file (or none) until the
// new one is complete. A file being replaced (`replacing`) is renamed over;
// without one the file is linked into place (mode 0600) and a file that
// appeared meanwhile is not overwritten. PutExportFile answers 0 or an
// errno value; WriteExportFile raises it and adds type and creator where
// the file system keeps them. No partial file stays behind.
int PutExportFile(const files::FSSpec& destination, std::string_view contents, bool replacing);
void WriteExportFile(const files::FSSpec& destination, std::string_view contents, bool replacing, uint32_t fileType,
                     uint32_t creator);

class TExportEntityCommand : public TCommand {
    MA_DECLARE_CLASS(TExportEntityCommand)
public:
    void DoIt() override;
    virtual void InitExportEntityCommand(int16_t command, TView* view, uint32_t creator, int16_t columnMapId);
    // The save dialog; false when the user cancelled it.
    virtual bool ChooseDestination();
    virtual std::string GetPrompt();
    virtual std::string GetDefaultFileName();
    virtual TCommand* MakeTabTextCommand();
    virtual TCommand* MakeXMLCommand();

    files::FSSpec fDestination{};
    int16_t fFormat = kExportFormatText;
    uint32_t fCreator = 0;
    int16_t fColumnMapId = -1;
};

class TTabTextExportEntityCommand : public TCommand {
    MA_DECLARE_CLASS(TTabTextExportEntityCommand)
public:
    void Free() override;
    void DoIt() override;
    virtual void InitTabTextExportEntityCommand(int16_t command, TEntityList* list, bool fromView,
                                                uint8_t recordSeparator, uint8_t fieldSeparator, uint32_t creator,
                                                uint32_t fileType, int16_t columnMapId,
                                                const files::FSSpec& destination, int16_t format);
    virtual TIndicatorEvtHandler* NewIndicator();
    // Notes whether a file is being replaced and starts the contents empty.
    virtual void CreateFile();
    virtual void AppendText(std::string_view text, uint8_t separator);
    virtual void WriteHeaderLine(TEntity* entity);
    virtual void WriteEntityLine(TEntity* entity);
    virtual void ExportRecords();
    virtual void ExportEntity(TEntity* entity);
    virtual std::string GetProgressMessage();
    virtual void ReadColumnMap(int16_t id);
    virtual void DefaultColumnMap();
    virtual void SetColumnMap(std::vector<int16_t> map);
    virtual void ColumnMapFromView();

    TIndicatorEvtHandler* fProgress = nullptr;
    TEntityList* fEntityList = nullptr;
    uint8_t fRecordSeparator = kExportRecordSeparator;
    uint8_t fFieldSeparator = kExportFieldSeparator;
    files::FSSpec fDestination{};
    uint32_t fCreator = 0;
    uint32_t fFileType = kExportTextFileType;
    // The line being built; reused for every record.
    std::string fLine;
    std::vector<int16_t> fColumnMap;
    int16_t fFormat = kExportFormatText;
    bool fFromView = false;
    // The lines written so far, and whether a file of the name was there.
    std::string fContents;
    bool fReplacing = false;

private:
    TEntityTextGridView* ListView();
    // Puts the contents in place: beside the old file first, then renamed
    // over it.
    void WriteContents();
};

class TXMLExportEntityCommand : public TCommand {
    MA_DECLARE_CLASS(TXMLExportEntityCommand)
public:
    void DoIt() override;
    virtual void InitXMLExportEntityCommand(int16_t command, TEntityList* list, bool fromView, uint32_t creator,
                                            uint32_t fileType, const files::FSSpec& destination, int16_t format);
    virtual EntityExportWriter* MakeWriter();

    TEntityList* fEntityList = nullptr;
    files::FSSpec fDestination{};
    uint32_t fCreator = 0;
    uint32_t fFileType = kExportTextFileType;
    int16_t fFormat = kExportFormatXML;
    bool fFromView = false;
};

// Registers the export classes with the class registry.
void InitUExportEntityCommand();
