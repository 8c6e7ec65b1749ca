// The execution command around the online run: the running flag on every
// path, the checks and the question about doubtful entries, the order of
// the ways, the payment files per currency group, the error lines and
// their window, the executed marking and the collective booking.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AusfuehrungTestKonten.h"
#include "BridgeTestAccounts.h"
#include "BridgeViewEnvironment.h"
#include "UAusfuehrFehlerItem.h"
#include "UAusfuehrungCommand.h"
#include "UHBCI.h"
#include "UBridgeNachbarn.h"
#include "UKontostandabfrageCommand.h"
#include "UProtokollHandler.h"
#include "UFailure.h"
#include "UEigenkontoKarteiView.h"
#include "UKontoeintrag.h"
#include "UKontoeintragPruefKernel.h"
#include "UWaehrungCode.h"
#include "UZentavoCommandNeighbours.h"
#include "resources/MemoryManager.h"
#include "resources/ResourceManager.h"

namespace bridge_command_test {

using ausfuehrungtest::NewTestEntry;
using ausfuehrungtest::TestEntry;

// The date is packed with the year above the low 16 bits, the month in the next byte and the day
// in the lowest: 2026 * 65536 + 1 * 256 + 15 is 132776207, 15 January 2026. A fixed day keeps the
// runs independent of the clock.
constexpr DMYLongValue kHeute = 2026 * 65536 + 1 * 256 + 15;

// Swaps the command's service table for lambdas that answer from the sets and maps below and write
// what they are asked to do into fLog. The tests then compare fLog line by line, so the order of
// its lines is the order in which the command called its services.
class Commands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The flag is global. Were it still set from elsewhere, the first command of a test would
        // be refused with -108.
        gHBCIOperationRunning = false;
        AusfuehrungsBefehlDienste d;
        d.today = [] { return kHeute; };
        // An alert without an entry in fAlertAnswers is answered with 1, the answer that lets a
        // run go on.
        d.alert = [this](int16_t id) {
            Log("alert " + std::to_string(id));
            return fAlertAnswers.count(id) ? fAlertAnswers[id] : int16_t{1};
        };
        d.openAbrufDocument = [] {};
        d.closeAbrufDocument = [] {};
        d.volumeInfo = [this](int64_t& blocks, int32_t& size) {
            blocks = fFreeBlocks;
            size = fBlockSize;
            return 0;
        };
        // Each entry goes out with one use added for the command, so the fixture's own use lasts
        // until TearDown. The order is that of the Pending() calls, and a second run in the same
        // test gets the same entries again.
        d.pendingEntries = [this](DMYLongValue) {
            for (auto* entry : fPending)
                entry->Retain();
            return std::vector<TKontoeintrag*>(fPending.begin(), fPending.end());
        };
        d.selectedEntries = [](TView*) { return std::vector<TKontoeintrag*>{}; };
        d.ownAccounts = [this](TView*) {
            for (auto* account : fAccounts)
                account->Retain();
            return std::vector<TEigenkonto*>(fAccounts.begin(), fAccounts.end());
        };
        // These sets hold the exceptions: an account in no set has a bank connection, its query is
        // due and it is not in the retrieval window. A test names only the accounts that differ.
        d.hasBankverbindung = [this](TEigenkonto* a) { return fNoBank.count(a) == 0; };
        d.isAbfrageFaellig = [this](TEigenkonto* a, DMYLongValue) { return fNotDue.count(a) == 0; };
        d.isInRetrievalWindow = [this](TEigenkonto* a) { return fInRetrieval.count(a) != 0; };
        d.editWindowOpen = [this](TEntity* e) { return fOpen.count(e) != 0; };
        d.isModified = [this](TEntity* e) { return fModified.count(e) != 0; };
        // Only fOpen changes here; fModified is left as it is, so a test that wants the edits gone
        // has to clear that set itself.
        d.closeEditWindow = [this](TEntity* e) {
            fOpen.erase(e);
            Log("close " + Name(e));
        };
        d.openEditWindow = [this](TEntity* e) {
            fOpen.insert(e);
            Log("open " + Name(e));
        };
        d.newOrderInEditor = [this] { return fNewOrder; };
        // The reasons and the result are independent. Reasons with a true result make an entry
        // doubtful, reasons with false make it refused, and without an entry in fReasons the
        // string is left untouched.
        d.checkAusfuehrung = [this](TKontoeintrag* entry, std::string& reasons, DMYLongValue) {
            if (fReasons.count(entry))
                reasons = fReasons[entry];
            return fRefused.count(entry) == 0;
        };
        // The answer is Ausfuehren unless a test sets another, even when ok is false. A refused
        // entry can therefore be answered with Ausfuehren, which tests that this answer alone does
        // not execute it.
        d.ask = [this](TKontoeintrag* entry, const std::string& reasons, bool ok) {
            Log("ask " + Name(entry) + " " + reasons + (ok ? "" : " default-disabled"));
            return fAnswers.count(entry) ? fAnswers[entry] : AusfuehrAntwort::Ausfuehren;
        };
        d.createWiederholungen = [](TKontoeintrag*, DMYLongValue) {};
        d.auftragsWaehrung = [](TEigenkonto*, uint32_t currency, int16_t, int16_t, int16_t) { return currency; };
        d.drucken = [this](AusfuehrungsCommand*, TAusfuehrHierItemList* list) { Log("print " + Names(list)); };
        // One log line is written per call, so the number of "file" lines shows how many payment
        // files the entries were split into.
        d.dtaWrite = [this](AusfuehrungsCommand*, const std::vector<TKontoeintrag*>& entries) {
            std::string names;
            for (auto* e : entries)
                names += (names.empty() ? "" : ",") + Name(e);
            Log("file " + names);
        };
        d.dtaClose = [this](AusfuehrungsCommand*) { Log("files closed"); };
        // The same service runs the SEPA files and the online orders; the flag only selects the
        // word in the log. The line is logged before fOnline is called, so it is there even when
        // the hook throws.
        d.online = [this](AusfuehrungsCommand* command, TAusfuehrHierItemList* list, bool sepaDatei) {
            Log(std::string(sepaDatei ? "sepa-file " : "online ") + Names(list));
            if (fOnline)
                fOnline(command, list);
        };
        // The failure is raised before the line is logged, so an entry whose marking fails leaves
        // no "executed" line. The item number is written only when there is a collective entry, as
        // in "executed a #1 p/s".
        d.setAusgefuehrt = [this](TKontoeintrag* entry, TKontoeintrag* collective, int32_t n, DMYLongValue,
                                  const std::string& primary, const std::string& secondary) {
            if (fFailMarking.count(entry))
                Failure(-36, 0);
            Log("executed " + Name(entry) + (collective ? " #" + std::to_string(n) : "") + " " + primary + "/" +
                secondary);
        };
        // The new entry is given a name but is not put into fEntries, so TearDown does not release
        // it. The name lets a later deleteEntry show up as "delete collective".
        d.newSammelEintrag = [this](TKontoeintrag*, const std::string& text, uint32_t, const std::string&,
                                    const std::string&, DMYLongValue) -> TKontoeintrag* {
            Log("collective " + text);
            auto* entry = NewTestEntry(nullptr, 16, 3);
            fNames[entry] = "collective";
            return entry;
        };
        d.deleteEntry = [this](TKontoeintrag* e) { Log("delete " + Name(e)); };
        // The way is kept in fStatus and repeated in the name, so way 4 appears in the log as
        // "query-way4". All these queries carry account ID 9, whatever account was passed in.
        d.newKontostandEintrag = [this](TEigenkonto* account, int16_t way) -> TKontoeintrag* {
            auto* entry = NewTestEntry(account, 20, 0);
            entry->fStatus = way;
            entry->fEigenkontoID = 9;
            fNames[entry] = "query-way" + std::to_string(way);
            return entry;
        };
        d.processPendingEvents = [this] { Log("events"); };
        // The rows are counted from 1, and cell 1 holds the line's text. The service takes over
        // the list and frees it, so the texts must be read first and no row may be used after the
        // window was shown.
        d.showErrorWindow = [this](TItemList* rows, bool btxRows) {
            fBTXRows = btxRows;
            std::string lines;
            for (int32_t i = 1; i <= rows->GetSize(); ++i)
                lines += (i > 1 ? " | " : "") + rows->ItemAt(i)->GetCellText(1);
            Log("error window: " + lines);
            FreeFehlerListe(rows);
        };
        d.errTipShown = [this] { return fTipShown; };
        d.setErrTipShown = [this] { fTipShown = true; };
        d.openWindow = [this](TWindow*) { Log("window opened"); };
        d.abrufKurztext = [this] { return fKurztext; };
        d.abrufFehlernummer = [this] { return fFehlernummer; };
        d.setAbrufFehlernummer = [this](int32_t number) { fFehlernummer = number; };
        // The table in force before is kept, because the lambdas hold a pointer to this fixture
        // and must not stay installed after it is gone.
        fPrevious = SetAusfuehrungsBefehlDienste(d);
    }
    void TearDown() override
    {
        // The former services come back before the entries and accounts are given up, so no
        // installed service can still hand these out.
        SetAusfuehrungsBefehlDienste(fPrevious);
        gHBCIOperationRunning = false;
        for (auto* entry : fEntries)
            ReleaseEntity(entry);
        for (auto* account : fAccounts)
            account->Drop();
    }
    void Log(const std::string& line) { fLog.push_back(line); }
    // Looks the entity up before indexing, so an unknown one gives "?" and adds no empty name to
    // the map.
    std::string Name(TEntity* e) { return fNames.count(e) ? fNames[e] : "?"; }
    std::string Names(TAusfuehrHierItemList* list)
    {
        std::string names;
        for (auto* e : FlatEntries(list))
            names += (names.empty() ? "" : ",") + Name(e);
        return names;
    }
    // Makes an entry and files it twice: in fEntries, which TearDown releases, and in fPending,
    // which the command is given. The way goes into fStatus; in these tests 1 is printed, 2 goes
    // to a file, 4 goes online and 3 ends as an error line.
    TestEntry* Pending(const std::string& name, int16_t way, int16_t kind, int16_t orderType, int32_t account = 7,
                       WaehrungCode currency = kWaehrungEUR)
    {
        auto* entry = NewTestEntry(nullptr, kind, orderType);
        entry->fStatus = way;
        entry->fEigenkontoID = account;
        entry->SetWaehrung(currency);
        fEntries.push_back(entry);
        fPending.push_back(entry);
        fNames[entry] = name;
        return entry;
    }
    // The init already sets the running flag and may throw, with -108 while another command exists
    // or -34 when the disk is nearly full. A command made here has to go through Run(), which ends
    // it and frees it.
    TAusfuehrungsCommand* NewCommand(int16_t number = kCmdAusfuehren, bool withQueries = false)
    {
        auto* command = static_cast<TAusfuehrungsCommand*>(NewObjectOfClass(&TAusfuehrungsCommand::ClassRef()));
        command->InitAusfuehrungsCommand(number, nullptr, withQueries);
        return command;
    }
    // Runs a command to its end; the failure's code, or 1 for none.
    int32_t Run(TAusfuehrungsCommand* command)
    {
        // 1 can stand for no failure because the codes the tests expect here are 0, for a
        // cancelled run, or negative.
        int32_t code = 1;
        try {
            command->DoIt();
        } catch (...) {
            code = CaughtFailure(std::current_exception()).error;
        }
        // Checked before the command is freed, so DoIt itself must have cleared the flag, whether
        // it returned or threw.
        EXPECT_FALSE(gHBCIOperationRunning);
        // The command is gone from here on; a caller may look at its fields only before calling
        // Run().
        command->Free();
        return code;
    }

    std::vector<std::string> fLog;
    std::vector<TestEntry*> fEntries, fPending;
    std::vector<ausfuehrungtest::CountedAccount*> fAccounts;
    std::map<TEntity*, std::string> fNames;
    std::set<TEntity*> fOpen, fModified, fRefused, fFailMarking;
    std::set<TEigenkonto*> fNoBank, fNotDue, fInRetrieval;
    std::map<TEntity*, std::string> fReasons;
    std::map<TEntity*, AusfuehrAntwort> fAnswers;
    std::map<int16_t, int16_t> fAlertAnswers;
    std::function<void(AusfuehrungsCommand*, TAusfuehrHierItemList*)> fOnline;
    // 1000000 blocks of 4096 bytes are about 4 GB, so the disk check passes unless a test lowers
    // the numbers.
    int64_t fFreeBlocks = 1000000;
    int32_t fBlockSize = 4096;
    bool fNewOrder = false;
    // Starts as true, so the tip's alert 3215 does not turn up in the logs of the tests that are
    // not about it.
    bool fTipShown = true;
    bool fBTXRows = false;
    std::string fKurztext;
    int32_t fFehlernummer = 0;
    AusfuehrungsBefehlDienste fPrevious;
};

