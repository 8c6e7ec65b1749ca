// Domestic transfers of the payment-file way, executed in the started
// program with "Aufträge ausführen": the execution writes them as one DTAUS
// set into the file the user chooses, and the file is what the format
// describes byte for byte (A, C and E records built here field by field,
// the check sums included), passes the program's own DTAUS check and an
// independent reader (tests/VODARUR/orders/dtaus_reader.py). The orders
// become executed entries of the account book, and the payee typed into
// them joins the counter-party accounts once, unless the user switched
// that off for transfers. A file that cannot be written leaves the orders
// pending and shows why in the execution's error window. The run opens the
// retrieval document and closes it at its end, names a new order left
// unsaved in its editor first, and a balance query names an account it
// cannot query while that account's new turnovers are under review.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "../../VODARUR/orders/PaymentFileReader.h"
#include "ProgramUser.h"
#include "TestFiles.h"
#include "ReportSteps.h"
#include "TransferSteps.h"
#include "UAbrufDocument.h"
#include "UBank.h"
#include "UCarbonPrinting.h"
#include "UDTA.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UFremdkonto.h"
#include "UKontoeintrag.h"
#include "UKontoeintragServices.h"
#include "ui/FileDialogs.h"

namespace payment_file_run_test {

using namespace programuser;

constexpr char kPayee[] = "Stadtwerke Musterstadt";
constexpr char kPayeeBank[] = "37040044";
constexpr char kPayeeAccount[] = "532013000";
constexpr char kOwnBank[] = "10020030";
constexpr char kOwnAccount[] = "1234567890";
constexpr char kOwner[] = "Erika Mustermann";
constexpr double kCents[] = {2500, 12345};
constexpr char kPurpose[] = "Abschlag Strom";

// The own account and two pending domestic transfers of the file way to
// one payee typed in (no counter-party account behind them); their ids.
std::vector<int32_t> StoreOrders()
{
    // The banks of both accounts in the bank directory, where the new
    // database's directory lacks them.
    for (const char* code : {kOwnBank, kPayeeBank}) {
        if (TBank* known = GetBankByID(std::stoi(code))) {
            ReleaseEntity(known);
            continue;
        }
        auto* bank = new TBank();
        bank->IBank(std::stoi(code), nullptr);
        bank->fName = std::string("Bank ") + code;
        bank->Insert(0);
        ReleaseEntity(bank);
    }
    auto* account = new TEigenkonto();
    account->IEigenkonto(0, nullptr);
    account->PrepareNew();
    // Named after its owner: the file takes the account's name.
    account->SetBezeichnung(kOwner);
    account->SetInhaber(kOwner);
    account->SetBankKennung(kOwnBank);
    account->SetBLZ(std::stoul(kOwnBank));
    account->SetKontonummer(kOwnAccount);
    account->fDateiReferenz = 4711;
    // Its entry kinds follow the ways it allows (payment files of every
    // kind, as a new account has them).
    account->UpdateEintragsarten();
    account->Save(nullptr, 0);
    std::vector<int32_t> ids;
    for (double cents : kCents) {
        TKontoeintrag* order = NewKontoeintrag(kKontoeintragType, 0, 2);
        order->PrepareNew();
        order->SetEigenkontoEntity(account);
        order->fStatus = 2;     // payment file
        order->fAuftragsart = 0; // an undated transfer of a payment file
        order->SetFremdBankcode(kPayeeBank);
        order->SetFremdKontonummer(kPayeeAccount);
        order->fFremdkontoName = kPayee;
        order->SetVerwendungszweck(kPurpose);
        order->SetBetragInWaehrung(kWaehrungEUR, cents);
        order->fBuchungsdatum = Today();
        order->Insert(0);
        ids.push_back(order->GetID());
        ReleaseEntity(order);
    }
    ReleaseEntity(account);
    return ids;
}

// Where each order stands now, for the parent.
void WriteOrders(const std::vector<int32_t>& ids)
{
    for (int32_t id : ids) {
        const char* where = "gone";
        if (TKontoeintrag* pending = GetKontoeintragByID(kKontoeintragType, id)) {
            where = "pending";
            ReleaseEntity(pending);
        } else if (TKontoeintrag* booked = GetKontoeintragByID(kKontobuchEintragType, id)) {
            where = "executed";
            ReleaseEntity(booked);
        }
        std::fprintf(stderr, "order: %s\n", where);
    }
}

// The program's own check of the written file, without its window.
class TQuietCheck : public TDTACheckCommand {
    MA_DECLARE_CLASS(TQuietCheck)
public:
    TWindow* OpenResultsWindow(DTACheckedSet&) override { return nullptr; }
};
MA_DEFINE_CLASS(TQuietCheck, TDTACheckCommand)

void WriteProgramsCheck(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto* check = new TQuietCheck();
    check->InitDTACheckCommand(cDTACheck);
    int32_t error = 0;
    try {
        check->CheckBytes(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), kDTAReadTable1,
                          "DTAUS1");
    } catch (...) {
        error = CaughtFailure(std::current_exception()).error;
    }
    std::fprintf(stderr, "program's check: error %d, sets %d\n", int(error), int(check->fCheckedSets.size()));
    check->Free();
}

