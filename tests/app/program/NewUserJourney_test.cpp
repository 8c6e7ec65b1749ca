// A new user's way through the program as one journey over one home, the
// program quit and started again between its steps: the first start makes
// the database; the bank access is set up (PIN/TAN with two steps) and the
// accounts arrive with the bank's IBANs; categories with rules and the
// expected rent kept by hand are made before the statements come, so that
// the retrieval's take-over gives the fetched entries their categories
// and reconciles the rent; two retrievals fetch the statements (the second
// adds nothing); the rules run once more in every book and the rent is
// split; a transfer is sent with a TAN whose flicker code the optical
// dialog shows; a further transfer goes out as a pain.001 file and the
// book's category report is printed to PDF. After the last start every
// account, entry, category and rule and the access are there as the steps
// left them, and no file under the home holds the PIN. Each step's
// actions and checks are the ones its own journey uses.
//
// The same journey runs once more on an X server of its own (Xvfb, the
// xcb platform), keeping a screenshot of each step's window.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "BankAccessSetUp.h"
#include "CategorySteps.h"
#include "HBCITestBank.h"
#include "JourneyViews.h"
#include "ProgramOutput.h"
#include "ProgramUser.h"
#include "ReportSteps.h"
#include "StatementRetrieval.h"
#include "TestFiles.h"
#include "TransferSteps.h"

namespace new_user_journey_test {

using namespace programuser;

namespace fs = std::filesystem;

// The rent's due day, two days before the bank books it.
constexpr const char* kRentDueDay = "14.12.2026";

// ---- the program's side: one start per step

// The window a step ends with, kept as a screenshot among the test
// artefacts.
void KeepStepWindow(const std::string& step, TWindow* window)
{
    if (window == nullptr)
        window = MainWindow();
    ASSERT_NE(window, nullptr);
    window->Select(true);
    SaveToolkitArtefact(GrabToolkitWindow(window), "new-user-" + step + ".png");
}

// The home folder the parent gave.
std::string Home() { return std::getenv("ZENTAVO_PROGRAM_HOME"); }

// 1. The first start on the empty home: the main window with a new
// database, and no own account yet.
TEST(NewUser, DISABLED_FirstStart)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles());
        ASSERT_TRUE(ChooseMenu(application, kOwnAccountsMenu, 1));
        std::fprintf(stderr, "own accounts at the first start: %zu\n", RowsOf(FrontWindow()).size());
        KeepStepWindow("1-first-start", MainWindow());
    });
    EXPECT_EQ(status, 0);
}

// 2. The bank access through the assistant; the accounts with their IBANs.
TEST(NewUser, DISABLED_BankAccess)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        ::alarm(300);
        TrustPanelReturn trust;
        int pins = 0;
        SetUpAccess(application, trust, pins);
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(CheckOwnAccountIBANs(application));
        KeepStepWindow("2-bank-access", FrontWindow());
        DialogResponder() = nullptr;
    });
    EXPECT_EQ(status, 0);
}

// 3. Before the statements come: the categories with their rules, and the
// rent expected on the first account kept by hand.
TEST(NewUser, DISABLED_CategoriesAndTheExpectedRent)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        ::alarm(120);
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles());
        ASSERT_NO_FATAL_FAILURE(MakeCategoriesWithRules(application));
        // The rent is kept on the day it is due, two days before the bank
        // books it: the reconciliation moves it to the bank's day, where
        // the second retrieval finds it stored.
        ASSERT_NO_FATAL_FAILURE(EnterExpectedCredit(application, kRentDueDay));
        ASSERT_TRUE(ChooseMenu(application, kDatabaseMenu, kCategoryWindowItem));
        KeepStepWindow("3-categories", FrontWindow());
    });
    EXPECT_EQ(status, 0);
}

// 4. Two retrievals: the first reconciles the kept rent and brings the
// rest to be taken over, the second adds nothing; the books read after
// each, and the categories the take-over gave.
TEST(NewUser, DISABLED_Statements)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        ::alarm(300);
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles());
        // The bank's certificate stays trusted: a trust panel would be
        // answered, and counted.
        TrustPanelReturn trust;
        int pins = 0;
        AnswerBankDialogs(pins);
        RetrieveStatements(application, 2, 1, [] { CheckReconciledCredit(); });
        std::fprintf(stderr, "trust panels: %d\n", trust.panels);
        ASSERT_NO_FATAL_FAILURE(CategoriesOfEveryBook(application, "adopted"));
        KeepStepWindow("4-statements", OpenFirstBook(application));
        DialogResponder() = nullptr;
    });
    EXPECT_EQ(status, 0);
}

