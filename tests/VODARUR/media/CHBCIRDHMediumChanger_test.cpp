// Key files against the test bank with real RSA signatures and encryption,
// and the RDH medium change through its kernel entry. Key files of RDH-1,
// RDH-2 and RAH-10 run a signed, encrypted dialog the bank checks. A key
// file of profile 2 moves to a new key file of profile 10: the key change
// goes out signed with the old key and carries the new keys; the bank's
// acceptance makes the new file the access's medium, and its next dialog is
// signed with the new key. A refused, failed or unanswered change leaves the
// old medium, its file, keys and procedure, the registry and the key alias
// as they were and removes the file made for it; a location that holds a
// file already is refused without touching that file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CHBCIBPDListElementList.h"
#include "CHBCIInternRDHFile.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "CHBCIRDHMediumChanger.h"
#include "CryptoTestTools.h"
#include "HBCIKernelWiringTestSupport.h"
#include "HBCIKeyFileTestHost.h"
#include "HBCISecByteBlockStream.h"
#include "HBCITestBank.h"
#include "UHBCICryptRDH.h"
#include "UHBCIDialogTCP.h"
#include "UHBCIKernel.h"

namespace {

using cryptotest::ToHex;
using keyfiletest::ErrorOf;
using testbank::HBCITestBank;
using testbank::Script;
using testbank::Transport;

const CKreditinstitutsCode kBank("10020030");
const CStr255_AC kUser("kunde1");
constexpr int32_t kCountry = 280;
constexpr int16_t kRDH2File = 152;
constexpr int16_t kRDH10File = 170;
const char* const kOldPassword = "geheim123";

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string NameText(const CHBCISchluesselName& name)
{
    return std::to_string(name.fBank.fCountryCode.GetValue()) + ":" +
           std::string(name.fBank.GetKreditinstitutsCode().View()) + ":" + std::string(name.fUserID.GetValue().View()) +
           ":" + std::string(1, static_cast<char>(name.fSchluesselArt.GetValue())) + ":" +
           std::to_string(name.fSchluesselNummer.GetValue()) + ":" + std::to_string(name.fSchluesselVersion.GetValue());
}

// A bank key pair: its public part for the customer's medium and its private
// key for the test bank.
struct BankKeyPair {
    HBCISecByteBlock modulus;
    HBCISecByteBlock exponent;
    std::string privateDER;

    explicit BankKeyPair(uint32_t bits)
    {
        static const unsigned char kExponent[] = {0x01, 0x00, 0x01};
        exponent = HBCISecByteBlock(kExponent, sizeof kExponent);
        TempHBCISecByteBlockStream privateKey(100, 100);
        const std::unique_ptr<HBCISecByteBlock> n(GenerateKeyRDH(exponent, privateKey, bits, true));
        modulus = *n;
        privateDER = ToHex(privateKey.GetBuffer(), size_t(privateKey.GetSize()));
    }
};

class MediumChange : public keyfiletest::KeyFileHostTest {
protected:
    HBCIKernelHooks Hooks() override
    {
        HBCIKernelHooks hooks = keyfiletest::KeyFileHostTest::Hooks();
        AddMediaKernelHooks(hooks);
        return hooks;
    }
    void SetUp() override
    {
        keyfiletest::KeyFileHostTest::SetUp();
        for (const char* folder : {"data", "shared", "protokolle"})
            std::filesystem::create_directories(std::filesystem::path(fFolder.Path()) / folder);
        const std::string root = fFolder.Path();
        ASSERT_EQ(HBCIKernelOpen(&FakeHBCIHost::Procedure, CStr255_AC("Zentavo"), CStr255_AC("1.0"),
                                 (root + "/data").c_str(), (root + "/shared").c_str(), nullptr,
                                 (root + "/protokolle").c_str(), true),
                  0);
        fOpened = true;
        FakeHBCIHost::Install(&fHost);
        SetHBCIDialogFactory(&NewTCPHBCIDialog);
        fOldPath = fFolder.File("alt.rdh");
        fNewPath = fFolder.File("neu.rdh");
    }
    void TearDown() override
    {
        CHBCIInternSicherheitsMedienRegistry::GetRegistry().RemoveAll();
        if (fOpened) {
            HBCIKernelClose();
            SetHBCIDialogFactory(nullptr);
        }
        CHBCIBPDListElementList::GetInstance().FreeAll();
        keyfiletest::KeyFileHostTest::TearDown();
    }

