// Exporting entries: the tab text of the entry views carries each entry's
// category splits in its split column (field 38, for templates 40), in the
// form the entry import reads back; an account book adds the statement
// formats MT940 (7) and camt (8) to the export's choice.
#pragma once

#include <cstdint>
#include <string>

#include "UExportEntityCommand.h"

class TKontoeintrag;

inline constexpr int16_t kKontoeintragExportCommand = 2320;
inline constexpr int16_t kExportFormatMT940 = 7;
inline constexpr int16_t kExportFormatCamt = 8;

// What a view that shows an account book makes for the statement formats.
class KontobuchStatementExports {
public:
    virtual TCommand* MakeMT940ExportCommand(int16_t command, const files::FSSpec& file, uint32_t creator) = 0;
    virtual TCommand* MakeCamtExportCommand(int16_t command, const files::FSSpec& file, uint32_t creator) = 0;

protected:
    ~KontobuchStatementExports() = default;
};

class TKontoeintragTabTextExportEntityCommand : public TTabTextExportEntityCommand {
    MA_DECLARE_CLASS(TKontoeintragTabTextExportEntityCommand)
public:
    void WriteEntityLine(TEntity* entity) override;

    virtual void InitKontoeintragTabTextExportEntityCommand(int16_t command, TEntityList* list,
                                                            uint8_t splitFieldSeparator, uint8_t splitSeparator,
                                                            int16_t splitColumn, int16_t format,
                                                            const files::FSSpec& file, int16_t columnResource,
                                                            uint32_t fileType, uint32_t creator,
                                                            uint8_t fieldSeparator, uint8_t recordSeparator,
                                                            bool fromView);
    virtual void WriteSplits(TKontoeintrag* entry, uint8_t separator);

    int16_t fSplitColumn = 38;
    uint8_t fSplitFieldSeparator = '|';
    uint8_t fSplitSeparator = 0xD7;
};

class TKontoeintragExportEntityCommand : public TExportEntityCommand {
    MA_DECLARE_CLASS(TKontoeintragExportEntityCommand)
public:
    void DoIt() override;
    virtual void InitKontoeintragExportEntityCommand(TEvtHandler* context, TEntityList* list, TView* view);
    virtual TCommand* MakeMT940ExportCommand();
    virtual TCommand* MakeCamtExportCommand();
    // The command for the chosen format and file.
    virtual TCommand* MakeFormatCommand();
};

// The entry views' tab text export with the splits in the given column.
TCommand* NewKontoeintragTabTextExport(int16_t command, TEntityList* list, int16_t splitColumn, int16_t format,
                                       const files::FSSpec& file, int16_t columnResource, uint32_t creator);

void InitUKontoeintragExportEntityCommand();
