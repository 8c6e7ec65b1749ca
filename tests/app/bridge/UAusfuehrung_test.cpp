// The order execution's handler: the collective decision per own account,
// the booking of status reports into lines and entries, the phases of a run
// with a failure forced in each, changes of user data and accesses that
// the bank reports, and the answers of account queries.
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <sstream>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AusfuehrungTestKonten.h"
#include "BridgeDialogSteps.h"
#include "BridgeRequestRecords.h"
#include "BridgeTestAccounts.h"
#include "BridgeViewEnvironment.h"
#include "MemoryPreferences.h"
#include "UAssistent.h"
#include "UButtons.h"
#include "UHBCIZugangChanges.h"
#include "UStaticText.h"
#include "PythonScripts.h"
#include "CStr255_AC.h"
#include "HBCIUmsatzRecords.h"
#include "UAusfuehrung.h"
#include "UFailure.h"
#include "UKontoeintragMeldesatz.h"
#include "UHBCIJobsForReuse.h"
#include "UHBCISync.h"
#include "UWaehrungCode.h"
#include "UZugangKeys.h"

namespace bridge_ausfuehrung_test {

using ausfuehrungtest::CountedAccount;
using ausfuehrungtest::NewCountedAccount;
using ausfuehrungtest::NewTestEntry;
using ausfuehrungtest::TestEntry;
using ausfuehrungtest::ZugangWerte;

// Exercises the output handler that carries out bank orders, with recording lambdas in place of
// the kernel, the synchronisation, the job functions and the balance services. FakeRun scripts
// what the kernel answers and logs calls in order, while RecordingCommand collects the resulting
// lines and windows. The Execution fixture installs these services before each test and restores
// them afterwards. HandlerChanges builds on it but puts the handler's own change records, dialogs
// and stored answers back in. kToday is just a recognisable value handed out by the fake clock and
// checked where entries are booked.
constexpr DMYLongValue kToday = 20260115;

// A currency text into a record's short string.
void SetShortText(unsigned char* target, std::string_view text)
{
    target[0] = static_cast<unsigned char>(text.size());
    std::copy(text.begin(), text.end(), target + 1);
}

// One call to the command, flattened for comparison. For "sammel" the fields shift: entry is the
// first of the collective, primary holds both success texts joined by a bar, and secondary holds
// the collective's text.
struct Line {
    std::string what; // "fehler", "ok", "sammel"
    TKontoeintrag* entry = nullptr;
    std::string primary, secondary;
    bool lock = false;
    size_t count = 0;
    uint32_t currency = 0;
};

// Stands in for the command that owns the run: nothing is booked, each call is only noted, so a
// test can compare the lines in the order the handler produced them.
class RecordingCommand : public AusfuehrungsCommand {
public:
    void AddFehler(TKontoeintrag* entry, const std::string& text, bool lock) override
    {
        fLines.push_back({"fehler", entry, text, "", lock, 0, 0});
    }
    void SetEntryAusgefuehrt(TKontoeintrag* entry, const std::string& primary, const std::string& secondary,
                             DMYLongValue today) override
    {
        // Checked here rather than in the tests, so each success line also proves that the run's
        // date was passed on.
        EXPECT_EQ(today, kToday);
        fLines.push_back({"ok", entry, primary, secondary, false, 0, 0});
    }
    void BookSammelauftrag(const std::vector<TKontoeintrag*>& entries, const std::string& text, uint32_t currency,
                           const std::string& primary, const std::string& secondary, DMYLongValue) override
    {
        // Taking front() relies on the handler never booking a collective without entries.
        fLines.push_back({"sammel", entries.front(), primary + "|" + secondary, text, false, entries.size(),
                          currency});
    }
    // Keeps the bare pointer. Tests pass made-up window addresses, so nothing here may look into
    // them.
    void AddWindow(TWindow* window) override { fWindows.push_back(window); }
    std::vector<Line> fLines;
    std::vector<TWindow*> fWindows;
};

// The handler with the code itself as a line's text, so that the lines show
// which code they carry.
class CodeTextHandler : public THBCIAusfuehrungsOutputHandler {
public:
    // The fixture's CodeText builds the same form, so code -128 is expected as "code -128"
    // whatever the resource texts say.
    void FormatMessageText(int32_t error, std::string& text) override { text = "code " + std::to_string(error); }
};

// Each inner list is the entries of one account, as the build phase wants them; EachEntry walks
// the same lists flat and in the same order.
class ListHierarchy : public AusfuehrHierarchie {
public:
    void EachEntry(const std::function<void(TKontoeintrag*)>& action) override
    {
        for (const auto& list : fLists)
            for (TKontoeintrag* entry : list)
                action(entry);
    }
    void EachKontoList(const std::function<void(const std::vector<TKontoeintrag*>&)>& action) override
    {
        for (const auto& list : fLists)
            action(list);
    }
    std::vector<std::vector<TKontoeintrag*>> fLists;
};

// The kernel of a run and everything around it, recording what happens.
struct FakeRun {
    // Calls in the order they happened; the tests compare it whole or count single lines in it.
    std::vector<std::string> log;
    int32_t resetResult = 0, executeResult = 0;
    // Runs inside kernelExecute, which is the place from which a test can send status reports as
    // the kernel would.
    std::function<void()> duringExecute;
    THBCIOutputHandler* installedDuringExecute = nullptr;
    // A RefCon without a job here counts as an order that was not sent.
    std::map<int32_t, CHBCIJob*> jobs;                        // by RefCon
    std::map<int32_t, std::pair<int16_t, std::string>> results; // by RefCon
    // An entry here wins over results and makes reading that order's result fail with the given
    // code.
    std::map<int32_t, int32_t> resultCodes;
    struct Item {
        // -1 marks an item whose reading fails, which tests that one unreadable item does not end
        // the collective.
        int32_t refCon;
        int16_t status;
        std::string text;
    };
    std::vector<Item> sammelItems;
    std::string sammelText = "Sammler 3 Posten";
    // Empty by default, so the user data allow no collective job and the run tests get single
    // orders.
    std::set<std::string> updAllowed;
    bool auftragsartErlaubt = true;
    int16_t sammelAb = -1;
    int32_t schwelle = 0; // 0: never a summary by threshold
    int pendingEvents = 0;
    int16_t preferenceNewUPD = 0;