TEST(PaymentFileRun, DISABLED_ExecuteTheFileOrders)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        ::alarm(240);
        const std::string file = std::getenv("DTA_FILE");
        if (std::getenv("DTA_NO_AUTO_ENTRY") != nullptr)
            SetAutoEnterFremdkonto(2, false);
        const std::vector<int32_t> ids = StoreOrders();
        // Each set's accompanying note goes to the printer the dialog
        // proposes, as the user signs it and hands it in with the file.
        PrintDialogsAccepted() = true;
        SetDefaultPdfOutputFile(std::string(std::getenv("ZENTAVO_PROGRAM_HOME")) + "/Begleitzettel.pdf");
        // A new transfer left open in its editor, not yet saved.
        TWindow* newOrder = nullptr;
        if (std::getenv("DTA_NEW_ORDER_OPEN") != nullptr) {
            ASSERT_TRUE(ChooseMenu(application, kNewEntryMenu, programuser::kNewTransferItem))
                << "no new SEPA transfer";
            newOrder = FrontWindow();
        }
        ui::SetPutFileHook([file](const ui::PutFileRequest&, ui::PutFileAnswer& answer) {
            std::fprintf(stderr, "retrieval document during the run: %s\n",
                         GetCurrentAbrufDocument() != nullptr ? "open" : "none");
            answer.path = file;
            answer.format = 0; // a new file
            return 0;
        });
        ExecuteOrders(application);
        ui::SetPutFileHook(nullptr);
        SetDefaultPdfOutputFile("");
        PrintDialogsAccepted() = false;
        if (newOrder != nullptr)
            Click(Item(newOrder, "CNCL"));
        std::fprintf(stderr, "retrieval document after the run: %s\n",
                     GetCurrentAbrufDocument() != nullptr ? "open" : "none");
        WriteOrders(ids);
        std::array<uint8_t, kFremdkontoRecordLength> record{};
        std::fprintf(stderr, "payee stored: %d\n", FindFremdkontoRecordByAccount(kPayeeBank, kPayeeAccount,
                                                                                  record.data()) == 0
                                                       ? 1
                                                       : 0);
        for (const std::string& name : {"\xA5" + std::string(kPayee), "\xA5" + std::string(kPayee) + "1"})
            if (TFremdkonto* payee = FindFremdkontoByName(name)) {
                std::fprintf(stderr, "counter-party account: %s | %s\n", name.c_str() + 1,
                             payee->GetInhaber().c_str());
                ReleaseEntity(payee);
            }
        WriteProgramsCheck(file);
    });
    EXPECT_EQ(status, 0);
}

