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
#include <string>
#include <vector>

#include "BankAccessSetUp.h"
#include "HBCITestBank.h"
#include "JourneyViews.h"
#include "ProgramOutput.h"
#include "ProgramUser.h"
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

constexpr int16_t kCloseItem = 4;
constexpr int16_t kBalanceQueryItem = 18; // "Kontostand abfragen" of the own-accounts menu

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

        ASSERT_TRUE(ChooseMenu(application, kOwnAccountsMenu, 1));
        const std::vector<std::string> rows = RowsOf(FrontWindow());
        std::fprintf(stderr, "own accounts: %s (known: %d)\n", Joined(rows).c_str(),
                     gKontoMessenger != nullptr ? gKontoMessenger->OwnAccountCount() : -1);
        EXPECT_EQ(rows.size(), std::size(kAccounts)) << Joined(rows);
        // Each account opened from the list shows the IBAN the bank sent.
        TWindow* list = FrontWindow();
        auto* grid = dynamic_cast<TTextGridView*>(Item(list, "LIST"));
        ASSERT_NE(grid, nullptr);
        std::vector<std::string> shownIBANs;
        for (int16_t row = 1; row <= grid->fRowCount; ++row) {
            float top = 0;
            for (int16_t above = 1; above < row; ++above)
                top += grid->GetRowHeight(above);
            ui::SynthesizeClick(grid->fHIView, cg::Point{20.0f, top + grid->GetRowHeight(row) / 2.0f},
                                ui::kMouseButtonPrimary, 0);
            Settle();
            ASSERT_TRUE(ChooseMenu(application, kOwnAccountsMenu, 3)) << "Konto öffnen is not offered";
            TWindow* editor = FrontWindow();
            ASSERT_NE(editor, list);
            std::string iban;
            if (auto* field = dynamic_cast<TStaticText*>(Item(editor, "KIBN")))
                field->GetText(iban);
            iban.erase(std::remove(iban.begin(), iban.end(), ' '), iban.end());
            shownIBANs.push_back(iban);
            Click(Item(editor, "CNCL"));
        }
        std::fprintf(stderr, "IBANs shown: %s\n", Joined(shownIBANs).c_str());
        for (const BankAccount& account : kAccounts)
            EXPECT_NE(std::find(shownIBANs.begin(), shownIBANs.end(), account.iban), shownIBANs.end())
                << account.iban << "\n" << Joined(shownIBANs);

        // The balance query of the own-accounts menu, as often as the
        // parent asks: each run fetches every account's statement.
        const char* retrievals = std::getenv("ZENTAVO_JOURNEY_RETRIEVALS");
        const int runs = retrievals != nullptr ? std::atoi(retrievals) : 0;
        // The list of own accounts is closed first: the menu's query then
        // asks every account whose query is due, not the list's selection.
        if (runs > 0)
            ASSERT_TRUE(ChooseMenu(application, kFileMenu, kCloseItem)) << "Schließen is not offered";
        for (int16_t position = 1; runs > 0 && gKontoMessenger != nullptr &&
                                   position <= gKontoMessenger->OwnAccountCount();
             ++position)
            if (TEigenkonto* account = gKontoMessenger->OwnAccountAt(position, false)) {
                DMYLong last = 0;
                account->GetLetzterAbruf(last);
                std::fprintf(stderr, "account %s: retrieval method %d, bank access %d, last retrieval %d, every %d days\n",
                             account->GetKontonummer(1).c_str(), account->fAbrufart,
                             account->HasKernelHBCIZugang() ? 1 : 0, static_cast<int>(last),
                             static_cast<int>(account->fAbrufIntervall));
            }
        for (int run = 1; run <= runs; ++run) {
            ASSERT_TRUE(ChooseMenu(application, kOwnAccountsMenu, kBalanceQueryItem))
                << "Kontostand abfragen is not offered";
            for (int round = 0; round < 500 && gHBCIOperationRunning; ++round) {
                Settle();
                ::usleep(10000);
            }
            EXPECT_FALSE(gHBCIOperationRunning) << "retrieval " << run << " does not end";
            std::fprintf(stderr, "retrieval %d done; windows: %s\n", run, Joined(ShownTitles()).c_str());
            // The error window's lines, as the user reads them.
            for (TWindow* window : ShownWindows())
                if (auto* lines = dynamic_cast<TAusfuehrFehlerItemListView*>(Item(window, "ITEM")))
                    for (int32_t i = 1; lines->fItemList != nullptr && i <= lines->fItemList->GetSize(); ++i)
                        if (auto* line = dynamic_cast<TAusfuehrFehlerItem*>(lines->fItemList->At(i)))
                            std::fprintf(stderr, "error line: %s | %s\n", line->GetCellText(1).c_str(),
                                         line->GetCellText(2).c_str());
        }
        DialogResponder() = nullptr;
    });
    EXPECT_EQ(status, 0);
}