    // The lambdas hold this and read the fields when called, so a test can change a field after
    // installing them. Assigning a fresh FakeRun to the fixture's member keeps the same object and
    // only resets its values.
    AusfuehrungsDienste Dienste()
    {
        AusfuehrungsDienste d = StandardAusfuehrungsDienste();
        // Every entry's order is taken; which order each gets is the
        // order segments' tests' business.
        d.addKernelAuftrag = [](CHBCIJob*, const KernelAuftrag&) { return 0; };
        d.kernelReset = [this](bool close) {
            log.push_back(close ? "reset 1" : "reset 0");
            // Only the opening reset can be made to fail. The closing one answers 0, so a forced
            // failure does not also disturb the clean-up being checked.
            return close ? 0 : resetResult;
        };
        d.kernelExecute = [this](int16_t) {
            log.push_back("execute");
            // Noted before the hook runs, to show that the handler was installed for the time of
            // the kernel call.
            installedDuringExecute = gHBCIOutputHandler;
            if (duringExecute)
                duringExecute();
            return executeResult;
        };
        d.jobQueue = [this](CHBCIJob* job) {
            // A job is named by its address as a decimal number: the first created job, 0x100,
            // appears as "queue 256" and the second, 0x200, as "queue 512".
            log.push_back("queue " + std::to_string(reinterpret_cast<uintptr_t>(job)));
            return 0;
        };
        d.findJobByRefCon = [this](int32_t refCon) -> CHBCIJob* {
            auto it = jobs.find(refCon);
            return it != jobs.end() ? it->second : nullptr;
        };
        d.getOrderResult = [this](int32_t refCon, int16_t& status, std::string& text) {
            if (auto code = resultCodes.find(refCon); code != resultCodes.end())
                return code->second;
            auto it = results.find(refCon);
            // An order without a scripted result answers -32001 and leaves status and text
            // untouched.
            if (it == results.end())
                return -32001;
            status = it->second.first;
            text = it->second.second;
            return 0;
        };
        d.sammlerGetInfo = [this](int32_t, int32_t& count, std::string& text) {
            count = static_cast<int32_t>(sammelItems.size());
            text = sammelText;
            return 0;
        };
        d.sammlerGetItem = [this](int32_t, int32_t index, int32_t& refCon, int16_t& status, std::string& text) {
            // Items count from 1 to the number of items; anything outside is refused with the same
            // code as an unreadable item.
            if (index < 1 || index > static_cast<int32_t>(sammelItems.size()))
                return -32511;
            const Item& item = sammelItems[size_t(index - 1)];
            if (item.refCon == -1)
                return -32511;
            refCon = item.refCon;
            status = item.status;
            text = item.text;
            return 0;
        };
        d.getAuftragsID = [](CHBCIJob*, int32_t refCon, std::string& id) {
            // The id contains the RefCon it was asked for, so a test can tell whether an entry got
            // its own order's id or its collective's.
            id = "ID-" + std::to_string(refCon);
            return 0;
        };
        d.updIsJobAllowed = [this](TEigenkonto*, const char* code) { return updAllowed.count(code) > 0; };
        d.auftragsartErlaubt = [this](TEigenkonto*, int16_t, int16_t) { return auftragsartErlaubt; };
        d.sammelAbAnzahl = [this](TEigenkonto*) { return sammelAb; };
        // Only 400 is translated, to -128; other codes pass through, which lets the tests force a
        // code and find it again in a line.
        d.mapError = [](int32_t code) { return code == 400 ? -128 : code; };
        d.registerCID = [this](uint32_t type, int16_t counter, int32_t count) {
            EXPECT_EQ(type, kIDCounterType);
            EXPECT_EQ(counter, 2300);
            // The count is logged, so the expected line "reserve 50" also fixes how many ids a run
            // reserves.
            log.push_back("reserve " + std::to_string(count));
        };
        d.unregisterCID = [this](uint32_t, int16_t) { log.push_back("end reserve"); };
        d.openAbrufDocument = [this] { log.push_back("retrieval document"); };
        d.executionMode = [] { return int16_t{0}; };
        d.processPendingEvents = [this] { ++pendingEvents; };
        d.today = [] { return kToday; };
        // The key is ignored: whichever short preference the handler asks for, it gets the stored
        // answer about new user data.
        d.preferenceShort = [this](const char*) { return preferenceNewUPD; };
        d.statusMessage = [](THBCIOutputHandler*, const std::string&) {};
        // The entry's additional text serves as the place for the bank's id, where the tests can
        // read it.
        d.setBankAuftragsID = [](TKontoeintrag* entry, const std::string& id) { entry->fZusatztext = id; };
        d.reachesEinzelbuchungSchwelle = [this](TKontoeintrag*, int32_t count) {
            // With a threshold of 3, two entries are below it and three reach it; 0 switches the
            // rule off.
            return schwelle > 0 && count >= schwelle;
        };
        d.sammelText = [](TKontoeintrag*) { return std::string("Spalte1 Spalte2"); };
        return d;
    }
};

// Installs the whole set of replaced services around one handler and owns the accounts and entries
// a test makes. Tests that change a service in between can ignore the setter's return value, since
// the original is already kept here.
class Execution : public ::testing::Test {
protected:
    void SetUp() override
    {
        entitytest::StartEntityUnit();
        // Drops the RefCons that earlier tests may have left, so the numbers handed out here
        // belong to this test's entries.
        ReleaseAllKernelContexts();
        fPreviousDienste = SetAusfuehrungsDienste(fRun.Dienste());
        HBCISyncDienste sync = StandardHBCISyncDienste();
        sync.preferenceShort = [this](const char*) { return fSyncPreference; };
        // No bank parameter data exist for any access, so a run has a reason to synchronise;
        // whether it does is then decided by the stored answer in fSyncPreference.
        sync.bpdExists = [](int32_t, int32_t, const std::string&) { return false; };
        sync.statusMessage = [](THBCIOutputHandler*, const std::string&) {};
        // The comma operator sets the flag and then answers 0 for success.
        sync.needsKundenSystemID = [](int16_t, bool& f) { return f = false, 0; };
        sync.isTwoStepTANProcedure = [](int16_t, bool& f) { return f = false, 0; };
        sync.updateBPDAndUPD = [this](TEigenkonto*) {
            fRun.log.push_back("synchronise");
            return 0;
        };
        sync.ownAccountCount = []() -> int16_t { return 0; };
        fPreviousSync = SetHBCISyncDienste(sync);
        HBCIJobKernel jobs = StandardHBCIJobKernel();
        jobs.jobCreate = [this](int32_t, const unsigned char*) {
            fRun.log.push_back("job");
            // Jobs get the addresses 0x100, 0x200 and so on. The counter belongs to the fixture,
            // so resetting fRun within a test does not restart it.
            return reinterpret_cast<CHBCIJob*>(uintptr_t(0x100 * ++fJobCount));
        };
        jobs.jobAddUser = [](CHBCIJob*, int32_t, const unsigned char*, const unsigned char*, const unsigned char*,
                             int16_t, bool) { return 0; };
        jobs.mapError = [](int32_t code) { return code; };
        fPreviousJobs = SetHBCIJobKernel(jobs);
        fPreviousAenderungen = SetZugangAenderungen(Aenderungen());
        // Sets the standard balance services, so a test that replaces some of them starts from a
        // known state.
        fPreviousSaldo = SetSaldoDienste(StandardSaldoDienste());
        fHandler = new CodeTextHandler();
        fHandler->InitAusfuehrungsOutputHandler(&fCommand, false);
        // Noted after the handler has been set up. Execute installs its handler for the run only
        // and has to bring this value back, also after a failure.
        fPreviousHandler = gHBCIOutputHandler;
    }
    void TearDown() override
    {
        // Checked for each test of the fixture, so a run that leaves its handler installed fails
        // wherever it happens.
        EXPECT_EQ(gHBCIOutputHandler, fPreviousHandler);
        fHandler->Free();
        SetSaldoDienste(fPreviousSaldo);
        SetZugangAenderungen(fPreviousAenderungen);
        SetHBCIJobKernel(fPreviousJobs);
        SetHBCISyncDienste(fPreviousSync);
        SetAusfuehrungsDienste(fPreviousDienste);
        // The contexts refer to entries, so they are dropped before the entries, and the entries
        // before the accounts they were made with.
        ReleaseAllKernelContexts();
        for (TestEntry* entry : fEntries)
            ReleaseEntity(entry);
        for (CountedAccount* account : fAccounts)
            account->Drop();
    }
    // Change services that keep the pending records in the fixture and write each step into
    // fChanges, so the tests can check the order of record, question and assistant without a
    // dialog.
    ZugangAenderungen Aenderungen()
    {
        ZugangAenderungen a = StandardZugangAenderungen();
        a.pendingUPDChange = [this](THBCIOutputHandler*, ZugangAenderungen::UPDRecord& record) {
            // Without a record the output parameter stays unchanged and the answer is false;
            // otherwise a copy is handed out and the record stays pending.
            if (!fUPDRecord)
                return false;
            record = *fUPDRecord;
            return true;
        };
        a.newUPDChangeRecord = [this](THBCIOutputHandler*, const ZugangAenderungen::UPDRecord& record) {
            fUPDRecord = record;
            fChanges.push_back("upd record " + std::to_string(record.change));
        };
        a.zugangChangePending = [this](THBCIOutputHandler*) { return fZugangRecord; };
        a.newZugangChangeRecord = [this](THBCIOutputHandler*, const ZugangAenderungen::ZugangRecord& r) {
            fZugangRecord = true;
            fChanges.push_back("access record " + r.newUserID + "/" + r.newKundenID);
        };
        a.zugangChangeDialog = [this](THBCIOutputHandler*) {
            fChanges.push_back("access dialog");
            // The scripted decision of the user: true accepts the changed access, false declines
            // it.
            return fConfirm;
        };
        a.freeZugangChangeRecord = [this](THBCIOutputHandler*) {
            fZugangRecord = false;
            fChanges.push_back("access record freed");
        };
        a.runZugangChangeAssistant = [this](THBCIOutputHandler*) { fChanges.push_back("access assistant"); };
        a.confirmDialog = [this](THBCIOutputHandler*, const std::array<std::string, 5>& texts, int16_t view,
                                 const char* key, int16_t) -> int16_t {
            EXPECT_STREQ(key, kPrefSyncNewUPD);
            // The logged view number tells the two questions apart: 3137 is asked during a run and
            // 3136 after it. The two texts are the bank code and the user.
            fChanges.push_back("ask " + std::to_string(view) + " " + texts[0] + " " + texts[1]);
            return fDialogAnswer;
        };
        a.updateKontenOfZugang = [this](THBCIOutputHandler*, const std::string& bank, const std::string& user) {
            fChanges.push_back("update accounts " + bank + " " + user);
        };
        a.openKontoAssistent = [this](const std::string& bank, const std::string& user) {
            fChanges.push_back("assistant " + bank + " " + user);
            return 0;
        };
        return a;
    }
    // Accounts made from equal ZugangWerte belong to the same access, which is how a test gets two
    // accounts sharing one job; the fixture drops them at the end.
    CountedAccount* Account(const ZugangWerte& z = ZugangWerte(), const std::string& number = "1234567")
    {
        fAccounts.push_back(NewCountedAccount(z, number));
        return fAccounts.back();
    }
    // A null account is allowed and gives an entry whose own account cannot be found.
    TestEntry* Entry(TEigenkonto* account, int16_t kind, int16_t orderType = 0)
    {
        fEntries.push_back(NewTestEntry(account, kind, orderType));
        return fEntries.back();
    }
    // The number under which the kernel knows the entry. The tests rely on getting the same number
    // when they ask again for the same entry.
    int32_t Ref(TKontoeintrag* entry) { return KontoToKernelContext(entry); }
    static std::string CodeText(int32_t code) { return "code " + std::to_string(code); }
    int Count(const std::string& what, const std::string& entry = "")
    {
        int n = 0;
        // Each comparison adds 0 or 1. With an entry name given, the line "what entry" counts as
        // well.
        for (const std::string& line : fRun.log)
            n += line == what || (!entry.empty() && line == what + " " + entry);
        return n;
    }

    FakeRun fRun;
    RecordingCommand fCommand;
    THBCIAusfuehrungsOutputHandler* fHandler = nullptr;
    THBCIOutputHandler* fPreviousHandler = nullptr;
    AusfuehrungsDienste fPreviousDienste;
    HBCISyncDienste fPreviousSync;
    HBCIJobKernel fPreviousJobs;
    ZugangAenderungen fPreviousAenderungen;
    SaldoDienste fPreviousSaldo;
    // By default the user has chosen never to synchronise, so runs go straight from building the
    // orders to sending them.
    int16_t fSyncPreference = kSyncNie;
    int fJobCount = 0;
    // Empty means that no change is pending; the recording services read and replace it.
    std::optional<ZugangAenderungen::UPDRecord> fUPDRecord;
    bool fZugangRecord = false;
    bool fConfirm = false;
    int16_t fDialogAnswer = kSyncNie;
    std::vector<std::string> fChanges;
    std::vector<CountedAccount*> fAccounts;
    std::vector<TestEntry*> fEntries;
};

// ---- the collective decision

TEST(CollectiveDecision, MinimumCountsCapabilityAndUserDataDecideTogether)
{
    // The rules meet in one flag: enough entries, the collective order type allowed for the
    // account, and the job code allowed by the user data. A minimum of -1 means no collectives
    // however many entries there are, as the row with 50 shows, while 0 is reached even by an
    // empty list.
    struct Case {
        int16_t minimum;
        int entries;
        bool erlaubt;
        bool hksub;
        bool collective;
    } cases[] = {
        {3, 3, true, true, true},   {3, 2, true, true, false},  {2, 2, true, true, true},
        {-1, 3, true, true, false}, {-1, 50, true, true, false}, {3, 3, false, true, false},
        {3, 3, true, false, false}, {0, 0, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.minimum) + " " + std::to_string(c.entries) + " " + std::to_string(c.erlaubt) +
                     std::to_string(c.hksub));
        // All entries are kind 2 with order type 1, a group whose flag is number 2 and whose job
        // code is HKSUB.
        std::vector<std::pair<int16_t, int16_t>> entries(size_t(c.entries), {2, 1});
        std::vector<std::pair<int16_t, int16_t>> askedTypes;
        std::vector<std::string> askedCodes;
        SammlerPruefung pruefung;
        pruefung.minimum = c.minimum;
        pruefung.auftragsartErlaubt = [&](int16_t kind, int16_t type) {
            askedTypes.emplace_back(kind, type);
            return c.erlaubt;
        };
        pruefung.updErlaubt = [&](const char* code) {
            askedCodes.push_back(code);
            return c.hksub && std::string(code) == "HKSUB";
        };
        TKontoSubmitContext context;
        // Filled with true so that the decision has to clear the flags it does not grant, not just
        // set the others.
        context.sammler.fill(true);
        EntscheideSammler(entries, pruefung, context);
        EXPECT_EQ(context.sammler[2], c.collective);
        EXPECT_EQ(context.zaehler[0], c.entries);
        for (size_t flag = 0; flag < context.sammler.size(); ++flag)
            if (flag != 2)
                EXPECT_FALSE(context.sammler[flag]) << flag;
        // When a minimum applies and the type is allowed, the account must really have been asked;
        // in the other rows the question may be skipped.
        if (c.minimum != -1 && c.erlaubt)
            ASSERT_FALSE(askedTypes.empty());
        // The question concerns the collective's order type: for single type 1 that is 3, not 1.
        if (!askedTypes.empty())
            EXPECT_EQ(askedTypes.front(), (std::pair<int16_t, int16_t>{2, 3}));
    }
}

TEST(CollectiveDecision, EveryCountedKindAndOrderTypeFindsItsGroup)
{
    // kind, single order type, flag, collective order type, job code
    const struct {
        int16_t kind, type;
        int flag;
        int16_t collective;
        const char* code;
    } groups[] = {
        {2, 1, 2, 3, "HKSUB"},   {3, 1, 3, 3, "HKSLA"},   {2, 4, 0, 5, "HKTSE"},   {3, 4, 1, 5, "HKSLE"},
        {2, 7, 4, 8, "HKDTE"},   {9, 34, 5, 35, "HKCCM"}, {9, 38, 8, 39, "HKCME"}, {11, 34, 6, 35, "HKCDD"},
        {11, 36, 7, 37, "HKBDD"}, {11, 38, 9, 39, "HKDME"}, {11, 40, 10, 41, "HKBME"}, {9, 44, 11, 45, "HKCMU"},
        {11, 42, 12, 43, "HKDMC"},
    };
    for (const auto& g : groups) {
        SCOPED_TRACE(g.code);
        EXPECT_EQ(SammelAuftragsart(g.type), g.collective);
        // Exactly as many entries as the minimum of 2, so a single miscounted one would lose the
        // group its flag.
        std::vector<std::pair<int16_t, int16_t>> entries(2, {g.kind, g.type});
        // One entry of another kind of the same order type does not count.
        entries.emplace_back(g.kind == 2 ? 3 : 2, g.type);
        SammlerPruefung pruefung;
        pruefung.minimum = 2;
        // Says yes to this group's kind and collective type only. Asking with the single type or a
        // neighbouring kind gets a no and leaves the flag false.
        pruefung.auftragsartErlaubt = [&](int16_t kind, int16_t type) {
            return kind == g.kind && type == g.collective;
        };
        pruefung.updErlaubt = [&](const char* code) { return std::string(code) == g.code; };
        TKontoSubmitContext context;
        EntscheideSammler(entries, pruefung, context);
        // Exactly one flag may be set, so two groups that share a counter or a flag show up here.
        for (size_t flag = 0; flag < context.sammler.size(); ++flag)
            EXPECT_EQ(context.sammler[flag], int(flag) == g.flag) << flag;
    }
    // Counted collective entries and uncounted ones.
    EXPECT_EQ(ZaehlerIndex(9, 45), 20);
    EXPECT_EQ(ZaehlerIndex(11, 43), 19);
    EXPECT_EQ(ZaehlerIndex(20, 0), -1);
    EXPECT_EQ(ZaehlerIndex(2, 3), -1);
    // A type without a collective form comes back unchanged.
    EXPECT_EQ(SammelAuftragsart(46), 46);
}

