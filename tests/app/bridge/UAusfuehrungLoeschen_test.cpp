// Cancelling orders at the bank over a scripted kernel: which entries are
// searched in the bank's stock and how the searches join, which are deleted
// with which id, what the status reports of a dropped connection leave, and
// what the delete command keeps and deletes at once.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "AusfuehrungTestKonten.h"
#include "LoeschAuftragTestSeite.h"
#include "UAusfuehrungLoeschen.h"
#include "UHBCI.h"
#include "UHBCIJobsForReuse.h"
#include "UNumbers.h"
#include "UZugangKeys.h"
#include "ZentavoTestPaths.h"
#include "resources/ResourceManager.h"

namespace loeschen_test {

using ausfuehrungtest::CountedAccount;
using ausfuehrungtest::NewCountedAccount;
using ausfuehrungtest::NewTestEntry;
using ausfuehrungtest::TestEntry;
using loeschtest::ErrorTextOf;

// Runs the delete command for bank orders against a kernel made of lambdas that write each call as
// a line of text. Bank holds the values of the entries, the ids in the bank's stock and that log;
// the fixture installs its services, creates entries with their values and acts as the order
// object the command reports kept and deleted entries to. A run goes through Run, which also
// catches the active output handler so that Bank can send failure reports from inside a kernel
// call. The last test checks the choice of the SEPA deletion as a plain function, without any of
// this.
struct Werte {
    int16_t art = 2, auftragsart = 4;
    DMYLongValue datum = 0;
    double euro = 0;
    std::string id;
};

// The words become part of the log lines that the tests compare, so changing one here means
// changing the expected calls too.
const char* Name(LoeschAuftrag a)
{
    switch (a) {
    case LoeschAuftrag::terminSammler: return "sammler";
    case LoeschAuftrag::terminUeberweisung: return "termin";
    case LoeschAuftrag::dauerauftrag: return "dauer";
    }
    return "?";
}

// The kernel and the entries as scripted values; every kernel call is
// written down.
struct Bank {
    std::map<TKontoeintrag*, Werte> werte;
    std::map<TKontoeintrag*, std::string> bestand; // the id the bank's stock holds for an entry
    std::vector<std::string> calls;
    // Null until Run's openAbrufDocument service stores the running handler; Drop reports nothing
    // before that.
    THBCIFindDeleteAuftragsIDOutputHandler* handler = nullptr;
    int16_t dropStatus = 0;     // status reported for every order of phase 2 and 3 (0: none)
    std::vector<int32_t> orders; // RefCons of the deletions sent

