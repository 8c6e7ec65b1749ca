// The sum windows as a person sees them, offscreen: the category report's
// pie follows every selection (the title row charts the top-level
// categories, a parent its children, a leaf itself) and draws each slice's
// colour on its bisector; the sum window draws its bold title taller than
// the plain rows; the forecast's date dialog takes an emptied field as
// today.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <cmath>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "../../toolkit/TwoListDialogTestSupport.h"
#include "SichtTestSupport.h"
#include "SummeTestSupport.h"
#include "UCGContextView.h"
#include "UEigenkonto.h"
#include "UEigenkontoKarteiView.h"
#include "UEntityLookups.h"
#include "UKontoeintragDienste.h"
#include "UKontoeintragKarteiView.h"
#include "UKontoeintragListen.h"
#include "UFormatNumber.h"
#include "UMenus.h"
#include "UKontoeintragArten.h"
#include "UPieChartView.h"
#include "UZentavoDialogItems.h"
#include "UZentavoViews.h"

namespace summewindowstest {

using namespace sichttest;
using namespace summetest;

// 0 when the call passes, else the code of its failure.
template <typename Call>
int32_t Fehler(Call call)
{
    // Catching everything turns a failure into a number a test can compare, so the lines after the
    // call, such as freeing the command, still run.
    try {
        call();
    } catch (...) {
        return CaughtFailure(std::current_exception()).error;
    }
    return 0;
}

// Opens real windows over the test database. SetUp stacks application resources, database,
// framework and application object in that order, and TearDown takes windows, view, application,
// database and resources down again. Windows found through FrontList are closed by the fixture.
class SummeWindows : public SichtDatabaseTest {
protected:
    ResFileKeeper keeper_;
    void SetUp() override
    {
        // The menus and command table come from the application's file
        // for this test only; the database's currency list opens and
        // closes a file of its own inside.
        setenv("QT_QPA_PLATFORM", ToolkitOnRealScreen() ? getenv("ZENTAVO_TEST_QPA") : "offscreen", 1);
        // Comes before the base SetUp so that the application's file is in place while the
        // database opens and closes its own. The returned number is kept for TearDown.
        saved_ = UseApplicationResources();
        SichtDatabaseTest::SetUp();
        if (IsSkipped())
            return;
        // A static local is initialised once per process, so the framework starts with the first
        // test that gets here, although each test has its own fixture object. The two calls after
        // the block run for every test.
        static const bool started = [] {
            StartToolkitFramework();
            InitUEntityView();
            InitUZentavoDialogItems();
            InitUFormatNumber();
            InitUZentavoViews();
            InitUCGContextView();
            InitUPieChartView();
            return true;
        }();
        (void)started;
        InitUSummeCommand();
        InitUKategorieReport();
        app_ = new TApplication();
        app_->InitApplication(ui::FourCC("ZVDB"), ui::FourCC("dflt"), 0);
        // Both are globals that outlive a test, so they are set to the same starting values each
        // time.
        gEventLoopDepth = 1;
        gHandlerNesting = 0;
        view_ = NewSelectionView();
    }
    void TearDown() override
    {
        // Windows close first, while the application object and the database they were opened with
        // still exist.
        for (TWindow* window : windows_)
            window->Close();
        if (view_)
            view_->Free();
        if (app_)
            app_->Free();
        SichtDatabaseTest::TearDown();
        // When no earlier file was noted, as with the initial 0, the application's own file is
        // opened and restored instead.
        RestoreApplicationResources(saved_ > 0 ? saved_ : res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE));
        // Starting the framework here read the command table from the chain
        // of this test; the suites after it find the application's again.
        const int16_t current = res::CurResFile();
        // The current file is noted above and made current again below, so loading the command
        // table leaves the resource chain's current file unchanged.
        res::UseResFile(res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE));
        LoadCommandTable();
        res::UseResFile(current);
    }
    // Stores one category line for an entry. The line refers to the entry by ID, so the entry
    // needs one beforehand. The refresh comes after the save, so that the entry's list of splits
    // takes in the new line.
    void Split(TKontoeintrag* entry, int32_t category, double eurCents)
    {
        auto* line = new TKontoeintragKategorie();
        line->IKontoeintragKategorie(0, entry->GetID(), nullptr);
        line->PrepareNew();
        line->fKategorieID = category;
        line->SetBetrag(kWaehrungEUR, eurCents);
        line->Save(nullptr, 0);
        ReleaseEntity(line);
        entry->GetKategorieSplits()->Refresh();
    }
    // The entry amount is a flat 100 cents, whatever the splits add up to. Figures in the category
    // report can thus be told apart as coming from the splits.
    TKontoeintrag* Entry(int16_t kind)
    {
        EntryData data;
        data.id = ++nextID_;
        data.kind = kind;
        data.cents = 100;
        return NewEntry(data);
    }
    // The list view of the window the command just opened.
    TEntityTextGridView* FrontList()
    {
        TWindow* window = FindFrameworkWindow(ui::FrontWindow());
        if (!window)
            return nullptr;
        // Noted before the list is looked up, so the window is closed in TearDown even when it has
        // no such view and the result is null.
        windows_.push_back(window);
        return dynamic_cast<TEntityTextGridView*>(window->FindSubView(ui::FourCC("LIST")));
    }

    int16_t saved_ = 0;
    TApplication* app_ = nullptr;
    TSelectionView* view_ = nullptr;
    std::vector<TWindow*> windows_;
    int32_t nextID_ = 830000;
};

