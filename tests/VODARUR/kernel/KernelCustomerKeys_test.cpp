// Sending, changing and locking the customer's keys through the kernel
// interface, with a scripted connection in place of the network: each
// message the job sends gets one outcome (never written, write broken off,
// written but the answer unread, or an answer). Keys the bank may hold
// already (written, answer unread) stay on the medium; keys the bank refused
// are thrown away. Also the INI-letter decision and the key lock's reason
// and date/time qualifier as HKSSP carries them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "CHBCIDialog.h"
#include "CHBCIJob.h"
#include "CHBCISchluesselSperrung.h"
#include "HBCIPlainEnvelopeMedium.h"
#include "HBCISecByteBlockStream.h"
#include "KernelTestSession.h"
#include "UHBCIAntwortNachricht.h"
#include "UHBCIKernel.h"
#include "UHBCINachricht.h"

namespace KernelCustomerKeys_test {

namespace {

const CStr255_AC kBank("12030000");
const CStr255_AC kUser("kunde");
const CStr255_AC kAddress("bank.test");
constexpr int32_t kNetworkFailure = -32302;

using KeyMedium = answer_test::PlainEnvelopeMedium<kernel_test::CodedMedium>;

// What becomes of one message the job sends.
enum class Outcome { kNotSent, kWriteBroken, kUnread, kAnswer };
struct Exchange {
    Outcome outcome;
    // The answer's segments after HNHBK (kAnswer), numbered from 2.
    std::vector<std::string> segments = {};
    // The answer comes in the encryption envelope (as the bank's answers
    // to signed messages do).
    bool encrypted = false;
};

// An answer message of dialog "DLG" to message `number`.
std::string AnswerBytes(const std::vector<std::string>& segments, int32_t number, bool encrypted)
{
    std::vector<std::string> all = segments;
    if (encrypted) {
        // The bank signs what it encrypts.
        all.insert(all.begin(), "HNSHK:4+RDH:1+2+5511+1+1+2::BANKSYS+1+1:20261214:120000+1:999:1+6:10:16+"
                                "280:12030000:12030000:S:1:1");
        all.push_back("HNSHA:2+5511+@8@SIGNATUR");
    }
    std::string inner;
    // HNHBK has number 1. In a plain answer the first given segment gets 2; in an encrypted one
    // HNSHK takes 2 and pushes it to 3. The count runs on to HNSHA and HNHBS.
    int32_t segmentNumber = 2;
    for (const std::string& segment : all) {
        const size_t colon = segment.find(':');
        // The given segments leave out their number, which goes in after the code:
        // "HIRMS:2:3+9010" as second segment becomes "HIRMS:3:2:3+9010", version 2 answering
        // segment 3 of the request. Each text needs a colon, since substr throws when find has
        // found none.
        inner += segment.substr(0, colon) + ":" + std::to_string(segmentNumber++) + segment.substr(colon) + "'";
    }
    if (encrypted) {
        const std::string key(96, '\0');
        // HNVSK and HNVSD stand outside the running count with the fixed numbers 998 and 999. The
        // right side is built in full before inner is overwritten, so both the size and the bytes
        // in HNVSD are those of the signed segments.
        inner = "HNVSK:998:3+RDH:1+4+1+2::SYSID+1:20261214:120000+2:2:13:@96@" + key +
                ":6:1+280:12030000:kunde:V:1:1+0'HNVSD:999:1+@" + std::to_string(inner.size()) + "@" + inner + "'";
    }
    const std::string n = std::to_string(number);
    const std::string end = "HNHBS:" + std::to_string(segmentNumber) + ":1+" + n + "'";
    // The size field is filled with twelve zeros first, because the message size includes the head
    // itself and the field's width does not change when the real number goes in.
    std::string head = "HNHBK:1:3+000000000000+300+DLG+" + n + "+DLG:" + n + "'";
    const std::string size = std::to_string(head.size() + inner.size() + end.size());
    // "HNHBK:1:3+" is 10 characters long, so the field covers positions 10 to 21. A size of 215
    // has three digits and replaces positions 19 to 21, giving 000000000215.
    head.replace(10 + 12 - size.size(), size.size(), size);
    return head + inner + end;
}

// Taken from the front, one for each message sent, across all dialogs of a test. It is global
// because the dialog factory is a plain function and has no test object to hand over.
std::deque<Exchange> gExchanges;
std::vector<std::string> gWritten; // the HKSSP of each lock job, as written

std::string Written(CHBCISegment& segment)
{
    TempHBCISecByteBlockStream out(0, 256);
    int32_t last = 0;
    segment.Write(out, last);
    return std::string(reinterpret_cast<const char*>(out.GetBuffer()), static_cast<size_t>(out.GetSize()));
}

// Takes the place of the connection: the send step draws the outcome and leaves the message in the
// matching state, and the receive step either fails or reads an answer built for that message. The
// two steps share fCurrent and fNumber, so a receive belongs to the send just before it.
class ScriptedDialog : public CHBCIDialog {
public:
    using CHBCIDialog::CHBCIDialog;
    void Connect() override {}
    void Disconnect() override {}
    void SendNachricht(CHBCINachricht& message) override
    {
        // With the queue empty a message counts as written and its answer as lost. Tests rely on
        // this for messages they do not script.
        fCurrent = Exchange{Outcome::kUnread};
        if (!gExchanges.empty()) {
            fCurrent = gExchanges.front();
            gExchanges.pop_front();
        }
        fNumber = message.GetKopf()->GetNachrichtenNummer();
        // The state is left alone here, and set to kWriteBroken or kWritten in the other cases; by
        // it the kernel can tell whether the bank may have the message.
        if (fCurrent.outcome == Outcome::kNotSent)
            ThrowACError(kNetworkFailure);
        if (fCurrent.outcome == Outcome::kWriteBroken) {
            message.SetState(HBCINachrichtState::kWriteBroken);
            ThrowACError(kNetworkFailure);
        }
        message.SetState(HBCINachrichtState::kWritten);
    }
    void ReceiveNachricht(CHBCIAntwortNachricht& answer) override
    {
        if (fCurrent.outcome != Outcome::kAnswer)
            ThrowACError(kNetworkFailure);
        const std::string bytes = AnswerBytes(fCurrent.segments, fNumber, fCurrent.encrypted);
        HBCIReadStream stream(reinterpret_cast<const unsigned char*>(bytes.data()),
                              static_cast<int32_t>(bytes.size()));
        answer.Read(stream);
    }

private:
    Exchange fCurrent{Outcome::kUnread};
    int32_t fNumber = 1;
};

// Called when a dialog is made, before anything is sent, so a lock segment is recorded even if its
// message then fails. Other jobs, such as a request for the bank's keys, leave gWritten unchanged.
CHBCIDialog* ScriptedDialogFactory(CHBCIJob& job, const CStr255_AC&)
{
    if (CHBCIAuftragsSegment* first = job.GetAuftragsSegmentAt(1);
        first != nullptr && first->GetSegmentCode().View() == HBCISchluesselSperreCode::kSperrung)
        gWritten.push_back(Written(*first));
    return new ScriptedDialog(&job);
}

class CustomerKeys : public kernel_test::KernelSession {
protected:
    void SetUp() override
    {
        KernelSession::SetUp();
        ASSERT_EQ(Open(), 0);
        SetHBCIDialogFactory(&ScriptedDialogFactory);
        gExchanges.clear();
        gWritten.clear();
        medium = new KeyMedium(10, "file");
        registry.media[10] = medium;
    }
    void TearDown() override
    {
        gExchanges.clear();
        KernelSession::TearDown();
    }
    // The registry holds the counted reference and this pointer is a plain one; it is good only as
    // long as the entry stays registered.
    KeyMedium* medium = nullptr;
};

// ---------------------------------------------------------------------------
// First sending of the keys.

const std::vector<std::string> kActivatedBoth = {"name new S",  "name new V",  "activate S 2",
                                                 "activate V 2", "reset new S", "reset new V"};
const std::vector<std::string> kActivatedEncryption = {"name new V", "activate V 5", "reset new V"};

std::vector<std::string> Plus(std::vector<std::string> calls, const std::vector<std::string>& more)
{
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}

struct SendCase {
    const char* name;
    bool encryptionOnly;
    std::vector<Exchange> exchanges;
    bool keysStay;
};

class SendKeys : public CustomerKeys, public ::testing::WithParamInterface<SendCase> {};

// The keys are activated before the outcome is known, so those calls are recorded in each case.
// Only when the bank cannot hold the keys or has refused them do "reset S" and "reset V" follow;
// "reset new S" belongs to the activation and is a different call.
TEST_P(SendKeys, KeysStayWhileTheBankMayHoldThemAndGoWhenItRefused)
{
    const SendCase& c = GetParam();
    gExchanges.assign(c.exchanges.begin(), c.exchanges.end());
    bool iniLetter = false;
    EXPECT_NE(HBCISendUserKeys(300, 280, kBank, kUser, kUser, 10, kAddress, c.encryptionOnly, &iniLetter), 0);
    EXPECT_TRUE(iniLetter);
    const std::vector<std::string>& activated = c.encryptionOnly ? kActivatedEncryption : kActivatedBoth;
    const std::vector<std::string> reset =
        c.encryptionOnly ? std::vector<std::string>{"reset V"} : std::vector<std::string>{"reset S", "reset V"};
    EXPECT_EQ(medium->calls, c.keysStay ? activated : Plus(activated, reset));
}

const std::vector<std::string> kRefused = {"HIRMG:2+9050::Die Nachricht enthält Fehler.",
                                           "HIRMS:2:3+9010::Schlüssel nicht angenommen."};

// NeverWritten is the one failed connection after which the keys go, since nothing of the message
// was written. The refusals come as plain answers: the third member of Exchange is left out and
// encrypted stays false.
INSTANTIATE_TEST_SUITE_P(
    KernelKeys, SendKeys,
    ::testing::Values(SendCase{"NeverWritten", false, {{Outcome::kNotSent}}, false},
                      SendCase{"WriteBrokenOff", false, {{Outcome::kWriteBroken}}, true},
                      SendCase{"AnswerUnread", false, {{Outcome::kUnread}}, true},
                      SendCase{"EncryptionKeyAnswerUnread", true, {{Outcome::kUnread}}, true},
                      SendCase{"Refused", false, {{Outcome::kAnswer, kRefused}}, false},
                      SendCase{"EncryptionKeyRefused", true, {{Outcome::kAnswer, kRefused}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Key change.

const Exchange kOpened{Outcome::kAnswer, {"HIRMG:2+0010::Nachricht entgegengenommen."}, true};

struct ChangeCase {
    const char* name;
    Exchange change; // the outcome of the message with HKSAK
    bool keyStays;
};

class ChangeKeys : public CustomerKeys, public ::testing::WithParamInterface<ChangeCase> {};

// Only the signature key is changed here (true, false). The opening succeeds and the second
// exchange decides: a refusal removes the new signature key with "reset new S", while a broken
// write or a lost answer leaves it on the medium.
TEST_P(ChangeKeys, NewSignatureKeyStaysUnlessTheBankRefusedIt)
{
    const ChangeCase& c = GetParam();
    gExchanges = {kOpened, c.change};
    EXPECT_NE(HBCIChangeUserKeys(300, 280, kBank, kUser, kUser, 10, true, false, kAddress), 0);
    const std::vector<std::string> prepared = {"name new S", "reset new V"};
    // The first two calls are the same in each case; the rest depends on the outcome and is
    // searched below.
    EXPECT_EQ(std::vector<std::string>(medium->calls.begin(), medium->calls.begin() + 2), prepared);
    const bool reset = std::find(medium->calls.begin(), medium->calls.end(), "reset new S") != medium->calls.end();
    EXPECT_EQ(reset, !c.keyStays);
}

INSTANTIATE_TEST_SUITE_P(
    KernelKeys, ChangeKeys,
    ::testing::Values(
        ChangeCase{"WriteBrokenOff", {Outcome::kWriteBroken}, true},
        ChangeCase{"AnswerUnread", {Outcome::kUnread}, true},
        ChangeCase{"Refused",
                   {Outcome::kAnswer,
                    {"HIRMG:2+9050::Teilweise fehlerhaft.", "HIRMS:2:3+9010::Schlüssel nicht angenommen."},
                    true},
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

struct AcceptedCase {
    const char* name;
    int32_t profile;
    std::vector<std::string> codes; // return messages for the signature key's HKSAK
    bool iniLetter;
};

class SendKeysAccepted : public CustomerKeys, public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(SendKeysAccepted, TheAnswerDecidesTheIniLetter)
{
    const AcceptedCase& c = GetParam();
    medium->profileVersion = c.profile;
    std::vector<std::string> answer = {"HIRMG:2+0010::Nachricht entgegengenommen."};
    for (const std::string& code : c.codes)
        answer.push_back("HIRMS:2:5+" + code);
    gExchanges = {{Outcome::kAnswer, answer, true}};
    // Starts as the opposite of the expected value, so a call that never sets it fails the check.
    bool iniLetter = !c.iniLetter;
    EXPECT_EQ(HBCISendUserKeys(300, 280, kBank, kUser, kUser, 10, kAddress, false, &iniLetter), 0);
    EXPECT_EQ(iniLetter, c.iniLetter);
    // "finish" closes the key change at once when no letter is needed; with a letter due it must
    // not be recorded.
    EXPECT_EQ(medium->calls, c.iniLetter ? kActivatedBoth : Plus(kActivatedBoth, {"finish"}));
}

// The opening carries HNSHK (2), HKIDN, HKVVB and the signature key's HKSAK (5).
INSTANTIATE_TEST_SUITE_P(
    KernelKeys, SendKeysAccepted,
    ::testing::Values(AcceptedCase{"Profile10", 10, {"0020::Schlüssel übernommen."}, true},
                      AcceptedCase{"Profile10BankNeedsNoLetter", 10, {"3320::Kein INI-Brief nötig."}, false},
                      AcceptedCase{"Profile3", 3, {"0020::Schlüssel übernommen."}, false},
                      AcceptedCase{"Profile3BankWantsLetter", 3, {"3310::INI-Brief erforderlich."}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The refusal comes before any key operation, so nothing is recorded although a medium for
// procedure 10 is registered, and the letter flag comes back true after starting as false.
TEST_F(CustomerKeys, KeyEntriesRefuseProceduresWithoutCustomerKeys)
{
    bool iniLetter = false;
    for (int16_t procedure : {1, 32, 40}) {
        EXPECT_EQ(HBCISendUserKeys(300, 280, kBank, kUser, kUser, procedure, kAddress, false, &iniLetter), -32502);
        EXPECT_EQ(HBCIChangeUserKeys(300, 280, kBank, kUser, kUser, procedure, true, true, kAddress), -32502);
    }
    EXPECT_EQ(HBCIChangeUserKeys(300, 280, kBank, kUser, kUser, 20, true, true, kAddress), -32502);
    EXPECT_TRUE(medium->calls.empty());
    EXPECT_TRUE(iniLetter);
}

// ---------------------------------------------------------------------------
// The INI-letter decision.

struct IniCase {
    const char* name;
    int32_t hbciVersion;
    int16_t procedure;
    int32_t profile;
    bool encryptionOnly;
    HBCIErstSchluesselAntwort answer;
    bool needed;
    bool finish;
};

class IniLetter : public ::testing::TestWithParam<IniCase> {};

// Procedure 10 under version 300: 3310 asks for the letter, else 3320 waives it, else the profile
// decides (10 and 1 need it, 3 does not). Version 220: 3320 waives it, and so does a certificate
// that was sent and taken with 0020; otherwise the letter is due, except for the encryption key
// alone. Procedure 11 under 300 matches version 220 for 3320 and for the encryption key alone.
TEST_P(IniLetter, FollowsVersionProfileAndTheBanksCodes)
{
    const IniCase& c = GetParam();
    const HBCIIniBriefEntscheidung decision =
        HBCIDecideIniBrief(c.hbciVersion, c.procedure, c.profile, c.encryptionOnly, c.answer);
    EXPECT_EQ(decision.noetig, c.needed);
    // Not simply the opposite of the letter: with the encryption key alone under 220 both are
    // false.
    EXPECT_EQ(decision.schluesselAenderungAbschliessen, c.finish);
}

// Answers: {3310, 3320, certificate sent, 0020 for the signature key}.
INSTANTIATE_TEST_SUITE_P(
    KernelKeys, IniLetter,
    ::testing::Values(IniCase{"Fints30Profile10", 300, 10, 10, false, {}, true, false},
                      IniCase{"Fints30Profile10With3320", 300, 10, 10, false, {false, true}, false, true},
                      IniCase{"Fints30Profile3", 300, 10, 3, false, {}, false, true},
                      IniCase{"Fints30Profile3With3310", 300, 10, 3, false, {true}, true, false},
                      IniCase{"Fints30BothCodes3310Decides", 300, 10, 3, false, {true, true}, true, false},
                      IniCase{"Fints30EncryptionOnlyByProfile", 300, 10, 1, true, {}, true, false},
                      IniCase{"Hbci22With3320", 220, 10, 0, false, {false, true}, false, true},
                      IniCase{"Hbci22CertificateTaken", 220, 10, 0, false, {false, false, true, true}, false, true},
                      IniCase{"Hbci22CertificateNotTaken", 220, 10, 0, false, {false, false, true}, true, false},
                      IniCase{"Hbci22NoCertificate", 220, 10, 0, false, {false, false, false, true}, true, false},
                      IniCase{"Hbci22EncryptionOnly", 220, 10, 0, true, {}, false, false},
                      IniCase{"Fints30CardLikeLowerVersions", 300, 11, 10, false, {false, true}, false, true},
                      IniCase{"Fints30CardEncryptionOnly", 300, 11, 10, true, {}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The key lock.

struct LockCase {
    const char* name;
    int16_t kind;
    int32_t date;
    int32_t time;
    // HKSSP after its head.
    std::string expected;
};

class LockKeys : public CustomerKeys, public ::testing::WithParamInterface<LockCase> {};

// The answer is lost, so the entry returns the network failure and must leave the keys alone, as
// the bank may not have locked them.
TEST_P(LockKeys, SendsReasonAndQualifierAndKeepsKeysUnlessLocked)
{
    const LockCase& c = GetParam();
    gExchanges.push_back({Outcome::kUnread});
    EXPECT_EQ(HBCILockUserKeys(220, 280, kBank, kUser, kUser, 10, c.kind, c.date, c.time, kAddress),
              kNetworkFailure);
    ASSERT_EQ(gWritten.size(), 1u);
    EXPECT_EQ(gWritten[0].substr(gWritten[0].find('+')), c.expected);
    EXPECT_TRUE(medium->calls.empty());
}

// Packed as the host passes them: day, month, year (16 bits) from the low
// byte up; second, minute, hour.
constexpr int32_t kDate = 14 | (12 << 8) | (2026 << 16);
// Hour 10, minute 30 and second 0 come out as 103000, and kDate in the same way as 20261214.
constexpr int32_t kTime = 0 | (30 << 8) | (10 << 16);

// The kind picks the reason after the key name: 1 gives 1, 2 gives 501, 3 gives 999. Kind 7 has
// none, so the element is left out altogether. A date without a time ends the qualifier after the
// date.
INSTANTIATE_TEST_SUITE_P(
    KernelKeys, LockKeys,
    ::testing::Values(LockCase{"Compromised", 1, kNullDMYLong, kNullTimeLong, "+2+130+280:12030000:kunde:S:1:1+1'"},
                      LockCase{"Lost", 2, kNullDMYLong, kNullTimeLong, "+2+130+280:12030000:kunde:S:1:1+501'"},
                      LockCase{"OtherWithDateAndTime", 3, kDate, kTime,
                               "+2+130+280:12030000:kunde:S:1:1+999+6:20261214:103000'"},
                      LockCase{"DateOnly", 1, kDate, kNullTimeLong, "+2+130+280:12030000:kunde:S:1:1+1+6:20261214'"},
                      LockCase{"NoReasonForUnknownKind", 7, kNullDMYLong, kNullTimeLong,
                               "+2+130+280:12030000:kunde:S:1:1'"}),
    [](const auto& info) { return std::string(info.param.name); });

// The opening and the lock both succeed, and 0020 answers segment 3, the lock order behind HNHBK
// and HNSHK. This confirmation is what removes the keys, in contrast to the lost answer in
// LockKeys.
TEST_F(CustomerKeys, KeysGoOnlyWhenTheBankLockedThem)
{
    gExchanges = {kOpened, {Outcome::kAnswer, {"HIRMG:2+0010::Ok.", "HIRMS:2:3+0020::Schlüssel gesperrt."}, true}};
    EXPECT_EQ(HBCILockUserKeys(300, 280, kBank, kUser, kUser, 10, 1, kNullDMYLong, kNullTimeLong, kAddress), 0);
    EXPECT_EQ(medium->calls, (std::vector<std::string>{"reset S", "reset V"}));
}

// Kind 4 asks for the bank's keys before it locks. The queue is empty, so that first request loses
// its answer and the lock is never made.
TEST_F(CustomerKeys, ReplacedKeyFileFetchesTheBankKeysFirstAndLeavesTheRegistry)
{
    // The entry takes the replaced medium out of the registry, so this counted reference is needed
    // to look at its calls afterwards.
    const CRefCountingPtr_AC<KeyMedium> kept(medium);
    // The bank keys cannot be fetched: nothing is locked.
    EXPECT_EQ(HBCILockUserKeys(300, 280, kBank, kUser, kUser, 10, 4, kNullDMYLong, kNullTimeLong, kAddress),
              kNetworkFailure);
    EXPECT_TRUE(gWritten.empty());
    EXPECT_TRUE(medium->calls.empty());
    EXPECT_EQ(registry.media.count(10), 0u);
}

// While a medium changer replaces an access's medium, its stand-in (in the
// change state of a medium being replaced) holds the access: a kind-4 lock
// goes out through it at once (it has the bank keys), is not swapped for a
// key file of the access, and leaves it registered for the rest of the
// change.
struct StandInCase {
    const char* name;
    int16_t procedure;
};

class StandInLock : public CustomerKeys, public ::testing::WithParamInterface<StandInCase> {};

TEST_P(StandInLock, LocksThroughTheStandInAndLeavesItRegistered)
{
    const int16_t procedure = GetParam().procedure;
    // Drops the fixture's key file too; medium must not be used after this line.
    registry.media.clear();
    const CRefCountingPtr_AC<KeyMedium> standIn(new KeyMedium(procedure, "stand-in"));
    standIn->SetRDHVersion(kMediumBeingReplaced);
    registry.media[procedure] = standIn.Get();
    gExchanges = {kOpened, {Outcome::kAnswer, {"HIRMG:2+0010::Ok.", "HIRMS:2:3+0020::Schlüssel gesperrt."}, true}};
    EXPECT_EQ(HBCILockUserKeys(300, 280, kBank, kUser, kUser, procedure, 4, kNullDMYLong, kNullTimeLong, kAddress),
              0);
    ASSERT_EQ(gWritten.size(), 1u) << "a bank-key request went first";
    // Kind 4 names the key as S:999:999 with reason 999, whereas the kinds in LockKeys name S:1:1.
    EXPECT_NE(gWritten[0].find("+280:12030000:kunde:S:999:999+999'"), std::string::npos) << gWritten[0];
    // Checked before the index operator, which would add an empty entry for a procedure that is
    // not there.
    ASSERT_EQ(registry.media.count(procedure), 1u);
    EXPECT_EQ(registry.media[procedure].Get(), standIn.Get());
    EXPECT_EQ(registry.media.count(10), procedure == 10 ? 1u : 0u) << "a key file was swapped in";
}

INSTANTIATE_TEST_SUITE_P(KernelKeys, StandInLock,
                         ::testing::Values(StandInCase{"KeyFile", 10}, StandInCase{"RDHCard", 11},
                                           StandInCase{"SECCOSCard", 206}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

}  // namespace KernelCustomerKeys_test
