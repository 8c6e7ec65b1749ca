// A new user's bank, as one journey through the started program's own
// windows against the scripted test bank on loopback (HTTPS): the access
// assistant opened from the help menu, its pages answered by clicks and
// typed keys (a PIN/TAN access with TANs typed in), the bank's certificate
// trusted in the trust panel by pressing Return (its fingerprint as openssl
// gives it), the PIN typed into the password dialog; the bank's parameters
// and the user's accounts arrive, each of the bank's accounts is taken over
// as an own account, and the accounts opened from the list of own accounts
// show the IBANs the bank sent (checked by python3-stdnum). Afterwards no
// file under the program's home holds the PIN.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "BankAccessSetUp.h"
#include "HBCITestBank.h"
#include "JourneyViews.h"
#include "ProgramOutput.h"
#include "ProgramUser.h"
#include "StatementRetrieval.h"
#include "StdnumIBANCheck.h"
#include "TestFiles.h"
#include "UAssistent.h"
#include "UButtons.h"
#include "UAusfuehrFehlerItem.h"
#include "UAusfuehrungCommand.h"
#include "UEigenkonto.h"
#include "UGridView.h"
#include "UItemList.h"
#include "UKontoMessenger.h"
#include "UKontoAssistentHandler.h"
#include "UMainDBWindow.h"
#include "UProtokollHandler.h"

namespace bank_journey_test {

using namespace programuser;

namespace fs = std::filesystem;

TEST(BankJourney, DISABLED_SetUpTheAccess)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        // The bank's dialogs under ASan take longer than the program's
        // usual minute.
        ::alarm(240);
        TrustPanelReturn trust;
        int pins = 0;
        SetUpAccess(application, trust, pins);
        if (::testing::Test::HasFatalFailure())
            return;

        ASSERT_NO_FATAL_FAILURE(CheckOwnAccountIBANs(application));

        // The balance query of the own-accounts menu, as often as the
        // parent asks: each run fetches every account's statement.
        const char* retrievals = std::getenv("ZENTAVO_JOURNEY_RETRIEVALS");
        const int runs = retrievals != nullptr ? std::atoi(retrievals) : 0;
        if (runs > 0)
            RetrieveStatements(application, runs);
        DialogResponder() = nullptr;
    });
    EXPECT_EQ(status, 0);
}

// The child's output with the lines the journey wrote.
struct Journey {
    ChildRun run;
    std::vector<std::string> deviations;
};

Journey SetUpInChild(testbank::Script& script, const testfiles::TempFolder& home, int retrievals)
{
    testbank::HBCITestBank bank(script);
    EXPECT_TRUE(bank.Running());
    ::setenv("ZENTAVO_TEST_BANK_URL", bank.URL().c_str(), 1);
    ::setenv("ZENTAVO_JOURNEY_RETRIEVALS", std::to_string(retrievals).c_str(), 1);
    TrustNoRoots(home.Path());
    Journey journey;
    journey.run = RunInChild("BankJourney.DISABLED_SetUpTheAccess", home.Path(), "journey.txt");
    ::unsetenv("ZENTAVO_JOURNEY_RETRIEVALS");
    journey.deviations = bank.Finish();
    return journey;
}

TEST(BankJourney, ANewUserSetsUpAPINTANAccessAndFindsTheBanksAccounts)
{
    if (!testbank::HBCITestBank::HaveRecordedData())
        GTEST_SKIP() << "recorded bank answers not found in " << testbank::HBCITestBank::RecordedDataFolder();
    testbank::Script script(testbank::Transport::kHTTPS);
    ASSERT_TRUE(AddAccessSetUp(script));
    testfiles::TempFolder home;
    const Journey journey = SetUpInChild(script, home, 0);
    const ChildRun& run = journey.run;
    EXPECT_EQ(run.status, 0) << run.output;
    CheckTrustPanelFingerprint(run.output);
    for (const std::string& deviation : journey.deviations)
        ADD_FAILURE() << "test bank: " << deviation;

    CheckBankIBANsWithStdnum();
    // No file the program wrote holds the PIN.
    EXPECT_EQ(FilesHolding(home.Path(), kPIN), std::vector<std::string>{});
}

// Two retrievals after the set-up through the own-accounts menu's balance
// query: each asks the bank for every account's turnovers (camt.052 for one
// account, MT940 for the other). After the first, each account's new
// turnovers come in a window of their own, where "Alle übernehmen" takes
// them into the account book; the books then hold every booking the bank
// sent once and end at its closing balance, and the second retrieval
// offers nothing again and leaves the books as they were.
TEST(BankJourney, StatementsOfEveryAccountAreFetchedAfterTheSetUp)
{
    if (!testbank::HBCITestBank::HaveRecordedData())
        GTEST_SKIP() << "recorded bank answers not found in " << testbank::HBCITestBank::RecordedDataFolder();
    testfiles::TempFolder home;
    testbank::Script script(testbank::Transport::kHTTPS);
    ASSERT_TRUE(AddAccessSetUp(script));
    AddStatementRetrieval(script, "first retrieval");
    AddStatementRetrieval(script, "second retrieval");
    const Journey journey = SetUpInChild(script, home, 2);
    const std::string& output = journey.run.output;
    EXPECT_EQ(journey.run.status, 0) << output;
    // Every account's query reached the bank in both runs, in the format
    // its user parameters allow.
    for (const std::string& deviation : journey.deviations)
        ADD_FAILURE() << "test bank: " << deviation;
    CheckFetchedBooks(output, home.Path());
}

} // namespace bank_journey_test