    // Starts from the standard services and replaces those the tests steer. The lambdas hold this,
    // so the Bank has to outlive the time its services are installed.
    LoeschDienste Dienste()
    {
        LoeschDienste d = StandardLoeschDienste();
        d.eigenkonto = [](TKontoeintrag* entry) -> TEigenkonto* {
            TEigenkonto* account = static_cast<TestEntry*>(entry)->fAccount;
            // The caller gets a reference of its own and has to release it; an entry without an
            // account answers null.
            if (account != nullptr)
                account->Retain();
            return account;
        };
        // Reading through operator[] creates a default record for an entry that was not
        // registered, which would then count as kind 2, order type 4 without an id.
        d.art = [this](TKontoeintrag* e) { return werte[e].art; };
        d.auftragsart = [this](TKontoeintrag* e) { return werte[e].auftragsart; };
        d.ausfuehrungsdatum = [this](TKontoeintrag* e) { return werte[e].datum; };
        d.euroBetrag = [this](TKontoeintrag* e, DMYLongValue) { return werte[e].euro; };
        d.bankAuftragsID = [this](TKontoeintrag* e) { return werte[e].id; };
        d.setBankAuftragsID = [this](TKontoeintrag* e, const std::string& id) { werte[e].id = id; };
        d.isDauerAuftragsart = [](int16_t t) { return t == 6 || t == 46 || t == 48 || t == 49 || t == 50; };
        d.kernelReset = [this](bool close) {
            calls.push_back(close ? "reset 1" : "reset 0");
            return 0;
        };
        d.kernelExecute = [this](int16_t) {
            calls.push_back("execute");
            // Reports come while the kernel call is still running, after the call itself has been
            // logged, as they would when the connection drops during sending.
            Drop();
            return 0;
        };
        d.deleteWithBestandAbfrage = [this](int16_t) {
            calls.push_back("delete with stock query");
            Drop();
            return 0;
        };
        d.mapError = [](int32_t code) { return code; };
        d.jobQueue = [this](CHBCIJob*) {
            calls.push_back("queue");
            return 0;
        };
        // A made-up, non-null job address; the services replaced here take it without looking at
        // it.
        d.findJobByRefCon = [](int32_t) { return reinterpret_cast<CHBCIJob*>(uintptr_t{0x40}); };
        d.openAbrufDocument = [] {};
        d.executionMode = [] { return int16_t{0}; };
        d.processPendingEvents = [] {};
        d.today = [] { return MakeDMYLong(2026, 3, 1); };
        // The low byte of a date is the day and the next one the month, so 5 March 2026 is logged
        // as 5.3 and a query for that single day as 5.3-5.3.
        d.addBestand = [this](LoeschAuftrag a, CHBCIJob*, int32_t refCon, bool transfers, TEigenkonto*,
                              DMYLongValue start, DMYLongValue end) {
            calls.push_back(std::string("stock ") + Name(a) + " " + std::to_string(refCon) +
                            (transfers ? " transfers " : " debits ") + std::to_string(start & 0xFF) + "." +
                            std::to_string((start >> 8) & 0xFF) + "-" + std::to_string(end & 0xFF) + "." +
                            std::to_string((end >> 8) & 0xFF));
            return 0;
        };
        d.findAuftragsID = [this](LoeschAuftrag, CHBCIJob*, int32_t, TKontoeintrag* e, DMYLongValue,
                                  std::string& id) {
            const auto found = bestand.find(e);
            // An order missing from the stock answers 100 and leaves id untouched; a found one
            // fills id and answers 0.
            if (found == bestand.end())
                return 100; // no matching order
            id = found->second;
            return 0;
        };
        d.addLoeschung = [this](LoeschAuftrag a, CHBCIJob*, int32_t refCon, TKontoeintrag*, DMYLongValue,
                                const std::string& id) {
            calls.push_back(std::string("delete ") + Name(a) + " [" + id + "]");
            // Remembered so that Drop can report a failure for exactly the deletions that were
            // sent.
            orders.push_back(refCon);
            return 0;
        };
        d.addSepaLoeschung = [this](SepaLoeschAuftrag a, CHBCIJob*, int32_t refCon, TKontoeintrag*, DMYLongValue,
                                    const std::string& id) {
            calls.push_back("sepa delete " + std::to_string(static_cast<int>(a)) + " [" + id + "]");
            orders.push_back(refCon);
            return 0;
        };
        return d;
    }
    // A dropped connection: every order sent reports a failure.
    void Drop()
    {
        if (dropStatus == 0 || handler == nullptr)
            return;
        // A Pascal string: the first byte is the length, 9, followed by the nine letters the last
        // Loeschen test expects as error text.
        static const uint8_t text[] = {9, 'a', 'b', 'g', 'e', 'b', 'r', 'o', 'c', 'h'};
        for (int32_t refCon : orders)
            handler->ReportStatus(refCon, dropStatus, false, text);
        // Emptied because a run makes more than one kernel call; otherwise the next call would
        // report the same orders again.
        orders.clear();
    }
};

// Builds on the installed job kernel and makes job creation and adding a user succeed without a
// real kernel.
HBCIJobKernel JobKernel()
{
    HBCIJobKernel k = GetHBCIJobKernel();
    k.jobCreate = [](int32_t, const unsigned char*) { return reinterpret_cast<CHBCIJob*>(uintptr_t{0x40}); };
    k.jobAddUser = [](CHBCIJob*, int32_t, const unsigned char*, const unsigned char*, const unsigned char*, int16_t,
                      bool) { return 0; };
    k.mapError = [](int32_t code) { return code; };
    return k;
}

// The fixture is itself the recorded order object handed to the command, so fSearch, fRegistered,
// fKept and fDeleted in the tests are inherited members.
class Loeschen : public ::testing::Test, public loeschtest::RecordedLoeschAuftrag {
protected:
    static void SetUpTestSuite() { ASSERT_GT(res::OpenResFile(zentavo_test_paths::AppResourceFile()), 0); }
    void SetUp() override
    {
        // Each setter returns what was installed before; TearDown hands those values back, so no
        // later test sees this bank.
        fPreviousDienste = SetLoeschDienste(fBank.Dienste());
        fPreviousJobs = SetHBCIJobKernel(JobKernel());
        fReady = gHBCIReady;
        gHBCIReady = true;
        fAccount = NewCountedAccount({});
    }
    void TearDown() override
    {
        // Entries first, then the account, since they were made with a pointer to it.
        for (TestEntry* entry : fEntries)
            entry->Release();
        fAccount->Drop();
        gHBCIReady = fReady;
        SetHBCIJobKernel(fPreviousJobs);
        SetLoeschDienste(fPreviousDienste);
    }
    TestEntry* Entry(Werte w)
    {
        TestEntry* entry = NewTestEntry(fAccount, w.art, w.auftragsart);
        // The values are stored twice: kind and order type in the entry itself, and the full
        // record in the bank's map, which is where the replaced services read.
        fBank.werte[entry] = w;
        fEntries.push_back(entry);
        return entry;
    }
    // Runs the cancellation of `entries` through the delete command.
    void Run(const std::vector<TestEntry*>& entries, bool search)
    {
        fSearch = search;
        fRegistered.assign(entries.begin(), entries.end());
        TDeleteHBCITransfersAusfuehrungsCommand command;
        command.InitDeleteHBCITransfersAusfuehrungsCommand(this);
        // The bank's status reports need the running handler.
        LoeschDienste d = fBank.Dienste();
        d.openAbrufDocument = [this] { fBank.handler = static_cast<THBCIFindDeleteAuftragsIDOutputHandler*>(gHBCIOutputHandler); };
        // Installed again for each run because only this set knows how to catch the handler:
        // gHBCIOutputHandler is the command's handler at the moment the retrieval document is
        // opened.
        SetLoeschDienste(d);
        command.Execute();
        // The command lives only in this function, so its errors are copied out for the tests.
        fFehler = command.fFehler;
    }

