// Saved views: named, stored searches over account entries. A view selects
// by own account, entry kind, entry state, a search date range and the entry
// file (1 the orders outside the account book, 'KONT'; 2 the account book,
// 'KNTA'), then by up to five criteria rows that compare entry columns with
// typed values. Views are records of data file 105; a transient variant is
// never stored and cleans up the settings kept for its id when it goes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UCommand.h"
#include "UControl.h"
#include "UEntityCommands.h"
#include "UEntityChooser.h"
#include "UInMenue.h"
#include "UInMenueListDeleteCommand.h"
#include "UNumbers.h"
#include "UZentavoViews.h"

class TEigenkonto;
class TKontoeintrag;
class TWindow;
class TEntityTextGridView;

inline constexpr uint32_t kSichtType = 0x53434854; // 'SCHT'
inline constexpr int16_t kSichtFile = 105;
inline constexpr int32_t kSichtRecordLength = 1372;
inline constexpr int16_t kSichtIDCounter = 2550;
inline constexpr int16_t kSichtNameLength = 31;
inline constexpr int16_t kSichtMaxRows = 5;
inline constexpr int16_t kSichtValueLength = 255;
inline constexpr int16_t kSichtColumnCount = 28;

// Resources of the kind.
inline constexpr int16_t kSichtStrList = 2550;     // 'STR#' column titles
inline constexpr int16_t kSichtNamePrefix = 2551;  // 'STR ' of a new view's name
inline constexpr int16_t kSichtMessages = 2552;    // 'STR#': 1 name used, 2 reserved name
inline constexpr int16_t kSichtReservedName1 = 2952; // 'STR '
inline constexpr int16_t kSichtReservedName2 = 2953; // 'STR '
inline constexpr int16_t kSichtAccountMap = 2550;  // 'TMAP' and 'TAGs' of accounts -1 and 0
inline constexpr int16_t kSichtFieldTypes = 2553;  // 'PMAP': field number, type
inline constexpr int16_t kSichtKindMenu = 2560;
inline constexpr int16_t kSichtDateRangeMenu = 2561;
inline constexpr int16_t kSichtStateMenu = 2562;
inline constexpr int16_t kSichtFileMenu = 2563;
inline constexpr int16_t kSichtFieldMenu = 2564;
inline constexpr int16_t kSichtTextOperatorMenu = 2565;
inline constexpr int16_t kSichtNumberOperatorMenu = 2566;
inline constexpr int16_t kSichtDateOperatorMenu = 2567;
inline constexpr int16_t kSichtCategoryOperatorMenu = 2568;
inline constexpr int16_t kSichtRowModeMenu = 2569;
inline constexpr int16_t kSichtListView = 2553;
inline constexpr int16_t kSichtEditView = 2551;
inline constexpr int16_t kSichtXMLNames = 2551;

// Pseudo-fields of a criteria row: every text column 1 to 56; the purpose
// (12) and the counter-party name (11).
inline constexpr int16_t kSichtAllTextFields = 32767;
inline constexpr int16_t kSichtPurposeOrNameField = 32766;
// Field types of 'PMAP' 2553; 0 for a field without a pair (always passes).
inline constexpr int16_t kSichtTypeText = 1;
inline constexpr int16_t kSichtTypeNumber = 2;
inline constexpr int16_t kSichtTypeAmount = 3;
inline constexpr int16_t kSichtTypeDate = 4;
inline constexpr int16_t kSichtTypeCategory = 5;
// Amount rows on these fields take only credits (139) or only debits (140,
// compared by their absolute value).
inline constexpr int16_t kSichtCreditField = 139;
inline constexpr int16_t kSichtDebitField = 140;
// The column with the view's entry-list settings in the database document.
inline constexpr int16_t kSichtListSettingsField = 501;
inline constexpr int16_t kSichtSummaryField = 500;
// Entry file values.
inline constexpr int32_t kSichtOrders = 1;      // 'KONT'
inline constexpr int32_t kSichtAccountBook = 2; // 'KNTA'

struct SichtRow {
    int16_t field = 12;
    int16_t op = 2;
    std::string value;
    bool operator==(const SichtRow&) const = default;
};

// The saved-view editor as the view exchanges its criteria with it. The
// editor window implements it; the view finds it as its edit view.
class SichtEditor {
public:
    virtual ~SichtEditor() = default;
    virtual int32_t GetKonto() = 0;
    virtual int32_t GetArt() = 0;
    virtual int32_t GetDatumsbereich() = 0;
    virtual int32_t GetStatus() = 0;
    virtual int32_t GetDatei() = 0;
    virtual DMYLong GetVonDatum() = 0;
    virtual DMYLong GetBisDatum() = 0;
    virtual int16_t CountRows() = 0;
    virtual SichtRow GetRow(int16_t row) = 0;
    virtual bool IsOptionsShown() = 0;
    virtual bool IsAnyRowMode() = 0;
    // The first sort column of the entry list, and whether it descends; 0
    // when the list has none.
    virtual int16_t GetSortColumn(bool& descending) = 0;
    // True while the editor is being dismissed by one of its buttons.
    virtual bool IsDismissing() = 0;
    virtual TWindow* GetEditorWindow() = 0;

