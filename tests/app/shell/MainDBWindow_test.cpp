// The main window offscreen over a database with the program's resources:
// the due sums in steps of 500 over a list of 1,200 due orders (some locked)
// with the badge's count, the balance, the chart's period, the refresh
// after midnight, the read-only mark; and the conversion of an older
// database whose rebuild fails.
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "../../framework/AlertWindowSupport.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "ProgramOutput.h"
#include "RunningProgram.h"
#include "SessionBus.h"
#include "ShellTestDatabase.h"
#include "UBankCodeData.h"
#include "UContextMenu.h"
#include "UControl.h"
#include "UDockTile.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UMainBlock.h"
#include "UMenus.h"
#include "URecentDatabaseController.h"
#include "UMainDBWindow.h"
#include "UKontoverlauf.h"
#include "UMainListItem.h"
#include "USplitView.h"
#include "UWindowPositionStore.h"
#include "UNumbers.h"
#include "UStartUnits.h"
#include "UStaticText.h"
#include "USystemGlue.h"
#include "UUser.h"
#include "UButtons.h"
#include "UUserKartei.h"
#include "UZentavoNeighbours.h"
#include "UZentavoApplication.h"
#include "UZentavoDialogItems.h"
#include "UXMLPassword.h"
#include "UAusfuehrung.h"
#include "UAusfuehrungCommand.h"
#include "UBridgeNachbarn.h"
#include "UEigenkonto.h"
#include "UHBCI.h"
#include "UKontoMessenger.h"
#include "UKontoeintragListen.h"
#include "UWaehrung.h"
#include "UZentavoDatabase.h"
#include "UZentavoXMLWriter.h"
#include "ui/FileDialogs.h"
#include "ui/Views.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QPushButton>

#include <clocale>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

using namespace shelltest;

namespace {

constexpr uint32_t Id(const char (&code)[5])
{
    return ui::FourCC(code);
}

// 1,200 due orders: every seventh locked, every third incoming, order n
// over n euro cents.
class DueOrderFixture : public MainWindowSources {
public:
    int32_t fCount = 1200;
    int32_t fCountCalls = 0;
    std::vector<int32_t> fRead;
    bool fOwnAccounts = true;
    int32_t fDayChanges = 0;
    bool fKernelJob = false;
    std::vector<std::string> fSelected;

    int32_t CountDueOrders(DMYLong) override
    {
        ++fCountCalls;
        return fCount;
    }
    DueOrder DueOrderAt(int32_t position, DMYLong) override
    {
        fRead.push_back(position);
        DueOrder order;
        order.exists = true;
        order.locked = position % 7 == 0;
        order.sign = position % 3 == 0 ? 1 : -1;
        order.euroCents = order.sign > 0 ? position : -position;
        return order;
    }
    double TotalBalanceEUR() override { return 123456; }
    bool HasOwnAccounts() override { return fOwnAccounts; }
    void DrawBalanceHistory(TView*, DMYLong& from, DMYLong& to) override
    {
        from = MakeDMYLong(2020, 1, 1);
        to = MakeDMYLong(2020, 12, 31);
    }
    void NotifyKontobuchDayChange() override { ++fDayChanges; }
    bool KernelJobRunning() override { return fKernelJob; }
    void SearchSourceList() override { ++fSearches; }
    int32_t fSearches = 0;
    void SelectSourceEntry(int16_t section, int16_t item) override
    {
        fSelected.push_back(std::to_string(section) + "," + std::to_string(item));
    }
    void SelectSavedView(int32_t viewID) override { fSelected.push_back("view " + std::to_string(viewID)); }
};

std::vector<DockTilePayload> gCounts;
void RecordCount(const std::string&, const DockTilePayload& payload)
{
    gCounts.push_back(payload);
}

class MainWindow : public ShellTestOn<ToolkitViewTest> {
protected:
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        ASSERT_TRUE(InitUNumbers());
        InitUZentavoDialogItems();
        RegisterMainWindowClasses();
        // The window's split views, source list and chart are the reports'
        // own classes.
        InitUSplitView();
        InitUMainListItem();
        RegisterClassName(TMainDateValueChartView::ClassRef());
    }
    void SetUp() override
    {
        ShellTestOn<ToolkitViewTest>::SetUp();
        fPreviousSources = SetMainWindowSources(&fSources);
        SetDockTilePoster(&RecordCount);
        gCounts.clear();
        SetTodayForTesting([this] { return fToday; });
    }
    void TearDown() override
    {
        CloseWindow();
        SetTodayForTesting(nullptr);
        SetDockTilePoster(nullptr);
        SetMainWindowSources(fPreviousSources);
        ShellTestOn<ToolkitViewTest>::TearDown();
    }
    TMainDBWindow* Open()
    {
        fWindow = OpenMainDBWindow(*fDatabase);
        return fWindow;
    }
    void CloseWindow()
    {
        if (fWindow != nullptr) {
            fWindow->Close();
            fWindow = nullptr;
        }
    }
    std::string Text(const char (&code)[5]) { return fWindow->SubviewText(Id(code)); }
    // The database opened again in the mode, with a new main window.
    bool ReopenWindow(int16_t mode)
    {
        CloseWindow();
        return Reopen("", "", mode).error == -1 && Open() != nullptr;
    }

    DueOrderFixture fSources;
    MainWindowSources* fPreviousSources = nullptr;
    TMainDBWindow* fWindow = nullptr;
    DMYLong fToday = MakeDMYLong(2024, 3, 14);
};

TEST_F(MainWindow, DueSumsNeedThreeStepsForTwelveHundredOrdersAndLeaveOutLockedOnes)
{
    Create("Haushalt.zdb");
    ASSERT_NE(Open(), nullptr);
    double outgoing = 0, incoming = 0;
    int32_t count = 0;
    for (int32_t n = 1; n <= 1200; ++n) {
        if (n % 7 == 0)
            continue;
        ++count;
        (n % 3 == 0 ? incoming : outgoing) += n;
    }
    for (int step = 1; step <= 2; ++step) {
        fWindow->IdleStep();
        EXPECT_EQ(Text("sTUB"), "") << "step " << step;
        EXPECT_TRUE(gCounts.empty());
    }
    fWindow->IdleStep();
    EXPECT_EQ(Text("sTUB"), CentsToBetragStr(outgoing) + " EUR");
    EXPECT_EQ(Text("sTLS"), CentsToBetragStr(incoming) + " EUR");
    ASSERT_EQ(gCounts.size(), 1u);
    EXPECT_EQ(gCounts[0].front(), (std::pair<std::string, int32_t>{"ZentavoDockTilePluginNotificationCount", count}));
    EXPECT_EQ(fSources.fCountCalls, 1) << "the range is read once per run";
    ASSERT_EQ(fSources.fRead.size(), 1200u);
    EXPECT_EQ(fSources.fRead.front(), 1);
    EXPECT_EQ(fSources.fRead.back(), 1200);

    // Then the balance, then the chart's period; then nothing until midnight.
    fWindow->IdleStep();
    EXPECT_EQ(Text("sKST"), "1.234,56 EUR");
    fWindow->IdleStep();
    EXPECT_EQ(Text("sCht"), "Saldenverlauf vom 01.01.20 bis 31.12.20");
    fWindow->IdleStep();
    EXPECT_EQ(gCounts.size(), 1u);
    EXPECT_EQ(fSources.fRead.size(), 1200u);
}

// The program's own sources over stored orders kept outside the account
// books, transfers out and every third a debit in, order n over n euro
// cents, every seventh locked. Their days are chosen so that sorting the
// dates by their bytes in memory would take the wrong ones: due are the
// orders of February 2024 (days above the 14th among them), not yet due
// those of 15 March 2024 and of January 2025 (days below the 14th).
class StoredFigures : public MainWindow {
protected:
    static constexpr int32_t kOrders = 1400;

    void SetUp() override
    {
        MainWindow::SetUp();
        static const bool entriesStarted = [] {
            InitUKontoeintrag();
            return true;
        }();
        (void)entriesStarted;
        SetMainWindowSources(&ProgramMainWindowSources());
    }
    static DMYLong DueOn(int32_t n)
    {
        if (n % 8 == 0)
            return MakeDMYLong(2025, 1, 1 + n % 10);
        if (n % 8 == 1)
            return MakeDMYLong(2024, 3, 15);
        return MakeDMYLong(2024, 2, 1 + n % 28);
    }
    static void StoreOrders()
    {
        for (int32_t n = 1; n <= kOrders; ++n) {
            TKontoeintrag* order = NewKontoeintrag(kKontoeintragType, 0, n % 3 == 0 ? kArtLastschrift : kArtUeberweisung);
            order->PrepareNew();
            order->fBetragEUR = n;
            order->fBuchungsdatum = DueOn(n);
            order->fGesperrt = n % 7 == 0;
            order->Insert(0);
            ReleaseEntity(order);
        }
    }
};

TEST_F(StoredFigures, DueSumsComeFromTheStoredOrdersDueByToday)
{
    Create("Haushalt.zdb");
    StoreOrders();
    double outgoing = 0, incoming = 0;
    int32_t count = 0, due = 0, dueNextDay = 0;
    for (int32_t n = 1; n <= kOrders; ++n) {
        dueNextDay += DueOn(n) <= MakeDMYLong(2024, 3, 15) && n % 7 != 0;
        if (DueOn(n) > fToday)
            continue;
        ++due;
        if (n % 7 == 0)
            continue;
        ++count;
        (n % 3 == 0 ? incoming : outgoing) += n;
    }
    ASSERT_GT(due, 1000) << "three steps of 500";
    ASSERT_NE(Open(), nullptr);
    for (int step = 1; step <= 2; ++step) {
        fWindow->IdleStep();
        EXPECT_TRUE(gCounts.empty()) << "step " << step;
    }
    fWindow->IdleStep();
    EXPECT_EQ(Text("sTUB"), CentsToBetragStr(outgoing) + " EUR");
    EXPECT_EQ(Text("sTLS"), CentsToBetragStr(incoming) + " EUR");
    ASSERT_EQ(gCounts.size(), 1u);
    EXPECT_EQ(gCounts[0].front().second, count);
    // Without own accounts the total is nothing and the period is today.
    fWindow->IdleStep();
    EXPECT_EQ(Text("sKST"), CentsToBetragStr(0) + " EUR");
    fWindow->IdleStep();
    EXPECT_EQ(Text("sCht"), "Saldenverlauf vom 14.03.24 bis 14.03.24");

    // Past midnight the orders of the 15th are due too.
    fToday = MakeDMYLong(2024, 3, 15);
    for (int step = 0; step < 4; ++step)
        fWindow->IdleStep();
    ASSERT_EQ(gCounts.size(), 2u);
    EXPECT_EQ(gCounts[1].front().second, dueNextDay);
}

// A click on an item of the sum area, as its control reports it.
void ClickSumItem(TSumView& sums, const char (&identifier)[5])
{
    auto* item = new TView();
    item->InitView(nullptr, nullptr, VPoint{}, VPoint{10, 10}, kSizeFixed, kSizeFixed);
    item->fIdentifier = Id(identifier);
    sums.DoEvent(item, kControlEvent);
    item->Free();
}

