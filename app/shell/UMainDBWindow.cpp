/*
 * Drives the database's main window, whose figures are worked out in idle time. An idler calls
 * IdleStep, which does one pending job per call, in the order due sums, balance total, chart;
 * three done flags say what is pending, the Invalidate methods clear them, and once they are all
 * set the idler sleeps until just after midnight. The figures come through a replaceable
 * MainWindowSources object, whose stored variant reads the order file and the account messenger.
 * Buttons are turned into application commands, and an optional source list is told about sums,
 * selection and the window's life.
 */
#include "UMainDBWindow.h"

#include <array>
#include <cmath>
#include <ctime>

#include "UButtons.h"
#include "UIconFamily.h"
#include "UContextMenu.h"
#include "UControl.h"
#include "UDockTile.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UIndicator.h"
#include "UKontoMessenger.h"
#include "UKontoeintrag.h"
#include "UKontoeintragListen.h"
#include "UStaticText.h"
#include "UViewResources.h"
#include "UWaehrungCode.h"
#include "UZentavoApplication.h"
#include "UZentavoDatabase.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceManager.h"
#include "ui/Views.h"

namespace {

MainWindowSources gNoSources;
// Points at the default object rather than at null, so callers of CurrentMainWindowSources need no
// check.
MainWindowSources* gSources = &gNoSources;

// The array reference takes just four characters and the terminator, so a literal of another
// length does not compile.
constexpr uint32_t Id(const char (&code)[5])
{
    return ui::FourCC(code);
}

constexpr int32_t kSecondsPerDay = 86400;
constexpr int32_t kTicksPerSecond = 60;

std::string EuroText(double cents)
{
    return CentsToBetragStr(cents) + " " + WaehrungCodeToText(kWaehrungEUR);
}

int32_t TicksToMidnightNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return SecondsToMidnightTicks(local.tm_hour, local.tm_min, local.tm_sec);
}

} // namespace

// The default object is reported as null, so the answer can be passed back in later to restore the
// earlier state, whichever it was.
MainWindowSources* SetMainWindowSources(MainWindowSources* sources)
{
    MainWindowSources* previous = gSources == &gNoSources ? nullptr : gSources;
    gSources = sources != nullptr ? sources : &gNoSources;
    return previous;
}

void StoredMainWindowSources::MainWindowClosed()
{
    if (fDueOrders)
        fDueOrders->Free();
    // Cleared so that the next CountDueOrders makes a new list and DueOrderAt answers an empty
    // order until then.
    fDueOrders = nullptr;
}

// The range runs from day 0 to today; it is set anew for each count, as
// the window counts once for each run over the orders.
int32_t StoredMainWindowSources::CountDueOrders(DMYLong today)
{
    if (!gCurrentDatabase)
        return 0;
    // The list is made at the first count and kept for later ones until MainWindowClosed frees it.
    if (!fDueOrders) {
        auto* list = new TSubRangeKontoeintragKartei();
        list->InitSubRangeKontoeintragKartei(kKontoeintragType, kKontoeintragKeyBuchungsdatum, 4);
        fDueOrders = list;
    }
    std::array<uint8_t, kKontoeintragRecordLength> low{};
    std::array<uint8_t, kKontoeintragRecordLength> high{};
    MakeBuchungsdatumKey(low.data(), 0);
    MakeBuchungsdatumKey(high.data(), static_cast<int32_t>(today));
    fDueOrders->SetBereich(low.data(), high.data());
    return fDueOrders->GetSize();
}

// Reads from the range that the last CountDueOrders set, so that call has to come first. Positions
// are passed on as they are; the window counts them from 1. An entry that cannot be had, or is of
// another class, leaves exists unset in the answer.
DueOrder StoredMainWindowSources::DueOrderAt(int32_t position, DMYLong today)
{
    DueOrder order;
    if (!fDueOrders || !gCurrentDatabase)
        return order;
    TEntity* entity = fDueOrders->GetEntity(position, 0);
    if (!entity)
        return order;
    // Gives the entity back on every way out below, including the failed cast and an exception
    // while the amount is worked out.
    struct Release {
        TEntity* entity;
        ~Release() { ReleaseEntity(entity); }
    } release{entity};
    auto* entry = dynamic_cast<TKontoeintrag*>(entity);
    if (!entry)
        return order;
    order.exists = true;
    order.locked = entry->IsGesperrt();
    order.sign = entry->GetVorzeichenFuerArt(entry->GetKind());
    order.euroCents = entry->GetZahlbetrag(kWaehrungEUR, today);
    return order;
}