    // A new, empty entry list for the editor's list view 'LIST'.
    virtual void ResetEntryList() = 0;
    virtual void RemoveAllRows() = 0;
    virtual void AddRow(const SichtRow& row) = 0;
    virtual void SetSort(int16_t column, bool ascending) = 0;
    // Account, kind, any-row mode, custom to and from, entry file, state and
    // date range, without redrawing.
    virtual void SetCriteria(int32_t account, int32_t kind, bool anyRow, DMYLong to, DMYLong from, int32_t file,
                             int32_t state, int32_t dateRange) = 0;
    virtual void SetOptionsShown(bool shown) = 0;
    virtual void UpdateAddRowButtons() = 0;
    // An idle call at once: the editor searches again.
    virtual void RequestIdle() = 0;
};

class TSicht : public TInMenueEntity {
    MA_DECLARE_CLASS(TSicht)
public:
    void* NewRecordBuffer() override;
    int16_t GetFileNo() override;
    void GetIDKeySpec(TKeySpec& key) override;
    void CopyFrom(TEntity* other) override;
    void Insert(int16_t lockMode) override;
    void GetColumnText(int16_t field, int16_t format, std::string& text) override;
    void GetColumnTitle(int16_t field, std::string& text) override;
    void GetDisplayName(std::string& text) override;
    int16_t GetColumnCount() override;
    int16_t GetStrListID() override;
    int16_t GetListViewID() override;
    int16_t GetEditViewID() override;
    void WriteToView() override;
    void ReadFromView() override;
    bool IsModified() override;
    void ReadRecord(const void* image) override;
    void WriteRecord(void* image) override;
    bool ImportFieldText(int16_t field, std::string_view text, void* context) override;
    void CheckViewInputRemarks(std::string& remarks, bool& error) override;
    void Validate(mm::Handle& messages, bool& ok) override;
    // After a duplicate was made from the source: the source's stored list
    // settings and window position are copied to this view's id.
    void PrepareCopy(TEntity* original) override;
    int16_t MapFieldNo(int16_t field) override;
    void WriteXMLField(int16_t field, TXMLWriterElement* element, void* context, TXMLWriter* writer) override;
    int16_t GetXMLNameListID() override;
    bool IsXMLFieldWritten(int16_t field, TXMLWriterElement* element, void* context, TXMLWriter* writer) override;
    bool ReadXMLField(XMLNode node, int16_t field, void* importParameter, TXMLReader* reader, bool skip,
                      bool& again, void* context) override;
    int16_t GetIDCounterNo() override;

    virtual void InitSicht(int32_t id, int32_t account, TEntityList* ownerList);
    virtual int16_t GetSortFromView();
    virtual void GetCriteriaSummary(std::string& text);
    virtual void GetName(std::string& text);
    virtual bool AskForName(TWindow* parent);
    virtual bool IsNameUnique(std::string_view name);
    virtual bool HasReservedName();
    virtual bool MatchesRows(TKontoeintrag* entry);
    virtual bool Accepts(TKontoeintrag* entry);
    // One criteria row's test; MatchesRows asks it row by row.
    virtual bool MatchesRow(const SichtRow& row, TKontoeintrag* entry);

    // The view's own editor, nil when none is attached.
    SichtEditor* Editor();

    std::string fName;
    int32_t fKonto = -1;
    int32_t fArt = 0;
    int32_t fDatumsbereich = 0;
    int32_t fStatus = 0;
    int32_t fDatei = kSichtOrders;
    int16_t fRowCount = 0;
    bool fAnyRow = false;
    bool fOptionsShown = true;
    bool fStoredKind = true;
    std::array<SichtRow, kSichtMaxRows> fRows{};
    DMYLong fVonDatum = 0;
    DMYLong fBisDatum = 0;
    int16_t fSort = 15;

private:
    void RecomputeStoredKind();
    void LinkSichtToOtherUsers();
};

class TNotInDBSicht : public TSicht {
    MA_DECLARE_CLASS(TNotInDBSicht)
public:
    void Insert(int16_t lockMode) override;
    void Read(int16_t lockMode) override;
    void Update(void* oldImage, int32_t previousIndex) override;
    void Save(void* oldImage, int32_t previousIndex) override;
    void Delete() override;
    void Free() override;

    virtual void InitNotInDBSicht(int32_t id, int32_t account, TEntityList* ownerList);

    bool fDeleteOnFree = false;
};

// The live view of the id, or one read from the database; nil when there
// is no such record. The caller releases it.
TSicht* GetSichtByID(int32_t id);
// The first view of the name (cut to 31 characters); nil for an empty
// name or none. The caller releases it.
TSicht* FindSichtByName(std::string_view name);

// The type of a criteria row's field ('PMAP' 2553): 0 when it has none.
int16_t SichtFieldTypeOf(int16_t field);

// ---- the lists, the window and the commands of saved views

