// The program killed (SIGKILL) at seeded moments of a statement file's
// import: the own account is made and a first file imported and taken
// over once, its home kept as the state before; each trial imports a
// second file, which overlaps the first by two of its statements, over a
// copy of that home and kills the program after a seeded delay spread
// around the take-over, counted from the moment the import begins (the
// program offers no count of its database writes to kill at). Afterwards
// the database must open (SQLite's own integrity check through python3),
// the book must hold no entry twice and its balance must be the sum of
// its entries, and the second file imported again must leave the book as
// an uninterrupted import leaves it, ids aside.
//
// The files are imported as the user imports one, through "MT940-Datei
// importieren …"; the window of new turnovers pairs and merges on its own
// and is taken over with "Alle übernehmen", with no other question.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BankAccessSetUp.h"
#include "JourneyViews.h"
#include "KillTrials.h"
#include "ProgramOutput.h"
#include "ProgramUser.h"
#include "ReportSteps.h"
#include "StatementRetrieval.h"
#include "TestFiles.h"

namespace statement_import_kill_test {

using namespace programuser;

namespace fs = std::filesystem;

// The account of the journeys' bank: a statement names it by bank code and
// number, by which the import finds the own account.
const char* const kAccountNumber = kAccounts[0].number;
// Ten fixed seeds, one per trial; each draws its trial's kill moment.
constexpr std::array<unsigned, 10> kSeeds = {126, 2, 31, 47, 503, 619, 7, 823, 9001, 1010};
constexpr int kTrials = static_cast<int>(kSeeds.size());

// ---- the statement files

// Five daily statements of the account, four turnovers each (credits and
// debits, every amount different); the first file holds statements 1 to 3,
// the second 2 to 5.
constexpr int kStatements = 5;
constexpr int kTurnoversPerStatement = 4;

long long TurnoverCents(int statement, int turnover)
{
    const long long cents = 1000 * statement + 100 * turnover + 17 * statement + turnover;
    return turnover % 2 == 0 ? -cents : cents;
}

std::string MT940Amount(long long cents)
{
    const long long whole = std::llabs(cents) / 100, rest = std::llabs(cents) % 100;
    return std::to_string(whole) + "," + (rest < 10 ? "0" : "") + std::to_string(rest);
}

// The statement's day (November 2026, from Monday the 2nd) as YYMMDD.
std::string Day(int statement)
{
    const int day = 1 + statement;
    return std::string("2611") + (day < 10 ? "0" : "") + std::to_string(day);
}

long long OpeningCents(int statement)
{
    long long cents = 100000;
    for (int s = 1; s < statement; ++s)
        for (int t = 1; t <= kTurnoversPerStatement; ++t)
            cents += TurnoverCents(s, t);
    return cents;
}

std::string Statement(int statement)
{
    const std::string day = Day(statement);
    std::string text = std::string(":20:STARTUMS\r\n:25:") + kBankCode + "/" + kAccountNumber + "\r\n:28C:" + std::to_string(statement) +
                       "/1\r\n:60F:C" + Day(statement - 1) + "EUR" + MT940Amount(OpeningCents(statement)) + "\r\n";
    for (int t = 1; t <= kTurnoversPerStatement; ++t) {
        const long long cents = TurnoverCents(statement, t);
        const bool credit = cents > 0;
        text += ":61:" + day + day.substr(2) + (credit ? "C" : "D") + MT940Amount(cents) + "NTRFNONREF\r\n:86:" +
                (credit ? "166?00GUTSCHRIFT" : "020?00UEBERWEISUNG") + "?20Rechnung " + std::to_string(statement) +
                "-" + std::to_string(t) + "?32Firma " + std::to_string(t) + "\r\n";
    }
    text += ":62F:C" + day + "EUR" + MT940Amount(OpeningCents(statement + 1)) + "\r\n-\r\n";
    return text;
}

void WriteStatements(const std::string& path, int first, int last)
{
    std::ofstream file(path, std::ios::binary);
    for (int statement = first; statement <= last; ++statement)
        file << Statement(statement);
}

// ---- the started program

// The file named by ZENTAVO_IMPORT_FILE imported as the user imports it,
// each window of new turnovers taken over; the moments it begins, its
// take-over begins and it ends written out on the steady clock the parent
// shares.
void ImportTheFile(TZentavoApplication& application, int run)
{
    const char* path = std::getenv("ZENTAVO_IMPORT_FILE");
    ASSERT_NE(path, nullptr);
    std::fprintf(stderr, "import begins at %lld\n", NowMs());
    ChooseMT940File(application, path);
    EXPECT_TRUE(SettleUntil([] {
        for (TWindow* window : ShownWindows())
            if (TitleOf(window).rfind(kReviewTitle, 0) == 0)
                return true;
        return false;
    })) << "no window of new turnovers: " << Joined(ShownTitles()) << Joined(ShownAlerts());
    std::fprintf(stderr, "take-over begins at %lld\n", NowMs());
    TakeOverNewTurnovers(application, run);
    std::fprintf(stderr, "import ends at %lld\n", NowMs());
}

// A new database with the own account, the first file imported into it.
TEST(StatementImportKill, DISABLED_MakeTheAccountAndImportTheFirstFile)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles());
        ASSERT_NO_FATAL_FAILURE(MakeOwnAccount(application, "Girokonto", "Erika Mustermann", kAccountNumber, kBankCode));
        ASSERT_NO_FATAL_FAILURE(ImportTheFile(application, 0));
        ReadAccountBooks(application, 0);
    });
    EXPECT_EQ(status, 0);
}