// The divider between the source list and the content, dragged with the
// mouse: the theme's separator shows at its new place, both panes follow,
// and the window opened again shows the same proportion (the sizes kept
// in the database's position records).
TEST_F(MainWindow, TheSourceListDividerMovesAndTheNextWindowKeepsTheProportion)
{
    Create("Teilung.zdb");
    SetDatabaseForWindowPositions(&*fDatabase);
    struct NoPositions {
        ~NoPositions() { SetDatabaseForWindowPositions(nullptr); }
    } noPositions;
    ASSERT_NE(Open(), nullptr);
    auto* split = dynamic_cast<TSplitView*>(fWindow->FindSubView(Id("SPT1")));
    ASSERT_NE(split, nullptr);
    ASSERT_FALSE(split->IsStacked());
    TView* list = split->GetFirstPane();
    TView* divider = split->GetDivider();
    TView* content = split->GetSecondPane();
    // The source list scrolls in the first pane, its bar inside the pane.
    ASSERT_EQ(list->fIdentifier, Id("mSRC"));
    ASSERT_NE(list->FindSubView(Id("mSCR")), nullptr);
    ASSERT_NE(list->FindSubView(Id("mLST")), nullptr);
    ASSERT_NE(content->FindSubView(Id("micv")), nullptr) << "the content area is in the second pane";
    const int32_t before = list->fSize.h;
    const int32_t total = split->fSize.h;
    const int32_t width = divider->fSize.h;
    ui::ShowWindow(fWindow->fWindow);
    const std::vector<cg::Point> moves{{20, 100}, {62, 100}};
    ui::SynthesizeMouseDrag(divider->fHIView, cg::Point{2, 100}, moves, 0);
    const int32_t after = before + 60;
    EXPECT_EQ(list->fSize.h, after);
    EXPECT_EQ(divider->fLocation.h, after);
    EXPECT_EQ(content->fLocation.h, after + width);
    EXPECT_EQ(content->fSize.h, total - after - width);

    ui::HIWindowFlush(fWindow->fWindow);
    const auto grab = ui::GrabWindow(fWindow->fWindow, false);
    ASSERT_TRUE(grab);
    const float scale = grab->Scale();
    auto at = [&](int32_t x, int32_t y) { return grab->PixelAt(int(x * scale), int(y * scale)); };
    const int32_t line = after + width / 2;
    EXPECT_NE(at(line, 200), at(line - 10, 200)) << "the separator stands at the new place";
    EXPECT_EQ(at(before + width / 2, 200), at(before + width / 2 - 10, 200)) << "and no longer at the old one";

    CloseWindow();
    ASSERT_NE(Open(), nullptr);
    split = dynamic_cast<TSplitView*>(fWindow->FindSubView(Id("SPT1")));
    ASSERT_NE(split, nullptr);
    const double share = double(split->GetFirstPane()->fSize.h) / split->fSize.h;
    EXPECT_NEAR(share, double(after) / total, 1.0 / total) << split->GetFirstPane()->fSize.h << " of " << split->fSize.h;
}

TEST_F(MainWindow, TheSumAreaSelectsItsSourceEntriesAndTheCurrentView)
{
    Create();
    ASSERT_NE(Open(), nullptr);
    auto* sums = dynamic_cast<TSumView*>(fWindow->FindSubView(Id("down")));
    ASSERT_NE(sums, nullptr);
    const std::string name = res::GetString(kDefaultViewName1).substr(0, 31);
    ASSERT_FALSE(name.empty());
    fNeighbours.views[name] = 41;
    ClickSumItem(*sums, "USER");
    ClickSumItem(*sums, "UEBE");
    ClickSumItem(*sums, "AKTU");
    ClickSumItem(*sums, "user"); // no item of the area
    EXPECT_EQ(fSources.fSelected, (std::vector<std::string>{"5,11", "0,12", "view 41"}));

    // The user deleted the view: it is made again first, then selected.
    struct MakingViews : RecordingNeighbours {
        int32_t CreateDefaultSicht(int16_t nameID, int16_t kind) override
        {
            const int32_t id = RecordingNeighbours::CreateDefaultSicht(nameID, kind);
            views[res::GetString(nameID).substr(0, 31)] = id;
            return id;
        }
    } making;
    ZentavoDatabaseNeighbours* previous = SetZentavoDatabaseNeighbours(&making);
    fSources.fSelected.clear();
    ClickSumItem(*sums, "AKTU");
    SetZentavoDatabaseNeighbours(previous);
    EXPECT_TRUE(making.Called("CreateDefaultSicht 2952 1"));
    ASSERT_EQ(fSources.fSelected.size(), 1u);
    EXPECT_EQ(fSources.fSelected[0], "view " + std::to_string(making.views[name]));
}

// An application that keeps the commands its command handling was asked
// to make.
class TCommandRecordingApplication : public TApplication {
public:
    TCommand* DoMenuCommand(int16_t command) override
    {
        fCommands.push_back(command);
        return gNoChangesCommand;
    }
    std::vector<int16_t> fCommands;
};

// The buttons as a user clicks them: application commands, the source
// list's search, the chart pane collapsed and opened again.
TEST_F(MainWindow, TheButtonsPostTheirCommandsSearchAndFoldTheChartPane)
{
    Create();
    ASSERT_NE(Open(), nullptr);
    TCommandRecordingApplication recorder;
    TEvtHandler* previous = gApplication;
    gApplication = &recorder;
    auto click = [this](const char(&code)[5]) {
        TView* view = fWindow->FindSubView(Id(code));
        ASSERT_NE(view, nullptr) << code;
        ui::SynthesizeClick(view->fHIView, cg::Point{8, 8}, ui::kMouseButtonPrimary, 0);
    };
    click("help");
    click("Trns");
    click("UNew");
    click("find");
    EXPECT_EQ(recorder.fCommands, (std::vector<int16_t>{2047, 2652, 2330, 2046}));

    // No second run of the orders while one is going on; the others still.
    recorder.fCommands.clear();
    fSources.fKernelJob = true;
    click("Trns");
    click("find");
    EXPECT_EQ(recorder.fCommands, (std::vector<int16_t>{2046}));
    fSources.fKernelJob = false;

    // The assistants' menu: each item its command.
    recorder.fCommands.clear();
    auto* menu = dynamic_cast<TBevelButton*>(fWindow->FindSubView(Id("bhlp")));
    ASSERT_NE(menu, nullptr);
    for (int16_t item = 0; item <= 6; ++item) {
        menu->SetMenuValue(item);
        fWindow->DoEvent(menu, kButtonEvent);
    }
    EXPECT_EQ(recorder.fCommands, (std::vector<int16_t>{2060, 2061, 2062, 2072, 2047}))
        << "no item and items past the menu make nothing";

    // The source list's search: its button and command-F.
    click("bfnd");
    EventInfo event;
    EXPECT_EQ(fWindow->DoCommandKey('f', event), gNoChangesCommand);
    EXPECT_EQ(fSources.fSearches, 2);

    // Collapsed, the chart counts as drawn and the button points down; opened
    // again, the chart waits to be drawn and the button points up.
    auto* fold = dynamic_cast<TBevelButton*>(fWindow->FindSubView(Id("bshd")));
    ASSERT_NE(fold, nullptr);
    EXPECT_TRUE(fWindow->IsChartPaneOpen());
    click("bshd");
    EXPECT_FALSE(fWindow->IsChartPaneOpen());
    EXPECT_TRUE(fWindow->fChartDone);
    EXPECT_EQ(fold->fContentId, kChartPaneCollapsedIcon);
    click("bshd");
    EXPECT_TRUE(fWindow->IsChartPaneOpen());
    EXPECT_FALSE(fWindow->fChartDone);
    EXPECT_EQ(fold->fContentId, kChartPaneOpenIcon);
    gApplication = previous;
    EXPECT_EQ(recorder.fCommands.size(), 5u) << "searching and folding make no commands";
}

// The sum area is a bar of fixed height along the window's bottom edge: its
// buttons keep their size however the window is made or resized, and the
// split view above takes the rest (a bar as tall as the window once pushed
// its buttons' titles out of sight).
TEST_F(MainWindow, TheSumAreaStaysABarAlongTheBottomEdgeWhenTheWindowGrows)
{
    Create();
    ASSERT_NE(Open(), nullptr);
    TView* bar = fWindow->FindSubView(Id("down"));
    TView* split = fWindow->FindSubView(Id("SPT1"));
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(split, nullptr);
    const std::vector<std::pair<int32_t, int32_t>> sizes = {
        {fWindow->fSize.h, fWindow->fSize.v}, {1000, 700}, {600, 480}, {1200, 900}};
    for (const auto& [width, height] : sizes) {
        fWindow->Resize(width, height, false);
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        EXPECT_EQ(bar->fSize.v, 90);
        EXPECT_EQ(bar->fLocation.v + bar->fSize.v, fWindow->fSize.v);
        EXPECT_EQ(bar->fSize.h, fWindow->fSize.h);
        EXPECT_EQ(split->fSize.v, bar->fLocation.v);
        for (uint32_t code : {Id("find"), Id("bfnd"), Id("UNew"), Id("Trns"), Id("bhlp"), Id("help"), Id("bshd")}) {
            TView* button = bar->FindSubView(code);
            ASSERT_NE(button, nullptr) << code;
            EXPECT_EQ(button->fSize.v, 22) << code;
            EXPECT_EQ(button->fLocation.v, 4) << code;
        }
        EXPECT_EQ(bar->FindSubView(Id("find"))->fSize.h, 84);
    }
}

// The context menu's item switches the info pane, offered only on a
// writable database while no online run is going on.
TEST_F(MainWindow, TheSumAreasContextMenuSwitchesTheInfoPane)
{
    struct Case {
        const char* what;
        int16_t mode;
        bool kernelJob;
        bool enabled;
    };
    const Case cases[] = {{"writable", 3, false, true},
                          {"during an online run", 3, true, false},
                          {"read-only", kOpenReadOnly, false, false}};
    Create("Haushalt.zdb");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ReopenWindow(c.mode));
        fSources.fKernelJob = c.kernelJob;
        auto* sums = dynamic_cast<TSumView*>(fWindow->FindSubView(Id("down")));
        ASSERT_NE(sums, nullptr);
        auto* list = new TContextMenuItemList();
        list->InitContextMenuItemList();
        sums->SetupContextMenu(list);
        ASSERT_GE(list->GetSize(), 1);
        auto* item = static_cast<TContextMenuItem*>(list->At(1));
        EXPECT_EQ(item->fText, "Info-Bereich umschalten");
        EXPECT_EQ(item->fCommand, kSwitchInfoPaneCommand);
        EXPECT_EQ(item->fEnabled, c.enabled);
        const bool shown = fWindow->fInfoPaneShown;
        item->Perform();
        EXPECT_EQ(fWindow->fInfoPaneShown, c.enabled ? !shown : shown);
        list->FreeAll();
    }
}

