// Signed and encrypted dialogs of a SECCOS card against the test bank in its
// real RDH mode: the kernel's synchronisation runs over TCP with the Python
// test card behind a real smart-card daemon (tests/cards/pcscd_rig.sh). The
// bank opens the request with its own encryption key, checks the card's
// signature with the card's public key (the modes and hashes of the profile
// are read from the heads), and answers signed and encrypted for the card's
// encryption key, which the card deciphers; after the synchronisation the
// keys numbered 999 are completed on the card. Without the daemon, openssl
// or python3-cryptography the test skips with a message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../kernel/KernelTestSession.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "CryptoTestTools.h"
#include "HBCITestBank.h"
#include "PCSCRigMediaSupport.h"
#include "UHBCIDialogTCP.h"
#include "UHBCIInternRDHSECCOSChipkarte.h"
#include "UHBCIKernel.h"

namespace SECCOSDialogTestBank_test {

using cryptotest::RunTool;
using testbank::HBCITestBank;
using testbank::Script;
using testbank::Transport;

namespace {

const CKreditinstitutsCode kBank("37040044");
constexpr int32_t kDE = 280;

void SetShortText(unsigned char* target, const std::string& text)
{
    target[0] = static_cast<unsigned char>(text.size());
    std::copy(text.begin(), text.end(), target + 1);
}

// The rig's reader and the card's PIN, and the signature id and customer
// system id that the host keeps for key media.
class DialogHost : public RigHost {
public:
    int32_t Other(HBCICallbackRecord& r) override
    {
        switch (r.kind) {
        case kHBCICallbackGetSignaturID:
            SetShortText(r.signaturID.signaturID, signaturID);
            return 0;
        case kHBCICallbackSetSignaturID:
            signaturID.assign(reinterpret_cast<const char*>(r.signaturID.signaturID + 1), r.signaturID.signaturID[0]);
            return 0;
        case kHBCICallbackGetKundenSystemID:
            SetShortText(r.kundenSystemID.kundenSystemID, systemID);
            return 0;
        case kHBCICallbackSetKundenSystemID:
            systemID.assign(reinterpret_cast<const char*>(r.kundenSystemID.kundenSystemID + 1),
                            r.kundenSystemID.kundenSystemID[0]);
            return 0;
        default:
            return RigHost::Other(r);
        }
    }
    std::string signaturID = "0";
    std::string systemID = "0";
};

std::string HexOfFile(const std::string& path)
{
    return cryptotest::ToHex(testfiles::ReadFile(path));
}

std::string ModulusHex(const std::string& pem)
{
    const std::string text = cryptotest::Output("openssl rsa -in " + pem + " -noout -modulus");
    const size_t equals = text.find('=');
    return equals == std::string::npos ? "" : text.substr(equals + 1, text.find_last_not_of("\r\n") - equals);
}

CHBCIPublicKey PublicKeyOf(const std::string& modulusHex, const char* usage)
{
    CHBCIPublicKey key(nullptr, HBCISyntax::kTypeNestedGroup, 0);
    const cryptotest::Bytes modulus = cryptotest::FromHex(modulusHex);
    static const unsigned char kExponent[] = {0x01, 0x00, 0x01};
    key.fVerwendung.SetValue(CStr255_AC(usage));
    key.fModulus.SetData(modulus.data(), int32_t(modulus.size()));
    key.fExponent.SetData(kExponent, int32_t(sizeof kExponent));
    return key;
}

class SECCOSDialogRig : public kernel_test::KernelSession {
protected:
    void SetUp() override
    {
        if (const std::string reason = RigSkipReason(kPlainName); !reason.empty())
            GTEST_SKIP() << reason;
        SKIP_WITHOUT_OPENSSL();
        if (RunTool("/usr/bin/python3 -c 'import cryptography'") != 0)
            GTEST_SKIP() << "python3-cryptography is not installed; the test bank has no RDH mode";
        for (const char* name : {"sign", "decipher", "dkey", "bank_s", "bank_v"})
            ASSERT_EQ(RunTool("openssl genrsa -out " + keys.File(std::string(name) + ".pem") + " 2048"), 0);
        for (const char* name : {"bank_s", "bank_v"})
            ASSERT_EQ(RunTool("openssl pkcs8 -topk8 -nocrypt -outform DER -in " + keys.File(std::string(name) + ".pem") +
                              " -out " + keys.File(std::string(name) + ".der")),
                      0);
        setenv("ZENTAVO_CARD_KEYS", keys.Path().c_str(), 1);
        KernelSession::SetUp();
        ASSERT_EQ(Open(), 0);
        SetHBCIDialogFactory(&NewTCPHBCIDialog);
        // The card's PIN and reader, signature id and system id come from
        // the test's host rather than the session's recording one.
        FakeHBCIHost::Install(&host);
        previousFollowUps = GetHBCIKernelFollowUpHooks();
        InstallSECCOSFollowUpHook();
        previousReaders = SetSCReaderRegistry(&CHBCISCReaderHandler::GetInstance());
        started = true;
        host.fallback = "123456";
        host.readersToName = 100;
        card = std::make_unique<CardProcess>(kPort0, "seccos_medium");
        ASSERT_TRUE(card->Started());
        ASSERT_TRUE(RigCardSeen(CHBCISCReaderHandler::GetInstance()));
        ASSERT_TRUE(RigCardHasApplication(CHBCISCReaderHandler::GetInstance(), CardAID::kNotepad));
        CHBCISCReaderHandler::GetInstance().GetReader(CStr255_AC(kReader0)).SetClassFlags(CHBCISCReader::kClass1);
    }
    void TearDown() override
    {
        if (started) {
            card.reset();
            CHBCISCReaderHandler::GetInstance().Shutdown();
            SetSCReaderRegistry(previousReaders);
            FakeHBCIHost::Install(nullptr);
            SetHBCIKernelFollowUpHooks(previousFollowUps);
            CHBCIInternSchluesselAliasList& list = CHBCIInternSchluesselAliasList::GetInstance();
            while (list.GetCount() > 0)
                list.RemoveAlias(list.At(1));
        }
        KernelSession::TearDown();
    }