    // The access's key file (RDH-2 unless said otherwise) with the bank's
    // keys, registered.
    void MakeOldMedium(int16_t procedure = kRDH2File, int32_t profile = 2)
    {
        fOld = MakeKeyFile(fOldPath, procedure, profile, kOldPassword);
        for (char kind : {'S', 'V'}) {
            CHBCISchluesselName name(nullptr, HBCISyntax::kTypeGroupAsElement, 0);
            name.SetSchluesselName(kCountry, kBank, CStr255_AC("10020030"), kind, 1, 1);
            CHBCIPublicKey key(fOld->GetKundenChiffrierSchluessel());
            key.fVerwendung.SetValue(CStr255_AC(kind == 'S' ? "6" : "5"));
            const BankKeyPair& pair = kind == 'S' ? fBankS : fBankV;
            key.fModulus.SetBlockCopy(&pair.modulus);
            key.fExponent.SetBlockCopy(&pair.exponent);
            const HBCIBankSchluesselDaten data{&name, &key};
            if (kind == 'S')
                fOld->SetBankPublicKeys(nullptr, false, &data, false);
            else
                fOld->SetBankPublicKeys(&data, false, nullptr, false);
        }
        CHBCIInternSicherheitsMedienRegistry::GetRegistry().Add(fOld.Get());
        fOldFile = ReadAll(fOldPath);
        fOldSignier = NameText(fOld->GetKundenSignierSchluesselName());
        fOldChiffrier = NameText(fOld->GetKundenChiffrierSchluesselName());
    }

    // A script whose bank holds its keys and the old medium's public keys.
    Script BankScript() const
    {
        Script script(Transport::kTCP);
        script.BankKey('S', fBankS.privateDER).BankKey('V', fBankV.privateDER);
        script.CustomerKey(fOldSignier, ToHex(*fOld->GetKundenSignierSchluessel().fModulus.GetBlock()),
                           ToHex(*fOld->GetKundenSignierSchluessel().fExponent.GetBlock()));
        script.CustomerKey(fOldChiffrier, ToHex(*fOld->GetKundenChiffrierSchluessel().fModulus.GetBlock()),
                           ToHex(*fOld->GetKundenChiffrierSchluessel().fExponent.GetBlock()));
        return script;
    }

    // The entry for the access, with the new file's password.
    int32_t ChangeMedium(const HBCITestBank& bank, int16_t& resultProcedure, int32_t& resultVersion)
    {
        unsigned char password[256] = {};
        const char* text = "geheim456";
        password[0] = static_cast<unsigned char>(std::strlen(text));
        std::memcpy(password + 1, text, password[0]);
        const int32_t result =
            HBCIChangeRDHMedium(300, kCountry, kBank.Pascal(), kUser.Pascal(), kUser.Pascal(), kRDH2File, kRDH10File,
                                CStr255_AC(bank.URL().c_str()).Pascal(), password, false, &resultProcedure,
                                &resultVersion);
        EXPECT_EQ(password[0], 0) << "the password was not wiped";
        EXPECT_EQ(std::memcmp(password + 1, "\0\0\0\0\0\0\0\0\0", 9), 0) << "the password was not wiped";
        return result;
    }

    // The registered RDH medium of the access (null when none).
    static std::vector<CHBCIInternSicherheitsMedium*> RegisteredMedia()
    {
        const CHBCIInternSicherheitsMedium probe(kCountry, kBank, kUser, kRDH2File);
        return CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSameZugangMedia(probe);
    }

