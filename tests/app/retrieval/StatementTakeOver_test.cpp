// Taking a statement file's turnovers over in the windows of new turnovers,
// as the user does with "Alle übernehmen", killed (SIGKILL) and failing.
// The file holds two daily statements for each of two own accounts, so
// that the import opens one window per account; each account's window
// holds the correction of its opening balance against the empty account,
// the bank's opening and closing balances and the bookings.
//
// Each trial restores the database as the set-up left it and takes the
// file over in a child process (a fresh start of this program), which dies
// before a seeded write of the take-over (the take-over's write seam) or
// is killed a seeded few milliseconds after a seeded write began, which
// reaches into that write, the ones after it and the last one's commit.
// The database must then be whole by SQLite's own check, each account's
// window must be in the book wholly or not at all (its statements with
// their balances and correction, as the statements say), the book must
// balance by its own rows and by the program's balance, and the file
// imported and taken over again must give the book of an uninterrupted
// run.
//
// A write failing in the middle of the take-over, from "Alle übernehmen",
// "Auswahl übernehmen" or the closing of the window, leaves the database
// and the window as they were and shows one alert; the window can then be
// taken over whole.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "AbrufDocumentTestSupport.h"
#include "ChildCase.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "../entryviews/DownloadTestFixture.h"
#include "MT940StreamSupport.h"
#include "UButtons.h"
#include "UDownloadKontoeintragKartei.h"
#include "UKontoabgleich.h"
#include "UKontoabgleichFenster.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragDienste.h"
#include "UMultiMergeCommand.h"

namespace statementtakeovertest {

using namespace abrufdoctest;
namespace fs = std::filesystem;

// ---- the statements

constexpr const char* kBank = "12345678";
constexpr std::array<const char*, 2> kAccounts = {"1234567890", "9876543210"};
constexpr int kStatementsPerAccount = 2;
constexpr int kBookingsPerStatement = 3;
// November 2026, from Monday the 2nd.
constexpr int kFirstDay = 2;

int64_t BookingCents(int account, int statement, int booking)
{
    const int64_t cents = 10000 * (account + 1) + 1000 * statement + 100 * booking + 7 * booking;
    return booking % 2 == 0 ? -cents : cents;
}

int64_t OpeningCents(int account, int statement)
{
    int64_t cents = 100000 * (account + 1);
    for (int s = 1; s < statement; ++s)
        for (int b = 1; b <= kBookingsPerStatement; ++b)
            cents += BookingCents(account, s, b);
    return cents;
}

DMYLong Day(int statement) { return MakeDMYLong(2026, 11, static_cast<int16_t>(kFirstDay + statement - 1)); }

std::string YYMMDD(int statement)
{
    char text[8];
    std::snprintf(text, sizeof text, "2611%02d", kFirstDay + statement - 1);
    return text;
}

std::string MT940Amount(int64_t cents)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld,%02lld", static_cast<long long>(std::llabs(cents) / 100),
                  static_cast<long long>(std::llabs(cents) % 100));
    return text;
}

std::string StatementText(int account, int statement)
{
    const std::string day = YYMMDD(statement);
    std::string text = std::string(":20:STARTUMS\r\n:25:") + kBank + "/" + kAccounts[size_t(account)] + "\r\n:28C:" +
                       std::to_string(statement) + "/1\r\n:60F:C" + day + "EUR" +
                       MT940Amount(OpeningCents(account, statement)) + "\r\n";
    for (int b = 1; b <= kBookingsPerStatement; ++b) {
        const int64_t cents = BookingCents(account, statement, b);
        text += ":61:" + day + day.substr(2) + (cents > 0 ? "C" : "D") + MT940Amount(cents) + "NTRFNONREF\r\n:86:" +
                (cents > 0 ? "166?00GUTSCHRIFT" : "020?00UEBERWEISUNG") + "?20Rechnung " + std::to_string(account) +
                "-" + std::to_string(statement) + "-" + std::to_string(b) + "\r\n";
    }
    return text + ":62F:C" + day + "EUR" + MT940Amount(OpeningCents(account, statement + 1)) + "\r\n-\r\n";
}

