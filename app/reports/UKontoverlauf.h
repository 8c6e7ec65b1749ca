// The balance history of own accounts over a period: the balance on the
// day before the period, the booked entries of the period and, when the
// period reaches past today, the planned entries projected onto the days
// they will be booked; the bank's stated balances are checked against the
// running balance on the way and the list closes with the final balance.
// The history window shows the rows, copies and exports them as tab text
// and charts them (the total filled, one line per account, the credit
// line); the main window's chart shows the total around today.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <string>

#include "UCommand.h"
#include "UDateValueChartView.h"
#include "UItemList.h"
#include "UNumbers.h"
#include "UWaehrungCode.h"

class TEigenkonto;
class TEntity;
class TKontoeintrag;
class TWindow;

inline constexpr int16_t kKontoVerlaufCommandNumber = 2283;
inline constexpr int16_t kKontoVerlaufWindow = 3600;
inline constexpr int16_t kKontoVerlaufChartWindow = 3601;
inline constexpr int16_t kVerlaufZeitraumDialog = 3603;
inline constexpr int16_t kKontoVerlaufDruckTexte = 3600;
inline constexpr int16_t kKontoVerlaufTexte = 3601;
// The entry model writes item 4 of this list into the entries it copies.
inline constexpr int16_t kKopieMarkerListe = 3221;
inline constexpr int16_t kKopieMarkerItem = 4;
inline constexpr int16_t kExportItemsCommand = 1116;
inline constexpr uint32_t kZentavoExportCreator = 0x5A54566F; // 'ZTVo'

// A history row's text: up to ten lines of 27 characters.
inline constexpr int16_t kVerlaufZeilen = 10;
inline constexpr int16_t kVerlaufZeilenBreite = 27;

enum VerlaufDarstellung : int16_t {
    kVerlaufErsterStart = 1,
    kVerlaufStart = 2,
    kVerlaufGruppenEintrag = 3,
    kVerlaufEintrag = 4,
    kVerlaufSchluss = 5
};

enum VerlaufZustand : int16_t {
    kVerlaufSchlicht = 0,
    kVerlaufKopie = 1,
    kVerlaufSaldoOffen = 2,
    kVerlaufSaldoDifferenz = 3,
    kVerlaufSaldoBestaetigt = 4
};

class TKontoVerlaufItem : public TItem {
    MA_DECLARE_CLASS(TKontoVerlaufItem)
public:
    bool HandleCommand(TItemListView* view, int16_t command) override;
    void GetSortText(mm::Handle text) override;
    void GetExportText(mm::Handle text) override;
    void DrawCell(cg::Context* context, const CGRect& rect, const TextStyle& style, int16_t column) override;

    virtual void InitKontoVerlaufItem(TEigenkonto* account, TKontoeintrag* entry, bool balanceFlag, int16_t mode,
                                      std::string_view text, DMYLong valueDate, DMYLong bookingDate,
                                      WaehrungCode currency);

    // Text lines 1 and 2 joined, and the name of the row's account.
    std::string Label() const;
    std::string KontoName() const;

    int16_t fDisplayMode = 0;
    DMYLong fBuchungsdatum = 0;
    DMYLong fValutadatum = 0;
    WaehrungCode fWaehrung = 0;
    double fBetrag = 0;
    double fSaldo = 0;
    int16_t fLineCount = 0;
    std::array<std::string, kVerlaufZeilen> fLines;
    TEigenkonto* fKonto = nullptr;
    int32_t fEntryID = 0;
    int32_t fPosition = 0;
    int16_t fState = 0;
};

class TKontoVerlaufItemList : public TItemList {
    MA_DECLARE_CLASS(TKontoVerlaufItemList)
public:
    int16_t Compare(TMAObject* a, TMAObject* b) override;

    virtual void InitKontoVerlaufItemList();
    virtual void AddEntryItem(TEigenkonto* account, WaehrungCode currency, int16_t mode, std::string_view text,
                              DMYLong valueDate, DMYLong bookingDate, TKontoeintrag* entry);
    // Answers the final running sum.
    virtual double ComputeBalances(double runningSum, bool withGroups);
    virtual void AddStartBalance(TEigenkonto* account, WaehrungCode currency, DMYLong end, DMYLong start);

    // Frees every row, then the list.
    void FreeWithItems();
};

class TKontoVerlaufItemListView : public TItemListView {
    MA_DECLARE_CLASS(TKontoVerlaufItemListView)
public:
    void Free() override;
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
};

// The panel around a history list: its export buttons and chart controls.
class TKontoVerlaufDialogView : public TView {
    MA_DECLARE_CLASS(TKontoVerlaufDialogView)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    virtual void ShowChart(TView* target, const std::string& title, bool inNewWindow, int16_t mode);

    double fKreditlinie = 0;
};

// The period dialog's panel: it keeps the popup's range.
class TVerlaufZeitraumDialogView : public TDialogView {
    MA_DECLARE_CLASS(TVerlaufZeitraumDialogView)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    virtual void TakePeriod();

    DMYLong fStart = 0;
    DMYLong fEnd = 0;
};

class TKontoVerlaufCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TKontoVerlaufCommand)
public:
    void Free() override;
    void DoIt() override;

    virtual void InitKontoVerlaufCommand(int16_t command, TEvtHandler* context);
    virtual void InitKontoVerlaufCommandForKonto(int16_t command, TEvtHandler* context, TEigenkonto* account);
    virtual void AddPlannedEntry(TEigenkonto* account, TKontoeintrag* entry, DMYLong end);
    virtual void LoadPlannedEntries(TEigenkonto* account, uint32_t fileKind, DMYLong end);
    virtual void LoadBookedEntries(TEigenkonto* account, DMYLong start, DMYLong end);
    virtual void AddClosingItem();
    virtual void ShowResult(double kreditlinie);
    virtual void SetupListView(TItemListView* view);
    virtual void CollectAccounts();
    virtual bool AskPeriod();

    // The rows of the accounts over the period without showing them;
    // answers the credit line sum.
    double ComputeRows();

    TKontoVerlaufItemList* fItems = nullptr;
    TList* fKonten = nullptr;
    WaehrungCode fWaehrung = 0;
    DMYLong fStart = 0;
    DMYLong fEnd = 0;
    DMYLong fHeute = 0;
    DMYLong fNaechsterArbeitstag = 0;
};