double StoredMainWindowSources::TotalBalanceEUR()
{
    return gKontoMessenger ? gKontoMessenger->SumOfBalances(kWaehrungEUR) : 0;
}

bool StoredMainWindowSources::HasOwnAccounts()
{
    return gKontoMessenger && gKontoMessenger->OwnAccountCount() > 0;
}

namespace {
BalanceHistoryDrawer gBalanceHistoryDrawer = nullptr;
} // namespace

void SetBalanceHistoryDrawer(BalanceHistoryDrawer drawer)
{
    gBalanceHistoryDrawer = drawer;
}

void StoredMainWindowSources::DrawBalanceHistory(TView* chart, DMYLong& from, DMYLong& to)
{
    if (gBalanceHistoryDrawer && chart)
        gBalanceHistoryDrawer(chart, from, to);
}

namespace {
MainWindowSourceList* gSourceList = nullptr;
} // namespace

void SetMainWindowSourceList(MainWindowSourceList* list)
{
    gSourceList = list;
}

MainWindowSourceList* GetMainWindowSourceList()
{
    return gSourceList;
}

void StoredMainWindowSources::SelectSourceEntry(int16_t section, int16_t item)
{
    if (gSourceList)
        gSourceList->SelectItem(section, item);
}

void StoredMainWindowSources::SelectSavedView(int32_t viewID)
{
    if (gSourceList)
        gSourceList->SelectSavedView(viewID);
}

void StoredMainWindowSources::SearchSourceList()
{
    if (gSourceList)
        gSourceList->Search();
}

StoredMainWindowSources& ProgramMainWindowSources()
{
    // Made at the first call and shared by later ones, so its list of due orders is shared as
    // well.
    static StoredMainWindowSources sources;
    return sources;
}

MainWindowSources& CurrentMainWindowSources()
{
    return *gSources;
}

int32_t SecondsToMidnightTicks(int32_t hours, int32_t minutes, int32_t seconds)
{
    // At 23:59:30 this is 86400 - 82800 - 3540 - 30 = 30 seconds, or 1800 ticks; at 0:00:00 it is
    // the whole day, 5184000 ticks.
    return (kSecondsPerDay - 3600 * hours - 60 * minutes - seconds) * kTicksPerSecond;
}

MA_DEFINE_CLASS(TMainDBWindowIdler, TEvtHandler)

bool TMainDBWindowIdler::DoIdle()
{
    const bool result = TEvtHandler::DoIdle();
    // The window clears this pointer in its Free, so an idle call arriving after that does no
    // window work.
    if (fWindow != nullptr)
        fWindow->IdleStep();
    return result;
}

MA_DEFINE_CLASS(TMainDBWindow, TSavePosWindow)
MA_DEFINE_CLASS(TSumView, TView)

void TSumView::DoEvent(TMAObject* source, int16_t eventNumber)
{
    auto* view = dynamic_cast<TView*>(source);
    if (eventNumber == kControlEvent && view != nullptr) {
        MainWindowSources& sources = CurrentMainWindowSources();
        if (view->fIdentifier == Id("USER")) {
            sources.SelectSourceEntry(kSumViewUserEntry[0], kSumViewUserEntry[1]);
        } else if (view->fIdentifier == Id("UEBE")) {
            sources.SelectSourceEntry(kSumViewTransferEntry[0], kSumViewTransferEntry[1]);
        } else if (view->fIdentifier == Id("AKTU")) {
            // A 0 means that the view was neither found nor could be created, and the selection
            // then stays as it is.
            if (const int32_t saved = CurrentSavedView(); saved != 0)
                sources.SelectSavedView(saved);
        }
    }
    TView::DoEvent(source, eventNumber);
}

