// The synchronisation before a run: which accesses are synchronised by the
// remembered answer, the procedure family and what is stored, which of the
// two kernel dialogs runs, that the question and the status message come
// once per run, what the bank's SEPA connections change in the own
// accounts, and that an access change cancels the run.
#include <gtest/gtest.h>

#include <exception>
#include <map>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "AusfuehrungTestKonten.h"
#include "BridgeViewEnvironment.h"
#include "UAusfuehrung.h"
#include "UStaticText.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "ui/Menus.h"
#include "PythonScripts.h"
#include "UFailure.h"
#include "UHBCIOutputHandler.h"
#include "UHBCISync.h"

namespace bridge_sync_test {

using ausfuehrungtest::CountedAccount;
using ausfuehrungtest::NewCountedAccount;
using ausfuehrungtest::NewTestEntry;
using ausfuehrungtest::TestEntry;
using ausfuehrungtest::ZugangWerte;

// A handler whose stored customer system id is the test's.
class IDHandler : public THBCIOutputHandler {
public:
    // Fails with -32511 when nothing is stored. A stored value is handed out with success even if
    // it is empty or "0", so the synchronisation has to judge by itself whether such an id counts
    // as missing.
    int32_t GetKundenSystemID(ZugangIDRecord& key) override
    {
        if (!fStored)
            return -32511;
        key.SetKundenSystemID(fID);
        return 0;
    }
    // Kept apart from fID so that a test can tell "no id stored" from "an empty id stored".
    bool fStored = false;
    std::string fID;
};

// What the kernel holds for the access and what the run did.
struct FakeBank {
    // The defaults describe an access with both kinds of bank data present and nothing pending,
    // whose procedure needs a customer system id and is neither an RDH card nor two-step. A test
    // changes just the fields it is about.
    bool bpd = true, upd = true, pending = false;
    bool needsID = true, rdhCard = false, twoStep = false, alias = false;
    int32_t updateResult = 0, synchronizeResult = 0;
    int16_t preference = 0;
    std::vector<int16_t> dialogAnswers; // in order; 3 when none are left
    int dialogs = 0, messages = 0;
    std::vector<std::string> calls; // "update", "full"
    // What IsSynchronizing(handler) said inside the latest kernel dialog. It stays false when
    // neither dialog ran, so it means something only together with a non-empty calls.
    bool synchronizingDuringCall = false;
    // Must point to the fixture's handler before a kernel dialog runs, because both dialog lambdas
    // pass it to IsSynchronizing. Assigning a new FakeBank sets it back to null, so the tests that
    // do this set it again.
    THBCIOutputHandler* handler = nullptr;
    // Not owned here; the fixture drops the accounts in TearDown.
    std::vector<CountedAccount*> ownAccounts;
    struct Connection {
        std::string number, iban, bic;
        // The result of the lookup. IBAN and BIC are filled in even when it is a failure, so a
        // test can see whether the values of a failed lookup are ignored.
        int32_t code = 0;
    };
    std::vector<Connection> connections;
    bool zugangChanged = false;
    int assistants = 0;

