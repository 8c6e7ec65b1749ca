// The main window of an open database: the source list on the left and,
// at the bottom, three figures recomputed while the program is idle (the
// sums of the due orders, the total balance of the own accounts, the
// balance chart's period), refreshed again one second after midnight.
//
// The figures come from the entries and accounts through MainWindowSources,
// so that the window does not depend on how they are stored; the source
// list, the split views and the chart are the views' own classes, which
// this window only places.
#pragma once

#include <cstdint>
#include <string>

#include "UEvtHandler.h"
#include "UNumbers.h"
#include "UToolbarWindow.h"
#include "UView.h"

class TEntity;
class TZentavoDatabase;
class TMainDBWindow;
class TSubRangeKontoeintragKartei;

inline constexpr int16_t kMainWindowView = 2050;
inline constexpr int32_t kDueSumChunk = 500;
inline constexpr int32_t kIdleSoonTicks = 10;
inline constexpr int16_t kSwitchInfoPaneCommand = 2057;
// The pictures of 'bshd': the chart pane open (arrow up) or collapsed.
inline constexpr int16_t kChartPaneOpenIcon = 2050;
inline constexpr int16_t kChartPaneCollapsedIcon = 2051;

// One due order as the due sums read it.
struct DueOrder {
    bool exists = false;
    bool locked = false;
    int16_t sign = 0;       // of its kind: > 0 incoming
    double euroCents = 0;   // its payment amount in euro cents on the date
};

// What the main window reads of the entries and accounts, and the views it
// tells about the day's change.
class MainWindowSources {
public:
    virtual ~MainWindowSources() = default;
    // The orders waiting for execution dated from 0 to `today`.
    virtual int32_t CountDueOrders(DMYLong today) { (void)today; return 0; }
    // The due order at `position` (from 1) of that range.
    virtual DueOrder DueOrderAt(int32_t position, DMYLong today) { (void)position; (void)today; return {}; }
    // The total balance of the own accounts in euro cents.
    virtual double TotalBalanceEUR() { return 0; }
    virtual bool HasOwnAccounts() { return false; }
    // Draws the balance history of the own accounts into the chart view and
    // answers its period.
    virtual void DrawBalanceHistory(TView* chart, DMYLong& from, DMYLong& to) { (void)chart; (void)from; (void)to; }
    virtual bool KernelJobRunning() { return false; }
    // The views of the day's change: the saved views and the account books.
    virtual void RefreshViews() {}
    virtual void NotifyKontobuchDayChange() {}
    // The main window goes: what was read for it is let go.
    virtual void MainWindowClosed() {}
    // The source list selects its entry (section, item), or the entry of the
    // saved view with the id in its views' section.
    virtual void SelectSourceEntry(int16_t section, int16_t item) { (void)section; (void)item; }
    virtual void SelectSavedView(int32_t viewID) { (void)viewID; }
    // The source list's search field ('bfnd', command-F).
    virtual void SearchSourceList() {}
};
// Installs the sources (not owned; null: none, every figure empty) and
// answers the previous.
MainWindowSources* SetMainWindowSources(MainWindowSources* sources);
MainWindowSources& CurrentMainWindowSources();

// The sources of the open database as the program has them: the orders
// waiting for execution kept outside the account books, read by their due
// day, and the balances of the own accounts that the account messenger
// holds. The chart, the views and the online runs keep the defaults.
class StoredMainWindowSources : public MainWindowSources {
public:
    int32_t CountDueOrders(DMYLong today) override;
    DueOrder DueOrderAt(int32_t position, DMYLong today) override;
    double TotalBalanceEUR() override;
    bool HasOwnAccounts() override;
    void DrawBalanceHistory(TView* chart, DMYLong& from, DMYLong& to) override;
    void MainWindowClosed() override;
    // Through the source list the reports installed.
    void SelectSourceEntry(int16_t section, int16_t item) override;
    void SelectSavedView(int32_t viewID) override;
    void SearchSourceList() override;

private:
    TSubRangeKontoeintragKartei* fDueOrders = nullptr;
};
// The balance history of the overview chart comes from the reports, which
// lie above the shell: they install the drawer when they start.
using BalanceHistoryDrawer = void (*)(TView* chart, DMYLong& from, DMYLong& to);
void SetBalanceHistoryDrawer(BalanceHistoryDrawer drawer);
// The program's sources, installed by the application's start.
StoredMainWindowSources& ProgramMainWindowSources();

