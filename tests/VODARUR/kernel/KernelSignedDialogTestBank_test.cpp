// The kernel's entries that run signed (personal) dialogs, end to end over
// TCP against the scripted test bank: a key medium whose envelope the bank
// reads signs every message, and the bank signs its answers. Covered: the
// signature-id synchronisation (a new id is kept, the bank's maximum id
// restores the old one), the key test's second attempt with the new
// signature key, the refresh of BPD and UPD, and the second synchronisation
// of a two-step TAN access whose opening the bank refused, and the DDV
// card's counter search.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CHBCIBPDListElementList.h"
#include "HBCIFakePINTANMedium.h"
#include "HBCIFakeUPDStore.h"
#include "HBCIPlainEnvelopeMedium.h"
#include "HBCITestBank.h"
#include "KernelTestSession.h"
#include "UHBCIDialogTCP.h"
#include "UHBCIKernel.h"
#include "UHBCIText.h"

namespace KernelSignedDialogTestBank_test {

namespace {

using testbank::HBCITestBank;
using testbank::Script;
using testbank::Transport;

constexpr int16_t kProcedure = 10;
constexpr int32_t kMessageKind = 11;
const CStr255_AC kBank("12030000");
const CStr255_AC kUser("kunde");

using KeyMedium = answer_test::PlainEnvelopeMedium<kernel_test::CodedMedium>;

class SignedDialogs : public kernel_test::KernelSession {
protected:
    void SetUp() override
    {
        KernelSession::SetUp();
        ASSERT_EQ(Open(), 0);
        SetHBCIDialogFactory(&NewTCPHBCIDialog);
        medium = new KeyMedium(kProcedure, "file");
        registry.media[kProcedure] = medium;
        kernel_test::gAnswers[kMessageKind] = [this](HBCICallbackRecord* record) {
            const uint8_t* text = record->message.text;
            messages.emplace_back(reinterpret_cast<const char*>(text + 1), text[0]);
        };
    }
    void TearDown() override
    {
        for (int32_t version : {300, 220})
            CHBCIBPDListElementList::GetInstance().RemoveBank(280, CKreditinstitutsCode("12030000"), version);
        KernelSession::TearDown();
    }
    bool Said(int16_t group, int16_t index) const
    {
        const std::string text(GetHBCIText(group, index).View());
        return std::find(messages.begin(), messages.end(), text) != messages.end();
    }

