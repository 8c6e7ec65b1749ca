// Customer keys, the DDV counter search and the entries that run their own
// dialogs, without a bank: every entry answers -32516 before open; key
// generation asks before overwriting a new key; the counter search raises a
// DDV card's counter through the card's interface and stops at the first
// answer that is not a signature-id refusal.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KernelTestSession.h"
#include "UHBCIKernel.h"

namespace KernelKeys_test {

namespace {

using kernel_test::CountKind;
using kernel_test::KernelSession;

constexpr int32_t kAlert = 12;
const CStr255_AC kBank("12030000");
const CStr255_AC kUser("kunde");

struct EntryCase {
    const char* name;
    std::function<int32_t()> call;
};

// SetUp leaves the kernel closed, and this test never calls Open.
TEST_F(KernelSession, EveryAccessEntryBeforeOpenAnswersNotStarted)
{
    // The lambdas take these by reference and several entries share one, so they must live until
    // the loop below has run; the entries that take no such argument need only the file's
    // constants.
    bool flag = false;
    int32_t version = -1;
    int16_t count = 0;
    // Length byte first: 3, then the three characters. The entries that change or fetch a password
    // are handed this buffer, and its length byte is checked at the end.
    unsigned char password[256] = {3, 'a', 'b', 'c'};
    HBCIKontoLimitRecord limit;
    HBCIUPDKontoRecord konto;
    HBCIErlaubterVorfallRecord vorfall;
    char text[4];
    int32_t size = 0;
    const CStr255_AC a("bank.test");
    const std::vector<EntryCase> cases = {
        {"MediumAliasDelete", [] { return HBCIMediumAliasDelete(280, kBank, kUser, 10); }},
        {"MediumDelete", [] { return HBCIMediumDelete(280, kBank, kUser, 10); }},
        {"MediumClose", [] { return HBCIMediumClose(280, kBank, kUser, 10); }},
        {"MediumChangePassword", [&] { return HBCIMediumChangePassword(280, kBank, kUser, 10, password); }},
        {"MediumCheckBankKeys", [] { return HBCIMediumCheckBankKeys(280, kBank, kUser, 10); }},
        {"MediumCreateKeyFile",
         [&] { return HBCIMediumCreateKeyFile(280, kBank, kUser, 10, password, 1, "/tmp/none", false); }},
        {"MediumAssertReady", [] { return HBCIMediumAssertReady(280, kBank, kUser, 10); }},
        {"MediumGetCachedPassword", [&] { return HBCIMediumGetCachedPassword(280, kBank, kUser, 10, password); }},
        {"MediumImportBankKeys", [] { return HBCIMediumImportBankKeys(280, kBank, kUser, 10); }},
        {"RequestBankKeys", [&] { return HBCIRequestBankKeys(300, 280, kBank, kUser, kUser, 10, a); }},
        {"MediumPrintIniLetter", [] { return HBCIMediumPrintIniLetter(300, 280, kBank, kUser, 10, nullptr); }},
        {"MediumVerifyBankKeyHash", [] { return HBCIMediumVerifyBankKeyHash(300, 280, kBank, kUser, 10, nullptr); }},
        {"Synchronize", [&] { return HBCISynchronize(300, 280, kBank, kUser, kUser, 10, a, false); }},
        {"FetchBPDAnonymous", [&] { return HBCIFetchBPDAnonymous(300, 280, kBank, 10, false, &flag, a); }},
        {"UpdateBPDAndUPD",
         [&] { return HBCIUpdateBPDAndUPD(300, 280, kBank, kUser, kUser, 10, false, &flag, false, &flag, a); }},
        {"DetectHBCIVersion", [&] { return HBCIKernelDetectHBCIVersion(280, kBank, a, 10, &version); }},
        {"BPDSupportsVersion", [&] { return HBCIBPDSupportsVersion(280, kBank, 300, &flag); }},
        {"UPDGetAccountCount", [&] { return HBCIUPDGetAccountCount(300, 280, kBank, kUser, &count); }},
        {"UPDGetAccount", [&] { return HBCIUPDGetAccount(300, 280, kBank, kUser, 1, &konto); }},
        {"UPDFindAccount",
         [&] { return HBCIUPDFindAccount(300, 280, kBank, kUser, 280, kBank, kUser, kUser, kUser, 0, &count); }},
        {"UPDGetAccountJob", [&] { return HBCIUPDGetAccountJob(300, 280, kBank, kUser, 1, 1, &vorfall); }},
        {"UPDGetAccountJobByCode",
         [&] { return HBCIUPDGetAccountJobByCode(300, 280, kBank, kUser, 1, kUser, &vorfall); }},
        {"BPDGetText", [&] { return HBCIBPDGetText(300, 280, kBank, text, 4, &size); }},
        {"UPDGetText", [&] { return HBCIUPDGetText(300, 280, kBank, kUser, text, 4, &size); }},
        {"MediumGenerateUserKeys", [] { return HBCIMediumGenerateUserKeys(300, 280, kBank, kUser, 10, true); }},
        {"MediumResetUserKeys", [] { return HBCIMediumResetUserKeys(280, kBank, kUser, 10); }},
        {"TestUserKeys", [&] { return HBCITestUserKeys(300, 280, kBank, kUser, kUser, 10, a); }},
        {"SynchronizeSignatureId", [&] { return HBCISynchronizeSignatureId(300, 280, kBank, kUser, kUser, 10, a); }},
    };
    // A wrong answer does not stop the loop, and the name tells which entry gave it.
    for (const EntryCase& entry : cases)
        EXPECT_EQ(entry.call(), -32516) << entry.name;
    // The queries answer 0 (and the job question "allowed, unlisted").
    EXPECT_EQ(HBCIMediumAliasExists(280, kBank, kUser, 10), 0);
    EXPECT_EQ(HBCIBPDSupportsJob(300, 280, kBank, CStr255_AC("HKUEB")), 0);
    EXPECT_EQ(HBCIBPDExists(300, 280, kBank), 0);
    EXPECT_EQ(HBCIUPDExists(300, 280, kBank, kUser), 0);
    // Reset because earlier calls were given the same flag; the true expected below must come from
    // this query.
    flag = false;
    EXPECT_EQ(HBCIUPDIsJobAllowed(300, 280, kBank, kUser, 280, kBank, kUser, kUser, kUser, CStr255_AC("HKUEB"),
                                  &flag, &limit),
              0);
    EXPECT_TRUE(flag);
    // Without an open kernel the password stays as the host gave it.
    EXPECT_EQ(password[0], 3);
    // No callback of any kind reached the host, so nobody was asked for a medium or a password.
    EXPECT_TRUE(kernel_test::gKinds.empty());
}

// A key medium that records the key operations asked of it.
class KeyRecordingMedium : public kernel_test::CodedMedium {
public:
    using CodedMedium::CodedMedium;
    // The answers come from the fields a test sets. Generating a key does not change them, so a
    // case keeps the starting state it was given.
    bool HasNeuerKundenSignierSchluessel() override { return newSignatureKey; }
    bool HasNeuerKundenChiffrierSchluessel() override { return newEncryptionKey; }
    void GenerateKundenSignierSchluessel(int32_t) override { calls.push_back("generate S"); }
    void GenerateKundenChiffrierSchluessel(int32_t) override
    {
        // Recorded before the throw, so the failed attempt shows up in calls ahead of the resets.
        calls.push_back("generate V");
        if (failGenerating)
            ThrowACError(-32523);
    }
    void ResetNeuerKundenSignierSchluessel() override { calls.push_back("reset S"); }
    void ResetNeuerKundenChiffrierSchluessel() override { calls.push_back("reset V"); }
    bool IsAccessible() override { return true; }
    bool IsVerified() override { return true; }
    bool newSignatureKey = false;
    bool newEncryptionKey = false;
    bool failGenerating = false;
    std::vector<std::string> calls;
};

// Opens the kernel with a recording medium for procedure 10 and answers the kernel's alerts with
// alertAnswer.
class KeyEntries : public KernelSession {
protected:
    void SetUp() override
    {
        KernelSession::SetUp();
        ASSERT_EQ(Open(), 0);
        medium = new KeyRecordingMedium(10, "file");
        registry.media[10] = medium;
        // Reads alertAnswer when the alert comes, not now, so a test may set it after SetUp: 0
        // agrees and 128 declines.
        kernel_test::gAnswers[kAlert] = [this](HBCICallbackRecord* record) { record->result = alertAnswer; };
    }
    // A plain pointer; the object stays valid through its entry in the registry.
    KeyRecordingMedium* medium = nullptr;
    int32_t alertAnswer = 0;
};

struct GenerateCase {
    const char* name;
    // True makes both keys, false the encryption key alone.
    bool both;
    bool newSignature;
    bool newEncryption;
    int32_t alertAnswer;
    bool failGenerating;
    int32_t expected;
    int alerts;
    std::vector<std::string> calls;
};

class GenerateKeys : public KeyEntries, public ::testing::WithParamInterface<GenerateCase> {};

// The host is asked only about a new key that this call would overwrite. If it declines, its
// answer becomes the result and no key is touched; if making a key fails, both new keys are reset
// and the error is passed on.
TEST_P(GenerateKeys, AsksBeforeOverwritingAndLeavesNoHalfMadeKeys)
{
    const GenerateCase& c = GetParam();
    medium->newSignatureKey = c.newSignature;
    medium->newEncryptionKey = c.newEncryption;
    medium->failGenerating = c.failGenerating;
    alertAnswer = c.alertAnswer;
    EXPECT_EQ(HBCIMediumGenerateUserKeys(300, 280, kBank, kUser, 10, c.both), c.expected);
    EXPECT_EQ(CountKind(kAlert), c.alerts);
    EXPECT_EQ(medium->calls, c.calls);
}

// In EncryptionOnly a new signature key exists, yet no alert comes, because only the encryption
// key is made. In FailureResetsBoth the signature key succeeded and is reset all the same, so that
// no single key of the pair is left.
INSTANTIATE_TEST_SUITE_P(
    KernelKeys, GenerateKeys,
    ::testing::Values(
        GenerateCase{"BothFresh", true, false, false, 0, false, 0, 0, {"generate S", "generate V"}},
        GenerateCase{"EncryptionOnly", false, true, false, 0, false, 0, 0, {"generate V"}},
        GenerateCase{"NewSignatureKeyDeclined", true, true, false, 128, false, 128, 1, {}},
        GenerateCase{"NewEncryptionKeyConfirmed", false, false, true, 0, false, 0, 1, {"generate V"}},
        GenerateCase{"FailureResetsBoth", true, false, false, 0, true, -32523, 0,
                     {"generate S", "generate V", "reset S", "reset V"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The refused procedures record nothing on the medium of procedure 10, so the list at the end
// holds just the two resets of the one accepted call.
TEST_F(KeyEntries, KeysOfDDVAndPINTANAreRefused)
{
    for (int16_t procedure : {1, 32, 40}) {
        EXPECT_EQ(HBCIMediumGenerateUserKeys(300, 280, kBank, kUser, procedure, true), -32502) << procedure;
        EXPECT_EQ(HBCIMediumResetUserKeys(280, kBank, kUser, procedure), -32502) << procedure;
        EXPECT_EQ(HBCITestUserKeys(300, 280, kBank, kUser, kUser, procedure, CStr255_AC("b")), -32502) << procedure;
    }
    EXPECT_EQ(HBCIMediumResetUserKeys(280, kBank, kUser, 10), 0);
    EXPECT_EQ(medium->calls, (std::vector<std::string>{"reset S", "reset V"}));
}

// A DDV card whose counter the search raises.
class CountingDDVCard : public kernel_test::CodedMedium, public CHBCIDDVSequenceCounter {
public:
    using CodedMedium::CodedMedium;
    // Raises the counter first and returns the new value as text: from 41, a delta of 1 gives 42.
    // The deltas are kept so a test can see how many steps the search took.
    CStr255_AC NextSequenceCounter(int32_t delta) override
    {
        deltas.push_back(delta);
        counter += delta;
        return CStr255_AC::FromLong(counter);
    }
    std::vector<int32_t> deltas;
    int32_t counter = 41;
};

// Procedure 1 leads to the card, and the search reaches the counter through
// CHBCIDDVSequenceCounter, which the card class implements beside the medium.
TEST_F(KeyEntries, TheDDVCounterSearchGoesThroughTheCardsInterface)
{
    auto* card = new CountingDDVCard(1, "card");
    registry.media[1] = card;
    // The dialog cannot be opened (no connection in this test): the job's
    // own failure ends the search after the first delta.
    const int32_t result = HBCISynchronizeSignatureId(300, 280, kBank, kUser, kUser, 1, CStr255_AC("bank.test"));
    EXPECT_NE(result, -32521);
    // The first delta is 1 and raises the counter to 42. A second delta would mean that the search
    // went on after a failure that has nothing to do with the signature id.
    EXPECT_EQ(card->deltas, std::vector<int32_t>{1});
    EXPECT_EQ(card->counter, 42);
    EXPECT_GE(CountKind(19), 1);
    // Callbacks of kind 19 and kind 20 must balance, also when the job fails.
    EXPECT_EQ(CountKind(19), CountKind(20));
}

} // namespace

}  // namespace KernelKeys_test