    // The bytes the access's key alias holds.
    static std::string AliasBytes()
    {
        const CHBCIInternSchluesselAliasSegment* alias =
            CHBCIInternSchluesselAliasList::GetInstance().FindAlias(kCountry, kBank, kUser, 11);
        if (alias == nullptr || alias->GetIdentity() == nullptr)
            return {};
        return std::string(reinterpret_cast<const char*>(alias->GetIdentity()->data()), alias->GetIdentity()->size());
    }

    // Everything is as before the change: the old medium alone registered,
    // its file, keys and alias untouched, no new file.
    void ExpectOldStateKept(const std::string& aliasBefore)
    {
        const auto media = RegisteredMedia();
        ASSERT_EQ(media.size(), 1u);
        EXPECT_EQ(media[0], fOld.Get());
        EXPECT_EQ(media[0]->GetSicherheitsverfahren(), kRDH2File);
        EXPECT_EQ(ReadAll(fOldPath), fOldFile);
        EXPECT_EQ(NameText(fOld->GetKundenSignierSchluesselName()), fOldSignier);
        EXPECT_EQ(NameText(fOld->GetKundenChiffrierSchluesselName()), fOldChiffrier);
        EXPECT_FALSE(fOld->HasNeuerKundenSignierSchluessel());
        EXPECT_EQ(fOld->GetRDHVersion(), fOldState);
        EXPECT_FALSE(std::filesystem::exists(fNewPath)) << "the file made for the change is left";
        EXPECT_EQ(AliasBytes(), aliasBefore);
    }

    BankKeyPair fBankS{2048};
    BankKeyPair fBankV{2048};
    CRefCountingPtr_AC<CHBCIInternRDHFile> fOld;
    std::string fOldPath;
    std::string fNewPath;
    std::string fOldFile;
    std::string fOldSignier;
    std::string fOldChiffrier;
    int16_t fOldState = 0;
    bool fOpened = false;
};

// The key change's dialog up to the message with the new keys (answered
// by the caller's step): its opening asks for the bank's keys; every message
// is signed with the old key and encrypted.
testbank::Step& AddKeyChange(Script& script, const std::string& signedWith)
{
    script.Add("key change, opening").Segments({"HKIDN", "HKVVB", "HKISA", "HKISA"}).NewDialog()
        .Signatures(1).Encrypted(true).Value("HNSHK:11", signedWith);
    return script.Add("key change").Segments({"HKSAK", "HKSAK"}).MessageNumber(2).Signatures(1).Encrypted(true)
        .Value("HNSHK:11", signedWith);
}

TEST_F(MediumChange, KeyFileToKeyFileWithAProfileChangeTakesTheNewKeysAfterTheBanksAnswer)
{
    MakeOldMedium();
    fOldState = fOld->GetRDHVersion();
    Script script = BankScript();
    AddKeyChange(script, fOldSignier).Value("HKSAK:3", "RAH:10");
    script.AddDialogEnd("key change, end", 3);
    // The access's next dialog runs on the new medium: RAH-10, signed with
    // the new key (PSS over SHA-256), encrypted with AES-256.
    script.Add("next dialog").Segments({"HKIDN", "HKVVB", "HKISA", "HKISA", "HKSYN"}).NewDialog().Signatures(1)
        .Value("HNSHK:1", "RAH:10").Value("HNSHK:10", "6:10:19").Value("HNVSK:6:3", "14")
        .AnswerSegment("HISYN:0:4:HKSYN+SYSID1++42");
    script.AddDialogEnd("next dialog, end", 2);
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    fHost.filePath = fNewPath;
    // Asked for the new file's place, the old medium is in the change state
    // of a medium being replaced and the new one (whose state the question
    // carries) in that of the new medium; only the old one is registered.
    int32_t fileQuestions = 0;
    fHost.observe = [&](const HBCICallbackRecord& r) {
        if (r.kind != kHBCICallbackPutFile)
            return;
        ++fileQuestions;
        EXPECT_EQ(fOld->GetRDHVersion(), CHBCIRDHMediumChanger::kOldMediumState);
        EXPECT_EQ(r.file.option, CHBCIRDHMediumChanger::kNewMediumState);
        const auto media = RegisteredMedia();
        EXPECT_TRUE(media.size() == 1 && media[0] == fOld.Get());
    };

    int16_t procedure = 0;
    int32_t version = 0;
    ASSERT_EQ(ChangeMedium(bank, procedure, version), 0);
    fHost.observe = nullptr;
    EXPECT_EQ(fileQuestions, 1);
    EXPECT_EQ(fOld->GetRDHVersion(), fOldState) << "the old medium is back in normal use";
    EXPECT_EQ(procedure, kRDH10File);
    EXPECT_EQ(version, 300);

    const auto media = RegisteredMedia();
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0]->GetSicherheitsverfahren(), kRDH10File);
    EXPECT_NE(media[0], fOld.Get());
    EXPECT_EQ(ReadAll(fOldPath), fOldFile) << "the old file is left as it was";
    // The keys the bank took are the new medium's active keys.
    const std::string signier = NameText(media[0]->GetKundenSignierSchluesselName());
    const std::string chiffrier = NameText(media[0]->GetKundenChiffrierSchluesselName());
    EXPECT_NE(signier, fOldSignier);
    bool tookSignier = false;
    bool tookChiffrier = false;
    for (const testbank::RecordedEvent& event : bank.Events()) {
        tookSignier = tookSignier || event.bytes == "took the customer key " + signier;
        tookChiffrier = tookChiffrier || event.bytes == "took the customer key " + chiffrier;
    }
    EXPECT_TRUE(tookSignier && tookChiffrier) << signier << " " << chiffrier;

    EXPECT_EQ(HBCISynchronizeSignatureId(300, kCountry, kBank.Pascal(), kUser.Pascal(), kUser.Pascal(), kRDH10File,
                                         CStr255_AC(bank.URL().c_str()).Pascal()),
              0);
    // The bank's id, and the dialog end signed with the one after it.
    EXPECT_EQ(fHost.signaturID, "43");
    bank.ExpectNoDeviation();
}