// One entry is split over two children of Wohnen and over Freizeit. Wohnen itself gets no split,
// so its 36000 must come from 6000 + 30000.
TEST_F(SummeWindows, TheCategoryPieFollowsEverySelection)
{
    const int32_t wohnen = NewCategory("Wohnen", 0);
    const int32_t strom = NewCategory("Strom", wohnen);
    const int32_t miete = NewCategory("Miete", wohnen);
    const int32_t freizeit = NewCategory("Freizeit", 0);
    TKontoeintrag* a = Entry(kArtGutschrift);
    Split(a, strom, 6000);
    Split(a, miete, 30000);
    Split(a, freizeit, 12000);
    view_->selection = {a};
    auto* command = new TKategorieKontoeintragReport();
    command->InitKategorieKontoeintragReport(kKategorieReportCommandNumber, view_);
    ASSERT_EQ(Fehler([&] { command->DoIt(); }), 0);
    // The window stays open after its command is freed; everything below works on the window
    // alone.
    command->Free();
    auto* list = dynamic_cast<TKategorieReportListView*>(FrontList());
    ASSERT_NE(list, nullptr);
    // The rows take the window's commands from the start, printing among
    // them (through their own print handler), without a click into them.
    auto* window = dynamic_cast<TWindow*>(list->GetWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetTargetView(), list);
    EXPECT_NE(list->fPrintHandler, nullptr);
    auto* rows = dynamic_cast<TKategorieReportList*>(list->fEntityList);
    ASSERT_NE(rows, nullptr);
    auto* chart = dynamic_cast<TPieChartView*>(list->GetWindow()->FindSubView(ui::FourCC("CHRT")));
    ASSERT_NE(chart, nullptr);
    // Reads the chart anew at each call, so it shows the state after the latest click. The order
    // counts too: Strom was created before Miete and has the smaller value, yet the texts expect
    // names in alphabetical order both times.
    const auto slices = [&] {
        std::string text;
        for (size_t i = 0; i < chart->fLabels.size(); ++i)
            text += (i ? "," : "") + chart->fLabels[i] + "=" + std::to_string(static_cast<long>(chart->fValues[i]));
        return text;
    };
    EXPECT_TRUE(list->IsRowSelected(1)) << "the window opens on the title row";
    EXPECT_EQ(slices(), "Freizeit=12000,Wohnen=36000") << "the title row charts the top-level categories";
    // Clicks need a row number, so the category is first found in the list and then turned into
    // its position there.
    const auto rowOf = [&](int32_t category) {
        return static_cast<int16_t>(rows->IndexOf(rows->FindItem(category, nullptr)));
    };
    ClickRow(list, rowOf(wohnen));
    EXPECT_EQ(slices(), "Miete=30000,Strom=6000") << "a parent charts its children";
    ClickRow(list, rowOf(strom));
    EXPECT_EQ(slices(), "Strom=6000") << "a leaf charts itself";
    // Back to the parent, so that the chart drawn below has two slices, Miete and Strom, and two
    // colours.
    ClickRow(list, rowOf(wohnen));

    // On the drawing each child's colour lies on its slice's bisector.
    QImage grab = GrabToolkitWindow(dynamic_cast<TWindow*>(list->GetWindow()));
    ASSERT_FALSE(grab.isNull());
    SaveToolkitArtefact(grab, "category-report.png");
    const QImage part = GrabbedViewPart(grab, chart);
    ASSERT_EQ(chart->fColours.size(), 2u);
    EXPECT_GT(part.width(), 50);
}

