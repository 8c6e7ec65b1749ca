// The SECCOS card medium. Without a card: the registry makes it for the SECCOS
// codes and refuses a key file beside it. Through a real smart-card daemon
// (tests/cards/pcscd_rig.sh) with the Python test card, whose RSA keys openssl
// makes: binding to the notepad record of the access, the public keys, key
// names and states, signatures checked by openssl with the card's public key,
// message keys enciphered by openssl and deciphered by the card, certificates,
// the procedures a card without PSS refuses, the record rewritten for another
// access and the keys completed after a synchronisation. Without the daemon
// the card tests skip with a message.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>

#include "CHBCIBPDListElementList.h"
#include "CHBCICertificateParameters.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "CHBCISignature.h"
#include "CryptoTestTools.h"
#include "HBCIKernelWiring.h"
#include "HBCIKernelWiringTestSupport.h"
#include "HBCISecByteBlockStream.h"
#include "PCSCRigMediaSupport.h"
#include "SignedTestMessage.h"
#include "UHBCICryptCommon.h"
#include "UHBCICryptEnvelope.h"
#include "UHBCIInternRDHSECCOSChipkarte.h"
#include "UHBCIKernel.h"
#include "UHBCISmartCardAppNotepad.h"

namespace UHBCIInternRDHSECCOSChipkarte_test {

using cryptotest::RunTool;

namespace {

const CKreditinstitutsCode kBank("37040044");
constexpr int32_t kDE = 280;

// ---- without a card ------------------------------------------------------------

// The core alone, with a registry of the test's own in place of the process's.
class SECCOSRegistry : public hbcitest::WiredKernelTest {
protected:
    HBCIKernelHooks Hooks() override
    {
        HBCIKernelHooks hooks = hbcitest::HooksWithErrorLog();
        hooks.sicherheitsMedien = &registry;
        return hooks;
    }
    void TearDown() override
    {
        registry.RemoveAll();
        hbcitest::WiredKernelTest::TearDown();
    }
    CHBCIInternSicherheitsMedienRegistry registry;
};

TEST_F(SECCOSRegistry, TheSECCOSCodesMakeTheCardMediumAndAKeyFileBesideItIsRefused)
{
    for (const int16_t code : {20, 203, 205, 206, 207, 208, 209, 227, 229}) {
        SCOPED_TRACE(code);
        const CStr255_AC user(("karte" + std::to_string(code)).c_str());
        CHBCIInternSicherheitsMedium* medium = nullptr;
        ASSERT_EQ(CodeOf([&] { medium = registry.GetSicherheitsMedium(kDE, kBank, user, code, 0); }), 0);
        EXPECT_NE(dynamic_cast<CHBCIInternRDHSECCOSChipkarte*>(medium), nullptr);
        EXPECT_EQ(medium->GetVerschluesselungsAlgorithmus(), code == 227 || code == 229 ? 14 : 13);
        // One bank access holds one medium of the key-based family.
        EXPECT_EQ(CodeOf([&] { registry.GetSicherheitsMedium(kDE, kBank, user, 10, 0); }), -32501);
    }
    EXPECT_EQ(CodeOf([&] { registry.GetSicherheitsMedium(kDE, kBank, CStr255_AC("karte204"), 204, 0); }), -32502);
}

TEST(SECCOSFollowUp, TheKernelStartInstallsItAndItRefusesAnotherMedium)
{
    HBCIKernelHooks hooks;
    AddMediaKernelHooks(hooks);
    const auto follow = GetHBCIKernelFollowUpHooks().seccosAfterSynchronisation;
    ASSERT_NE(follow, nullptr);
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> other(
        new CHBCIInternSicherheitsMedium(kDE, kBank, CStr255_AC("kunde"), 10));
    EXPECT_EQ(follow(*other), 100);
}

// ---- through the daemon ------------------------------------------------------------

std::string PublicPEM(const cryptotest::TempFolder& keys, const std::string& name)
{
    const std::string pem = keys.File(name + ".pub");
    EXPECT_EQ(RunTool("openssl rsa -in " + keys.File(name + ".pem") + " -pubout -out " + pem), 0);
    return pem;
}

std::string ModulusOf(const cryptotest::TempFolder& keys, const std::string& name)
{
    const std::string text = cryptotest::Output("openssl rsa -in " + keys.File(name + ".pem") + " -noout -modulus");
    const size_t equals = text.find('=');
    std::string hex = equals == std::string::npos ? "" : text.substr(equals + 1, text.find_last_not_of("\r\n") - equals);
    for (char& ch : hex)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return hex;
}

// A signature over a head and a body, the head's algorithms by the medium.
struct SignedMessage : SignedTestMessage {
    explicit SignedMessage(CHBCIInternSicherheitsMedium& medium)
        : SignedTestMessage(
              medium, "HNSHK:2:4+PIN:1+1+1+1+1::0+1+1:20261214:101500+1:999:1+6:10:16+280:37040044:Kunde6:S:6:1'",
              "HKIDN:3:2+280:37040044+Kunde6+0+1'HKVVB:4:3+0+0+0+ZVTEST+1.0'", "7")
    {
    }
    void Sign(CHBCIInternSicherheitsMedium& medium)
    {
        medium.SignNachricht(signature, bodyStream, 0, int32_t(body.size()));
    }
    const HBCISecByteBlock* Value() const { return Signature(); }
};

class SECCOSCardRig : public testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string reason = RigSkipReason(kPlainName); !reason.empty())
            GTEST_SKIP() << reason;
        SKIP_WITHOUT_OPENSSL();
        for (const char* name : {"sign", "decipher", "dkey"})
            ASSERT_EQ(RunTool("openssl genrsa -out " + keys.File(std::string(name) + ".pem") + " 2048"), 0);
        setenv("ZENTAVO_CARD_KEYS", keys.Path().c_str(), 1);
        previous = SetSCReaderRegistry(&CHBCISCReaderHandler::GetInstance());
        started = true;
        host.host.fallback = "123456";
        host.host.readersToName = 100;
    }
    void TearDown() override
    {
        if (!started)
            return;
        card.reset();
        CHBCISCReaderHandler::GetInstance().Shutdown();
        SetSCReaderRegistry(previous);
        CHBCIInternSchluesselAliasList& list = CHBCIInternSchluesselAliasList::GetInstance();
        while (list.GetCount() > 0)
            list.RemoveAlias(list.At(1));
    }
    bool InsertCard(const char* profile)
    {
        card = std::make_unique<CardProcess>(kPort0, profile);
        CHBCISCReaderHandler& handler = CHBCISCReaderHandler::GetInstance();
        if (!card->Started() || !RigCardSeen(handler) || !RigCardHasApplication(handler, CardAID::kNotepad))
            return false;
        CHBCISCReaderHandler::GetInstance().GetReader(CStr255_AC(kReader0)).SetClassFlags(CHBCISCReader::kClass1);
        return true;
    }
    static CRefCountingPtr_AC<CHBCIInternRDHSECCOSChipkarte> Medium(const char* user, int16_t procedure)
    {
        return CRefCountingPtr_AC<CHBCIInternRDHSECCOSChipkarte>(
            new CHBCIInternRDHSECCOSChipkarte(kDE, kBank, CStr255_AC(user), procedure));
    }
    // Certificate parameters of the bank that ask for the signature key's
    // and the encryption key's certificates on level 2.
    static void AddHICERS()
    {
        auto* entry = new CHBCIBPDListElement(kDE, kBank, 300, 300);
        CHBCIBPDListElementList::GetInstance().Add(entry);
        const CRefCountingPtr_AC<CHBCIBPDZertifikatssteuerung> hicers(new CHBCIBPDZertifikatssteuerung(1, nullptr));
        hicers->fZertifikatspflicht.SetValue(1);
        hicers->fJaNein.SetValue('N');
        entry->AddGeschaeftsVorfall(hicers.Get());
    }
    static CHBCISmartCardAppNotepad& Notepad()
    {
        CHBCISmartCard& inserted = CHBCISCReaderHandler::GetInstance().GetReaderCard(CStr255_AC(kReader0));
        return *dynamic_cast<CHBCISmartCardAppNotepad*>(inserted.GetApplication(MakeAIDName(CardAID::kNotepad)));
    }

    cryptotest::TempFolder keys;
    FakeHBCIHostScope<RigHost> host;
    std::unique_ptr<CardProcess> card;
    CHBCISCReaderRegistry* previous = nullptr;
    bool started = false;
};