int32_t TSumView::CurrentSavedView()
{
    ZentavoDatabaseNeighbours& neighbours = CurrentZentavoNeighbours();
    // Both searches use the same cut name of at most 31 bytes; a longer resource string is looked
    // up by its beginning.
    const std::string name = res::GetString(kDefaultViewName1).substr(0, 31);
    int32_t saved = neighbours.FindSichtByName(name);
    if (saved == 0) {
        (void)neighbours.CreateDefaultSicht(kDefaultViewName1, 1);
        // The new view's id is fetched by a second search, so a failed creation shows up as 0
        // here.
        saved = neighbours.FindSichtByName(name);
    }
    return saved;
}

void TSumView::SetupContextMenu(TContextMenuItemList* list)
{
    if (list != nullptr) {
        auto* item = new TContextMenuItem();
        item->InitContextMenuItem(GetWindow(), res::GetIndString(kMainWindowStrings, 7), kSwitchInfoPaneCommand);
        // The item is still listed when it cannot be used, but it is enabled only with an open,
        // writable database and no kernel job running.
        const TZentavoDatabase* database = CurrentZentavoDatabase();
        item->fEnabled = database != nullptr && database->IsOpen() && !database->IsReadOnly() &&
                         !CurrentMainWindowSources().KernelJobRunning();
        list->Insert(item);
    }
    TView::SetupContextMenu(list);
}

void RegisterMainWindowClasses()
{
    // These two are registered by name for view resources; the idler is made directly in
    // InitMainDBWindow and needs no entry.
    for (const TClassRef* ref : {&TMainDBWindow::ClassRef(), &TSumView::ClassRef()})
        RegisterClassName(*ref);
}

void TMainDBWindow::InitMainDBWindow()
{
    // With the flags cleared, the wake-up at the end of this method makes the first idle calls
    // fill in sums, balance and chart one after the other.
    fSumsDone = fBalanceDone = fChartDone = false;
    fSumsInProgress = false;
    fInfoPaneShown = false;
    fDueChunk = kDueSumChunk;
    fDate = Today();
    fIdler = new TMainDBWindowIdler();
    fIdler->InitEvtHandler(nullptr);
    fIdler->fWindow = this;
    if (TView* button = FindSubView(Id("pTrn")))
        if (auto* control = dynamic_cast<TCtlMgr*>(button))
            control->SetValue(25, false);
    SetSizeLimits(VPoint{400, 400}, VPoint{32000, 32000});
    fFitToScreen = true;
    WakeIdlerIn(kIdleSoonTicks);
}

void TMainDBWindow::Free()
{
    if (fIdler != nullptr) {
        // The idler is stopped and cut off from the window before it is freed, so that no idle
        // call can reach a window that is being taken down.
        fIdler->SetIdleFrequency(0, kNoIdle);
        fIdler->fWindow = nullptr;
        fIdler->Free();
        fIdler = nullptr;
    }
    CurrentMainWindowSources().MainWindowClosed();
    // The source list hears of it while the window still exists; the base class's Free comes last.
    if (gSourceList)
        gSourceList->WindowClosing(this);
    TSavePosWindow::Free();
}

void TMainDBWindow::Close()
{
    // The user's close (the close box, "Schließen") closes the database,
    // which then closes this window for good; hidden and kept, the window
    // would leave the program without one the user can reach.
    if (!fFreeOnClose && gCurrentDatabase != nullptr && gCurrentDatabase->IsOpen() && !gQuitting)
        if (auto* app = dynamic_cast<TZentavoApplication*>(gApplication)) {
            app->PostCloseDatabase();
            return;
        }
    // Reached when the window is really to go, the program is quitting, no database is open or
    // there is no Zentavo application to post to. The idler is stopped here but stays allocated
    // until Free.
    if (fIdler != nullptr)
        fIdler->SetIdleFrequency(0, kNoIdle);
    TSavePosWindow::Close();
}

void TMainDBWindow::Closing()
{
    if (gSourceList)
        gSourceList->SaveState(this);
    TSavePosWindow::Closing();
}

