// The RDH medium change with chip cards, end to end: the kernel's dialogs go
// over TCP to the test bank in its real RDH mode while the card is a Python
// test card behind a private smart-card daemon (tests/cards/pcscd_rig.sh).
// An access moves from its key file to a SECCOS card whose keys cannot
// change: the old keys are locked (unsigned, kind 4) and the card sends its
// first keys; afterwards the card is the access's medium, the bank holds its
// keys and the next dialog is signed by the card and verified by the bank.
// A refusal of the lock or of the first keys leaves the key file alone
// registered with its keys, file and alias. Without the daemon, openssl or
// python3-cryptography the tests skip with a message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "PCSCRigMediaSupport.h"
#include "RDHMediumChangeTestSupport.h"
#include "UHBCIInternRDHSECCOSChipkarte.h"

namespace {

using cryptotest::RunTool;
using testbank::HBCITestBank;
using testbank::Script;
using namespace mediumchangetest;

constexpr int16_t kSECCOS = 206;
// The record of seccos_medium.json that holds the access, and its PIN.
const char* const kCardBank = "37040044";
const char* const kCardUser = "Kunde6";
const char* const kCardPIN = "123456";

// Everything the bank was sent and the host was told, for a failure
// message.
std::string Requests(const HBCITestBank& bank, const keyfiletest::KeyFileHost& host)
{
    std::string text;
    for (const testbank::RecordedEvent& event : bank.Events())
        if (event.kind == "PLAIN" || event.kind == "EVENT")
            text += event.kind + " " + std::to_string(event.step) + ": " + event.bytes + "\n";
    for (const std::string& line : host.alerts)
        text += "alert: " + line + "\n";
    for (const std::string& line : host.messages)
        text += "message: " + line + "\n";
    return text;
}

class SECCOSCardChange : public MediumChangeTest {
protected:
    SECCOSCardChange() : MediumChangeTest(kCardBank, kCardUser) {}

    void SetUp() override
    {
        if (const std::string reason = RigSkipReason(kPlainName); !reason.empty())
            GTEST_SKIP() << reason;
        SKIP_WITHOUT_OPENSSL();
        if (RunTool("/usr/bin/python3 -c 'import cryptography'") != 0)
            GTEST_SKIP() << "python3-cryptography is not installed; the test bank has no RDH mode";
        for (const char* name : {"sign", "decipher"})
            ASSERT_EQ(RunTool("openssl genrsa -out " + fCardKeys.File(std::string(name) + ".pem") + " 2048"), 0);
        setenv("ZENTAVO_CARD_KEYS", fCardKeys.Path().c_str(), 1);
        MediumChangeTest::SetUp();
        fPreviousReaders = SetSCReaderRegistry(&CHBCISCReaderHandler::GetInstance());
        fStarted = true;
        fCard = std::make_unique<CardProcess>(kPort0, "seccos_medium");
        ASSERT_TRUE(fCard->Started());
        CHBCISCReaderHandler& handler = CHBCISCReaderHandler::GetInstance();
        ASSERT_TRUE(RigCardSeen(handler));
        ASSERT_TRUE(RigCardHasApplication(handler, CardAID::kNotepad));
        handler.GetReader(CStr255_AC(kReader0)).SetClassFlags(CHBCISCReader::kClass1);
        fHost.cardReader = kReader0;
        fHost.cardPIN = kCardPIN;
        MakeOldMedium();
    }
    void TearDown() override
    {
        if (fStarted) {
            CHBCIInternSicherheitsMedienRegistry::GetRegistry().RemoveAll();
            fCard.reset();
            CHBCISCReaderHandler::GetInstance().Shutdown();
            SetSCReaderRegistry(fPreviousReaders);
        }
        MediumChangeTest::TearDown();
    }

    // The lock of the old keys: a dialog of its own, unsigned, naming the
    // user's key 999 with the reason of a replaced medium; the bank signs
    // its answers.
    testbank::Step& AddLock(Script& script)
    {
        script.Add("lock, opening").NewDialog().Signatures(0).Encrypted(true).SignAnswer();
        return script.Add("lock").Segments({"HKSSP"}).MessageNumber(2).Signatures(0).Encrypted(true).SignAnswer()
            .Value("HKSSP:4", std::string("280:") + kCardBank + ":" + kCardUser + ":S:999:999")
            .Value("HKSSP:5", "999");
    }

    // The card's first keys with the card's profile, signed by the card
    // with the signature key they send.
    testbank::Step& AddFirstKeys(Script& script)
    {
        return script.Add("first keys").Segments({"HKIDN", "HKVVB", "HKSAK", "HKSAK"}).NewDialog().Signatures(1)
            .Encrypted(true).Value("HKSAK:3", "RDH:6").Value("HNSHK:11", CardKey('S'));
    }
    static std::string CardKey(char kind)
    {
        return std::string("280:") + kCardBank + ":" + kCardUser + ":" + kind + ":6:1";
    }