// 5. The rules once more in every book, and the rent split.
TEST(NewUser, DISABLED_RulesAndTheSplit)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        ::alarm(120);
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles());
        ASSERT_NO_FATAL_FAILURE(CategoriesOfEveryBook(application, "applied", true));
        ASSERT_NO_FATAL_FAILURE(SplitTheRent(application, RentAsBooked()));
        KeepStepWindow("5-split", OpenFirstBook(application));
    });
    EXPECT_EQ(status, 0);
}

// 6. A transfer sent with a TAN, from the first account's book.
TEST(NewUser, DISABLED_Transfer)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        ::alarm(300);
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles());
        TWindow* book = OpenFirstBook(application);
        ASSERT_NE(book, nullptr) << Joined(ShownTitles());
        TrustPanelReturn trust;
        int pins = 0;
        ProtocolWatch protocol;
        ASSERT_NO_FATAL_FAILURE(SendTransfer(application, book, pins));
        std::fprintf(stderr, "trust panels: %d\n", trust.panels);
        ASSERT_NO_FATAL_FAILURE(CheckSentTransfer(application, book, protocol));
        KeepStepWindow("6-transfer", book);
        DialogResponder() = nullptr;
    });
    EXPECT_EQ(status, 0);
}

// 7. A transfer as a payment file and the first book's category report
// printed to PDF; every book read, with its entries' categories.
TEST(NewUser, DISABLED_ReportAndExports)
{
    const std::string home = Home();
    const int status = RunProgram([&home](TZentavoApplication& application) {
        ::alarm(180);
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles());
        TWindow* book = OpenFirstBook(application);
        ASSERT_NE(book, nullptr) << Joined(ShownTitles());
        ASSERT_NO_FATAL_FAILURE(SendPaymentFile(application, book));
        ASSERT_NO_FATAL_FAILURE(PrintCategoryReportOfTheBook(application, book, home + "/report.pdf"));
        KeepStepWindow("7-report", FrontWindow());
        ASSERT_NO_FATAL_FAILURE(ReadAccountBooks(application, 8));
        ASSERT_NO_FATAL_FAILURE(CategoriesOfEveryBook(application, "kept"));
        // The first book, as the retrievals and the reconciliation left
        // it, exported as MT940 (read back after the last restart).
        book = OpenFirstBook(application);
        ASSERT_NE(book, nullptr) << Joined(ShownTitles());
        ASSERT_NO_FATAL_FAILURE(ExportBookAsMT940(application, book, home + "/book.sta", false));
    });
    EXPECT_EQ(status, 0);
}

// The categories' window and each rule category's rules, as
// "category row: " and "rules of <category>: " lines.
void WriteCategoriesAndRules(TZentavoApplication& application)
{
    ASSERT_TRUE(ChooseMenu(application, kDatabaseMenu, kCategoryWindowItem));
    TWindow* categories = FrontWindow();
    ASSERT_NE(categories, nullptr);
    for (const std::string& row : RowsOf(categories))
        std::fprintf(stderr, "category row: %s\n", row.c_str());
    auto* list = dynamic_cast<TGridView*>(Item(categories, "LIST"));
    ASSERT_NE(list, nullptr);
    for (const CategoryRule& rule : kRules) {
        categories->Select(false);
        Settle();
        const int16_t row = RowWith(categories, "LIST", rule.category);
        ASSERT_NE(row, 0) << rule.category;
        ClickRow(list, row);
        ASSERT_TRUE(ChooseMenu(application, kCategoriesMenu, kOpenCategoryItem)) << "Kategorie öffnen";
        TWindow* editor = FrontWindow();
        ASSERT_NE(editor, categories);
        for (int round = 0; round < 50 && RowsOf(editor).empty(); ++round) {
            Settle();
            ::usleep(20000);
        }
        for (const std::string& shown : RowsOf(editor))
            std::fprintf(stderr, "rules of %s: %s\n", rule.category, shown.c_str());
        const std::string title = TitleOf(editor);
        EXPECT_TRUE(ChooseMenu(application, kFileMenu, kCloseItem) && !Shows(title)) << title;
    }
    EXPECT_TRUE(ChooseMenu(application, kFileMenu, kCloseItem));
}

