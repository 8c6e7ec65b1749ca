// DTAUS payment files: the record format as the application writes and
// checks it, the writer that turns groups of pending orders into sets of a
// file, and the check that reads a file set by set and shows what it holds.
//
// A set is an A record (header), one C record per payment and an E record
// (counts and check sums); a file may hold several sets one after the other.
// Records are written in blocks of 128 bytes: A and E take one block each, a
// C record (187 bytes plus 29 per extension part, at most 15 parts) two or
// more. Every text goes through the 'STR ' 2710 byte map on the way out and
// through 2711 or 2712 on the way in; the maps are made at build time from
// the kernel's DTA character table, so both writers agree byte for byte.
//
// Files are written only whole (platform/files): a set is built in memory,
// and the new file, or the old file with the set appended, is written beside
// the target, flushed and renamed over it. The reporter hears of success only
// once the file is complete on disk; a failure leaves the old file as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "UCommand.h"
#include "UFormPrintHandlers.h"
#include "UPrinting.h"
#include "UMultiLineText.h"
#include "UNumbers.h"
#include "UObject.h"
#include "UWaehrungCode.h"
#include "files/FileSpec.h"

class TList;
class TEigenkonto;
class TWindow;
class TDTACheckGridView;

// ---- resources and numbers of the payment files

inline constexpr int16_t kDTAWriteTable = 2710;   // 'STR ': Mac OS Roman to DTA
inline constexpr int16_t kDTAReadTable1 = 2711;   // 'STR ': DTA to Mac OS Roman (DTAUS1)
inline constexpr int16_t kDTAReadTable0 = 2712;   // 'STR ': the same for DTAUS0 files
inline constexpr int16_t kDTASavePrompt = 2700;   // 'STR ': prompt of the save dialog
inline constexpr int16_t kDTADescription = 2702;  // 'STR ': start of a set's description
inline constexpr int16_t kDTAFailureText = 2703;  // 'STR ': "^0" is the error's text
inline constexpr int16_t kDTACurrencyText = 2704; // 'STR ': "^0" is a currency DTAUS cannot carry
inline constexpr int16_t kDTACancelText = 2705;   // 'STR ': the text of a cancelled set
inline constexpr int16_t kDTASaveChoices = 2700;  // 'STR#': new file, append to a file
inline constexpr int16_t kDTAItemTexts = 2701;    // 'STR#': the lines of the check's items
inline constexpr int16_t kDTAItemLabels = 2702;   // 'STR#': the labels of the C items
inline constexpr int16_t kDTACheckAlert = 2703;   // alert of a broken rule
inline constexpr int16_t kDTACheckView = 2702;    // view of a check's results window
inline constexpr int16_t kDTACheckMenu = 37;      // menu of the results window

inline constexpr int16_t cDTAWrite = 2711;       // the save dialog of the writer
inline constexpr int16_t cDTACheck = 2042;       // check a DTAUS file; the append dialog too
inline constexpr int16_t cDTAImportSelected = 2710;
inline constexpr int16_t cDTAImportAll = 2712;
inline constexpr int16_t cDTAPrintNote = 2720;

inline constexpr uint32_t kDTAFileType1 = 0x44544131; // 'DTA1'
inline constexpr uint32_t kDTAFileType0 = 0x44544130; // 'DTA0'
inline constexpr uint32_t kDTACreator = 0x5A545639;   // 'ZTV9'

// A rule of the file check is broken (with alert 2703); a file of unknown
// kind.
inline constexpr int32_t kDTACheckFailed = -49;
inline constexpr int32_t kDTAUnknownKind = -37;

inline constexpr int32_t kDTABlock = 128;
inline constexpr int32_t kDTACBasis = 187;
inline constexpr int32_t kDTAExtension = 29;
inline constexpr int32_t kDTAMaxExtensions = 15;
inline constexpr int32_t kDTAMaxPurposeParts = 13; // purpose lines 2 to 14

// ---- shared routines

