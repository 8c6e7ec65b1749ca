// The editor of a saved view: its criteria above the list of the entries
// that match them. Every change of a criterion schedules a search; the
// search picks the index of the entry file whose order and leading fields
// answer the fixed criteria, reads only that index's range, and filters it
// only when rows or the wanted order ask for more than the range gives.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "UEntityView.h"
#include "UKontoeintragListen.h"
#include "UNewKontoeintragCommand.h"
#include "UNumbers.h"
#include "USicht.h"

class TEditText;
class TEntityList;
class TKontoeintrag;
class TSortInfoArray;

inline constexpr uint32_t kSichtViewListItem = 0x4C495354; // 'LIST'
// The editor's controls: the fixed criteria, the criteria area with its
// own add button, its header 'EXT0' and the rows 'EXT1' to 'EXT5', each
// with a field popup, an operator popup, a value field and the buttons
// that add a row after it or remove it.
inline constexpr uint32_t kSichtKontoItem = 0x4B4F4E54; // 'KONT'
inline constexpr uint32_t kSichtArtItem = 0x41525420;   // 'ART '
inline constexpr uint32_t kSichtFormItem = 0x464F524D;  // 'FORM'
inline constexpr uint32_t kSichtAusfItem = 0x41555346;  // 'AUSF'
inline constexpr uint32_t kSichtZeitItem = 0x5A454954;  // 'ZEIT'
inline constexpr uint32_t kSichtAndoItem = 0x414E444F;  // 'ANDO'
inline constexpr uint32_t kSichtOptsItem = 0x4F505453;  // 'OPTS'
inline constexpr uint32_t kSichtRowItem0 = 0x45585430;  // 'EXT0'; 'EXT1' to 'EXT5' follow
inline constexpr uint32_t kSichtFeldItem = 0x46454C44;  // 'FELD'
inline constexpr uint32_t kSichtOperItem = 0x4F504552;  // 'OPER'
inline constexpr uint32_t kSichtDataItem = 0x44415441;  // 'DATA'
inline constexpr uint32_t kSichtPlusItem = 0x706C7573;  // 'plus'
inline constexpr uint32_t kSichtMinsItem = 0x6D696E73;  // 'mins'
// The disclosure of the criteria area, the area's collapsed counterpart
// with the summary, and below the criteria the part that moves with them
// holding the result area.
inline constexpr uint32_t kSichtExpnItem = 0x4558504E;  // 'EXPN'
inline constexpr uint32_t kSichtOpt1Item = 0x4F505431;  // 'OPT1'
inline constexpr uint32_t kSichtTdisItem = 0x54444953;  // 'TDIS'
inline constexpr uint32_t kSichtDownItem = 0x444F574E;  // 'DOWN'
inline constexpr uint32_t kSichtAlstItem = 0x414C5354;  // 'ALST'
// The templates the rows are made from: a row, the header above the rows,
// and per field type the operator popup and the value field.
inline constexpr int16_t kSichtRowTemplate = 2552;
inline constexpr int16_t kSichtHeaderTemplate = 2554;
inline constexpr int16_t kSichtTextOperatorTemplate = 2570;
inline constexpr int16_t kSichtNumberOperatorTemplate = 2571;
inline constexpr int16_t kSichtDateOperatorTemplate = 2572;
inline constexpr int16_t kSichtTextValueTemplate = 2573;
inline constexpr int16_t kSichtDateValueTemplate = 2574;
inline constexpr int16_t kSichtNumberValueTemplate = 2575;
inline constexpr int16_t kSichtAmountValueTemplate = 2576;
inline constexpr int16_t kSichtCategoryValueTemplate = 2577;
inline constexpr int16_t kSichtCategoryOperatorTemplate = 2578;
// Below this height the result area gives no room to a new row: the
// window grows instead.
inline constexpr int32_t kSichtMinimumResultHeight = 150;
// The editor's idle interval: half a second.
inline constexpr int32_t kSichtIdleTicks = 30;
// Keys of the entry files as the search uses them (the leading fields, all
// ending in the booking date): 3 account, kind, state; 4 account, kind;
// 5 account, state; 6 account; 7 kind, state; 8 kind; 9 state; 10 the date
// alone; 12 and 13 account and collective id, ascending and descending.
inline constexpr int16_t kSichtKeyAccountCollective = 12;
inline constexpr int16_t kSichtKeyAccountCollectiveDown = 13;
// The column that tells whether an entry stands outside a collective.
inline constexpr int16_t kSichtOutsideCollectiveField = 144;
// The date column, the default sort of the result.
inline constexpr int16_t kSichtDateColumn = 15;
// Search flags: the criteria a key can answer and the sort of the result.
inline constexpr uint8_t kSichtFlagDate = 1;
inline constexpr uint8_t kSichtFlagState = 2;
inline constexpr uint8_t kSichtFlagKind = 4;
inline constexpr uint8_t kSichtFlagAccount = 8;
inline constexpr uint8_t kSichtFlagDateDown = 16;
inline constexpr uint8_t kSichtFlagNoKey = 255;