// The window's source list, which the reports hold: made and bound when
// the window opens, let go when it goes, told the sums the window computed,
// and asked to select a row or to search from its selection. The reports
// install it as they start; without one the window has an empty list.
class MainWindowSourceList {
public:
    virtual ~MainWindowSourceList() = default;
    virtual void WindowOpened(TWindow* window) = 0;
    virtual void WindowClosing(TWindow* window) = 0;
    // The window closes: its list keeps which rows are expanded and which
    // is selected for the next time the window opens.
    virtual void SaveState(TWindow* window) { (void)window; }
    // Cents in euro: the absolute sum of the outgoing and the sum of the
    // incoming due orders; the total balance of the own accounts.
    virtual void PendingSums(double outgoing, double incoming) = 0;
    virtual void TotalBalance(double amount) = 0;
    virtual void SelectItem(int32_t parentID, int32_t id) = 0;
    virtual void SelectSavedView(int32_t viewID) = 0;
    virtual void Search() = 0;
    // A change of an own account ('EKON') or another entity the rows show.
    virtual void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id)
    {
        (void)event;
        (void)entity;
        (void)typeCode;
        (void)id;
    }
};
void SetMainWindowSourceList(MainWindowSourceList* list);
MainWindowSourceList* GetMainWindowSourceList();

// The ticks until one second after the coming midnight.
int32_t SecondsToMidnightTicks(int32_t hours, int32_t minutes, int32_t seconds);

class TMainDBWindowIdler : public TEvtHandler {
    MA_DECLARE_CLASS(TMainDBWindowIdler)
public:
    bool DoIdle() override;
    TMainDBWindow* fWindow = nullptr;
};

class TMainDBWindow : public TSavePosWindow {
    MA_DECLARE_CLASS(TMainDBWindow)
public:
    void Free() override;
    void Close() override;
    // The source list's expanded rows and selection are kept with the
    // window's place and size.
    void Closing() override;
    // The ordinary title setter leaves the title alone; SetMainTitle sets it.
    void SetTitle(const std::string& title) override;
    TCommand* DoMenuCommand(int16_t command) override;
    // Command-F searches the source list.
    TCommand* DoCommandKey(int16_t character, EventInfo& event) override;
    // The window's buttons: application commands, the chart pane, the
    // source list's search.
    void DoEvent(TMAObject* source, int16_t eventNumber) override;

    virtual void InitMainDBWindow();
    virtual void SetMainTitle(const std::string& title);
    virtual void IdleStep();
    virtual bool ComputeDueSumsStep();
    virtual void ShowDueSums();
    virtual void ShowBalanceTotal();
    virtual void ShowChart();
    virtual void ShowChartPeriod(DMYLong from, DMYLong to);
    virtual void RecalcWithProgress();
    // A new day since the last due run: its due executions are made (with
    // the progress window when asked) and the window's figures follow the
    // day. False when today is that run's day.
    virtual bool CatchUpDay(bool withProgress);
    virtual void InvalidateSums();
    virtual void InvalidateBalance();
    virtual void InvalidateChart();
    virtual void MarkSumsDone();
    virtual void MarkBalanceDone();
    virtual void MarkChartDone();
    virtual void ToggleInfoPane();
    virtual void ShowInfoPane();
    virtual bool IsChartPaneOpen();
    virtual void ToggleChartPane();
    // The texts of the subviews, for the idle steps and for tests.
    virtual void SetSubviewText(uint32_t identifier, const std::string& text, bool redraw);
    virtual std::string SubviewText(uint32_t identifier);
    virtual void SetLocked(bool readOnly);
    virtual void ShowUserName(const std::string& name);

    bool fSumsDone = false;
    bool fBalanceDone = false;
    bool fChartDone = false;
    bool fSumsInProgress = false;
    bool fInfoPaneShown = false;
    bool fChartPaneCollapsed = false;
    int32_t fDueTotal = 0;
    int32_t fDuePosition = 0;
    int32_t fDueChunk = kDueSumChunk;
    int32_t fOutgoingCount = 0;
    int32_t fIncomingCount = 0;
    double fOutgoingSum = 0;
    double fIncomingSum = 0;
    DMYLong fDate = 0;
    TMainDBWindowIdler* fIdler = nullptr;
    std::string fPeriodTemplate;
    int32_t fPostedCount = -1;

private:
    void WakeIdlerIn(int32_t ticks);
    void SleepUntilMidnightWhenDone();
};

inline constexpr int16_t kMainWindowStrings = 2052;   // item 7: switch the info pane
inline constexpr int16_t kSumViewUserEntry[2] = {5, 11};
inline constexpr int16_t kSumViewTransferEntry[2] = {0, 12};

// The area of the figures; clicks on its items go to the source list, and
// its context menu switches the info pane.
class TSumView : public TView {
    MA_DECLARE_CLASS(TSumView)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void SetupContextMenu(TContextMenuItemList* list) override;
    // The current saved view ('AKTU'): looked up by the name of the first
    // default view, made again when the user deleted it; 0 when none.
    virtual int32_t CurrentSavedView();
};

void RegisterMainWindowClasses();
// Opens the main window of the open database: its title, the user, the
// read-only mark; null when the window cannot be made.
TMainDBWindow* OpenMainDBWindow(TZentavoDatabase& database);