// The book read as it is found, then the second file imported and the book
// read again.
TEST(StatementImportKill, DISABLED_ReadTheBookThenImportTheSecondFile)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles()) << Joined(ShownAlerts());
        ReadAccountBooks(application, 0);
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(ImportTheFile(application, 1));
        ReadAccountBooks(application, 1);
    });
    EXPECT_EQ(status, 0);
}

// ---- the trials

struct ImportRun {
    ChildRun child;
    long long beginsAfterMs = -1; // from the start to the import's begin
    long long takeOverAfterMs = -1; // from the start to the take-over's begin
    long long endsAfterMs = -1;   // from the start to the end of the take-over
    long long tookMs = 0;
};

// The steady-clock moment the child wrote after `prefix` into its output,
// awaited while it runs; -1 when it ended without writing it.
long long AwaitStamp(pid_t child, const std::string& output, const std::string& prefix)
{
    const long long giveUp = NowMs() + 60000;
    while (NowMs() < giveUp) {
        std::ifstream in(output, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::vector<std::string> stamps = LinesAfter(written, prefix);
        if (!stamps.empty() && written.find('\n', written.find(prefix)) != std::string::npos)
            return std::atoll(stamps.front().c_str());
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

// The file imported in a child over the home; with `killAfterMs` not
// negative, the child killed with its process group that long after it
// wrote that the import begins (the start of a program varies too much
// from run to run to time a kill from it).
ImportRun ImportInChild(const std::string& test, const std::string& home, const std::string& file,
                        long long killAfterMs)
{
    ::setenv("ZENTAVO_IMPORT_FILE", file.c_str(), 1);
    // The output of the run the home was kept after would tell of an
    // import begun before this one.
    fs::remove(home + "/import.txt");
    ImportRun run;
    const long long start = NowMs();
    const pid_t child = StartInChild(test, home, "import.txt");
    if (killAfterMs >= 0) {
        const long long begins = AwaitStamp(child, home + "/import.txt", "import begins at ");
        EXPECT_GE(begins, 0) << "the import did not begin";
        if (begins >= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0LL, begins + killAfterMs - NowMs())));
        ::kill(-child, SIGKILL);
    }
    run.child = WaitForChild(child, home, "import.txt");
    run.tookMs = NowMs() - start;
    const auto after = [&run, start](const char* prefix) {
        const std::vector<std::string> stamps = LinesAfter(run.child.output, prefix);
        return stamps.empty() ? -1 : std::atoll(stamps.back().c_str()) - start;
    };
    run.beginsAfterMs = after("import begins at ");
    run.takeOverAfterMs = after("take-over begins at ");
    run.endsAfterMs = after("import ends at ");
    return run;
}

constexpr const char* kImportTheSecond = "StatementImportKill.DISABLED_ReadTheBookThenImportTheSecondFile";

// The rows of a book in an order of their own: entries of one day show in
// the order of their ids, which a run again gives out anew.
std::vector<std::string> Sorted(std::vector<std::string> rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The state after the first import, shared by the trials: kept once, with
// an uninterrupted second import's book before and after it and the kill
// moments of the seeds.
class StatementImportKillState : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sState = new State;
        MakeTheStateBefore(*sState);
        if (HasFailure())
            sState->failure = "the first import or the uninterrupted second one failed";
    }
    static void TearDownTestSuite()
    {
        if (sState != nullptr && sState->trialsRun > 0)
            std::fprintf(stderr, "%d trials: the book found as before %d times, as after %d times, between %d times\n",
                         sState->trialsRun, sState->foundBefore, sState->foundAfter, sState->foundPartly);
        delete sState;
        sState = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(sState, nullptr);
        ASSERT_EQ(sState->failure, "");
    }

    struct State : KeptHome {
        std::string first, second;
        ImportRun whole;
        Book bookBefore, bookAfter;
    };
    static State* sState;

    static void MakeTheStateBefore(State& state);
    static void Trial(int trial);
};
StatementImportKillState::State* StatementImportKillState::sState = nullptr;

