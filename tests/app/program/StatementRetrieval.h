// The statements of the journeys' bank and their retrieval in the started
// program: the bank's camt.052 report and MT940 statement with the dialog
// that hands them out, the balance query of the own-accounts menu, the
// windows of new turnovers taken over as the user takes them, and the
// account books read as the user reads them (every row, and the count and
// sums line with all rows selected); and, for the parent, the books held
// against a python3 reading of what the bank sent.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BankAccessSetUp.h"
#include "HBCITestBank.h"
#include "JourneyViews.h"
#include "ProgramOutput.h"
#include "ProgramUser.h"
#include "UAusfuehrFehlerItem.h"
#include "UAusfuehrungCommand.h"
#include "UEigenkonto.h"
#include "UGridView.h"
#include "UItemList.h"
#include "UKontoMessenger.h"
#include "UZentavoApplication.h"

namespace programuser {

constexpr int16_t kCloseItem = 4;
constexpr int16_t kBalanceQueryItem = 18; // "Kontostand abfragen" of the own-accounts menu

constexpr int16_t kEditMenu = 3;
constexpr int16_t kSelectAllItem = 8;
// The review windows' title, as the program keeps its texts (Mac Roman).
constexpr const char* kReviewTitle = "Neue Ums\x8Atze: ";

// The windows of new turnovers a retrieval opened, as the user works them:
// the downloads each lists, all of them taken over with "Alle übernehmen",
// the window closed. Each shows what it listed before and after.
inline void TakeOverNewTurnovers(TZentavoApplication& application, int run)
{
    for (int round = 0; round < 8; ++round) {
        TWindow* review = nullptr;
        for (TWindow* window : ShownWindows())
            if (TitleOf(window).rfind(kReviewTitle, 0) == 0)
                review = window;
        if (review == nullptr)
            return;
        const std::string title = TitleOf(review);
        for (const std::string& row : RowsOf(review, "LIS2"))
            std::fprintf(stderr, "review %d %s: %s\n", run, title.c_str(), row.c_str());
        // The window is brought to the front first: a click into a window
        // behind another only activates it.
        review->Select(false);
        Settle();
        TView* all = Item(review, "AUBE");
        ASSERT_NE(all, nullptr) << title << " offers no \"Alle übernehmen\"";
        Click(all);
        const std::vector<std::string> left = RowsOf(review, "LIS2");
        std::fprintf(stderr, "review %d %s: %zu left after Alle übernehmen\n", run, title.c_str(), left.size());
        // Everything the bank booked is taken, its balances with it: the
        // window keeps nothing, and closing it asks nothing.
        EXPECT_TRUE(left.empty()) << title << " keeps after Alle übernehmen: " << Joined(left);
        const size_t alerts = ShownAlerts().size();
        if (!ChooseMenu(application, kFileMenu, kCloseItem) || Shows(title)) {
            ADD_FAILURE() << title << " does not close";
            review->Close();
            Settle();
        }
        EXPECT_EQ(ShownAlerts().size(), alerts) << title << " asks on closing: " << Joined(ShownAlerts());
    }
}

// Every own account's book opened from the accounts menu, as the user
// reads it: its rows, and with all of them selected the count and sums
// line under the list (its balance).
inline void ReadAccountBooks(TZentavoApplication& application, int run)
{
    // The books are read by the accounts of the list of own accounts,
    // which the user opens once in a start (and closes again).
    if (application.fEigenkontoList == nullptr) {
        ASSERT_TRUE(ChooseMenu(application, kOwnAccountsMenu, 1)) << "the own accounts are not offered";
        ASSERT_TRUE(ChooseMenu(application, kFileMenu, kCloseItem)) << "Schließen is not offered";
    }
    TEntityList* accounts = application.fEigenkontoList;
    ASSERT_NE(accounts, nullptr);
    for (int16_t item = 1; item <= accounts->GetSize(); ++item) {
        auto* account = dynamic_cast<TEigenkonto*>(accounts->GetEntity(item, 0));
        ASSERT_NE(account, nullptr);
        const std::string number = account->GetKontonummer(1);
        ReleaseEntity(account);
        ASSERT_TRUE(ChooseMenu(application, kAccountsMenu, item)) << "no account book " << item;
        TWindow* book = FrontWindow();
        ASSERT_NE(book, nullptr);
        const std::string title = TitleOf(book);
        ASSERT_EQ(title.rfind("Kontobuch", 0), 0u) << Joined(ShownTitles());
        for (const std::string& row : RowsOf(book))
            std::fprintf(stderr, "book %d %s row: %s\n", run, number.c_str(), row.c_str());
        Click(Item(book, "LIST"));
        // An empty book has nothing to select; its line counts nothing.
        if (!RowsOf(book).empty())
            EXPECT_TRUE(ChooseMenu(application, kEditMenu, kSelectAllItem)) << "Alles auswählen is not offered";
        // The line counts in the background while the program idles; its
        // text as it is drawn.
        std::string sums;
        for (int round = 0; round < 200; ++round) {
            if (auto* line = dynamic_cast<TStaticText*>(Item(book, "#lst"))) {
                line->GetText(sums);
                line->SubstituteParameters(sums);
            }
            if (sums.find("...") == std::string::npos && sums.find('^') == std::string::npos)
                break;
            Settle();
            ::usleep(20000);
        }
        std::fprintf(stderr, "book %d %s: %s\n", run, number.c_str(), sums.c_str());
        EXPECT_TRUE(ChooseMenu(application, kFileMenu, kCloseItem)) << title << " does not close";
    }
}

// The lines of the execution's error window, as the user reads them, each
// written out as "error line: ".
inline void WriteErrorLines()
{
    for (TWindow* window : ShownWindows())
        if (auto* lines = dynamic_cast<TAusfuehrFehlerItemListView*>(Item(window, "ITEM")))
            for (int32_t i = 1; lines->fItemList != nullptr && i <= lines->fItemList->GetSize(); ++i)
                if (auto* line = dynamic_cast<TAusfuehrFehlerItem*>(lines->fItemList->At(i)))
                    std::fprintf(stderr, "error line: %s | %s\n", line->GetCellText(1).c_str(),
                                 line->GetCellText(2).c_str());
}

// One retrieval through the own-accounts menu's balance query, as the
// user starts it: the program's run awaited, the error window's lines
// written out, every window of new turnovers taken over with "Alle
// übernehmen", then each account book read.
inline void RetrieveAndTakeOver(TZentavoApplication& application, int run,
                                const std::function<void()>& beforeTakeOver = nullptr)
{
    ASSERT_TRUE(ChooseMenu(application, kOwnAccountsMenu, kBalanceQueryItem))
        << "Kontostand abfragen is not offered";
    for (int round = 0; round < 500 && gHBCIOperationRunning; ++round) {
        Settle();
        ::usleep(10000);
    }
    EXPECT_FALSE(gHBCIOperationRunning) << "retrieval " << run << " does not end";
    std::fprintf(stderr, "retrieval %d done; windows: %s\n", run, Joined(ShownTitles()).c_str());
    WriteErrorLines();
    if (beforeTakeOver)
        beforeTakeOver();
    TakeOverNewTurnovers(application, run);
    ReadAccountBooks(application, run);
}

// Each own account with its retrieval method and whether it has a bank
// access, as "account <number>: ..." lines.
inline void WriteOwnAccountsAccess()
{
    for (int16_t position = 1; gKontoMessenger != nullptr && position <= gKontoMessenger->OwnAccountCount();
         ++position)
        if (TEigenkonto* account = gKontoMessenger->OwnAccountAt(position, false)) {
            DMYLong last = 0;
            account->GetLetzterAbruf(last);
            std::fprintf(stderr, "account %s: retrieval method %d, bank access %d, last retrieval %d, every %d days\n",
                         account->GetKontonummer(1).c_str(), account->fAbrufart,
                         account->HasKernelHBCIZugang() ? 1 : 0, static_cast<int>(last),
                         static_cast<int>(account->fAbrufIntervall));
        }
}

// The balance query of the own-accounts menu `runs` times, numbered from
// `firstRun`: each fetches every account's statement, which is taken over
// and read in the books (`beforeTakeOver` runs in the first, between the
// retrieval and the take-over). Whatever window is in front of the main
// window is closed first: the menu's query then asks every account whose
// query is due, not a list's selection.
inline void RetrieveStatements(TZentavoApplication& application, int runs, int firstRun = 1,
                               const std::function<void()>& beforeTakeOver = nullptr)
{
    for (int round = 0; round < 8 && FrontWindow() != nullptr && FrontWindow() != MainWindow(); ++round)
        if (!ChooseMenu(application, kFileMenu, kCloseItem))
            break;
    WriteOwnAccountsAccess();
    for (int run = firstRun; run < firstRun + runs; ++run)
        RetrieveAndTakeOver(application, run, run == firstRun ? beforeTakeOver : nullptr);
}

// ---- statements

// The turnovers of the retrieval, one booked credit per account, and the
// closing balances the bank names.
constexpr const char* kCamtAmount = "123.45";
constexpr const char* kCamtClosing = "1123.45";
constexpr const char* kMT940Closing = "150,00";
// The day the bank books the statements' turnovers, as the program writes
// a date.
constexpr const char* kBookingDay = "16.12.2026";

// A camt.052.001.02 report of the first account: opening balance 1000.00,
// one credit of 123.45, closing balance 1123.45.
inline std::string CamtReport(const BankAccount& account)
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
inline std::string MT940Statement(const BankAccount& account)
{
    return std::string("\r\n:20:STARTUMS\r\n:25:") + kBankCode + "/" + account.number +
           "\r\n:28C:1/1\r\n:60F:C261215EUR100,00\r\n:61:2612161216C50,00NTRFNONREF\r\n"
           ":86:166?00GUTSCHRIFT?20Zinsen Dezember?32Testbank\r\n:62F:C261216EUR" +
           kMT940Closing + "\r\n-";
}

inline std::string Binary(const std::string& bytes) { return "@" + std::to_string(bytes.size()) + "@" + bytes; }

// One retrieval: a dialog with the PIN in which every account's turnovers
// are asked, camt.052 or MT940 as the user parameters allow. A two-step
// access sends each query with its HKTAN (process 4; the bank's parameters
// ask a TAN for them); the bank says it needs none (3076) and answers.
inline void AddStatementRetrieval(testbank::Script& script, const std::string& name, bool twoStep = false)
{
    script.Add(name + ", opening").NewDialog().GiveDialogId("STMT").Value("HKIDN:2", kUser);
    const auto with = [twoStep](const char* query) {
        return twoStep ? std::vector<std::string>{query, "HKTAN"} : std::vector<std::string>{query};
    };
    for (const BankAccount& account : kAccounts) {
        testbank::Step& query = script.Add(name + (account.camt ? ": camt.052 of " : ": MT940 of ") + account.number)
                                    .Segments(with(account.camt ? "HKCAZ" : "HKKAZ"))
                                    .NewDialog(false);
        if (twoStep)
            query.Value("HKTAN:1", "4")
                .AnswerSegment("HIRMS:0:2:HKTAN+3076::Starke Kundenauthentifizierung nicht notwendig.")
                .AnswerSegment("HITAN:0:6:HKTAN+4++noref");
        if (account.camt)
            query.AnswerSegment(std::string("HICAZ:0:1:HKCAZ+") + account.iban + ":BYLADEM1001:" + account.number +
                               "::280:" + kBankCode +
                               "+urn?:iso?:std?:iso?:20022?:tech?:xsd?:camt.052.001.02+" +
                               Binary(CamtReport(account)));
        else
            query.AnswerSegment("HIKAZ:0:6:HKKAZ+" + Binary(MT940Statement(account)));
    }
    script.Add(name + ", end").Segments({"HKEND"}).NewDialog(false);
}

// An amount as the account book shows it: grouped, decimal comma, the sign
// behind it ("1.123,45+").
inline std::string BookAmount(long long cents)
{
    std::string digits = std::to_string(std::llabs(cents) / 100);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ".");
    const long long rest = std::llabs(cents) % 100;
    return digits + "," + (rest < 10 ? "0" : "") + std::to_string(rest) + (cents < 0 ? "-" : "+");
}