// Titles set through the general call are dropped on purpose of the override; the window's title
// changes through SetMainTitle alone.
void TMainDBWindow::SetTitle(const std::string&)
{
}

void TMainDBWindow::SetMainTitle(const std::string& title)
{
    // Names the base class explicitly, because a plain SetTitle would end in the empty override
    // above.
    TSavePosWindow::SetTitle(title);
}

namespace {

constexpr int16_t kExecuteAllCommand = 2652; // every pending order, collectives as such
constexpr int16_t kNewSearchCommand = 2046;

// The window's buttons stand for application commands, made by the
// application's command handling and posted as a menu choice would be.
struct MainWindowButton {
    uint32_t identifier;
    int16_t command;
};
constexpr std::array<MainWindowButton, 4> kMainWindowButtons = {{
    {Id("help"), 2047}, {Id("Trns"), kExecuteAllCommand}, {Id("UNew"), 2330}, {Id("find"), kNewSearchCommand}}};
// The items of the 'bhlp' menu, in order.
constexpr std::array<int16_t, 5> kHelpPopupCommands = {2060, 2061, 2062, 2072, 2047};

void PostApplicationCommand(int16_t command)
{
    if (gApplication == nullptr)
        return;
    TCommand* made = gApplication->DoMenuCommand(command);
    // Null and gNoChangesCommand both mean that there is nothing left to carry out, so neither is
    // posted.
    if (made != nullptr && made != gNoChangesCommand)
        gApplication->PostCommand(made);
}

} // namespace

void TMainDBWindow::DoEvent(TMAObject* source, int16_t eventNumber)
{
    TSavePosWindow::DoEvent(source, eventNumber);
    auto* view = dynamic_cast<TView*>(source);
    if (view == nullptr)
        return;
    if (eventNumber == kButtonEvent) {
        if (view->fIdentifier == Id("bshd")) {
            ToggleChartPane();
        } else if (view->fIdentifier == Id("bfnd")) {
            CurrentMainWindowSources().SearchSourceList();
        } else if (view->fIdentifier == Id("bhlp")) {
            // A bevel button whose menu acts as a command menu.
            if (auto* button = dynamic_cast<TBevelButton*>(view)) {
                const int16_t item = button->GetMenuValue();
                // Menu items count from 1 and the table from 0: item 3 posts entry 2, command
                // 2062. A value of 0 or above 5 is ignored.
                if (item >= 1 && item <= static_cast<int16_t>(kHelpPopupCommands.size()))
                    PostApplicationCommand(kHelpPopupCommands[static_cast<size_t>(item - 1)]);
            }
        } else {
            for (const MainWindowButton& button : kMainWindowButtons)
                if (view->fIdentifier == button.identifier) {
                    // No new run of the orders while one is going on.
                    if (button.command == kExecuteAllCommand && CurrentMainWindowSources().KernelJobRunning())
                        return;
                    PostApplicationCommand(button.command);
                }
        }
    }
}

TCommand* TMainDBWindow::DoCommandKey(int16_t character, EventInfo& event)
{
    if (character == 'f' || character == 'F') {
        CurrentMainWindowSources().SearchSourceList();
        // Answering gNoChangesCommand marks the key as handled; the base class does not see it.
        return gNoChangesCommand;
    }
    return TSavePosWindow::DoCommandKey(character, event);
}

void TMainDBWindow::ToggleChartPane()
{
    fChartPaneCollapsed = !fChartPaneCollapsed;
    // A collapsed pane has nothing to draw, so its chart counts as done and does not keep the
    // idler from its sleep; opening the pane makes the chart pending again.
    if (fChartPaneCollapsed)
        MarkChartDone();
    else
        InvalidateChart();
    if (auto* button = dynamic_cast<TBevelButton*>(FindSubView(Id("bshd")))) {
        button->fContentId = fChartPaneCollapsed ? kChartPaneCollapsedIcon : kChartPaneOpenIcon;
        if (const cg::Image image = LoadIconFamilyFromFile(button->fContentId)) {
            const ui::ControlButtonContentInfo content{kBevelContentIconRef, image.get()};
            button->SetData(ui::kControlButtonPart, ui::kControlContentTag, sizeof content, &content);
        }
        button->Invalidate();
    }
}