TEST_F(MainWindow, TheTitleIsTheDatabaseAndTheLockShowsReadOnly)
{
    struct Case {
        const char* what;
        int16_t mode;
        int16_t lock;
    };
    const Case cases[] = {{"writable", 3, 1}, {"read-only", kOpenReadOnly, 0}};
    Create("Haushalt.zdb");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ReopenWindow(c.mode));
        std::string title;
        fWindow->GetTitle(title);
        EXPECT_EQ(title, "Zentavo-DB: Haushalt");
        auto* lock = dynamic_cast<TCtlMgr*>(fWindow->FindSubView(Id("lock")));
        ASSERT_NE(lock, nullptr);
        EXPECT_EQ(lock->GetValue(), c.lock);
        // The ordinary title setter leaves the database's title alone.
        fWindow->SetTitle("other");
        fWindow->GetTitle(title);
        EXPECT_EQ(title, "Zentavo-DB: Haushalt");
    }
}

TEST_F(MainWindow, WithoutOwnAccountsThePeriodIsTodayToToday)
{
    fSources.fOwnAccounts = false;
    fSources.fCount = 0;
    Create();
    ASSERT_NE(Open(), nullptr);
    for (int step = 0; step < 3; ++step)
        fWindow->IdleStep();
    EXPECT_EQ(Text("sCht"), "Saldenverlauf vom 14.03.24 bis 14.03.24");
    ASSERT_EQ(gCounts.size(), 1u);
    EXPECT_EQ(gCounts[0].front().second, 0) << "nothing due is posted too";
}

TEST_F(MainWindow, PastMidnightThePassesRunAgainAndEveryFigureIsRecomputed)
{
    Create();
    ASSERT_NE(Open(), nullptr);
    for (int step = 0; step < 5; ++step)
        fWindow->IdleStep();
    ASSERT_EQ(gCounts.size(), 1u);
    fNeighbours.calls.clear();
    fSources.fRead.clear();

    fToday = MakeDMYLong(2024, 3, 15);
    fWindow->IdleStep();
    EXPECT_TRUE(fNeighbours.Called("RecalcBalances"));
    EXPECT_EQ(fSources.fDayChanges, 1);
    EXPECT_FALSE(fWindow->fSumsDone);
    EXPECT_FALSE(fWindow->fBalanceDone);
    EXPECT_FALSE(fWindow->fChartDone);
    fWindow->IdleStep();
    fWindow->IdleStep();
    EXPECT_EQ(gCounts.size(), 2u);
    EXPECT_EQ(fSources.fRead.size(), 1200u);
    EXPECT_EQ(fWindow->fDate, fToday);
}

TEST_F(MainWindow, WithTheInfoPaneShownTheChartCountsAsDrawn)
{
    Create();
    ASSERT_NE(Open(), nullptr);
    fWindow->DoMenuCommand(kSwitchInfoPaneCommand);
    EXPECT_TRUE(fWindow->fChartDone);
    for (int step = 0; step < 4; ++step)
        fWindow->IdleStep();
    EXPECT_EQ(Text("sCht"), "Saldenverlauf vom ^0 bis ^1") << "the chart is not drawn";
}

TEST(SecondsToMidnight, Ticks)
{
    EXPECT_EQ(SecondsToMidnightTicks(0, 0, 0), 86400 * 60);
    EXPECT_EQ(SecondsToMidnightTicks(23, 59, 59), 60);
    EXPECT_EQ(SecondsToMidnightTicks(12, 30, 0), 41400 * 60);
}

// ---- conversion

class FailingRebuildDatabase : public TestDatabase {
public:
    static inline bool fail = false;
    void RebuildDatabase(bool rebuildVariant, bool reapplySequence) override
    {
        if (fail)
            Failure(-36, 0);
        TestDatabase::RebuildDatabase(rebuildVariant, reapplySequence);
    }
};

class Conversion : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        SetZentavoDatabaseNeighbours(&fProgram);
    }
    void TearDown() override
    {
        FailingRebuildDatabase::fail = false;
        ShellTest::TearDown();
    }
    TMAException OpenWith(bool failRebuild)
    {
        fDatabase.reset();
        WipeLoginCredentials();
        FailingRebuildDatabase::fail = failRebuild;
        return FailureOf([&] {
            Database database(new FailingRebuildDatabase());
            database->InitZentavoDatabase(0, 0, fFolder.Path());
            files::FSSpec spec{};
            files::MakeFSSpec(fPath, spec);
            database->Open(10, spec, 3, false, false, false);
            fDatabase = std::move(database);
        });
    }
    // The program's answers, without windows and alerts.
    struct WindowlessNeighbours : ZentavoApplicationNeighbours {
        TWindow* OpenMainWindow(TZentavoDatabase&) override { return nullptr; }
        void ShowAlert(int16_t) override {}
        // The bank codes' import asks with alerts; the reminder item would
        // go into the user's own configuration.
        void ImportBankCodes(TZentavoDatabase&) override {}
        bool AskBankCodeUpdate(TZentavoDatabase&) override { return false; }
        void WriteMemoItem(TZentavoDatabase&) override {}
    } fProgram;
};

TEST_F(Conversion, AFailedRebuildEndsTheOpenAndTheNextOpenConverts)
{
    for (const int32_t old : {0x08008000, 0x08018000}) {
        SCOPED_TRACE(old);
        Create("alt" + std::to_string(old) + ".zdb");
        fDatabase->WriteStoredVersion(old);
        const TMAException failed = OpenWith(true);
        EXPECT_EQ(failed.error, -36) << "the failure ends the open";
        EXPECT_FALSE(fDatabase);
        ASSERT_EQ(OpenWith(false).error, -1);
        ASSERT_TRUE(fDatabase);
        EXPECT_EQ(fDatabase->ReadStoredVersion(), 0x08028000) << "the version stayed unstamped, so it converts now";
    }
}

TEST_F(Conversion, AnOldDatabaseOpenedReadOnlyIsNotConverted)
{
    Create();
    fDatabase->WriteStoredVersion(0x08018000);
    ASSERT_EQ(Reopen("", "", kOpenReadOnly).error, -1);
    EXPECT_EQ(fDatabase->ReadStoredVersion(), 0x08018000);
}

TEST_F(Conversion, TheOnceOnlyPassRunsOnceAndSetsItsMark)
{
    struct CountingPasses : EntryPasses {
        int reconciled = 0, balances = 0;
        void ReconcileRepeatingEntries(TZentavoDatabase&, TIndicatorEvtHandler*) override { ++reconciled; }
        void CreateDueExecutionsAndCheckCollectives(TZentavoDatabase&, TIndicatorEvtHandler*) override { ++balances; }
    } passes;
    fProgram.fPasses = &passes;
    Create();
    fDatabase->WriteRecalcMark(0);
    for (int login = 1; login <= 2; ++login) {
        SCOPED_TRACE(login);
        ASSERT_EQ(Reopen("", "").error, -1);
        EXPECT_EQ(passes.reconciled, 1);
        EXPECT_EQ(passes.balances, login);
        EXPECT_EQ(fDatabase->ReadRecalcMark(), 1);
    }
    fProgram.fPasses = nullptr;
}

} // namespace

// ---- the application's start under a temporary home
//
// The start runs every unit once per process, as the program does; each
// case runs it in a child process of its own, which reports back through
// a pipe what the parent checks.

namespace {

std::vector<int16_t> gStartAlerts;
void RecordStartAlert(int16_t alertId, const std::string&)
{
    gStartAlerts.push_back(alertId);
}

struct StartReport {
    int32_t error = -1; // -1: the start went through
    bool amountOK = false, dateOK = false;
    bool amountOKInC = false, dateOKInC = false;
    bool amountOKInEnglish = false, dateOKInEnglish = false;
    int16_t alerts[4] = {0, 0, 0, 0};
    bool isProgramDatabase = false;
    int32_t userID = -1;
    int32_t afterStart = -1; // what `then` answered
};

// Starts the application under `home` in a child process; `prepare`, when
// given, runs in the child before the start (where the program's upper
// units take their places), `then` after a start that went through.
StartReport StartInChild(const std::string& home, int32_t (*then)(TZentavoApplication& application) = nullptr,
                         void (*prepare)() = nullptr)
{
    // The child is this test run afresh in a new program (a forked copy
    // would inherit the drawing threads of earlier tests without their
    // threads, and could wait on them for ever): it finds the pipe's end in
    // its environment and reports there.
    int fds[2] = {-1, -1};
    const char* reportTo = std::getenv("ZENTAVO_START_REPORT_FD");
    if (reportTo == nullptr && ::pipe(fds) != 0)
        return {};
    const pid_t child = reportTo != nullptr ? 0 : ::fork();
    if (child == 0 && reportTo == nullptr) {
        ::close(fds[0]);
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
        setenv("ZENTAVO_START_REPORT_FD", std::to_string(fds[1]).c_str(), 1);
        // The filter names the one case; a shard of CTest's would drop it.
        unsetenv("GTEST_TOTAL_SHARDS");
        unsetenv("GTEST_SHARD_INDEX");
        setenv("ZENTAVO_START_HOME", home.c_str(), 1);
        char self[] = "/proc/self/exe";
        char* arguments[] = {self, filter.data(), nullptr};
        ::execv(self, arguments);
        ::_exit(127);
    }
    if (child == 0) {
        fds[1] = std::atoi(reportTo);
        ::alarm(120);
        const std::string parentHome = std::getenv("ZENTAVO_START_HOME") ? std::getenv("ZENTAVO_START_HOME") : home;
        setenv("HOME", parentHome.c_str(), 1);
        setenv("XDG_DATA_HOME", (parentHome + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (parentHome + "/config").c_str(), 1);
        SetApplicationStartHooks({&RecordStartAlert, nullptr});
        // The test program has no bank-code directory beside it: the new
        // database's import is declined as a user would.
        SetBankCodeAlertProc([](int16_t) -> int16_t { return 2; });
        // The main window's split views, source list and overview chart are
        // the reports' classes, registered by their units' start as the
        // program does.
        FillStartUnit("InitUSplitView", [](StartUnitState&) { InitUSplitView(); });
        FillStartUnit("InitUMainListItem", [](StartUnitState&) { InitUMainListItem(); });
        FillStartUnit("InitUKontoverlauf", [](StartUnitState&) { InitUKontoverlauf(); });
        if (prepare)
            prepare();
        StartReport report;
        // The program's resources on the chain, then the main block's steps
        // up to the application object (the framework is started already).
        res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE);
        const MainBlockSteps steps = ProgramMainBlockSteps();
        TZentavoApplication* application = nullptr;
        report.error = FailureOf([&] {
                           steps.startKernel();
                           steps.startFrameworkUnits();
                           application = steps.makeApplication();
                       })
                           .error;
        if (report.error == -1) {
            report.amountOK = application->fAmountFormattingOK;
            report.dateOK = application->fDateFormattingOK;
            for (size_t i = 0; i < gStartAlerts.size() && i < 4; ++i)
                report.alerts[i] = gStartAlerts[i];
            report.isProgramDatabase = dynamic_cast<TZentavoDatabase*>(gCurrentDatabase) != nullptr;
            report.userID = application->GetCurrentUserID();
            if (then)
                report.afterStart = then(*application);
            // The self-tests under other locales of the process.
            setlocale(LC_ALL, "C");
            report.amountOKInC = application->CheckAmountFormatting();
            report.dateOKInC = application->CheckDateFormatting();
            setlocale(LC_ALL, "en_US.UTF-8");
            report.amountOKInEnglish = application->CheckAmountFormatting();
            report.dateOKInEnglish = application->CheckDateFormatting();
        }
        (void)!::write(fds[1], &report, sizeof report);
        ::_exit(0);
    }
    ::close(fds[1]);
    StartReport report;
    const ssize_t got = ::read(fds[0], &report, sizeof report);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(got, ssize_t(sizeof report));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return report;
}

// Runs the call, answering every alert it shows with its default button
// for as long as it runs; answers how many alerts were answered.
template <class Call>
int AnsweringAlerts(Call call)
{
    int answered = 0;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box->buttons().isEmpty())
            return;
        QAbstractButton* button = box->buttons().first();
        if (box->defaultButton() != nullptr)
            button = box->defaultButton();
        ++answered;
        button->click();
    });
    watch.start();
    call();
    return answered;
}

