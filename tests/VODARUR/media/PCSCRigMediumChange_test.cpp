// The RDH medium change with chip cards, end to end: the kernel's dialogs go
// over TCP to the test bank in its real RDH mode while the card is a Python
// test card behind a private smart-card daemon (tests/cards/pcscd_rig.sh).
// An access moves from its key file to a SECCOS card whose keys cannot
// change: the old keys are locked (unsigned, kind 4) and the card sends its
// first keys; afterwards the card is the access's medium, the bank holds its
// keys and the next dialog is signed by the card and verified by the bank.
// A refusal of the lock or of the first keys leaves the key file alone
// registered with its keys, file and alias. An access moves from a GD card
// to a new key file: the key change goes out signed by the card, the bank's
// acceptance makes the file the access's medium and marks the card's record
// "[alt]"; a refused change leaves the card the access's medium, its record
// as it was, and no file. From a VR-NetWorld card, whose keys cannot change,
// the card's keys are locked and the new key file sends its first keys.
// Named by the card family, the RDH card in the reader takes a key-file
// access: it gets a record, makes the keys the bank takes from a key change
// signed by the file, and signs the next dialog; a refused change empties
// the record again. The family is the card's: a SECCOS card or a
// VR-NetWorld card in the reader takes the access with the keys it holds
// (the old keys locked, the card's sent as first keys); a card of the
// access's own family, the card that holds it among them, is refused
// before anything is sent. A GD-card access moves to a SECCOS card in the
// same reader, the test changing the cards whenever the kernel asks for
// the other one: the GD card's keys are locked, the SECCOS card's keys
// sent, the GD card's record marked old, and the SECCOS card signs the
// access's next dialog.
// Without the daemon, openssl or python3-cryptography the tests skip with a
// message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <span>
#include <string>

#include "../cards/GDCardSignatureCheck.h"
#include "PCSCRigMediaSupport.h"
#include "RDHMediumChangeTestSupport.h"
#include "UHBCIInternRDHChipkarte.h"
#include "UHBCIInternRDHSECCOSChipkarte.h"
#include "UHBCISmartCardAppGD.h"

namespace PCSCRigMediumChange_test {

namespace {

using cryptotest::RunTool;
using testbank::HBCITestBank;
using testbank::Script;
using namespace mediumchangetest;

constexpr int16_t kSECCOS = 206;
constexpr int16_t kChipCardFamily = 250;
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

// An access whose change involves the card of `profile` in the rig's first
// reader, found through the card's application `application`.
class CardChangeTest : public MediumChangeTest {
protected:
    CardChangeTest(const char* bank, const char* user, uint32_t bankKeyBits, const char* profile, const char* pin,
                   std::span<const uint8_t> application)
        : MediumChangeTest(bank, user, bankKeyBits), fProfile(profile), fPIN(pin), fApplication(application)
    {
    }