// What a search was set up with, for the list and for whoever watches it.
struct SichtKeyRange {
    TKeySpec key;
    bool orderFits = false;
    std::array<uint8_t, 1754> low{};
    std::array<uint8_t, 1754> high{};
};

// The command of the entries menu that opens the sort dialog of the saved
// view whose list is the target.
inline constexpr int16_t kSichtSortCommand = 2580;

class TSichtEditorView : public TEntityViewWithNavigate,
                         public TSichtView,
                         public SichtEditor,
                         public SichtVorgaben {
    MA_DECLARE_CLASS(TSichtEditorView)
public:
    void Free() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    bool DoIdle() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    int16_t GetMenuID() override;
    void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) override;

    // A view without a resource: the initial criteria, no controls.
    virtual void InitSichtEditorView(TEvtHandler* document, TView* superview, VPoint location, VPoint size);

    virtual int32_t GetState() { return fStatus; }
    virtual int32_t GetDateRangeCode() { return fDatumsbereich; }
    virtual int32_t GetKind() { return fArt; }
    virtual int32_t GetAccount() { return fKonto; }
    virtual int32_t GetBookedPending() { return fDatei; }
    virtual void RunSearch();
    virtual void SetCriteriaValues(int32_t account, int32_t kind, bool redraw, bool anyRow, DMYLong to, DMYLong from,
                                   int32_t bookedPending, int32_t state, int32_t dateRange);
    virtual int16_t KeyForFlags(uint8_t flags);
    virtual uint8_t CriteriaFlags();
    virtual uint8_t SortFlags();
    virtual void BuildKeyRange(SichtKeyRange& range);
    virtual bool AcceptEntry(TKontoeintrag* entry);
    virtual void GetSortInfo(int16_t& column, bool& ascending);
    virtual void SetSortColumn(int16_t column, bool ascending);
    // Takes the array over; an equal one is freed and changes nothing.
    virtual void SetSortArray(TSortInfoArray* array);
    // The first sort column and its direction in the header of 'LIST'.
    virtual void ShowSortInList(bool redraw);
    // A click on the title of the column: the current sort column turns
    // round, another becomes the sort column, ascending.
    void SortColumnClicked(int16_t column) override;
    // The sort dialog over the columns of 'LIST'; a confirmed order becomes
    // the view's.
    virtual void EditSort();
    // Whether the sort dialog can be opened: 'LIST' shows a list.
    bool CanEditSort();
    // A category changed: rows that compare categories search again.
    virtual void CategoriesChanged();
    virtual void SetState(int32_t state);
    virtual void SetKind(int32_t kind);
    virtual void SetAccount(int32_t account);
    virtual void SetBookedPending(int32_t value);
    virtual void SetAnyRowMode(bool anyRow);
    // Row n (1 to 5) of the criteria; inserting or removing moves the rows
    // after it. Refused beyond five rows or outside the rows.
    // Index -1 (insert) or 0 (delete) is the header above the rows, which
    // exists while rows do. The rows' views are made from their templates;
    // the criteria area grows or shrinks with them, and the result area or
    // the window gives or takes back the room.
    virtual bool InsertOrDeleteRow(int16_t index, bool insert, bool takeFocus = false);
    // The criteria area shown or collapsed to its summary.
    virtual void ToggleOptions(bool redraw);
    virtual void GetSummary(std::string& text);
    // Every add button dimmed at five rows.
    virtual void UpdatePlusButtons();
    virtual void FocusLastValue();
    virtual void SetRow(const SichtRow& row, int16_t n);
    virtual bool HasField144Row();
    // Whether the rows let the key of account and collective id stand for
    // them: a row that asks for exactly the entries outside a collective,
    // and no other row that could accept an entry in one.
    virtual bool RowsFitCollectiveFreeRange();
    virtual bool RowsMatch(TKontoeintrag* entry);
    virtual void ScheduleSearch();
    virtual int16_t ChooseKey(bool& orderFits);
    virtual int16_t PrefixLength();
    virtual void PrepareRowCache();
    virtual void ClearRowCache();
    // Row n's field or operator chosen in its popup. A field of another
    // type gets that type's operators and an empty value.
    virtual void FieldChanged(int16_t row, int16_t field);
    virtual void OperatorChanged(int16_t row, int16_t op);
    // The date popup's range becomes the search's.
    virtual void TakeDateRange();
    // The value fields' texts into the rows; true when one changed.
    virtual bool TakeTypedValues();
    // The controls show the criteria and the rows.
    virtual void ShowCriteria();
    virtual void ShowRows();

    // The lists' view of the editor.
    bool AcceptsEntity(TEntity* entity) override;
    TView* FindItem(uint32_t identifier) override;
    int32_t GetSichtID() override;
    int32_t GetSichtKontoID() override { return fKonto; }
    // What a new entry made in the editor takes from it.
    int16_t GetSichtEintragsStatus() override { return static_cast<int16_t>(fStatus); }
    int16_t GetSichtDatumsWahl() override { return static_cast<int16_t>(fDatumsbereich); }
    void SearchAgain() override { ScheduleSearch(); }
    void ColumnChanged(int16_t column) override;
    void KategorieSplitChanged(int32_t recordID) override;

    // The saved view's exchange with its editor.
    int32_t GetKonto() override { return fKonto; }
    int32_t GetArt() override { return fArt; }
    int32_t GetDatumsbereich() override { return fDatumsbereich; }
    int32_t GetStatus() override { return fStatus; }
    int32_t GetDatei() override { return fDatei; }
    DMYLong GetVonDatum() override { return fVon; }
    DMYLong GetBisDatum() override { return fBis; }
    int16_t CountRows() override { return fRowCount; }
    SichtRow GetRow(int16_t row) override;
    bool IsOptionsShown() override { return fOptionsShown; }
    bool IsAnyRowMode() override { return fAnyRow; }
    int16_t GetSortColumn(bool& descending) override;
    bool IsDismissing() override;
    TWindow* GetEditorWindow() override;
    void ResetEntryList() override;
    void RemoveAllRows() override;
    void AddRow(const SichtRow& row) override;
    void SetSort(int16_t column, bool ascending) override { SetSortColumn(column, ascending); }
    void SetCriteria(int32_t account, int32_t kind, bool anyRow, DMYLong to, DMYLong from, int32_t file,
                     int32_t state, int32_t dateRange) override;
    void SetOptionsShown(bool shown) override;
    void UpdateAddRowButtons() override { UpdatePlusButtons(); }
    void RequestIdle() override { fSearchNeeded = true; }

    // The result list ('LIST' owns it when there is one): a key-range list
    // or, with filtering, an id-reference list.
    TEntityList* GetResultList() { return fResult; }
    // The ids of the result in the list's order.
    std::vector<int32_t> ResultIDs();
    // The key range of the last search.
    const SichtKeyRange& LastRange() const { return fLastRange; }

    int32_t fKonto = -1;
    int32_t fArt = 0;
    int32_t fDatumsbereich = 0;
    int32_t fStatus = 0;
    int32_t fDatei = kSichtOrders;
    int16_t fRowCount = 0;
    bool fAnyRow = false;
    bool fOptionsShown = true;
    bool fSearchNeeded = true;
    bool fRowCacheValid = false;
    bool fEventsEnabled = true;
    bool fIdleBusy = false;
    DMYLong fVon = 0;
    DMYLong fBis = 0;
    std::array<SichtRow, kSichtMaxRows> fRows{};
    TSortInfoArray* fSort = nullptr;
    // Whether the last id-reference scan was stopped by a key press.
    bool fScanStopped = false;
    // What the window grew by for rows the result area had no room for; it
    // shrinks back first when rows go.
    int32_t fWindowGrowth = 0;
    // The invalid text last reported in the focused field: it is reported
    // once, not again at every idle step while it stands.
    std::string fReportedInvalid;