std::string StatementFile()
{
    std::string text;
    for (int account = 0; account < int(kAccounts.size()); ++account)
        for (int statement = 1; statement <= kStatementsPerAccount; ++statement)
            text += StatementText(account, statement);
    return text;
}

// An entry of the book as compared: kind, booking date, signed cents, and
// for a balance entry its balance.
using Row = std::tuple<int16_t, DMYLong, int64_t, int64_t>;

// The book of an account as the statements say it: the correction of the
// opening balance against the empty account on the first day, the bank's
// opening balance of the first day and closing balance of the last, and
// every booking.
std::vector<Row> StatedBook(int account)
{
    std::vector<Row> rows;
    const int64_t opening = OpeningCents(account, 1);
    rows.emplace_back(kArtGutschrift, Day(1), opening, 0);
    rows.emplace_back(kArtSaldo, Day(1), 0, opening);
    rows.emplace_back(kArtSaldo, Day(kStatementsPerAccount), 0, OpeningCents(account, kStatementsPerAccount + 1));
    for (int s = 1; s <= kStatementsPerAccount; ++s)
        for (int b = 1; b <= kBookingsPerStatement; ++b)
            rows.emplace_back(BookingCents(account, s, b) > 0 ? kArtGutschrift : kArtUeberweisung, Day(s),
                              BookingCents(account, s, b), 0);
    std::sort(rows.begin(), rows.end());
    return rows;
}

Row RowOf(TKontoeintrag* entry)
{
    const bool balance = entry->GetKind() == kArtSaldo;
    return {entry->GetKind(), entry->fBuchungsdatum,
            balance ? 0 : std::llround(entry->GetBetragSigned(kWaehrungEUR)),
            balance ? std::llround(entry->fSaldoEUR) : 0};
}

// ---- the fixture

// What closing a window does with its remaining turnovers: take them over,
// or leave them.
constexpr uint32_t kTakeOverRemaining = 0x79657320; // 'yes '
constexpr uint32_t kLeaveRemaining = 0x6E6F2020;    // 'no  '