// The text without leading and trailing blanks.
std::string TrimBlanks(std::string_view text);
// The text without trailing blanks.
std::string TrimRightBlanks(std::string_view text);
// The text cut to `width`, or padded on the right with `fill` up to it.
std::string PadRight(std::string_view text, size_t width, char fill);
// The text padded on the left with `fill` up to `width`; a longer text stays
// as it is.
std::string PadLeft(std::string_view text, size_t width, char fill);
std::string FillString(size_t count, char c);
std::string NumberToZeroPadded(int64_t value, size_t width);
// A whole-number double (cents, a sum of account numbers) as digits,
// rounded to the nearest whole number first.
std::string AmountToZeroPadded(double value, size_t width);
// Maps every byte b of the text to byte b of the 256-byte map 'STR ' `table`.
// A missing or short map raises -192: writing unmapped text would put
// characters into a file that the bank refuses.
void MapDTACharacters(std::string& text, int16_t table);
// The read table of a file: 2711 for type 'DTA1' or a name DTAUS1, 2712 for
// 'DTA0' or DTAUS0 (the name before its first ".", any case), else 0.
int16_t GetDTAFileKind(uint32_t fileType, std::string_view name);

// ---- records

// What the A record takes from the set's first entry.
struct DTAKopf {
    bool lastschrift = false;      // "LK" when the first entry has kind 3, else "GK"
    std::string bankleitzahl;      // of the own account, digits
    std::string kundenName;        // own account name
    DMYLong erstellung = kNoDate;  // creation date
    std::string kontonummer;       // own account number, digits
    std::string referenz;          // DTA reference number, digits ("" for none)
    DMYLong ausfuehrung = kNoDate; // execution date (none: blank)
    WaehrungCode waehrung = kWaehrungEUR;
};

// What a C record takes from one entry; texts in Mac OS Roman, unmapped.
struct DTAPosten {
    std::string empfaengerBLZ;     // digits
    std::string empfaengerKonto;   // digits
    std::string textschluessel;    // key and extension, five digits
    WaehrungCode waehrung = kWaehrungEUR;
    double cents = 0;              // amount in whole cents
    std::string eigeneBLZ;
    std::string eigenesKonto;
    std::string empfaengerName;
    std::string auftraggeberName;
    std::vector<std::string> verwendungszweck; // lines 1, 2, ... as the entry has them
};

// The number of extension parts of the C record (at most 15).
int32_t DTAExtensionCount(const DTAPosten& posten);
// 128-byte blocks of a C record of length `length`.
int32_t DTACRecordBlocks(int32_t length);
// The records as text before the byte map: A and E 128 characters, C a
// whole number of blocks.
std::string DTAARecord(const DTAKopf& kopf);
std::string DTACRecord(const DTAPosten& posten);
struct DTASummen {
    int32_t count = 0;
    int64_t konten = 0; // sum of the payee account numbers
    int64_t blz = 0;    // sum of the payee bank codes
    double cents = 0;   // sum of the amounts
};
std::string DTAERecord(const DTASummen& summen, WaehrungCode setWaehrung);

// The number of complete sets in a file's bytes: from the start, an A block,
// then records up to one of type "E", C records skipped by their length.
// Stops at the first record that does not fit the file.
int32_t CountDTASets(std::span<const uint8_t> file);

// ---- the writer

// The data of one accompanying note: the set's control data as written.
struct DTANoteData {
    int16_t setNumber = 0;
    std::string referenz;
    DTAKopf kopf;
    DTASummen summen;
    std::string fileName;
};

inline constexpr int16_t kDTANoteView = 2700;      // 'view': the note form
inline constexpr int16_t kDTANoteAlert = 2704;     // shown before the notes are paginated
inline constexpr int16_t kDTANoteKindTexts = 2708; // 'STR#': 1 a debit set, 2 a credit set
inline constexpr int16_t cDTAPrintNotes = 178;

// Prints one note per set on the note form (view 2700), one page each in
// the order the notes were added.
class TDTAPrintHandler : public TAppendJobPrintHandler {
    MA_DECLARE_CLASS(TDTAPrintHandler)
public:
    void Free() override;
    TCommand* Print(int16_t command, bool& notCancelled) override;
    int16_t GetLastPageNumber() override { return 32767; }
    std::string GetPrintTitle() override { return fTitle; }
    void DrawPage(int16_t page) override;
    void FocusOnPage(int16_t page) override;

    // `alertID` is shown before the notes are paginated (-1: none).
    virtual void InitDTAPrintHandler(TEvtHandler* document, int16_t alertID);
    virtual void FillPage(int32_t note);
    virtual void AddNote(const DTANoteData& note);
    // Prints the notes at once with a note print command that takes this
    // handler over: the caller no longer holds it afterwards.
    virtual void PrintNotes();