TCommand* TMainDBWindow::DoMenuCommand(int16_t command)
{
    if (command == kSwitchInfoPaneCommand) {
        ToggleInfoPane();
        return gNoChangesCommand;
    }
    return TSavePosWindow::DoMenuCommand(command);
}

void TMainDBWindow::WakeIdlerIn(int32_t ticks)
{
    if (fIdler == nullptr)
        return;
    // A new frequency starts the timer afresh, so that the next call comes
    // that many ticks from now.
    fIdler->SetIdleFrequency(0, kNoIdle);
    fIdler->SetIdleFrequency(ticks, kIdleAlways);
}

void TMainDBWindow::SleepUntilMidnightWhenDone()
{
    // The extra second puts the wake-up after the date change: at 23:59:30 it is 1800 + 60 = 1860
    // ticks. While a job is pending, the short interval stays in force.
    if (fSumsDone && fBalanceDone && fChartDone)
        WakeIdlerIn(TicksToMidnightNow() + kTicksPerSecond);
}

void TMainDBWindow::IdleStep()
{
    MainWindowSources& sources = CurrentMainWindowSources();
    // The day is checked first, so that the jobs below already work with the new date.
    CatchUpDay(true);
    // The done flags stay as they are, so the pending work waits for a later idle call.
    if (sources.KernelJobRunning() || IsBulkUpdateActive())
        return;
    // One job per call keeps the event loop responsive; the due sums may even need several calls,
    // as they go on chunk by chunk.
    if (!fSumsDone)
        ShowDueSums();
    else if (!fBalanceDone)
        ShowBalanceTotal();
    else if (!fChartDone)
        ShowChart();
    // Also sets the timer anew when a wake-up found nothing to do, for instance one that came
    // before the date had changed.
    SleepUntilMidnightWhenDone();
}

// Adds up one chunk of the due orders and answers whether the last one has been reached. The
// position and the running sums live in the window between calls. With a chunk of 100 and 250
// orders, three calls end at positions 100, 200 and 250.
bool TMainDBWindow::ComputeDueSumsStep()
{
    MainWindowSources& sources = CurrentMainWindowSources();
    if (!fSumsInProgress) {
        fOutgoingCount = fIncomingCount = 0;
        fOutgoingSum = fIncomingSum = 0;
        fDueTotal = sources.CountDueOrders(fDate);
        fDuePosition = 0;
        // Set after the count has succeeded; if counting throws, the next call starts from the
        // beginning instead of using an old total.
        fSumsInProgress = true;
    }
    const int32_t end = std::min(fDuePosition + fDueChunk, fDueTotal);
    try {
        while (fDuePosition < end) {
            // Advanced before the read, because positions start at 1 and because an entry that
            // throws is then already behind the position and cannot hold up the count.
            ++fDuePosition;
            const DueOrder order = sources.DueOrderAt(fDuePosition, fDate);
            if (!order.exists || order.locked)
                continue;
            // The sign decides the side, and the outgoing side adds magnitudes: an order with sign
            // -1 and -1250 cents raises the outgoing sum by 1250. A sign of 0 counts as outgoing.
            if (order.sign > 0) {
                ++fIncomingCount;
                fIncomingSum += order.euroCents;
            } else {
                ++fOutgoingCount;
                fOutgoingSum += std::fabs(order.euroCents);
            }
        }
    } catch (...) {
        // The entry that failed is skipped; the next step goes on after it.
    }
    return fDuePosition >= fDueTotal;
}