TEST_F(Commands, OneRunAtATimeAndTheFlagIsClearedOnEveryPath)
{
    TAusfuehrungsCommand* first = NewCommand();
    EXPECT_TRUE(gHBCIOperationRunning);
    try {
        NewCommand();
        ADD_FAILURE() << "a second command was made";
    } catch (...) {
        EXPECT_EQ(CaughtFailure(std::current_exception()).error, -108);
    }
    // The refused second command must not clear the flag on its way out, since it still belongs to
    // the first one.
    EXPECT_TRUE(gHBCIOperationRunning);
    EXPECT_EQ(Run(first), 1);

    // A disk about to be full: the command is not made.
    fFreeBlocks = 10;
    // 10 blocks of 4096 bytes are 40960 bytes, which is too little for a run.
    fBlockSize = 4096;
    try {
        NewCommand();
        ADD_FAILURE() << "made on a full disk";
    } catch (...) {
        EXPECT_EQ(CaughtFailure(std::current_exception()).error, -34);
    }
    // Here no run is under way, so a refused command must leave the flag clear; otherwise no
    // command could be made afterwards.
    EXPECT_FALSE(gHBCIOperationRunning);
    // Few blocks but enough bytes, or blocks too large to judge: made.
    for (auto [blocks, size] : {std::pair<int64_t, int32_t>{50, 4096}, {10, 60000}}) {
        // 50 blocks of 4096 bytes are 204800 bytes, against the 40960 refused above. The second
        // pair keeps the refused count of 10 and changes only the block size, so the count alone
        // does not decide.
        fFreeBlocks = blocks;
        fBlockSize = size;
        EXPECT_EQ(Run(NewCommand()), 1);
    }
}