    cryptotest::TempFolder fCardKeys;
    std::unique_ptr<CardProcess> fCard;
    CHBCISCReaderRegistry* fPreviousReaders = nullptr;
    bool fStarted = false;
};

class PCSCRigMediumChangeToSECCOS : public SECCOSCardChange {};

TEST_F(PCSCRigMediumChangeToSECCOS, LocksTheKeyFilesKeysAndTheCardSignsTheNextDialog)
{
    Script script = BankScript();
    AddLock(script);
    script.AddDialogEnd("lock, end", 3);
    AddFirstKeys(script);
    script.AddDialogEnd("first keys, end", 2);
    // The access's next dialog: signed by the card with the key the bank
    // took (the bank checks the signature), encrypted for the bank.
    const std::string cardSignier = CardKey('S');
    script.AddSynchronisation("next dialog", 0).Segments({"HKIDN", "HKVVB", "HKISA", "HKISA", "HKSYN"})
        .Signatures(1).Encrypted(true).Value("HNSHK:1:2", "6").Value("HNSHK:11", cardSignier)
        .AnswerSegment("HISYN:0:4:HKSYN+NEWSYSID");
    script.AddDialogEnd("next dialog, end", 2).Signatures(1).Encrypted(true);
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    int16_t procedure = 0;
    int32_t version = 0;
    ASSERT_EQ(ChangeMedium(bank, procedure, version, kRDH2File, kSECCOS), 0) << Requests(bank, fHost);
    EXPECT_EQ(procedure, kSECCOS);
    EXPECT_EQ(version, 300);
    const auto media = RegisteredMedia();
    ASSERT_EQ(media.size(), 1u);
    auto* card = dynamic_cast<CHBCIInternRDHSECCOSChipkarte*>(media[0]);
    ASSERT_NE(card, nullptr) << "the access's medium is not the card";
    EXPECT_EQ(card->GetSicherheitsverfahren(), kSECCOS);
    EXPECT_EQ(fOld->GetRDHVersion(), fOldState);
    EXPECT_EQ(ReadAll(fOldPath), fOldFile) << "the replaced key file was written";
    EXPECT_TRUE(BankTook(bank, cardSignier)) << Requests(bank, fHost);
    EXPECT_TRUE(BankTook(bank, CardKey('V'))) << Requests(bank, fHost);

    EXPECT_EQ(HBCISynchronize(300, kCountry, CStr255_AC(kCardBank), CStr255_AC(kCardUser), CStr255_AC(kCardUser),
                              kSECCOS, CStr255_AC(bank.URL().c_str()), false),
              0)
        << Requests(bank, fHost);
    EXPECT_EQ(fHost.systemID, "NEWSYSID");
    bank.ExpectNoDeviation();
}

// Where the bank refuses the move to the card.
enum class Refusal { kLock, kFirstKeys };
struct RefusalCase {
    const char* name;
    Refusal refusal;
};

class PCSCRigMediumChangeToSECCOSRefused : public SECCOSCardChange,
                                           public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PCSCRigMediumChangeToSECCOSRefused, LeavesTheKeyFileAloneRegisteredWithItsKeysFileAndAlias)
{
    const std::string aliasBefore = AliasBytes();
    ASSERT_FALSE(aliasBefore.empty());
    Script script = BankScript();
    testbank::Step& lock = AddLock(script);
    if (GetParam().refusal == Refusal::kLock) {
        lock.AddReturnCode("9050").AddReturnCode("9010", "HKSSP");
        script.AddDialogEnd("lock, end", 3);
    } else {
        script.AddDialogEnd("lock, end", 3);
        AddFirstKeys(script).ReplaceReturnCodes().AddReturnCode("9050").AddReturnCode("9010", "HKSAK");
    }
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    int16_t procedure = 0;
    int32_t version = 0;
    EXPECT_NE(ChangeMedium(bank, procedure, version, kRDH2File, kSECCOS), 0) << Requests(bank, fHost);
    EXPECT_EQ(procedure, kRDH2File);
    ExpectOldStateKept(aliasBefore);
    EXPECT_FALSE(BankTook(bank, CardKey('S'))) << Requests(bank, fHost);
    bank.ExpectNoDeviation();
}

INSTANTIATE_TEST_SUITE_P(Refusals, PCSCRigMediumChangeToSECCOSRefused,
                         ::testing::Values(RefusalCase{"Lock", Refusal::kLock},
                                           RefusalCase{"FirstKeys", Refusal::kFirstKeys}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