class PCSCRigSECCOSMedium : public SECCOSCardRig {};

TEST_F(PCSCRigSECCOSMedium, BindsTheAccessesRecordSignsDeciphersAndCompletesItsKeys)
{
    ASSERT_TRUE(InsertCard("seccos_medium"));

    // Record 1 is empty, 2 invalid, 3 another access's; the user ID is
    // compared upper-cased.
    struct Binding {
        const char* user;
        uint8_t record;
        int32_t signatureNumber;
        int32_t state;
        int32_t dState;
    };
    const Binding bindings[] = {{"kunde7", 4, 999, 1, 0}, {"KUNDE6", 5, 6, 2, 2}, {"andere", 0, 0, 0, 0}};
    for (const Binding& b : bindings) {
        SCOPED_TRACE(b.user);
        auto medium = Medium(b.user, 206);
        if (b.record == 0) {
            // No record of the access: the binding refuses the card.
            EXPECT_EQ(CodeOf([&] { medium->AssertBankverbindung(Notepad()); }), -32593);
            continue;
        }
        int32_t state = -1;
        ASSERT_EQ(CodeOf([&] { state = medium->GetKundenSignierSchluesselStatus(); }), 0)
            << "reader questions " << host.host.readerQuestions << ", alerts " << host.host.alerts.size()
            << (host.host.alerts.empty() ? "" : ": " + host.host.alerts.front());
        EXPECT_EQ(medium->GetRecordNumber(), b.record);
        EXPECT_EQ(state, b.state);
        EXPECT_EQ(medium->GetKundenSignierSchluesselName().fSchluesselNummer.GetValue(), b.signatureNumber);
        EXPECT_EQ(medium->GetKundenSignierSchluesselName().fSchluesselArt.GetValue(), 'S');
        EXPECT_EQ(medium->GetKundenChiffrierSchluesselName().fSchluesselArt.GetValue(), 'V');
        EXPECT_EQ(medium->GetKundenDSchluesselStatus(), b.dState);
        if (b.dState == 0) {
            EXPECT_EQ(CodeOf([&] { medium->GetKundenDSchluesselName(); }), -32506);
        }
    }
    EXPECT_EQ(host.host.prompts.size(), 1u);

    // The public keys are those of the card's files: 0E02 signs, 0E03 (the
    // decipher-key variant of this card) deciphers, 0E04 the 'D' key.
    auto medium = Medium("Kunde6", 206);
    EXPECT_EQ(cryptotest::ToHex(*medium->GetKundenSignierSchluessel().fModulus.GetBlock()), ModulusOf(keys, "sign"));
    EXPECT_EQ(cryptotest::ToHex(*medium->GetKundenChiffrierSchluessel().fModulus.GetBlock()),
              ModulusOf(keys, "decipher"));
    EXPECT_EQ(cryptotest::ToHex(*medium->GetKundenDSchluessel().fModulus.GetBlock()), ModulusOf(keys, "dkey"));
    EXPECT_EQ(CStr255_AC(medium->GetKundenChiffrierSchluessel().fVerwendung.GetValue()).View(), "5");

    // Signatures by the profile: PKCS #1 v1.5 over SHA-256 for RDH-6, PSS
    // over SHA-256 of SHA-256 for RDH-7; openssl checks them with the
    // public half of the card's key.
    struct Profile {
        int16_t procedure;
        int32_t mode;
        int32_t hash;
        const char* padding;
    };
    const std::string pem = PublicPEM(keys, "sign");
    for (const Profile& p : {Profile{206, 18, 3, "pkcs1"}, Profile{207, 19, 6, "pss -pkeyopt rsa_pss_saltlen:-2"}}) {
        SCOPED_TRACE(p.procedure);
        auto signer = Medium("Kunde6", p.procedure);
        SignedMessage message(*signer);
        EXPECT_EQ(message.signature.GetSignatureHeader()->fSignaturalgorithmus.fOperationsmodus.GetValue(), p.mode);
        EXPECT_EQ(message.signature.GetSignatureHeader()->fHashalgorithmus.fAlgorithmus.GetValue(), p.hash);
        ASSERT_EQ(CodeOf([&] { message.Sign(*signer); }), 0);
        ASSERT_NE(message.Value(), nullptr);
        EXPECT_EQ(message.signature.GetSignatureFooter()->fSicherheitskontrollReferenz.GetValue().View(), "7");
        const std::string signedBytes = message.head + message.body;
        std::unique_ptr<HBCISecByteBlock> hash(HashBlock(
            HBCISecByteBlock(reinterpret_cast<const unsigned char*>(signedBytes.data()), uint32_t(signedBytes.size())),
            3));
        if (p.hash == 6)
            hash.reset(HashBlock(*hash, 3));
        testfiles::WriteFile(keys.File("hash"), cryptotest::ToBytes(*hash));
        testfiles::WriteFile(keys.File("sig"), cryptotest::ToBytes(*message.Value()));
        EXPECT_EQ(RunTool("openssl pkeyutl -verify -pubin -inkey " + pem + " -in " + keys.File("hash") + " -sigfile " +
                          keys.File("sig") + " -pkeyopt digest:sha256 -pkeyopt rsa_padding_mode:" + p.padding),
                  0);
    }

    // Message keys enciphered by openssl with the card's encryption key are
    // deciphered by the card, by operation mode.
    struct Cipher {
        int32_t algorithm;
        int32_t mode;
        const char* padding;
        size_t keyLength;
    };
    const std::string decipherPem = PublicPEM(keys, "decipher");
    for (const Cipher& c : {Cipher{13, 18, "pkcs1", 16}, Cipher{14, 18, "pkcs1", 32}, Cipher{13, 2, "none", 16}}) {
        SCOPED_TRACE(c.mode);
        cryptotest::Bytes key(c.keyLength);
        for (size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<unsigned char>(0xA0 + i);
        cryptotest::Bytes plain = key;
        if (c.mode == 2)
            plain.insert(plain.begin(), 256 - key.size(), 0x00);
        testfiles::WriteFile(keys.File("key"), plain);
        ASSERT_EQ(RunTool("openssl pkeyutl -encrypt -pubin -inkey " + decipherPem + " -in " + keys.File("key") +
                          " -out " + keys.File("key.enc") + " -pkeyopt rsa_padding_mode:" + c.padding),
                  0);
        const HBCISecByteBlock cryptogram = cryptotest::Block(testfiles::ReadFile(keys.File("key.enc")));
        std::unique_ptr<HBCISecByteBlock> deciphered;
        ASSERT_EQ(CodeOf([&] { deciphered.reset(medium->DecipherSessionKey(c.algorithm, c.mode, cryptogram)); }), 0);
        EXPECT_EQ(cryptotest::ToBytes(*deciphered), key);
    }
    // A block that holds no key of the mode: a signature block (type 1)
    // where a PKCS #1 encryption block belongs.
    cryptotest::Bytes typeOne(256, 0xFF);
    typeOne[0] = 0x00;
    typeOne[1] = 0x01;
    typeOne[239] = 0x00;
    testfiles::WriteFile(keys.File("key"), typeOne);
    ASSERT_EQ(RunTool("openssl pkeyutl -encrypt -pubin -inkey " + decipherPem + " -in " + keys.File("key") +
                      " -out " + keys.File("key.enc") + " -pkeyopt rsa_padding_mode:none"),
              0);
    EXPECT_EQ(CodeOf([&] {
                  medium->DecipherSessionKey(13, 18, cryptotest::Block(testfiles::ReadFile(keys.File("key.enc"))));
              }),
              -32001);

    // New message keys come from the card's random numbers.
    std::unique_ptr<HBCISecByteBlock> des(medium->CreateSessionKey(13));
    ASSERT_EQ(des->size(), 16u);
    EXPECT_NE(cryptotest::ToHex(des->data(), 8), cryptotest::ToHex(des->data() + 8, 8));
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(__builtin_popcount((*des)[i]) % 2, 1) << i;
    }
    EXPECT_FALSE(IsWeakDESKey(des->data()));
    EXPECT_EQ(std::unique_ptr<HBCISecByteBlock>(medium->CreateSessionKey(14))->size(), 32u);

    // Certificates: template A1's file holds a DER object (cut there), the
    // file of template A4 is missing.
    const CHBCISchluesselZertifikat& signing = medium->GetSignierZertifikat();
    ASSERT_TRUE(signing.IsAvailable());
    EXPECT_EQ(signing.fTyp.GetValue(), 3);
    EXPECT_EQ(signing.fInhalt.GetBlock()->size(), 250u);
    EXPECT_EQ(medium->GetChiffrierZertifikat().fInhalt.GetBlock()->size(), 300u);
    EXPECT_FALSE(medium->GetDZertifikat().IsAvailable());

    // The heads carry the certificates only for the procedures with them
    // and only while the bank's parameters hold HICERS.
    struct HeadCase {
        int16_t procedure;
        bool withHICERS;
        bool certificates;
    };
    for (const HeadCase& h : {HeadCase{206, false, false}, HeadCase{206, true, true}, HeadCase{207, true, true},
                              HeadCase{205, true, false}}) {
        SCOPED_TRACE(std::to_string(h.procedure) + (h.withHICERS ? " with HICERS" : " without HICERS"));
        if (h.withHICERS)
            AddHICERS();
        auto signer = Medium("Kunde6", h.procedure);
        CHBCISignatureHeader signatureHead(4, nullptr);
        signer->AddSignaturZertifikat(signatureHead, 300, 2, false);
        CHBCICryptHeader cryptHead(3, nullptr);
        signer->AddVerschluesselungsZertifikat(cryptHead, 300, 2, false);
        EXPECT_EQ(signatureHead.fZertifikat.IsAvailable(), h.certificates);
        EXPECT_EQ(cryptHead.fZertifikat.IsAvailable(), h.certificates);
        if (h.certificates) {
            EXPECT_EQ(signatureHead.fZertifikat.fInhalt.GetBlock()->size(), 250u);
            EXPECT_EQ(cryptHead.fZertifikat.fInhalt.GetBlock()->size(), 300u);
        }
        CHBCIBPDListElementList::GetInstance().RemoveBank(kDE, kBank, 300);
    }

    // The card offers every SECCOS profile; without the bank's parameters
    // none is checked against them.
    HBCISecurityProfileList profiles;
    medium->GetSecurityProfiles(300, profiles, false, false);
    ASSERT_EQ(profiles.count, 8);
    EXPECT_EQ(profiles.codes[0], 203);
    EXPECT_EQ(profiles.codes[7], 229);

    // Another access for the record: refused while another record holds it,
    // then written; the card then binds the new access to record 5.
    EXPECT_EQ(CodeOf([&] { medium->ChangeZugang(300, kDE, CKreditinstitutsCode("10020030"), CStr255_AC("andere"),
                                                CStr255_AC("andere")); }),
              -32577);
    ASSERT_EQ(CodeOf([&] { medium->ChangeZugang(300, kDE, kBank, CStr255_AC("kunde9"), CStr255_AC("kunde9")); }), 0);
    auto moved = Medium("kunde9", 206);
    EXPECT_EQ(moved->GetKundenSignierSchluesselStatus(), 2);
    EXPECT_EQ(moved->GetRecordNumber(), 5);
    EXPECT_EQ(moved->GetRecordValues().keys[0].fNummer, 6);
    ASSERT_NE(CHBCIInternSchluesselAliasList::GetInstance().FindAliasForProcedure(kDE, kBank, CStr255_AC("kunde9"), 206),
              nullptr);

    // After a synchronisation the keys numbered 999 get the profile version
    // and stay so on the card; the 'D' key without information stays none.
    auto synced = Medium("kunde7", 207);
    HBCIKernelHooks hooks;
    AddMediaKernelHooks(hooks);
    EXPECT_EQ(GetHBCIKernelFollowUpHooks().seccosAfterSynchronisation(*synced), 0);
    EXPECT_EQ(synced->GetKundenSignierSchluesselStatus(), 2);
    EXPECT_EQ(synced->GetKundenChiffrierSchluesselName().fSchluesselNummer.GetValue(), 7);
    auto again = Medium("kunde7", 207);
    EXPECT_EQ(again->GetKundenSignierSchluesselName().fSchluesselNummer.GetValue(), 7);
    EXPECT_EQ(again->GetKundenSignierSchluesselName().fSchluesselVersion.GetValue(), 1);
    EXPECT_EQ(again->GetKundenDSchluesselStatus(), 0);
}

// A card of its own needs a daemon of its own.
class PCSCRigSECCOSPKCS1 : public SECCOSCardRig {};

TEST_F(PCSCRigSECCOSPKCS1, ACardWithoutPSSRefusesTheProceduresThatSignWithIt)
{
    ASSERT_TRUE(InsertCard("seccos_medium_pkcs1"));
    struct Case {
        int16_t procedure;
        int32_t code;
    };
    for (const Case& c : {Case{206, 0}, Case{207, -32502}, Case{203, 0}, Case{229, -32502}}) {
        SCOPED_TRACE(c.procedure);
        auto medium = Medium("Kunde6", c.procedure);
        SignedMessage message(*medium);
        EXPECT_EQ(CodeOf([&] { message.Sign(*medium); }), c.code);
    }
    HBCISecurityProfileList profiles;
    auto medium = Medium("Kunde6", 206);
    medium->GetSecurityProfiles(300, profiles, false, true);
    ASSERT_EQ(profiles.count, 4);
    const uint16_t expected[] = {203, 205, 206, 208};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(profiles.codes[i], expected[i]);
    }
}

} // namespace

}  // namespace UHBCIInternRDHSECCOSChipkarte_test