TEST_F(Commands, AnEmptyRunShowsItsAlertAndNoErrorWindow)
{
    EXPECT_EQ(Run(NewCommand()), 1);
    EXPECT_EQ(fLog, std::vector<std::string>{"alert 2652"});
}

TEST_F(Commands, TheWaysRunSepaFilesFirstWithOnePaymentFilePerCurrencyGroup)
{
    // The entries are made in a different order from the one they run in, so the expected log
    // cannot come about by simply following the list.
    Pending("online", 4, 2, 1);
    Pending("dta-usd", 2, 2, 1, 7, TextToWaehrungCode("USD"));
    Pending("forms", 1, 2, 1);
    // This entry has way 2 like the payment files, but kind 9 with order type 34 sends it through
    // the online service with the SEPA-file flag instead of dtaWrite.
    Pending("sepa-file", 2, 9, 34);
    Pending("dta-eur", 2, 2, 1);
    Pending("dta-eur-2", 2, 2, 1);
    Pending("not-online", 3, 2, 1);
    EXPECT_EQ(Run(NewCommand()), 1);
    // The dollar entry was made before both euro entries, yet the euro file is written first and
    // holds both of them. The files are closed once, after the last one. The way 3 entry reaches
    // no service and appears only as message 10 in the error window.
    EXPECT_EQ(fLog, (std::vector<std::string>{"alert 2652", "sepa-file sepa-file", "print forms",
                                              "file dta-eur,dta-eur-2", "file dta-usd", "files closed",
                                              "online online",
                                              "error window: " + res::GetIndString(kAusfuehrMeldungen, 10)}));
}