    // Starts from the standard services and replaces those the tests steer or count. The lambdas
    // hold this FakeBank's address and read its fields when called, so fields may still be changed
    // after the services are installed, but the object has to outlive their use. The fixture
    // ensures this by keeping it as a member and putting the previous services back in TearDown.
    HBCISyncDienste Dienste()
    {
        HBCISyncDienste d = StandardHBCISyncDienste();
        // The comma expression first sets the out parameter and then returns 0, the success code.
        // The similar lambdas below work the same way.
        d.needsKundenSystemID = [this](int16_t, bool& f) { return f = needsID, 0; };
        d.isRDHCardProcedure = [this](int16_t, bool& f) { return f = rdhCard, 0; };
        d.isTwoStepTANProcedure = [this](int16_t, bool& f) { return f = twoStep, 0; };
        d.bpdExists = [this](int32_t, int32_t, const std::string&) { return bpd; };
        d.updExists = [this](int32_t, int32_t, const std::string&, const std::string&) { return upd; };
        d.updSyncPending = [this](int32_t, int32_t, const std::string&, const std::string&, bool& p) {
            return p = pending, 0;
        };
        d.mediumHasAlias = [this](TEigenkonto*, bool& a) { return a = alias, 0; };
        // The full synchronisation is logged as "full" and the lighter refresh below as "update",
        // so the order of entries in calls shows a fallback from one to the other.
        d.synchronize = [this](TEigenkonto*) {
            calls.push_back("full");
            synchronizingDuringCall = IsSynchronizing(handler);
            return synchronizeResult;
        };
        d.updateBPDAndUPD = [this](TEigenkonto*) {
            calls.push_back("update");
            synchronizingDuringCall = IsSynchronizing(handler);
            return updateResult;
        };
        // Looks the account up by its number alone. An account without a listed connection gets
        // -32511 and leaves both strings untouched.
        d.getSepaKontoverbindung = [this](int32_t, TEigenkonto* a, std::string& iban, std::string& bic) {
            for (const Connection& c : connections)
                if (c.number == a->fKontonummer) {
                    iban = c.iban;
                    bic = c.bic;
                    return c.code;
                }
            return -32511;
        };
        // Answers for the one remembered preference; another key gives 0.
        d.preferenceShort = [this](const char* key) { return std::string(key) == kPrefSyncBPDUPD ? preference : 0; };
        d.confirmDialog = [this](THBCIOutputHandler*, const std::array<std::string, 5>&, int16_t view,
                                 const char* key, int16_t) -> int16_t {
            // Counted before the answer is picked, so the first dialog reads index 0. With
            // dialogAnswers {1} the first question gets 1 and a second one would get kSyncNie.
            ++dialogs;
            EXPECT_EQ(view, kSyncConfirmView);
            EXPECT_STREQ(key, kPrefSyncBPDUPD);
            const size_t index = size_t(dialogs - 1);
            return index < dialogAnswers.size() ? dialogAnswers[index] : kSyncNie;
        };
        d.statusMessage = [this](THBCIOutputHandler*, const std::string&) { ++messages; };
        d.ownAccountCount = [this] { return static_cast<int16_t>(ownAccounts.size()); };
        // Positions count from 1, so position 1 is ownAccounts[0]. The account is handed out with
        // one use added, which the caller has to release; the tests verify this by comparing
        // fRetains with fReleases.
        d.ownAccountAt = [this](int16_t position) -> TEigenkonto* {
            TEigenkonto* a = ownAccounts[size_t(position - 1)];
            a->Retain();
            return a;
        };
        // Saves straight through the account, so that fSaves tells how often the synchronisation
        // stored it.
        d.save = [](TEigenkonto* a) { a->Save(nullptr, 0); };
        d.zugangChangePending = [this](THBCIOutputHandler*) { return zugangChanged; };
        d.runZugangChangeAssistant = [this](THBCIOutputHandler*) { ++assistants; };
        return d;
    }
};

// Runs the synchronisation against a FakeBank and an IDHandler put in place of the global services
// and the global handler. Accounts and entries made through the helpers are collected and given
// back in TearDown, so a test needs no clean-up of its own, even after a failed assertion.
class Synchronisation : public ::testing::Test {
protected:
    void SetUp() override
    {
        entitytest::StartEntityUnit();
        fHandler = new IDHandler();
        fHandler->InitHBCIOutputHandler();
        fBank.handler = fHandler;
        // Setting the services returns the set in use before. Just this first result is kept; the
        // tests install further sets and drop the return value, so fPrevious stays the set from
        // before the test.
        fPrevious = SetHBCISyncDienste(fBank.Dienste());
        fPreviousHandler = gHBCIOutputHandler;
        gHBCIOutputHandler = fHandler;
    }
    void TearDown() override
    {
        // The globals are put back first, so that nothing global refers to the handler or to
        // fBank's lambdas once they are gone. Entries are released before the accounts they were
        // made with, and the handler goes last.
        gHBCIOutputHandler = fPreviousHandler;
        SetHBCISyncDienste(fPrevious);
        for (TestEntry* entry : fEntries)
            ReleaseEntity(entry);
        for (CountedAccount* account : fAccounts)
            account->Drop();
        fHandler->Free();
    }
    CountedAccount* Account(const ZugangWerte& z, const std::string& number = "1234567")
    {
        fAccounts.push_back(NewCountedAccount(z, number));
        return fAccounts.back();
    }
    // A null account is allowed and gives an entry without an own account.
    TestEntry* Entry(TEigenkonto* account)
    {
        fEntries.push_back(NewTestEntry(account, 2, 1));
        return fEntries.back();
    }
    // The failure's code, 0 without one.
    int32_t Run(TestEntry* entry, int16_t& answer, bool& first)
    {
        // Failures arrive as exceptions. Turning them into their code lets the table tests compare
        // success and failure in one expectation.
        try {
            SyncBPDUPD(fHandler, entry, answer, first);
            return 0;
        } catch (...) {
            return CaughtFailure(std::current_exception()).error;
        }
    }
    IDHandler* fHandler = nullptr;
    FakeBank fBank;
    HBCISyncDienste fPrevious;
    THBCIOutputHandler* fPreviousHandler = nullptr;
    std::vector<CountedAccount*> fAccounts;
    std::vector<TestEntry*> fEntries;
};

TEST_F(Synchronisation, TheAnswerTheFamilyAndTheStoredDataDecide)
{
    // One row: the remembered preference and the dialog answers, then the state of the bank data
    // and the access, then the expected number of dialogs, the kernel calls and the failure code.
    struct Case {
        const char* what;
        int16_t preference;
        std::vector<int16_t> dialog;
        bool bpd, upd, pending, hbci, needsID, rdhCard, stored;
        const char* storedID;
        bool twoStep;
        int dialogs;
        std::vector<std::string> calls;
        int32_t failure;
    };
    // In preferences and answers alike, 1 is yes, 2 cancel and 3 never; the preferences 0 and 4
    // lead to the question. Cancel ends in -128, while never ends quietly with 0. For example,
    // preference 1 with missing BPD and stored id "7" gives no dialog and one "update". The same
    // missing BPD with a two-step procedure gives "full", although "4711" is stored. With all data
    // present, a missing id alone leads to "full", except for an RDH card, where nothing runs.
    const Case cases[] = {
        {"never: nothing is examined", 3, {}, false, false, false, true, true, false, true, "7", false, 0, {}, 0},
        {"always: no question", 1, {}, false, true, false, true, true, false, true, "7", false, 0, {"update"}, 0},
        {"not asked yet: asked, yes", 0, {1}, false, true, false, true, true, false, true, "7", false, 1, {"update"}, 0},
        {"ask again: asked, never", 4, {3}, false, true, false, true, true, false, true, "7", false, 1, {}, 0},
        {"ask: asked, cancel", 0, {2}, true, false, false, true, true, false, true, "7", false, 1, {}, -128},
        {"remembered cancel", 2, {}, true, false, false, true, true, false, true, "7", false, 0, {}, -128},
        {"PayPal or SEPA file: never", 1, {}, false, false, false, false, true, false, false, "", false, 0, {}, 0},
        {"DDV with data, nothing pending", 1, {}, true, true, false, true, false, false, false, "", false, 0, {}, 0},
        {"DDV with data, UPD pending", 1, {}, true, true, true, true, false, false, false, "", false, 0, {"update"}, 0},
        {"RDH card without id", 1, {}, true, true, false, true, true, true, false, "", false, 0, {}, 0},
        {"file medium without id", 1, {}, true, true, false, true, true, false, false, "", false, 0, {"full"}, 0},
        {"stored id 0 is missing", 1, {}, true, true, false, true, true, false, true, "0", false, 0, {"full"}, 0},
        {"stored empty id is missing", 1, {}, true, true, false, true, true, false, true, "", false, 0, {"full"}, 0},
        {"stored id, data present", 1, {}, true, true, false, true, true, false, true, "4711", false, 0, {}, 0},
        {"two-step always full", 1, {}, false, true, false, true, true, false, true, "4711", true, 0, {"full"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the counters and the call log of the row before. The object keeps its address, so
        // the lambdas already installed stay valid, but the handler has to be set anew.
        fBank = FakeBank();
        fBank.handler = fHandler;
        SetHBCISyncDienste(fBank.Dienste());
        fBank.preference = c.preference;
        fBank.dialogAnswers = c.dialog;
        fBank.bpd = c.bpd;
        fBank.upd = c.upd;
        fBank.pending = c.pending;
        fBank.needsID = c.needsID;
        fBank.rdhCard = c.rdhCard;
        fBank.twoStep = c.twoStep;
        fHandler->fStored = c.stored;
        fHandler->fID = c.storedID;
        CountedAccount* account = Account(ZugangWerte());
        account->fHBCI = c.hbci;
        // A row that is not HBCI becomes a PayPal account. BPD and UPD are both missing there and
        // the preference is yes, so the empty call list can come only from the kind of account.
        account->fPayPal = !c.hbci;
        // An answer of 0 with first true stands for the beginning of a run. Both are passed by
        // reference, so they are declared anew for each row; otherwise an answer from one row
        // could spare the next its question.
        int16_t answer = 0;
        bool first = true;
        EXPECT_EQ(Run(Entry(account), answer, first), c.failure);
        EXPECT_EQ(fBank.dialogs, c.dialogs);
        EXPECT_EQ(fBank.calls, c.calls);
        EXPECT_EQ(fBank.messages, c.calls.empty() ? 0 : 1);
        EXPECT_EQ(account->fRetains, account->fReleases) << "the account's use is given back";
        // The flag is set inside a kernel dialog, so it can be checked only where one was
        // expected.
        if (!c.calls.empty())
            EXPECT_TRUE(fBank.synchronizingDuringCall);
        // Must hold in the rows that end with -128 as well.
        EXPECT_FALSE(IsSynchronizing(fHandler));
    }
}

TEST_F(Synchronisation, AFailedRefreshFallsBackToTheFullSynchronisationOnlyWithoutAlias)
{
    // The refresh fails in all four rows. The full synchronisation follows where the procedure
    // needs an id and the medium has no alias, and its result then decides: 0 makes the whole call
    // succeed, 400 ends in -128. With an alias, or without the need for an id, the failure of the
    // refresh itself comes out as -128 and "full" is not called.
    const struct {
        bool needsID, alias;
        int32_t synchronizeResult;
        std::vector<std::string> calls;
        int32_t failure;
    } cases[] = {
        {true, false, 0, {"update", "full"}, 0},
        {true, false, 400, {"update", "full"}, -128},
        {true, true, 0, {"update"}, -128},
        {false, false, 0, {"update"}, -128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.needsID) + std::to_string(c.alias));
        fBank = FakeBank();
        fBank.handler = fHandler;
        fBank.needsID = c.needsID;
        fBank.alias = c.alias;
        // The kernel's cancel code, which maps to the user's cancel.
        fBank.updateResult = 400;
        fBank.synchronizeResult = c.synchronizeResult;
        SetHBCISyncDienste(fBank.Dienste());
        int32_t failure = 0;
        try {
            // Called directly, past the question and the look at the stored data. With this
            // FakeBank, SyncBPDUPD would ask, get kSyncNie and call nothing; here "update" runs
            // although BPD and UPD are present.
            SynchronizeZugang(fHandler, Account(ZugangWerte()), false);
        } catch (...) {
            failure = CaughtFailure(std::current_exception()).error;
        }
        EXPECT_EQ(fBank.calls, c.calls);
        EXPECT_EQ(failure, c.failure);
        EXPECT_FALSE(IsSynchronizing(fHandler));
    }
}

TEST_F(Synchronisation, OneQuestionAndOneMessagePerRunAndEachAccessOnceInARow)
{
    // Stays false during the whole test, since no fake dialog changes it. An access is therefore
    // due again whenever it is looked at, and a missing call shows that it was skipped.
    fBank.bpd = false;
    fBank.preference = 0;
    // One answer only: a second question would get kSyncNie, so it would show in the missing calls
    // as well as in the dialog count.
    fBank.dialogAnswers = {1};
    SetHBCISyncDienste(fBank.Dienste());
    fHandler->fStored = true;
    fHandler->fID = "4711";
    ZugangWerte a, b;
    // The user alone makes this a different access; the rest of the values are the same.
    b.user = "kunde2";
    CountedAccount* first = Account(a, "1");
    CountedAccount* second = Account(a, "2");
    CountedAccount* other = Account(b, "3");
    // Carries the answer and the last access from entry to entry, so one context stands for one
    // run.
    TSyncContext context;
    context.handler = fHandler;
    // Four entries give three calls: first is synchronised, second is skipped because it shares
    // the access just handled, other is synchronised, and first comes again because only the
    // directly preceding access is remembered.
    for (TEigenkonto* account : std::vector<TEigenkonto*>{first, second, other, first})
        SyncEntryZugang(context, Entry(account), false);
    // first/second share the access; other; first again after other.
    EXPECT_EQ(fBank.calls, (std::vector<std::string>{"update", "update", "update"}));
    EXPECT_EQ(fBank.dialogs, 1);
    EXPECT_EQ(fBank.messages, 1);
    EXPECT_EQ(context.answer, kSyncJa);
    // A SEPA file order is passed over.
    fBank.calls.clear();
    // The access handled last was that of first, and BPD is still missing, so without the flag
    // this entry would cause another "update". The empty call list is thus due to the flag and not
    // to a repeated access.
    SyncEntryZugang(context, Entry(other), true);
    EXPECT_TRUE(fBank.calls.empty());
    // An entry without an own account.
    int32_t failure = 0;
    // A missing own account is an error of its own, -32532, and not the user's cancel, -128.
    try {
        SyncEntryZugang(context, Entry(nullptr), false);
    } catch (...) {
        failure = CaughtFailure(std::current_exception()).error;
    }
    EXPECT_EQ(failure, -32532);
}

TEST_F(Synchronisation, TheBanksSepaConnectionsLandInTheAccountsOfTheAccess)
{
    ZugangWerte z, foreign;
    foreign.user = "someone-else";
    // Differs from the bank's answer in both IBAN and BIC, yet one save is expected for the two
    // changes.
    CountedAccount* changed = Account(z, "1111111");
    changed->fIBAN = "DE00120300000001111111";
    changed->fBIC = "BYLADEM1001";
    CountedAccount* keepsBIC = Account(z, "2222222");
    keepsBIC->fBIC = "BYLADEM1001";
    // Holds exactly what the bank reports, so it must not be saved.
    CountedAccount* unchanged = Account(z, "3333333");
    unchanged->fIBAN = "DE06120300000003333333";
    unchanged->fBIC = "BYLADEM1001";
    // Its connection below carries a valid IBAN but the code -32511, so nothing may be taken from
    // it.
    CountedAccount* failing = Account(z, "4444444");
    // The bank would answer for this account with code 0. It stays untouched only because its user
    // differs from that of the synchronised access.
    CountedAccount* otherAccess = Account(foreign, "5555555");
    fBank.ownAccounts = {changed, keepsBIC, unchanged, failing, otherAccess};
    fBank.connections = {
        {"1111111", "DE68120300000001111111", "BYLADEM1XXX", 0},
        {"2222222", "DE37120300000002222222", "", 0},
        {"3333333", "DE06120300000003333333", "BYLADEM1001", 0},
        {"4444444", "DE72120300000004444444", "BYLADEM1001", -32511},
        {"5555555", "DE41120300000005555555", "BYLADEM1001", 0},
    };
    SetHBCISyncDienste(fBank.Dienste());
    // One call for one account is enough to bring the other accounts of the same access up to
    // date, too.
    SynchronizeZugang(fHandler, changed, false);
    EXPECT_EQ(changed->fIBAN, "DE68120300000001111111");
    EXPECT_EQ(changed->fBIC, "BYLADEM1XXX");
    EXPECT_EQ(changed->fSaves, 1);
    EXPECT_EQ(keepsBIC->fIBAN, "DE37120300000002222222");
    EXPECT_EQ(keepsBIC->fBIC, "BYLADEM1001") << "an empty BIC in the answer keeps the stored one";
    EXPECT_EQ(keepsBIC->fSaves, 1);
    EXPECT_EQ(unchanged->fSaves, 0);
    EXPECT_EQ(failing->fIBAN, "");
    EXPECT_EQ(failing->fSaves, 0);
    EXPECT_EQ(otherAccess->fIBAN, "");
    EXPECT_EQ(otherAccess->fSaves, 0);
    // Covers the accounts that were passed over as well, since ownAccountAt adds a use to
    // whichever account it hands out.
    for (CountedAccount* a : fBank.ownAccounts)
        EXPECT_EQ(a->fRetains, a->fReleases);
}

TEST_F(Synchronisation, AnAccessChangedMeanwhileRunsTheAssistantAndCancels)
{
    // The results of both kernel dialogs stay 0, so the -128 below can come only from the changed
    // access.
    fBank.zugangChanged = true;
    SetHBCISyncDienste(fBank.Dienste());
    int32_t failure = 0;
    try {
        SynchronizeZugang(fHandler, Account(ZugangWerte()), false);
    } catch (...) {
        failure = CaughtFailure(std::current_exception()).error;
    }
    EXPECT_EQ(failure, -128);
    EXPECT_EQ(fBank.assistants, 1);
    EXPECT_FALSE(IsSynchronizing(fHandler));
}

// The IBANs that python3-stdnum judges, one a line, with its verdict.
std::map<std::string, bool> StdnumVerdicts(const std::vector<std::string>& ibans)
{
    // One process judges the whole list, which saves starting Python for each IBAN.
    std::string input;
    for (const std::string& iban : ibans)
        input += iban + "\n";
    const std::string output = RunPythonScript(R"(
import sys
from stdnum import iban
for line in sys.stdin:
    text = line.rstrip('\n')
    print(text, 1 if iban.is_valid(text) else 0)
)",
                                               input);
    std::map<std::string, bool> verdicts;
    std::istringstream lines(output);
    // Reading splits at white space, so text and verdict pair up for IBANs that are non-empty and
    // free of blanks. An IBAN given twice yields a single map entry.
    for (std::string text, verdict; lines >> text >> verdict;)
        verdicts[text] = verdict == "1";
    return verdicts;
}

TEST(SepaConnectionIBAN, OnlyIBANsWithCorrectCheckDigitsReplaceTheStoredOne)
{
    if (!PythonHasModule("stdnum.iban"))
        GTEST_SKIP() << "python3-stdnum is not installed";
    // The first two differ only in their check digits. For the first, the account part followed by
    // 131400 (D is 13, E is 14, and 00 for the check digits) leaves 30 when divided by 97, so the
    // digits must be 98 - 30 = 68, and 69 is wrong. Others are too short, hold a character that is
    // not allowed or have letters as check digits. The entries must differ from one another, or
    // the size comparison below fails.
    const std::vector<std::string> candidates = {
        "DE68120300000001111111", "DE69120300000001111111", "DE02120300000000202051", "GB82WEST12345698765432",
        "GB82WEST12345698765433", "NL91ABNA0417164300",     "DExxABCDEFGH1234567890", "DE21PRIVATE_0987654321",
        "DE00000000000000000000", "XX",                     "DE6812030000000111111",  "AT611904300234573201",
    };
    const auto verdicts = StdnumVerdicts(candidates);
    // Stops the test if a verdict is missing, because at() in the loop would throw then.
    ASSERT_EQ(verdicts.size(), candidates.size());
    for (const std::string& iban : candidates)
        EXPECT_EQ(IsTakeableIBAN(iban), verdicts.at(iban)) << iban;
    // Answers carry IBANs without blanks or lower case.
    EXPECT_FALSE(IsTakeableIBAN("DE68 1203 0000 0001 1111 11"));
    // Not put to stdnum, which removes blanks and raises lower case before it checks and so would
    // accept this IBAN. IsTakeableIBAN is stricter on purpose, hence the written-out expectation.
    EXPECT_FALSE(IsTakeableIBAN("de68120300000001111111"));
    EXPECT_FALSE(IsTakeableIBAN(""));
}

// The SEPA connections of the recorded HISPA answers: account, bank code,
// IBAN and BIC of each.
struct RecordedConnection {
    // The file serves to name the source when an expectation fails; number, iban and bic feed the
    // FakeBank.
    std::string file, number, bank, iban, bic;
};

std::vector<RecordedConnection> RecordedHISPA(const std::filesystem::path& folder)
{
    std::vector<RecordedConnection> found;
    // file, head, then one connection per element: SEPA mark, IBAN, BIC,
    // account, sub-account, country, bank code
    for (const auto& row : ausfuehrungtest::RecordedSegments(folder, "HISPA"))
        for (size_t i = 2; i < row.size(); ++i) {
            // After the split, index 1 is the IBAN, 2 the BIC, 3 the account and 6 the bank code.
            const auto parts = ausfuehrungtest::SplitAt(row[i], ':');
            // Seven parts are needed because parts[6] is read. Connections without an account
            // number are left out, since the fake lookup finds an account by its number.
            if (parts.size() >= 7 && !parts[3].empty())
                found.push_back({row[0], parts[3], parts[6], parts[1], parts[2]});
        }
    return found;
}

TEST_F(Synchronisation, TheRecordedHISPAConnectionsLandInTheOwnAccountsWhenValid)
{
    const std::filesystem::path folder = std::filesystem::path(ZENTAVO_SHARED_DATA_DIR) / "fints";
    if (!std::filesystem::exists(folder / "index.tsv"))
        GTEST_SKIP() << "recorded bank answers not found in " << folder;
    if (!PythonHasModule("stdnum.iban"))
        GTEST_SKIP() << "python3-stdnum is not installed";
    const std::vector<RecordedConnection> connections = RecordedHISPA(folder);
    // Without this, an empty list would let the loop below pass without having tested anything.
    ASSERT_FALSE(connections.empty()) << "no HISPA connection read from " << folder;
    std::vector<std::string> ibans;
    for (const RecordedConnection& c : connections)
        ibans.push_back(c.iban);
    const auto verdicts = StdnumVerdicts(ibans);
    std::vector<std::string> afterwards;
    for (const RecordedConnection& recorded : connections) {
        SCOPED_TRACE(recorded.file + " " + recorded.number);
        fBank = FakeBank();
        fBank.handler = fHandler;
        CountedAccount* account = Account(ZugangWerte(), recorded.number);
        // Itself a valid IBAN, so the closing check over all accounts also holds where the bank's
        // IBAN is refused and this one stays.
        const std::string storedIBAN = "DE68120300000001111111";
        account->fIBAN = storedIBAN;
        account->fBIC = "OLDBICXXXXX";
        // The account is the only own account and its connection the only one, so each recorded
        // answer is judged apart from the others.
        fBank.ownAccounts = {account};
        fBank.connections = {{recorded.number, recorded.iban, recorded.bic, 0}};
        SetHBCISyncDienste(fBank.Dienste());
        SynchronizeZugang(fHandler, account, false);
        // Asks count() first because at() throws for an IBAN without a verdict; such an IBAN is
        // treated as invalid.
        const bool valid = verdicts.count(recorded.iban) != 0 && verdicts.at(recorded.iban);
        EXPECT_EQ(account->fIBAN, valid ? recorded.iban : storedIBAN);
        // The BIC is taken independently of the IBAN: a refused IBAN does not keep a non-empty BIC
        // from being stored.
        EXPECT_EQ(account->fBIC, recorded.bic.empty() ? "OLDBICXXXXX" : recorded.bic);
        // For example, a refused IBAN with the BIC BYLADEM1001 means one save for the BIC alone,
        // while a refused IBAN with an empty BIC means none.
        const bool changed = valid || (!recorded.bic.empty() && recorded.bic != "OLDBICXXXXX");
        EXPECT_EQ(account->fSaves, changed ? 1 : 0);
        afterwards.push_back(account->fIBAN);
    }
    // What stands in the accounts afterwards are IBANs stdnum accepts.
    for (const auto& [iban, valid] : StdnumVerdicts(afterwards))
        EXPECT_TRUE(valid) << iban;
}

// The confirmation views of the synchronisation and of new user data: the
// items the confirmation dialog reads, and the placeholders it fills.
TEST(SynchronisationViews, TheQuestionsHaveTheirButtonsCheckBoxAndPlaceholders)
{
    // The views and the application have to be there before a window can be built from a view
    // resource.
    bridgetest::StartBridgeViews();
    ASSERT_TRUE(bridgetest::MakeBridgeApplication());
    // Both views about new user data must contain the placeholders ^0 and ^1; the plain question
    // before a run must not contain the pair.
    const struct {
        int16_t view;
        bool namesTheAccess;
    } cases[] = {{kSyncConfirmView, false}, {kNewUPDAfterRunView, true}, {kNewUPDDuringRunView, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        TWindow* window = NewWindowFromViewResource(c.view, nullptr);
        ASSERT_NE(window, nullptr);
        // Items are found by codes of four characters, which is why "OK  " is padded with two
        // blanks. The second value of a pair serves only as the name in a failure message.
        for (const auto& [item, name] : {std::pair{ui::FourCC("DLOG"), "DLOG"}, std::pair{ui::FourCC("ever"), "ever"},
                                         std::pair{ui::FourCC("CNCL"), "CNCL"}, std::pair{ui::FourCC("othr"), "othr"},
                                         std::pair{ui::FourCC("OK  "), "OK"}})
            EXPECT_NE(window->FindSubView(item), nullptr) << name;
        // The cast gives null both when the item is missing and when it is not a static text, so
        // the one assertion covers both.
        auto* text = dynamic_cast<TStaticText*>(window->FindSubView(ui::FourCC("text")));
        ASSERT_NE(text, nullptr);
        std::string shown;
        text->GetText(shown);
        EXPECT_FALSE(shown.empty());
        EXPECT_EQ(shown.find("^0") != std::string::npos && shown.find("^1") != std::string::npos, c.namesTheAccess);
        // The window belongs to the test and is freed before the next view is built.
        window->Free();
    }
    bridgetest::FreeBridgeApplication();
}

} // namespace bridge_sync_test