    // The card medium of the access with the bank's public keys.
    CRefCountingPtr_AC<CHBCIInternRDHSECCOSChipkarte> CardMedium(const char* user, int16_t procedure)
    {
        CRefCountingPtr_AC<CHBCIInternRDHSECCOSChipkarte> medium(
            new CHBCIInternRDHSECCOSChipkarte(kDE, kBank, CStr255_AC(user), procedure));
        CHBCISchluesselName signatureName(nullptr, HBCISyntax::kTypeGroupAsElement, 0);
        signatureName.SetSchluesselName(kDE, kBank.Pascal(), kBank.Pascal(), 'S', 1, 1);
        CHBCISchluesselName encryptionName(nullptr, HBCISyntax::kTypeGroupAsElement, 0);
        encryptionName.SetSchluesselName(kDE, kBank.Pascal(), kBank.Pascal(), 'V', 1, 1);
        const CHBCIPublicKey signatureKey = PublicKeyOf(ModulusHex(keys.File("bank_s.pem")), "6");
        const CHBCIPublicKey encryptionKey = PublicKeyOf(ModulusHex(keys.File("bank_v.pem")), "5");
        const HBCIBankSchluesselDaten s{&signatureName, &signatureKey};
        const HBCIBankSchluesselDaten v{&encryptionName, &encryptionKey};
        medium->SetBankPublicKeys(&v, false, &s, false);
        registry.otherMedia[procedure] = medium.Get();
        return medium;
    }