void TMainDBWindow::ShowDueSums()
{
    // Unfinished sums stay out of sight; the texts are set once the last chunk is in. Clearing the
    // progress flag then makes the next calculation begin with a new count.
    fSumsInProgress = !ComputeDueSumsStep();
    if (fSumsInProgress)
        return;
    SetSubviewText(Id("sTUB"), EuroText(fOutgoingSum), false);
    SetSubviewText(Id("sTLS"), EuroText(fIncomingSum), false);
    if (TView* pane = FindSubView(Id("infb")))
        pane->Invalidate();
    MarkSumsDone();
    if (gSourceList)
        gSourceList->PendingSums(fOutgoingSum, fIncomingSum);
    // Locked and unreadable orders are missing from this number, as they are from the sums.
    fPostedCount = fOutgoingCount + fIncomingCount;
    PostDockTileCount(fPostedCount);
}

void TMainDBWindow::ShowBalanceTotal()
{
    SetSubviewText(Id("sKST"), "?", false);
    // Marked done before the total is asked for, so a failure there leaves the question mark as
    // the text and is not repeated at each idle call.
    MarkBalanceDone();
    const double total = CurrentMainWindowSources().TotalBalanceEUR();
    SetSubviewText(Id("sKST"), EuroText(total), false);
    if (gSourceList)
        gSourceList->TotalBalance(total);
    if (TView* pane = FindSubView(Id("infb")))
        pane->Invalidate();
}

void TMainDBWindow::ShowChart()
{
    if (IsChartPaneOpen() && !fInfoPaneShown) {
        MainWindowSources& sources = CurrentMainWindowSources();
        // Both ends start as today; the drawer may move them through its references. Without own
        // accounts nothing is drawn and the period shown is today to today.
        DMYLong from = fDate, to = fDate;
        if (sources.HasOwnAccounts())
            sources.DrawBalanceHistory(FindSubView(Id("mCht")), from, to);
        ShowChartPeriod(from, to);
    }
    // A hidden chart is marked done as well; reopening its pane or leaving the info pane
    // invalidates it again.
    MarkChartDone();
}

void TMainDBWindow::ShowChartPeriod(DMYLong from, DMYLong to)
{
    // Read once and kept, because the text written below replaces the view's content and with it
    // the ^0 and ^1 placeholders that the next period needs.
    if (fPeriodTemplate.empty())
        fPeriodTemplate = SubviewText(Id("sCht"));
    std::string text = fPeriodTemplate;
    ReplaceSubstring(text, "^0", DateToShortString(from));
    ReplaceSubstring(text, "^1", DateToShortString(to));
    SetSubviewText(Id("sCht"), text, true);
}

// Answers whether the date has changed since the last check. Balances are recalculated before the
// views are refreshed and the three jobs made pending, so that these read the new day's figures.
bool TMainDBWindow::CatchUpDay(bool withProgress)
{
    const DMYLong today = Today();
    if (today == fDate)
        return false;
    // Stored before the recalculation, so a failure in it does not start the whole day change
    // again at the next idle call.
    fDate = today;
    if (withProgress) {
        RecalcWithProgress();
    } else if (TZentavoDatabase* database = CurrentZentavoDatabase()) {
        CurrentZentavoNeighbours().RecalcBalances(*database, nullptr);
    }
    MainWindowSources& sources = CurrentMainWindowSources();
    sources.RefreshViews();
    InvalidateSums();
    InvalidateBalance();
    InvalidateChart();
    sources.NotifyKontobuchDayChange();
    return true;
}

void TMainDBWindow::RecalcWithProgress()
{
    TZentavoDatabase* database = CurrentZentavoDatabase();
    if (database == nullptr)
        return;
    // The progress window belongs to the application; without one the
    // passes run without it.
    TIndicatorEvtHandler* indicator = nullptr;
    try {
        if (TApplication* application = TheApplication()) {
            indicator = new TIndicatorEvtHandler();
            indicator->InitIndicator(application, false, 5);
            indicator->SetMessage("", false);
            indicator->ShowProgressWindow();
        }
        CurrentZentavoNeighbours().RecalcBalances(*database, indicator);
    } catch (...) {
        // The handler closes and frees the indicator itself and then passes the failure on; the
        // normal way out does the same clean-up below. The null check covers a failure before the
        // indicator was made.
        if (indicator != nullptr) {
            indicator->CloseProgressWindow();
            indicator->Free();
        }
        throw;
    }
    if (indicator != nullptr) {
        indicator->CloseProgressWindow();
        indicator->Free();
    }
}