    Bank fBank;
    LoeschDienste fPreviousDienste;
    HBCIJobKernel fPreviousJobs;
    bool fReady = false;
    CountedAccount* fAccount = nullptr;
    std::vector<TestEntry*> fEntries;
    std::vector<TDeleteHBCITransfersAusfuehrungsCommand::Fehler> fFehler;
};

TEST_F(Loeschen, AStoredIdIsDeletedWithoutAStockQuery)
{
    TestEntry* e = Entry({2, 4, MakeDMYLong(2026, 3, 5), 100, "A-17"});
    Run({e}, false);
    // Three rounds, each begun by a reset 0. The first holds no stock query because the id is
    // known, the second sends the one deletion, and the third has no order of its own here; only
    // the last reset closes.
    EXPECT_EQ(fBank.calls, (std::vector<std::string>{"reset 0", "execute", "reset 0", "delete termin [A-17]", "queue",
                                                     "execute", "reset 0", "delete with stock query", "reset 1"}));
    EXPECT_EQ(fDeleted, std::vector<TKontoeintrag*>{e});
    EXPECT_TRUE(fKept.empty() && fFehler.empty());
}

TEST_F(Loeschen, ASearchedOrderMissingFromTheStockKeepsItsOldId)
{
    TestEntry* e = Entry({2, 4, MakeDMYLong(2026, 3, 5), 100, "A-17"});
    // Searching is asked for although an id is stored, and the empty stock answers that there is
    // no such order.
    Run({e}, true);
    EXPECT_EQ(fBank.calls[1], "stock termin 1 transfers 5.3-5.3");
    // The failed search must not wipe the id, or the entry would have lost its only link to the
    // bank's order.
    EXPECT_EQ(fBank.werte[e].id, "A-17");
    EXPECT_EQ(fKept, std::vector<TKontoeintrag*>{e});
    EXPECT_TRUE(fDeleted.empty());
    ASSERT_EQ(fFehler.size(), 1u);
    EXPECT_EQ(fFehler[0].text, ErrorTextOf(kLoeschNichtImBestand));
}

// Each error line says that the deletion failed and gives the code's own
// text, so that lines of different causes read differently.
TEST_F(Loeschen, AnErrorLineNamesTheDeletionAndTheCodesText)
{
    // The resource's texts are Mac Roman: 0x9A is the o with diaeresis.
    const std::string lead = "Beim L\x9A" "schen des Auftrags bei der Bank ist ein Fehler aufgetreten: ";
    // A set drops equal texts, so the size of 3 at the end proves that the three codes read
    // differently.
    std::set<std::string> texts;
    for (int32_t code : {kLoeschNichtMoeglich, kLoeschKeinEigenkonto, kLoeschNichtImBestand}) {
        const std::string text = ErrorTextOf(code);
        EXPECT_EQ(text.substr(0, lead.size()), lead) << code;
        EXPECT_GT(text.size(), lead.size()) << code;
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), 3u);
}