struct ProfileCase {
    const char* name;
    int16_t procedure;
    int32_t profile;
    const char* profileText;
    const char* signatureAlgorithm; // usage, RSA, operation mode
    const char* hashAlgorithm;      // usage, hash, parameter
    const char* cipher;
};

class KeyFileDialog : public MediumChange, public ::testing::WithParamInterface<ProfileCase> {};

// The bank checks every signature of the key file and opens its messages;
// the key file checks and opens the bank's answers.
TEST_P(KeyFileDialog, SignsEncryptsAndReadsTheBanksAnswersForItsProfile)
{
    const ProfileCase& c = GetParam();
    MakeOldMedium(c.procedure, c.profile);
    Script script = BankScript();
    script.Add("synchronisation").Segments({"HKIDN", "HKVVB", "HKISA", "HKISA", "HKSYN"}).NewDialog().Signatures(1)
        .Encrypted(true).Value("HNSHK:1", c.profileText).Value("HNSHK:10", c.signatureAlgorithm)
        .Value("HNSHK:9", c.hashAlgorithm).Value("HNVSK:6:3", c.cipher).Value("HNSHK:11", fOldSignier)
        .AnswerSegment("HISYN:0:4:HKSYN+SYSID1++17");
    script.AddDialogEnd("synchronisation, end", 2);
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    EXPECT_EQ(HBCISynchronizeSignatureId(300, kCountry, kBank.Pascal(), kUser.Pascal(), kUser.Pascal(), c.procedure,
                                         CStr255_AC(bank.URL().c_str()).Pascal()),
              0);
    EXPECT_EQ(fHost.signaturID, "18");
    bank.ExpectNoDeviation();
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, KeyFileDialog,
    ::testing::Values(ProfileCase{"RDH1", 10, 1, "RDH:1", "6:10:16", "1:999:1", "13"},
                      ProfileCase{"RDH2", kRDH2File, 2, "RDH:2", "6:10:17", "1:999:1", "13"},
                      ProfileCase{"RAH10", kRDH10File, 10, "RAH:10", "6:10:19", "1:6:1", "14"}),
    [](const auto& info) { return std::string(info.param.name); });