class StatementTakeOver : public AbrufDocumentTest {
protected:
    static void SetUpTestSuite()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static const int16_t appFile = res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE);
        ASSERT_GT(appFile, 0) << ZENTAVO_APP_RESOURCE_FILE;
        StartToolkitFramework();
    }
    void SetUp() override
    {
        AbrufDocumentTest::SetUp();
        if (IsSkipped())
            return;
        mt940support::UseKernelStatementFactories();
        InitUKontoabgleich();
        InitUKontoabgleichFenster();
        fCurrencies = std::make_unique<accounttest::CurrencyList>();
        fApplication.emplace();
        SetAbrufReview(nullptr);
        SetMergeBenutzer(&fUser);
        fUser.complainWhenEmpty = false;
        // Each read anew where a case needs it: a child's run changes it.
        for (const char* number : kAccounts) {
            TEigenkonto* account = StoreOwnAccount(std::string("Konto ") + number, kBank, number);
            fOwnIDs.push_back(account->GetID());
            ReleaseEntity(account);
        }
        fFile = fFolder.File("umsaetze.sta");
        std::ofstream(fFile, std::ios::binary) << StatementFile();
    }
    void TearDown() override
    {
        SetMergeSchreibPruefung(nullptr);
        if (fDatabase && !fDatabase->Database().IsOpen())
            Reopen();
        // Windows a case left open close with their turnovers untaken.
        AbgleichEinstellungen& settings = GetAbgleichEinstellungen();
        const uint32_t remaining = settings.remaining;
        settings.remaining = kLeaveRemaining;
        CloseReviewWindows();
        settings.remaining = remaining;
        SetAbgleichFehlerMelder(nullptr);
        SetMergeBenutzer(nullptr);
        ReleaseAbgleichHelper();
        fApplication.reset();
        fCurrencies.reset();
        AbrufDocumentTest::TearDown();
    }

    // ---- the database closed and opened again, and kept as it is

    void Reopen()
    {
        files::FSSpec spec{};
        files::MakeFSSpec(fDatabase->Path(), spec);
        fDatabase->Database().Open(20, spec, 3, false, false, false);
    }
    std::vector<std::string> DatabaseFiles() const
    {
        const std::string& path = fDatabase->Path();
        return {path, path + "-wal", path + "-shm"};
    }
    void KeepDatabase()
    {
        fDatabase->Database().CloseDatabase();
        for (const std::string& file : DatabaseFiles())
            if (fs::exists(file))
                fs::copy_file(file, file + ".kept", fs::copy_options::overwrite_existing);
    }
    void RestoreDatabase()
    {
        for (const std::string& file : DatabaseFiles()) {
            fs::remove(file);
            if (fs::exists(file + ".kept"))
                fs::copy_file(file + ".kept", file);
        }
    }

    // ---- the user's steps

    static std::vector<TAbgleichWindow*> ReviewWindows()
    {
        std::vector<TAbgleichWindow*> windows;
        for (TEvtHandler* handler : AbgleichFenster())
            if (auto* window = dynamic_cast<TAbgleichWindow*>(handler))
                windows.push_back(window);
        return windows;
    }
    static void CloseReviewWindows()
    {
        for (TAbgleichWindow* window : ReviewWindows())
            window->Close();
    }
    // The button pressed as a click on it reaches the window's view.
    static void Press(TAbgleichSichtView* sicht, uint32_t button)
    {
        auto* control = dynamic_cast<TControl*>(sicht->FindSubView(button));
        ASSERT_NE(control, nullptr);
        sicht->DoEvent(control, kButtonEvent);
    }
    // The file imported; its windows of new turnovers, one per account.
    std::vector<TAbgleichWindow*> Import()
    {
        fDocument->ImportStatementFile(fFile);
        return ReviewWindows();
    }

    // ---- the book

    std::vector<Row> Book(int account)
    {
        std::vector<TKontoeintrag*> entries = downloadtest::StoredEntries(fOwnIDs[size_t(account)]);
        std::vector<Row> rows;
        for (TKontoeintrag* entry : entries)
            rows.push_back(RowOf(entry));
        downloadtest::ReleaseEntries(entries);
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // The account's balance at the end of its last statement's day, as the
    // program computes it from the book.
    int64_t Balance(int account)
    {
        DMYLong date = Day(kStatementsPerAccount);
        bool found = false;
        WaehrungCode currency = kWaehrungEUR;
        TEigenkonto* read = GetEigenkontoByID(fOwnIDs[size_t(account)]);
        const double balance = CalcKontostand(read, date, found, Day(kStatementsPerAccount), currency);
        ReleaseEntity(read);
        return std::llround(balance);
    }

    std::optional<TestApplication> fApplication;
    downloadtest::ScriptedUser fUser;
    std::unique_ptr<accounttest::CurrencyList> fCurrencies;
    std::vector<int32_t> fOwnIDs;
    testfiles::TempFolder fFolder;
    std::string fFile;
};

// ---- a write failing in the middle

// The failures the windows reported, each of which is one alert.
std::vector<std::pair<int32_t, int32_t>> gAlerts;
void NoteAlert(int32_t error, int32_t message) { gAlerts.emplace_back(error, message); }

int32_t gFailAtWrite = 0;
void FailAtWrite(int32_t write)
{
    if (write == gFailAtWrite)
        Failure(-1, 0);
}

// A window's downloads as the user sees them: per row its id, whether it
// is new, and its row.
using ReviewRow = std::tuple<int32_t, bool, Row>;
std::vector<ReviewRow> Review(TAbgleichSichtView* sicht)
{
    std::vector<ReviewRow> rows;
    for (int32_t i = 1; i <= sicht->fDownloads->GetSize(); ++i) {
        TKontoeintrag* entry = sicht->fDownloads->EintragAt(i);
        rows.emplace_back(entry->GetID(), entry->IsNew(), RowOf(entry));
    }
    return rows;
}

