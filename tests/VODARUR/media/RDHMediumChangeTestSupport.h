// What the RDH medium change tests share: an opened kernel with the real
// medium registry and the key-file host, the access's old key file with the
// bank's keys (real RSA pairs whose private halves go to the test bank), the
// medium change through its kernel entry, and the checks that the old medium
// is left as it was.
#pragma once

#include <gtest/gtest.h>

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
#include "HBCIKeyFileTestHost.h"
#include "HBCISecByteBlockStream.h"
#include "HBCITestBank.h"
#include "RDHTestBankKeys.h"
#include "KernelFolderTestSupport.h"
#include "UHBCICryptRDH.h"
#include "UHBCIDialogTCP.h"
#include "UHBCIKernel.h"
#include "ZentavoKernelTestSupport.h"

namespace mediumchangetest {

constexpr int32_t kCountry = 280;
constexpr int16_t kRDH2File = 152;
constexpr int16_t kRDH10File = 170;
inline const char* const kOldPassword = "geheim123";

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using rdhtestbank::BankKeyPair;
using rdhtestbank::NameText;

// The access (kCountry, fBank, fUser) moves between media, in the whole
// kernel as the program starts it.
class MediumChangeTest : public hbcitest::WholeKernel<keyfiletest::KeyFileHostTest> {
protected:
    MediumChangeTest(const char* bank = "10020030", const char* user = "kunde1", uint32_t bankKeyBits = 2048)
        : fBank(bank), fUser(user), fBankS(bankKeyBits), fBankV(bankKeyBits)
    {
    }
    void SetUp() override
    {
        keyfiletest::KeyFileHostTest::SetUp();
        ASSERT_EQ(hbcitest::OpenKernelInFolder(fFolder.Path()), 0);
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
        fHost.filePath = fOldPath;
        fOld = MakeKeyFile(fOldPath, procedure, profile, kOldPassword, fBank.c_str(), fUser.c_str());
        SetBankKeys(*fOld, fOld->GetKundenChiffrierSchluessel());
        CHBCIInternSicherheitsMedienRegistry::GetRegistry().Add(fOld.Get());
        fOldFile = ReadAll(fOldPath);
        fOldSignier = NameText(fOld->GetKundenSignierSchluesselName());
        fOldChiffrier = NameText(fOld->GetKundenChiffrierSchluesselName());
        fOldState = fOld->GetRDHVersion();
    }

    // The bank's public keys onto a medium of the access, shaped as `shape`
    // (a customer key of the medium).
    void SetBankKeys(CHBCIInternSicherheitsMedium& medium, const CHBCIPublicKey& shape)
    {
        rdhtestbank::SetBankKeys(medium, fBank, shape, fBankS, fBankV);
    }

    // A script whose bank holds its own keys.
    testbank::Script BankOnlyScript() const
    {
        testbank::Script script(testbank::Transport::kTCP);
        script.BankKey('S', fBankS.privateDER).BankKey('V', fBankV.privateDER);
        return script;
    }

    // A script whose bank holds its keys and the old key file's public keys.
    testbank::Script BankScript() const
    {
        testbank::Script script = BankOnlyScript();
        rdhtestbank::AddCustomerKeys(script, *fOld);
        return script;
    }

    // The entry for the access, with the new file's password.
    int32_t ChangeMedium(const testbank::HBCITestBank& bank, int16_t& resultProcedure, int32_t& resultVersion,
                         int16_t procedure = kRDH2File, int16_t newProcedure = kRDH10File, bool force = false)
    {
        unsigned char password[256] = {};
        const char* text = "geheim456";
        password[0] = static_cast<unsigned char>(std::strlen(text));
        std::memcpy(password + 1, text, password[0]);
        const int32_t result = HBCIChangeRDHMedium(300, kCountry, CStr255_AC(fBank.c_str()).Pascal(),
                                                   CStr255_AC(fUser.c_str()).Pascal(),
                                                   CStr255_AC(fUser.c_str()).Pascal(), procedure, newProcedure,
                                                   CStr255_AC(bank.URL().c_str()).Pascal(), password, force,
                                                   &resultProcedure, &resultVersion);
        EXPECT_EQ(password[0], 0) << "the password was not wiped";
        EXPECT_EQ(std::memcmp(password + 1, "\0\0\0\0\0\0\0\0\0", 9), 0) << "the password was not wiped";
        return result;
    }

    // The registered media of the access.
    std::vector<CHBCIInternSicherheitsMedium*> RegisteredMedia() const
    {
        const CHBCIInternSicherheitsMedium probe(kCountry, CKreditinstitutsCode(fBank.c_str()),
                                                 CStr255_AC(fUser.c_str()), kRDH2File);
        return CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSameZugangMedia(probe);
    }

    // The bytes the access's key alias of `kind` holds.
    std::string AliasBytes(int32_t kind = 11) const
    {
        const CHBCIInternSchluesselAliasSegment* alias = CHBCIInternSchluesselAliasList::GetInstance().FindAlias(
            kCountry, CKreditinstitutsCode(fBank.c_str()), CStr255_AC(fUser.c_str()), kind);
        if (alias == nullptr || alias->GetIdentity() == nullptr)
            return {};
        return std::string(reinterpret_cast<const char*>(alias->GetIdentity()->data()), alias->GetIdentity()->size());
    }

    // Everything is as before the change: the old key file alone
    // registered, its file, keys and alias untouched, no new file.
    void ExpectOldStateKept(const std::string& aliasBefore, int16_t procedure = kRDH2File)
    {
        const auto media = RegisteredMedia();
        ASSERT_EQ(media.size(), 1u);
        EXPECT_EQ(media[0], fOld.Get());
        EXPECT_EQ(media[0]->GetSicherheitsverfahren(), procedure);
        EXPECT_EQ(ReadAll(fOldPath), fOldFile);
        EXPECT_EQ(NameText(fOld->GetKundenSignierSchluesselName()), fOldSignier);
        EXPECT_EQ(NameText(fOld->GetKundenChiffrierSchluesselName()), fOldChiffrier);
        EXPECT_FALSE(fOld->HasNeuerKundenSignierSchluessel());
        EXPECT_EQ(fOld->GetRDHVersion(), fOldState);
        EXPECT_FALSE(std::filesystem::exists(fNewPath)) << "the file made for the change is left";
        EXPECT_EQ(AliasBytes(), aliasBefore);
    }

    // Whether the bank took a customer key of that name.
    static bool BankTook(const testbank::HBCITestBank& bank, const std::string& name)
    {
        return rdhtestbank::BankTook(bank, name);
    }

    std::string fBank;
    std::string fUser;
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

} // namespace mediumchangetest