TEST_F(Loeschen, DatedTransfersOfOneAccountShareOneStockQueryOverTheirRange)
{
    // The dates are out of order on purpose: taking the first and the last entry would give
    // 5.3-9.3, while the lowest and highest give the expected 1.3-9.3.
    TestEntry* a = Entry({2, 4, MakeDMYLong(2026, 3, 5), 100, ""});
    TestEntry* b = Entry({2, 4, MakeDMYLong(2026, 3, 1), 100, ""});
    TestEntry* c = Entry({2, 4, MakeDMYLong(2026, 3, 9), 100, ""});
    fBank.bestand = {{a, "ID-A"}, {b, "ID-B"}, {c, "ID-C"}};
    Run({a, b, c}, false);
    // Counts the log lines that begin with "stock"; rfind with position 0 tests the prefix only.
    EXPECT_EQ(std::count_if(fBank.calls.begin(), fBank.calls.end(),
                            [](const std::string& call) { return call.rfind("stock", 0) == 0; }),
              1);
    EXPECT_NE(std::find(fBank.calls.begin(), fBank.calls.end(), "stock termin 1 transfers 1.3-9.3"), fBank.calls.end());
    for (const char* call : {"delete termin [ID-A]", "delete termin [ID-B]", "delete termin [ID-C]"})
        EXPECT_NE(std::find(fBank.calls.begin(), fBank.calls.end(), call), fBank.calls.end()) << call;
    EXPECT_EQ(fDeleted, (std::vector<TKontoeintrag*>{a, b, c}));
}

TEST_F(Loeschen, KindsAndDirectionsChooseTheirOrders)
{
    // A standing order without id in the stock is still sent; a domestic
    // debit cannot be cancelled here; a collective of sum zero counts as a
    // transfer collective.
    TestEntry* dauer = Entry({2, 6, MakeDMYLong(2026, 3, 1), 100, ""});
    TestEntry* lastschrift = Entry({3, 4, MakeDMYLong(2026, 3, 1), 100, ""});
    TestEntry* sammler = Entry({16, 5, MakeDMYLong(2026, 3, 2), 0, ""});
    // Only the collective is in the stock. The standing order's search therefore fails, yet it is
    // sent with an empty id.
    fBank.bestand = {{sammler, "S-1"}};
    Run({dauer, lastschrift, sammler}, false);
    // The numbers 1 and 3 are the positions in the run: the debit in second place gets no query
    // but still uses up its number.
    for (const char* call : {"stock dauer 1 transfers 1.3-1.3", "stock sammler 3 transfers 2.3-2.3", "delete dauer []",
                             "delete sammler [S-1]"})
        EXPECT_NE(std::find(fBank.calls.begin(), fBank.calls.end(), call), fBank.calls.end()) << call;
    EXPECT_EQ(fKept, std::vector<TKontoeintrag*>{lastschrift});
    ASSERT_EQ(fFehler.size(), 1u);
    EXPECT_EQ(fFehler[0].text, ErrorTextOf(kLoeschNichtMoeglich));
    EXPECT_EQ(fDeleted, (std::vector<TKontoeintrag*>{dauer, sammler}));
}

