// Importing entries and templates from delimited text. On the toolkit's
// import the entries add their category splits: one column of the line
// (entry field 38, for templates 40) holds every split of the entry, each
// ended by the split separator (0xD7), its fields joined by '|'. The
// exported text of the entry views has the same form.
//
// The scripting events 2024 (entries) and 2026 (templates) import a file or
// the text they carry through TAEKontoeintragImportCommand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UImportCommand.h"
#include "files/FileSpecs.h"

class TEntityList;
class TKontoeintrag;
class TKontoeintragKategorie;
namespace ae {
class AppleEvent;
}

inline constexpr int16_t kKontoeintragSplitSpalte = 38;
inline constexpr int16_t kVorlageSplitSpalte = 40;
inline constexpr uint8_t kSplitFeldTrenner = '|';
inline constexpr uint8_t kSplitTrenner = 0xD7;
inline constexpr int16_t kKontoeintragImportPuffer = 4048;
inline constexpr int16_t kKontoeintragImportTags = 2300;
// The error code of the entry events: 40136 read as a 16-bit value.
inline constexpr int16_t kKontoeintragEventFehler = static_cast<int16_t>(40136 - 65536);
inline constexpr int32_t kEintragsEvent = 2024;
inline constexpr int32_t kVorlagenEvent = 2026;

// ---- the split column as text

// The next split of a split column from `position`: one split separator
// there is skipped, the split runs to the next separator or the column's
// end, and `position` moves to where it ended. False when nothing is left.
bool NaechsterSplit(std::string_view column, int32_t& position, uint8_t splitSeparator, std::string_view& split);
// The pieces of one split, cut at each field separator; every piece is cut
// to 255 bytes as any imported field.
std::vector<std::string_view> SplitStuecke(std::string_view split, uint8_t fieldSeparator);

// Whether a file holds entries as the text export writes them in the
// entries' own column order: its first line has exactly the entry's
// columns, separated by tabs. `zentavo --import` sends such a file to the
// entry import.
bool IsKontoeintragTextFile(const std::string& path);

// What an import event asks for, read from its parameters.
struct KontoeintragEventAuftrag {
    int16_t splitColumn = kKontoeintragSplitSpalte;
    uint8_t fieldSeparator = 9;
    bool separatorGiven = false;
    int16_t duplicateRule = kDuplicateAsk;
    bool fileGiven = false;
    files::FSSpec file{};
    std::string text;
};
// Reads 'ZTTB', 'savo' and the direct object (a file, or text); a direct
// object that is neither fails with the conversion error. A text without
// a separator named and without a tab is taken as joined by 0xB4.
KontoeintragEventAuftrag LeseKontoeintragEvent(int32_t message, const ae::AppleEvent& event, uint8_t fieldSeparator);

class TKontoeintragImportCommand : public TImportCommand {
    MA_DECLARE_CLASS(TKontoeintragImportCommand)
public:
    void Free() override;
    int16_t SplitFields(int32_t recordNumber) override;
    int16_t ImportField(int16_t column, int32_t offset, int32_t length) override;
    void DoneWithNewEntity(TEntity* entity) override;

    virtual void InitKontoeintragImportCommand(int16_t command, TEvtHandler* document, uint8_t splitFieldSeparator,
                                               uint8_t splitSeparator, int16_t splitColumn, int16_t columnResource,
                                               int16_t tagList, uint32_t fileType, uint8_t fieldSeparator,
                                               uint8_t recordSeparator, TEntityList* list, TView* view);
    virtual void ImportSplits(TKontoeintrag* entry);
    // 0 when the split was taken whole, else the error of its first refused
    // piece or -1 when it is incomplete.
    virtual int16_t ImportOneSplit();
    virtual int16_t ImportSplitField(int16_t field, int32_t start, int32_t length);
    virtual bool CheckSplit();
    virtual bool NextSplit();
    virtual void StoreSplit();

    // The split column in the current line, and the split being read.
    int32_t fSplitStart = 0;
    int32_t fSplitLength = 0;
    int32_t fSplitPosition = 0;
    int32_t fCurrentSplitStart = 0;
    int32_t fCurrentSplitLength = 0;
    TKontoeintragKategorie* fSplit = nullptr;
    int16_t fSplitColumn = kKontoeintragSplitSpalte;
    uint8_t fSplitFieldSeparator = kSplitFeldTrenner;
    uint8_t fSplitSeparator = kSplitTrenner;

protected:
    // The bytes of the current line.
    std::string_view CurrentLine() const;
};

class TAEKontoeintragImportCommand : public TKontoeintragImportCommand {
    MA_DECLARE_CLASS(TAEKontoeintragImportCommand)
public:
    bool ChooseFiles() override;
    virtual void InitAEKontoeintragImportCommand(int32_t message, const ae::AppleEvent& event, int16_t columnResource,
                                                 int16_t tagList, int16_t errorCode, uint8_t fieldSeparator,
                                                 TEntityList* list, TView* view);

    files::FSSpec fEventFile{};
    bool fHasEventFile = false;
};

// Runs the import of event 2024 or 2026 into a new list of entries or
// templates; failures pass on to the event.
void ImportKontoeintraegeFromEvent(int32_t message, const ae::AppleEvent& event);

void InitUKontoeintragImportCommand();
