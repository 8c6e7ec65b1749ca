// The statements of the journeys' bank and their retrieval in the started
// program: the bank's camt.052 report and MT940 statement with the dialog
// that hands them out, the balance query of the own-accounts menu, the
// windows of new turnovers taken over as the user takes them, and the
// account books read as the user reads them (every row, and the count and
// sums line with all rows selected).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BankAccessSetUp.h"
#include "HBCITestBank.h"
#include "JourneyViews.h"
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
inline void RetrieveAndTakeOver(TZentavoApplication& application, int run)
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
    TakeOverNewTurnovers(application, run);
    ReadAccountBooks(application, run);
}

// ---- statements

// The turnovers of the retrieval, one booked credit per account, and the
// closing balances the bank names.
constexpr const char* kCamtAmount = "123.45";
constexpr const char* kCamtClosing = "1123.45";
constexpr const char* kMT940Closing = "150,00";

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
// are asked, camt.052 or MT940 as the user parameters allow.
inline void AddStatementRetrieval(testbank::Script& script, const std::string& name)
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

} // namespace programuser