// ---- status reports

TEST_F(Execution, SingleStatusReportsBecomeLinesLocksAndOrderIds)
{
    // Status 0 locks the entry, 1 is a success, 2 an error that locks, and 3 an error that does
    // not. A balance query, kind 20, is neither locked nor booked as a success. An empty success
    // text is replaced by -3 for a SEPA order of the file way, which takes both way 2 and a type
    // above 33, and by -4 otherwise: way 2 with type 1 still gives -4.
    struct Case {
        const char* what;
        int16_t kind;
        int16_t status;
        const char* text;
        int16_t way;       // the entry's execution way
        int16_t orderType; // above 33 with way 2: a SEPA file order
        bool known;
        const char* line; // "", "ok", "fehler"
        const char* primary;
        const char* secondary;
        bool lock;
        bool locked;
        const char* id;
    } cases[] = {
        {"status 0 locks silently", 2, 0, "", 4, 1, true, "", "", "", false, true, ""},
        {"executed, empty text", 2, 1, "", 4, 1, true, "ok", "-4", "-4", false, false, "ID-"},
        {"executed SEPA file order", 9, 1, "", 2, 34, true, "ok", "-3", "-3", false, false, "ID-"},
        {"executed SEPA file debit", 11, 1, "", 2, 36, true, "ok", "-3", "-3", false, false, "ID-"},
        {"SEPA order sent online", 9, 1, "", 4, 34, true, "ok", "-4", "-4", false, false, "ID-"},
        {"domestic order of the file way", 2, 1, "", 2, 1, true, "ok", "-4", "-4", false, false, "ID-"},
        {"executed with the bank's text", 2, 1, "Auftrag angenommen", 2, 34, true, "ok", "Auftrag angenommen", "",
         false, false, "ID-"},
        {"refused and locked", 2, 2, "Konto gesperrt", 4, 1, true, "fehler", "Konto gesperrt", "", true, false, ""},
        {"refused", 2, 3, "Abgelehnt", 4, 1, true, "fehler", "Abgelehnt", "", false, false, ""},
        {"balance query executed", 20, 1, "", 4, 0, true, "", "", "", false, false, ""},
        {"balance query status 0", 20, 0, "", 4, 0, true, "", "", "", false, false, ""},
        {"balance query refused", 20, 2, "Nein", 4, 0, true, "fehler", "Nein", "", false, false, ""},
        {"unknown order refused", 2, 2, "Fremd", 4, 1, false, "fehler", "Fremd", "", true, false, ""},
        {"unknown order executed", 2, 1, "", 4, 1, false, "", "", "", false, false, ""},
    };
    CountedAccount* account = Account();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fCommand.fLines.clear();
        SetAusfuehrungsDienste(fRun.Dienste());
        TestEntry* entry = Entry(account, c.kind, c.orderType);
        entry->fStatus = c.way;
        // For the unknown order the number is moved to one that belongs to no entry of this test.
        const int32_t ref = c.known ? Ref(entry) : Ref(entry) + 2;
        // The job is there even for the refused orders, so an id that stays empty there comes from
        // the status and not from a missing job.
        fRun.jobs[ref] = reinterpret_cast<CHBCIJob*>(uintptr_t(0x500));
        CStr255_AC text(std::string_view(c.text));
        EXPECT_EQ(fHandler->ReportStatus(ref, c.status, false, text.Pascal()), 0);
        if (std::string(c.line).empty()) {
            EXPECT_TRUE(fCommand.fLines.empty());
        } else {
            ASSERT_EQ(fCommand.fLines.size(), 1u);
            const Line& line = fCommand.fLines[0];
            EXPECT_EQ(line.what, c.line);
            // A refusal that matches no entry still has to reach the user, as a line without an
            // entry.
            EXPECT_EQ(line.entry, c.known ? entry : nullptr);
            EXPECT_EQ(line.primary, c.primary);
            EXPECT_EQ(line.secondary, c.secondary);
            EXPECT_EQ(line.lock, c.lock);
        }
        EXPECT_EQ(entry->fGesperrt, c.locked);
        // Only a success stores the order id; a refused or unknown order leaves the field empty.
        EXPECT_EQ(entry->fZusatztext, std::string(c.id).empty() ? "" : "ID-" + std::to_string(ref));
    }
}

TEST_F(Execution, WithoutACommandAReportChangesNothing)
{
    THBCIAusfuehrungsOutputHandler* alone = static_cast<THBCIAusfuehrungsOutputHandler*>(
        NewObjectOfClass(&THBCIAusfuehrungsOutputHandler::ClassRef()));
    alone->InitAusfuehrungsOutputHandler(nullptr, false);
    TestEntry* entry = Entry(Account(), 2, 1);
    // Status 0 would lock the entry if there were a command, so the check below has something to
    // catch. The report's text may be null.
    EXPECT_EQ(alone->ReportStatus(Ref(entry), 0, false, nullptr), 0);
    EXPECT_FALSE(entry->fGesperrt);
    alone->Free();
}