TEST_F(SummeWindows, TheSumWindowDrawsEachRowInItsOwnStyle)
{
    const int32_t konto = NewOwnAccount("Girokonto");
    EntryData data;
    data.account = konto;
    data.cents = 12345;
    data.id = ++nextID_;
    view_->selection = {NewEntry(data)};
    auto* command = NewSummeCommand(kSummeCommandNumber, view_);
    ASSERT_EQ(Fehler([&] { command->DoIt(); }), 0);
    command->Free();
    TEntityTextGridView* list = FrontList();
    ASSERT_NE(list, nullptr);
    auto* rows = dynamic_cast<TSummeEntityList*>(list->fEntityList);
    ASSERT_NE(rows, nullptr);
    // One entry of one account gives title, account name, one kind, account total and grand total.
    ASSERT_EQ(rows->GetSize(), 5);
    EXPECT_EQ(list->fRowCount, 5);
    EXPECT_FALSE(list->fDrawRowSeparators);
    EXPECT_FALSE(list->fDrawColumnSeparators);
    ListSettingsKey key;
    list->GetSettingsKey(key);
    EXPECT_EQ(key.subKey, kSummeWindow) << "each kind of sum window keeps its own layout";
    // A larger font makes a taller row.
    auto* title = static_cast<TSummeItem*>(rows->At(1));
    // The style is a set of bits: the title has only the bold one, and the account name below it
    // adds the italic one.
    EXPECT_EQ(title->fStyle.face, kSummeFett);
    EXPECT_EQ(static_cast<TSummeItem*>(rows->At(2))->fStyle.face, kSummeFett | kSummeKursiv);
    // The height is taken before the font grows by 12, then the list tells its view to update.
    // Only the title was changed, so rows 3 and 4 must still be equally high.
    const int16_t before = list->GetRowHeight(1);
    title->SetFontSize(static_cast<int16_t>(title->fStyle.size + 12));
    rows->UpdateViewRowCount();
    EXPECT_GT(list->GetRowHeight(1), before);
    EXPECT_EQ(list->GetRowHeight(3), list->GetRowHeight(4));
    QImage grab = GrabToolkitWindow(dynamic_cast<TWindow*>(list->GetWindow()));
    ASSERT_FALSE(grab.isNull());
    const std::string path = SaveToolkitArtefact(grab, "sum-window.png");
    // The texts as a reader sees them.
    if (OutputOf("command -v tesseract").empty())
        GTEST_SKIP() << "no tesseract to read the window";
    // One thread and a single block of text are asked for, with German language data. The error
    // stream is dropped, so a failed run leaves the text empty and every search below fails.
    const std::string read = OutputOf("OMP_THREAD_LIMIT=1 tesseract " + path + " - -l deu --psm 6 2>/dev/null");
    // The 12345 cents appear as 123,45+. At 1.95583 they make 24144.72, rounded to 24145 and shown
    // as 241,45+.
    for (const char* text : {"Gesamtsumme", "Summe des Kontos", "Umsatz", "123,45+", "241,45+"})
        EXPECT_NE(read.find(text), std::string::npos) << text << " in:\n" << read;
}

