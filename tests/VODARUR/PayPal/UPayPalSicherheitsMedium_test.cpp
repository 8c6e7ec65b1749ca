// The PayPal credential medium: its file read back with outside tools
// (openssl decrypts it under the key of the password, python3 reads the
// record), the refusal of damaged and foreign records, the verification, the
// wiping of what the caller hands over, and a replacement that fails (a
// short password, a write that cannot be done) leaving the old medium as
// it was.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>

#include "CHBCIInternFileList.h"
#include "CryptoTestTools.h"
#include "HBCISecByteBlockStream.h"
#include "PayPalTestSupport.h"
#include "UHBCICryptCommon.h"
#include "UHBCIText.h"
#include "ZentavoTestPaths.h"

namespace UPayPalSicherheitsMedium_test {

namespace {

using cryptotest::RunTool;
using cryptotest::ToHex;
using keyfiletest::ErrorOf;
using paypaltest::Credentials;
using paypaltest::ShortString;

const std::string kRecordReader =
    std::string(zentavo_test_paths::TestDataDir()) + "/../VODARUR/PayPal/credential_record.py";

std::string HexOf(const std::string& text)
{
    return ToHex(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// The file key of a medium password, as the file layer derives it.
std::unique_ptr<HBCISecByteBlock> FileKeyOf(const std::string& password)
{
    const HBCISecByteBlock characters(reinterpret_cast<const unsigned char*>(password.data()),
                                      uint32_t(password.size()));
    const std::unique_ptr<HBCISecByteBlock> digest(HashBlock(characters, 999));
    return std::unique_ptr<HBCISecByteBlock>(DeriveKeyFileKey(*digest));
}

class PayPalMedium : public paypaltest::PayPalKernelTest {
protected:
    // The record of the file at `path`, decrypted by openssl and read by
    // python3.
    nlohmann::json RecordOf(const std::string& path, const std::string& password)
    {
        const testfiles::Bytes file = testfiles::ReadFile(path);
        const std::string text(file.begin(), file.end());
        // "200+100+@n@payload+": the payload's length between the first two
        // at signs.
        const size_t open = text.find('@');
        const size_t close = text.find('@', open + 1);
        EXPECT_EQ(text.substr(0, open), "200+100+");
        const size_t length = std::stoul(text.substr(open + 1, close - open - 1));
        const std::string payloadPath = fFolder.File("payload");
        const std::string plainPath = fFolder.File("plain");
        testfiles::WriteFile(payloadPath, testfiles::Bytes(file.begin() + long(close) + 1,
                                                           file.begin() + long(close + 1 + length)));
        const auto key = FileKeyOf(password);
        EXPECT_EQ(RunTool("openssl enc -d -des-ede-cbc -nopad -K " + ToHex(*key) + " -iv 0000000000000000 -in " +
                          payloadPath + " -out " + plainPath),
                  0);
        const std::string out = cryptotest::Output("/usr/bin/python3 " + kRecordReader + " " + plainPath);
        return nlohmann::json::parse(out, nullptr, false);
    }

    std::string FilePath(const Credentials& c)
    {
        HBCISecByteBlock alias;
        auto* entry = CHBCIInternSchluesselAliasList::GetInstance().FindAlias(
            kPayPalCountryCode, CKreditinstitutsCode(kPayPalBankCode), CStr255_AC(c.user), kPayPalAliasKind);
        if (entry == nullptr || entry->GetIdentity() == nullptr)
            return {};
        return std::string(reinterpret_cast<const char*>(entry->GetIdentity()->data()),
                           entry->GetIdentity()->size());
    }

    // Whether the access's medium opens under `mediumPassword` with these
    // signature and password.
    bool OpensWith(const Credentials& c, const std::string& mediumPassword)
    {
        CHBCIInternSicherheitsMedienRegistry::GetRegistry().RemoveAll();
        CPayPalSicherheitsMedium* medium = Opened(c, mediumPassword);
        if (medium == nullptr)
            return false;
        const CSecureStr255_AC signature = medium->GetSignature();
        const CSecureStr255_AC password = medium->GetPassword();
        return signature.View() == c.signature && password.View() == c.password;
    }
};

TEST_F(PayPalMedium, TheFileDecryptsWithOpenSSLAndHoldsFillerUserSignatureAndPassword)
{
    SKIP_WITHOUT_OPENSSL();
    const Credentials c;
    fHost.filePath = fFolder.File("first.paypal");
    ASSERT_EQ(Create(c), 0);
    const nlohmann::json first = RecordOf(FilePath(c), c.mediumPassword);
    ASSERT_TRUE(first.is_object()) << "the record did not read";
    EXPECT_EQ(first["code"], "IPAYPALM");
    EXPECT_EQ(first["version"], 1);
    EXPECT_EQ(first["trailing"], 0);
    ASSERT_EQ(first["elements"].size(), 4u);
    EXPECT_EQ(first["elements"][0].get<std::string>().size(), 80u); // 40 bytes in hex
    EXPECT_EQ(first["elements"][1], HexOf(c.user));
    EXPECT_EQ(first["elements"][2], HexOf(c.signature));
    EXPECT_EQ(first["elements"][3], HexOf(c.password));

    // The same credentials saved again: new random bytes in front.
    fHost.filePath = fFolder.File("second.paypal");
    ASSERT_EQ(Create(c), 0);
    const nlohmann::json second = RecordOf(FilePath(c), c.mediumPassword);
    ASSERT_TRUE(second.is_object());
    EXPECT_EQ(second["elements"][0].get<std::string>().size(), 80u);
    EXPECT_NE(second["elements"][0], first["elements"][0]);
    EXPECT_EQ(second["elements"][2], first["elements"][2]);
    // Nothing of the credentials lies in the file in the clear.
    const testfiles::Bytes bytes = testfiles::ReadFile(FilePath(c));
    const std::string raw(bytes.begin(), bytes.end());
    EXPECT_EQ(raw.find(c.signature), std::string::npos);
    EXPECT_EQ(raw.find(c.password), std::string::npos);
}

// Records made by hand: the reader refuses what is not a whole record of
// ours with a user name and values that fit.
TEST_F(PayPalMedium, DamagedOrForeignRecordsAreRefusedAsUnreadable)
{
    auto record = [](const std::string& user, const std::string& signature, const std::string& tail = "'") {
        auto binary = [](const std::string& v) { return v.empty() ? std::string() : "@" + std::to_string(v.size()) + "@" + v; };
        return "IPAYPALM:1:1+" + binary(std::string(40, 'r')) + "+" + binary(user) + "+" + binary(signature) +
               "+@3@pwd" + tail;
    };
    const struct {
        const char* name;
        std::string contents;
        int32_t expected;
    } rows[] = {
        {"whole", record("api.user", "sig"), 0},
        {"no signature", record("api.user", ""), 0},
        {"empty user name", record("", "sig"), -32509},
        {"signature of 256 bytes", record("api.user", std::string(256, 's')), -32509},
        {"user name of 256 bytes", record(std::string(256, 'u'), "sig"), -32509},
        {"another record", "ISCHS:1:1+@3@abc'", -32509},
        {"version 2", "IPAYPALM:1:2+@1@r+@1@u'", -32509},
        {"bytes after the record", record("api.user", "sig", "'junk"), -32509},
        {"cut short", record("api.user", "sig").substr(0, 30), -32509},
    };
    for (const auto& row : rows) {
        const HBCISecByteBlock bytes(reinterpret_cast<const unsigned char*>(row.contents.data()),
                                     uint32_t(row.contents.size()));
        EXPECT_EQ(ErrorOf([&] { delete ReadPayPalCredentialContents(bytes); }), row.expected) << row.name;
    }
}

TEST_F(PayPalMedium, AFileOfAnotherUserIsNotTakenForTheAccess)
{
    const Credentials c;
    fHost.filePath = fFolder.File("own.paypal");
    ASSERT_EQ(Create(c), 0);
    // The file rewritten under the same password with another user's name.
    const std::string contents = "IPAYPALM:1:1+@40@" + std::string(40, 'r') + "+@9@api.other+@3@sig+@3@pwd'";
    const auto key = FileKeyOf(c.mediumPassword);
    CHBCIInternFileListItem item(kHBCIKeyFileRecordEncrypted, kHBCIKeyFileItemVersion,
                                 EncryptDESEDE2(reinterpret_cast<const unsigned char*>(contents.data()),
                                                uint32_t(contents.size()), *key));
    TempHBCISecByteBlockStream file(0, 1024);
    int32_t last = 0;
    item.Write(file, last);
    testfiles::WriteFile(FilePath(c), testfiles::Bytes(file.GetBuffer(), file.GetBuffer() + file.GetSize()));

    CHBCIInternSicherheitsMedienRegistry::GetRegistry().RemoveAll();
    CRefCountingPtr_AC<CPayPalSicherheitsMedium> medium(new CPayPalSicherheitsMedium(
        kPayPalCountryCode, CKreditinstitutsCode(kPayPalBankCode), CStr255_AC(c.user), kPayPalSignatureProcedure));
    fHost.passwords = {c.mediumPassword};
    ASSERT_EQ(ErrorOf([&] { medium->ReadFile(); }), 0);
    EXPECT_EQ(medium->GetApiUserName().View(), "api.other");
    // Opening refuses it as no file of this access: the user is told with
    // the text of -32508 (not that of a wrong password, -32509) and asked
    // for another file, which is declined here.
    fHost.passwords = {c.mediumPassword};
    fHost.alerts.clear();
    fHost.filePath.clear();
    EXPECT_NE(ErrorOf([&] { medium->MakeAccessible(); }), 0);
    EXPECT_FALSE(medium->IsAccessible());
    const std::string refused(GetHBCIErrorText(HBCIMediumErr::kNotAKeyFile).View());
    const std::string wrongPassword(GetHBCIErrorText(HBCIMediumErr::kWrongPassword).View());
    ASSERT_EQ(HBCIMediumErr::kNotAKeyFile, -32508);
    ASSERT_NE(refused, wrongPassword);
    ASSERT_EQ(fHost.alerts.size(), 1u);
    EXPECT_NE(fHost.alerts[0].find(refused), std::string::npos) << fHost.alerts[0];
    EXPECT_EQ(fHost.alerts[0].find(wrongPassword), std::string::npos) << fHost.alerts[0];
}

TEST_F(PayPalMedium, VerifyComparesSignatureAndPasswordAndLeavesNoMediumOpen)
{
    const Credentials c;
    fHost.filePath = fFolder.File("verify.paypal");
    ASSERT_EQ(Create(c), 0);
    const struct {
        const char* name;
        std::string signature;
        std::string password;
        int32_t expected;
    } rows[] = {
        {"both right", c.signature, c.password, 0},
        {"signature wrong", c.signature + "x", c.password, -32508},
        {"password wrong", c.signature, c.password.substr(1), -32508},
        {"both empty", "", "", -32508},
    };
    CHBCIInternSicherheitsMedienRegistry& registry = CHBCIInternSicherheitsMedienRegistry::GetRegistry();
    for (const auto& row : rows) {
        registry.RemoveAll();
        ShortString signature(row.signature), password(row.password);
        fHost.passwords = {c.mediumPassword};
        EXPECT_EQ(HBCIPayPalMediumVerify(CStr255_AC(c.user).Pascal(), signature.bytes, password.bytes,
                                         kPayPalSignatureProcedure),
                  row.expected)
            << row.name;
        EXPECT_EQ(registry.GetCount(), 0) << row.name;
        EXPECT_TRUE(signature.IsWiped()) << row.name;
        EXPECT_TRUE(password.IsWiped()) << row.name;
    }
}

TEST_F(PayPalMedium, CreateWipesWhatItIsGivenOnSuccessAndOnFailure)
{
    const Credentials c;
    for (const std::string& mediumPassword : {c.mediumPassword, std::string("short12")}) {
        fHost.filePath = fFolder.File("wipe.paypal");
        ShortString signature(c.signature), password(c.password), medium(mediumPassword);
        const int32_t result = HBCIPayPalMediumCreate(CStr255_AC(c.user).Pascal(), signature.bytes, password.bytes,
                                                      kPayPalSignatureProcedure, medium.bytes, nullptr);
        EXPECT_EQ(result, mediumPassword.size() >= 8 ? 0 : -32509);
        EXPECT_TRUE(signature.IsWiped());
        EXPECT_TRUE(password.IsWiped());
        EXPECT_TRUE(medium.IsWiped());
    }
}

TEST_F(PayPalMedium, CreatingAgainReplacesTheFileAndTheOldOneGoes)
{
    const Credentials old;
    fHost.filePath = fFolder.File("old.paypal");
    ASSERT_EQ(Create(old), 0);
    Credentials renewed;
    renewed.user = old.user;
    fHost.filePath = fFolder.File("new.paypal");
    ASSERT_EQ(Create(renewed), 0);
    EXPECT_EQ(FilePath(old), fFolder.File("new.paypal"));
    EXPECT_FALSE(std::filesystem::exists(fFolder.File("old.paypal")));
    EXPECT_TRUE(OpensWith(renewed, renewed.mediumPassword));
}

// A replacement that fails leaves the old credentials reachable: the place
// of the old file is switched only after the new file was written whole.
TEST_F(PayPalMedium, AFailedReplacementLeavesTheOldMediumOpening)
{
    const Credentials old;
    fHost.filePath = fFolder.File("kept.paypal");
    ASSERT_EQ(Create(old), 0);
    Credentials renewed;
    renewed.user = old.user;
    const struct {
        const char* name;
        std::string mediumPassword;
        std::string place;
        int32_t expected;
    } rows[] = {
        {"password of 7 characters", "1234567", fFolder.File("other.paypal"), -32509},
        {"write into a missing folder", renewed.mediumPassword, fFolder.File("missing/new.paypal"), 0},
    };
    for (const auto& row : rows) {
        renewed.mediumPassword = row.mediumPassword;
        fHost.filePath = row.place;
        const int32_t result = Create(renewed);
        EXPECT_NE(result, 0) << row.name;
        if (row.expected != 0)
            EXPECT_EQ(result, row.expected) << row.name;
        EXPECT_EQ(FilePath(old), fFolder.File("kept.paypal")) << row.name;
        EXPECT_TRUE(OpensWith(old, old.mediumPassword)) << row.name;
        EXPECT_FALSE(std::filesystem::exists(row.place)) << row.name;
    }
}

TEST_F(PayPalMedium, DeleteForgetsThePlaceOfTheFile)
{
    const Credentials c;
    fHost.filePath = fFolder.File("gone.paypal");
    ASSERT_EQ(Create(c), 0);
    ASSERT_FALSE(FilePath(c).empty());
    EXPECT_EQ(HBCIPayPalMediumDelete(CStr255_AC(c.user).Pascal(), kPayPalSignatureProcedure), 0);
    EXPECT_TRUE(FilePath(c).empty());
}

} // namespace

} // namespace UPayPalSicherheitsMedium_test