    std::string fTitle;
    std::vector<DTANoteData> fNotes;
    TView* fFormView = nullptr;
    int32_t fPrintRequests = 0;
};

// Owns its handler: freeing the command frees the handler first.
class TDTAPrintCommand : public TPrintCommand {
    MA_DECLARE_CLASS(TDTAPrintCommand)
public:
    void Free() override;
    virtual void InitDTAPrintCommand(int16_t command, TDTAPrintHandler* handler);
};

struct DTACheckedSet;
// The note of a checked set, rebuilt from the texts of its A and E items
// by the templates of list 2701 (the own account by bank code and account
// number, today for a date that does not parse).
DTANoteData NoteFromCheckedSet(const DTACheckedSet& set);

// Hears what became of each set: a failure text for every entry of a set
// that failed, or one success report for a set that is on disk.
class TDTAReporter : public TMAObject {
    MA_DECLARE_CLASS(TDTAReporter)
public:
    virtual void ReportDTAFailure(TMAObject* entry, const std::string& text);
    virtual void ReportDTASuccess(const std::string& text, TList* entries, WaehrungCode currency,
                                  const std::string& status1, const std::string& status2, DMYLong date);
};

class TDTAOutputHandler : public TMAObject {
    MA_DECLARE_CLASS(TDTAOutputHandler)
public:
    void Free() override;

    virtual void InitDTAOutputHandler();
    // Writes the entries as one set (see the unit's comment); the reporter
    // hears of every entry either way.
    virtual void WriteDTAFile(TList* entries, TDTAReporter* reporter);
    virtual bool EnsurePrintHandler();
    // Asks for the file: a new one, one to replace, or one to append to
    // (whose contents are read and whose sets are counted). True when a
    // file was chosen.
    virtual bool ChooseOutputFile();
    // Maps the text through table 2710 and adds it to the set being built.
    virtual void WriteString(const std::string& text);
    virtual void WriteARecord();
    virtual void WriteCRecord(TMAObject* entry);
    virtual void WriteERecord();
    virtual void AddNoteData();
    virtual std::string GetDescription();
    virtual int32_t CountSets();
    virtual void PrintNotes();

    // Where the writer reads entries: the default implementations ask the
    // entry (a TKontoeintrag) and its own account.
    virtual void GetKopf(TMAObject* first, DTAKopf& kopf);
    virtual void GetPosten(TMAObject* entry, DTAPosten& posten);
    // The first entry's column texts 1 and 2, separated by a blank.
    virtual std::string GetSetText(TMAObject* first);
    // Puts the built set into the chosen file: whole file beside it,
    // flushed, renamed over it. Raises the file error.
    virtual void StoreFile();

    TMAObject* fFirstEntry = nullptr;
    TEigenkonto* fEigenkonto = nullptr;
    int32_t fCount = 0;
    // Sums of up to 17 digits: kept as whole numbers, which a double is not
    // beyond 2^53.
    int64_t fBLZSumme = 0;
    int64_t fKontoSumme = 0;
    double fBetragSumme = 0;
    int16_t fSetNumber = 1;
    std::string fReferenz;
    int16_t fFileRef = 0;
    files::FSSpec fFile{};
    bool fAppended = false;
    TDTAPrintHandler* fPrintHandler = nullptr;

    // The path chosen, whether a file is there to be replaced, the bytes of
    // the file appended to and of the set being built, and the set's header.
    std::string fPath;
    bool fReplacing = false;
    std::vector<uint8_t> fExisting;
    std::string fSet;
    DTAKopf fKopf;
    // The text of a failure that says more than its error code.
    std::string fFailureReason;
};

// ---- the check

// One set as the check found it: the texts of its items (A, C..., E).
struct DTACheckedSet {
    int16_t setNumber = 0;
    std::string title; // the file's name, ": " and the set number
    std::vector<std::string> items;
    std::vector<int16_t> itemLines; // text lines of each item's row
    // The fields of each C record as read, in the order of the C items
    // (item i + 1 is posten[i]): the import takes them from here, never
    // back from the items' display text.
    std::vector<DTAPosten> posten;
    DTAKopf kopf;
    DTASummen summen;
};

class TDTACheckCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TDTACheckCommand)
public:
    void DoIt() override;

    virtual void InitDTACheckCommand(int16_t command);
    virtual void CheckSet(int16_t setNumber);
    virtual void ReadBlock(std::string& block, int32_t& position);
    virtual std::string GetField(const std::string& block, int32_t& position, int32_t width);
    virtual int64_t GetNumber(const std::string& fieldName, int32_t width);
    virtual uint32_t GetBLZ(const std::string& fieldName);
    virtual double GetAmount(const std::string& fieldName, int32_t width);
    virtual double GetNumberDouble(const std::string& fieldName, int32_t width);
    virtual DMYLong GetDate(const std::string& fieldName, bool optional, int32_t yearWidth);
    virtual bool CheckCRecord();
    virtual void CheckARecord(int16_t setNumber);
    virtual void CheckERecord();
    virtual bool OpenFile();
    virtual bool ChooseFile(files::FSSpec& file);
    [[noreturn]] virtual void Fail(const std::string& found, const std::string& expected,
                                   const std::string& fieldName);
    virtual void Expect(const std::string& found, const std::string& expected, const std::string& fieldName);

    // Shows a checked set: the results window of view 2702 when the
    // resources have it. Tests look at the sets instead.
    virtual void ShowSet(DTACheckedSet& set);
    // The results window of a set: nil when the resources have no view 2702.
    virtual TWindow* OpenResultsWindow(DTACheckedSet& set);
    // Reads the bytes of a file for the check without a dialog (the file
    // choice and the reading of the Finder's files go through here too).
    virtual void CheckBytes(std::span<const uint8_t> bytes, int16_t table, std::string_view fileName);

    int16_t fFileRef = static_cast<int16_t>(0x8002);
    int16_t fTable = -1;
    files::FSSpec fFile{};
    int64_t fKontoSumme = 0;
    int64_t fBLZSumme = 0;
    double fBetragSumme = 0;
    int32_t fCCount = 0;
    WaehrungCode fWaehrung = kWaehrungDEM;

    // The file's bytes, the read position, the current block and the place
    // in it; the set being checked and the sets checked so far.
    std::vector<uint8_t> fBytes;
    size_t fFilePosition = 0;
    std::string fBlock;
    int32_t fBlockPosition = 0;
    std::string fFileName;
    DTACheckedSet fSet;
    std::vector<DTACheckedSet> fCheckedSets;
    std::vector<TWindow*> fWindows;
    // Prefix of the C record's field names ("2. ").
    std::string fFieldPrefix;
};

class TDTACheckCommandWithOutUser : public TDTACheckCommand {
    MA_DECLARE_CLASS(TDTACheckCommandWithOutUser)
public:
    bool ChooseFile(files::FSSpec& file) override;
    virtual void InitWithFile(int16_t command, const files::FSSpec& file);

    files::FSSpec fGivenFile{};
};

// The results window of one checked set: a grid of the set's items over a
// dialog view with the buttons 'ImpA' and 'ImpS'. While the window is
// active its menu 37 is in the menu bar.
class TDTACheckDialogView : public TView {
    MA_DECLARE_CLASS(TDTACheckDialogView)
public:
    void Activate(bool active) override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    // The grid's selection changed: 'ImpS' follows it.
    virtual void SelectionChanged(bool hasSelection);

    TDTACheckGridView* fGrid = nullptr;
};

// Imports the C items of a results grid (all or the selected ones); set by
// the unit that imports payment files.
using DTAListImportProc = void (*)(TDTACheckGridView* grid, bool selectedOnly);
void SetDTAListImport(DTAListImportProc proc);

class TDTACheckGridView : public TMultilineTextView {
    MA_DECLARE_CLASS(TDTACheckGridView)
public:
    void Free() override;
    void DoSetupMenus() override;
    TCommand* DoMenuCommand(int16_t command) override;
    void SetSelection(const cg::Shape& cells, bool extend, bool add, bool redraw) override;
    // The item's lines end in carriage returns, as copied rows keep them;
    // drawn, each is a line of its own.
    void DrawCell(cg::Context* context, const CGRect& rect, GridCell cell) override;
    // Shows the set's items, one multi-line row each.
    virtual void ShowCheckedSet(const DTACheckedSet& set);

    TDTACheckDialogView* fDialogView = nullptr;
    DTACheckedSet fCheckedSet;
};

// Draws a row item whose lines end in carriage returns, each line a line of
// its own (the check grid and the payment-file import list).
void DrawItemLines(TMultilineTextView& view, cg::Context* context, const CGRect& rect, GridCell cell);

void InitUDTA();
