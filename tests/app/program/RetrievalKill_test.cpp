// The program killed (SIGKILL) at seeded moments of a statement retrieval
// and the take-over of its turnovers: the access is set up once, its home
// kept as the state before; each trial starts the retrieval over a copy of
// that home and kills the program after a seeded delay spread over the
// time a whole run takes. Afterwards the database must open (SQLite's own
// integrity check through python3), each account book must hold the
// entries from before or from after its statement's take-over with the
// matching balance, and a retrieval run again must leave every book as an
// uninterrupted run leaves it: nothing lost, nothing twice.
//
// ZENTAVO_KILL_TRIALS sets the number of trials (a few by default, as each
// starts the program twice), ZENTAVO_KILL_SEED the seed; the trials run two
// to a case, after one set-up of the access that all cases share.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BankAccessSetUp.h"
#include "HBCITestBank.h"
#include "KillTrials.h"
#include "ProgramOutput.h"
#include "ProgramUser.h"
#include "StatementRetrieval.h"
#include "TestFiles.h"

namespace retrieval_kill_test {

using namespace programuser;

namespace fs = std::filesystem;

constexpr int kDefaultTrials = 6;
constexpr unsigned kDefaultSeed = 161;

// The bank's closing balances as each account's book shows them.
const std::map<std::string, std::string> kClosingShown = {
    {kAccounts[0].number, "Saldo 1.123,45+ EUR"},
    {kAccounts[1].number, "Saldo 150,00+ EUR"},
};

// The started program: each book read as it is found, then one retrieval
// with its turnovers taken over and the books read again. The moment the
// retrieval begins is written out (the steady clock, which the parent
// shares).
TEST(RetrievalKill, DISABLED_ReadTheBooksThenRetrieve)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        ::alarm(180);
        TrustPanelReturn trust;
        int pins = 0;
        AnswerPINDialogs(pins);
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles()) << Joined(ShownAlerts());
        // The list of own accounts opened and closed again, as the user
        // looks at it: the books are read by its accounts, and the
        // retrieval with it closed asks every account.
        ASSERT_TRUE(ChooseMenu(application, kOwnAccountsMenu, 1)) << "the own accounts are not offered";
        ASSERT_TRUE(ChooseMenu(application, kFileMenu, kCloseItem)) << "Schließen is not offered";
        ReadAccountBooks(application, 0);
        if (::testing::Test::HasFatalFailure())
            return;
        std::fprintf(stderr, "retrieval begins at %lld\n", NowMs());
        RetrieveAndTakeOver(application, 1);
        std::fprintf(stderr, "retrieval ends at %lld\n", NowMs());
        DialogResponder() = nullptr;
    });
    EXPECT_EQ(status, 0);
}

struct RetrievalRun {
    ChildRun child;
    long long beginsAfterMs = -1; // from the start to the retrieval's begin
    long long endsAfterMs = -1;   // from the start to the end of the take-over
    long long tookMs = 0;
    std::vector<std::string> deviations;
};

// The retrieval child over the home against a bank on the port, killed
// with its process group after `killAfterMs` when that is not negative.
RetrievalRun RetrieveInChild(const std::string& home, int port, long long killAfterMs)
{
    testbank::Script script(testbank::Transport::kHTTPS);
    AddStatementRetrieval(script, "retrieval");
    testbank::HBCITestBank bank(script, port);
    EXPECT_TRUE(bank.Running());
    RetrievalRun run;
    const long long start = NowMs();
    const pid_t child = StartInChild("RetrievalKill.DISABLED_ReadTheBooksThenRetrieve", home, "retrieval.txt");
    if (killAfterMs >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
        ::kill(-child, SIGKILL);
    }
    run.child = WaitForChild(child, home, "retrieval.txt");
    run.tookMs = NowMs() - start;
    run.deviations = bank.Finish();
    const std::vector<std::string> begins = LinesAfter(run.child.output, "retrieval begins at ");
    if (!begins.empty())
        run.beginsAfterMs = std::atoll(begins[0].c_str()) - start;
    const std::vector<std::string> ends = LinesAfter(run.child.output, "retrieval ends at ");
    if (!ends.empty())
        run.endsAfterMs = std::atoll(ends[0].c_str()) - start;
    return run;
}

int Trials() { return Setting("ZENTAVO_KILL_TRIALS", kDefaultTrials); }