void StatementImportKillState::MakeTheStateBefore(State& state)
{
    state.first = state.root.File("first.sta");
    state.second = state.root.File("second.sta");
    WriteStatements(state.first, 1, 3);
    WriteStatements(state.second, 2, kStatements);
    fs::create_directories(state.before);
    const ImportRun first =
        ImportInChild("StatementImportKill.DISABLED_MakeTheAccountAndImportTheFirstFile", state.before, state.first, -1);
    ASSERT_EQ(first.child.status, 0) << first.child.output;
    state.Keep();

    ImportRun& whole = state.whole;
    whole = ImportInChild(kImportTheSecond, state.CopyOfBefore(), state.second, -1);
    ASSERT_EQ(whole.child.status, 0) << whole.child.output;
    ASSERT_GE(whole.beginsAfterMs, 0) << whole.child.output;
    ASSERT_GT(whole.takeOverAfterMs, whole.beginsAfterMs) << whole.child.output;
    ASSERT_GT(whole.endsAfterMs, whole.takeOverAfterMs) << whole.child.output;
    state.bookBefore = BookOf(whole.child.output, 0, kAccountNumber);
    state.bookAfter = BookOf(whole.child.output, 1, kAccountNumber);
    EXPECT_EQ(state.bookBefore.rows, BookOf(first.child.output, 0, kAccountNumber).rows);

    // The uninterrupted book against both files as the tests' independent
    // reader reads them: each booking of their union once, and the balance
    // under the book the sum of its rows.
    std::set<std::string> bookings;
    for (const std::string* file : {&state.first, &state.second})
        for (const std::string& booking : MT940BookingsReadApart(*file))
            bookings.insert(booking);
    EXPECT_EQ(bookings.size(), static_cast<size_t>(kStatements * kTurnoversPerStatement));
    const std::vector<std::string>& rows = state.bookAfter.rows;
    for (const std::string& booking : bookings) {
        const long long cents = std::atoll(booking.substr(2).c_str()) * (booking[0] == 'D' ? -1 : 1);
        const std::string shown = " " + BookAmount(cents) + " ";
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                                [&](const std::string& row) { return row.find(shown) != std::string::npos; }),
                  1)
            << booking << " in\n" << Joined(rows);
    }
    ExpectBalanceOfRows(state.bookAfter);
    std::fprintf(stderr, "whole import: %lld ms, the import from %lld ms, the take-over from %lld to %lld ms\n",
                 whole.tookMs, whole.beginsAfterMs, whole.takeOverAfterMs, whole.endsAfterMs);

    // The import writes when its turnovers are taken over: each seed draws
    // its kill, counted from the import's begin, from just before the
    // take-over to just after it.
    const long long takeOver = whole.takeOverAfterMs - whole.beginsAfterMs;
    const long long ends = whole.endsAfterMs - whole.beginsAfterMs;
    for (unsigned seed : kSeeds) {
        // Through a seed sequence: the first draws of an engine seeded with
        // a small number directly lie close together.
        std::seed_seq sequence{seed};
        std::mt19937 random(sequence);
        std::uniform_int_distribution<long long> delays(std::max(0LL, takeOver - 30), ends + 30);
        state.delays.push_back(delays(random));
    }
}