    // The bank's keys and the card's public keys under the key names the
    // heads of `user` carry.
    std::string RDHConfig(const std::string& user, int32_t keyNumber) const
    {
        const std::string prefix = "280:37040044:" + user + ":";
        const std::string number = std::to_string(keyNumber);
        auto customer = [&](const char* kind, const char* pem) {
            return testbank::JsonObject()
                .Text("name", prefix + kind + ":" + number + ":1")
                .Text("modulus", "0x" + ModulusHex(keys.File(pem)))
                .Number("exponent", 65537)
                .Json();
        };
        return testbank::JsonObject()
            .Raw("bank", testbank::JsonObject()
                             .Raw("S", testbank::JsonObject().Text("der", HexOfFile(keys.File("bank_s.der"))).Json())
                             .Raw("V", testbank::JsonObject().Text("der", HexOfFile(keys.File("bank_v.der"))).Json())
                             .Json())
            .Raw("customer", "[" + customer("S", "sign.pem") + "," + customer("V", "decipher.pem") + "]")
            .Json();
    }

    // The script with the RDH keys, written where the bank reads it.
    std::string ScriptFile(const Script& script, const std::string& rdh) const
    {
        std::string json = script.Json();
        const size_t end = json.find_last_of('}');
        json = json.substr(0, end) + ", \"rdh\": " + rdh + "}\n";
        const std::string path = keys.File("script.json");
        testfiles::WriteFile(path, cryptotest::Bytes(json.begin(), json.end()));
        return path;
    }

    cryptotest::TempFolder keys;
    DialogHost host;
    std::unique_ptr<CardProcess> card;
    CHBCISCReaderRegistry* previousReaders = nullptr;
    HBCIKernelFollowUpHooks previousFollowUps;
    bool started = false;
};

class PCSCRigSECCOSDialog : public SECCOSDialogRig {};

// One card for both profiles: a card of its own needs a daemon of its own.
TEST_F(PCSCRigSECCOSDialog, SynchronisationsAreSignedAndEncryptedByTheCardAndTheirAnswersDeciphered)
{
    struct DialogCase {
        int16_t procedure;
        const char* user;
        int32_t keyNumber; // as the heads name the keys
        const char* signatureMode;
        const char* hash;
        int32_t keyNumberAfter;
    };
    for (const DialogCase& c : {DialogCase{206, "Kunde6", 6, "18", "3", 6}, DialogCase{207, "kunde7", 999, "19", "6", 7}}) {
        SCOPED_TRACE(c.procedure);
        auto medium = CardMedium(c.user, c.procedure);
        host.systemID = "0";
        Script script(Transport::kTCP);
        // The bank's two keys are announced (HKISA) as the medium knows them.
        script.AddSynchronisation("synchronisation", 0)
            .Segments({"HKIDN", "HKVVB", "HKISA", "HKISA", "HKSYN"})
            .Signatures(1)
            .Encrypted(true)
            .Value("HKIDN:2", c.user)
            .Value("HNSHK:1:1", "RDH")
            .Value("HNSHK:1:2", std::to_string(c.procedure - 200))
            .Value("HNSHK:9:2", c.hash)
            .Value("HNSHK:10:3", c.signatureMode)
            .AnswerSegment("HISYN:0:4:HKSYN+NEWSYSID");
        script.AddDialogEnd("end", 2).Signatures(1).Encrypted(true);
        HBCITestBank bank(ScriptFile(script, RDHConfig(c.user, c.keyNumber)), Transport::kTCP);
        ASSERT_TRUE(bank.Running());
        const CStr255_AC user(c.user);
        EXPECT_EQ(HBCISynchronize(300, kDE, CStr255_AC(kBank.Pascal()), user, user, c.procedure,
                                  CStr255_AC(bank.URL().c_str()), false),
                  0)
            << "reader questions " << host.readerQuestions << ", PIN prompts " << host.prompts.size() << ", alerts "
            << host.alerts.size() << (host.alerts.empty() ? "" : ": " + host.alerts.front());
        EXPECT_EQ(host.systemID, "NEWSYSID");
        EXPECT_EQ(CodeOf([&] {
                      EXPECT_EQ(medium->GetKundenSignierSchluesselName().fSchluesselNummer.GetValue(),
                                c.keyNumberAfter);
                      EXPECT_EQ(medium->GetKundenSignierSchluesselStatus(), 2);
                  }),
                  0);
        bank.ExpectNoDeviation();
        registry.otherMedia.erase(c.procedure);
    }
}

} // namespace

}  // namespace SECCOSDialogTestBank_test