TEST_F(Execution, CollectiveItemsTakeTheCollectiveOrderTypeAndOneSummaryOrLinePerEntry)
{
    CountedAccount* account = Account();
    // Scheduled collectives, types 5 and 39, are booked as one summary even with the threshold
    // off. For type 35 the threshold decides: with 3, two items give two lines and three items
    // give one summary.
    struct Case {
        const char* what;
        int16_t kind, type, collectiveType;
        int items;
        int32_t schwelle;
        bool summary;
    } cases[] = {
        {"scheduled transfers: summary", 2, 4, 5, 3, 0, true},
        {"scheduled SEPA transfers: summary", 9, 38, 39, 2, 0, true},
        {"SEPA transfers under the threshold: lines", 9, 34, 35, 2, 3, false},
        {"SEPA transfers at the threshold: summary", 9, 34, 35, 3, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fCommand.fLines.clear();
        fRun.schwelle = c.schwelle;
        fRun.sammelItems.clear();
        std::vector<TestEntry*> entries;
        for (int i = 0; i < c.items; ++i) {
            entries.push_back(Entry(account, c.kind, c.type));
            fRun.sammelItems.push_back({Ref(entries.back()), 1, ""});
        }
        SetAusfuehrungsDienste(fRun.Dienste());
        // A number of the collective's own, not that of any entry here; the third argument of the
        // report marks it as a collective.
        const int32_t sammler = 0x7770;
        fRun.jobs.clear();
        EXPECT_EQ(fHandler->ReportStatus(sammler, 1, true, nullptr), 0);
        for (TestEntry* entry : entries) {
            // Entries sent as a collective end with the collective's order type, so a scheduled
            // transfer goes from 4 to 5.
            EXPECT_EQ(entry->GetAuftragsart(), c.collectiveType);
            EXPECT_EQ(entry->fZusatztext, "") << "without a job the collective has no order id";
        }
        if (c.summary) {
            ASSERT_EQ(fCommand.fLines.size(), 1u);
            EXPECT_EQ(fCommand.fLines[0].what, "sammel");
            EXPECT_EQ(fCommand.fLines[0].count, size_t(c.items));
            // The entry's own text comes first, then a blank, then the text the kernel gives for
            // the collective.
            EXPECT_EQ(fCommand.fLines[0].secondary, "Spalte1 Spalte2 Sammler 3 Posten");
            EXPECT_EQ(fCommand.fLines[0].primary, "-4|-4");
            EXPECT_EQ(fCommand.fLines[0].currency, kWaehrungEUR);
        } else {
            ASSERT_EQ(fCommand.fLines.size(), size_t(c.items));
            for (const Line& line : fCommand.fLines)
                EXPECT_EQ(line.what, "ok");
        }
    }
}

TEST_F(Execution, CollectiveReportsLockRefuseAndStoreTheCollectivesOrderId)
{
    CountedAccount* account = Account();
    TestEntry* booked = Entry(account, 9, 38);
    TestEntry* locked = Entry(account, 9, 38);
    TestEntry* refused = Entry(account, 9, 38);
    // Orders of the SEPA file way.
    for (TestEntry* entry : {booked, locked, refused})
        entry->fStatus = 2;
    // Four items but only three entries: the second cannot be read and is passed over, and the
    // items after it are still handled.
    fRun.sammelItems = {{Ref(booked), 1, ""}, {-1, 1, ""}, {Ref(locked), 2, "gesperrt"}, {Ref(refused), 3, "nein"}};
    const int32_t sammler = 0x8880;
    fRun.jobs[sammler] = reinterpret_cast<CHBCIJob*>(uintptr_t(0x900));
    SetAusfuehrungsDienste(fRun.Dienste());
    fHandler->ReportStatus(sammler, 1, true, nullptr);
    EXPECT_EQ(booked->GetAuftragsart(), 39);
    // The id is that of the collective order, since the bank knows only the collective and not its
    // items.
    EXPECT_EQ(booked->fZusatztext, "ID-" + std::to_string(sammler));
    // Only an executed item takes the collective type; a refused one keeps 38 and can be sent
    // again as a single order.
    EXPECT_EQ(locked->GetAuftragsart(), 38);
    ASSERT_EQ(fCommand.fLines.size(), 3u);
    // The refusals are written while the items are read and the summary follows once all successes
    // are known, so it is the last line although its item came first.
    EXPECT_EQ(fCommand.fLines[0].what, "fehler");
    EXPECT_TRUE(fCommand.fLines[0].lock);
    EXPECT_FALSE(fCommand.fLines[1].lock);
    // A SEPA file order's collective success texts.
    EXPECT_EQ(fCommand.fLines[2].what, "sammel");
    EXPECT_EQ(fCommand.fLines[2].primary, "-3|-3");

    // Overall status 0 locks every item.
    fCommand.fLines.clear();
    // The items still carry their statuses 1, 2 and 3 from above; with an overall status of 0
    // these no longer count and no line is written.
    fHandler->ReportStatus(sammler, 0, true, nullptr);
    EXPECT_TRUE(fCommand.fLines.empty());
    EXPECT_TRUE(booked->fGesperrt && locked->fGesperrt && refused->fGesperrt);
}

TEST_F(Execution, LongCollectivesLetPendingEventsRunEveryHundredEntries)
{
    CountedAccount* account = Account();
    // With the threshold off, type 34 gives one line for each entry, which makes the loop long
    // enough to reach the hundreds.
    for (int i = 0; i < 250; ++i)
        fRun.sammelItems.push_back({Ref(Entry(account, 9, 34)), 1, ""});
    SetAusfuehrungsDienste(fRun.Dienste());
    fHandler->ReportStatus(0x4440, 1, true, nullptr);
    EXPECT_EQ(fCommand.fLines.size(), 250u);
    // After the 100th and the 200th line, and once at the end.
    EXPECT_EQ(fRun.pendingEvents, 3);
}

// ---- the run

TEST_F(Execution, AnEmptyHierarchyResetsTwiceAndWritesNothing)
{
    ListHierarchy hierarchy;
    fHandler->Execute(hierarchy);
    EXPECT_EQ(Count("reset 0"), 1);
    EXPECT_EQ(Count("reset 1"), 1);
    EXPECT_EQ(Count("job"), 0);
    EXPECT_TRUE(fCommand.fLines.empty());
    // The handler was noted inside kernelExecute, so this also proves that the kernel is called
    // even when there is nothing to send.
    EXPECT_EQ(fRun.installedDuringExecute, fHandler);
}

TEST_F(Execution, TheRunsPhasesInOrderWithOneJobPerAccessQueuedOnce)
{
    ZugangWerte z, other;
    other.user = "kunde2";
    CountedAccount* first = Account(z, "1");
    CountedAccount* second = Account(z, "2");
    CountedAccount* third = Account(other, "3");
    ListHierarchy hierarchy;
    // Three accounts but two accesses: the first two accounts share the access kunde1 and so one
    // job, while the third gets its own.
    hierarchy.fLists = {{Entry(first, 2, 1), Entry(first, 2, 1)}, {Entry(second, 9, 34)}, {Entry(third, 2, 1)}};
    fHandler->Execute(hierarchy);
    // Each job is queued right after it is made and not again when the second account adds its
    // order to it, hence one "queue 256". The retrieval document opens before the kernel executes,
    // and the id reservation is closed before the final reset.
    EXPECT_EQ(fRun.log, (std::vector<std::string>{"reset 0", "job", "queue 256", "job", "queue 512",
                                                  "retrieval document", "execute", "reserve 50", "end reserve",
                                                  "reset 1"}));
    EXPECT_TRUE(fCommand.fLines.empty());
    EXPECT_EQ(fRun.installedDuringExecute, fHandler);
    for (CountedAccount* a : {first, second, third})
        EXPECT_EQ(a->fRetains, a->fReleases);
}

TEST_F(Execution, AFailureInEachPhaseLeavesThePreviousHandlerTheResetAndItsLines)
{
    CountedAccount* account = Account();
    ListHierarchy hierarchy;
    TestEntry* a = Entry(account, 2, 1);
    TestEntry* b = Entry(account, 2, 1);
    hierarchy.fLists = {{a, b}};

    // The first reset fails: its code for every entry, nothing sent.
    fRun.resetResult = -32001;
    fHandler->Execute(hierarchy);
    // No job, no execute and no reservation: after the failed opening only the closing reset
    // remains.
    EXPECT_EQ(fRun.log, (std::vector<std::string>{"reset 0", "reset 1"}));
    ASSERT_EQ(fCommand.fLines.size(), 2u);
    EXPECT_EQ(fCommand.fLines[0].primary, CodeText(-32001));
    EXPECT_EQ(gHBCIOutputHandler, fPreviousHandler);

    // The user cancels the synchronisation: the build phase's lines, then the
    // emptied run still executes.
    fRun = FakeRun();
    fRun.resetResult = 0;
    SetAusfuehrungsDienste(fRun.Dienste());
    fCommand.fLines.clear();
    fSyncPreference = kSyncAbbrechen;
    fHandler->Execute(hierarchy);
    // The build phase's failure closes the kernel with a reset 1 of its own, which is why that
    // line appears twice. No job was made and no retrieval document opened, but execute and the id
    // reservation still run.
    EXPECT_EQ(fRun.log, (std::vector<std::string>{"reset 0", "reset 1", "execute", "reserve 50", "end reserve",
                                                  "reset 1"}));
    ASSERT_EQ(fCommand.fLines.size(), 2u);
    // The cancellation reaches the entries of the account one by one, so b has its own line after
    // a.
    EXPECT_EQ(fCommand.fLines[0].primary, CodeText(-128));
    EXPECT_EQ(fCommand.fLines[1].entry, b);
    EXPECT_EQ(gHBCIOutputHandler, fPreviousHandler);
    // References are given back on the failure path too.
    EXPECT_EQ(account->fRetains, account->fReleases);

    // Memory full while executing: no answer is read.
    fSyncPreference = kSyncNie;
    fRun = FakeRun();
    fRun.executeResult = -108;
    TestEntry* query = Entry(account, 20);
    hierarchy.fLists = {{query}};
    // The query has a job and would be read after a successful run, so only the -108 can keep
    // abrufart from being called.
    fRun.jobs[Ref(query)] = reinterpret_cast<CHBCIJob*>(uintptr_t(0x100));
    bool asked = false;
    SetAusfuehrungsDienste(fRun.Dienste());
    SaldoDienste saldo = StandardSaldoDienste();
    // Serves as a probe: reading an answer begins by asking the account's retrieval mode, so asked
    // tells whether reading was started at all. The same services stay installed for the last part
    // of the test.
    saldo.abrufart = [&](TEigenkonto*) -> int16_t {
        asked = true;
        return 6;
    };
    SetSaldoDienste(saldo);
    fCommand.fLines.clear();
    fHandler->Execute(hierarchy);
    EXPECT_FALSE(asked);
    EXPECT_EQ(Count("end reserve"), 1);
    EXPECT_EQ(fRun.log.back(), "reset 1");

    // A query entry without an own account is its own error line; the
    // answer after it is still read.
    fRun = FakeRun();
    TestEntry* lost = Entry(nullptr, 20);
    TestEntry* after = Entry(account, 20);
    hierarchy.fLists = {{lost, after}};
    // Both queries have a job, so the missing own account is the only thing that sets them apart.
    fRun.jobs[Ref(lost)] = fRun.jobs[Ref(after)] = reinterpret_cast<CHBCIJob*>(uintptr_t(0x100));
    SetAusfuehrungsDienste(fRun.Dienste());
    asked = false;
    fCommand.fLines.clear();
    fHandler->Execute(hierarchy);
    EXPECT_TRUE(asked) << "the entry after the failure is read";
    // Only the first line is fixed; what comes of the second entry's answer is not the point here.
    ASSERT_FALSE(fCommand.fLines.empty());
    EXPECT_EQ(fCommand.fLines[0].entry, lost);
    EXPECT_EQ(fCommand.fLines[0].primary, CodeText(-32532));
    EXPECT_EQ(Count("end reserve"), 1);
    EXPECT_EQ(gHBCIOutputHandler, fPreviousHandler);
}

// Two balance-only accounts in one run: the first's bank balance differs
// from its book and its correction fails (or the retrieval never put the
// correction in); that is the first account's error line, and the second
// account's answer is read and booked all the same.
TEST_F(Execution, AFailingCorrectionLeavesTheLaterAnswersRead)
{
    CountedAccount* first = Account(ZugangWerte(), "1");
    CountedAccount* second = Account(ZugangWerte(), "2");
    // Mode 6 is the balance-only retrieval: the answer is compared with the booked balance and a
    // difference leads to a correction.
    first->fAbrufart = second->fAbrufart = 6;
    const struct {
        const char* what;
        bool installed;
        int32_t failure; // of the first account's correction
        int32_t line;
    } cases[] = {
        {"the correction fails", true, -43, -43},
        {"no correction put in", false, 0, -32531},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestEntry* a = Entry(first, 20);
        TestEntry* b = Entry(second, 20);
        ListHierarchy hierarchy;
        hierarchy.fLists = {{a}, {b}};
        fRun = FakeRun();
        fRun.jobs[Ref(a)] = fRun.jobs[Ref(b)] = reinterpret_cast<CHBCIJob*>(uintptr_t(0x100));
        SetAusfuehrungsDienste(fRun.Dienste());
        std::vector<TEigenkonto*> corrected;
        SaldoDienste saldo = StandardSaldoDienste();
        saldo.abrufart = [](TEigenkonto*) -> int16_t { return 6; };
        saldo.getSaldoAntwort = [](CHBCIJob*, int32_t, HBCISaldoRecord& record) {
            record = HBCISaldoRecord{};
            SetShortText(record.gebuchtWaehrung, "EUR");
            // 100.00 in units is 10000 cents, against 9000 booked, so both accounts need a
            // correction of 1000 cents.
            record.gebuchtSaldo = 100.00;
            record.gebuchtDatum = 20260114;
            return 0;
        };
        saldo.gebuchterSaldo = [](TEigenkonto*, DMYLongValue, uint32_t& currency) {
            currency = kWaehrungEUR;
            return 9000.0;
        };
        // Without this assignment the standard service stays in place, which stands for a
        // retrieval that has not put its correction in.
        if (c.installed)
            saldo.bookSaldoKorrektur = [&](TEigenkonto* account, TKontoeintrag*, uint32_t, DMYLongValue, double,
                                           double) -> TWindow* {
                corrected.push_back(account);
                if (account == first)
                    Failure(c.failure, 0);
                // A made-up address that is only collected by the command, never opened.
                return reinterpret_cast<TWindow*>(uintptr_t(0xABC0));
            };
        SetSaldoDienste(saldo);
        fCommand.fLines.clear();
        fCommand.fWindows.clear();
        fHandler->Execute(hierarchy);
        // With a correction installed only the first account fails. Without one both do, each with
        // its own line.
        ASSERT_EQ(fCommand.fLines.size(), c.installed ? 1u : 2u);
        EXPECT_EQ(fCommand.fLines[0].entry, a);
        EXPECT_EQ(fCommand.fLines[0].primary, CodeText(c.line));
        if (c.installed) {
            EXPECT_EQ(corrected, (std::vector<TEigenkonto*>{first, second}));
            EXPECT_EQ(fCommand.fWindows.size(), 1u) << "the second account's window";
        } else {
            EXPECT_EQ(fCommand.fLines[1].entry, b);
            EXPECT_EQ(fCommand.fLines[1].primary, CodeText(-32531));
        }
    }
}

// Imports the retrieval has not put in give a line that says so, never a
// bare code of their own.
TEST_F(Execution, AnImportNotPutInIsAnErrorLine)
{
    CountedAccount* payPal = Account(ZugangWerte(), "3");
    payPal->fPayPal = true;
    payPal->fHBCI = false;
    CountedAccount* card = Account(ZugangWerte(), "4");
    CountedAccount* giro = Account(ZugangWerte(), "5");
    const struct {
        CountedAccount* account;
        int16_t mode;
    } cases[] = {{payPal, 21}, {card, 8}, {giro, 7}, {giro, 10}};
    // One mode for each import service: PayPal, credit card and the two turnover formats. All
    // other answers are made to succeed, so the missing import is the only possible source of the
    // line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        c.account->fAbrufart = c.mode;
        TestEntry* query = Entry(c.account, 20);
        fRun.jobs[Ref(query)] = reinterpret_cast<CHBCIJob*>(uintptr_t(0x100));
        // The PayPal mode reads two orders, the search under the entry's number and the balance
        // under the next one, so both get a success.
        fRun.results[Ref(query)] = fRun.results[Ref(query) + 1] = {1, ""};
        SetAusfuehrungsDienste(fRun.Dienste());
        SaldoDienste saldo = StandardSaldoDienste();
        saldo.getPayPalBalance = [](CHBCIJob*, int32_t, HBCISaldoRecord& record) {
            record = HBCISaldoRecord{};
            // Euro, because another currency would be refused first and the import would not be
            // reached.
            SetShortText(record.gebuchtWaehrung, "EUR");
            return 0;
        };
        saldo.getKreditkartenSaldo = [](CHBCIJob*, int32_t, double& balance, std::string& currency) {
            balance = 0;
            currency = "EUR";
            return 0;
        };
        SetSaldoDienste(saldo);
        fCommand.fLines.clear();
        fHandler->ReadSaldoAntwort(query);
        ASSERT_EQ(fCommand.fLines.size(), 1u);
        EXPECT_EQ(fCommand.fLines[0].primary, CodeText(-32531));
    }
}

TEST_F(Execution, AConnectionLostBeforeTheFirstOrderGivesOneErrorLinePerEntry)
{
    CountedAccount* account = Account();
    ListHierarchy hierarchy;
    hierarchy.fLists = {{Entry(account, 2, 1), Entry(account, 9, 34)}};
    // The kernel reports every order of the job refused with its text.
    fRun.duringExecute = [&] {
        hierarchy.EachEntry([&](TKontoeintrag* entry) {
            const CStr255_AC text(std::string_view("Verbindung zum Bankrechner abgebrochen"));
            gHBCIOutputHandler->ReportStatus(Ref(entry), 3, false, text.Pascal());
        });
    };
    // The kernel call fails as a whole as well, and that must not add further lines for orders
    // whose refusal has already been reported.
    fRun.executeResult = -32005;
    SetAusfuehrungsDienste(fRun.Dienste());
    fHandler->Execute(hierarchy);
    // One line for each of the two entries, carrying the kernel's text and not a code.
    ASSERT_EQ(fCommand.fLines.size(), 2u);
    for (const Line& line : fCommand.fLines) {
        EXPECT_EQ(line.what, "fehler");
        EXPECT_EQ(line.primary, "Verbindung zum Bankrechner abgebrochen");
    }
}

