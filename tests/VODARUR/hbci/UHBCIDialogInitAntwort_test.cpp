// How the answer to a dialog opening reacts to the bank's return codes: the
// PIN forgotten or deleted, the 3920 kept with the UPD entry, TAN media
// names taken from 3940, changed access data and HBCI version reported to
// the host, and a refused customer system id started over.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CHBCIUser.h"
#include "HBCIFakePINTANMedium.h"
#include "HBCIFakeUPDStore.h"
#include "HBCIScriptedDialog.h"
#include "UHBCIAntwortNachricht_test_support.h"
#include "UHBCIDialogSpezifikation.h"
#include "UHBCIJob.h"
#include "UHBCIText.h"

namespace UHBCIDialogInitAntwort_test {

namespace {

using answer_test::FakePINTANMedium;
using answer_test::FakeUPDStore;
using scripted_bank::Accepted;
using scripted_bank::LoopJob;
using scripted_bank::ScriptedDialog;
using scripted_bank::Step;

// Holds one kHBCICallbackZugangChanged call as plain strings, copied inside the callback so that a
// test can compare the values after the run.
struct ZugangChangedCall {
    std::string oldUserID;
    std::string oldKundenID;
    int32_t oldVersion;
    std::string newUserID;
    std::string newKundenID;
    int32_t newVersion;
};

// A null text becomes an empty string, so a field the caller left unset can be compared like the
// others.
std::string TextOf(HBCICallbackText text)
{
    return text == nullptr ? std::string() : std::string(CStr255_AC(text).View());
}

class InitHost : public answer_test::RecordingHost {
public:
    // Records the two notices these tests care about and answers them with the result the test has
    // set. Each other kind gets 0. The old user ID is read from the record itself, while the
    // remaining five values come from its zugangChanged part.
    int32_t Other(HBCICallbackRecord& r) override
    {
        if (r.kind == kHBCICallbackUPDsChanged) {
            updsChanged.push_back(r.updsChanged.count);
            return updsChangedResult;
        }
        if (r.kind != kHBCICallbackZugangChanged)
            return 0;
        const auto& z = r.zugangChanged;
        zugangChanged.push_back({TextOf(r.userID), TextOf(z.oldKundenID), z.oldHBCIVersion, TextOf(z.newUserID),
                                 TextOf(z.newKundenID), z.newHBCIVersion});
        return zugangResult;
    }
    // Looks for the exact text, so it only finds messages whose text has no placeholders filled
    // in. A text with ^0 or ^1 replaced has to be built and searched for by hand, as the test with
    // text 18 does.
    bool Told(int16_t index) const
    {
        const std::string text(GetHBCIText(HBCIAntwortText::kGroup, index).View());
        for (const std::string& m : rec.messages)
            if (m == text)
                return true;
        return false;
    }

    std::vector<ZugangChangedCall> zugangChanged;
    // What the host answers to changed access data. With 0 the dialog goes on; another value
    // becomes the job's error code.
    int32_t zugangResult = 0;
    std::vector<int32_t> updsChanged;
    // What the host answers to the UPD notice. With 400 the run ends after the opening, with 0 it
    // goes on to the order.
    int32_t updsChangedResult = 0;
};

// A user with fixed access data and a choice of procedure, whose medium is handed in from outside.
// The store keys in the tests (280, 12030000, kunde) repeat the values given here, so both must
// change together.
class AccessUser : public CHBCIUser {
public:
    AccessUser(uint16_t procedure, CHBCIInternSicherheitsMedium* medium)
        : CHBCIUser(280, CKreditinstitutsCode("12030000"), CStr255_AC("kunde"), CStr255_AC("K1"), procedure),
          fMedium(medium)
    {
    }
    CHBCIInternSicherheitsMedium* GetSicherheitsMedium() const override { return fMedium.Get(); }

private:
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> fMedium;
};

class InitAnswer : public answer_test::AnswerTestBase {
protected:
    // The medium is created anew for each test, so its counters start fresh. Within one test they
    // add up over several runs.
    void SetUp() override
    {
        AnswerTestBase::SetUp();
        FakeHBCIHost::Install(&initHost);
        pintan = new FakePINTANMedium;
        SetHBCIProductIdentification(CStr255_AC("Zentavo"), CStr255_AC("1.0"));
    }
    // The product identification is set through a free function and would outlive the fixture, so
    // it is emptied again. The job goes before the base class tears down what it set up.
    void TearDown() override
    {
        SetHBCIProductIdentification(CStr255_AC(), CStr255_AC());
        job.reset();
        AnswerTestBase::TearDown();
    }