    void SetUp() override
    {
        if (const std::string reason = RigSkipReason(kPlainName); !reason.empty())
            GTEST_SKIP() << reason;
        if (const std::string reason = gdcardtest::CardKeysSkipReason(); !reason.empty())
            GTEST_SKIP() << reason;
        MakeCardKeys();
        if (HasFatalFailure())
            return;
        MediumChangeTest::SetUp();
        fPreviousReaders = SetSCReaderRegistry(&CHBCISCReaderHandler::GetInstance());
        fStarted = true;
        fCard = std::make_unique<CardProcess>(kPort0, fProfile);
        ASSERT_TRUE(fCard->Started());
        CHBCISCReaderHandler& handler = CHBCISCReaderHandler::GetInstance();
        ASSERT_TRUE(RigCardSeen(handler));
        ASSERT_TRUE(RigCardHasApplication(handler, fApplication));
        handler.GetReader(CStr255_AC(kReader0)).SetClassFlags(CHBCISCReader::kClass1);
        fHost.cardReader = kReader0;
        fHost.cardPIN = fPIN;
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

    // The card's key pairs, made before the card process starts.
    virtual void MakeCardKeys() = 0;

    // Two 768-bit key pairs as the pool an emulated GD card generates its
    // keys from; the card process reads the pool when it starts.
    void MakeGDKeyPool()
    {
        for (const char* name : {"key1.pem", "key2.pem"})
            ASSERT_EQ(RunTool("openssl genrsa -out " + fCardKeys.File(name) + " 768"), 0);
        setenv("ZENTAVO_GD_KEY_POOL", fCardKeys.Path().c_str(), 1);
    }
    // The signature and decipher keys of an emulated SECCOS card (2048
    // bits) in `folder`, which the card process reads them from.
    static void MakeSECCOSKeys(const cryptotest::TempFolder& folder)
    {
        for (const char* name : {"sign", "decipher"})
            ASSERT_EQ(RunTool("openssl genrsa -out " + folder.File(std::string(name) + ".pem") + " 2048"), 0);
        setenv("ZENTAVO_CARD_KEYS", folder.Path().c_str(), 1);
    }

    // The change from `from` to `to` through the entry, which must succeed;
    // the access's one registered medium afterwards, when it is a `Medium`
    // of procedure `to` (or of `resolved`, the code a family resolves to),
    // else null.
    template <class Medium>
    Medium* ChangeToNewMedium(const HBCITestBank& bank, int16_t from, int16_t to, int16_t resolved = 0)
    {
        int16_t procedure = 0;
        int32_t version = 0;
        const int32_t result = ChangeMedium(bank, procedure, version, from, to);
        EXPECT_EQ(result, 0) << Requests(bank, fHost);
        if (resolved != 0)
            to = resolved;
        EXPECT_EQ(procedure, to);
        EXPECT_EQ(version, 300);
        const auto media = RegisteredMedia();
        if (result != 0 || media.size() != 1) {
            ADD_FAILURE() << media.size() << " media registered for the access";
            return nullptr;
        }
        auto* medium = dynamic_cast<Medium*>(media[0]);
        EXPECT_NE(medium, nullptr) << "the access's medium is not the new one";
        if (medium != nullptr && medium->GetSicherheitsverfahren() != to) {
            ADD_FAILURE() << "the new medium has procedure " << medium->GetSicherheitsverfahren();
            return nullptr;
        }
        return medium;
    }

    cryptotest::TempFolder fCardKeys;
    std::unique_ptr<CardProcess> fCard;

private:
    const char* fProfile;
    const char* fPIN;
    std::span<const uint8_t> fApplication;
    CHBCISCReaderRegistry* fPreviousReaders = nullptr;
    bool fStarted = false;
};

class SECCOSCardChange : public CardChangeTest {
protected:
    SECCOSCardChange() : CardChangeTest(kCardBank, kCardUser, 2048, "seccos_medium", kCardPIN, CardAID::kNotepad) {}

    void MakeCardKeys() override { MakeSECCOSKeys(fCardKeys); }
    void SetUp() override
    {
        CardChangeTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        MakeOldMedium();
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
        return script.Add("first keys").Segments({"HKIDN", "HKSAK", "HKSAK"}).NewDialog().Signatures(1)
            .Encrypted(true).Value("HKSAK:3", "RDH:6").Value("HNSHK:11", CardKey('S'));
    }
    static std::string CardKey(char kind)
    {
        return std::string("280:") + kCardBank + ":" + kCardUser + ":" + kind + ":6:1";
    }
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