TEST_F(Execution, AnAccountWithoutJobOrAccountGetsItsCodeAndTheOthersAreSent)
{
    CountedAccount* good = Account();
    ZugangWerte other;
    other.user = "broken";
    CountedAccount* broken = Account(other, "9");
    HBCIJobKernel jobs = StandardHBCIJobKernel();
    jobs.jobCreate = [this](int32_t, const unsigned char*) {
        fRun.log.push_back("job");
        return reinterpret_cast<CHBCIJob*>(uintptr_t(0x100 * ++fJobCount));
    };
    // Fails for the user "broken" only, after that access's job has already been created.
    jobs.jobAddUser = [](CHBCIJob*, int32_t, const unsigned char*, const unsigned char* user, const unsigned char*,
                         int16_t, bool) { return CStr255_AC(user).View() == "broken" ? -32502 : 0; };
    jobs.mapError = [](int32_t code) { return code; };
    SetHBCIJobKernel(jobs);
    ListHierarchy hierarchy;
    TestEntry* orphan = Entry(nullptr, 2, 1);
    hierarchy.fLists = {{Entry(broken, 2, 1)}, {Entry(good, 2, 1)}, {orphan}};
    // Each account's list as the build phase hands it over.
    fHandler->SubmitKontoEntries(hierarchy.fLists[0]);
    fHandler->SubmitKontoEntries(hierarchy.fLists[1]);
    fHandler->SubmitKontoEntries(hierarchy.fLists[2]);
    ASSERT_EQ(fCommand.fLines.size(), 2u);
    EXPECT_EQ(fCommand.fLines[0].primary, CodeText(-32502));
    EXPECT_EQ(fCommand.fLines[1].entry, orphan);
    EXPECT_EQ(fCommand.fLines[1].primary, CodeText(-32532));
    // The failed access used up the first job number, 256, so the good account's job is 512.
    EXPECT_EQ(Count("queue 512"), 1);
}

// ---- changes of user data and accesses

TEST_F(Execution, ChangedUserDataByChangeValueAndStoredAnswer)
{
    // Values 1 and 2 update the accounts at once and 3 is only recorded for later. Value 4 follows
    // the stored answer: 1 stops the run and records, 2 stops it without a record, 3 goes on. With
    // 0 or 4 stored the user is asked, and the answer then counts like a stored one. Values 0 and
    // -1 do nothing.
    struct Case {
        int16_t change;
        int16_t preference;
        int16_t dialog;
        int32_t result;
        std::vector<std::string> changes;
    } cases[] = {
        {1, 0, 0, 0, {"upd record 1", "update accounts 12030000 kunde1"}},
        {2, 0, 0, 0, {"upd record 2", "update accounts 12030000 kunde1"}},
        {3, 0, 0, 0, {"upd record 3"}},
        {4, 1, 0, -128, {"upd record 4"}},
        {4, 2, 0, -128, {}},
        {4, 3, 0, 0, {}},
        {4, 0, 1, -128, {"ask 3137 12030000 kunde1", "upd record 4"}},
        {4, 4, 3, 0, {"ask 3137 12030000 kunde1"}},
        {0, 1, 0, 0, {}},
        {-1, 1, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.change) + "/" + std::to_string(c.preference));
        fChanges.clear();
        // The record outlives a case, so it is cleared to keep one change from being mistaken for
        // the next.
        fUPDRecord.reset();
        fRun.preferenceNewUPD = c.preference;
        fDialogAnswer = c.dialog;
        SetAusfuehrungsDienste(fRun.Dienste());
        EXPECT_EQ(fHandler->UPDsChangedFor("12030000", "kunde1", c.change), c.result);
        EXPECT_EQ(fChanges, c.changes);
    }
}