// The kept state before the retrieval, shared by the trials: the access
// set up once, an uninterrupted run's books before and after the
// retrieval, and the seeded moments of the kills.
class RetrievalKillState : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!testbank::HBCITestBank::HaveRecordedData())
            return;
        sState = new State;
        SetUpTheAccess(*sState);
        if (HasFailure())
            sState->failure = "the set-up of the access or the uninterrupted run failed";
    }
    static void TearDownTestSuite()
    {
        if (sState != nullptr && sState->trialsRun > 0)
            std::fprintf(stderr, "%d trials of seed %u: %d books found as before, %d as after the take-over, %d between\n",
                         sState->trialsRun, sState->seed, sState->foundBefore, sState->foundAfter, sState->foundPartly);
        delete sState;
        sState = nullptr;
    }
    void SetUp() override
    {
        if (!testbank::HBCITestBank::HaveRecordedData())
            GTEST_SKIP() << "recorded bank answers not found in " << testbank::HBCITestBank::RecordedDataFolder();
        ASSERT_NE(sState, nullptr);
        ASSERT_EQ(sState->failure, "");
    }

    struct State : KeptHome {
        int port = 0;
        RetrievalRun whole;
        std::map<std::string, Book> booksBefore, booksAfter;
        unsigned seed = kDefaultSeed;
    };
    static State* sState;

    static void SetUpTheAccess(State& state);
    static void Trial(int trial);
};
RetrievalKillState::State* RetrievalKillState::sState = nullptr;

void RetrievalKillState::SetUpTheAccess(State& state)
{
    fs::create_directories(state.before);
    // The child trusts no root: the bank's certificate was trusted by the
    // user in the set-up.
    TrustNoRoots(state.root.Path());
    {
        testbank::Script script(testbank::Transport::kHTTPS);
        ASSERT_TRUE(AddAccessSetUp(script));
        testbank::HBCITestBank bank(script);
        ASSERT_TRUE(bank.Running());
        state.port = bank.Port();
        ::setenv("ZENTAVO_TEST_BANK_URL", bank.URL().c_str(), 1);
        ::setenv("ZENTAVO_JOURNEY_RETRIEVALS", "0", 1);
        const ChildRun setUp = RunInChild("BankJourney.DISABLED_SetUpTheAccess", state.before, "setup.txt");
        ::unsetenv("ZENTAVO_JOURNEY_RETRIEVALS");
        ASSERT_EQ(setUp.status, 0) << setUp.output;
        for (const std::string& deviation : bank.Finish())
            ADD_FAILURE() << "test bank in the set-up: " << deviation;
    }
    state.Keep();

    // An uninterrupted run: the books before and after, and how long the
    // program takes to the retrieval and to its end.
    RetrievalRun& whole = state.whole;
    whole = RetrieveInChild(state.CopyOfBefore(), state.port, -1);
    ASSERT_EQ(whole.child.status, 0) << whole.child.output;
    for (const std::string& deviation : whole.deviations)
        ADD_FAILURE() << "test bank: " << deviation;
    EXPECT_EQ(whole.child.output.find("error line: "), std::string::npos) << whole.child.output;
    ASSERT_GE(whole.beginsAfterMs, 0) << whole.child.output;
    ASSERT_GT(whole.endsAfterMs, whole.beginsAfterMs) << whole.child.output;
    for (const BankAccount& account : kAccounts) {
        state.booksBefore[account.number] = BookOf(whole.child.output, 0, account.number);
        state.booksAfter[account.number] = BookOf(whole.child.output, 1, account.number);
        const Book& after = state.booksAfter[account.number];
        // The take-over brought the statement's entries and the bank's
        // closing balance.
        EXPECT_GT(after.rows.size(), state.booksBefore[account.number].rows.size()) << account.number;
        EXPECT_NE(after.sums.find(kClosingShown.at(account.number)), std::string::npos)
            << account.number << ": " << after.sums;
        EXPECT_NE(after.sums.find(" " + std::to_string(after.rows.size()) + ": Soll"), std::string::npos)
            << after.sums;
    }
    std::fprintf(stderr, "whole run: %lld ms, the retrieval from %lld ms, the take-over done at %lld ms\n",
                 whole.tookMs, whole.beginsAfterMs, whole.endsAfterMs);

    // Kills spread from shortly before the retrieval begins to shortly
    // after its turnovers are taken over, drawn in the trials' order from
    // the one seeded sequence.
    state.seed = static_cast<unsigned>(Setting("ZENTAVO_KILL_SEED", kDefaultSeed));
    std::mt19937 random(state.seed);
    std::uniform_int_distribution<long long> delays(std::max(0LL, whole.beginsAfterMs - 200),
                                                    whole.endsAfterMs + 200);
    for (int trial = 1; trial <= Trials(); ++trial)
        state.delays.push_back(delays(random));
}