TEST_F(Loeschen, ASepaStandingDirectDebitGoesWithItsStoredOrAnEmptyId)
{
    for (const bool search : {false, true}) {
        // Both passes share the fixture's records, so the first pass's lines must not satisfy the
        // second pass's checks.
        fBank.calls.clear();
        fKept.clear();
        fDeleted.clear();
        TestEntry* e = Entry({11, 48, MakeDMYLong(2026, 3, 1), 100, "D-9"});
        Run({e}, search);
        // With searching asked for, the stored D-9 is not used and the brackets stay empty.
        const std::string expected = "sepa delete " +
                                     std::to_string(static_cast<int>(SepaLoeschAuftrag::dauerLastschrift)) +
                                     (search ? " []" : " [D-9]");
        EXPECT_NE(std::find(fBank.calls.begin(), fBank.calls.end(), expected), fBank.calls.end()) << expected;
        // Neither kept nor deleted now: the delete command deletes it.
        EXPECT_TRUE(fKept.empty() && fDeleted.empty());
    }
}

TEST_F(Loeschen, ADroppedConnectionLeavesEveryAffectedEntryFailedAndNothingDeleted)
{
    TestEntry* termin = Entry({2, 4, MakeDMYLong(2026, 3, 5), 100, "A-1"});
    TestEntry* dauer = Entry({2, 6, MakeDMYLong(2026, 3, 5), 100, "A-2"});
    TestEntry* sepa = Entry({9, 38, MakeDMYLong(2026, 3, 5), 100, "A-3"});
    fBank.dropStatus = 9;
    Run({termin, dauer, sepa}, false);
    EXPECT_TRUE(fDeleted.empty());
    // Compared as sets, since the entries fail in different rounds and their order is not part of
    // the rule.
    EXPECT_EQ(std::set<TKontoeintrag*>(fKept.begin(), fKept.end()), (std::set<TKontoeintrag*>{termin, dauer, sepa}));
    EXPECT_EQ(fFehler.size(), 3u);
    for (const auto& f : fFehler)
        EXPECT_EQ(f.text, "abgebroch");
}

TEST(LoeschAuswahl, SepaDeletionsByKindOrderTypeAndDirection)
{
    struct Case {
        int16_t kind, orderType;
        bool debit, ok;
        SepaLoeschAuftrag expected;
    };
    using S = SepaLoeschAuftrag;
    // In the rows that are not ok the last column is a filler and is not compared. Type 43 shows
    // why direction matters: the collective debit has a deletion, the collective transfer has
    // none.
    const std::vector<Case> cases = {
        {16, 39, true, true, S::sammelTerminLastschrift},   {16, 43, true, true, S::sammelTerminLastschrift},
        {16, 41, true, true, S::sammelTerminFirmenLastschrift}, {16, 39, false, true, S::sammelTerminUeberweisung},
        {16, 43, false, false, S::sammelTerminUeberweisung}, {16, 41, false, false, S::sammelTerminUeberweisung},
        {9, 38, false, true, S::terminUeberweisung},         {9, 46, false, true, S::dauerauftrag},
        {11, 38, false, true, S::terminLastschrift},         {11, 40, false, true, S::terminFirmenLastschrift},
        {11, 42, false, true, S::terminCOR1Lastschrift},     {11, 48, false, true, S::dauerLastschrift},
        {11, 49, false, true, S::dauerLastschrift},          {11, 50, false, true, S::dauerLastschrift},
        {9, 40, false, false, S::dauerLastschrift},          {2, 38, false, false, S::dauerLastschrift},
    };
    for (const Case& c : cases) {
        SepaLoeschAuftrag found = S::dauerLastschrift;
        EXPECT_EQ(SepaLoeschAuftragVon(c.kind, c.orderType, c.debit, found), c.ok) << c.kind << "/" << c.orderType;
        if (c.ok)
            EXPECT_EQ(found, c.expected) << c.kind << "/" << c.orderType;
    }
}

} // namespace loeschen_test