class FailingTakeOver : public StatementTakeOver {
protected:
    void SetUp() override
    {
        StatementTakeOver::SetUp();
        if (IsSkipped())
            return;
        if (!downloadtest::HasPythonSqlite())
            GTEST_SKIP() << "Python's sqlite3 module is not installed";
        gAlerts.clear();
        SetAbgleichFehlerMelder(&NoteAlert);
        fWindows = Import();
        ASSERT_EQ(fWindows.size(), kAccounts.size());
        fSicht = fWindows[0]->GetAbgleichSicht();
        ASSERT_NE(fSicht, nullptr);
        fBefore = Review(fSicht);
        ASSERT_EQ(fBefore.size(), StatedBook(0).size());
        fRecords = downloadtest::StoredRecords(fDatabase->Path());
    }
    // The step with the take-over's write failing: one alert of that
    // failure, the database and the window as before, the window open.
    void ExpectFailingAtWrite(int32_t write, const std::function<void()>& step)
    {
        SCOPED_TRACE("the take-over's write " + std::to_string(write) + " fails");
        gAlerts.clear();
        gFailAtWrite = write;
        SetMergeSchreibPruefung(&FailAtWrite);
        step();
        SetMergeSchreibPruefung(nullptr);
        EXPECT_EQ(gAlerts, (std::vector<std::pair<int32_t, int32_t>>{{-1, 0}}));
        EXPECT_EQ(downloadtest::Difference(downloadtest::StoredRecords(fDatabase->Path()), fRecords), "");
        EXPECT_EQ(Review(fSicht), fBefore);
        EXPECT_EQ(fSicht->fDownloadView->fRowCount, fSicht->fDownloads->GetSize()) << "every download has its row";
        EXPECT_EQ(ReviewWindows().size(), kAccounts.size()) << "the window stays open";
    }

    std::vector<TAbgleichWindow*> fWindows;
    TAbgleichSichtView* fSicht = nullptr;
    std::vector<ReviewRow> fBefore;
    std::string fRecords;
};

// "Alle übernehmen" with its first, a middle and its last write failing,
// then "Auswahl übernehmen" for two rows; afterwards the window is taken
// over whole.
TEST_F(FailingTakeOver, NothingIsStoredTheWindowStaysAsItWasAndOneAlertTellsWhy)
{
    const auto writes = static_cast<int32_t>(fBefore.size());
    for (int32_t write : {1, writes / 2, writes})
        ExpectFailingAtWrite(write, [&] { Press(fSicht, kKnopfAUBE); });
    ExpectFailingAtWrite(2, [&] {
        fSicht->fDownloadView->SelectRow(2, false, true, false);
        fSicht->fDownloadView->SelectRow(3, true, true, false);
        Press(fSicht, kKnopfUBED);
    });
    gAlerts.clear();
    Press(fSicht, kKnopfAUBE);
    EXPECT_TRUE(gAlerts.empty());
    EXPECT_EQ(fSicht->fDownloads->GetSize(), 0);
    EXPECT_EQ(Book(0), StatedBook(0));
    EXPECT_TRUE(Book(1).empty()) << "the other account's window is its own";
}

// Closing a window whose turnovers the settings take over on closing: a
// failing take-over leaves it open with its turnovers, as a refused
// closing does, after one alert.
TEST_F(FailingTakeOver, ATakeOverOnClosingThatFailsKeepsTheWindowOpen)
{
    AbgleichEinstellungen& settings = GetAbgleichEinstellungen();
    const uint32_t before = settings.remaining;
    settings.remaining = kTakeOverRemaining;
    // Closing is refused with the silent failure, which its command drops.
    ExpectFailingAtWrite(3, [&] {
        try {
            fWindows[0]->Close();
            ADD_FAILURE() << "the window closed";
        } catch (...) {
            EXPECT_EQ(CaughtFailure(std::current_exception()).error, 0);
        }
    });
    gAlerts.clear();
    fWindows[0]->Close();
    settings.remaining = before;
    EXPECT_TRUE(gAlerts.empty());
    EXPECT_EQ(ReviewWindows().size(), kAccounts.size() - 1);
    EXPECT_EQ(Book(0), StatedBook(0));
}

// ---- a child's run

// The settings of a child's run.
constexpr const char* kChildDatabase = "ZENTAVO_TAKEOVER_DATABASE";
constexpr const char* kChildKillAtWrite = "ZENTAVO_TAKEOVER_KILL_AT_WRITE";
constexpr const char* kTakeOverChildCase = "StatementTakeOver.DISABLED_TakeTheFileOverInAChild";