// The open-application event's step: the default database is made, and
// the alert about the new database is answered.
void OpenStartDatabase(TZentavoApplication& application)
{
    (void)AnsweringAlerts([&] { application.OpenStartDatabase(); });
}

class ApplicationStart : public ToolkitViewTest {
protected:
    testfiles::TempFolder fHome;
};

TEST_F(ApplicationStart, FoldersAreMadeSelfTestsPassAndTheMissingLibraryIsTold)
{
    const StartReport report = StartInChild(fHome.Path());
    ASSERT_EQ(report.error, -1);
    EXPECT_TRUE(std::filesystem::is_directory(fHome.File("Documents/Zentavo")));
    EXPECT_TRUE(std::filesystem::is_directory(fHome.File("data/zentavo/Zentavo 9/Datenbank")));
    EXPECT_TRUE(report.amountOK);
    EXPECT_TRUE(report.dateOK);
    EXPECT_TRUE(report.amountOKInC);
    EXPECT_TRUE(report.dateOKInC);
    EXPECT_TRUE(report.amountOKInEnglish);
    EXPECT_TRUE(report.dateOKInEnglish);
    // The test program has no check-digit library beside it.
    EXPECT_EQ(report.alerts[0], kNoCheckDigitLibraryAlert);
    EXPECT_EQ(report.alerts[1], 0) << "and no other alert";
    EXPECT_TRUE(report.isProgramDatabase);
    EXPECT_EQ(report.userID, 0) << "nobody is logged in";
}

TEST_F(ApplicationStart, AnUnwritableDocumentsFolderStopsTheStart)
{
    std::filesystem::create_directories(fHome.File("Documents"));
    if (::geteuid() == 0) {
        if (::access("/proc/sys", W_OK) == 0)
            GTEST_SKIP() << "no folder here that root cannot write";
        std::filesystem::create_symlink("/proc/sys", fHome.File("Documents/Zentavo"));
    } else {
        ::chmod(fHome.File("Documents").c_str(), 0500);
    }
    EXPECT_EQ(StartInChild(fHome.Path()).error, kFolderNotWritable);
}

// The list commands reach the records through the entity model that the
// program's start installs: the user list of the default database, opened
// as the program opens it, exports its selected user to a chosen file.
TEST_F(ApplicationStart, AListCommandOfTheStartedProgramReachesItsRecords)
{
    const std::string exportPath = fHome.File("Benutzer.txt");
    const StartReport report = StartInChild(fHome.Path(), [](TZentavoApplication& application) {
        return FailureOf([&] {
                   OpenStartDatabase(application);
                   auto* list = new TUserKartei();
                   list->InitUserKartei(nullptr);
                   list->Refresh();
                   list->OpenListWindow("", false, nullptr);
                   TEntityTextGridView* view = list->fListView;
                   FailNil(view);
                   view->SelectCellRect(1, 1, view->fColumnCount, 1, false, true, false);
                   ui::SetPutFileHook([](const ui::PutFileRequest&, ui::PutFileAnswer& answer) {
                       answer.path = std::string(std::getenv("HOME")) + "/Benutzer.txt";
                       return int32_t(0);
                   });
                   TCommand* command = view->DoMenuCommand(kExportUsersCommand);
                   FailNil(command);
                   // An alert would tell of a failure: it is answered, and
                   // the export counts as failed.
                   if (AnsweringAlerts([&] { application.PerformCommand(command); }) != 0)
                       Failure(-2, 0);
               })
            .error;
    });
    ASSERT_EQ(report.error, -1);
    EXPECT_EQ(report.afterStart, -1) << "the export failed";
    std::ifstream in(exportPath, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written.rfind(DefaultUserName() + "\t", 0), 0U) << "the default user first: " << written;
}

// A database copied by a tool that drops extended attributes (the file's
// type goes with them) still opens as the program's database.
TEST_F(ApplicationStart, ADatabaseCopiedWithoutItsTypeAttributeOpens)
{
    const StartReport report = StartInChild(fHome.Path(), [](TZentavoApplication& application) {
        return FailureOf([&] {
                   OpenStartDatabase(application);
                   FailNil(gCurrentDatabase);
                   files::FSSpec open{};
                   gCurrentDatabase->GetDatabaseSpec(open);
                   gCurrentDatabase->CloseDatabase();
                   const std::string copy = std::string(std::getenv("HOME")) + "/Kopie.zdb";
                   std::filesystem::copy_file(files::FSSpecPath(open), copy);
                   if (::getxattr(copy.c_str(), "user.zentavo.type", nullptr, 0) >= 0)
                       Failure(-3, 0); // the copy must have lost the attribute
                   files::FSSpec spec{};
                   files::MakeFSSpec(copy, spec);
                   (void)AnsweringAlerts([&] { application.OpenOld(kOpenFileCommand, spec); });
                   files::FSSpec opened{};
                   if (!gCurrentDatabase->IsOpen())
                       Failure(-2, 0);
                   gCurrentDatabase->GetDatabaseSpec(opened);
                   if (files::FSSpecPath(opened) != copy)
                       Failure(-4, 0);
               })
            .error;
    });
    ASSERT_EQ(report.error, -1);
    EXPECT_EQ(report.afterStart, -1) << "-2: not opened, -3: the copy kept its type, -4: another file opened";
}

// The open database's read-only mark, as a database opened read-only
// carries it.
struct ReadOnlyMark : TCTreeDatabase {
    static void Set(TCTreeDatabase& database, bool readOnly)
    {
        bool TCTreeDatabase::*mark = &ReadOnlyMark::fReadOnly;
        database.*mark = readOnly;
    }
};

// The started program's menus as the user meets them: with the default
// database open and writable, then read-only, then closed, the items of
// the command table are enabled by their rules; the recent-database menu
// holds its fixed items; the about box shows the short version.
TEST_F(ApplicationStart, TheStartedProgramEnablesItsMenusByTheDatabasesState)
{
    const StartReport report = StartInChild(fHome.Path(), [](TZentavoApplication& application) {
        int32_t check = 0;
        // The menus set up as the event loop sets them up.
        const auto setUp = [&application] {
            InvalidateMenus();
            application.SetupMenusIfNeeded();
        };
        const auto expect = [&check](bool holds) {
            ++check;
            if (!holds)
                Failure(-1000 - check, 0);
        };
        return FailureOf([&] {
                   OpenStartDatabase(application);
                   // The test program started the framework with its own
                   // fixture menus before the program's resources were on
                   // the chain; the program reads its menu bar and command
                   // table from its own.
                   ui::ClearMenuBar();
                   if (!GetNewMenuBar(128))
                       Failure(-999, 0);
                   LoadCommandTable();
                   application.SetupHelpMenu();
                   application.fRecentDatabases->InitRecentDatabaseController();
                   expect(GetMenuByID(4) != nullptr && GetMenuByID(kRecentDatabasesMenu) != nullptr &&
                          GetMenuByID(kHelpMenuID) != nullptr);
                   setUp();
                   // Writable.
                   for (const int16_t on : {2001, 1350, 2042, 2100, 2713, 2650})
                       expect(IsCommandEnabled(on));
                   for (const int16_t off : {10, 20})
                       expect(!IsCommandEnabled(off));
                   // Online banking is not up in this start: no assistants.
                   const int16_t help = application.fHelpItemBase;
                   expect(!ui::IsMenuItemEnabled(GetMenuByID(kHelpMenuID), static_cast<int16_t>(help + 4)));
                   expect(ui::IsMenuItemChecked(GetMenuByID(kHelpMenuID), static_cast<int16_t>(help + 1)));
                   // Read-only.
                   ReadOnlyMark::Set(*gCurrentDatabase, true);
                   setUp();
                   for (const int16_t off : {2042, 2713, 2650})
                       expect(!IsCommandEnabled(off));
                   for (const int16_t on : {1350, 2100, 2001})
                       expect(IsCommandEnabled(on));
                   ReadOnlyMark::Set(*gCurrentDatabase, false);
                   // The recent databases: the menu's own three items.
                   expect(ui::CountMenuItems(GetMenuByID(kRecentDatabasesMenu)) == 3);
                   // The about box.
                   application.ShowAboutBox();
                   expect(application.fAboutWindow != nullptr);
                   auto* version = dynamic_cast<TStaticText*>(application.fAboutWindow->FindSubView(ui::FourCC("vers")));
                   std::string shown;
                   if (version != nullptr)
                       version->GetText(shown);
                   expect(!shown.empty() && shown == GetShortVersionString());
                   // Closed.
                   TCommand* close = application.DoMenuCommand(2001);
                   expect(close == gNoChangesCommand && !gCurrentDatabase->IsOpen());
                   setUp();
                   expect(!IsCommandEnabled(2001) && IsCommandEnabled(10) && IsCommandEnabled(20));
                   expect(!IsCommandEnabled(2100));
               })
            .error;
    });
    ASSERT_EQ(report.error, -1);
    EXPECT_EQ(report.afterStart, -1) << "check " << -1000 - report.afterStart << " failed (-1000 less the check)";
}