// ---- statements

// The turnovers of the retrieval, one booked credit per account, and the
// closing balances the bank names.
constexpr const char* kCamtAmount = "123.45";
constexpr const char* kCamtClosing = "1123.45";
constexpr const char* kMT940Closing = "150,00";

// A camt.052.001.02 report of the first account: opening balance 1000.00,
// one credit of 123.45, closing balance 1123.45.
std::string CamtReport(const BankAccount& account)
{
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.052.001.02"><BkToCstmrAcctRpt>
<GrpHdr><MsgId>REPORT1</MsgId><CreDtTm>2026-12-16T18:00:00</CreDtTm></GrpHdr>
<Rpt><Id>REPORT1-1</Id><CreDtTm>2026-12-16T18:00:00</CreDtTm>
<Acct><Id><IBAN>)") + account.iban + R"(</IBAN></Id><Ccy>EUR</Ccy></Acct>
<Bal><Tp><CdOrPrtry><Cd>PRCD</Cd></CdOrPrtry></Tp><Amt Ccy="EUR">1000.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><Dt><Dt>2026-12-15</Dt></Dt></Bal>
<Bal><Tp><CdOrPrtry><Cd>CLBD</Cd></CdOrPrtry></Tp><Amt Ccy="EUR">)" + kCamtClosing + R"(</Amt><CdtDbtInd>CRDT</CdtDbtInd><Dt><Dt>2026-12-16</Dt></Dt></Bal>
<Ntry><Amt Ccy="EUR">)" + kCamtAmount + R"(</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts>
<BookgDt><Dt>2026-12-16</Dt></BookgDt><ValDt><Dt>2026-12-16</Dt></ValDt><AcctSvcrRef>CAMT0001</AcctSvcrRef>
<BkTxCd><Prtry><Cd>NTRF+166+00900</Cd><Issr>ZKA</Issr></Prtry></BkTxCd>
<NtryDtls><TxDtls><RltdPties><Dbtr><Nm>Hans Gruber</Nm></Dbtr></RltdPties>
<RmtInf><Ustrd>Miete Dezember</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>
</Rpt></BkToCstmrAcctRpt></Document>
)";
}

// An MT940 statement of the second account: opening 100,00, one credit of
// 50,00, closing 150,00.
std::string MT940Statement(const BankAccount& account)
{
    return std::string("\r\n:20:STARTUMS\r\n:25:") + kBankCode + "/" + account.number +
           "\r\n:28C:1/1\r\n:60F:C261215EUR100,00\r\n:61:2612161216C50,00NTRFNONREF\r\n"
           ":86:166?00GUTSCHRIFT?20Zinsen Dezember?32Testbank\r\n:62F:C261216EUR" +
           kMT940Closing + "\r\n-";
}

std::string Binary(const std::string& bytes) { return "@" + std::to_string(bytes.size()) + "@" + bytes; }

