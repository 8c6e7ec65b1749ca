// A new user's categories, as one journey through the started program's
// own windows: after the bank access is set up, categories are made in the
// categories' window and each gets a rule through the rule list's "Neue
// Regel mit Text …" (entries whose purpose or name holds the text get the
// category). A retrieval then fetches both accounts' turnovers, which the
// user takes into the books; the rules run on the adoption and once more
// through "Kategorieregeln anwenden" in each book. Before the retrieval
// the user keeps the expected rent by hand; the retrieval reconciles it
// with the bank's credit, so the book holds it once with the bank's data.
// Afterwards the rent is split in its editor's split list: the rule's
// category keeps part, a new split takes the rest ("Rest"). Every fetched
// entry's categories, and the split's parts, are checked against what a
// python3 reading of the bank's statements computes from the same texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BankAccessSetUp.h"
#include "CategorySteps.h"
#include "HBCITestBank.h"
#include "JourneyViews.h"
#include "ProgramUser.h"
#include "StatementRetrieval.h"
#include "ProgramOutput.h"
#include "TestFiles.h"
#include "UAusfuehrungCommand.h"
#include "UEigenkonto.h"
#include "UButtons.h"
#include "UEntityView.h"
#include "UKategorieEditText.h"
#include "UPopup.h"
#include "UKontoMessenger.h"
#include "UMCTextListView.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UMainDBWindow.h"
#include "UProtokollHandler.h"

namespace category_journey_test {

using namespace programuser;

TEST(CategoryJourney, DISABLED_RulesOnFetchedEntries)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        ::alarm(300);
        TrustPanelReturn trust;
        int pins = 0;
        SetUpAccess(application, trust, pins);
        if (::testing::Test::HasFatalFailure())
            return;
        // Whatever the set-up left open is closed; the main window stays.
        for (int round = 0; round < 8 && FrontWindow() != nullptr && FrontWindow() != MainWindow(); ++round)
            if (!ChooseMenu(application, kFileMenu, kCloseItem))
                break;
        ASSERT_NO_FATAL_FAILURE(MakeCategoriesWithRules(application));
        ASSERT_NO_FATAL_FAILURE(EnterExpectedCredit(application));

        // The retrieval reconciles the hand-kept rent before the take-over.
        RetrieveAndTakeOver(application, 1, [] { CheckReconciledCredit(); });

        ASSERT_NO_FATAL_FAILURE(CategoriesOfEveryBook(application, "adopted"));
        ASSERT_NO_FATAL_FAILURE(CategoriesOfEveryBook(application, "applied", true));
        SplitTheRent(application, RentAsBooked());
        DialogResponder() = nullptr;
    });
    EXPECT_EQ(status, 0);
}

// Categories and rules made in the categories' window, the expected rent
// kept by hand and reconciled with the bank's credit by the retrieval, the
// fetched turnovers taken over, the rules applied, and the rent split:
// every booking's categories as python3 computes them from what the bank
// sent.
TEST(CategoryJourney, FetchedEntriesGetTheCategoriesOfTheirRules)
{
    if (!testbank::HBCITestBank::HaveRecordedData())
        GTEST_SKIP() << "recorded bank answers not found in " << testbank::HBCITestBank::RecordedDataFolder();
    testfiles::TempFolder home;
    testbank::Script script(testbank::Transport::kHTTPS);
    ASSERT_TRUE(AddAccessSetUp(script));
    AddStatementRetrieval(script, "retrieval");
    const BankRun bank = RunAgainstTestBank(script, home.Path(), "CategoryJourney.DISABLED_RulesOnFetchedEntries");
    const std::string& output = bank.run.output;
    EXPECT_EQ(bank.run.status, 0) << output;
    for (const std::string& deviation : bank.deviations)
        ADD_FAILURE() << "test bank: " << deviation;

    CheckCategoriesOfTheBookings(output, home.Path());
}

} // namespace category_journey_test