class TMainItemKontoVerlaufCommand : public TKontoVerlaufCommand {
    MA_DECLARE_CLASS(TMainItemKontoVerlaufCommand)
public:
    void ShowResult(double kreditlinie) override;
    void CollectAccounts() override;
    bool AskPeriod() override;
    virtual void InitMainItemKontoVerlaufCommand(TEvtHandler* pane);
};

class TMainDBKontoVerlaufCommand : public TKontoVerlaufCommand {
    MA_DECLARE_CLASS(TMainDBKontoVerlaufCommand)
public:
    void ShowResult(double kreditlinie) override;
    void CollectAccounts() override;
    bool AskPeriod() override;
    virtual void InitMainDBKontoVerlaufCommand(TEvtHandler* chart);
};

// The main window's overview chart under the name its window resource
// gives.
class TMainDateValueChartView : public TDateValueChartView {
    MA_DECLARE_CLASS(TMainDateValueChartView)
};

// Fills the chart from the history rows: mode 2 the accounts' lines only,
// 3 the total only and no legend, any other both.
void FillVerlaufChart(TDateValueChartView* chart, TItemList* rows, const std::string& title, double kreditlinie,
                      int16_t mode);

// The account-popup and period-popup rule of the main window's panes:
// -1 every own account that counts in totals, 0 none, else that account;
// an open end becomes today + 5 years and reversed ends are swapped.
void CollectPaneAccounts(TView* pane, TList* accounts);
void TakePaneRange(TView* pane, DMYLong& start, DMYLong& end);
void NormalizeRange(DMYLong& start, DMYLong& end);
// The export command of a history or evaluation panel (1116, 'ZTVo').
void PostItemExport(TView* panel, bool onlySelected);

// Walks a planned entry's occurrences up to the end: booking days moved by
// the account's booking days (not for converted entries) off weekends,
// overdue ones onto the next working day or the start, and, when asked,
// the value days after the booking day.
void ProjectOccurrences(TEigenkonto* account, TKontoeintrag* entry, DMYLong start, DMYLong end, DMYLong today,
                        DMYLong nextWorkingDay, bool withValue,
                        const std::function<void(DMYLong booking, DMYLong value, DMYLong textDate)>& add);

// What the history shares with the evaluation: the tab-text rows and
// their handle, the entry of a row (account book first; one use, nil when
// gone), the entries of an account's top-level range by entry date, the
// accounts counting in totals (one use each), the chart windows, and the
// key and free handling of the row lists.
void AppendItemText(mm::Handle handle, std::string_view bytes);
std::string TabRow(std::initializer_list<std::string_view> fields);
TKontoeintrag* GetRowEntry(int32_t id);
void OpenRowEntry(TItemListView* view, TItem* row, int32_t id);
void EachKontoEntry(uint32_t fileKind, int32_t accountID, DMYLong from, DMYLong to,
                    void (*proc)(TEntity* entity, void* data), void* data);
void CollectKontenInSumme(TList* accounts);
void ReleaseKontoList(TList* accounts);
TWindow* NewChartWindow(TView* panel, TMAObject* source, int16_t viewID, std::string& title);
void FinishChartDrawing(TDateValueChartView* chart, bool inNewWindow);
TItemListView* FindRowListView(TView* panel);
// Return and Enter open every selected row; answers whether it took the key.
bool OpenSelectedRows(TItemListView* view, int16_t character);
void FreeRowListOf(TItemListView* view);
// The first pair that differs decides (-1, 1); all equal: 0.
int16_t CompareRowKeys(std::initializer_list<std::pair<int64_t, int64_t>> keys);
int32_t KontoIDOf(TEigenkonto* account);
// The counter-party name (one or two lines) and the text wrapped at 27
// characters, at most ten lines; answers the count made even.
int16_t FillRowLines(std::array<std::string, kVerlaufZeilen>& lines, TKontoeintrag* entry, std::string_view text);
// The export buttons and chart controls of a list panel; answers whether
// the event was theirs. `show` draws the chart into a target.
using ShowChartProc = std::function<void(TView* target, const std::string& title, bool inNewWindow, int16_t mode)>;
bool DoChartPanelEvent(TView* panel, TMAObject* source, int16_t eventNumber, int16_t chartWindow,
                       const ShowChartProc& show);
// The standard header and footer of the list's pages and its row heights.
void SetupRowListView(TItemListView* view, int16_t stringList);
// The pane's list view lets its previous rows go and takes the new ones.
void ReplacePaneRows(TItemListView* list, TItemList* rows);
// Opens a result window from the view resource with the rows in its list
// view; `prepare` sets up the window before it is titled and shown.
void OpenRowsWindow(int16_t viewID, TItemList* rows, DMYLong start, DMYLong end, int16_t stringList,
                    const std::function<void(TWindow* window)>& prepare);
// The modal period dialog: its popup set to the range code with today as
// reference; on OK the range (normalized) and `read` of the panel.
bool PosePeriodDialog(int16_t viewID, TEvtHandler* context, int16_t rangeCode, DMYLong today, DMYLong& start,
                      DMYLong& end, const std::function<void(TView* dialog)>& read);

void InitUKontoverlauf();