TEST_F(Commands, TheQuestionDialogSkipsOneEntryOrEndsTheWholeRun)
{
    auto* skipped = Pending("skipped", 4, 2, 1);
    auto* doubtful = Pending("doubtful", 4, 2, 1);
    auto* refused = Pending("refused", 4, 2, 1);
    Pending("plain", 4, 2, 1);
    // An entry with reasons leads to a question. "plain" has none and is not refused, so it runs
    // without its window being opened.
    fReasons[skipped] = "why1";
    fAnswers[skipped] = AusfuehrAntwort::Ueberspringen;
    fReasons[doubtful] = "why2";
    fReasons[refused] = "why3";
    fRefused.insert(refused);
    // The refused one's default item is disabled; the dialog keeps it out.
    fAnswers[refused] = AusfuehrAntwort::Ausfuehren;
    EXPECT_EQ(Run(NewCommand()), 1);
    // Each question is framed by opening and closing the entry's edit window. "refused" is missing
    // from the online run although the stub answered Ausfuehren, because its check returned false.
    EXPECT_EQ(fLog, (std::vector<std::string>{"alert 2652", "open skipped", "ask skipped why1", "close skipped",
                                              "open doubtful", "ask doubtful why2", "close doubtful",
                                              "open refused", "ask refused why3 default-disabled", "close refused",
                                              "online doubtful,plain"}));

    // The cancel item: nothing is executed, the edit window stays open,
    // the lines so far are still shown.
    fLog.clear();
    // The other answers still hold from the first run, so "skipped" is asked and skipped again
    // before the cancel takes effect, and "refused" is never reached.
    fAnswers[doubtful] = AusfuehrAntwort::Abbrechen;
    TAusfuehrungsCommand* command = NewCommand();
    command->AddFehler(nullptr, "earlier line", false);
    // Cancelling leaves DoIt as a failure with code 0, which Run() passes on in place of its 1 for
    // no failure.
    EXPECT_EQ(Run(command), 0);
    EXPECT_EQ(fLog, (std::vector<std::string>{"alert 2652", "open skipped", "ask skipped why1", "close skipped",
                                              "open doubtful", "ask doubtful why2", "error window: earlier line"}));
    EXPECT_EQ(fOpen.count(doubtful), 1u);
}

TEST_F(Commands, UnsavedEditsAndNewOrdersInEditorsStopTheRun)
{
    auto* unchanged = Pending("unchanged", 4, 2, 1);
    auto* changed = Pending("changed", 4, 2, 1);
    // Both windows are open before the run starts. The one without changes is closed and passed
    // over; the changed one raises alert 2304 and ends the run without a failure, so Run() still
    // returns 1.
    fOpen = {unchanged, changed};
    fModified = {changed};
    EXPECT_EQ(Run(NewCommand()), 1);
    EXPECT_EQ(fLog, (std::vector<std::string>{"alert 2652", "close unchanged", "alert 2304"}));

    fLog.clear();
    fModified.clear();
    // "changed" is still in fOpen from the stopped run. With fModified cleared its window can now
    // be closed, and the check for new orders in editors is reached.
    fNewOrder = true;
    fAlertAnswers[kAlertNeuerAuftragOffen] = 2;
    EXPECT_EQ(Run(NewCommand()), 1);
    EXPECT_EQ(fLog, (std::vector<std::string>{"alert 2652", "close changed", "alert 2653"}));

    fLog.clear();
    // With answer 1 the same alert lets the run go on, and both entries are sent.
    fAlertAnswers[kAlertNeuerAuftragOffen] = 1;
    EXPECT_EQ(Run(NewCommand()), 1);
    EXPECT_EQ(fLog.back(), "online unchanged,changed");
}

TEST_F(Commands, BalanceQueriesComeFirstAndAccountsWithoutOnlineRetrievalGetALine)
{
    for (int16_t mode : {7, 1}) {
        fAccounts.push_back(ausfuehrungtest::NewCountedAccount(ausfuehrungtest::ZugangWerte()));
        fAccounts.back()->fAbrufart = mode;
    }
    auto* order = Pending("order", 4, 2, 1);
    // The stub gives its query entries account ID 9 as well, so the query and the order belong to
    // the same account and share one online call, the query in front.
    order->fEigenkontoID = 9;
    EXPECT_EQ(Run(NewCommand(kCmdAusfuehrenMitAbfragen, true)), 1);
    EXPECT_EQ(fLog, (std::vector<std::string>{"alert 2652", "online query-way4,order",
                                              "error window: " + res::GetIndString(kAusfuehrMeldungen, 10)}));
}

