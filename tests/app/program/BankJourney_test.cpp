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
        for (int run = 1; run <= runs; ++run)
            RetrieveAndTakeOver(application, run);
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

// What the bank sent, read apart from the program: the camt.052 report by
// xml.etree, the MT940 statement by the tests' own reader. One line per
// account: its number, the closing balance in cents, each booking in cents.
constexpr const char* kBankReading = R"PY(
import re, subprocess, sys, xml.etree.ElementTree as ET
camt, mt940, reader = sys.argv[1:4]
def cents(amount, mark):
    value = round(float(amount.replace(',', '.')) * 100)
    return -value if mark in ('DBIT', 'D', 'RC') else value
root = ET.parse(camt).getroot()
ns = root.tag[:root.tag.index('}') + 1]
for rpt in root.iter(ns + 'Rpt'):
    number = rpt.find(ns + 'Acct').find(ns + 'Id').findtext(ns + 'IBAN')[-10:].lstrip('0')
    closing = [cents(b.findtext(ns + 'Amt'), b.findtext(ns + 'CdtDbtInd')) for b in rpt.findall(ns + 'Bal')
               if b.find(ns + 'Tp').find(ns + 'CdOrPrtry').findtext(ns + 'Cd') == 'CLBD'][0]
    bookings = [cents(n.findtext(ns + 'Amt'), n.findtext(ns + 'CdtDbtInd')) for n in rpt.findall(ns + 'Ntry')]
    print(number, closing, *bookings)
text = open(mt940, encoding='latin-1').read()
number = re.search(r':25:\d+/(\d+)', text).group(1)
mark, amount = re.search(r':62F:([CD])\d{6}[A-Z]{3}([0-9,]+)', text).groups()
lines = subprocess.run(['/usr/bin/python3', reader, mt940], capture_output=True, encoding='latin-1').stdout
print(number, cents(amount, mark), *[cents(f[3], f[2]) for f in (l.split('\t') for l in lines.splitlines())])
)PY";

struct BankReading {
    std::string number;
    long long closing = 0;
    std::vector<long long> bookings;
};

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
    // No account's answer ended as an error line of the execution.
    EXPECT_EQ(output.find("error line: "), std::string::npos) << output;
    // The MT940 account's new turnovers come to the user in their window.
    const std::regex turnovers(std::string("retrieval 1 done; windows: [^]*") + kAccounts[1].number + " " +
                               kAccounts[1].product);
    EXPECT_TRUE(std::regex_search(output, turnovers)) << output;

    // Each account's book after either retrieval, against what the bank
    // sent: every booking once, the balance the bank's closing balance, and
    // the second retrieval brought nothing new to take over.
    const std::string mt940 = home.File("statement.sta");
    std::ofstream(mt940, std::ios::binary) << MT940Statement(kAccounts[1]);
    const std::string readingScript = home.File("bank_reading.py");
    std::ofstream(readingScript) << kBankReading;
    const std::string reader = std::string(ZENTAVO_TEST_DATA_DIR) + "/../support/mt940_reader.py";
    std::istringstream reading(OutputOf("/usr/bin/python3 '" + readingScript + "' '" + home.File("report.xml") + "' '" + mt940 +
                                        "' '" + reader + "'"));
    std::vector<BankReading> bank;
    for (std::string line; std::getline(reading, line);) {
        std::istringstream fields(line);
        BankReading account;
        fields >> account.number >> account.closing;
        for (long long cents = 0; fields >> cents;)
            account.bookings.push_back(cents);
        bank.push_back(account);
    }
    ASSERT_EQ(bank.size(), std::size(kAccounts)) << "the bank's data as read apart";
    for (const BankReading& account : bank) {
        SCOPED_TRACE(account.number);
        ASSERT_FALSE(account.bookings.empty());
        // Both retrievals show the same book: the turnovers were not taken
        // over twice.
        const std::vector<std::string> first = LinesAfter(output, "book 1 " + account.number + " row: ");
        const std::vector<std::string> second = LinesAfter(output, "book 2 " + account.number + " row: ");
        EXPECT_EQ(first, second);
        for (long long booking : account.bookings) {
            const std::string shown = BookAmount(booking);
            EXPECT_EQ(std::count_if(first.begin(), first.end(),
                                    [&](const std::string& row) { return row.find(" " + shown + " ") != std::string::npos; }),
                      1)
                << shown << " in\n" << Joined(first);
        }
        // The balance under the book, all its rows selected, is the bank's
        // closing balance.
        for (const char* run : {"1", "2"}) {
            const std::vector<std::string> sums = LinesAfter(output, std::string("book ") + run + " " + account.number + ": ");
            ASSERT_EQ(sums.size(), 1u) << output;
            EXPECT_NE(sums[0].find("Saldo " + BookAmount(account.closing) + " EUR"), std::string::npos) << sums[0];
            EXPECT_NE(sums[0].find(" " + std::to_string(first.size()) + ": Soll"), std::string::npos) << sums[0];
        }
        EXPECT_FALSE(LinesAfter(output, "review 1 " + std::string(kReviewTitle) + account.number).empty())
            << "no window of new turnovers after the first retrieval";
        EXPECT_TRUE(LinesAfter(output, "review 2 " + std::string(kReviewTitle) + account.number).empty())
            << "the second retrieval offered turnovers again";
    }
}

} // namespace bank_journey_test