    ASSERT_NE(ChangeToNewMedium<CHBCIInternRDHSECCOSChipkarte>(bank, kRDH2File, kSECCOS), nullptr);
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

// Named by the card family, a SECCOS card in the reader is taken for what
// it is: the key file's keys are locked and the card sends its first keys
// under a profile the card supports.
class PCSCRigMediumChangeFamilyToSECCOS : public SECCOSCardChange {};

TEST_F(PCSCRigMediumChangeFamilyToSECCOS, LocksTheKeyFilesKeysAndTheCardSendsItsFirstKeys)
{
    Script script = BankScript();
    AddLock(script);
    script.AddDialogEnd("lock, end", 3);
    script.Add("first keys").Segments({"HKIDN", "HKSAK", "HKSAK"}).NewDialog().Signatures(1).Encrypted(true)
        .Value("HNSHK:11", CardKey('S'));
    script.AddDialogEnd("first keys, end", 2);
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    int16_t procedure = 0;
    int32_t version = 0;
    ASSERT_EQ(ChangeMedium(bank, procedure, version, kRDH2File, kChipCardFamily), 0) << Requests(bank, fHost);
    EXPECT_TRUE(IsSECCOSProcedure(procedure) && procedure != 20) << procedure;
    const auto media = RegisteredMedia();
    ASSERT_EQ(media.size(), 1u);
    EXPECT_NE(dynamic_cast<CHBCIInternRDHSECCOSChipkarte*>(media[0]), nullptr);
    EXPECT_EQ(media[0]->GetSicherheitsverfahren(), procedure);
    EXPECT_TRUE(BankTook(bank, CardKey('S'))) << Requests(bank, fHost);
    EXPECT_TRUE(BankTook(bank, CardKey('V'))) << Requests(bank, fHost);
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

// An access on an RDH card (GD or VR-NetWorld) in the first record of
// `profile`: the card's keys come from the key pool (the first signs, the
// second deciphers), the bank's keys are written onto the card.
const char* const kRDHCardBank = "12345678";
constexpr int16_t kRDHCard = 11;

class RDHCardChange : public CardChangeTest {
protected:
    RDHCardChange(const char* user, const char* profile, std::span<const uint8_t> application)
        : CardChangeTest(kRDHCardBank, user, 768, profile, "12345", application)
    {
    }

    void MakeCardKeys() override { MakeGDKeyPool(); }
    void SetUp() override
    {
        CardChangeTest::SetUp();
        unsetenv("ZENTAVO_GD_KEY_POOL");
        if (IsSkipped() || HasFatalFailure())
            return;
        fCardMedium = new CHBCIInternRDHChipkarte(kCountry, CKreditinstitutsCode(fBank.c_str()),
                                                  CStr255_AC(fUser.c_str()), kRDHCard);
        ASSERT_EQ(CodeOf([&] { fCardMedium->AssertAccessibleAndVerified(); }), 0);
        SetBankKeys(*fCardMedium, fCardMedium->GetKundenChiffrierSchluessel());
        CHBCIInternSicherheitsMedienRegistry::GetRegistry().Add(fCardMedium.Get());
        fCardSignier = NameText(fCardMedium->GetKundenSignierSchluesselName());
        fCardChiffrier = NameText(fCardMedium->GetKundenChiffrierSchluesselName());
        ASSERT_EQ(CardUser(), fUser);
    }

    // The bank with its keys and the card's, as the pool keys' public parts.
    Script CardBankScript() const
    {
        Script script = BankOnlyScript();
        script.CustomerKey(fCardSignier, gdcardtest::KeyModulus(fCardKeys.File("key1.pem")), "010001");
        script.CustomerKey(fCardChiffrier, gdcardtest::KeyModulus(fCardKeys.File("key2.pem")), "010001");
        return script;
    }

    // The key change up to the message with the new keys, every message
    // signed by the card (the bank checks each signature) and encrypted.
    testbank::Step& AddKeyChange(Script& script) const
    {
        script.Add("key change, opening").Segments({"HKIDN", "HKVVB", "HKISA", "HKISA"}).NewDialog()
            .Signatures(1).Encrypted(true).Value("HNSHK:11", fCardSignier);
        return script.Add("key change").Segments({"HKSAK", "HKSAK"}).MessageNumber(2).Signatures(1)
            .Encrypted(true).Value("HNSHK:11", fCardSignier);
    }

    // The user id of the card's first record, read back from the card.
    static std::string CardUser()
    {
        CardBankVerbindung record;
        unsigned char empty = 0;
        if (HBCIChipCardRDHReadBankverbindung(CStr255_AC(kReader0).Pascal(), 1, &record, &empty) != 0 || empty != 0)
            return {};
        return std::string(record.userID.View());
    }

    // The change to a new RDH-2 key file against the bank of `script` (the
    // change's dialogs), which must succeed and move the access.
    void ChangeToKeyFile(Script script)
    {
        // The access's next dialog on the new key file, signed with its new
        // key (the bank checks it against the key it took).
        script.AddSynchronisation("next dialog", 0).Segments({"HKIDN", "HKVVB", "HKISA", "HKISA", "HKSYN"})
            .Signatures(1).Encrypted(true).AnswerSegment("HISYN:0:4:HKSYN+NEWSYSID");
        script.AddDialogEnd("next dialog, end", 2).Signatures(1).Encrypted(true);
        HBCITestBank bank(script);
        ASSERT_TRUE(bank.Running());
        fHost.filePath = fNewPath;
        auto* file = ChangeToNewMedium<CHBCIInternRDHFile>(bank, kRDHCard, kRDH2File);
        ASSERT_NE(file, nullptr);
        ExpectMovedToTheKeyFile(bank, *file);
        bank.ExpectNoDeviation();
    }

    // The access is on the new key file: the bank took its keys, the card's
    // record is marked old, and the file signs the next dialog.
    void ExpectMovedToTheKeyFile(const HBCITestBank& bank, CHBCIInternRDHFile& file)
    {
        EXPECT_TRUE(std::filesystem::exists(fNewPath));
        const std::string signier = NameText(file.GetKundenSignierSchluesselName());
        EXPECT_NE(signier, fCardSignier);
        EXPECT_TRUE(BankTook(bank, signier)) << Requests(bank, fHost);
        EXPECT_TRUE(BankTook(bank, NameText(file.GetKundenChiffrierSchluesselName()))) << Requests(bank, fHost);
        EXPECT_EQ(CardUser(), fUser + "[alt]");
        EXPECT_EQ(HBCISynchronize(300, kCountry, CStr255_AC(fBank.c_str()), CStr255_AC(fUser.c_str()),
                                  CStr255_AC(fUser.c_str()), kRDH2File, CStr255_AC(bank.URL().c_str()), false),
                  0)
            << Requests(bank, fHost);
        EXPECT_EQ(fHost.systemID, "NEWSYSID");
    }

    CRefCountingPtr_AC<CHBCIInternRDHChipkarte> fCardMedium;
    std::string fCardSignier;
    std::string fCardChiffrier;
};

class GDCardChange : public RDHCardChange {
protected:
    GDCardChange() : RDHCardChange("Kunde1", "gd23_rdh_change", CardAID::kGD) {}
};

class PCSCRigMediumChangeFromGD : public GDCardChange {};

TEST_F(PCSCRigMediumChangeFromGD, TheCardSignsTheKeyChangeAndItsRecordIsMarkedOldWhenTheBankTakesTheNewKeys)
{
    Script script = CardBankScript();
    AddKeyChange(script).Value("HKSAK:3", "RDH:2");
    script.AddDialogEnd("key change, end", 3);
    ChangeToKeyFile(script);
}

class PCSCRigMediumChangeFromGDRefused : public GDCardChange {};

TEST_F(PCSCRigMediumChangeFromGDRefused, LeavesTheCardTheAccesssMediumWithItsRecordAndMakesNoFile)
{
    Script script = CardBankScript();
    AddKeyChange(script).AddReturnCode("9050").AddReturnCode("9010", "HKSAK");
    script.AddDialogEnd("key change, end", 3);
    // The kernel's key test after the refusal, still signed by the card; the
    // bank refuses it, and whatever comes after goes unanswered.
    script.Add("key test").Segments({"HKIDN", "HKVVB", "HKISA", "HKISA"}).NewDialog()
        .Value("HNSHK:11", fCardSignier).ReplaceReturnCodes().AddReturnCode("9800").AddReturnCode("9010", "HKIDN");
    script.Add("after the key test").NewDialog().Value("HNSHK:11", fCardSignier).DropAfterRead();
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    fHost.filePath = fNewPath;

    int16_t procedure = 0;
    int32_t version = 0;
    EXPECT_NE(ChangeMedium(bank, procedure, version, kRDHCard, kRDH2File), 0) << Requests(bank, fHost);
    EXPECT_EQ(procedure, kRDHCard);
    const auto media = RegisteredMedia();
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0], fCardMedium.Get());
    EXPECT_EQ(NameText(fCardMedium->GetKundenSignierSchluesselName()), fCardSignier);
    EXPECT_EQ(NameText(fCardMedium->GetKundenChiffrierSchluesselName()), fCardChiffrier);
    EXPECT_EQ(CardUser(), fUser);
    EXPECT_FALSE(std::filesystem::exists(fNewPath)) << "the file made for the change is left";
    bank.ExpectNoDeviation();
}

// A VR-NetWorld card's one key set cannot change: its keys are locked
// (unsigned, kind 4, the card enciphering the message key and checking the
// bank's signed answers) and the new key file sends its first keys.
class PCSCRigMediumChangeFromVRNetWorld : public RDHCardChange {
protected:
    PCSCRigMediumChangeFromVRNetWorld() : RDHCardChange("VRKunde", "vrnetworld_change", CardAID::kVRNetWorld) {}
};

TEST_F(PCSCRigMediumChangeFromVRNetWorld, LocksTheCardsKeysAndTheNewKeyFileSendsItsFirstKeys)
{
    Script script = CardBankScript();
    script.Add("lock, opening").NewDialog().Signatures(0).Encrypted(true).SignAnswer();
    script.Add("lock").Segments({"HKSSP"}).MessageNumber(2).Signatures(0).Encrypted(true).SignAnswer();
    script.AddDialogEnd("lock, end", 3);
    script.Add("first keys").Segments({"HKIDN", "HKSAK", "HKSAK"}).NewDialog().Signatures(1)
        .Encrypted(true).Value("HKSAK:3", "RDH:2");
    script.AddDialogEnd("first keys, end", 2);
    ChangeToKeyFile(script);
}

// A key-file access moves to the chip-card family with an RDH card in the
// reader whose records are all empty: the card gets a record for the
// access, makes the new keys itself (the key change signed by the key file
// carries them) and, once the bank took them, moves them into the record's
// place and signs the access's next dialog.
class KeyFileToRDHCard : public CardChangeTest {
protected:
    KeyFileToRDHCard(const char* user = "Kunde2", const char* profile = "gd23_rdh_new",
                     std::span<const uint8_t> application = CardAID::kGD)
        : CardChangeTest(kRDHCardBank, user, 768, profile, "12345", application)
    {
    }