TEST_F(Commands, ErrorLinesCarryTheLockNoteAndCopyAsTabbedText)
{
    auto* entry = Pending("entry", 4, 2, 1);
    // The note is read from the resource, so the test does not depend on its wording.
    const std::string note = res::GetIndString(3101, kSperrHinweisItem);
    EXPECT_EQ(AusfuehrFehlerText("refused", true), "refused " + note);
    EXPECT_EQ(AusfuehrFehlerText("refused", false), "refused");
    // The text is cut to 255 bytes in all: 300 characters are already too long before the note is
    // added.
    EXPECT_EQ(AusfuehrFehlerText(std::string(300, 'x'), true).size(), 255u);

    TAusfuehrungsCommand* command = NewCommand();
    // The flag is applied to the entry at once, and the last call decides: the first line locks
    // it, the second, with false, unlocks it again. Both lines stay in the list.
    command->AddFehler(entry, "locked", true);
    EXPECT_TRUE(entry->IsGesperrt());
    command->AddFehler(entry, "unlocked", false);
    EXPECT_FALSE(entry->IsGesperrt());
    ASSERT_EQ(command->fFehler->GetSize(), 2);

    // Each row appends its text to the same handle, so it starts empty and ends up with both rows:
    // text, tab, entry name and a carriage return for each.
    mm::Handle text = mm::NewHandle(0);
    for (int32_t i = 1; i <= command->fFehler->GetSize(); ++i)
        command->fFehler->ItemAt(i)->GetSortText(text);
    std::string name;
    entry->GetDisplayName(name);
    // The length comes from the handle's size, as the text in it is not read as a terminated
    // string.
    EXPECT_EQ(std::string(*text, size_t(mm::GetHandleSize(text))),
              "locked " + note + "\t" + name + "\runlocked\t" + name + "\r");
    mm::DisposeHandle(text);

    // Opening a row opens its entry; a balance query's row opens nothing.
    std::vector<TKontoeintrag*> opened;
    // The opener is global and this one refers to a local vector, so the previous one is put back
    // before the test ends.
    FehlerEintragOeffner previous = SetFehlerEintragOeffner([&](TKontoeintrag* e) { opened.push_back(e); });
    command->fFehler->ItemAt(1)->HandleCommand(nullptr, kOpenItemCommand);
    TAusfuehrFehlerItem* query = NewAusfuehrFehlerItem("query", NewTestEntry(nullptr, 20, 0));
    ReleaseEntity(query->fEntry); // the row's own use stays
    query->HandleCommand(nullptr, kOpenItemCommand);
    query->Free();
    SetFehlerEintragOeffner(previous);
    EXPECT_EQ(opened, std::vector<TKontoeintrag*>{entry});
    EXPECT_EQ(Run(command), 1);
}

// A line of the statement retrieval locks its entry when asked, carries
// the retrieval's short text (31 bytes at most) and its number, leaves the
// retrieval's first error number as the first line set it, opens no entry,
// and makes the error window say that the lines are the retrieval's.
TEST_F(Commands, RetrievalLinesKeepTheFirstErrorNumberOpenNoEntryAndMarkTheWindow)
{
    auto* entry = Pending("entry", 4, 2, 1);
    fKurztext = std::string(40, 'k');
    TAusfuehrungsCommand* command = NewCommand();
    command->AddBTXFehler(entry, "no answer", true, 9050);
    EXPECT_TRUE(entry->IsGesperrt());
    // A line without an entry is accepted even when a lock is asked for. Its number 9800 does not
    // replace the 9050 set by the first line.
    command->AddBTXFehler(nullptr, "second", true, 9800);
    EXPECT_EQ(fFehlernummer, 9050);
    ASSERT_EQ(command->fFehler->GetSize(), 2);
    // The retrieval's lines are rows of their own class; the number and the short text can be read
    // only through it.
    auto* row = dynamic_cast<TBTXAusfuehrFehlerItem*>(command->fFehler->ItemAt(1));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->fNummer, 9050);
    EXPECT_EQ(row->fKurztext, std::string(31, 'k'));
    EXPECT_EQ(row->GetCellText(1), "no answer");
    EXPECT_EQ(row->fEntry, entry);

    std::vector<TKontoeintrag*> opened;
    FehlerEintragOeffner previous = SetFehlerEintragOeffner([&](TKontoeintrag* e) { opened.push_back(e); });
    // False says that the row did not handle the command.
    EXPECT_FALSE(row->HandleCommand(nullptr, kOpenItemCommand));
    SetFehlerEintragOeffner(previous);
    EXPECT_TRUE(opened.empty());

    // The list goes to the window service, whose stub frees it, so "row" must not be used after
    // this call.
    command->ShowFehler();
    EXPECT_TRUE(fBTXRows);
    EXPECT_EQ(fLog.back(), "error window: no answer | second");
    EXPECT_EQ(Run(command), 1);

    // A new command can be made only now that the first has run to its end. Its single plain line
    // must set the window's flag back to false.
    TAusfuehrungsCommand* plain = NewCommand();
    plain->AddFehler(entry, "plain", false);
    plain->ShowFehler();
    EXPECT_FALSE(fBTXRows);
    EXPECT_EQ(Run(plain), 1);
}

TEST_F(Commands, TheErrorTipComesWithTheFirstErrorWindowOnly)
{
    fTipShown = false;
    Pending("not-online", 3, 2, 1);
    EXPECT_EQ(Run(NewCommand()), 1);
    EXPECT_EQ(fLog.back(), "alert 3215");
    fLog.clear();
    // The entry is still pending, so this run shows an error window again. The first run has set
    // fTipShown, and the tip stays away.
    EXPECT_EQ(Run(NewCommand()), 1);
    EXPECT_NE(fLog.back(), "alert 3215");
}