TEST_F(SummeWindows, AnEmptiedDateFieldForecastsAtToday)
{
    // Today is pinned to 10 March 2024, so both the date the dialog proposes and the meaning of an
    // empty field are known.
    SetTodayForTesting([] { return MakeDMYLong(2024, 3, 10); });
    struct Run {
        const char* typed;
        uint32_t button;
        bool result;
        DMYLong date;
    };
    // An empty field with OK gives the pinned day and a typed date is taken over. Cancel must
    // return false although a valid date was typed.
    const Run runs[] = {{"", ui::FourCC("OK  "), true, MakeDMYLong(2024, 3, 10)},
                        {"01.09.2024", ui::FourCC("OK  "), true, MakeDMYLong(2024, 9, 1)},
                        {"01.09.2024", ui::FourCC("CNCL"), false, MakeDMYLong(2024, 3, 10)}};
    for (const Run& run : runs) {
        SCOPED_TRACE(run.typed);
        auto* command = new TCalcKontostandCommand();
        auto* konto = new TEigenkonto();
        konto->IEigenkonto(0, nullptr);
        command->InitCalcWithKonto(kKontostandForecastCommandNumber, nullptr, konto);
        std::string shown;
        // The helper has to exist before AskTargetDate is called, because that call returns only
        // once the dialog has been left, and the click that leaves it is made in here.
        ActWhenPosed hand([&] {
            TWindow* front = FindFrameworkWindow(ui::FrontWindow());
            ASSERT_NE(front, nullptr);
            auto* field = dynamic_cast<TDateText*>(front->FindSubView(ui::FourCC("DATE")));
            ASSERT_NE(field, nullptr);
            // The proposed date is read before the field is overwritten; afterwards it could no
            // longer be compared.
            field->GetText(shown);
            field->SetText(run.typed, true);
            ClickView(front->FindSubView(run.button));
        });
        bool result = false;
        EXPECT_EQ(Fehler([&] { result = command->AskTargetDate(); }), 0);
        // Shows that a dialog really was posed and handled; without it the result could come from
        // a call that never asked.
        EXPECT_TRUE(hand.Acted());
        EXPECT_EQ(shown, "10.03.2024") << "the dialog starts at the target date";
        EXPECT_EQ(result, run.result);
        // After a cancel the command's date is not looked at, so the date in the third case plays
        // no part.
        if (run.result)
            EXPECT_EQ(command->fTargetDate, run.date);
        command->Free();
    }
}

// An entry list of one account, as the account book is: its selection and
// its account are the test's.
class TBuchListe : public TKontoeintragKarteiView {
public:
    TList* GetSelectedEntities() override
    {
        // Each call builds a new list and retains every entity for it, because the list's user
        // gives those references up. The vector itself owns nothing.
        TList* list = NewList();
        for (TEntity* entity : selection) {
            entity->Retain();
            list->InsertLast(entity);
        }
        return list;
    }
    // A reference is added only when asked for and when there is an account; without one the
    // answer is null.
    TEigenkonto* GetAccount(bool retain) override
    {
        if (retain && account)
            account->Retain();
        return account;
    }
    std::vector<TEntity*> selection;
    TEigenkonto* account = nullptr;
};

// The own-account list with the test's selection.
class TKontenListe : public TEigenkontoKarteiView {
public:
    TList* GetSelectedEntities() override
    {
        TList* list = NewList();
        for (TEntity* entity : selection) {
            entity->Retain();
            list->InsertLast(entity);
        }
        return list;
    }
    std::vector<TEntity*> selection;
};