// 8. The last start: what every step left, read as the user reads it.
TEST(NewUser, DISABLED_AfterTheLastRestart)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        ::alarm(120);
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles());
        WriteOwnAccountsAccess();
        ASSERT_NO_FATAL_FAILURE(ReadAccountBooks(application, 9));
        ASSERT_NO_FATAL_FAILURE(CategoriesOfEveryBook(application, "final"));
        ASSERT_NO_FATAL_FAILURE(WriteCategoriesAndRules(application));
        ASSERT_TRUE(ChooseMenu(application, kOwnAccountsMenu, 1));
        KeepStepWindow("8-after-the-last-restart", FrontWindow());
        // The exported book read back by the program's own reader, as a
        // user imports an MT940 file, once every book has been read: filing
        // the file's opening balance deletes the day's stored balances
        // before anything is taken over.
        const std::vector<std::string> imported = ImportMT940File(application, Home() + "/book.sta");
        EXPECT_FALSE(imported.empty());
    });
    EXPECT_EQ(status, 0);
}

// ---- the journey

// The steps' children in their order, and the file each writes to.
struct Step {
    const char* test;
    const char* output;
};
constexpr Step kSteps[] = {
    {"NewUser.DISABLED_FirstStart", "1-first-start.txt"},
    {"NewUser.DISABLED_BankAccess", "2-bank-access.txt"},
    {"NewUser.DISABLED_CategoriesAndTheExpectedRent", "3-categories.txt"},
    {"NewUser.DISABLED_Statements", "4-statements.txt"},
    {"NewUser.DISABLED_RulesAndTheSplit", "5-split.txt"},
    {"NewUser.DISABLED_Transfer", "6-transfer.txt"},
    {"NewUser.DISABLED_ReportAndExports", "7-report.txt"},
    {"NewUser.DISABLED_AfterTheLastRestart", "8-after-the-last-restart.txt"},
};

// The files under the folder whose first bytes are SQLite's header.
std::vector<std::string> DatabasesUnder(const std::string& folder)
{
    std::vector<std::string> found;
    if (!fs::exists(folder))
        return found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        char head[16] = {};
        std::ifstream(entry.path(), std::ios::binary).read(head, sizeof head);
        if (std::string(head, sizeof head) == std::string("SQLite format 3\0", 16))
            found.push_back(entry.path().string());
    }
    return found;
}