// One retrieval: a dialog with the PIN in which every account's turnovers
// are asked, camt.052 or MT940 as the user parameters allow.
void AddStatementRetrieval(testbank::Script& script, const std::string& name)
{
    script.Add(name + ", opening").NewDialog().GiveDialogId("STMT").Value("HKIDN:2", kUser);
    for (const BankAccount& account : kAccounts) {
        if (account.camt)
            script.Add(name + ": camt.052 of " + account.number)
                .Segments({"HKCAZ"})
                .NewDialog(false)
                .AnswerSegment(std::string("HICAZ:0:1:HKCAZ+") + account.iban + ":BYLADEM1001:" + account.number +
                               "::280:" + kBankCode +
                               "+urn?:iso?:std?:iso?:20022?:tech?:xsd?:camt.052.001.02+" +
                               Binary(CamtReport(account)));
        else
            script.Add(name + ": MT940 of " + account.number)
                .Segments({"HKKAZ"})
                .NewDialog(false)
                .AnswerSegment("HIKAZ:0:6:HKKAZ+" + Binary(MT940Statement(account)));
    }
    script.Add(name + ", end").Segments({"HKEND"}).NewDialog(false);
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
    // The child trusts no root: the bank's certificate comes to the user.
    const std::string noRoots = home.File("no-roots.pem");
    { std::ofstream(noRoots) << ""; }
    ::setenv("SSL_CERT_FILE", noRoots.c_str(), 1);
    Journey journey;
    journey.run = RunInChild("BankJourney.DISABLED_SetUpTheAccess", home.Path(), "journey.txt");
    ::unsetenv("ZENTAVO_JOURNEY_RETRIEVALS");
    journey.deviations = bank.Finish();
    return journey;
}

std::vector<std::string> FilesHolding(const std::string& folder, const std::string& text)
{
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.find(text) != std::string::npos)
            found.push_back(entry.path().string());
    }
    return found;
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
    // The trust panel showed the bank's certificate by the fingerprint
    // openssl gives for it.
    std::string fingerprint =
        OutputOf("openssl x509 -in '" + loopback::Chains::Get().Crt("good") + "' -noout -fingerprint -sha256");
    ASSERT_NE(fingerprint.find('='), std::string::npos) << fingerprint;
    fingerprint = fingerprint.substr(fingerprint.find('=') + 1);
    fingerprint.erase(fingerprint.find_last_not_of('\n') + 1);
    EXPECT_NE(run.output.find("trust panel: "), std::string::npos);
    EXPECT_NE(run.output.find(fingerprint), std::string::npos) << fingerprint;
    for (const std::string& deviation : journey.deviations)
        ADD_FAILURE() << "test bank: " << deviation;

    // The IBANs the bank sent are sound to an independent implementation.
    std::vector<std::pair<std::string, std::string>> ibans;
    for (const BankAccount& account : kAccounts)
        ibans.emplace_back(account.iban, std::string(kBankCode) + std::string(10 - std::strlen(account.number), '0') +
                                             account.number);
    if (norvak_test::StdnumAvailable()) {
        const norvak_test::StdnumReport report = norvak_test::CheckWithStdnum(ibans);
        EXPECT_TRUE(report.ran);
        EXPECT_EQ(report.lines, "");
    }
    // No file the program wrote holds the PIN.
    EXPECT_EQ(FilesHolding(home.Path(), kPIN), std::vector<std::string>{});
}

// Two retrievals after the set-up through the own-accounts menu's balance
// query: each asks the bank for every account's turnovers (camt.052 for one
// account, MT940 for the other), and the MT940 account's new turnovers are
// shown to the user.
TEST(BankJourney, StatementsOfEveryAccountAreFetchedAfterTheSetUp)
{
    if (!testbank::HBCITestBank::HaveRecordedData())
        GTEST_SKIP() << "recorded bank answers not found in " << testbank::HBCITestBank::RecordedDataFolder();
    // The bank's camt.052 report is sound to the official schema.
    testfiles::TempFolder home;
    {
        const std::string report = home.File("report.xml");
        std::ofstream(report) << CamtReport(kAccounts[0]);
        const std::string schema = std::string(ZENTAVO_SHARED_DATA_DIR) + "/xsd/camt.052.001.02.xsd";
        const std::string check = OutputOf("xmllint --noout --schema '" + schema + "' '" + report + "' 2>&1");
        EXPECT_NE(check.find("validates"), std::string::npos) << check;
    }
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
    EXPECT_NE(output.find("retrieval 2 done"), std::string::npos) << output;
    // The MT940 account's new turnovers come to the user in their window.
    const std::regex turnovers(std::string("retrieval 1 done; windows: [^]*") + kAccounts[1].number + " " +
                               kAccounts[1].product);
    EXPECT_TRUE(std::regex_search(output, turnovers)) << output;
}

} // namespace bank_journey_test