TEST_F(Execution, ChangesPendingAfterTheRunAreWorkedOff)
{
    ListHierarchy empty;
    // After the run, value 3 asks unless an answer is stored, and only answer 1 opens the
    // assistant. Value 4 was already decided during the run, so its record opens the assistant
    // without a question.
    struct Case {
        int16_t change;
        int16_t preference, dialog;
        std::vector<std::string> changes;
    } cases[] = {
        {3, 0, 1, {"ask 3136 12030000 kunde1", "assistant 12030000 kunde1"}},
        {3, 0, 3, {"ask 3136 12030000 kunde1"}},
        {3, 1, 0, {"assistant 12030000 kunde1"}},
        {3, 2, 0, {}},
        {4, 0, 0, {"assistant 12030000 kunde1"}},
        {5, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        fChanges.clear();
        // Put in directly, as if the change had been reported during a run; the empty hierarchy
        // leaves only the work after it.
        fUPDRecord = ZugangAenderungen::UPDRecord{"12030000", "kunde1", c.change};
        fRun.preferenceNewUPD = c.preference;
        fDialogAnswer = c.dialog;
        SetAusfuehrungsDienste(fRun.Dienste());
        fHandler->Execute(empty);
        EXPECT_EQ(fChanges, c.changes);
    }
    // A pending access change goes first.
    fChanges.clear();
    // The user data record left from the last case has value 5, which starts nothing, so the log
    // shows the access change alone.
    fZugangRecord = true;
    fHandler->Execute(empty);
    EXPECT_EQ(fChanges, (std::vector<std::string>{"access assistant"}));
}

TEST_F(Execution, AChangedAccessStopsTheRunWhenConfirmedExceptWhileSynchronising)
{
    // Empty new values are filled in: a missing user keeps the old one, and a missing customer
    // becomes the user. So "kunde1" with old customer K-77 counts as changed although the bank
    // sent no names. A new version alone also counts, here 220 after 300.
    struct Case {
        const char* what;
        const char* oldUser;
        int32_t newVersion;
        const char* newKunde;
        const char* newUser;
        const char* oldKunde;
        bool confirm;
        int32_t result;
        // The record is written before the question because the dialog works from it. Declining
        // frees it and answers 0; confirming keeps it for the end of the run and answers -128.
        std::vector<std::string> changes;
    } cases[] = {
        {"nothing new", "kunde1", 300, "", "", "kunde1", true, 0, {}},
        {"empty customer is the new user", "kunde1", 300, "", "kunde2", "kunde1", true, -128,
         {"access record kunde2/kunde2", "access dialog"}},
        {"old customer differs from the user", "kunde1", 300, "", "", "K-77", false, 0,
         {"access record kunde1/kunde1", "access dialog", "access record freed"}},
        {"new version", "kunde1", 220, "", "", "kunde1", true, -128, {"access record kunde1/kunde1", "access dialog"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fChanges.clear();
        fConfirm = c.confirm;
        EXPECT_EQ(fHandler->ZugangChangedFor("12030000", c.oldUser, c.newVersion, c.newKunde, c.newUser, 300,
                                             c.oldKunde),
                  c.result);
        EXPECT_EQ(fChanges, c.changes);
    }
    // The same change reported while the access is synchronised.
    fConfirm = true;
    // Starts at 1 so that the expected 0 can only come from the call inside synchronize.
    int32_t during = 1;
    HBCISyncDienste sync = GetHBCISyncDienste();
    sync.isTwoStepTANProcedure = [](int16_t, bool& f) { return f = true, 0; };
    sync.synchronize = [&](TEigenkonto*) {
        during = fHandler->ZugangChangedFor("12030000", "kunde1", 300, "", "kunde2", 300, "kunde1");
        return 0;
    };
    const HBCISyncDienste before = SetHBCISyncDienste(sync);
    SynchronizeZugang(fHandler, Account(), false);
    SetHBCISyncDienste(before);
    // The same confirmed change gave -128 above. While the access is being synchronised it must
    // answer 0, so that the kernel's dialog is not broken off.
    EXPECT_EQ(during, 0);
    // The hook of the return messages marks the handler.
    EXPECT_FALSE(fHandler->fZugangChanged);
    fHandler->ZugangChangeHook();
    EXPECT_TRUE(fHandler->fZugangChanged);
}

// ---- the handler's own change records, its dialogs and the account assistant

// An own account of an access that notes when it is asked to compare
// itself with new user parameter data.
class UPDAccount : public TEigenkonto {
public:
    // Replaces the real comparison by a count, so a test can tell which accounts were reached and
    // how often.
    void PruefeUPDAenderungen(int32_t) override { ++fCompared; }
    int fCompared = 0;
};

// Bank code and user are what identify an account's access here; the caller owns the account and
// releases it with ReleaseEntity.
UPDAccount* NewUPDAccount(int32_t blz, const std::string& user)
{
    entitytest::StartEntityUnit();
    auto* account = new UPDAccount();
    account->IEigenkonto(0, nullptr);
    account->fZugangBLZ = blz;
    account->fBenutzerkennung = user;
    return account;
}

// What the account assistant was opened with.
struct Geoeffnet {
    int16_t window = 0, first = 0, failure = 0;
    int32_t blz = 0;
    std::string user, oldKunde, newUser, newKunde;
    int32_t newVersion = 0;
    std::string oldBLZValue;
};
// Global because the noted assistant frees itself on opening and its record has to survive it. It
// is emptied before each test and by cases that check it again.
std::vector<Geoeffnet> gGeoeffnet;

// The account assistant of the set-up assistants stands in as one that
// notes how it was made and opened, and closes at once.
class TNotedAssistent : public TAssistentHandler {
public:
    // Copies the values out before Free, after which the object may no longer be touched.
    void Open() override
    {
        fGeoeffnet.window = fWindowViewID;
        fGeoeffnet.first = fFirstPanel;
        fGeoeffnet.failure = fFailurePanel;
        GetValue("OldBLZ", fGeoeffnet.oldBLZValue);
        gGeoeffnet.push_back(fGeoeffnet);
        Free();
    }
    Geoeffnet fGeoeffnet;
};

// Both lambdas cast to the noted assistant, which holds because create makes nothing else.
// giveZugang hands over a changed access with old and new names; takeZugang serves new user data
// and needs just the bank code and user.
KontoAssistentStarter NotingStarter()
{
    KontoAssistentStarter starter;
    starter.create = []() -> TAssistentHandler* { return new TNotedAssistent(); };
    starter.giveZugang = [](TAssistentHandler& assistant, int32_t blz, std::string_view oldUser,
                            std::string_view oldKunde, std::string_view newUser, std::string_view newKunde,
                            int32_t newVersion) {
        Geoeffnet& g = static_cast<TNotedAssistent&>(assistant).fGeoeffnet;
        g.blz = blz;
        g.user = oldUser;
        g.oldKunde = oldKunde;
        g.newUser = newUser;
        g.newKunde = newKunde;
        g.newVersion = newVersion;
        return true;
    };
    starter.takeZugang = [](TAssistentHandler& assistant, int32_t blz, std::string_view user) {
        Geoeffnet& g = static_cast<TNotedAssistent&>(assistant).fGeoeffnet;
        g.blz = blz;
        g.user = user;
        return true;
    };
    return starter;
}

// The run with the handler's own pending records and dialogs: questions are
// answered by clicks, remembered answers live in memory preferences, and
// the own accounts are two of the access 12030000/kunde1 among others.
class HandlerChanges : public Execution {
protected:
    static void SetUpTestSuite() { bridgetest::StartBridgeViews(); }
    void SetUp() override
    {
        Execution::SetUp();
        ASSERT_TRUE(bridgetest::MakeBridgeApplication());
        // Set only after the assertion has passed, so TearDown frees an application only when one
        // was made.
        fMadeApplication = true;
        // Replaces the recording services the base has just installed by the standard ones; the
        // base's TearDown still restores the set from before the test.
        SetZugangAenderungen(StandardZugangAenderungen());
        fSavedPreferences = gPreferences;
        gPreferences = &fPreferences;
        InstallRun();
        gGeoeffnet.clear();
        SetKontoAssistentStarter(NotingStarter());
        fSavedMessenger = gKontoMessenger;
        gKontoMessenger = &fOwn;
        // The first and last account match 12030000/kunde1; the second differs in the user and the
        // third in the bank code, so a comparison by only one of the two is noticed.
        for (auto [blz, user] : {std::pair{12030000, "kunde1"}, {12030000, "kunde2"}, {10020030, "kunde1"},
                                 {12030000, "kunde1"}})
            fOwn.fAccounts.push_back(NewUPDAccount(blz, user));
    }
    void TearDown() override
    {
        // The messenger stops pointing at the list before its accounts are released.
        gKontoMessenger = fSavedMessenger;
        for (TEigenkonto* account : fOwn.fAccounts)
            ReleaseEntity(account);
        SetKontoAssistentStarter({});
        gPreferences = fSavedPreferences;
        // The base frees the handler and entries while the application still exists.
        Execution::TearDown();
        if (fMadeApplication)
            bridgetest::FreeBridgeApplication();
    }
    // The run's kernel is the fake one; its remembered answers are the
    // preferences'.
    void InstallRun()
    {
        AusfuehrungsDienste d = fRun.Dienste();
        // Overrides the scripted preference, so that a remembered answer is read from the memory
        // preferences where the dialogs store it.
        d.preferenceShort = StandardAusfuehrungsDienste().preferenceShort;
        SetAusfuehrungsDienste(d);
    }
    // The counts are in the order the accounts were added in SetUp, so {1, 0, 0, 1} means the
    // first and the last.
    std::vector<int> Compared()
    {
        std::vector<int> counts;
        for (TEigenkonto* account : fOwn.fAccounts)
            counts.push_back(static_cast<UPDAccount*>(account)->fCompared);
        return counts;
    }
    void ForgetCompared()
    {
        for (TEigenkonto* account : fOwn.fAccounts)
            static_cast<UPDAccount*>(account)->fCompared = 0;
    }
    int32_t UPDsChanged(int32_t change)
    {
        HBCICallbackRecord request = bridgetest::Request(42, fBank, fUser);
        request.updsChanged.count = change;
        return fHandler->UPDsChanged(request);
    }
    // Only the user varies. The customer is sent empty and the version stays 300, so an empty user
    // reports the access unchanged.
    int32_t ZugangChanged(const char* newUser)
    {
        const bridgetest::Short oldKunde("kunde1"), user(newUser), empty("");
        HBCICallbackRecord request = bridgetest::Request(47, fBank, fUser);
        request.zugangChanged.oldKundenID = oldKunde;
        request.zugangChanged.oldHBCIVersion = 300;
        request.zugangChanged.newUserID = user;
        request.zugangChanged.newKundenID = empty;
        request.zugangChanged.newHBCIVersion = 300;
        return fHandler->ZugangChanged(request);
    }
    // Answers the next question with `button`, "ever" set as asked, and
    // notes the question's text.
    std::unique_ptr<bridgetest::DialogSteps> Click(const char* button, bool ever = false)
    {
        fAsked.clear();
        // Packs the four letters with the first in the highest byte: "OK  " becomes 0x4F4B2020.
        const uint32_t item = (uint32_t(uint8_t(button[0])) << 24) | (uint32_t(uint8_t(button[1])) << 16) |
                              (uint32_t(uint8_t(button[2])) << 8) | uint8_t(button[3]);
        return std::make_unique<bridgetest::DialogSteps>(std::vector<bridgetest::DialogSteps::Step>{
            [this, item, ever](TWindow& window, TDialogView& dialog) {
                if (auto* text = dynamic_cast<TStaticText*>(window.FindSubView(ui::FourCC("text")))) {
                    text->GetText(fAsked);
                    // The view's text still has its placeholders; after this call fAsked reads as
                    // the user sees it, with bank code and user.
                    dialog.SubstituteParameters(fAsked);
                }
                // Set before the dialog is dismissed, since the choice to remember has to be there
                // when the answer is taken. A question without the box is left as it is.
                if (auto* box = dynamic_cast<TCheckBox*>(window.FindSubView(ui::FourCC("ever"))))
                    box->SetState(ever, false);
                dialog.Dismiss(item);
            }});
    }
    // Answers -1 when nothing has been stored, the same mark the case tables use.
    int16_t Stored() { return fPreferences.GetShort(kPrefSyncNewUPD, -1); }

    bridgetest::TMemoryPreferences fPreferences;
    TPreferences* fSavedPreferences = nullptr;
    bridgetest::TListedAccounts fOwn;
    TKontoMessenger* fSavedMessenger = nullptr;
    bridgetest::Short fBank{"12030000"};
    bridgetest::Short fUser{"kunde1"};
    std::string fAsked;
    bool fMadeApplication = false;
    ListHierarchy fEmpty;
};

TEST_F(HandlerChanges, NewUserDataOfValueOneOrTwoReachTheAccountsOfTheAccessAtOnce)
{
    for (int32_t change : {1, 2}) {
        SCOPED_TRACE(change);
        ForgetCompared();
        // A click is prepared although none is expected: should a question appear, it is cancelled
        // instead of waiting, and the count at the end reports it.
        auto steps = Click("CNCL");
        EXPECT_EQ(UPDsChanged(change), 0);
        EXPECT_EQ(Compared(), (std::vector<int>{1, 0, 0, 1})) << "only the two accounts of 12030000/kunde1";
        const TUPDChangeRecord* pending = fHandler->PendingUPDChange();
        ASSERT_NE(pending, nullptr);
        EXPECT_EQ(pending->fChangeValue, change);
        EXPECT_EQ(pending->fBankCode, "12030000");
        EXPECT_EQ(pending->fUserID, "kunde1");
        // Nothing is left for after the run.
        fHandler->Execute(fEmpty);
        // Unchanged counts show that the record left behind does not cause a second comparison
        // after the run.
        EXPECT_EQ(Compared(), (std::vector<int>{1, 0, 0, 1}));
        EXPECT_TRUE(gGeoeffnet.empty());
        EXPECT_EQ(steps->Done(), 0U) << "no question";
    }
}

TEST_F(HandlerChanges, NewUserDataOfValueThreeAreAskedForAfterTheRun)
{
    // OK opens the assistant and is remembered as 1 only with "ever" ticked; "othr" is remembered
    // as 3 in the same way. Cancel is not remembered even with the box ticked and leaves 4, which
    // asks again next time. Stored 1, 2 and 3 ask nothing, and of these only 1 opens the
    // assistant.
    struct Case {
        int16_t stored; // -1: nothing stored
        const char* button; // nullptr: no question
        bool ever;
        bool assistant;
        int16_t storedAfter;
    } cases[] = {
        {-1, "OK  ", false, true, 4}, {4, "OK  ", true, true, 1}, {4, "othr", true, false, 3},
        {4, "CNCL", true, false, 4},  {1, nullptr, false, true, 1}, {3, nullptr, false, false, 3},
        {2, nullptr, false, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored) + " " + (c.button ? c.button : "-"));
        fPreferences.fShorts.clear();
        if (c.stored != -1)
            fPreferences.fShorts[kPrefSyncNewUPD] = c.stored;
        gGeoeffnet.clear();
        ForgetCompared();
        auto steps = Click(c.button ? c.button : "CNCL", c.ever);
        // Value 3 lets the run go on, so the report answers 0 and the question waits for Execute
        // below.
        EXPECT_EQ(UPDsChanged(3), 0);
        EXPECT_EQ(steps->Done(), 0U) << "nothing is asked during the run";
        EXPECT_TRUE(gGeoeffnet.empty());
        fHandler->Execute(fEmpty);
        EXPECT_EQ(steps->Done(), c.button ? 1U : 0U);
        if (c.button != nullptr) {
            EXPECT_NE(fAsked.find("12030000"), std::string::npos) << fAsked;
            EXPECT_NE(fAsked.find("kunde1"), std::string::npos) << fAsked;
        }
        ASSERT_EQ(gGeoeffnet.size(), c.assistant ? 1U : 0U);
        if (c.assistant) {
            const Geoeffnet& g = gGeoeffnet.front();
            EXPECT_EQ(g.window, kKontoAssistentWindow);
            EXPECT_EQ(g.first, kKontoAssistentUPDPanel);
            EXPECT_EQ(g.failure, kKontoAssistentFailurePanel);
            EXPECT_EQ(g.blz, 12030000);
            EXPECT_EQ(g.user, "kunde1");
        }
        EXPECT_EQ(Stored(), c.storedAfter);
        // The accounts are not compared directly for this value; that is left to the assistant.
        EXPECT_EQ(Compared(), (std::vector<int>{0, 0, 0, 0}));
        ASSERT_NE(fHandler->PendingUPDChange(), nullptr) << "the record stays until the next one replaces it";
        EXPECT_EQ(fHandler->PendingUPDChange()->fChangeValue, 3);
    }
}

TEST_F(HandlerChanges, NewUserDataOfValueFourStopTheRunByTheStoredAnswer)
{
    // Stored 0 and 4 both ask. OK acts like a stored 1, "othr" like 3 and cancel like 2: of the
    // two answers that stop the run with -128, only OK leaves a record and so opens the assistant.
    struct Case {
        int16_t stored;
        const char* button; // nullptr: no question
        int32_t result;
        bool recorded; // and so the assistant after the run
    } cases[] = {
        {1, nullptr, -128, true}, {2, nullptr, -128, false}, {3, nullptr, 0, false},
        {0, "OK  ", -128, true},  {4, "othr", 0, false},     {4, "CNCL", -128, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored) + " " + (c.button ? c.button : "-"));
        fPreferences.fShorts.clear();
        fPreferences.fShorts[kPrefSyncNewUPD] = c.stored;
        // A record stays until the next one replaces it, so the previous case's would otherwise be
        // taken for this case's.
        fHandler->FreeUPDChangeRecord();
        gGeoeffnet.clear();
        auto steps = Click(c.button ? c.button : "CNCL");
        EXPECT_EQ(UPDsChanged(4), c.result);
        EXPECT_EQ(steps->Done(), c.button ? 1U : 0U);
        if (c.button != nullptr)
            EXPECT_NE(fAsked.find("beendet"), std::string::npos) << "the question of a running execution: " << fAsked;
        EXPECT_EQ(fHandler->PendingUPDChange() != nullptr, c.recorded);
        EXPECT_TRUE(gGeoeffnet.empty()) << "the assistant waits for the end of the run";
        fHandler->Execute(fEmpty);
        ASSERT_EQ(gGeoeffnet.size(), c.recorded ? 1U : 0U);
        if (c.recorded) {
            EXPECT_EQ(gGeoeffnet.front().first, kKontoAssistentUPDPanel);
            EXPECT_EQ(gGeoeffnet.front().user, "kunde1");
        }
        EXPECT_EQ(Compared(), (std::vector<int>{0, 0, 0, 0}));
    }
}

TEST_F(HandlerChanges, AConfirmedAccessChangeStopsTheRunAndTheAssistantTakesItOver)
{
    auto steps = Click("OK  ");
    // The confirmed change stops the run with -128, but the assistant does not open yet; it waits
    // for the end of Execute.
    EXPECT_EQ(ZugangChanged("kunde2"), -128);
    EXPECT_EQ(steps->Done(), 1U);
    const TZugangChangeRecord* pending = fHandler->PendingZugangChange();
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->fNewUserID, "kunde2");
    EXPECT_EQ(pending->fNewKundenID, "kunde2") << "an empty customer id is the new user id";
    EXPECT_TRUE(gGeoeffnet.empty());

    fHandler->Execute(fEmpty);
    ASSERT_EQ(gGeoeffnet.size(), 1U);
    const Geoeffnet& g = gGeoeffnet.front();
    EXPECT_EQ(g.first, kKontoAssistentZugangPanel);
    EXPECT_EQ(g.blz, 12030000);
    EXPECT_EQ(g.user, "kunde1");
    // The names go over in pairs, old and new, so the assistant can find the existing access and
    // replace its data.
    EXPECT_EQ(g.oldKunde, "kunde1");
    EXPECT_EQ(g.newUser, "kunde2");
    EXPECT_EQ(g.newKunde, "kunde2");
    EXPECT_EQ(g.newVersion, 300);
    EXPECT_EQ(g.oldBLZValue, "12030000");
    // Unlike the user data record, which stays, this one is handed over, so a second run cannot
    // start the assistant again.
    EXPECT_EQ(fHandler->PendingZugangChange(), nullptr) << "the assistant took the record";

    // Declined: the run goes on with the old data and nothing is left.
    gGeoeffnet.clear();
    auto declined = Click("CNCL");
    EXPECT_EQ(ZugangChanged("kunde2"), 0);
    EXPECT_EQ(declined->Done(), 1U);
    EXPECT_EQ(fHandler->PendingZugangChange(), nullptr);
    fHandler->Execute(fEmpty);
    EXPECT_TRUE(gGeoeffnet.empty());

    // The same access reported unchanged asks nothing.
    auto unchanged = Click("OK  ");
    // An empty new user means the old one, and with the version and customer equal nothing
    // differs, so the prepared click stays unused.
    EXPECT_EQ(ZugangChanged(""), 0);
    EXPECT_EQ(unchanged->Done(), 0U);
    EXPECT_EQ(fHandler->PendingZugangChange(), nullptr);
}