    // Runs a dialog whose opening is answered with the return message
    // `rueckmeldung` ("code::text:parameter...") and then the segments
    // `extra`, with one order behind it.
    void RunWith(const std::string& rueckmeldung, uint16_t procedure = 32, int32_t version = 300,
                 const std::string& extra = std::string())
    {
        // A test may run several dialogs: job and sent are replaced each time, while the medium,
        // the host's records and a store keep what earlier runs left in them.
        job = std::make_unique<LoopJob>(version);
        CRefCountingPtr_AC<CHBCIUser> user(new AccessUser(procedure, pintan.Get()));
        job->SetUser(user.Get());
        job->AddAuftragsSegment(new answer_test::TestOrder("HKSAL", nullptr));
        // A failing ASSERT returns from RunWith only, not from the calling test, which then goes
        // on with the sent messages of the run before.
        ASSERT_TRUE(job->Prepare());
        job->PrepareDialogInitNachricht();
        job->SignAll();
        ScriptedDialog bank(job.get());
        // The closing quote ends whatever segment is open. "9931::PIN falsch" becomes
        // HIRMG:#:2+9931::PIN falsch', and a caller may also close the HIRMG itself and begin a
        // further segment, which this quote then ends.
        const std::string hirmg = "HIRMG:#:2+" + rueckmeldung + "'" + extra;
        // One step for each message of a full dialog: opening, order, end. Only the first answer
        // carries the return codes under test, the other two just accept.
        bank.steps = {Step{[hirmg, version](const std::string& r) {
                          return scripted_bank::Answer(r, "DLG1", hirmg, version);
                      }},
                      Step{[](const std::string& r) { return Accepted(r, "DLG1"); }},
                      Step{[](const std::string& r) { return Accepted(r, "DLG1"); }}};
        job->Run(bank);
        // The scripted bank is local to this call, so its list is copied out for tests that count
        // the messages.
        sent = bank.sent;
    }