// Resources of the lists.
inline constexpr int16_t kSichtListWindow = 2560;
inline constexpr int16_t kSichtListWindowAlt = 2561;
inline constexpr int16_t kSichtChooserWindow = 2563;
inline constexpr int16_t kSichtColumnMap = 2550;      // 'IMAP'
inline constexpr int16_t kSichtPrintTexts = 2551;     // 'STR#'
inline constexpr int16_t kSichtKontoName = 2554;      // 'STR ': "^0" the account's name
inline constexpr int16_t kSichtListMenu = 27;

// Commands of the lists.
inline constexpr int16_t kShowSichtenCommand = 2550;
inline constexpr int16_t kNewSichtCommand = 2560;
inline constexpr int16_t kOpenSichtCommand = 2561;
inline constexpr int16_t kDeleteSichtCommand = 2562;
inline constexpr int16_t kDuplicateSichtCommand = 2563;
inline constexpr int16_t kRenameSichtCommand = 2564;
inline constexpr int16_t kExportSichtenCommand = 2570;
inline constexpr int16_t kImportSichtenCommand = 2571;

// The saved views in the order of their names.
class TSichtKartei : public TEntityList {
    MA_DECLARE_CLASS(TSichtKartei)
public:
    int16_t Compare(TMAObject* a, TMAObject* b) override;
    int16_t GetListWindowID() override { return kSichtListWindow; }
    int16_t GetChooserWindowID() override { return kSichtChooserWindow; }
    int16_t GetListWindowAltID() override { return kSichtListWindowAlt; }
    TEntity* NewEntity() override;
    virtual void InitSichtKartei(TEntityTextGridView* owner);
};

// The list window's grid of saved views.
class TSichtKarteiView : public TDragCopyEntityListView {
    MA_DECLARE_CLASS(TSichtKarteiView)
public:
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Closing() override;
    std::string GetTypeSelectText(int16_t row) override;
    TCommand* MakeDeleteCommand(int16_t command) override;
    int16_t GetMenuID() override;
    std::vector<int16_t> GetColumnOrder() override;
    bool CanEditRowInPlace(int16_t row) override;
    void RowEditedInPlace(int16_t row, const std::string& text) override;
};

// The grid of the chooser dialog of saved views; it keeps its column
// settings apart from the list window's.
class TSichtKarteiChooserView : public TEntityChooserListView {
    MA_DECLARE_CLASS(TSichtKarteiChooserView)
public:
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    std::string GetTypeSelectText(int16_t row) override;
    void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) override;
    void GetSettingsKey(ListSettingsKey& key) override;
    bool CanEditRowInPlace(int16_t row) override;
    void RowEditedInPlace(int16_t row, const std::string& text) override;
};

// A saved view's row of a list renamed in place: the first 31 characters
// of the text become the view's name and the view is stored. An empty
// name, or one another view has, is refused with the name dialog's alert
// and the view keeps its name; false then.
bool RenameSichtInPlace(TEntityTextGridView* list, int16_t row, const std::string& text);

// The editor's window: its place is kept per user and per saved view.
class TSichtWindow : public TGridviewSavePosWindow {
    MA_DECLARE_CLASS(TSichtWindow)
public:
    void MakePositionKey(WindowPositionRecord& record) override;
};

// Deletes the selected saved views; their settings, links and category
// rules go only when the deletion can no longer be undone.
class TSichtDeleteCommand : public TInMenueListDeleteCommand {
    MA_DECLARE_CLASS(TSichtDeleteCommand)
public:
    void Commit() override;
};

// Asks for a new name of each saved view of its list in turn.
class TChangeSichtNameCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TChangeSichtNameCommand)
public:
    void Free() override;
    void DoIt() override;
    virtual void InitForSelection(int16_t command, TEntityTextGridView* listView);
    virtual void InitForSicht(int16_t command, TSicht* sicht);

    TList* fSichten = nullptr;
    TEntityTextGridView* fListView = nullptr;
};

// A view without operations of its own for the editor's layouts.
class TNoClipView : public TView {
    MA_DECLARE_CLASS(TNoClipView)
};

// While in the command chain, the editor's row commands are off.
class TSichtOptionControl : public TControl {
    MA_DECLARE_CLASS(TSichtOptionControl)
public:
    void DoSetupMenus() override;
};

// The list whose window is the application's views window, or none.
void SetOpenSichtListView(TSichtKartei* list);
TSichtKartei* GetOpenSichtListView();
// Puts the saved views' answers to the shell's commands (their list
// window) in front of the neighbours installed before.
void InstallSichtNeighbours();

// Opens a ready-made, never stored view of the account's entries (of the
// entries without own account when there is none); with `pending` of its
// pending orders.
void OpenSichtForKonto(TEigenkonto* account, bool pending);
// The view OpenSichtForKonto shows, new and with one use for the caller.
TSicht* NewSichtForKonto(TEigenkonto* account, bool pending);

// Registers the class and the view commands that count as the list commands.
void InitUSicht();
// The database document writes and reads saved views (kind 'SCHT').
void InstallSichtDocumentKind();