// The whole journey over the home: each step a start of its own, against
// one test bank; the checks of each step on what it wrote, then the
// checks of the last start against what the steps before it left. The
// scratch files of the checks go into a folder of their own, so that the
// home holds what the program wrote and the parent's own files only.
void RunTheJourney(const std::string& home)
{
    testbank::Script script(testbank::Transport::kHTTPS);
    ASSERT_TRUE(AddAccessSetUp(script, true));
    AddStatementRetrieval(script, "first retrieval", true);
    AddStatementRetrieval(script, "second retrieval", true);
    AddTransferWithTAN(script, "transfer");
    testfiles::TempFolder scratch;
    const std::string expectedFlicker = ExpectedFlickerCode();

    std::vector<ChildRun> runs;
    std::vector<std::string> requests;
    std::vector<std::string> deviations;
    {
        testbank::HBCITestBank bank(script);
        ASSERT_TRUE(bank.Running());
        ::setenv("ZENTAVO_TEST_BANK_URL", bank.URL().c_str(), 1);
        ::setenv("BANK_JOURNEY_TWO_STEP", "1", 1);
        TrustNoRoots(scratch.Path());
        for (const Step& step : kSteps) {
            runs.push_back(RunInChild(step.test, home, step.output));
            EXPECT_EQ(runs.back().status, 0) << step.test << "\n" << runs.back().output;
            if (runs.back().status != 0)
                break;
        }
        ::unsetenv("BANK_JOURNEY_TWO_STEP");
        ::unsetenv("SSL_CERT_FILE");
        deviations = bank.Finish();
        requests = bank.Requests();
    }
    for (const std::string& deviation : deviations)
        ADD_FAILURE() << "test bank: " << deviation;
    ASSERT_EQ(runs.size(), std::size(kSteps)) << "the journey stopped early";
    const auto output = [&runs](size_t step) -> const std::string& { return runs[step - 1].output; };

    // 1. A new database where the program keeps its data, which SQLite's
    // own reader opens; the list of own accounts is empty.
    const std::vector<std::string> databases = DatabasesUnder(home + "/data/zentavo");
    ASSERT_EQ(databases.size(), 1u) << output(1);
    EXPECT_EQ(OutputOf("/usr/bin/python3 -c \"import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
                       "print(c.execute('pragma integrity_check').fetchone()[0])\" '" + databases.front() + "'"),
              "ok\n");
    EXPECT_NE(output(1).find("own accounts at the first start: 0\n"), std::string::npos) << output(1);

    // 2. The access: the certificate in the trust panel, the bank's IBANs.
    CheckTrustPanelFingerprint(output(2));
    CheckBankIBANsWithStdnum();

    // 3. and 4. The statements in the books, the rent kept by hand
    // reconciled with the bank's credit, the categories of the rules.
    CheckFetchedBooks(output(4), scratch.Path());
    CheckCategoriesOfTheBookings(output(3) + output(4) + output(5), scratch.Path());

    // 5. The transfer with its TAN: the access's procedure and medium came
    // from the set-up four starts before, and nobody asked for them again;
    // nor for the bank's certificate after the set-up.
    EXPECT_EQ(output(6).find("dialog: TAN-Medium"), std::string::npos) << output(6);
    for (size_t step : {4u, 6u})
        EXPECT_EQ(LinesAfter(output(step), "trust panels: "), std::vector<std::string>{"0"}) << output(step);
    CheckTransferSentWithTAN(output(6), requests, expectedFlicker, scratch.Path());

    // 6. The payment file, and the printed category report with the
    // split's sums.
    CheckPaymentFile(home, output(7));
    if (fs::exists("/usr/bin/pdftotext")) {
        // The split's parts: the rule's category keeps the part typed, the
        // split category the rest of the rent.
        std::string rest = BookAmount(std::llround(std::atof(kCamtAmount) * 100) - std::stoll(Cents(kSplitKept)));
        rest.pop_back();
        CheckPrintedSums(home + "/report.pdf",
                         {std::string(kRules[0].category) + "=" + kSplitKept, std::string(kSplitCategory) + "=" + rest},
                         scratch.Path(), false);
    }

    // The first book exported as MT940, read apart from our parser: each
    // statement reaches its closing balance from its opening balance by its
    // bookings, and the last closes at the bank's closing balance of the
    // camt report.
    const std::string sta = home + "/book.sta";
    EXPECT_TRUE(fs::exists(sta)) << output(7);
    if (fs::exists(sta)) {
        const std::string frame = OutputOf("/usr/bin/python3 '" + std::string(ZENTAVO_TEST_DATA_DIR) +
                                           "/../support/mt940_reader.py' --frame '" + sta + "'");
        std::fprintf(stderr, "exported book:\n%s", frame.c_str());
        EXPECT_EQ(frame.find("unbalanced"), std::string::npos) << frame;
        std::vector<std::string> closings;
        std::vector<std::string> bookings;
        std::istringstream frameLines(frame);
        for (std::string line; std::getline(frameLines, line);) {
            if (line.rfind("62F\t", 0) == 0)
                closings.push_back(line.substr(4));
            if (line.rfind("61\t", 0) == 0)
                bookings.push_back(line.substr(3));
        }
        // The book's rows and no other: the correction to the bank's opening
        // balance and the rent, which stands between the bank's balances, so
        // the writer had no balancing booking of its own to add.
        EXPECT_EQ(bookings, (std::vector<std::string>{"100000", std::to_string(std::llround(std::atof(kCamtAmount) * 100))}))
            << frame;
        ASSERT_FALSE(closings.empty()) << frame;
        EXPECT_EQ(closings.back(), std::to_string(std::llround(std::atof(kCamtClosing) * 100))) << frame;
    }

    // 7. After the last restart: every book as the last step left it, each
    // entry with its categories, every category and rule, the access of
    // each account.
    for (const BankAccount& account : kAccounts) {
        SCOPED_TRACE(account.number);
        const std::vector<std::string> before = LinesAfter(output(7), std::string("book 8 ") + account.number + " row: ");
        EXPECT_FALSE(before.empty()) << output(7);
        EXPECT_EQ(LinesAfter(output(8), std::string("book 9 ") + account.number + " row: "), before);
        EXPECT_EQ(LinesAfter(output(8), std::string("book 9 ") + account.number + ": "),
                  LinesAfter(output(7), std::string("book 8 ") + account.number + ": "));
        const std::vector<std::string> kept =
            LinesAfter(output(7), std::string("category kept ") + account.number + " ");
        EXPECT_FALSE(kept.empty()) << output(7);
        EXPECT_EQ(LinesAfter(output(8), std::string("category final ") + account.number + " "), kept);
        EXPECT_EQ(LinesAfter(output(8), std::string("account ") + account.number + ": ").size(), 1u) << output(8);
        for (const std::string& access : LinesAfter(output(8), std::string("account ") + account.number + ": "))
            EXPECT_NE(access.find("bank access 1"), std::string::npos) << access;
    }
    const std::vector<std::string> categories = LinesAfter(output(8), "category row: ");
    for (const char* name : {kRules[0].category, kRules[1].category, kRules[2].category, kSplitCategory})
        EXPECT_EQ(std::count_if(categories.begin(), categories.end(),
                                [name](const std::string& row) { return row.rfind(name, 0) == 0; }),
                  1)
            << name << "\n" << Joined(categories);
    for (const CategoryRule& rule : kRules) {
        const std::vector<std::string> rules = LinesAfter(output(8), std::string("rules of ") + rule.category + ": ");
        ASSERT_EQ(rules.size(), 1u) << rule.category << "\n" << output(8);
        EXPECT_NE(rules.front().find(std::string("(") + rule.category + ")"), std::string::npos) << rules.front();
    }

    // No file written under the home holds the PIN.
    EXPECT_EQ(FilesHolding(home, kPIN), std::vector<std::string>{});
}