void TMainDBWindow::InvalidateSums()
{
    fSumsDone = false;
    // Drops a half-finished count too: its total and position belong to the earlier state of the
    // orders, so the next step has to start from zero.
    fSumsInProgress = false;
    WakeIdlerIn(kIdleSoonTicks);
}

void TMainDBWindow::InvalidateBalance()
{
    fBalanceDone = false;
    WakeIdlerIn(kIdleSoonTicks);
}

void TMainDBWindow::InvalidateChart()
{
    fChartDone = false;
    WakeIdlerIn(kIdleSoonTicks);
}

void TMainDBWindow::MarkSumsDone()
{
    fSumsDone = true;
    // Whichever job finishes last finds all three flags set here and sends the idler to sleep.
    SleepUntilMidnightWhenDone();
}

void TMainDBWindow::MarkBalanceDone()
{
    fBalanceDone = true;
    SleepUntilMidnightWhenDone();
}

void TMainDBWindow::MarkChartDone()
{
    fChartDone = true;
    SleepUntilMidnightWhenDone();
}

void TMainDBWindow::ToggleInfoPane()
{
    fInfoPaneShown = !fInfoPaneShown;
    ShowInfoPane();
}

void TMainDBWindow::ShowInfoPane()
{
    TView* chartPane = FindSubView(Id("infc"));
    TView* sumsPane = FindSubView(Id("infb"));
    // The panes trade places by moving sideways: the hidden one goes to 10000, far to the right,
    // the shown one to 0, and both keep their height in the window. If either is missing, neither
    // is moved.
    if (chartPane != nullptr && sumsPane != nullptr) {
        const VPoint chartAt = chartPane->fLocation, sumsAt = sumsPane->fLocation;
        chartPane->MoveTo(fInfoPaneShown ? 10000 : 0, chartAt.v, true);
        sumsPane->MoveTo(fInfoPaneShown ? 0 : 10000, sumsAt.v, true);
    }
    // The chart is skipped while the info pane covers its place, so it counts as done until the
    // pane is switched back.
    if (fInfoPaneShown)
        MarkChartDone();
    else
        InvalidateChart();
}

bool TMainDBWindow::IsChartPaneOpen()
{
    return !fChartPaneCollapsed;
}

void TMainDBWindow::SetSubviewText(uint32_t identifier, const std::string& text, bool redraw)
{
    // An identifier that is missing from the view resource, or belongs to a view without static
    // text, is passed over silently.
    if (auto* view = dynamic_cast<TStaticText*>(FindSubView(identifier)))
        view->SetText(text, redraw);
}

std::string TMainDBWindow::SubviewText(uint32_t identifier)
{
    std::string text;
    if (auto* view = dynamic_cast<TStaticText*>(FindSubView(identifier)))
        view->GetText(text);
    return text;
}

void TMainDBWindow::SetLocked(bool readOnly)
{
    // The control's value is the reverse of the flag: 1 stands for a writable database, 0 for a
    // read-only one.
    if (auto* control = dynamic_cast<TCtlMgr*>(FindSubView(Id("lock"))))
        control->SetValue(readOnly ? 0 : 1, true);
}

void TMainDBWindow::ShowUserName(const std::string& name)
{
    SetSubviewText(Id("user"), name, true);
}

TMainDBWindow* OpenMainDBWindow(TZentavoDatabase& database)
{
    TWindow* window = NewWindowFromViewResource(kMainWindowView, nullptr);
    auto* main = dynamic_cast<TMainDBWindow*>(window);
    // The view resource decides the class made. A window of another class is freed here, and the
    // caller gets null, as it does when no window was made.
    if (main == nullptr) {
        if (window != nullptr)
            window->Free();
        return nullptr;
    }
    // Initialised and given its title and lock state before Open, so the window appears complete;
    // the source list is told after it is open.
    main->InitMainDBWindow();
    main->SetMainTitle(database.GetWindowTitle());
    main->SetLocked(database.IsReadOnly());
    main->Open();
    if (gSourceList)
        gSourceList->WindowOpened(main);
    return main;
}