// Opening databases through the Finder's event while one is open: the
// same file again does nothing and asks nothing; another one asks first
// (alert 2006, naming the open one), and declining keeps the open one; a
// stationery pad asks alert 2007 before anything else; a database of a
// newer data version is told by alert 2052 with its name and the versions.
// The alerts are real windows, grabbed and answered.
TEST_F(ApplicationStart, OpeningAnotherDatabaseAsksFirstAndTheOpenOneAgainNothing)
{
    const StartReport report = StartInChild(fHome.Path(), [](TZentavoApplication& application) {
        int32_t check = 0;
        const auto expect = [&check](bool holds) {
            ++check;
            if (!holds)
                Failure(-1000 - check, 0);
        };
        return FailureOf([&] {
                   OpenStartDatabase(application);
                   files::FSSpec open{};
                   gCurrentDatabase->GetDatabaseSpec(open);
                   std::string openName;
                   GetFileBaseName(open, openName);
                   // The open one again: nothing, silently.
                   int shown = 0;
                   const TMAException again =
                       FailureOf([&] { shown = AnsweringAlerts([&] { application.OpenOld(42, open); }); });
                   expect(again.error == 0 && shown == 0 && gCurrentDatabase->IsOpen());
                   // Another database file.
                   files::FSSpec other{};
                   files::MakeFSSpec(std::string(std::getenv("HOME")) + "/Zweite.zdb", other);
                   expect(files::FSpCreate(other, kCreatorZTV9, kDocumentKindZTDE) == 0);
                   SeenAlert asked;
                   const TMAException declined =
                       FailureOf([&] { WithAlert([&] { application.OpenOld(42, other); }, Qt::Key_Escape, asked); });
                   expect(asked.shown && asked.text.toStdString().find(openName) != std::string::npos);
                   expect(declined.error == 0 && gCurrentDatabase->IsOpen());
                   if (!asked.image.isNull())
                       SaveArtefact(asked.image, "alert-2006-other-database-open.png");
                   // A stationery pad asks its own question first.
                   SeenAlert stationery;
                   const TMAException pad = FailureOf(
                       [&] { WithAlert([&] { application.OpenFile(42, other); }, Qt::Key_Escape, stationery); });
                   expect(stationery.shown && stationery.text.toStdString().find(openName) == std::string::npos);
                   expect(pad.error == 0 && gCurrentDatabase->IsOpen());
                   // A newer data version: alert 2052 with the name and the
                   // two versions.
                   const TMAException newer = FailureOf([&] { application.TranslateOpenFailure(other, 13, 0); });
                   expect(newer.error == -1);
                   SeenAlert told;
                   WithAlert([&] { application.ShowError(newer.error, newer.message); }, Qt::Key_Return, told);
                   const std::string text = (told.text + " " + told.explanation).toStdString();
                   expect(told.shown && text.find("Zweite") != std::string::npos &&
                          text.find(GetSupportedDataVersionText()) != std::string::npos);
                   if (!told.image.isNull())
                       SaveArtefact(told.image, "alert-2052-newer-data-version.png");
               })
            .error;
    });
    ASSERT_EQ(report.error, -1);
    EXPECT_EQ(report.afterStart, -1) << "check " << -1000 - report.afterStart << " failed (-1000 less the check)";
}

// The views that view resources name by class are known once the program
// has started: the category window's lists, the tree list, the split views
// and the category field.
TEST_F(ApplicationStart, TheStartedProgramKnowsTheViewClassesOfItsResources)
{
    const StartReport report = StartInChild(fHome.Path(), [](TZentavoApplication&) {
        for (const char* name : {"THierTextGridView", "THierTextChooeserGridView", "TKategorieView",
                                 "TKategorieKarteiView", "TKategorieHierKarteiView", "TKontoeintragKategorieView",
                                 "TKontoeintragKategorieKarteiView", "TKategorieEditText"})
            if (FindClassByName(name) == nullptr)
                return int32_t(-1000);
        return int32_t(-1);
    });
    ASSERT_EQ(report.error, -1);
    EXPECT_EQ(report.afterStart, -1) << "a view class is unknown to the started program";
}

// The whole-database document through the started program's own shell:
// the export command writes the default database to a chosen file, which a
// separate parser reads as well-formed and which holds the default user.
// Whatever fails in the child shows as an alert, answered and counted.
TEST_F(ApplicationStart, TheStartedProgramExportsItsWholeDatabase)
{
    if (::access("/usr/bin/xmllint", X_OK) != 0)
        GTEST_SKIP() << "xmllint is not installed (package libxml2-utils)";
    const std::string exportPath = fHome.File("Datenbank.xml");
    const StartReport report = StartInChild(fHome.Path(), [](TZentavoApplication& application) {
        return FailureOf([&] {
                   OpenStartDatabase(application);
                   ui::SetPutFileHook([](const ui::PutFileRequest&, ui::PutFileAnswer& answer) {
                       answer.path = std::string(std::getenv("HOME")) + "/Datenbank.xml";
                       return int32_t(0);
                   });
                   // The dialogs the export opens are made by class name.
                   for (const char* dialog : {"TIndicator", "TXMLSetPasswordDialogView"})
                       if (FindClassByName(dialog) == nullptr)
                           Failure(-3, 0);
                   // The password of the document's encrypted values, as
                   // the dialog would answer it.
                   SetXMLPasswordAsker([](XMLPasswordQuestion, uint8_t(&password)[256]) {
                       static constexpr char kPassword[] = "Sicherung";
                       password[0] = sizeof kPassword - 1;
                       std::memcpy(password + 1, kPassword, sizeof kPassword - 1);
                       return true;
                   });
                   auto* command = new TXMLDBExportCommand();
                   command->InitXMLDBExportCommand(true);
                   if (AnsweringAlerts([&] { application.PerformCommand(command); }) != 0)
                       Failure(-2, 0);
               })
            .error;
    });
    ASSERT_EQ(report.error, -1);
    EXPECT_NE(report.afterStart, -3) << "a dialog of the export is not registered";
    EXPECT_EQ(report.afterStart, -1) << "the export failed";
    ASSERT_TRUE(std::filesystem::exists(exportPath));
    EXPECT_EQ(std::system(("/usr/bin/xmllint --noout '" + exportPath + "'").c_str()), 0);
    std::ifstream in(exportPath, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("<Zentavo"), std::string::npos) << written.substr(0, 400);
    EXPECT_NE(written.find(">" + DefaultUserName() + "<"), std::string::npos) << written;
    EXPECT_EQ(DefaultUserName(), "Verwalter");
}

// The entries' creator and changer fields name the started program's users
// and take them back by name; an unknown name or id is empty or 0.
TEST_F(ApplicationStart, EntryFieldsOfTheStartedProgramNameItsUsers)
{
    const StartReport report = StartInChild(fHome.Path(), [](TZentavoApplication& application) {
        int32_t mismatch = 0;
        const int32_t error = FailureOf([&] {
                                  OpenStartDatabase(application);
                                  const int32_t self = LoggedInUserID();
                                  FailNil(self != 0 ? LoggedInUser() : nullptr);
                                  TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, kArtUeberweisung);
                                  entry->PrepareNew();
                                  struct Case {
                                      int32_t creator, changer;
                                      std::string field34, field35;
                                  };
                                  const Case cases[] = {
                                      {self, self, DefaultUserName(), DefaultUserName()},
                                      {self, 0, DefaultUserName(), ""},
                                      {self, self + 1000, DefaultUserName(), ""},
                                  };
                                  int32_t n = 1;
                                  for (const Case& c : cases) {
                                      entry->fAngelegtVon = c.creator;
                                      entry->fGeaendertVon = c.changer;
                                      std::string t34, t35;
                                      entry->GetColumnText(34, 0, t34);
                                      entry->GetColumnText(35, 0, t35);
                                      if (t34 != c.field34 || t35 != c.field35)
                                          mismatch = mismatch != 0 ? mismatch : n;
                                      ++n;
                                  }
                                  // And back: the name imports as the user's id.
                                  entry->fAngelegtVon = 0;
                                  (void)entry->ImportFieldText(34, DefaultUserName(), nullptr);
                                  if (entry->fAngelegtVon != self && mismatch == 0)
                                      mismatch = 10;
                                  (void)entry->ImportFieldText(35, "Niemand", nullptr);
                                  if (entry->fGeaendertVon != 0 && mismatch == 0)
                                      mismatch = 11;
                                  ReleaseEntity(entry);
                              })
                                  .error;
        return error != -1 ? error : (mismatch != 0 ? 1000 + mismatch : -1);
    });
    ASSERT_EQ(report.error, -1);
    EXPECT_EQ(report.afterStart, -1) << "1001..1003: the case of that number; 1010/1011: the import by name";
}

// Orders of the program's test database: order n over n euro cents,
// transfers out and every third a debit in, every seventh locked, every
// fifth due only in 2099.
constexpr int32_t kFixtureOrders = 1200;
bool FixtureOrderDueNow(int32_t n)
{
    return n % 5 != 0;
}

// Stores the orders in the default database, made as the program's first
// run makes it, and closes it.
int32_t StoreFixtureOrders(TZentavoApplication& application)
{
    return FailureOf([&] {
               OpenStartDatabase(application);
               for (int32_t n = 1; n <= kFixtureOrders; ++n) {
                   TKontoeintrag* order =
                       NewKontoeintrag(kKontoeintragType, 0, n % 3 == 0 ? kArtLastschrift : kArtUeberweisung);
                   order->PrepareNew();
                   order->fBetragEUR = n;
                   order->fBuchungsdatum = FixtureOrderDueNow(n)
                                               ? MakeDMYLong(2020, 1, static_cast<int16_t>(1 + n % 28))
                                               : MakeDMYLong(2099, 1, 1);
                   order->fGesperrt = n % 7 == 0;
                   order->Insert(0);
                   ReleaseEntity(order);
               }
               gCurrentDatabase->CloseDatabase();
           })
        .error;
}

// The program's test database with the fixture orders, made in a child as
// the program's first run makes it, and the figures the program must show.
struct DueOrderDatabase {
    std::string path;
    int32_t count = 0;
    double outgoing = 0;
    double incoming = 0;
};

DueOrderDatabase MakeDueOrderDatabase(const testfiles::TempFolder& home)
{
    DueOrderDatabase made;
    const StartReport report = StartInChild(home.Path(), &StoreFixtureOrders);
    EXPECT_EQ(report.error, -1);
    EXPECT_EQ(report.afterStart, -1) << "the orders were not stored";
    made.path = home.File("data/zentavo/Zentavo 9/Datenbank/Zentavo.zdb");
    EXPECT_TRUE(std::filesystem::exists(made.path));
    EXPECT_TRUE(InitUNumbers());
    for (int32_t n = 1; n <= kFixtureOrders; ++n) {
        if (!FixtureOrderDueNow(n) || n % 7 == 0)
            continue;
        ++made.count;
        (n % 3 == 0 ? made.incoming : made.outgoing) += n;
    }
    return made;
}

std::vector<std::pair<std::string, std::string>> ProgramEnvironment(const testfiles::TempFolder& home, const SessionBus& bus)
{
    return {{"HOME", home.Path()},
            {"XDG_DATA_HOME", home.File("data")},
            {"XDG_CONFIG_HOME", home.File("config")},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"DBUS_SESSION_BUS_ADDRESS", bus.Address()}};
}