TEST(NewUser, FromTheFirstStartToThePrintedReportAndBackAfterEachRestart)
{
    if (!testbank::HBCITestBank::HaveRecordedData())
        GTEST_SKIP() << "recorded bank answers not found in " << testbank::HBCITestBank::RecordedDataFolder();
    testfiles::TempFolder home;
    RunTheJourney(home.Path());
}

// An X server of its own on a display it finds free (-displayfd), ended
// with the case; `display` stays empty, and `failure` says why, when it
// does not come up.
class XServer {
public:
    XServer()
    {
        int numbers[2];
        if (::pipe(numbers) != 0) {
            failure = "no pipe";
            return;
        }
        fPid = ::fork();
        if (fPid == 0) {
            ::close(numbers[0]);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
            const std::string fd = std::to_string(numbers[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x900x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(numbers[1]);
        std::string number;
        pollfd wait{numbers[0], POLLIN, 0};
        while (::poll(&wait, 1, 10000) > 0) {
            char c = 0;
            if (::read(numbers[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        ::close(numbers[0]);
        if (number.empty())
            failure = fPid < 0 ? "fork failed"
                               : "Xvfb did not start or gave no display within 10 s (is it installed?)";
        else
            display = ":" + number;
    }
    ~XServer()
    {
        if (fPid > 0) {
            ::kill(fPid, SIGTERM);
            int status = 0;
            ::waitpid(fPid, &status, 0);
        }
    }
    std::string display;
    std::string failure;

private:
    pid_t fPid = -1;
};

// The same journey on the xcb platform of an X server started for it. It
// runs as a CTest entry of its own (ZENTAVO_JOURNEY_ON_X=1), apart from
// the offscreen run, so that the two do not follow each other in one test
// process.
TEST(NewUser, TheJourneyOnAnXServerKeepsAScreenshotOfEachStep)
{
    const char* asked = std::getenv("ZENTAVO_JOURNEY_ON_X");
    if (asked == nullptr || std::string(asked) != "1")
        GTEST_SKIP() << "runs as the CTest entry app_program_journey_on_x11 (ZENTAVO_JOURNEY_ON_X=1)";
    if (!testbank::HBCITestBank::HaveRecordedData())
        GTEST_SKIP() << "recorded bank answers not found in " << testbank::HBCITestBank::RecordedDataFolder();
    XServer server;
    if (server.display.empty())
        GTEST_SKIP() << "no X server for the journey: " << server.failure;
    ::setenv("DISPLAY", server.display.c_str(), 1);
    ::setenv("ZENTAVO_TEST_QPA", "xcb", 1);
    testfiles::TempFolder home;
    // Where the steps' screenshots go on an X server.
    const std::string folder = ZENTAVO_TEST_ARTEFACT_DIR;
    RunTheJourney(home.Path());
    ::unsetenv("ZENTAVO_TEST_QPA");
    // A screenshot of each step's window, each showing more than one
    // colour (a window drawn, not a black or empty grab).
    for (const Step& step : kSteps) {
        const std::string name = std::string(step.output).substr(0, std::string(step.output).size() - 4);
        const std::string path = folder + "/x11-new-user-" + name + ".png";
        SCOPED_TRACE(path);
        QImage shot(QString::fromStdString(path));
        ASSERT_FALSE(shot.isNull());
        std::set<QRgb> colours;
        for (int y = 0; y < shot.height() && colours.size() < 3; y += 7)
            for (int x = 0; x < shot.width() && colours.size() < 3; x += 7)
                colours.insert(shot.pixel(x, y));
        EXPECT_GE(colours.size(), 3u) << "the screenshot shows one colour or two";
    }
}

} // namespace new_user_journey_test