TEST_F(Commands, CollectiveBookingNumbersItsItemsAndDeletesItsEntryOnFailure)
{
    auto* a = Pending("a", 4, 9, 35);
    auto* b = Pending("b", 4, 9, 35);
    TAusfuehrungsCommand* command = NewCommand();
    // With an empty list no collective entry is made. The log may already hold other lines, so
    // only its last one is looked at.
    command->BookSammelauftrag({}, "nothing", kWaehrungEUR, "p", "s", kHeute);
    EXPECT_TRUE(fLog.empty() || fLog.back() != "collective nothing");
    fLog.clear();
    command->BookSammelauftrag({a, b}, "Sammler", kWaehrungEUR, "p", "s", kHeute);
    EXPECT_EQ(fLog, (std::vector<std::string>{"collective Sammler", "executed a #1 p/s", "executed b #2 p/s"}));

    fLog.clear();
    fFailMarking.insert(b);
    // The marking of b fails after a was marked. The collective entry is deleted and the failure
    // goes on to the caller, while the log shows nothing that takes back the marking of a.
    EXPECT_ANY_THROW(command->BookSammelauftrag({a, b}, "Sammler", kWaehrungEUR, "p", "s", kHeute));
    EXPECT_EQ(fLog, (std::vector<std::string>{"collective Sammler", "executed a #1 p/s", "delete collective"}));

    // A single marking that fails locks its entry; the alert comes once.
    fLog.clear();
    fFailMarking.insert(a);
    // Unlike the collective booking, this call keeps the failure to itself: it locks the entry and
    // raises alert 3226. Both entries now fail, yet the alert is logged once.
    command->SetEntryAusgefuehrt(a, "p", "s", kHeute);
    command->SetEntryAusgefuehrt(b, "p", "s", kHeute);
    EXPECT_EQ(fLog, std::vector<std::string>{"alert 3226"});
    EXPECT_TRUE(a->IsGesperrt());
    EXPECT_TRUE(b->IsGesperrt());
    EXPECT_EQ(Run(command), 1);
}

TEST_F(Commands, TheOnlineRunsLinesEndInTheCommandsErrorWindow)
{
    auto* entry = Pending("entry", 4, 2, 1);
    fOnline = [&](AusfuehrungsCommand* command, TAusfuehrHierItemList*) {
        command->AddFehler(entry, "bank says no", false);
        // The failure leaves the online service after a line was added. Run() still returns 1, so
        // the command absorbs it and goes on to show its lines.
        Failure(-32005, 0);
    };
    EXPECT_EQ(Run(NewCommand()), 1);
    EXPECT_EQ(fLog.back(), "error window: bank says no");
}

// The SEPA-file run and the online run of one command write into one
// protocol, which the command finishes once, after both and also when the
// last one failed: the finished protocol goes on to the main window's
// source list with the lines of both runs.
TEST_F(Commands, TheWaysShareOneProtocolThatIsHandedOnOnceWhenTheyEnd)
{
    // The protocol's list is a view of the framework.
    bridgetest::StartBridgeViews();
    // Kind 9 with order type 34 goes out as a SEPA file and the next entry goes online, so a
    // single command calls the online service twice.
    Pending("sepa-file", 2, 9, 34);
    Pending("online", 4, 2, 1);
    std::vector<THBCIProtokollHandler*> seen;
    fOnline = [&](AusfuehrungsCommand* command, TAusfuehrHierItemList*) {
        // The first call makes the handler and stores it in the command; the second must find it
        // there and write into the same view.
        if (command->fProtokollHandler == nullptr) {
            auto* handler = new THBCIProtokollHandler();
            handler->InitProtokollHandler();
            auto* view = new THBCIProtokollView();
            view->InitProtokollView(nullptr, nullptr, VPoint{}, VPoint{100, 100});
            handler->AttachBorrowedView(view);
            command->fProtokollHandler = handler;
        }
        seen.push_back(command->fProtokollHandler);
        auto* line = new THBCIProtokollItem();
        line->InitProtokollItem(1, false, "0020 run " + std::to_string(seen.size()), false);
        command->fProtokollHandler->GetProtokollView()->AddItem(line);
        // The second call fails only after its line is in the protocol, so both lines have to
        // survive the failure.
        if (seen.size() == 2)
            Failure(-32005, 0);
    };
    std::vector<std::string> handed;
    int handOvers = 0;
    // The receiver takes over the view and frees it, so the texts are copied out first.
    SetProtokollHandOver([&](THBCIProtokollView* view) {
        ++handOvers;
        for (THBCIProtokollItem* line : view->AllItems())
            handed.push_back(line->GetTextString());
        view->Free();
    });
    EXPECT_EQ(Run(NewCommand()), 1);
    // The hook refers to locals of this test and must not outlive them.
    SetProtokollHandOver({});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(handOvers, 1);
    EXPECT_EQ(handed, (std::vector<std::string>{"0020 run 1", "0020 run 2"}));
}

TEST_F(Commands, TheCommandForOneEntryRunsJustThatEntry)
{
    Pending("other", 4, 2, 1);
    // This entry goes into fEntries for its release but not into fPending. The command can have it
    // only from its init, and "other" must stay out of the run.
    auto* one = NewTestEntry(nullptr, 2, 1);
    one->fStatus = 4;
    fEntries.push_back(one);
    fNames[one] = "one";
    auto* command = static_cast<TAusfuehrungsCommandForTransfer*>(
        NewObjectOfClass(&TAusfuehrungsCommandForTransfer::ClassRef()));
    command->InitAusfuehrungsCommandForTransfer(kCmdAusfuehren, one);
    // The field is empty again right after the init, although the run below still executes the
    // entry; code that needs the entry later cannot take it from here.
    EXPECT_EQ(command->fEntry, nullptr);
    EXPECT_EQ(Run(command), 1);
    EXPECT_EQ(fLog.back(), "online one");
}