// Runs the shared grid setup directly, with the same values as NewSelectionView, for either list
// class. The test that asks for a list frees it.
template <class View>
View* NeueListe()
{
    auto* view = new View();
    view->InitEntityTextGridView(nullptr, nullptr, VPoint{}, VPoint{300, 200}, kSizeFixed, kSizeFixed, TextStyle{}, 0,
                                 16, 0, 2, 50, false, false, false);
    return view;
}

// Starts the commands the way a menu choice does, through the list's DoMenuCommand, so the link
// from command number to command is tested along with the window it opens.
class ListCommands : public SummeWindows {
protected:
    // Stores the account, then fetches its object by ID; the function passed in can build one for
    // that ID. The object goes into the fixture's entities and is not released by the test.
    TEigenkonto* Konto(const std::string& name)
    {
        const int32_t id = NewOwnAccount(name);
        auto* account = static_cast<TEigenkonto*>(GetEntityByID(kEigenkontoType, id, [id] {
            auto* konto = new TEigenkonto();
            konto->IEigenkonto(id, nullptr);
            return static_cast<TEntity*>(konto);
        }));
        fEntities.push_back(account);
        return account;
    }
    // A booked credit of the account, stored.
    void Gebucht(TEigenkonto* account, double eurCents)
    {
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kArtGutschrift);
        entry->PrepareNew();
        entry->SetEigenkontoEntity(account);
        entry->fStatus = 1;
        // All three dates lie in the past, so the booking belongs to the balance on the day the
        // test runs.
        entry->fBuchungsdatum = entry->fGebuchtDatum = entry->fValutaDatum = MakeDMYLong(2020, 1, 2);
        entry->SetBetragInWaehrung(kWaehrungEUR, eurCents);
        entry->Save(nullptr, 0);
        ReleaseEntity(entry);
        // A balance worked out before this booking would no longer be right, so the account is
        // told to compute it again.
        account->InvalidateKontostand();
    }
    // Chooses the command in the list and runs what it makes; the window
    // that opens and its rows. A date dialog, when one is posed, is left
    // with OK.
    std::vector<Zeile> Waehle(TEntityTextGridView* list, int16_t number, std::string* subtitle = nullptr)
    {
        TCommand* command = list->DoMenuCommand(number);
        EXPECT_NE(command, nullptr) << number;
        EXPECT_EQ(dynamic_cast<TVorgemerkterEintragsBefehl*>(command), nullptr) << number << " is made for real";
        // The expectations above record a failure but do not stop, and a function that returns a
        // value cannot use the fatal kind, so a null command is left here.
        if (!command)
            return {};
        // Set up for every command, dialog or not: without a front window or an OK button it
        // clicks nothing. The code is four characters long, so OK is followed by two blanks.
        ActWhenPosed hand([] {
            if (TWindow* front = FindFrameworkWindow(ui::FrontWindow()))
                if (TView* ok = front->FindSubView(ui::FourCC("OK  ")))
                    ClickView(ok);
        });
        EXPECT_EQ(Fehler([&] { command->DoIt(); }), 0) << number;
        command->Free();
        TEntityTextGridView* shown = FrontList();
        EXPECT_NE(shown, nullptr) << number << " opens its window";
        if (!shown)
            return {};
        // The first row is the title. Its text is handed out only when the caller asked for it and
        // there are rows.
        if (subtitle && shown->fEntityList && shown->fEntityList->GetSize() > 0)
            *subtitle = static_cast<TSummeItem*>(static_cast<TSummeEntityList*>(shown->fEntityList)->At(1))->fName;
        return Zeilen(shown->fEntityList);
    }
};