// The set as the format describes it for the two transfers of today.
std::string ExpectedSet()
{
    char created[16], executed[16];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(created, sizeof created, "%d%m%y", &local);
    std::strftime(executed, sizeof executed, "%d%m%Y", &local);
    const auto left = [](std::string text, size_t width) { return text.append(width - text.size(), ' '); };
    const auto zeros = [](const std::string& digits, size_t width) {
        return std::string(width - digits.size(), '0') + digits;
    };
    std::string set;
    // A record: credits, the own bank, the owner, today, the own account,
    // the account's reference number, today as the execution date, euro.
    set += "0128AGK" + std::string(kOwnBank) + "00000000" + left("ERIKA MUSTERMANN", 27) + created +
           std::string(4, ' ') + std::string(kOwnAccount) + "0000004711" + std::string(15, ' ') + executed +
           std::string(24, ' ') + "1";
    for (double cents : kCents) {
        std::string c = "0187C00000000" + std::string(kPayeeBank) + zeros(kPayeeAccount, 10) +
                        std::string(13, '0') + "51000" + " " + std::string(11, '0') + kOwnBank + kOwnAccount +
                        zeros(std::to_string(int64_t(cents)), 11) + std::string(3, ' ') +
                        left("STADTWERKE MUSTERSTADT", 27) + std::string(8, ' ') + left("ERIKA MUSTERMANN", 27) +
                        left("ABSCHLAG STROM", 27) + "1" + std::string(2, ' ') + "00";
        // The basic part in two blocks, no extension parts: blanks to 256.
        set += c + std::string(256 - c.size(), ' ');
    }
    const int64_t accounts = 2 * std::stoll(kPayeeAccount);
    const int64_t banks = 2 * std::stoll(kPayeeBank);
    set += "0128E" + std::string(5, ' ') + zeros("2", 7) + std::string(13, '0') + zeros(std::to_string(accounts), 17) +
           zeros(std::to_string(banks), 17) + zeros(std::to_string(int64_t(kCents[0] + kCents[1])), 13) +
           std::string(51, ' ');
    return set;
}

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(PaymentFileRun, TransfersOfTheFileWayGoOutAsOneDTAUSSetAndEnterTheirPayeeOnce)
{
    testfiles::TempFolder home;
    const std::string file = home.File("DTAUS1.TXT");
    ::setenv("DTA_FILE", file.c_str(), 1);
    const ChildRun run = RunInChild("PaymentFileRun.DISABLED_ExecuteTheFileOrders", home.Path(), "run.txt");
    ::unsetenv("DTA_FILE");
    ASSERT_EQ(run.status, 0) << run.output;

    const std::string written = Read(file);
    const std::string expected = ExpectedSet();
    ASSERT_EQ(expected.size(), 128u + 2 * 256 + 128);
    EXPECT_EQ(written, expected) << "written:\n" << written << "\nexpected:\n" << expected;
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const std::vector<std::string> lines = orderstest::RunPaymentFileReader("dtaus_reader.py", written);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].substr(0, 2), "A ");
    EXPECT_EQ(lines[3].substr(0, 2), "E ");
    EXPECT_NE(run.output.find("program's check: error 0, sets 1\n"), std::string::npos) << run.output;
    // The set's accompanying note, printed after the run.
    const std::string note = home.File("Begleitzettel.pdf");
    EXPECT_GT(std::filesystem::exists(note) ? std::filesystem::file_size(note) : 0, 0u);

    EXPECT_NE(run.output.find("order: executed\norder: executed\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("payee stored: 1\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(std::string("counter-party account: ") + kPayee + " | " + kPayee + "\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find(std::string("counter-party account: ") + kPayee + "1"), std::string::npos)
        << "the second transfer to the payee entered it again\n"
        << run.output;
    EXPECT_EQ(run.output.find("error line:"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Ein neuer Auftrag ist noch nicht gesichert"), std::string::npos) << run.output;
    // The run opened the retrieval document and closed it at its end.
    EXPECT_NE(run.output.find("retrieval document during the run: open\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("retrieval document after the run: none\n"), std::string::npos) << run.output;
}

// A new order open in its editor and not yet saved is named before the
// run; the user goes on, and the stored orders are executed.
TEST(PaymentFileRun, ANewOrderOpenInItsEditorIsNamedBeforeTheRun)
{
    testfiles::TempFolder home;
    ::setenv("DTA_FILE", home.File("DTAUS1.TXT").c_str(), 1);
    ::setenv("DTA_NEW_ORDER_OPEN", "1", 1);
    const ChildRun run = RunInChild("PaymentFileRun.DISABLED_ExecuteTheFileOrders", home.Path(), "run.txt");
    ::unsetenv("DTA_NEW_ORDER_OPEN");
    ::unsetenv("DTA_FILE");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("alert: Ein neuer Auftrag ist noch nicht gesichert."), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("order: executed\norder: executed\n"), std::string::npos) << run.output;
}

TEST(PaymentFileRun, WithTheAutomaticEntryOffThePayeeStaysOut)
{
    testfiles::TempFolder home;
    const std::string file = home.File("DTAUS1.TXT");
    ::setenv("DTA_FILE", file.c_str(), 1);
    ::setenv("DTA_NO_AUTO_ENTRY", "1", 1);
    const ChildRun run = RunInChild("PaymentFileRun.DISABLED_ExecuteTheFileOrders", home.Path(), "run.txt");
    ::unsetenv("DTA_NO_AUTO_ENTRY");
    ::unsetenv("DTA_FILE");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("order: executed\norder: executed\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("payee stored: 0\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("counter-party account:"), std::string::npos) << run.output;
}

TEST(PaymentFileRun, AFileThatCannotBeWrittenLeavesTheOrdersPendingWithAnErrorLineEach)
{
    testfiles::TempFolder home;
    // The chosen folder is a file: nothing can be written there (whoever
    // runs the test).
    const std::string folder = home.File("Zahlungen");
    std::ofstream(folder) << "no folder";
    const std::string file = folder + "/DTAUS1.TXT";
    ::setenv("DTA_FILE", file.c_str(), 1);
    const ChildRun run = RunInChild("PaymentFileRun.DISABLED_ExecuteTheFileOrders", home.Path(), "run.txt");
    ::unsetenv("DTA_FILE");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_NE(run.output.find("order: pending\norder: pending\n"), std::string::npos) << run.output;
    // One line per order, naming it.
    size_t errorLines = 0;
    for (size_t at = run.output.find("error line: "); at != std::string::npos;
         at = run.output.find("error line: ", at + 1))
        ++errorLines;
    EXPECT_EQ(errorLines, 2u) << run.output;
    EXPECT_EQ(run.output.find("counter-party account:"), std::string::npos) << run.output;
}

// An own account without bank access whose statement file the user has
// just imported: its window of new turnovers is open while the balances
// are queried.
TEST(PaymentFileRun, DISABLED_QueryWhileTheReviewIsOpen)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        ::alarm(240);
        (void)StoreOrders();
        const std::string home = std::getenv("ZENTAVO_PROGRAM_HOME");
        std::ofstream(home + "/giro.sta") << ":20:STARTUMS\r\n:25:" << kOwnBank << "/" << kOwnAccount
                                          << "\r\n:28C:1\r\n:60F:C261201EUR0,00\r\n"
                                             ":61:2612011201C100,00NTRFNONREF\r\n:86:166?00GUTSCHRIFT?20Miete\r\n"
                                             ":62F:C261201EUR100,00\r\n-\r\n";
        ui::SetGetFileHook([home](const ui::GetFileRequest&, std::vector<std::string>& paths) {
            paths = {home + "/giro.sta"};
            return 0;
        });
        EXPECT_TRUE(ChooseMenu(application, kDatabaseMenu, kImportMT940Item)) << "MT940-Datei importieren";
        ui::SetGetFileHook(nullptr);
        Settle();
        std::fprintf(stderr, "windows: %s\n", Joined(ShownTitles()).c_str());
        ASSERT_TRUE(ChooseMenu(application, kOwnAccountsMenu, kBalanceQueryItem)) << "Kontostand abfragen";
        for (int round = 0; round < 500 && gHBCIOperationRunning; ++round) {
            Settle();
            ::usleep(10000);
        }
        WriteErrorLines();
    });
    EXPECT_EQ(status, 0);
}

// An account that cannot be queried online but whose new turnovers are
// under review gets a line in the query's error window.
TEST(PaymentFileRun, AnAccountUnderReviewThatCannotBeQueriedGetsAnErrorLine)
{
    testfiles::TempFolder home;
    const ChildRun run = RunInChild("PaymentFileRun.DISABLED_QueryWhileTheReviewIsOpen", home.Path(), "run.txt");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("windows: Neue Ums"), std::string::npos) << run.output;
    // The line is about a balance query of the account.
    EXPECT_NE(run.output.find(std::string(" | Kontostandabfrage ") + kOwnAccount + " bei " + kOwnBank + "\n"),
              std::string::npos)
        << run.output;
}

} // namespace payment_file_run_test