// Makes an account with the given retrieval mode and puts it into the caller's list; with
// fAccounts as that list, TearDown drops it.
ausfuehrungtest::CountedAccount* Konto(std::vector<ausfuehrungtest::CountedAccount*>& accounts, int16_t mode)
{
    accounts.push_back(ausfuehrungtest::NewCountedAccount(ausfuehrungtest::ZugangWerte()));
    accounts.back()->fAbrufart = mode;
    return accounts.back();
}

TEST_F(Commands, BalanceQueryCommandsAskTheRightAccounts)
{
    const std::string notOnline = res::GetIndString(kAusfuehrMeldungen, 10);
    const std::string notQueryable = res::GetIndString(kAusfuehrMeldungen, kNichtAbfragbarItem);
    auto* due = Konto(fAccounts, 7);
    auto* notDue = Konto(fAccounts, 7);
    auto* mode3 = Konto(fAccounts, 3);
    auto* mode1 = Konto(fAccounts, 1);
    auto* noBankInWindow = Konto(fAccounts, 7);
    // Each account differs from "due" in one respect, except the last, which has no bank
    // connection and is in the retrieval window at the same time.
    fNotDue = {notDue};
    fNoBank = {noBankInWindow};
    fInRetrieval = {noBankInWindow};
    // Clears the log first, so each call is judged alone. A null account stands for the request
    // for all accounts, any other for that account only.
    const auto run = [&](TEigenkonto* one) {
        fLog.clear();
        auto* command = static_cast<TKontostandabfrageCommand*>(
            NewObjectOfClass(&TKontostandabfrageCommand::ClassRef()));
        if (one != nullptr)
            command->InitKontostandabfrageCommandForKonto(kCmdKontostandabfrage, nullptr, one);
        else
            command->InitKontostandabfrageCommand(kCmdKontostandabfrage, nullptr);
        EXPECT_EQ(Run(command), 1);
    };
    // All accounts whose query is due; mode 3 never; mode 1 ends as a line.
    run(nullptr);
    // Of the five accounts one query goes online. "notDue" and "mode3" are passed over without a
    // word, and "mode1" and "noBankInWindow" give one error line each, both in one window: three
    // log lines in all.
    ASSERT_EQ(fLog.size(), 3u);
    EXPECT_EQ(fLog[0], "alert 2652");
    EXPECT_EQ(fLog[1], "online query-way4");
    // The window sorts its rows by their text.
    EXPECT_TRUE(fLog[2] == "error window: " + notOnline + " | " + notQueryable ||
                fLog[2] == "error window: " + notQueryable + " | " + notOnline)
        << fLog[2];
    // One given account is asked also when its query is not due.
    run(notDue);
    EXPECT_EQ(fLog, (std::vector<std::string>{"alert 2652", "online query-way4"}));
    run(mode3);
    // Among all accounts mode 3 is skipped silently, but when it is the one account asked for,
    // alert 2654 says so and the run that follows is empty.
    EXPECT_EQ(fLog, (std::vector<std::string>{"alert 2654", "alert 2652"}));
    (void)due;
    (void)mode1;
}

// The program's own services: without a view, the accounts asked are every
// own account of the program's list (the one a bank-access assistant adds
// its new accounts to), each with one use for the caller; with a view, only
// its selection. The menu's balance query of a new user found none before.
TEST_F(Commands, TheProgramsServicesAskEveryListedOwnAccountWithoutAView)
{
    auto* first = Konto(fAccounts, 10);
    auto* second = Konto(fAccounts, 7);
    bridgetest::TListedAccounts listed;
    listed.fAccounts = {first, second};
    TKontoMessenger* before = gKontoMessenger;
    gKontoMessenger = &listed;
    // This calls the program's own service table, not the fixture's stubs. The global list is put
    // back straight after the call, before anything is checked.
    const std::vector<TEigenkonto*> asked = StandardAusfuehrungsBefehlDienste().ownAccounts(nullptr);
    gKontoMessenger = before;
    EXPECT_EQ(asked, (std::vector<TEigenkonto*>{first, second}));
    for (TEigenkonto* account : asked) {
        auto* counted = static_cast<ausfuehrungtest::CountedAccount*>(account);
        // The service must add exactly one use per account. It is given back here, so that the
        // Drop in TearDown meets the same count as before.
        EXPECT_EQ(counted->fRetains, 1);
        ReleaseEntity(account);
    }
    // No program list: nothing to ask, and no failure.
    gKontoMessenger = nullptr;
    EXPECT_TRUE(StandardAusfuehrungsBefehlDienste().ownAccounts(nullptr).empty());
    gKontoMessenger = before;
}

// A statement query the program's own services make for an account of the
// kernel's access passes the entry's own order check once the bridge says
// online banking is up, and is refused before; the query is no entry of the
// account book yet. Before, every query was refused silently and no
// statement was ever fetched.
TEST_F(Commands, TheProgramsQueryEntriesPassTheirCheckOnceOnlineBankingIsUp)
{
    auto* account = Konto(fAccounts, 10);
    account->fZugangsart = kKernelZugangsart;
    // The check kernel is installed globally for this test and taken out again at its end.
    InstallBridgePruefKernel();
    const AusfuehrungsBefehlDienste standard = StandardAusfuehrungsBefehlDienste();
    const bool ready = gHBCIReady;
    for (const bool up : {false, true}) {
        SCOPED_TRACE(up);
        // Only this flag differs between the two passes. The same kind of query must fail its
        // check with false and pass with true.
        gHBCIReady = up;
        TKontoeintrag* query = standard.newKontostandEintrag(account, 4);
        ASSERT_NE(query, nullptr);
        EXPECT_EQ(query->GetKind(), 20);
        EXPECT_FALSE(query->IsKontobuchEintrag());
        std::string reasons;
        EXPECT_EQ(standard.checkAusfuehrung(query, reasons, 0), up) << reasons;
        ReleaseEntity(query);
    }
    gHBCIReady = ready;
    SetKontoeintragPruefKernel(nullptr);
}