// Before every write of the take-over: reported, and the child killed
// before the chosen one.
int32_t gKillAtWrite = 0;
void AtWrite(int32_t write)
{
    if (write == gKillAtWrite)
        ::kill(::getpid(), SIGKILL);
    childcase::Report("write");
}

void HeardAlert(int32_t, int32_t) { childcase::Report("alert"); }

// The child's run: its own database set up as ours is, then the database
// the parent named opened in its place, the file imported and each window
// taken over with "Alle übernehmen", the windows closed and the database
// with them.
TEST_F(StatementTakeOver, DISABLED_TakeTheFileOverInAChild)
{
    if (!childcase::InChild())
        GTEST_SKIP() << "runs in a child of the kill trials";
    // What a killed child leaves is the parent's to remove.
    childcase::Report("folder " + fDatabase->Folder().Path());
    childcase::Report("folder " + fFolder.Path());
    fDatabase->Database().CloseDatabase();
    files::FSSpec spec{};
    files::MakeFSSpec(childcase::Setting(kChildDatabase), spec);
    try {
        fDatabase->Database().Open(20, spec, 3, false, false, false);
        gKillAtWrite = std::atoi(childcase::Setting(kChildKillAtWrite).c_str());
        SetMergeSchreibPruefung(&AtWrite);
        SetAbgleichFehlerMelder(&HeardAlert);
        for (TAbgleichWindow* window : Import())
            Press(window->GetAbgleichSicht(), kKnopfAUBE);
        CloseReviewWindows();
    } catch (...) {
        childcase::Report("failed " + std::to_string(CaughtFailure(std::current_exception()).error));
    }
}

// What the parent learnt of a child's run.
struct ChildRun {
    int status = -1; // the exit status, or 128 + the signal
    int writes = 0;
    bool alerted = false, failed = false;
};

class TakeOverChild : public StatementTakeOver {
protected:
    // The child's run over this test's database, killed before write
    // `killAtWrite` (0: none), or by this process `killAfter` after the
    // child said it was about to make write `killAfterWrite` (0: none).
    ChildRun RunInChild(int32_t killAtWrite, int32_t killAfterWrite = 0,
                        std::chrono::microseconds killAfter = std::chrono::microseconds(0))
    {
        if (fDatabase->Database().IsOpen())
            fDatabase->Database().CloseDatabase();
        childcase::ChildCase child(kTakeOverChildCase, {{kChildDatabase, fDatabase->Path()},
                                                        {kChildKillAtWrite, std::to_string(killAtWrite)}});
        EXPECT_TRUE(child.Started());
        ChildRun run;
        std::vector<std::string> folders;
        for (std::string line; child.NextReport(line);) {
            if (line.rfind("folder ", 0) == 0) {
                folders.push_back(line.substr(7));
            } else if (line == "write") {
                if (++run.writes == killAfterWrite) {
                    std::this_thread::sleep_for(killAfter);
                    child.Kill();
                }
            } else if (line == "alert") {
                run.alerted = true;
            } else if (line.rfind("failed", 0) == 0) {
                run.failed = true;
                ADD_FAILURE() << "the child's run " << line;
            }
        }
        run.status = child.Wait();
        for (const std::string& folder : folders)
            fs::remove_all(folder);
        return run;
    }

    // The database as a trial left it, opened in this process: whole, each
    // account's window in the book wholly or not at all, balanced; how
    // many accounts were stored.
    int ExpectWholeOrNothing()
    {
        EXPECT_EQ(storetest::Sqlite3(fDatabase->Path(), "PRAGMA integrity_check"), "ok");
        Reopen();
        int stored = 0;
        for (int account = 0; account < int(kAccounts.size()); ++account) {
            SCOPED_TRACE("account " + std::string(kAccounts[size_t(account)]));
            const std::vector<Row> book = Book(account);
            if (book.empty()) {
                EXPECT_EQ(Balance(account), 0);
                continue;
            }
            ++stored;
            EXPECT_EQ(book, StatedBook(account)) << "the account's window stored in part";
            int64_t sum = 0;
            for (const Row& row : book)
                sum += std::get<2>(row);
            EXPECT_EQ(sum, OpeningCents(account, kStatementsPerAccount + 1)) << "the book is not balanced";
            EXPECT_EQ(Balance(account), OpeningCents(account, kStatementsPerAccount + 1));
        }
        fDatabase->Database().CloseDatabase();
        return stored;
    }