TEST_F(HandlerChanges, AnAccessChangeConfirmedWhileSynchronisingIsTakenOverByTheSynchronisation)
{
    int32_t during = 1;
    HBCISyncDienste sync = GetHBCISyncDienste();
    sync.isTwoStepTANProcedure = [](int16_t, bool& f) { return f = true, 0; };
    sync.synchronize = [&](TEigenkonto*) {
        // The change arrives from inside the synchronisation, and the question is asked and
        // answered there.
        during = ZugangChanged("kunde2");
        return 0;
    };
    const HBCISyncDienste before = SetHBCISyncDienste(sync);
    auto steps = Click("OK  ");
    int32_t failure = 0;
    // The synchronisation is expected to end in a failure. It is caught here so that the services
    // are put back before the checks.
    try {
        SynchronizeZugang(fHandler, Account(), false);
    } catch (...) {
        failure = CaughtFailure(std::current_exception()).error;
    }
    SetHBCISyncDienste(before);
    EXPECT_EQ(during, 0) << "the kernel's dialog goes on";
    EXPECT_EQ(steps->Done(), 1U);
    // Two answers to one change: the kernel got 0 to finish its dialog cleanly, and the run
    // afterwards gets -128.
    EXPECT_EQ(failure, -128) << "the run ends so that the assistant finishes the change";
    ASSERT_EQ(gGeoeffnet.size(), 1U);
    EXPECT_EQ(gGeoeffnet.front().first, kKontoAssistentZugangPanel);
    EXPECT_EQ(gGeoeffnet.front().newUser, "kunde2");
    EXPECT_EQ(fHandler->PendingZugangChange(), nullptr);
}

TEST_F(HandlerChanges, TheSynchronisationIsAskedOnceARunAndItsAnswerRemembered)
{
    int messages = 0;
    HBCISyncDienste sync = GetHBCISyncDienste();
    // Uses the real reader of preferences, so a remembered answer goes the way from the dialog
    // through the store to the next run. The fixture's update service stays and logs each
    // synchronisation.
    sync.preferenceShort = StandardHBCISyncDienste().preferenceShort;
    sync.statusMessage = [&](THBCIOutputHandler*, const std::string&) { ++messages; };
    SetHBCISyncDienste(sync);
    ZugangWerte z, other;
    other.user = "kunde2";
    CountedAccount* first = Account(z, "1");
    CountedAccount* second = Account(z, "2");
    CountedAccount* third = Account(other, "3");
    ListHierarchy hierarchy;
    hierarchy.fLists = {{Entry(first, 2, 1)}, {Entry(second, 2, 1)}, {Entry(third, 2, 1)}};
    // Three accounts of two accesses: agreeing gives two synchronisations, not three, but a single
    // status message. "othr" sends without synchronising. Cancelling stores nothing and gives a
    // -128 line for each of the three entries.
    struct Case {
        int16_t stored;     // -1: nothing stored
        const char* button; // nullptr: no question
        bool ever;
        int synchronised, messages;
        int16_t storedAfter;
        size_t lines;
    } cases[] = {
        {-1, "OK  ", false, 2, 1, 4, 0}, {4, "OK  ", true, 2, 1, 1, 0},   {4, "othr", true, 0, 0, 3, 0},
        {-1, "CNCL", false, 0, 0, -1, 3}, {1, nullptr, false, 2, 1, 1, 0}, {3, nullptr, false, 0, 0, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored) + " " + (c.button ? c.button : "-"));
        fPreferences.fShorts.clear();
        if (c.stored != -1)
            fPreferences.fShorts[kPrefSyncBPDUPD] = c.stored;
        // Only the log and scripted answers are reset. The handler is the same for all cases, so
        // the question must be asked anew for each run, not once for the handler's lifetime.
        fRun = FakeRun();
        InstallRun();
        fCommand.fLines.clear();
        messages = 0;
        auto steps = Click(c.button ? c.button : "CNCL", c.ever);
        fHandler->Execute(hierarchy);
        EXPECT_EQ(steps->Done(), c.button ? 1U : 0U) << "one question for the whole run";
        EXPECT_EQ(Count("synchronise"), c.synchronised) << "each access once";
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(fPreferences.GetShort(kPrefSyncBPDUPD, -1), c.storedAfter);
        EXPECT_EQ(fCommand.fLines.size(), c.lines);
        for (const Line& line : fCommand.fLines)
            EXPECT_EQ(line.primary, CodeText(-128));
    }
}

TEST_F(HandlerChanges, WithoutAnAssistantTheUserDataChangeStaysPendingAndTheRunEnds)
{
    // An empty starter has no create function, which stands for a program without the assistant.
    SetKontoAssistentStarter({});
    fPreferences.fShorts[kPrefSyncNewUPD] = 1;
    EXPECT_EQ(UPDsChanged(4), -128);
    fHandler->Execute(fEmpty);
    EXPECT_TRUE(gGeoeffnet.empty());
    // Nothing took the change over, so it is kept, and Execute still returns normally.
    EXPECT_NE(fHandler->PendingUPDChange(), nullptr);
    EXPECT_EQ(OpenKontoAssistentForUPD("12030000", "kunde1"), -108);
}

// ---- answers of account queries

struct SaldoCase {
    const char* what;
    const char* bookedCurrency;
    const char* accountCurrency;
    double bankUnits;
    double bookedCents;
    int32_t error; // 0: no line
    bool correction;
};

TEST_F(Execution, BalanceAnswersAgainstTheBookedBalance)
{
    // The bank's amount is rounded to whole cents before comparing: 100.004 becomes 10000 and
    // agrees, 100.005 becomes 10001 and differs by one. The currency is that of the balance, else
    // that of the account, else euro; anything but euro is refused with -32535 before any
    // comparison.
    const SaldoCase cases[] = {
        {"equal", "EUR", "EUR", 100.00, 10000, 0, false},
        {"a tenth of a cent rounds away", "EUR", "EUR", 100.004, 10000, 0, false},
        {"half a cent rounds up", "EUR", "EUR", 100.005, 10000, 0, true},
        {"one cent more at the bank", "EUR", "EUR", 100.01, 10000, 0, true},
        {"a debit balance", "EUR", "EUR", -12.34, -1000, 0, true},
        {"DEM is refused", "DEM", "DEM", 100.00, 10000, -32535, false},
        {"USD is refused", "USD", "EUR", 100.00, 10000, -32535, false},
        {"empty currency: the account's", "", "EUR", 100.00, 10000, 0, false},
        {"no currency at all: euro", "", "", 100.00, 10000, 0, false},
        {"empty currency, account in DEM", "", "DEM", 100.00, 10000, -32535, false},
    };
    CountedAccount* account = Account();
    account->fAbrufart = 6;
    for (const SaldoCase& c : cases) {
        SCOPED_TRACE(c.what);
        fCommand.fLines.clear();
        fCommand.fWindows.clear();
        TestEntry* query = Entry(account, 20);
        fRun.jobs[Ref(query)] = reinterpret_cast<CHBCIJob*>(uintptr_t(0x100));
        SetAusfuehrungsDienste(fRun.Dienste());
        // Collects the arguments of the correction; calls shows that it ran at most once.
        struct Booked {
            double bank = 0, correction = 0;
            uint32_t currency = 0;
            DMYLongValue date = 0;
            int calls = 0;
        } booked;
        SaldoDienste saldo = StandardSaldoDienste();
        saldo.getSaldoAntwort = [&](CHBCIJob*, int32_t, HBCISaldoRecord& record) {
            record = HBCISaldoRecord{};
            SetShortText(record.gebuchtWaehrung, c.bookedCurrency);
            SetShortText(record.kontoWaehrung, c.accountCurrency);
            record.gebuchtSaldo = c.bankUnits;
            record.gebuchtDatum = 20260114;
            return 0;
        };
        saldo.gebuchterSaldo = [&](TEigenkonto*, DMYLongValue date, uint32_t& currency) {
            // The booked balance is asked for the date of the bank's balance, not for today.
            EXPECT_EQ(date, 20260114);
            currency = kWaehrungEUR;
            return c.bookedCents;
        };
        saldo.bookSaldoKorrektur = [&](TEigenkonto*, TKontoeintrag* q, uint32_t currency, DMYLongValue date,
                                       double bank, double correction) {
            EXPECT_EQ(q, query);
            // The old count is read before the whole record is replaced, so calls goes up with
            // each correction.
            booked = {bank, correction, currency, date, booked.calls + 1};
            return reinterpret_cast<TWindow*>(uintptr_t(0xABC0));
        };
        SetSaldoDienste(saldo);
        fHandler->ReadSaldoAntwort(query);
        if (c.error != 0) {
            ASSERT_EQ(fCommand.fLines.size(), 1u);
            EXPECT_EQ(fCommand.fLines[0].primary, CodeText(c.error));
        } else {
            EXPECT_TRUE(fCommand.fLines.empty());
        }
        EXPECT_EQ(booked.calls, c.correction ? 1 : 0);
        EXPECT_EQ(fCommand.fWindows.size(), c.correction ? 1u : 0u);
        if (c.correction) {
            const double bankCents = std::round(c.bankUnits * 100);
            EXPECT_DOUBLE_EQ(booked.bank, bankCents);
            // The correction is what must be added to the book to reach the bank's value: for
            // -12.34 against -1000 cents it is -1234 + 1000 = -234.
            EXPECT_DOUBLE_EQ(booked.correction, bankCents - c.bookedCents);
            EXPECT_EQ(booked.currency, kWaehrungEUR);
            EXPECT_EQ(booked.date, 20260114);
        }
    }
}

TEST_F(Execution, TurnoverAnswersReachTheImportWithStatusAndMode)
{
    // Modes 7 and 5 go to the swift import and 10 and 9 to the camt import, with the second flag
    // set for 7 and 10. A refused order, status 3, still reaches the import, but with ok false. An
    // error from the import becomes a line, as does a result that cannot be read, although the
    // import is called there too. An order that was not sent gives neither import nor line, and
    // the unknown mode 99 gives -32530.
    struct Case {
        int16_t mode;
        bool sent;
        int16_t status;
        int32_t resultCode;
        int32_t importResult;
        const char* import; // "", "mt940 ok kaz", ...
        int32_t error;
    } cases[] = {
        {7, true, 1, 0, 0, "swift 1 1", 0},   {5, true, 1, 0, 0, "swift 1 0", 0},
        {10, true, 1, 0, 0, "camt 1 1", 0},   {9, true, 1, 0, 0, "camt 1 0", 0},
        {7, true, 3, 0, 0, "swift 0 1", 0},   {7, true, 1, 0, -45, "swift 1 1", -45},
        {7, true, 0, -32001, 0, "swift 1 1", -32001},
        {7, false, 1, 0, 0, "", 0},           {99, true, 1, 0, 0, "", -32530},
    };
    CountedAccount* account = Account();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.status));
        fCommand.fLines.clear();
        account->fAbrufart = c.mode;
        TestEntry* query = Entry(account, 20);
        // Cleared for each case so that an unsent query cannot find a job of an earlier one.
        fRun.jobs.clear();
        if (c.sent)
            fRun.jobs[Ref(query)] = reinterpret_cast<CHBCIJob*>(uintptr_t(0x100));
        fRun.results[Ref(query)] = {c.status, ""};
        fRun.resultCodes.clear();
        // Overrides the stored result, so the status column of that case is not read.
        if (c.resultCode != 0)
            fRun.resultCodes[Ref(query)] = c.resultCode;
        SetAusfuehrungsDienste(fRun.Dienste());
        std::string imported;
        SaldoDienste saldo = StandardSaldoDienste();
        saldo.importUmsaetze = [&](TKontoeintrag* e, AusfuehrungsCommand* command, bool ok, bool kaz) {
            EXPECT_EQ(e, query);
            EXPECT_EQ(command, &fCommand);
            imported = std::string("swift ") + (ok ? "1" : "0") + (kaz ? " 1" : " 0");
            return c.importResult;
        };
        saldo.importSepaUmsaetze = [&](TKontoeintrag*, AusfuehrungsCommand*, bool ok, bool caz) {
            imported = std::string("camt ") + (ok ? "1" : "0") + (caz ? " 1" : " 0");
            return c.importResult;
        };
        SetSaldoDienste(saldo);
        fHandler->ReadSaldoAntwort(query);
        EXPECT_EQ(imported, c.import);
        if (c.error == 0) {
            EXPECT_TRUE(fCommand.fLines.empty());
        } else {
            ASSERT_EQ(fCommand.fLines.size(), 1u);
            EXPECT_EQ(fCommand.fLines[0].primary, CodeText(c.error));
        }
    }
}