private:
    void InitCriteria();
    TView* RowView(int16_t n);
    // Takes a view out of the editor, to be freed at the next idle step.
    void DiscardView(TView* view);
    void FreeDiscarded();
    std::vector<TView*> fDiscarded;
    // The row's operator popup and value field for the field's type.
    void MakeRowControls(TView* rowView, int16_t type);
    // The value field's text as the row stores it (an amount with its
    // currency in front).
    std::string RowValueText(TView* rowView, const SichtRow& stored);
    void ShowRowValue(TView* rowView, const std::string& value);
    // The criteria take `delta` more room (less when negative): what lies
    // below moves, and the result area or the window gives the room.
    void GiveCriteriaRoom(int32_t delta, bool byWindow);
    void ResizeOwnWindow(int32_t delta);
    // The focused field of the editor when it is a text field.
    TEditText* FocusedField();
    TSicht* Matcher();
    void ReleaseResult();
    // The result list shown in 'LIST'.
    void ShowResult();

    TSicht* fMatcher = nullptr;
    TEntityList* fResult = nullptr;
    bool fResultFilters = false;
    SichtKeyRange fLastRange;
};

// The criteria of the saved view whose editor holds the view (or, for
// another view of its window, the window's editor), for entries dropped
// there; the caller owns them. Nil outside an editor.
class SichtKriterien;
SichtKriterien* SichtKriterienOfView(TView* view);

// Registers the editor's class, gives new entries made in an editor its
// defaults and drops into it its criteria.
void InitUSichtView();