    void MakeCardKeys() override { MakeGDKeyPool(); }
    void SetUp() override
    {
        CardChangeTest::SetUp();
        unsetenv("ZENTAVO_GD_KEY_POOL");
        if (IsSkipped() || HasFatalFailure())
            return;
        // The helper asks again for the card once the change made its medium.
        fHost.cardReader = kReader0;
        MakeOldMedium(kRDH2File);
    }

    // The key change up to the message with the card's new keys, signed by
    // the key file and encrypted.
    testbank::Step& AddKeyChange(Script& script) const
    {
        script.Add("key change, opening").Segments({"HKIDN", "HKVVB", "HKISA", "HKISA"}).NewDialog()
            .Signatures(1).Encrypted(true).Value("HNSHK:11", fOldSignier);
        return script.Add("key change").Segments({"HKSAK", "HKSAK"}).MessageNumber(2).Signatures(1)
            .Encrypted(true).Value("HNSHK:11", fOldSignier);
    }

    // The moduli of the card's first two pool keys, and of the customer keys
    // the card medium holds (upper-case hex each).
    std::set<std::string> PoolModuli() const
    {
        return {gdcardtest::KeyModulus(fCardKeys.File("key1.pem")),
                gdcardtest::KeyModulus(fCardKeys.File("key2.pem"))};
    }
    static std::set<std::string> HeldModuli(CHBCIInternRDHChipkarte& card)
    {
        std::set<std::string> held;
        for (const CHBCIPublicKey* key : {&card.GetKundenSignierSchluessel(), &card.GetKundenChiffrierSchluessel()}) {
            std::string modulus = cryptotest::ToHex(*key->fModulus.GetBlock());
            std::transform(modulus.begin(), modulus.end(), modulus.begin(), ::toupper);
            held.insert(modulus);
        }
        return held;
    }