TEST_F(Execution, PayPalAndCreditCardAnswers)
{
    // The import needs both orders to have succeeded. If either the search or the balance is
    // refused, the line is -50 and nothing is imported; a balance in another currency than euro is
    // refused as elsewhere.
    CountedAccount* payPal = Account();
    payPal->fPayPal = true;
    payPal->fHBCI = false;
    payPal->fAbrufart = 21;
    struct Case {
        const char* what;
        int16_t searchStatus, balanceStatus;
        const char* currency;
        int32_t error;
        bool imported;
    } cases[] = {
        {"both executed", 1, 1, "EUR", 0, true},
        {"search refused", 3, 1, "EUR", -50, false},
        {"balance refused", 1, 3, "EUR", -50, false},
        {"balance in USD", 1, 1, "USD", -32535, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fCommand.fLines.clear();
        TestEntry* query = Entry(payPal, 20);
        const int32_t ref = Ref(query);
        fRun.jobs[ref] = reinterpret_cast<CHBCIJob*>(uintptr_t(0x100));
        // The search's result sits under the entry's own number and the balance's under the next
        // one, which the balance service checks below.
        fRun.results[ref] = {c.searchStatus, ""};
        fRun.results[ref + 1] = {c.balanceStatus, ""};
        SetAusfuehrungsDienste(fRun.Dienste());
        bool imported = false;
        double amount = 0;
        SaldoDienste saldo = StandardSaldoDienste();
        saldo.getPayPalBalance = [&](CHBCIJob*, int32_t reference, HBCISaldoRecord& record) {
            EXPECT_EQ(reference, ref + 1);
            record = HBCISaldoRecord{};
            SetShortText(record.gebuchtWaehrung, c.currency);
            record.gebuchtSaldo = 12.5;
            return 0;
        };
        saldo.setBetrag = [&](TKontoeintrag*, uint32_t, double cents) { amount = cents; };
        saldo.importPayPal = [&](TKontoeintrag*, AusfuehrungsCommand*) {
            imported = true;
            return 0;
        };
        SetSaldoDienste(saldo);
        fHandler->ReadSaldoAntwort(query);
        EXPECT_EQ(imported, c.imported);
        if (c.imported)
            EXPECT_DOUBLE_EQ(amount, 1250);
        if (c.error != 0) {
            ASSERT_EQ(fCommand.fLines.size(), 1u);
            EXPECT_EQ(fCommand.fLines[0].primary, CodeText(c.error));
        } else {
            EXPECT_TRUE(fCommand.fLines.empty());
        }
    }

    // A credit card's balance in euro goes to its import in cents.
    CountedAccount* card = Account();
    card->fAbrufart = 8;
    TestEntry* query = Entry(card, 20);
    fRun.jobs[Ref(query)] = reinterpret_cast<CHBCIJob*>(uintptr_t(0x100));
    fRun.results[Ref(query)] = {1, ""};
    SetAusfuehrungsDienste(fRun.Dienste());
    double amount = 0;
    bool imported = false;
    SaldoDienste saldo = StandardSaldoDienste();
    saldo.getKreditkartenSaldo = [](CHBCIJob*, int32_t, double& balance, std::string& currency) {
        balance = -99.99;
        currency = "EUR";
        return 0;
    };
    saldo.setBetrag = [&](TKontoeintrag*, uint32_t, double cents) { amount = cents; };
    saldo.importKreditkarte = [&](TKontoeintrag*, AusfuehrungsCommand*) { return imported = true, 0; };
    SetSaldoDienste(saldo);
    fCommand.fLines.clear();
    fHandler->ReadSaldoAntwort(query);
    EXPECT_TRUE(imported);
    // Compared with a tolerance because -99.99 has no exact binary form and the product with 100
    // may miss -9999 by a tiny amount.
    EXPECT_NEAR(amount, -9999, 1e-6);
    EXPECT_TRUE(fCommand.fLines.empty());
}

// The booked balances of the recorded HISAL answers: file, account
// currency, balance currency, signed amount, date.
struct RecordedSaldo {
    std::string file, kontoWaehrung, waehrung;
    double betrag = 0;
    int32_t jahr = 0, monat = 0, tag = 0;
};

// Turns recorded answer segments into balances. Rows with too few fields or without an eight-digit
// date are left out, so the caller has to check that something was found.
std::vector<RecordedSaldo> RecordedHISAL(const std::filesystem::path& folder)
{
    std::vector<RecordedSaldo> found;
    // file, head, account, product, account currency, booked balance, ...
    for (const auto& row : ausfuehrungtest::RecordedSegments(folder, "HISAL")) {
        if (row.size() < 6)
            continue;
        // credit/debit mark, amount with a decimal comma, currency, date
        const auto booked = ausfuehrungtest::SplitAt(row[5], ':');
        if (booked.size() < 4 || booked[3].size() != 8)
            continue;
        RecordedSaldo saldo;
        saldo.file = row[0];
        saldo.kontoWaehrung = row[4];
        saldo.waehrung = booked[2];
        std::string amount = booked[1];
        std::replace(amount.begin(), amount.end(), ',', '.');
        // The mark "D" makes the amount negative, any other leaves it positive: "D", "12,34" gives
        // -12.34. std::stod reads the point only under a locale that uses one, as the default C
        // locale does.
        saldo.betrag = std::stod(amount) * (booked[0] == "D" ? -1 : 1);
        // The date is year, month and day without separators: 20260114 gives 2026, 1 and 14.
        saldo.jahr = std::stoi(booked[3].substr(0, 4));
        saldo.monat = std::stoi(booked[3].substr(4, 2));
        saldo.tag = std::stoi(booked[3].substr(6, 2));
        found.push_back(saldo);
    }
    return found;
}

TEST_F(Execution, TheRecordedBalanceAnswerAgainstBookedBalances)
{
    const std::filesystem::path folder = std::filesystem::path(ZENTAVO_SHARED_DATA_DIR) / "fints";
    // Missing recordings skip the test, since they are data outside the program. A folder that is
    // there but yields no balance is a failure.
    if (!std::filesystem::exists(folder / "index.tsv"))
        GTEST_SKIP() << "recorded bank answers not found in " << folder;
    const std::vector<RecordedSaldo> recorded = RecordedHISAL(folder);
    ASSERT_FALSE(recorded.empty()) << "no HISAL answer read from " << folder;
    CountedAccount* account = Account();
    account->fAbrufart = 6;
    for (const RecordedSaldo& answer : recorded) {
        const double bankCents = std::round(answer.betrag * 100);
        // Packs the year above the month and the day, one byte each for the last two: 14 January
        // 2026 is 2026 * 65536 + 1 * 256 + 14 = 132776206.
        const DMYLongValue date = (answer.jahr << 16) | (answer.monat << 8) | answer.tag;
        // booked cents; the answer's currency as recorded or replaced
        const struct {
            double booked;
            const char* currency;
            int32_t error;
        } cases[] = {
            {bankCents, nullptr, 0},      {bankCents - 1, nullptr, 0}, {bankCents + 1, nullptr, 0},
            {0, nullptr, 0},              {bankCents, "", 0},          {bankCents, "DEM", -32535},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(answer.file + " " + std::to_string(c.booked) + " " + (c.currency ? c.currency : "recorded"));
            fCommand.fLines.clear();
            fCommand.fWindows.clear();
            TestEntry* query = Entry(account, 20);
            fRun.jobs[Ref(query)] = reinterpret_cast<CHBCIJob*>(uintptr_t(0x100));
            SetAusfuehrungsDienste(fRun.Dienste());
            double correction = 0;
            int corrections = 0;
            SaldoDienste saldo = StandardSaldoDienste();
            saldo.getSaldoAntwort = [&](CHBCIJob*, int32_t, HBCISaldoRecord& record) {
                record = HBCISaldoRecord{};
                SetShortText(record.kontoWaehrung, answer.kontoWaehrung);
                // nullptr keeps the recorded currency, while the empty string is a value of its
                // own and really empties the field.
                SetShortText(record.gebuchtWaehrung, c.currency != nullptr ? c.currency : answer.waehrung);
                record.gebuchtSaldo = answer.betrag;
                record.gebuchtDatum = date;
                return 0;
            };
            saldo.gebuchterSaldo = [&](TEigenkonto*, DMYLongValue at, uint32_t& currency) {
                EXPECT_EQ(at, date);
                currency = kWaehrungEUR;
                return c.booked;
            };
            saldo.bookSaldoKorrektur = [&](TEigenkonto*, TKontoeintrag*, uint32_t, DMYLongValue, double,
                                           double difference) {
                ++corrections;
                correction = difference;
                return nullptr;
            };
            SetSaldoDienste(saldo);
            fHandler->ReadSaldoAntwort(query);
            EXPECT_EQ(fCommand.fLines.size(), c.error != 0 ? 1u : 0u);
            // A refused currency counts as agreeing because no correction may be booked then. The
            // row with 0 booked needs none either if the recorded balance is itself 0.
            const bool agrees = c.error != 0 || c.booked == bankCents;
            EXPECT_EQ(corrections, agrees ? 0 : 1);
            if (!agrees)
                EXPECT_DOUBLE_EQ(correction, bankCents - c.booked);
        }
    }
}

TEST(ReportingRecords, GoodsAsRecordVOthersAsRecordWAndTheFirstFailureStops)
{
    std::vector<std::string> added;
    AusfuehrungsDienste d = StandardAusfuehrungsDienste();
    // Read by reference when the services are called. 0 matches none of the records, which are
    // numbered from 100, so it means that nothing fails.
    int32_t failOn = 0;
    d.addMeldesatzV = [&](CHBCIJob*, int32_t refCon, TKontoeintragMeldesatz& r) {
        added.push_back("V " + std::to_string(refCon) + " " + std::to_string(r.fKennzahl));
        return r.fKennzahl == failOn ? -32511 : 0;
    };
    // The flag tells the two kinds of record W apart: capital is logged with 4, services with 2.
    d.addMeldesatzW = [&](CHBCIJob*, int32_t refCon, bool kind4, TKontoeintragMeldesatz& r) {
        added.push_back("W " + std::to_string(refCon) + " " + (kind4 ? "4 " : "2 ") + std::to_string(r.fKennzahl));
        return r.fKennzahl == failOn ? -32511 : 0;
    };
    d.mapError = [](int32_t code) { return code; };
    const AusfuehrungsDienste before = SetAusfuehrungsDienste(d);
    std::vector<TKontoeintragMeldesatz> records(4);
    const int16_t kinds[] = {kMeldeartWaren, kMeldeartKapital, kMeldeartDienstleistung, kMeldeartWaren};
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].fMeldeart = kinds[i];
        records[i].fKennzahl = int32_t(100 + i);
    }
    // result is both input and output of a step. With a failure on 101 the second call sets -32511
    // and the records 102 and 103 are not added; a start value of -50 adds nothing and comes back
    // unchanged.
    const struct {
        int32_t start, failOn;
        std::vector<std::string> added;
        int32_t result;
    } cases[] = {
        {0, 0, {"V 42 100", "W 42 4 101", "W 42 2 102", "V 42 103"}, 0},
        {0, 101, {"V 42 100", "W 42 4 101"}, -32511},
        {-50, 0, {}, -50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failOn);
        added.clear();
        failOn = c.failOn;
        int32_t result = c.start;
        // The loop itself does not stop: each step looks at result and does nothing once it holds
        // an error, so callers can chain steps without checking in between.
        for (TKontoeintragMeldesatz& record : records)
            AddMeldesatzStep(result, nullptr, 42, record);
        EXPECT_EQ(added, c.added);
        EXPECT_EQ(result, c.result);
    }
    // This test has no fixture to restore the services, so it does so itself before the lambdas'
    // locals go out of scope.
    SetAusfuehrungsDienste(before);
}

} // namespace bridge_ausfuehrung_test