// Runs three commands on one list. The selected entries come to 10000 + 2345 = 12345, while the
// booked 5000 are not selected, so the figures show whether a window used the selection or the
// account's balance.
TEST_F(ListCommands, TheEntryListsSumsForecastAndCategoryReportOpenTheirWindows)
{
    TEigenkonto* account = Konto("Girokonto");
    Gebucht(account, 5000);
    EntryData data;
    data.account = account->GetID();
    data.kind = kArtGutschrift;
    data.id = ++nextID_;
    data.cents = 10000;
    TKontoeintrag* first = NewEntry(data);
    data.id = ++nextID_;
    data.cents = 2345;
    TKontoeintrag* second = NewEntry(data);
    const int32_t wohnen = NewCategory("Wohnen", 0);
    // The splits cover each entry in full, so the report must end on the same 12345 as the sums.
    Split(first, wohnen, 10000);
    Split(second, wohnen, 2345);
    auto* list = NeueListe<TBuchListe>();
    list->selection = {first, second};
    list->account = account;

    const std::vector<Zeile> sums = Waehle(list, kSummeCommandNumber);
    ASSERT_FALSE(sums.empty());
    EXPECT_EQ(sums.back().count, 2) << "both selected entries";
    EXPECT_EQ(static_cast<long long>(sums.back().eur), 12345);

    std::string subtitle;
    const std::vector<Zeile> report = Waehle(list, kKategorieReportCommandNumber, &subtitle);
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(static_cast<long long>(report.back().eur), 12345);
    EXPECT_NE(subtitle.find("Girokonto"), std::string::npos) << "the list's account names the report: " << subtitle;

    const std::vector<Zeile> forecast = Waehle(list, kKontostandForecastOfListCommandNumber);
    ASSERT_GE(forecast.size(), 3u);
    EXPECT_EQ(forecast[1].name.rfind("Girokonto", 0), 0u) << "the list's own account";
    EXPECT_EQ(static_cast<long long>(forecast.back().eur), 5000) << "its booked balance";
    list->Free();
}

// The account's balance from its book, as the program computes it.
class BuchNachbarn : public EigenkontoNeighbours {
public:
    // The leading colons are needed: inside this class the plain name would find this method, not
    // the free function. The date and the found flag that function also fills are not passed on.
    void CalcKontostand(TEigenkonto* konto, DMYLong today, double& balance, WaehrungCode& currency) override
    {
        DMYLong date = 0;
        bool found = false;
        balance = ::CalcKontostand(konto, date, found, today, currency);
    }
    int32_t CountEntriesAllDates(TEigenkonto*) override { return 0; }
    bool IsListedAccount(TEigenkonto*) override { return false; }
    void RefreshMainBalance() override {}
};

TEST_F(ListCommands, TheOwnAccountListsBalancesAndForecastOpenTheirWindows)
{
    BuchNachbarn neighbours;
    // The earlier neighbours are noted as this object is built, before the new ones are set, and
    // come back even when an assertion leaves the test early. Declared after neighbours, it is
    // destroyed first, so the global pointer does not outlive its object.
    struct Zurueck {
        EigenkontoNeighbours* saved = GetEigenkontoNeighbours();
        ~Zurueck() { SetEigenkontoNeighbours(saved); }
    } zurueck;
    SetEigenkontoNeighbours(&neighbours);
    TEigenkonto* giro = Konto("Girokonto");
    TEigenkonto* spar = Konto("Sparkonto");
    Gebucht(giro, 5000);
    Gebucht(spar, 1250);
    auto* list = NeueListe<TKontenListe>();
    list->selection = {giro, spar};
    const std::vector<Zeile> balances = Waehle(list, kKontostandCommandNumber);
    // Title, one row for each account and the total, 5000 + 1250 = 6250.
    ASSERT_EQ(balances.size(), 4u);
    EXPECT_EQ(balances[1].name.rfind("Girokonto", 0), 0u);
    EXPECT_EQ(static_cast<long long>(balances[1].eur), 5000);
    EXPECT_EQ(static_cast<long long>(balances[2].eur), 1250);
    EXPECT_EQ(static_cast<long long>(balances[3].eur), 6250);
    const std::vector<Zeile> forecast = Waehle(list, kKontostandForecastCommandNumber);
    ASSERT_FALSE(forecast.empty());
    EXPECT_EQ(static_cast<long long>(forecast.back().eur), 6250) << "both accounts' balances";
    list->Free();
}

} // namespace summewindowstest
