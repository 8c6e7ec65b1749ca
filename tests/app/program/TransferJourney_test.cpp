// A new user's first transfer, as one journey through the started program's
// own windows against the scripted test bank on loopback (HTTPS): a
// two-step PIN/TAN access set up in the access assistant (the bank allows
// one procedure, the optical chipTAN, which the set-up takes), a SEPA
// transfer entered in its editor and sent with "Aufträge ausführen"; the
// bank asks for a TAN with an HHD challenge, whose flicker code the optical
// dialog plays (its frames decoded here and checked against a python3
// rendering of the challenge), the TAN the user reads off the generator is
// typed into the TAN dialog, the bank confirms; the entry shows as sent
// (its TAN masked, "Als nicht ausgeführt markieren" offered) and the run's
// protocol, opened from the main window's source list, shows the bank's
// answer. The pain.001 message the bank receives is valid for its official
// schema and carries the entry's IBAN, BIC, name, purpose and amount.
// After a restart a further transfer goes out as a payment file (the
// editor's way "Datei"): the execution writes a pain.001 file into the
// user's documents, which is valid for its official schema too.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "BankAccessSetUp.h"
#include "HBCITestBank.h"
#include "JourneyViews.h"
#include "ProgramOutput.h"
#include "ProgramUser.h"
#include "StatementRetrieval.h"
#include "TransferSteps.h"
#include "TestFiles.h"
#include "UAusfuehrFehlerItem.h"
#include "UAusfuehrungCommand.h"
#include "UHBCITANDialogs.h"
#include "UHHDOpt.h"
#include "UMainDBWindow.h"
#include "UMainListItem.h"
#include "UPopup.h"
#include "UProtokollHandler.h"
#include "ZentavoTestPaths.h"

namespace transfer_journey_test {

using namespace programuser;

TEST(TransferJourney, DISABLED_SendATransfer)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        ::alarm(300);
        TrustPanelReturn trust;
        int pins = 0;
        SetUpAccess(application, trust, pins);
        if (::testing::Test::HasFatalFailure())
            return;
        TWindow* book = OpenFirstBook(application);
        ASSERT_NE(book, nullptr) << Joined(ShownTitles());
        ProtocolWatch protocol;
        ASSERT_NO_FATAL_FAILURE(SendTransfer(application, book, pins));
        std::fprintf(stderr, "executed; windows: %s\n", Joined(ShownTitles()).c_str());
        // The book held nothing before: the transfer is its one row.
        EXPECT_EQ(RowsOf(book).size(), 1u) << Joined(RowsOf(book));
        CheckSentTransfer(application, book, protocol);
        DialogResponder() = nullptr;
    });
    EXPECT_EQ(status, 0);
}

// After a restart over the same home: the access keeps its two-step
// procedure and TAN medium, so the next transfer goes to the bank without
// the set-up's questions.
TEST(TransferJourney, DISABLED_SendAnotherTransferAfterARestart)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        ::alarm(300);
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles());
        TWindow* book = OpenFirstBook(application);
        ASSERT_NE(book, nullptr) << Joined(ShownTitles());
        int pins = 0;
        ProtocolWatch protocol;
        ASSERT_NO_FATAL_FAILURE(SendTransfer(application, book, pins));
        for (const std::string& line : protocol.lines)
            std::fprintf(stderr, "protocol: %s\n", line.c_str());
        const std::vector<std::string> rows = RowsOf(book);
        std::fprintf(stderr, "book rows after the restart: %s\n", Joined(rows).c_str());
        EXPECT_EQ(rows.size(), 2u) << Joined(rows);
        SendPaymentFile(application, book);
        DialogResponder() = nullptr;
    });
    EXPECT_EQ(status, 0);
}

TEST(TransferJourney, ATransferIsSentWithATwoStepTANWhoseFlickerCodeIsShown)
{
    if (!testbank::HBCITestBank::HaveRecordedData())
        GTEST_SKIP() << "recorded bank answers not found in " << testbank::HBCITestBank::RecordedDataFolder();
    const std::string expected = ExpectedFlickerCode();

    testbank::Script script(testbank::Transport::kHTTPS);
    ASSERT_TRUE(AddAccessSetUp(script, true));
    AddTransferWithTAN(script, "transfer");
    // The access keeps its server: the transfer after the restart goes to
    // the same bank.
    AddTransferWithTAN(script, "transfer after the restart");
    testfiles::TempFolder home;
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    ::setenv("ZENTAVO_TEST_BANK_URL", bank.URL().c_str(), 1);
    ::setenv("BANK_JOURNEY_TWO_STEP", "1", 1);
    TrustNoRoots(home.Path());
    const ChildRun run = RunInChild("TransferJourney.DISABLED_SendATransfer", home.Path(), "journey.txt");
    ::unsetenv("BANK_JOURNEY_TWO_STEP");
    // The program started again over the same home sends the next transfer
    // with the procedure and medium of the set-up (the bank checks the
    // procedure in the signature head), asking neither of them again.
    const ChildRun second =
        RunInChild("TransferJourney.DISABLED_SendAnotherTransferAfterARestart", home.Path(), "restart.txt");
    ::unsetenv("SSL_CERT_FILE");
    const std::vector<std::string> deviations = bank.Finish();
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(second.output.find("dialog: TAN-Medium"), std::string::npos) << second.output;
    EXPECT_EQ(LineAfter(second.output, "flicker code: "), expected) << second.output;
    EXPECT_EQ(run.status, 0) << run.output;
    for (const std::string& deviation : deviations)
        ADD_FAILURE() << "test bank: " << deviation;
    if (!deviations.empty())
        for (const std::string& request : bank.Requests()) {
            std::string codes;
            const std::regex segment(R"((?:^|')([A-Z]{5}):\d+:\d+)");
            for (std::sregex_iterator it(request.begin(), request.end(), segment), end; it != end; ++it)
                codes += (*it)[1].str() + " ";
            std::fprintf(stderr, "request: %s\n", codes.c_str());
        }

    CheckTransferSentWithTAN(run.output, bank.Requests(), expected, home.Path());
    CheckPaymentFile(home.Path(), second.output);
}

} // namespace transfer_journey_test