// How the bank meets the key change.
enum class Outcome { kRefused, kDialogAborted, kUnanswered };
struct FailureCase {
    const char* name;
    Outcome outcome;
};

class FailedChange : public MediumChange, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedChange, LeavesTheOldMediumKeysFileAndRegistryAndRemovesTheNewFile)
{
    MakeOldMedium();
    fOldState = fOld->GetRDHVersion();
    const std::string aliasBefore = AliasBytes();
    ASSERT_FALSE(aliasBefore.empty());
    Script script = BankScript();
    testbank::Step& change = AddKeyChange(script, fOldSignier);
    // The kernel's key test after a change without a clear answer, still
    // signed with the old key; the bank refuses it.
    auto addKeyTest = [&](const std::string& name) {
        script.Add(name).Segments({"HKIDN", "HKVVB", "HKISA", "HKISA"}).NewDialog().Value("HNSHK:11", fOldSignier)
            .ReplaceReturnCodes().AddReturnCode("9800").AddReturnCode("9010", "HKIDN");
    };
    switch (GetParam().outcome) {
    case Outcome::kRefused:
        change.AddReturnCode("9050").AddReturnCode("9010", "HKSAK");
        script.AddDialogEnd("key change, end", 3);
        addKeyTest("key test");
        // Whatever the kernel tries after that goes unanswered.
        script.Add("after the key test").NewDialog().Value("HNSHK:11", fOldSignier).DropAfterRead();
        break;
    case Outcome::kDialogAborted:
        change.ReplaceReturnCodes().AddReturnCode("9800");
        break;
    case Outcome::kUnanswered:
        // The bank took the keys, but its answer never came: the kernel asks
        // for the message number in a dialog of its own, then tests the keys.
        change.DropAfterRead();
        // The bank no longer takes the old key, which the kernel still signs with.
        script.BadSignature("reject");
        script.Add("message number").Segments({"HKIDN", "HKVVB", "HKISA", "HKISA", "HKSYN"}).NewDialog()
            .Value("HKSYN:1", "1").DropAfterRead();
        script.Add("key test").Segments({"HKIDN", "HKVVB", "HKISA", "HKISA"}).NewDialog().DropAfterRead();
        break;
    }
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    fHost.filePath = fNewPath;

    int16_t procedure = 0;
    int32_t version = 0;
    EXPECT_NE(ChangeMedium(bank, procedure, version), 0);
    EXPECT_EQ(procedure, kRDH2File);
    ExpectOldStateKept(aliasBefore);
    bank.ExpectNoDeviation();
}

INSTANTIATE_TEST_SUITE_P(MediumChange, FailedChange,
                         ::testing::Values(FailureCase{"Refused", Outcome::kRefused},
                                           FailureCase{"DialogAborted", Outcome::kDialogAborted},
                                           FailureCase{"Unanswered", Outcome::kUnanswered}),
                         [](const auto& info) { return std::string(info.param.name); });

// A location the host gives that holds a file already (here the old key file
// itself) is refused before anything is written there or sent.
TEST_F(MediumChange, AnExistingFileIsNeitherOverwrittenNorRemoved)
{
    MakeOldMedium();
    fOldState = fOld->GetRDHVersion();
    const std::string aliasBefore = AliasBytes();
    Script script = BankScript();
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    fHost.filePath = fOldPath;

    int16_t procedure = 0;
    int32_t version = 0;
    EXPECT_EQ(ChangeMedium(bank, procedure, version), EEXIST);
    EXPECT_EQ(procedure, kRDH2File);
    ExpectOldStateKept(aliasBefore);
    EXPECT_TRUE(std::filesystem::exists(fOldPath));
    bank.ExpectNoDeviation();
}

} // namespace