TEST_F(Commands, AnEmptyBalanceQueryRequestShowsNoAlert)
{
    auto* command =
        static_cast<TKontostandabfrageCommand*>(NewObjectOfClass(&TKontostandabfrageCommand::ClassRef()));
    command->InitKontostandabfrageCommand(kCmdKontostandabfrage, nullptr);
    EXPECT_EQ(Run(command), 1);
    // With no accounts at all there is no alert 2654, unlike the request for one account of mode
    // 3; only the empty run's 2652 remains.
    EXPECT_EQ(fLog, std::vector<std::string>{"alert 2652"});
}

// The shell's menu and scripting events reach the commands through the
// bridge's neighbours: 2650 without and 2652 with the balance queries, 2651
// the queries alone, and nothing while a run goes on.
// What the program's other units installed before the bridge for the
// own-accounts list: told of every command that is not the bridge's.
class EarlierListCommands : public EigenkontoListCommands {
public:
    bool IsKernelStarted() override { return false; }
    bool IsOnlineOperationRunning() override { return false; }
    TCommand* MakeCommand(int16_t command, TEntityTextGridView*, const std::vector<TEigenkonto*>&, bool) override
    {
        // The number is recorded and null returned, so the test can tell a command that was passed
        // on from one that was simply dropped.
        fAsked.push_back(command);
        return nullptr;
    }
    std::vector<int16_t> fAsked;
};

TEST_F(Commands, TheShellsExecutionNumbersMakeTheirCommandsOneRunAtATime)
{
    EarlierListCommands earlier;
    // Must come before the bridge is installed, which keeps the commands it finds and passes
    // foreign numbers on to them. Set afterwards, this object would take the bridge's place.
    SetEigenkontoListCommands(&earlier);
    InstallBridgeNachbarn();
    ZentavoCommandNeighbours& shell = CommandNeighbours();
    auto make = [&](int16_t number) {
        ExecutionRequest request;
        request.command = number;
        return shell.MakeExecutionCommand(request);
    };
    struct Case {
        int16_t number;
        bool balanceQueriesOnly;
        bool withQueries;
    };
    for (const Case c : {Case{2650, false, false}, Case{2652, false, true}, Case{2651, true, true}}) {
        // Checked at the start of each round, so it also shows that the run of the round before
        // has ended.
        EXPECT_FALSE(shell.ExecutionRunning());
        auto* command = dynamic_cast<TAusfuehrungsCommand*>(make(c.number));
        ASSERT_NE(command, nullptr) << c.number;
        EXPECT_EQ(dynamic_cast<TKontostandabfrageCommand*>(command) != nullptr, c.balanceQueriesOnly) << c.number;
        EXPECT_EQ(command->fWithBalanceQueries, c.withQueries) << c.number;
        EXPECT_TRUE(shell.ExecutionRunning());
        // Through the shell a second request gives null, not the failure -108 that the command's
        // own init raises.
        EXPECT_EQ(make(2650), nullptr);
        EXPECT_EQ(make(2651), nullptr);
        Run(command);
    }
    // No run is going on here, so the null comes from the number itself, which is none of the
    // three.
    EXPECT_EQ(make(2653), nullptr);
    // The assistants and the card reading are offered only once the kernel
    // found its folders at start.
    const bool ready = gHBCIReady;
    for (const bool state : {false, true}) {
        gHBCIReady = state;
        EXPECT_EQ(shell.OnlineBankingAvailable(), state);
    }
    gHBCIReady = ready;
    // The own-accounts list's balance query: a query command for the list's
    // selection, none while a run goes on, none for commands of others.
    EigenkontoListCommands* list = GetEigenkontoListCommands();
    ASSERT_NE(list, nullptr);
    TEntityTextGridView grid;
    auto* query = dynamic_cast<TKontostandabfrageCommand*>(list->MakeCommand(2651, &grid, {}, false));
    ASSERT_NE(query, nullptr);
    // The list's query is not limited to accounts that are due; it asks for what was selected.
    EXPECT_FALSE(query->fNurFaellige);
    EXPECT_TRUE(list->IsOnlineOperationRunning());
    EXPECT_EQ(list->MakeCommand(2651, &grid, {}, false), nullptr);
    Run(query);
    EXPECT_FALSE(list->IsOnlineOperationRunning());
    EXPECT_EQ(list->MakeCommand(2290, &grid, {}, false), nullptr);
    // Only 2290 arrived. Neither 2651 was passed on, not even the one turned down during the run.
    EXPECT_EQ(earlier.fAsked, std::vector<int16_t>{2290}) << "the others' commands go on to them";
    // "earlier" lives only in this test, so the global pointers that lead to it are cleared before
    // it goes.
    SetEigenkontoListCommands(nullptr);
    SetKontoeintragPruefKernel(nullptr);
    SetZentavoCommandNeighbours(nullptr);
}

} // namespace bridge_command_test