// The built program opens the database it is given and posts the count of
// its unlocked due orders on the session bus.
TEST_F(ApplicationStart, TheProgramOpensTheGivenDatabaseAndPostsItsUnlockedDueOrders)
{
    if (const std::string missing = SessionBusMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    const DueOrderDatabase database = MakeDueOrderDatabase(fHome);
    ASSERT_FALSE(HasFailure());
    std::filesystem::create_directories(fHome.File("bus"));
    SessionBus bus(fHome.File("bus"));
    ASSERT_TRUE(bus.Ready()) << bus.Seen();
    RunningProgram program({ZENTAVO_PROGRAM, "--open", database.path}, ProgramEnvironment(fHome, bus),
                           fHome.File("program.txt"));
    EXPECT_TRUE(program.WaitUntil([&] { return bus.LastPostedCount() >= 0; })) << program.Output();
    EXPECT_EQ(bus.LastPostedCount(), database.count) << bus.Seen();
    EXPECT_TRUE(program.Running()) << program.Output();
}

// The display number an X server started with -displayfd wrote: the first
// whole line of digits. A server that lost a race for a number writes an
// error line before trying the next one, so the first line is not enough.
std::string DisplayNumberOf(const std::string& output)
{
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && lines.good() &&
            std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return line;
    return {};
}

// In a real window on an X server of its own, read back from a grab of the
// screen once the count is posted: the user and the two sums.
TEST_F(ApplicationStart, TheProgramsRealWindowShowsTheUserAndTheDueSums)
{
    if (const std::string missing = SessionBusMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    if (::access("/usr/bin/Xvfb", X_OK) != 0 || ::access("/usr/bin/import", X_OK) != 0)
        GTEST_SKIP() << "Xvfb or import is not installed (packages xvfb, imagemagick)";
    if (!HasGermanOcr())
        GTEST_SKIP() << "tesseract with its German data is not installed (tesseract-ocr-deu)";
    const DueOrderDatabase database = MakeDueOrderDatabase(fHome);
    ASSERT_FALSE(HasFailure());
    std::filesystem::create_directories(fHome.File("bus"));
    SessionBus bus(fHome.File("bus"));
    ASSERT_TRUE(bus.Ready()) << bus.Seen();
    RunningProgram server({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {},
                          fHome.File("xvfb.txt"));
    ASSERT_TRUE(server.WaitUntil([&] { return !DisplayNumberOf(server.Output()).empty(); }, 30)) << server.Output();
    const std::string display = ":" + DisplayNumberOf(server.Output());
    auto environment = ProgramEnvironment(fHome, bus);
    environment[3] = {"QT_QPA_PLATFORM", "xcb"};
    environment.emplace_back("DISPLAY", display);
    RunningProgram program({ZENTAVO_PROGRAM, "--open", database.path}, environment, fHome.File("xcb.txt"));
    ASSERT_TRUE(program.WaitUntil([&] { return bus.LastPostedCount() >= 0; })) << program.Output();
    EXPECT_EQ(bus.LastPostedCount(), database.count) << bus.Seen();
    // The figures are drawn after the step that posts the count: the screen
    // is read until they show (or a few seconds passed).
    const std::string grab = fHome.File("screen.png");
    const std::string sums = CentsToBetragStr(database.outgoing) + " EUR";
    std::optional<std::string> text;
    for (int attempt = 0; attempt < 10 && (!text || text->find(sums) == std::string::npos); ++attempt) {
        ::usleep(500000);
        ASSERT_EQ(std::system(("DISPLAY=" + display + " /usr/bin/import -window root '" + grab + "'").c_str()), 0);
        QImage screen(QString::fromStdString(grab));
        ASSERT_FALSE(screen.isNull());
        text = ReadByOcr(SaveArtefact(screen, "program-main-window.png"));
        ASSERT_TRUE(text.has_value());
    }
    EXPECT_NE(text->find(DefaultUserName()), std::string::npos) << *text;
    EXPECT_NE(text->find(sums), std::string::npos) << *text;
    EXPECT_NE(text->find(CentsToBetragStr(database.incoming) + " EUR"), std::string::npos) << *text;
}

// ---- the started program's source list on a real X server
//
// Three own accounts (one in debit) and two pending orders due today: an
// incoming one of 100.00 and an outgoing one of 250.00.

constexpr double kSourceListIncoming = 10000, kSourceListOutgoing = 25000;
// The booked balances in cents: credits minus transfers.
constexpr double kSourceListBalances[3] = {125050, 0, -30025};

int32_t StoreSourceListFixture(TZentavoApplication& application)
{
    return FailureOf([&] {
               OpenStartDatabase(application);
               const char* names[3] = {"Girokonto", "Tagesgeld", "Kreditkarte"};
               int32_t first = 0;
               for (int n = 0; n < 3; ++n) {
                   auto* account = new TEigenkonto();
                   account->IEigenkonto(0, nullptr);
                   account->PrepareNew();
                   account->SetBezeichnung(names[n]);
                   account->SetBLZ(12030000);
                   account->SetKontonummer(std::to_string(1234567 + n));
                   account->Save(nullptr, 0);
                   const int32_t id = account->GetID();
                   first = first != 0 ? first : id;
                   ReleaseEntity(account);
                   const double balance = kSourceListBalances[n];
                   if (balance == 0)
                       continue;
                   TKontoeintrag* entry =
                       NewKontoeintrag(kKontobuchEintragType, 0, balance > 0 ? kArtGutschrift : kArtUeberweisung);
                   entry->PrepareNew();
                   entry->fEigenkontoID = id;
                   entry->fBuchungsdatum = entry->fGebuchtDatum = entry->fValutaDatum = Today() - 1;
                   entry->fBetragEUR = std::fabs(balance);
                   entry->fBetragDM = std::fabs(balance) * 1.95583;
                   entry->Save(nullptr, 0);
                   ReleaseEntity(entry);
               }
               for (const auto& [kind, amount] : {std::pair{kArtLastschrift, kSourceListIncoming},
                                                  std::pair{kArtUeberweisung, kSourceListOutgoing}}) {
                   TKontoeintrag* order = NewKontoeintrag(kKontoeintragType, 0, kind);
                   order->PrepareNew();
                   order->fEigenkontoID = first;
                   order->fBetragEUR = amount;
                   order->fBuchungsdatum = Today();
                   order->Insert(0);
                   ReleaseEntity(order);
               }
               gCurrentDatabase->CloseDatabase();
           })
        .error;
}

// A word tesseract read from a grab of the screen, with its centre in
// screen points.
struct ScreenWord {
    std::string text;
    int x = 0, y = 0;
};

// Grabs the whole screen of the display and reads its words (from a grab
// twice as large, kept as the named artefact).
std::vector<ScreenWord> ReadScreen(const std::string& display, const std::string& grab, const std::string& artefact)
{
    std::vector<ScreenWord> words;
    if (std::system(("DISPLAY=" + display + " /usr/bin/import -window root '" + grab + "'").c_str()) != 0)
        return words;
    const QImage screen(QString::fromStdString(grab));
    if (screen.isNull())
        return words;
    // Twice as large reads the list's small bold badges well enough and
    // costs half of what the alerts' threefold grab costs.
    const std::string path = std::string(ZENTAVO_TEST_ARTEFACT_DIR) + "/" + artefact;
    std::filesystem::create_directories(ZENTAVO_TEST_ARTEFACT_DIR);
    if (!screen.scaled(screen.size() * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation)
             .save(QString::fromStdString(path)))
        return words;
    std::istringstream table(
        OutputOf("OMP_THREAD_LIMIT=1 /usr/bin/tesseract '" + path + "' stdout -l deu --psm 11 tsv 2>/dev/null"));
    std::string line;
    while (std::getline(table, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell);
        if (fields.size() < 12 || fields[0] != "5" || fields[11].empty())
            continue;
        const int left = std::atoi(fields[6].c_str()), top = std::atoi(fields[7].c_str());
        const int width = std::atoi(fields[8].c_str()), height = std::atoi(fields[9].c_str());
        words.push_back(ScreenWord{fields[11], (left + width / 2) / 2, (top + height / 2) / 2});
    }
    return words;
}

// The text of the badge drawn at the right of a source-list row (the row of
// the word), read from the last grab; empty when the row has none. The
// badge is found by its colour; its white label is read dark on light.
std::string ReadBadge(const std::string& grab, const ScreenWord& row)
{
    const QImage screen = QImage(QString::fromStdString(grab)).convertToFormat(QImage::Format_RGB32);
    if (screen.isNull() || row.y < 0 || row.y >= screen.height())
        return {};
    const auto coloured = [&](int x, int y) {
        const QColor c = screen.pixelColor(x, y);
        return std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 25;
    };
    int left = -1, right = -1;
    for (int x = row.x; x < std::min(screen.width(), row.x + 250); ++x)
        if (coloured(x, row.y)) {
            left = left < 0 ? x : left;
            right = x;
        }
    if (left < 0 || right - left < 10)
        return {};
    // Up and down while a good part of a line is the badge's (the label
    // covers the rest).
    const auto badgeLine = [&](int y) {
        int count = 0;
        for (int x = left; x <= right; ++x)
            count += coloured(x, y) ? 1 : 0;
        return 4 * count >= right - left;
    };
    int top = row.y, bottom = row.y;
    while (top > 0 && badgeLine(top - 1))
        --top;
    while (bottom + 1 < screen.height() && badgeLine(bottom + 1))
        ++bottom;
    if (bottom - top < 6)
        return {};
    QImage badge = screen.copy(left + 3, top + 2, right - left - 5, bottom - top - 3)
                       .scaled((right - left - 5) * 6, (bottom - top - 3) * 6, Qt::IgnoreAspectRatio,
                               Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_Grayscale8);
    badge.invertPixels();
    const std::string path = std::string(ZENTAVO_TEST_ARTEFACT_DIR) + "/badge-" + row.text + ".png";
    if (!badge.save(QString::fromStdString(path)))
        return {};
    std::string text = OutputOf("OMP_THREAD_LIMIT=1 /usr/bin/tesseract '" + path + "' stdout -l deu --psm 7 2>/dev/null");
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

const ScreenWord* FindWord(const std::vector<ScreenWord>& words, const std::string& text)
{
    for (const ScreenWord& word : words)
        if (word.text.find(text) != std::string::npos)
            return &word;
    return nullptr;
}

std::string AllWords(const std::vector<ScreenWord>& words)
{
    std::string all;
    for (const ScreenWord& word : words)
        all += word.text + " ";
    return all;
}

// The built program on its own X server over a database with own accounts
// and pending orders: the source list's rows, its badges with the total of
// the balances and the balance of the pending orders, an evaluation row's
// pane after a click, the badges hidden by the context menu, and after the
// window was closed and the program started again the same row selected
// with its pane and the badges still hidden.
TEST_F(ApplicationStart, TheStartedProgramsSourceListShowsBadgesAndPanesAndKeepsItsSelection)
{
    if (::access("/usr/bin/Xvfb", X_OK) != 0 || ::access("/usr/bin/import", X_OK) != 0 ||
        ::access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "Xvfb, import or xdotool is not installed (packages xvfb, imagemagick, xdotool)";
    if (!HasGermanOcr())
        GTEST_SKIP() << "tesseract with its German data is not installed (tesseract-ocr-deu)";
    const StartReport report = StartInChild(fHome.Path(), &StoreSourceListFixture);
    ASSERT_EQ(report.error, -1);
    ASSERT_EQ(report.afterStart, -1) << "the fixture was not stored";
    const std::string database = fHome.File("data/zentavo/Zentavo 9/Datenbank/Zentavo.zdb");
    RunningProgram server({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {},
                          fHome.File("xvfb.txt"));
    ASSERT_TRUE(server.WaitUntil([&] { return !DisplayNumberOf(server.Output()).empty(); }, 30)) << server.Output();
    const std::string display = ":" + DisplayNumberOf(server.Output());
    const std::vector<std::pair<std::string, std::string>> environment = {
        {"HOME", fHome.Path()}, {"XDG_DATA_HOME", fHome.File("data")}, {"XDG_CONFIG_HOME", fHome.File("config")},
        {"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", display}};
    const std::string grab = fHome.File("screen.png");
    const auto click = [&](const ScreenWord& word) {
        ASSERT_EQ(std::system(("DISPLAY=" + display + " /usr/bin/xdotool mousemove " + std::to_string(word.x) + " " +
                               std::to_string(word.y) + " click 1")
                                  .c_str()),
                  0);
    };
    // Reads the screen until the text shows, or is gone (a few seconds at
    // most).
    const auto readUntil = [&](const std::string& text, const std::string& artefact, bool shown = true) {
        std::vector<ScreenWord> words;
        for (int attempt = 0; attempt < 20 && (attempt == 0 || (FindWord(words, text) != nullptr) != shown);
             ++attempt) {
            ::usleep(500000);
            words = ReadScreen(display, grab, artefact);
        }
        return words;
    };
    // The badges in the grouped amount format: the pending orders' 250.00
    // out less 100.00 in, and the balances 1,250.50 + 0 - 300.25.
    const std::string pending = "150,00", total = "950,25";
    {
        RunningProgram program({ZENTAVO_PROGRAM, "--open", database}, environment, fHome.File("first.txt"));
        // The badges come once the window summed the orders and balances;
        // the balances come after the orders, on a loaded machine seconds
        // later.
        std::vector<ScreenWord> words = readUntil(total, "source-list.png");
        const std::string all = AllWords(words);
        for (const char* row : {"Übersicht", "Konten", "Kontobücher", "Aufträge", "Aktuell", "Auswertungen",
                                "Kontoverlauf", "Listen", "Banken"})
            EXPECT_NE(FindWord(words, row), nullptr) << row << " in " << all;
        const ScreenWord* overview = FindWord(words, "Übersicht");
        const ScreenWord* user = FindWord(words, "Verwalter");
        ASSERT_NE(overview, nullptr) << all;
        ASSERT_NE(user, nullptr) << all;
        // The badges of the own accounts' and the current orders' rows.
        const ScreenWord* accounts = nullptr;
        for (const ScreenWord& word : words)
            if (word.text == "Konten" && word.y < user->y && std::abs(word.x - overview->x) < 30)
                accounts = &word;
        const ScreenWord* current = FindWord(words, "Aktuell");
        ASSERT_NE(accounts, nullptr) << all;
        ASSERT_NE(current, nullptr) << all;
        EXPECT_EQ(ReadBadge(grab, *accounts), total);
        EXPECT_EQ(ReadBadge(grab, *current), pending);
        // A click on the balance history shows its pane: the account and
        // period popups and the opening balances of the accounts.
        const ScreenWord* history = FindWord(words, "Kontoverlauf");
        ASSERT_NE(history, nullptr) << all;
        click(*history);
        words = readUntil("Anfangssaldo", "balance-history-pane.png");
        EXPECT_NE(FindWord(words, "Anfangssaldo"), nullptr) << AllWords(words);
        EXPECT_NE(FindWord(words, "Alle"), nullptr) << AllWords(words);
        // The selected row's context menu hides the badges.
        const ScreenWord* selected = FindWord(words, "Kontoverlauf");
        ASSERT_NE(selected, nullptr) << AllWords(words);
        ASSERT_EQ(std::system(("DISPLAY=" + display + " /usr/bin/xdotool mousemove " + std::to_string(selected->x) +
                               " " + std::to_string(selected->y) + " click 3")
                                  .c_str()),
                  0);
        words = readUntil("ausblenden", "context-menu.png");
        const ScreenWord* hide = FindWord(words, "ausblenden");
        ASSERT_NE(hide, nullptr) << AllWords(words);
        click(*hide);
        ::usleep(500000);
        words = ReadScreen(display, grab, "badges-hidden.png");
        if (const ScreenWord* hidden = FindWord(words, "Aktuell"))
            EXPECT_EQ(ReadBadge(grab, *hidden), "");
        // The window closes through its menu: it keeps its list's state.
        const ScreenWord* file = FindWord(words, "Ablage");
        ASSERT_NE(file, nullptr) << AllWords(words);
        click(*file);
        words = readUntil("Schließen", "file-menu.png");
        const ScreenWord* close = FindWord(words, "Schließen");
        ASSERT_NE(close, nullptr) << AllWords(words);
        click(*close);
        words = readUntil("Kontoverlauf", "closed.png", false);
        EXPECT_EQ(FindWord(words, "Kontoverlauf"), nullptr) << "the window closed: " << AllWords(words);
    }
    // Started again, the program shows the same row with its pane, and the
    // badges stay hidden.
    RunningProgram again({ZENTAVO_PROGRAM, "--open", database}, environment, fHome.File("second.txt"));
    const std::vector<ScreenWord> words = readUntil("Anfangssaldo", "source-list-again.png");
    EXPECT_NE(FindWord(words, "Anfangssaldo"), nullptr) << AllWords(words);
    const ScreenWord* current = FindWord(words, "Aktuell");
    ASSERT_NE(current, nullptr) << AllWords(words);
    EXPECT_EQ(ReadBadge(grab, *current), "");
}

// ---- the started program with online banking: a SEPA-file access
//
// The program's bridge and execution units take their places as the
// program's own start gives them; the kernel's installed folder is one of
// the temporary home.

struct PendingSepaOrder {
    int account; // of kSepaFileAccounts
    int16_t kind;
    const char* iban;
    const char* bic;
    const char* name;
    double euroCents;
};

// Two own accounts with SEPA-file accesses.
const char* const kSepaFileAccounts[][2] = {
    {"202051", "DE02120300000000202051"},
    {"303062", "DE54120300000000303062"},
};

// SEPA orders go out as payment files in collective order type 35: each
// account's orders of a kind make one order. The first account's two
// transfers make a collective transfer, its debit a debit of its own; the
// second account's transfer is a transfer of its own.
const PendingSepaOrder kPendingSepaOrders[] = {
    {0, kArtSepaUeberweisung, "DE02100100109307118603", "PBNKDEFFXXX", "Max Muster", 1025},
    {0, kArtSepaUeberweisung, "DE02500105170137075030", "INGDDEFFXXX", "Anna Schmidt", 3075},
    {0, kArtSepaLastschrift, "DE02300209000106531065", "CMCIDEDD", "Hans Meier", 2050},
    {1, kArtSepaUeberweisung, "DE02100500000054540402", "BELADEBEXXX", "Eva Berg", 4100},
};

void PrepareOnlineBanking()
{
    SetApplicationKernelHooks(&AddZentavoBridgeKernelHooks);
    SetDatabaseOpenedHook(&OpenUHBCISessionForDatabase);
    FillStartUnit("InitUHBCI", [](StartUnitState&) {
        const std::string home = std::getenv("HOME");
        std::filesystem::create_directories(home + "/SharedSupport/Bankkern");
        HBCIStartPlaces places = StandardHBCIStartPlaces("9.1.4");
        places.installedFolder = home + "/SharedSupport";
        InitUHBCIWith(places);
    });
    FillStartUnit("InitUAusfuehrung", [](StartUnitState&) {
        InitUAusfuehrung();
        InstallBridgeNachbarn();
    });
}

// The new database gets two own accounts whose accesses are procedure 6000
// and the orders; the kernel's session opens for the accesses, and the
// main window shows the orders due.
int32_t StoreSepaFileAccessAndOrders(TZentavoApplication& application)
{
    int32_t check = 0;
    const auto expect = [&check](bool holds) {
        ++check;
        if (!holds)
            Failure(-1000 - check, 0);
    };
    return FailureOf([&] {
               OpenStartDatabase(application);
               expect(gHBCIReady);
               expect(!IsUHBCISessionOpen()); // no bank access yet
               int32_t accountIDs[2] = {0, 0};
               for (int n = 0; n < 2; ++n) {
                   auto* account = new TEigenkonto();
                   account->IEigenkonto(0, nullptr);
                   account->PrepareNew();
                   account->SetBezeichnung("Girokonto " + std::to_string(n + 1));
                   account->SetInhaber("Erika Mustermann");
                   account->SetBLZ(12030000);
                   account->SetKontonummer(kSepaFileAccounts[n][0]);
                   account->fIBAN = kSepaFileAccounts[n][1];
                   account->fBIC = "BYLADEM1001";
                   account->fGlaeubigerID = "DE98ZZZ09999999999";
                   account->fVerfahren = 6000;
                   account->fZugangsart = kKernelZugangsart;
                   account->fZugangBLZ = 12030000;
                   account->fBenutzerkennung = kSepaFileAccounts[n][0];
                   account->fHBCIVersion = 300;
                   // SEPA transfers and debits go out as payment files.
                   account->fDateiZahlungsarten = (1 << 5) | (1 << 6);
                   account->Save(nullptr, 0);
                   accountIDs[n] = account->GetID();
                   ReleaseEntity(account);
               }
               for (const PendingSepaOrder& o : kPendingSepaOrders) {
                   TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, o.kind);
                   entry->PrepareNew();
                   entry->fEigenkontoID = accountIDs[o.account];
                   entry->fStatus = 2;
                   entry->fAuftragsart = 35;
                   entry->SetFremdKontonummer(o.iban);
                   entry->SetFremdBankcode(o.bic);
                   entry->fFremdkontoName = o.name;
                   entry->SetVerwendungszweck("Rechnung 4711");
                   // As the entry editor stores an amount: the euro amount
                   // and its DM counterpart from the database's currencies.
                   entry->SetBetragInWaehrung(kWaehrungEUR, o.euroCents);
                   expect(std::fabs(entry->fBetragDM - o.euroCents * 1.95583) < 1 &&
                          !entry->IsBetragDMEURAbweichend());
                   entry->fBuchungsdatum = Today();
                   if (o.kind == kArtSepaLastschrift) {
                       entry->SetMandatsreferenz("M-4711");
                       entry->SetMandatsdatum(MakeDMYLong(2025, 3, 1));
                       entry->SetSequenzTyp(1);
                       entry->SetGlaeubigerID("DE98ZZZ09999999999");
                   }
                   entry->Insert(0);
                   ReleaseEntity(entry);
               }
               // The stored access is read back as the program reads it.
               TEigenkonto* stored = GetEigenkontoByID(accountIDs[1]);
               expect(stored != nullptr && stored->GetVerfahren() == 6000);
               ReleaseEntity(stored);
               // The database holds a bank access now: the kernel's session.
               OpenUHBCISessionForDatabase();
               expect(IsUHBCISessionOpen());
               // The main window shows the four orders due: three out, one in.
               auto* database = dynamic_cast<TZentavoDatabase*>(gCurrentDatabase);
               auto* window = database != nullptr ? dynamic_cast<TMainDBWindow*>(database->fMainWindow) : nullptr;
               expect(window != nullptr);
               window->InvalidateSums();
               for (int step = 0; step < 20 && !window->fSumsDone; ++step)
                   window->IdleStep();
               expect(window->fDueTotal == 4 && window->fOutgoingCount == 3 && window->fIncomingCount == 1);
               expect(std::fabs(window->fOutgoingSum - (1025 + 3075 + 4100)) < 0.5 &&
                      std::fabs(window->fIncomingSum - 2050) < 0.5);
           })
        .error;
}

// The program's own start with online banking on a new database: own
// accounts whose accesses use procedure 6000 and pending SEPA orders.
TEST_F(ApplicationStart, TheStartedProgramOpensTheKernelForASepaFileAccessAndShowsItsPendingOrders)
{
    const StartReport report = StartInChild(fHome.Path(), &StoreSepaFileAccessAndOrders, &PrepareOnlineBanking);
    ASSERT_EQ(report.error, -1);
    EXPECT_EQ(report.afterStart, -1) << "check " << -1000 - report.afterStart << " failed (-1000 less the check)";
}

// The orders waiting for execution up to `today`, read as the main window
// reads them; one use each for the caller.
std::vector<TKontoeintrag*> DueEntries(DMYLongValue today)
{
    auto* list = new TSubRangeKontoeintragKartei();
    list->InitSubRangeKontoeintragKartei(kKontoeintragType, kKontoeintragKeyBuchungsdatum, 4);
    std::array<uint8_t, kKontoeintragRecordLength> low{};
    std::array<uint8_t, kKontoeintragRecordLength> high{};
    MakeBuchungsdatumKey(low.data(), 0);
    MakeBuchungsdatumKey(high.data(), static_cast<int32_t>(today));
    list->SetBereich(low.data(), high.data());
    std::vector<TKontoeintrag*> entries;
    for (int32_t position = 1; position <= list->GetSize(); ++position)
        if (auto* entry = dynamic_cast<TKontoeintrag*>(list->GetEntity(position, 0)))
            entries.push_back(entry);
    list->Free();
    return entries;
}

// The stored orders sent by the program's execution command, as the user
// starts it from the menu: the command collects the orders due itself. Each
// passes the command's check without a question to the user (its DM and
// euro amounts agree through the database's currencies). Each executed
// order leaves the pending orders, so that a second run finds nothing to
// send again.
int32_t ExecuteStoredSepaFileOrders(TZentavoApplication& application)
{
    const int32_t stored = StoreSepaFileAccessAndOrders(application);
    if (stored != -1)
        return stored;
    // This binary has no retrieval layer, whose start puts in the run's
    // document and the look at the entry editors: here there is neither.
    AusfuehrungsBefehlDienste dienste = GetAusfuehrungsBefehlDienste();
    dienste.openAbrufDocument = [] {};
    dienste.closeAbrufDocument = [] {};
    dienste.newOrderInEditor = [] { return false; };
    SetAusfuehrungsBefehlDienste(std::move(dienste));
    AusfuehrungsDienste run = GetAusfuehrungsDienste();
    run.openAbrufDocument = [] {};
    run.executionMode = [] { return int16_t{0}; };
    SetAusfuehrungsDienste(std::move(run));
    return FailureOf([&] {
               for (TKontoeintrag* entry : DueEntries(Today())) {
                   std::string reasons;
                   const bool ok = GetAusfuehrungsBefehlDienste().checkAusfuehrung(entry, reasons, Today());
                   ReleaseEntity(entry);
                   if (!ok || !reasons.empty())
                       Failure(-2004, 0);
               }
               for (int run = 0; run < 2; ++run) {
                   TCommand* command = MakeAusfuehrungsCommand(kCmdAusfuehren, nullptr, false);
                   if (command == nullptr)
                       Failure(-2001, 0);
                   (void)AnsweringAlerts([&] { application.PerformCommand(command); });
                   if (gHBCIOperationRunning)
                       Failure(-2002, 0);
                   const std::vector<TKontoeintrag*> left = DueEntries(Today());
                   for (TKontoeintrag* entry : left)
                       ReleaseEntity(entry);
                   if (!left.empty())
                       Failure(-2003 - static_cast<int32_t>(left.size()) * 10, 0);
               }
           })
        .error;
}

TEST_F(ApplicationStart, TheStartedProgramWritesThePendingOrdersOfASepaFileAccessAsPainFiles)
{
    if (::access("/usr/bin/xmllint", X_OK) != 0)
        GTEST_SKIP() << "xmllint is not installed (package libxml2-utils)";
    const std::string xsd = std::string(zentavo_test_paths::SharedDataDir()) + "/xsd";
    if (!std::filesystem::exists(xsd + "/pain.001.001.03.xsd"))
        GTEST_SKIP() << "no official schemas in " << xsd;
    const StartReport report = StartInChild(fHome.Path(), &ExecuteStoredSepaFileOrders, &PrepareOnlineBanking);
    ASSERT_EQ(report.error, -1);
    EXPECT_EQ(report.afterStart, -1)
        << "-1001 and on: a check of the start; -2001/-2002: no command, still running; -2004: an order fails the "
           "check; -2003 less ten for each order still pending after a run";

    std::vector<std::string> written;
    if (std::filesystem::exists(fHome.File("Documents")))
        for (const auto& file : std::filesystem::recursive_directory_iterator(fHome.File("Documents")))
            if (file.is_regular_file() && file.path().extension() == ".xml")
                written.push_back(file.path().string());
    ASSERT_EQ(written.size(), 3u);
    std::string all;
    std::multiset<std::string> orders; // kind and number of payments of each file
    for (const std::string& path : written) {
        SCOPED_TRACE(path);
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t ns = text.find("urn:iso:std:iso:20022:tech:xsd:");
        ASSERT_NE(ns, std::string::npos) << text.substr(0, 300);
        const std::string version = text.substr(ns + 31, 15);
        EXPECT_EQ(std::system(("/usr/bin/xmllint --noout --schema '" + xsd + "/" + version + ".xsd' '" + path +
                               "' 2>/dev/null")
                                  .c_str()),
                  0)
            << version;
        const auto count = [&text](const std::string& tag) {
            size_t n = 0;
            for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1))
                ++n;
            return n;
        };
        orders.insert(std::to_string(count("<CdtTrfTxInf>")) + " transfers, " +
                      std::to_string(count("<DrctDbtTxInf>")) + " debits");
        EXPECT_NE(path.find(std::string("/") + kSepaFileAccounts[count("303062") > 0 ? 1 : 0][1] + "/"),
                  std::string::npos)
            << "in the folder of its own account";
        all += text;
    }
    EXPECT_EQ(orders, (std::multiset<std::string>{"0 transfers, 1 debits", "1 transfers, 0 debits",
                                                   "2 transfers, 0 debits"}));
    for (const PendingSepaOrder& o : kPendingSepaOrders)
        EXPECT_NE(all.find(o.iban), std::string::npos) << o.iban;
}


} // namespace

namespace {

std::vector<std::string> gLogged;

// A font known already needs no file; a missing file is logged with the
// step that failed and answered.
// The own accounts of the started program take their balances from their
// booked entries: the account, the messenger's sum and the main window's
// total show the entries, and a new entry reaches the total; the account
// counts its entries, and its book is a row of the source list.
TEST_F(ApplicationStart, TheStartedProgramsAccountsHaveTheBalanceOfTheirEntries)
{
    const StartReport report = StartInChild(fHome.Path(), [](TZentavoApplication& application) {
        return FailureOf([&] {
                   const auto expect = [](bool ok) {
                       if (!ok)
                           Failure(-2, 0);
                   };
                   OpenStartDatabase(application);
                   auto* database = dynamic_cast<TZentavoDatabase*>(gCurrentDatabase);
                   auto* window = database != nullptr ? dynamic_cast<TMainDBWindow*>(database->fMainWindow) : nullptr;
                   expect(window != nullptr);
                   const auto newAccount = [](const char* name) {
                       auto* account = new TEigenkonto();
                       account->IEigenkonto(0, nullptr);
                       account->PrepareNew();
                       account->SetBezeichnung(name);
                       account->SetBLZ(12030000);
                       account->SetKontonummer("1234567");
                       account->Save(nullptr, 0);
                       return account;
                   };
                   TEigenkonto* account = newAccount("Girokonto");
                   const int32_t accountID = account->GetID();
                   ReleaseEntity(account);
                   // With the account books shown in the source list, a
                   // further account's book becomes a row of it.
                   auto* sources = dynamic_cast<TMainListItemHierKarteiView*>(window->FindSubView(ui::FourCC("mLST")));
                   expect(sources != nullptr && sources->GetSourceList() != nullptr);
                   TMainListItem* books = FindMainListItem(kMainListKontobuecher);
                   expect(books != nullptr);
                   if (!sources->IsExpanded(books))
                       sources->Expand(books);
                   ReleaseEntity(books);
                   TEigenkonto* second = newAccount("Tagesgeld");
                   TMainListItem* row = sources->GetSourceList()->FindItemForAccount(second);
                   ReleaseEntity(second);
                   expect(row != nullptr);
                   ReleaseEntity(row);
                   const auto book = [accountID](int16_t kind, double euroCents) {
                       TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kind);
                       entry->PrepareNew();
                       entry->fEigenkontoID = accountID;
                       entry->fBuchungsdatum = Today() - 1;
                       entry->fGebuchtDatum = Today() - 1;
                       entry->fValutaDatum = Today() - 1;
                       entry->fBetragEUR = euroCents;
                       entry->fBetragDM = euroCents * 1.95583;
                       entry->Save(nullptr, 0);
                       ReleaseEntity(entry);
                   };
                   book(kArtGutschrift, 125050);
                   book(kArtUeberweisung, 25025);
                   TEigenkonto* stored = GetEigenkontoByID(accountID);
                   expect(stored != nullptr);
                   const double balance = stored->GetKontostandIn(kWaehrungEUR);
                   const int32_t count = stored->GetAnzahlEintraege();
                   ReleaseEntity(stored);
                   expect(std::fabs(balance - 100025) < 0.5);
                   expect(count == 2);
                   expect(gKontoMessenger != nullptr &&
                          std::fabs(gKontoMessenger->SumOfBalances(kWaehrungEUR) - 100025) < 0.5);
                   const auto shownTotal = [window] {
                       for (int step = 0; step < 20 && !window->fBalanceDone; ++step)
                           window->IdleStep();
                       return window->SubviewText(ui::FourCC("sKST"));
                   };
                   window->InvalidateBalance();
                   expect(shownTotal().rfind("1.000,25 ", 0) == 0);
                   // A new entry changes the account's balance: the window
                   // is told and shows the new total.
                   book(kArtGutschrift, 1000);
                   expect(!window->fBalanceDone);
                   expect(shownTotal().rfind("1.010,25 ", 0) == 0);
               })
            .error;
    });
    ASSERT_EQ(report.error, -1);
    EXPECT_EQ(report.afterStart, -1);
}

TEST_F(ApplicationStart, FontsOfTheResourcesAreActivatedOrTheFailureLogged)
{
    auto* application = new TZentavoApplication();
    SetSystemLogHook([](int, const std::string& message) { gLogged.push_back(message); });
    gLogged.clear();
    EXPECT_EQ(application->ActivateFont("DejaVuSans.ttf", "DejaVu Sans"), 0);
    EXPECT_TRUE(gLogged.empty());
    EXPECT_EQ(application->ActivateFont("NoSuchFont.ttf", "No Such Family Anywhere"), -43);
    EXPECT_EQ(gLogged, (std::vector<std::string>{"Error OpenFont NoSuchFont.ttf: -43 (3)"}));
    SetSystemLogHook(nullptr);
    application->Free();
}

} // namespace