    KeyMedium* medium = nullptr;
    std::vector<std::string> messages;
};

// A signed opening of a personal dialog (the access's customer system id).
testbank::Step& AddSignedInit(Script& script, const std::string& name, const std::vector<std::string>& segments)
{
    return script.Add(name)
        .Segments(segments)
        .NewDialog()
        .Signatures(1)
        .Encrypted(true)
        .Value("HKIDN:2", "kunde")
        .Value("HKIDN:3", "SYSID");
}

// The signature-id synchronisation and the dialog end after it.
void AddSignaturIDSync(Script& script, const std::string& name, const std::string& answeredID)
{
    AddSignedInit(script, name, {"HKIDN", "HKVVB", "HKSYN"})
        .Value("HKSYN:1", "2")
        // Signed with the id the bank is asked to replace.
        .Value("HNSHK:7", "9999999999999999")
        .AnswerSegment("HISYN:0:4:HKSYN+SYSID++" + answeredID)
        .SignAnswer();
    script.AddDialogEnd(name + ", end", 2).SignAnswer();
}

struct SyncCase {
    const char* name;
    const char* answeredID;
    int32_t result;
    const char* keptID;
};

class SignaturIDSync : public SignedDialogs, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(SignaturIDSync, KeepsTheBanksIdUnlessItIsTheMaximum)
{
    const SyncCase& c = GetParam();
    Script script(Transport::kTCP);
    AddSignaturIDSync(script, "synchronisation", c.answeredID);
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    medium->signaturID = "17";
    EXPECT_EQ(HBCISynchronizeSignatureId(300, 280, kBank, kUser, kUser, kProcedure, CStr255_AC(bank.URL().c_str())),
              c.result);
    EXPECT_EQ(medium->signaturID, c.keptID);
    bank.ExpectNoDeviation();
}

INSTANTIATE_TEST_SUITE_P(KernelKeys, SignaturIDSync,
                         ::testing::Values(SyncCase{"NewId", "42", 0, "42"},
                                           SyncCase{"MaximumIdRestoresTheOldOne", "9999999999999999", -32000, "17"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignedDialogs, KeyTestTriesTheNewSignatureKeyOnceWhenTheBankRefusedTheSignature)
{
    Script script(Transport::kTCP);
    AddSignedInit(script, "first attempt", {"HKIDN", "HKVVB"})
        .AddReturnCode("9050")
        .AddReturnCode("9340", "HNSHK")
        .SignAnswer();
    AddSignedInit(script, "second attempt", {"HKIDN", "HKVVB"}).SignAnswer();
    script.AddDialogEnd("second attempt, end", 2).SignAnswer();
    AddSignaturIDSync(script, "synchronisation", "5");
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    EXPECT_EQ(HBCITestUserKeys(300, 280, kBank, kUser, kUser, kProcedure, CStr255_AC(bank.URL().c_str())), 0);
    EXPECT_TRUE(Said(9003, 28));
    EXPECT_TRUE(Said(9003, 29));
    EXPECT_TRUE(Said(9003, 30));
    const std::vector<std::string> expected = {"name new S", "activate S 5", "reset new S", "reset new V"};
    EXPECT_EQ(medium->calls, expected);
    EXPECT_EQ(medium->signaturID, "5");
    bank.ExpectNoDeviation();
}

// After a key change the bank took there is no new signature key left: the
// key test runs with the active keys, and a refused signature ends it after
// the first attempt, as there is no other key to try.
TEST_F(SignedDialogs, KeyTestWithoutANewSignatureKeyRunsOnceWithTheActiveKeys)
{
    struct Case {
        const char* name;
        bool refused;
        std::vector<std::string> calls;
    };
    for (const Case& c : {Case{"accepted", false, {"name new S", "reset new S", "reset new V"}},
                          Case{"refused", true, {"name new S"}}}) {
        SCOPED_TRACE(c.name);
        Script script(Transport::kTCP);
        testbank::Step& init = AddSignedInit(script, "key test", {"HKIDN", "HKVVB"}).SignAnswer();
        if (c.refused) {
            init.AddReturnCode("9050").AddReturnCode("9340", "HNSHK");
        } else {
            script.AddDialogEnd("key test, end", 2).SignAnswer();
            AddSignaturIDSync(script, "synchronisation", "5");
        }
        HBCITestBank bank(script);
        ASSERT_TRUE(bank.Running());
        medium->hasNewSignatureKey = false;
        medium->Clear();
        messages.clear();

        const int32_t result =
            HBCITestUserKeys(300, 280, kBank, kUser, kUser, kProcedure, CStr255_AC(bank.URL().c_str()));
        EXPECT_EQ(result != 0, c.refused) << result;
        EXPECT_TRUE(Said(9003, 28));
        EXPECT_FALSE(Said(9003, 29)) << "a second attempt";
        EXPECT_EQ(medium->calls, c.calls);
        bank.ExpectNoDeviation();
    }
}

// A two-step TAN access whose medium offers a two-step procedure.
class TwoStepMedium : public answer_test::PlainEnvelopeMedium<answer_test::FakePINTANMedium> {
public:
    explicit TwoStepMedium(int16_t procedure) { SetProcedureField(procedure); }
    int32_t GetSicherheitsfunktion(int32_t) override { return 920; }
};

struct SynchronizeCase {
    const char* name;
    bool secondRefused;
    int32_t result;
};

class SynchronizeTwoStep : public SignedDialogs, public ::testing::WithParamInterface<SynchronizeCase> {};

TEST_P(SynchronizeTwoStep, ABankThatRefusesTheOpeningGetsOneMoreSynchronisation)
{
    const SynchronizeCase& c = GetParam();
    constexpr int16_t kTwoStep = 40;
    CRefCountingPtr_AC<TwoStepMedium> twoStep(new TwoStepMedium(kTwoStep));
    registry.otherMedia[kTwoStep] = twoStep.Get();
    // PIN/TAN dialogs go over HTTPS; the test bank's certificate is taken.
    kernel_test::gAnswers[kHBCICallbackShowCertificateTrustPanel] = [](HBCICallbackRecord* record) {
        record->result = 0;
    };
    Script script(Transport::kHTTPS);
    // 9955: the bank wants the two-step procedure it has just named.
    AddSignedInit(script, "first", {"HKIDN", "HKVVB", "HKSYN"}).Value("HKSYN:1", "0").AddReturnCode("9955").SignAnswer();
    testbank::Step& second = AddSignedInit(script, "second", {"HKIDN", "HKVVB", "HKSYN"}).Value("HKSYN:1", "0");
    if (c.secondRefused) {
        second.AddReturnCode("9955").SignAnswer();
    } else {
        second.AnswerSegment("HISYN:0:4:HKSYN+NEWSYSID").SignAnswer();
        script.AddDialogEnd("second, end", 2).SignAnswer();
    }
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    EXPECT_EQ(HBCISynchronize(300, 280, kBank, kUser, kUser, kTwoStep, CStr255_AC(bank.URL().c_str()), false),
              c.result);
    EXPECT_EQ(twoStep->kundenSystemID, c.secondRefused ? "" : "NEWSYSID");
    bank.ExpectNoDeviation();
}

INSTANTIATE_TEST_SUITE_P(KernelKeys, SynchronizeTwoStep,
                         ::testing::Values(SynchronizeCase{"SecondRunWorks", false, 0},
                                           SynchronizeCase{"SecondRunRefusedToo", true, -32511}),
                         [](const auto& info) { return std::string(info.param.name); });

// A recorded FinTS 3.0 answer with the BPD of its bank.
constexpr const char* kBPD300 = "hbci4java-spk-muldental-04-response.txt";
constexpr const char* kBank300 = "86050200";

struct RefreshCase {
    const char* name;
    const char* refusal; // the bank's return code for the opening; none: accepted
    int32_t result;
};

class RefreshBPD : public SignedDialogs, public ::testing::WithParamInterface<RefreshCase> {
protected:
    void TearDown() override
    {
        CHBCIBPDListElementList::GetInstance().RemoveBank(280, CKreditinstitutsCode(kBank300), 300);
        SignedDialogs::TearDown();
    }
};

TEST_P(RefreshBPD, AnnouncesVersionsZeroAndRestoresThemWhenNoneCame)
{
    if (!HBCITestBank::HaveRecordedData())
        GTEST_SKIP() << "recorded bank answers not found in " << HBCITestBank::RecordedDataFolder();
    const RefreshCase& c = GetParam();
    Script script(Transport::kTCP);
    script.AddAnonymousInit("anonymous", kBank300).AnswerFile(kBPD300);
    script.AddDialogEnd("anonymous, end", 2);
    testbank::Step& refresh = AddSignedInit(script, "refresh", {"HKIDN", "HKVVB"})
                                  .Value("HKVVB:1", "0")
                                  .Value("HKVVB:2", "0")
                                  .SignAnswer();
    if (c.refusal != nullptr)
        refresh.AddReturnCode(c.refusal);
    else
        script.AddDialogEnd("refresh, end", 2).SignAnswer();
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    const CStr255_AC address(bank.URL().c_str());
    const CStr255_AC bankCode(kBank300);

    bool changed = false;
    ASSERT_EQ(HBCIFetchBPDAnonymous(300, 280, bankCode, kProcedure, false, &changed, address), 0);
    ASSERT_TRUE(changed);
    const int32_t stored = CHBCIBPDListElementList::GetInstance().GetBPDVersion(280, CKreditinstitutsCode(kBank300),
                                                                                300);
    ASSERT_GT(stored, 0);
    answer_test::FakeUPDStore upd;
    upd.entries[{280, kBank300, "kunde", 300}].updVersion = 7;
    bool updChanged = true;
    EXPECT_EQ(HBCIUpdateBPDAndUPD(300, 280, bankCode, kUser, kUser, kProcedure, false, &changed, false, &updChanged,
                                  address),
              c.result);
    EXPECT_FALSE(changed);
    EXPECT_FALSE(updChanged);
    EXPECT_EQ(CHBCIBPDListElementList::GetInstance().GetBPDVersion(280, CKreditinstitutsCode(kBank300), 300), stored);
    EXPECT_EQ(upd.GetUPDVersion(280, CKreditinstitutsCode(kBank300), kUser, 300), 7);
    bank.ExpectNoDeviation();
}

INSTANTIATE_TEST_SUITE_P(KernelKeys, RefreshBPD,
                         ::testing::Values(RefreshCase{"NoNewParameters", nullptr, 0},
                                           RefreshCase{"Refused", "9010", -32003}),
                         [](const auto& info) { return std::string(info.param.name); });

// A DDV card signing with its sequence counter, which the search raises by
// the table's deltas.
class SequenceCountingCard : public answer_test::PlainEnvelopeMedium<kernel_test::CodedMedium>,
                             public CHBCIDDVSequenceCounter {
public:
    SequenceCountingCard() : PlainEnvelopeMedium(kDDVProcedure, "card") {}
    CStr255_AC NextSequenceCounter(int32_t delta) override
    {
        deltas.push_back(delta);
        counter += delta;
        return CStr255_AC::FromLong(counter);
    }
    static constexpr int16_t kDDVProcedure = 1;
    std::vector<int32_t> deltas;
    int32_t counter = 41;
};

struct DDVSearchCase {
    const char* name;
    int refusals; // openings refused for the signature id before one passes
    std::vector<int32_t> deltas;
    int32_t result;
};

class DDVCounterSearch : public SignedDialogs, public ::testing::WithParamInterface<DDVSearchCase> {};

// Each try opens a dialog signed with the raised counter; the bank refuses
// the signature id (position 7 of HNSHK) until the counter has caught up.
TEST_P(DDVCounterSearch, RaisesTheCounterByTheTableUntilTheBankTakesIt)
{
    const DDVSearchCase& c = GetParam();
    auto* card = new SequenceCountingCard;
    registry.media[SequenceCountingCard::kDDVProcedure] = card;
    Script script(Transport::kTCP);
    for (int i = 1; i <= c.refusals; ++i) {
        script.Add("refused try " + std::to_string(i))
            .Segments({"HKIDN", "HKVVB"})
            .NewDialog()
            .Signatures(1)
            .AddReturnCode("9050")
            .AddReturnCode(testbank::ReturnCode{"9391", "HNSHK", {}, std::nullopt, "7"})
            .SignAnswer();
    }
    if (c.refusals < 7) {
        script.Add("accepted try").Segments({"HKIDN", "HKVVB"}).NewDialog().Signatures(1).SignAnswer();
        script.AddDialogEnd("accepted try, end", 2).SignAnswer();
    }
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    EXPECT_EQ(HBCISynchronizeSignatureId(300, 280, kBank, kUser, kUser, SequenceCountingCard::kDDVProcedure,
                                         CStr255_AC(bank.URL().c_str())),
              c.result);
    EXPECT_EQ(card->deltas, c.deltas);
    bank.ExpectNoDeviation();
}

INSTANTIATE_TEST_SUITE_P(
    KernelKeys, DDVCounterSearch,
    ::testing::Values(DDVSearchCase{"FirstTry", 0, {1}, 0}, DDVSearchCase{"SecondTry", 1, {1, 100}, 0},
                      DDVSearchCase{"FourthTry", 3, {1, 100, 200, 400}, 0},
                      DDVSearchCase{"AllRefused", 7, {1, 100, 200, 400, 800, 1600, 3200}, -32521}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

}  // namespace KernelSignedDialogTestBank_test