    // Record `n` of the card as it reads now; `empty` tells whether it is.
    static CardBankVerbindung CardRecord(int16_t n, bool& empty)
    {
        CardBankVerbindung record;
        unsigned char isEmpty = 0;
        EXPECT_EQ(HBCIChipCardRDHReadBankverbindung(CStr255_AC(kReader0).Pascal(), n, &record, &isEmpty), 0);
        empty = isEmpty != 0;
        return record;
    }
};

class PCSCRigMediumChangeToRDHCard : public KeyFileToRDHCard {};

TEST_F(PCSCRigMediumChangeToRDHCard, TheCardGetsARecordMakesTheKeysTheBankTakesAndSignsTheNextDialog)
{
    Script script = BankScript();
    AddKeyChange(script);
    script.AddDialogEnd("key change, end", 3);
    script.AddSynchronisation("next dialog", 0).Segments({"HKIDN", "HKVVB", "HKISA", "HKISA", "HKSYN"})
        .Signatures(1).Encrypted(true).AnswerSegment("HISYN:0:4:HKSYN+NEWSYSID");
    script.AddDialogEnd("next dialog, end", 2).Signatures(1).Encrypted(true);
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    auto* card = ChangeToNewMedium<CHBCIInternRDHChipkarte>(bank, kRDH2File, kChipCardFamily, kRDHCard);
    ASSERT_NE(card, nullptr);
    bool empty = true;
    const CardBankVerbindung record = CardRecord(1, empty);
    ASSERT_FALSE(empty) << "no record for the access on the card";
    EXPECT_EQ(record.countryCode, kCountry);
    EXPECT_EQ(record.bankCode, 12345678);
    EXPECT_EQ(record.userID.View(), fUser);
    EXPECT_EQ(record.customerID.View(), fUser);
    EXPECT_EQ(record.commService, 2);
    EXPECT_EQ(record.commAddress.View(), bank.URL().substr(0, record.commAddress.Length()));
    CardRecord(2, empty);
    EXPECT_TRUE(empty) << "a second record was written";

    // The keys in the record's place are the ones the bank took, and the
    // card's public keys are those of the pool keys it was given.
    const std::string signier = NameText(card->GetKundenSignierSchluesselName());
    const std::string chiffrier = NameText(card->GetKundenChiffrierSchluesselName());
    EXPECT_NE(signier, fOldSignier);
    EXPECT_TRUE(BankTook(bank, signier)) << Requests(bank, fHost);
    EXPECT_TRUE(BankTook(bank, chiffrier)) << Requests(bank, fHost);
    EXPECT_EQ(HeldModuli(*card), PoolModuli());
    EXPECT_EQ(ReadAll(fOldPath), fOldFile) << "the replaced key file was written";

    EXPECT_EQ(HBCISynchronize(300, kCountry, CStr255_AC(fBank.c_str()), CStr255_AC(fUser.c_str()),
                              CStr255_AC(fUser.c_str()), kRDHCard, CStr255_AC(bank.URL().c_str()), false),
              0)
        << Requests(bank, fHost);
    // The card keeps the new system id in the access's record.
    EXPECT_EQ(card->GetKundenSystemID().View(), "NEWSYSID");
    bank.ExpectNoDeviation();
}

class PCSCRigMediumChangeToRDHCardRefused : public KeyFileToRDHCard {};

TEST_F(PCSCRigMediumChangeToRDHCardRefused, EmptiesTheRecordItWroteAndLeavesTheKeyFileTheAccesssMedium)
{
    const std::string aliasBefore = AliasBytes();
    ASSERT_FALSE(aliasBefore.empty());
    Script script = BankScript();
    AddKeyChange(script).AddReturnCode("9050").AddReturnCode("9010", "HKSAK");
    script.AddDialogEnd("key change, end", 3);
    // The kernel's key test after the refusal, signed by the key file; the
    // bank refuses it, and whatever comes after goes unanswered.
    script.Add("key test").Segments({"HKIDN", "HKVVB", "HKISA", "HKISA"}).NewDialog()
        .Value("HNSHK:11", fOldSignier).ReplaceReturnCodes().AddReturnCode("9800").AddReturnCode("9010", "HKIDN");
    script.Add("after the key test").NewDialog().Value("HNSHK:11", fOldSignier).DropAfterRead();
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    int16_t procedure = 0;
    int32_t version = 0;
    EXPECT_NE(ChangeMedium(bank, procedure, version, kRDH2File, kChipCardFamily), 0) << Requests(bank, fHost);
    EXPECT_EQ(procedure, kRDH2File);
    ExpectOldStateKept(aliasBefore);
    EXPECT_EQ(AliasBytes(10), "") << "the card's alias for the access is left";
    bool empty = false;
    CardRecord(1, empty);
    EXPECT_TRUE(empty) << "the record written for the change is left";
    bank.ExpectNoDeviation();
}

// Named by the card family, a VR-NetWorld card in the reader that holds a
// record for the access takes it with the one key set it holds: nothing is
// generated, the key file's keys are locked, and the card sends its own
// keys as first keys, signed by the card.
class PCSCRigMediumChangeFamilyToVRNetWorld : public KeyFileToRDHCard {
protected:
    PCSCRigMediumChangeFamilyToVRNetWorld() : KeyFileToRDHCard("VRKunde", "vrnetworld_first_keys", CardAID::kVRNetWorld)
    {
    }
};

TEST_F(PCSCRigMediumChangeFamilyToVRNetWorld, LocksTheKeyFilesKeysAndTheCardSendsTheKeysItHolds)
{
    Script script = BankScript();
    script.Add("lock, opening").NewDialog().Signatures(0).Encrypted(true).SignAnswer();
    script.Add("lock").Segments({"HKSSP"}).MessageNumber(2).Signatures(0).Encrypted(true).SignAnswer();
    script.AddDialogEnd("lock, end", 3);
    script.Add("first keys").Segments({"HKIDN", "HKSAK", "HKSAK"}).NewDialog().Signatures(1).Encrypted(true);
    script.AddDialogEnd("first keys, end", 2);
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    auto* card = ChangeToNewMedium<CHBCIInternRDHChipkarte>(bank, kRDH2File, kChipCardFamily, kRDHCard);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->GetCardType(), Chipkarte::kVRNetWorld);
    // The keys the bank took are the card's pool keys it started with.
    EXPECT_EQ(HeldModuli(*card), PoolModuli());
    EXPECT_TRUE(BankTook(bank, NameText(card->GetKundenSignierSchluesselName()))) << Requests(bank, fHost);
    EXPECT_TRUE(BankTook(bank, NameText(card->GetKundenChiffrierSchluesselName()))) << Requests(bank, fHost);
    EXPECT_EQ(ReadAll(fOldPath), fOldFile) << "the replaced key file was written";
    bank.ExpectNoDeviation();
}

// A GD-card access moves to a SECCOS card in the rig's one reader. The
// kernel asks for a card whenever the one it needs is not in the reader;
// the test then takes the other card out and puts the one asked for in (a
// card keeps its contents while it is out): the GD card for the access's
// old medium, the SECCOS card for the move's new card and its medium. The
// GD card's keys are locked, the SECCOS card sends its first keys and
// signs the next dialog; the GD card's record is marked old.
class PCSCRigMediumChangeFromGDToSECCOS : public GDCardChange {
protected:
    // The SECCOS card's keys in a folder of their own: the GD card takes
    // every key file of its pool.
    void MakeCardKeys() override
    {
        MakeGDKeyPool();
        MakeSECCOSKeys(fSECCOSKeys);
    }
    void SetUp() override
    {
        GDCardChange::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        fHost.observe = [this](const HBCICallbackRecord& r) {
            if (r.kind == kHBCICallbackGetChipCard)
                PutIn(IsRDHCardProcedure(r.chipCard.procedure) ? Card::kGD : Card::kSECCOS);
        };
    }
    void TearDown() override
    {
        fHost.observe = nullptr;
        fSECCOS.reset();
        GDCardChange::TearDown();
    }