// One trial: the retrieval killed after its seeded delay, the database
// checked, and the retrieval run again.
void RetrievalKillState::Trial(int trial)
{
    State& state = *sState;
    const long long delay = state.delays.at(static_cast<size_t>(trial - 1));
    SCOPED_TRACE("trial " + std::to_string(trial) + " of seed " + std::to_string(state.seed) + ", killed after " +
                 std::to_string(delay) + " ms");
    ++state.trialsRun;
    const std::string home = state.CopyOfBefore();
    const RetrievalRun killed = RetrieveInChild(home, state.port, delay);
    std::fprintf(stderr, "trial %d: killed after %lld ms with status %d, %s\n", trial, delay, killed.child.status,
                 killed.child.output.find("retrieval ends") != std::string::npos     ? "after the take-over"
                 : killed.child.output.find("retrieval begins") != std::string::npos ? "in the retrieval"
                                                                                     : "before the retrieval");
    // Killed, or ended before the kill came.
    EXPECT_TRUE(killed.child.status == 128 + SIGKILL || killed.child.status == 0) << killed.child.status;

    // The database opens and is whole.
    ExpectDatabasesWhole(state.integrityScript, home);

    // Started again: each book as it was before the take-over or as it is
    // after it; the retrieval run again ends as a whole run.
    const RetrievalRun again = RetrieveInChild(home, state.port, -1);
    ASSERT_EQ(again.child.status, 0) << again.child.output;
    EXPECT_EQ(again.child.output.find("error line: "), std::string::npos) << again.child.output;
    for (const BankAccount& account : kAccounts) {
        SCOPED_TRACE(account.number);
        const Book found = BookOf(again.child.output, 0, account.number);
        // Every entry found is one of the statement's, whole and once, the
        // balance under the book is the sum of its entries, and the book is
        // the one before or the one after the take-over.
        const std::vector<std::string>& after = state.booksAfter[account.number].rows;
        // A row shows as often as in the uninterrupted run's book: the
        // bank's opening and closing balance of one day read alike.
        ExpectNoRowTwice(found, after);
        ExpectBalanceOfRows(found);
        if (found.rows == state.booksBefore[account.number].rows)
            ++state.foundBefore;
        else if (found.rows == after)
            ++state.foundAfter;
        else
            ++state.foundPartly;
        EXPECT_TRUE(found.rows == state.booksBefore[account.number].rows || found.rows == after)
            << "a statement taken over in part:\n" << Joined(found.rows);
        const Book retrieved = BookOf(again.child.output, 1, account.number);
        EXPECT_EQ(retrieved.rows, state.booksAfter[account.number].rows) << "after the retrieval run again";
        EXPECT_EQ(retrieved.sums, state.booksAfter[account.number].sums);
    }
    if (std::getenv("ZENTAVO_KILL_SHOW") != nullptr || HasFailure())
        std::fprintf(stderr, "killed run:\n%s\nrun again:\n%s\n", killed.child.output.c_str(),
                     again.child.output.c_str());
}

// A statement's turnovers are taken over in one store scope: a kill at any
// moment leaves each book as it was before the take-over or as it is after
// it, never a statement's balancing entry without its bookings (which the
// retrieval run again once stored a second time: 1.000,00 + 1.000,00 +
// 123,45 where the bank's book is 1.000,00 + 123,45). Each case runs two
// of the seeded trials, so that no case runs long and the cases spread
// over the test processes.
class RetrievalKillTrials : public RetrievalKillState, public testing::WithParamInterface<int> {};

TEST_P(RetrievalKillTrials, AKillAtAnyMomentOfTheRetrievalLosesNothingAndDoublesNothing)
{
    for (int trial = FirstTrialOf(GetParam()); trial <= LastTrialOf(GetParam(), Trials()); ++trial) {
        Trial(trial);
        if (HasFailure())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(TwoEach, RetrievalKillTrials, testing::Range(0, CasesOf(Trials())),
                         [](const testing::TestParamInfo<int>& info) { return TrialsCaseName(info.param, Trials()); });

} // namespace retrieval_kill_test