// The child's lines that start with the prefix, the prefix taken off.
inline std::vector<std::string> LinesAfter(const std::string& output, const std::string& prefix)
{
    std::vector<std::string> found;
    size_t at = 0;
    while ((at = output.find(prefix, at)) != std::string::npos) {
        const size_t end = output.find('\n', at);
        found.push_back(output.substr(at + prefix.size(), end == std::string::npos ? end : end - at - prefix.size()));
        at += prefix.size();
    }
    return found;
}

// ---- the statements read apart, for the parent

// The bank's statements as files: its camt.052 report and MT940 statement.
struct BankStatementFiles {
    std::string camt;
    std::string mt940;
};
inline BankStatementFiles WriteBankStatements(const std::string& folder)
{
    BankStatementFiles files{folder + "/report.xml", folder + "/statement.sta"};
    std::ofstream(files.camt, std::ios::binary) << CamtReport(kAccounts[0]);
    std::ofstream(files.mt940, std::ios::binary) << MT940Statement(kAccounts[1]);
    return files;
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

// Each account's book after the first and the second retrieval ("book 1"
// and "book 2" lines of the output), against what the bank sent as
// python3 reads it (written into `folder`): every booking once, the balance
// the bank's closing balance, and the second retrieval brought nothing new
// to take over.
inline void CheckFetchedBooks(const std::string& output, const std::string& folder)
{
    EXPECT_NE(output.find("retrieval 2 done"), std::string::npos) << output;
    // No account's answer ended as an error line of the execution.
    EXPECT_EQ(output.find("error line: "), std::string::npos) << output;
    // The MT940 account's new turnovers come to the user in their window.
    const std::regex turnovers(std::string("retrieval 1 done; windows: [^]*") + kAccounts[1].number + " " +
                               kAccounts[1].product);
    EXPECT_TRUE(std::regex_search(output, turnovers)) << output;

    const BankStatementFiles statements = WriteBankStatements(folder);
    const std::string& mt940 = statements.mt940;
    // The bank's camt.052 report is sound to the official schema.
    const std::string schema = std::string(ZENTAVO_SHARED_DATA_DIR) + "/xsd/camt.052.001.02.xsd";
    const std::string check = OutputOf("xmllint --noout --schema '" + schema + "' '" + statements.camt + "' 2>&1");
    EXPECT_NE(check.find("validates"), std::string::npos) << check;
    const std::string readingScript = folder + "/bank_reading.py";
    std::ofstream(readingScript) << kBankReading;
    const std::string reader = std::string(ZENTAVO_TEST_DATA_DIR) + "/../support/mt940_reader.py";
    std::istringstream reading(OutputOf("/usr/bin/python3 '" + readingScript + "' '" + statements.camt + "' '" + mt940 +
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

} // namespace programuser