    InitHost initHost;
    CRefCountingPtr_AC<FakePINTANMedium> pintan;
    std::unique_ptr<LoopJob> job;
    std::vector<std::string> sent;
};

// One return code under one procedure, with the calls it must cause on the medium. The numbers are
// exact, so a 0 demands that the call does not happen.
struct ReactionCase {
    const char* name;
    uint16_t procedure;
    const char* rueckmeldung;
    int pinsSet; // each to an empty PIN
    int forgotten;
    int systemIDResets;
    // Index into the group HBCIAntwortText::kGroup, either 10 or 14.
    int16_t toldText; // 0: none of the texts checked
};

class InitAnswerReaction : public InitAnswer, public ::testing::WithParamInterface<ReactionCase> {};

TEST_P(InitAnswerReaction, ReactsOnlyWhereTheCodeAndTheAccessCall)
{
    const ReactionCase& c = GetParam();
    RunWith(c.rueckmeldung, c.procedure);
    EXPECT_EQ(pintan->pinsSet, c.pinsSet);
    // Without a call that sets the PIN there is nothing to say about its value, so it is compared
    // only here.
    if (c.pinsSet > 0) {
        EXPECT_EQ(pintan->pin, "");
    }
    EXPECT_EQ(pintan->forgotten, c.forgotten);
    EXPECT_EQ(pintan->systemIDResets, c.systemIDResets);
    // Both texts are checked in each case: with toldText 10 the host must have got text 10 and not
    // 14, and with 0 neither of them.
    for (int16_t text : {int16_t{10}, int16_t{14}})
        EXPECT_EQ(initHost.Told(text), text == c.toldText) << "9001:" << text;
}

// Several cases differ in one value only. 9931 empties the PIN under procedure 32 but not under
// 10. 9010 resets the system ID under 10 and 32, merely informs the host under 11 and does nothing
// under 1. With another text, 9010 has no effect even under 10, so the code alone does not decide.
INSTANTIATE_TEST_SUITE_P(
    Codes, InitAnswerReaction,
    ::testing::Values(
        ReactionCase{"PINWrongDeletesIt", 32, "9931::PIN falsch", 1, 0, 0, 0},
        ReactionCase{"PINInvalidDeletesIt", 41, "9942::PIN ungueltig", 1, 0, 0, 0},
        ReactionCase{"PINWrongOnAKeyFileTouchesNoPIN", 10, "9931::PIN falsch", 0, 0, 0, 0},
        ReactionCase{"9330ForgetsThePINSilently", 32, "9330::Signatur falsch", 0, 1, 0, 0},
        ReactionCase{"9340ForgetsThePINSilently", 33, "9340::Signatur falsch", 0, 1, 0, 0},
        ReactionCase{"UserNoLongerValid", 32, "3345::Benutzer unbekannt", 0, 0, 0, 14},
        ReactionCase{"SystemIdRefusedStartsOver", 10, "9010::Kundensystem-ID ungueltig", 0, 0, 1, 10},
        ReactionCase{"SystemIdRefusedOnPINTAN", 32, "9010::Kundensystem-ID ungueltig", 0, 0, 1, 10},
        ReactionCase{"ChipCardKeepsItsSystemId", 11, "9010::Kundensystem-ID ungueltig", 0, 0, 0, 10},
        ReactionCase{"DDVHasNoSystemId", 1, "9010::Kundensystem-ID ungueltig", 0, 0, 0, 0},
        ReactionCase{"OtherErrorTextLeavesTheSystemId", 10, "9010::Auftrag abgelehnt", 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct ZugangCase {
    const char* name;
    const char* rueckmeldung;
    int32_t version;
    bool called;
    // Left empty where no call is expected; the test returns before reading it.
    ZugangChangedCall expected;
};

class InitAnswerZugang : public InitAnswer, public ::testing::WithParamInterface<ZugangCase> {};

TEST_P(InitAnswerZugang, ChangedAccessDataGoToTheHost)
{
    const ZugangCase& c = GetParam();
    RunWith(c.rueckmeldung, 32, c.version);
    // Demands exactly one call for the whole dialog, and makes sure that front() below has an
    // element.
    ASSERT_EQ(initHost.zugangChanged.size(), c.called ? 1U : 0U);
    if (!c.called)
        return;
    const ZugangChangedCall& got = initHost.zugangChanged.front();
    EXPECT_EQ(got.oldUserID, c.expected.oldUserID);
    EXPECT_EQ(got.oldKundenID, c.expected.oldKundenID);
    EXPECT_EQ(got.oldVersion, c.expected.oldVersion);
    EXPECT_EQ(got.newUserID, c.expected.newUserID);
    EXPECT_EQ(got.newKundenID, c.expected.newKundenID);
    EXPECT_EQ(got.newVersion, c.expected.newVersion);
}

// A single parameter counts as both user and customer ID: "12345" gives 12345 twice. Values equal
// to the present ones cause no call. 9185 changes only the version, from 220 to 300, and is silent
// when the dialog already runs under 300.
INSTANTIATE_TEST_SUITE_P(
    Codes, InitAnswerZugang,
    ::testing::Values(
        ZugangCase{"NewUserAndCustomer", "3072::Zugangsdaten geaendert:neu:K2", 300, true,
                   {"kunde", "K1", 300, "neu", "K2", 300}},
        ZugangCase{"OneParameterIsBoth", "3072::Zugangsdaten geaendert:12345", 300, true,
                   {"kunde", "K1", 300, "12345", "12345", 300}},
        ZugangCase{"SameDataNoCall", "3072::Zugangsdaten geaendert:kunde:K1", 300, false, {}},
        ZugangCase{"NoParameterNoCall", "3072::Zugangsdaten geaendert", 300, false, {}},
        ZugangCase{"OnlyFinTS30FromHBCI22", "9185::Nur FinTS 3.0", 220, true,
                   {"kunde", "K1", 220, "kunde", "K1", 300}},
        ZugangCase{"OnlyFinTS30UnderFinTS30", "9185::Nur FinTS 3.0", 300, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InitAnswer, ChangedAccessDataAreShownWithTheNewValues)
{
    RunWith("3072::Zugangsdaten geaendert:neu:K2");
    // The expected message is built from the template: ^0 takes the new user ID and ^1 the new
    // customer ID.
    CStr255_AC expected = GetHBCIText(HBCIAntwortText::kGroup, 18);
    ReplacePlaceholder(expected.Pascal(), CStr255_AC("neu").Pascal(), "^0");
    ReplacePlaceholder(expected.Pascal(), CStr255_AC("K2").Pascal(), "^1");
    const auto& messages = initHost.rec.messages;
    EXPECT_NE(std::find(messages.begin(), messages.end(), std::string(expected.View())), messages.end());
}

TEST_F(InitAnswer, HostRefusingChangedAccessDataFailsTheJobWithItsCode)
{
    // The value must come out of GetErrorCode unchanged, so it is one that is easily told from 0.
    initHost.zugangResult = -32003;
    RunWith("3072::Zugangsdaten geaendert:neu");
    EXPECT_EQ(job->GetErrorCode(), -32003);
}

// The rounds build on each other, since all of them use the same store. Its counter therefore
// grows 1, 1, 1, 2, 3: an equal or missing list adds nothing, while the same two procedures in
// another order count as a change.
TEST_F(InitAnswer, AllowedProceduresAreKeptWithTheUPDEntryUntilTheyChange)
{
    FakeUPDStore store;
    const FakeUPDStore::Key key{280, "12030000", "kunde", 300};
    struct Round {
        const char* rueckmeldung;
        int changed; // the store's count after the round
        std::vector<std::string> kept;
    };
    const std::vector<Round> rounds = {
        {"3920::Zugelassene Verfahren:999:920", 1, {"999", "920"}},
        {"3920::Zugelassene Verfahren:999:920", 1, {"999", "920"}},
        {"3920::Zugelassene Verfahren", 1, {"999", "920"}}, // without a list: unchanged
        {"3920::Zugelassene Verfahren:920:999", 2, {"920", "999"}},
        {"3920::Zugelassene Verfahren:920", 3, {"920"}},
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.rueckmeldung);
        RunWith(round.rueckmeldung);
        ASSERT_EQ(store.entries.count(key), 1U);
        const FakeUPDStore::Entry& entry = store.entries.at(key);
        // No HIUPA was sent, so the entry exists for the return code alone, with version 0 and
        // usage 1 instead of the 5 and 0 that a bank's UPD brings in the tests below.
        EXPECT_EQ(entry.updVersion, 0);
        EXPECT_EQ(entry.updUsage, 1);
        EXPECT_EQ(store.changed, round.changed);
        ASSERT_TRUE(entry.rueckmeldung3920.has_value());
        EXPECT_EQ(entry.rueckmeldung3920->code, 3920);
        std::vector<std::string> kept;
        for (const CStr255_AC& p : entry.rueckmeldung3920->parameter)
            kept.emplace_back(p.View());
        EXPECT_EQ(kept, round.kept);
    }
}

// Of the first list, Handy is already stored and keeps its class G, Karte is new, the name of 33
// characters is dropped and the one of 32 is kept. The two later runs add nothing, one for its
// text and one for its procedure, which leaves three media.
TEST_F(InitAnswer, TANMediaNamesAreAddedOnceAndOnlyWhenShortEnough)
{
    FakeUPDStore store;
    const FakeUPDStore::Key key{280, "12030000", "kunde", 300};
    store.entries[key].tanMedien = std::vector<CHBCIUPDTANMedium>{{CStr255_AC("Handy"), 'G', 0}};
    const std::string longName(33, 'x');
    RunWith("3940::Verfuegbare TAN-Medien:Handy:Karte:" + longName + ":" + std::string(32, 'y'));
    RunWith("3940::Keine Liste:Uhr"); // not a list of TAN media
    RunWith("3940::Verfuegbare TAN-Medien:Karte:Stick", 10); // not a PIN/TAN access
    const auto& medien = *store.entries.at(key).tanMedien;
    // Must stop the test on a wrong size, because the lines below index the list.
    ASSERT_EQ(medien.size(), 3U);
    EXPECT_EQ(std::string(medien[0].name.View()), "Handy");
    EXPECT_EQ(medien[0].mediumClass, 'G');
    EXPECT_EQ(std::string(medien[1].name.View()), "Karte");
    EXPECT_EQ(medien[1].mediumClass, 'A');
    EXPECT_EQ(medien[1].status, 1);
    EXPECT_EQ(std::string(medien[2].name.View()), std::string(32, 'y'));
}

} // namespace


namespace {

// The bank's UPD: HIUPA for `userID` (version 5, usage 0) and `konten`
// account segments.
std::string UPD(const std::string& userID, int konten, int hiupaCount = 1)
{
    // UPD("kunde", 2) gives HIUPA:#:4:2+kunde+5+0' followed by two HIUPD segments for the accounts
    // 12345670 and 12345671.
    std::string body;
    for (int i = 0; i < hiupaCount; ++i)
        body += "HIUPA:#:4:2+" + userID + "+5+0'";
    for (int i = 0; i < konten; ++i)
        body += "HIUPD:#:6:2+1234567" + std::to_string(i) + "::280:12030000'";
    return body;
}

class UPDTakeover : public InitAnswer {
protected:
    void SetUp() override
    {
        InitAnswer::SetUp();
        // Same segment name and version as UPD() writes for the accounts; the two have to stay in
        // step.
        answer_test::RegisterTestAnswer("HIUPD", 6);
    }
    void Run(const std::string& upd)
    {
        // The first quote closes the HIRMG and opens a HIRMS, which RunWith closes in turn. The
        // bank thus reports success for the message and for segment 2 before the UPD follows.
        RunWith("0010::Nachricht entgegengenommen'HIRMS:#:2:2+0020::Auftrag ausgefuehrt", 32, 300, upd);
    }

    // As a member it exists before SetUp and outlives TearDown, where the job is released.
    FakeUPDStore store;
    const FakeUPDStore::Key key{280, "12030000", "kunde", 300};
};

TEST_F(UPDTakeover, NewEntryTakesTheAccountsAndTellsTheHostOnce)
{
    Run(UPD("kunde", 2));
    ASSERT_EQ(store.entries.count(key), 1U);
    const FakeUPDStore::Entry& entry = store.entries.at(key);
    EXPECT_EQ(entry.updVersion, 5);
    EXPECT_EQ(entry.updUsage, 0);
    EXPECT_EQ(entry.konten.size(), 2U);
    EXPECT_GE(store.changed, 1);
    // One notice with the count 1, although the new entry brings two accounts.
    EXPECT_EQ(initHost.updsChanged, (std::vector<int32_t>{1}));
    EXPECT_EQ(job->GetErrorCode(), 0);
}

// What the fake store is told to find when it compares accounts: the count to report to the host
// and whether the entry counts as changed.
struct CompareCase {
    const char* name;
    int32_t count;
    bool changed;
};

class UPDTakeoverCompare : public UPDTakeover, public ::testing::WithParamInterface<CompareCase> {};

TEST_P(UPDTakeoverCompare, StoredEntryGetsTheNewAccountsAndReportsWhatTheStoreFound)
{
    const CompareCase& c = GetParam();
    // Puts an entry with one old account in place, so that the run takes the path for a known
    // entry and not the one for a new entry.
    store.entries[key].konten.emplace_back(new answer_test::TestAnswer("HIUPD", 6, nullptr));
    store.compareCount = c.count;
    store.compareChanged = c.changed;
    Run(UPD("kunde", 3));
    const FakeUPDStore::Entry& entry = store.entries.at(key);
    EXPECT_EQ(store.compared, 3);
    EXPECT_EQ(entry.konten.size(), 3U); // the old account is gone
    EXPECT_EQ(entry.updVersion, 5);
    EXPECT_EQ(entry.markedChanged, c.changed);
    // A count of 0 means no notice at all, not a notice with 0.
    EXPECT_EQ(initHost.updsChanged,
              c.count > 0 ? std::vector<int32_t>{c.count} : std::vector<int32_t>{});
}

INSTANTIATE_TEST_SUITE_P(Stored, UPDTakeoverCompare,
                         ::testing::Values(CompareCase{"Unchanged", 0, false}, CompareCase{"TwoNew", 2, false},
                                           CompareCase{"OneChanged", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UPDTakeover, TheAccessUserIdReplacesTheBanksAndTheAnonymousOne)
{
    for (const char* bankUserID : {"anders", "9999999999"}) {
        SCOPED_TRACE(bankUserID);
        // Without this the second round would find the entry of the first and prove nothing about
        // its own user ID.
        store.entries.clear();
        Run(UPD(bankUserID, 1));
        ASSERT_EQ(store.entries.count(key), 1U);
        EXPECT_EQ(store.entries.at(key).userID, "kunde");
    }
}

TEST_F(UPDTakeover, SecondHIUPAIsStoredButReportedAsFaulty)
{
    Run(UPD("kunde", 1, 2));
    ASSERT_EQ(store.entries.count(key), 1U);
    // The fault is told to the host with text 4, and this message takes the place of the usual
    // notice about changed UPDs.
    EXPECT_TRUE(initHost.Told(4));
    EXPECT_TRUE(initHost.updsChanged.empty());
}

TEST_F(UPDTakeover, HostCancellingTheNoticeEndsTheRunAfterTheOpening)
{
    for (int32_t result : {0, 400}) {
        SCOPED_TRACE(result);
        // Both the notices and the store would otherwise carry over from the round with result 0
        // into the one with 400.
        initHost.updsChanged.clear();
        store.entries.clear();
        initHost.updsChangedResult = result;
        Run(UPD("kunde", 1));
        EXPECT_EQ(initHost.updsChanged.size(), 1U);
        EXPECT_EQ(store.entries.count(key), 1U); // taken over all the same
        EXPECT_EQ(sent.size(), result == 0 ? 3U : 1U); // opening, order, end
    }
}

TEST_F(UPDTakeover, WithoutHIUPANothingIsStored)
{
    // The return codes still report success. Unlike a 3920, they give no reason to create an entry
    // without a HIUPA.
    Run(std::string());
    EXPECT_TRUE(store.entries.empty());
    EXPECT_TRUE(initHost.updsChanged.empty());
}

} // namespace

namespace {

// A synchronisation whose messages go out unsigned, so that the bank's
// answer can be written by hand.
class UnsignedSyncJob : public CHBCISynchronisierungJob {
public:
    using CHBCISynchronisierungJob::CHBCISynchronisierungJob;
    // With signing and encryption both off for all messages, the test can run the job without
    // calling SignAll first.
    bool MustSign(const CHBCINachricht&) const override { return false; }
    bool MustEncrypt(const CHBCINachricht&) const override { return false; }
};

// The mode asked for, the bank's return code for the HKSYN, and what the medium must hold
// afterwards. An empty string means that the value was not taken over.
struct SyncCase {
    const char* name;
    int32_t modus;
    const char* hirms; // for HKSYN
    const char* kundenSystemID;
    const char* signaturID;
};

class SyncTakeover : public InitAnswer, public ::testing::WithParamInterface<SyncCase> {};

// The received HISYN counts only when the bank executed the HKSYN.
TEST_P(SyncTakeover, TheMediumTakesWhatTheExecutedSynchronisationSent)
{
    const SyncCase& c = GetParam();
    UnsignedSyncJob sync(300, CStr255_AC("bank.test"), c.modus);
    CRefCountingPtr_AC<CHBCIUser> user(new AccessUser(32, pintan.Get())); // answers need no signature
    sync.SetUser(user.Get());
    ASSERT_TRUE(sync.Prepare());
    sync.PrepareDialogInitNachricht();
    ScriptedDialog bank(&sync);
    const std::string hirms = c.hirms;
    bank.steps = {Step{[hirms](const std::string& r) {
                      // The number of the HKSYN is read from the message actually sent, because
                      // HIRMS and HISYN must both refer to that segment for the return code to
                      // count for it.
                      const std::string ref = std::to_string(scripted_bank::SegmentNumberOf(r, "HKSYN"));
                      return scripted_bank::Answer(r, "DLG1",
                                                   "HIRMG:#:2+0010::ok'HIRMS:#:2:" + ref + "+" + hirms + "'HISYN:#:4:" +
                                                       ref + "+NEWSYS++4711'");
                  }},
                  Step{[](const std::string& r) { return Accepted(r, "DLG1"); }}};
    sync.Run(bank);
    EXPECT_EQ(pintan->kundenSystemID, c.kundenSystemID);
    EXPECT_EQ(pintan->signaturID, c.signaturID);
}

// The bank sends NEWSYS and 4711 in each case. Mode 0 takes only the system ID and mode 2 only the
// signature ID, and after 9010 neither is taken although the HISYN is there.
INSTANTIATE_TEST_SUITE_P(
    Modes, SyncTakeover,
    ::testing::Values(SyncCase{"SystemId", 0, "0020::ok", "NEWSYS", ""},
                      SyncCase{"SignatureId", 2, "0020::ok", "", "4711"},
                      SyncCase{"SystemIdRefused", 0, "9010::abgelehnt", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

}  // namespace UHBCIDialogInitAntwort_test