void StatementImportKillState::Trial(int trial)
{
    State& state = *sState;
    const long long delay = state.delays.at(static_cast<size_t>(trial - 1));
    SCOPED_TRACE("trial " + std::to_string(trial) + " of seed " + std::to_string(kSeeds.at(static_cast<size_t>(trial - 1))) +
                 ", killed " + std::to_string(delay) + " ms into the import");
    ++state.trialsRun;
    const std::string home = state.CopyOfBefore();
    const ImportRun killed = ImportInChild(kImportTheSecond, home, state.second, delay);
    std::fprintf(stderr, "trial %d: killed %lld ms into the import with status %d, %s\n", trial, delay,
                 killed.child.status,
                 killed.endsAfterMs >= 0        ? "after the take-over"
                 : killed.takeOverAfterMs >= 0 ? "in the take-over"
                 : killed.beginsAfterMs >= 0   ? "in the import"
                                               : "before the import");
    // Killed, or ended before the kill came.
    EXPECT_TRUE(killed.child.status == 128 + SIGKILL || killed.child.status == 0) << killed.child.status;

    ExpectDatabasesWhole(state.integrityScript, home);

    // Started again: the book as found holds nothing twice and balances;
    // the second file imported again ends as the uninterrupted import.
    const ImportRun again = ImportInChild(kImportTheSecond, home, state.second, -1);
    ASSERT_EQ(again.child.status, 0) << again.child.output;
    const Book found = BookOf(again.child.output, 0, kAccountNumber);
    ExpectNoRowTwice(found, state.bookAfter.rows);
    ExpectBalanceOfRows(found);
    if (Sorted(found.rows) == Sorted(state.bookBefore.rows))
        ++state.foundBefore;
    else if (Sorted(found.rows) == Sorted(state.bookAfter.rows))
        ++state.foundAfter;
    else
        ++state.foundPartly;
    const Book imported = BookOf(again.child.output, 1, kAccountNumber);
    EXPECT_EQ(Sorted(imported.rows), Sorted(state.bookAfter.rows)) << "after the file imported again";
    EXPECT_EQ(imported.sums, state.bookAfter.sums);
    if (std::getenv("ZENTAVO_KILL_SHOW") != nullptr || HasFailure())
        std::fprintf(stderr, "killed run:\n%s\nrun again:\n%s\n", killed.child.output.c_str(),
                     again.child.output.c_str());
}

// The book's balance after both files is the second file's last closing
// balance: the first file, all of whose days are new, is balanced against
// its first statement's opening balance, and the second, whose first two
// days are stored, needs no correction.
TEST_F(StatementImportKillState, TheBookAfterBothFilesEndsAtTheBanksLastClosingBalance)
{
    EXPECT_NE(sState->bookAfter.sums.find("Saldo " + BookAmount(OpeningCents(kStatements + 1)) + " EUR"),
              std::string::npos)
        << sState->bookAfter.sums << "\n" << Joined(sState->bookAfter.rows);
}

// Each case runs two of the seeded trials, so that no case runs long and
// the cases spread over the test processes.
class StatementImportKillTrials : public StatementImportKillState, public testing::WithParamInterface<int> {};

TEST_P(StatementImportKillTrials, AKillAtAnyMomentOfTheImportLeavesTheBookAsAWholeImportOnceImportedAgain)
{
    for (int trial = FirstTrialOf(GetParam()); trial <= LastTrialOf(GetParam(), kTrials); ++trial) {
        Trial(trial);
        if (HasFailure())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(TwoEach, StatementImportKillTrials, testing::Range(0, CasesOf(kTrials)),
                         [](const testing::TestParamInfo<int>& info) {
                             return TrialsCaseName(info.param, kTrials);
                         });

} // namespace statement_import_kill_test