    enum class Card { kGD, kSECCOS };

    // The card asked for goes into the reader, the other one out; the host
    // then names the reader and answers the PIN prompt with the card's PIN.
    void PutIn(Card card)
    {
        fAsked += card == Card::kGD ? "GD " : "SECCOS ";
        if (card == fIn)
            return;

        (fIn == Card::kGD ? *fCard : *fSECCOS).TakeOut();
        CHBCISCReaderHandler& handler = CHBCISCReaderHandler::GetInstance();
        ASSERT_TRUE(RigReaderHoldsCard(handler, false)) << "the reader still holds the card taken out";
        if (card == Card::kSECCOS && fSECCOS == nullptr)
            fSECCOS = std::make_unique<CardProcess>(kPort0, "seccos_move");
        else
            (card == Card::kGD ? *fCard : *fSECCOS).PutBack();
        fIn = card;
        ASSERT_TRUE(RigReaderHoldsCard(handler, true)) << "the reader does not see the card put in";
        ASSERT_TRUE(RigCardHasApplication(handler, card == Card::kGD ? CardAID::kGD : CardAID::kNotepad));
        fHost.cardPIN = card == Card::kGD ? "12345" : kCardPIN;
    }

    cryptotest::TempFolder fSECCOSKeys;
    std::unique_ptr<CardProcess> fSECCOS;
    Card fIn = Card::kGD;
    // The cards the kernel asked for, in order, for a failure message.
    std::string fAsked;
};

TEST_F(PCSCRigMediumChangeFromGDToSECCOS, LocksTheGDCardsKeysAndTheSECCOSCardSignsTheNextDialog)
{
    Script script = CardBankScript();
    script.Add("lock, opening").NewDialog().Signatures(0).Encrypted(true).SignAnswer();
    script.Add("lock").Segments({"HKSSP"}).MessageNumber(2).Signatures(0).Encrypted(true).SignAnswer()
        .Value("HKSSP:4", "280:" + fBank + ":" + fUser + ":S:999:999").Value("HKSSP:5", "999");
    script.AddDialogEnd("lock, end", 3);
    script.Add("first keys").Segments({"HKIDN", "HKSAK", "HKSAK"}).NewDialog().Signatures(1).Encrypted(true);
    script.AddDialogEnd("first keys, end", 2);
    script.AddSynchronisation("next dialog", 0).Segments({"HKIDN", "HKVVB", "HKISA", "HKISA", "HKSYN"})
        .Signatures(1).Encrypted(true).AnswerSegment("HISYN:0:4:HKSYN+NEWSYSID");
    script.AddDialogEnd("next dialog, end", 2).Signatures(1).Encrypted(true);
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    int16_t procedure = 0;
    int32_t version = 0;
    ASSERT_EQ(ChangeMedium(bank, procedure, version, kRDHCard, kChipCardFamily), 0)
        << Requests(bank, fHost) << "cards asked for: " << fAsked;
    EXPECT_TRUE(IsSECCOSProcedure(procedure) && procedure != 20) << procedure;
    const auto media = RegisteredMedia();
    ASSERT_EQ(media.size(), 1u);
    auto* card = dynamic_cast<CHBCIInternRDHSECCOSChipkarte*>(media[0]);
    ASSERT_NE(card, nullptr) << "the access's medium is not the SECCOS card";
    // The first keys the bank took are the SECCOS card's, signed by it.
    const std::string signier = NameText(card->GetKundenSignierSchluesselName());
    EXPECT_NE(signier, fCardSignier);
    EXPECT_TRUE(BankTook(bank, signier)) << Requests(bank, fHost);
    EXPECT_TRUE(BankTook(bank, NameText(card->GetKundenChiffrierSchluesselName()))) << Requests(bank, fHost);
    // The GD card no longer holds the access: its record is marked old.
    PutIn(Card::kGD);
    EXPECT_EQ(CardUser(), fUser + "[alt]");

    // The access's next dialog asks for the SECCOS card again.
    EXPECT_EQ(HBCISynchronize(300, kCountry, CStr255_AC(fBank.c_str()), CStr255_AC(fUser.c_str()),
                              CStr255_AC(fUser.c_str()), procedure, CStr255_AC(bank.URL().c_str()), false),
              0)
        << Requests(bank, fHost) << "cards asked for: " << fAsked;
    EXPECT_EQ(fHost.systemID, "NEWSYSID");
    EXPECT_EQ(fIn, Card::kSECCOS);
    bank.ExpectNoDeviation();
}

// A card of the access's own family is no card to move it to (the two
// would share the access's key alias): named by the card family with the
// GD card that holds the access in the reader, the move is refused before
// anything is written or sent.
class PCSCRigMediumChangeToTheSameCard : public GDCardChange {};

TEST_F(PCSCRigMediumChangeToTheSameCard, IsRefusedAndLeavesTheCardsRecord)
{
    HBCITestBank bank(CardBankScript());
    ASSERT_TRUE(bank.Running());
    int16_t procedure = 0;
    int32_t version = 0;
    EXPECT_EQ(ChangeMedium(bank, procedure, version, kRDHCard, kChipCardFamily), -32502);
    EXPECT_EQ(procedure, kRDHCard);
    const auto media = RegisteredMedia();
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0], fCardMedium.Get());
    EXPECT_EQ(CardUser(), fUser);
    EXPECT_TRUE(bank.Requests().empty());
}

} // namespace

}  // namespace PCSCRigMediumChange_test