    // The file imported and taken over again, here, ends as an
    // uninterrupted run; afterwards no entry is left in memory, where the
    // next trial would read it in place of the one its child stored.
    void ExpectTheFileAgainGivesTheWholeBook()
    {
        Reopen();
        gAlerts.clear();
        SetAbgleichFehlerMelder(&NoteAlert);
        for (TAbgleichWindow* window : Import())
            Press(window->GetAbgleichSicht(), kKnopfAUBE);
        CloseReviewWindows();
        SetAbgleichFehlerMelder(nullptr);
        EXPECT_TRUE(gAlerts.empty());
        for (int account = 0; account < int(kAccounts.size()); ++account)
            EXPECT_EQ(Book(account), StatedBook(account)) << "account " << kAccounts[size_t(account)];
        fDatabase->Database().CloseDatabase();
        int32_t entries = 0;
        gUsedEntities->EachEntity(
            [](TEntity* entity, void* count) {
                if (entity->GetTypeCode() == kKontobuchEintragType)
                    ++*static_cast<int32_t*>(count);
            },
            &entries);
        EXPECT_EQ(entries, 0) << "entries kept in memory";
    }
};

// ---- the trials

// Seeds of the trials, two to a case: the first of each pair draws the
// write before which the child dies; the second a write after whose start
// this process kills it, and how long after (up to a few milliseconds,
// which reach into that write, the ones after it and the commit of the
// last).
constexpr std::array<unsigned, 8> kSeeds = {101, 7, 4242, 88, 2026, 31, 555, 19};
constexpr long long kLongestKillDelayUs = 4000;

class TakeOverKillTrials : public TakeOverChild, public testing::WithParamInterface<int> {};

TEST_P(TakeOverKillTrials, EachWindowIsInTheBookWhollyOrNotAtAllAndTheFileAgainCompletesIt)
{
    if (!storetest::HaveSqlite3Program())
        GTEST_SKIP() << "the sqlite3 program is not installed";
    KeepDatabase();
    // One write for each entry of the windows: every one of them is new.
    int32_t writes = 0;
    for (int account = 0; account < int(kAccounts.size()); ++account)
        writes += static_cast<int32_t>(StatedBook(account).size());
    for (int trial = 2 * GetParam(); trial < 2 * GetParam() + 2; ++trial) {
        const unsigned seed = kSeeds[size_t(trial)];
        std::seed_seq sequence{seed};
        std::mt19937 random(sequence);
        const int32_t write = std::uniform_int_distribution<int32_t>(1, writes)(random);
        const bool before = trial % 2 == 0;
        const std::chrono::microseconds after(std::uniform_int_distribution<long long>(0, kLongestKillDelayUs)(random));
        SCOPED_TRACE("seed " + std::to_string(seed) + ", killed " +
                     (before ? "before write " : std::to_string(after.count()) + " us after the start of write ") +
                     std::to_string(write) + " of " + std::to_string(writes));
        RestoreDatabase();
        const ChildRun killed = before ? RunInChild(write) : RunInChild(0, write, after);
        EXPECT_TRUE(killed.status == 128 + SIGKILL || (!before && killed.status == 0)) << killed.status;
        EXPECT_FALSE(killed.alerted || killed.failed);
        if (before)
            EXPECT_EQ(killed.writes, write - 1);
        const int stored = ExpectWholeOrNothing();
        if (before)
            EXPECT_EQ(stored, write > writes / 2 ? 1 : 0) << "the windows taken over before the write";
        std::fprintf(stderr, "seed %u: %d of %zu windows stored\n", seed, stored, kAccounts.size());
        ExpectTheFileAgainGivesTheWholeBook();
        if (HasFailure())
            break;
    }
    RestoreDatabase();
}

INSTANTIATE_TEST_SUITE_P(TwoEach, TakeOverKillTrials, testing::Range(0, int(kSeeds.size() / 2)),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Seeds" + std::to_string(kSeeds[size_t(2 * info.param)]) + "And" +
                                    std::to_string(kSeeds[size_t(2 * info.param + 1)]);
                         });

} // namespace statementtakeovertest
