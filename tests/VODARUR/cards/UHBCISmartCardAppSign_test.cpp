// The signature application of SECCOS cards against the Python SECCOS test
// card (tests/cards/seccos_card.py, profile seccos_sign.json) with RSA keys
// made by openssl genrsa for the test run: signatures checked with openssl
// pkeyutl -verify (PKCS #1 v1.5 and PSS), deciphering of openssl
// ciphertexts, public keys against openssl rsa -modulus, and the template,
// certificate and key-record rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string_view>
#include <memory>

#include "CHBCIKeyDEGs.h"
#include "CHBCIProtokollHandler.h"
#include "CardTestSupport.h"
#include "CryptoTestTools.h"
#include "CTLVObject.h"
#include "TestCardReader.h"
#include "UHBCICryptCommon.h"
#include "UHBCISmartCardAppNotepad.h"
#include "UHBCISmartCardAppSign.h"

namespace {

using cryptotest::Output;
using cryptotest::RunTool;

class SignCard : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!cryptotest::HaveOpenSSL())
            return;
        keys = new cryptotest::TempFolder();
        for (const char* name : {"sign", "decipher"}) {
            const std::string pem = keys->File(std::string(name) + ".pem");
            RunTool("openssl genrsa -out " + pem + " 2048");
            RunTool("openssl rsa -in " + pem + " -pubout -out " + keys->File(std::string(name) + "_pub.pem"));
        }
        setenv("ZENTAVO_CARD_KEYS", keys->Path().c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        delete keys;
        keys = nullptr;
    }
    void SetUp() override
    {
        SKIP_WITHOUT_OPENSSL();
        ASSERT_TRUE(reader.InsertCard("seccos_sign"));
        ASSERT_EQ(reader.DetectCard(), 0);
        app = dynamic_cast<CHBCISmartCardAppSign*>(reader.GetCard().GetApplication(MakeAIDName(CardAID::kSignature)));
        ASSERT_NE(app, nullptr);
        NewCommands();
    }
    void TearDown() override
    {
        if (reader.HasCard()) {
            CHBCISmartCard* card = &reader.GetCard();
            card->Close();
            delete card;
        }
    }
    std::vector<std::string> NewCommands()
    {
        std::vector<std::string> all = reader.CommandsSent();
        std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())),
                                       all.end());
        seen = all.size();
        return fresh;
    }
    static std::string Write(const std::string& name, const HBCISecByteBlock& block)
    {
        const std::string path = keys->File(name);
        cryptotest::WriteFile(path, cryptotest::ToBytes(block));
        return path;
    }
    static HBCISecByteBlock ReadBack(const std::string& path)
    {
        return cryptotest::Block(cryptotest::ReadFile(path));
    }

    static cryptotest::TempFolder* keys;
    TestCardReader reader{"Sign Reader", 3};
    CHBCISmartCardAppSign* app = nullptr;
    size_t seen = 0;
};

cryptotest::TempFolder* SignCard::keys = nullptr;

// The protocol lines written while it lives.
class ProtokollLines : public CHBCIProtokollWriter {
public:
    ProtokollLines()
    {
        CHBCIProtokollHandler& handler = CHBCIProtokollHandler::GetInstance();
        fWasEnabled = handler.IsProtokollEnabled();
        handler.SetProtokollEnabled(true);
        fPrevious = handler.SetWriter(this);
    }
    ~ProtokollLines() override
    {
        CHBCIProtokollHandler& handler = CHBCIProtokollHandler::GetInstance();
        handler.SetWriter(fPrevious);
        handler.SetProtokollEnabled(fWasEnabled);
    }
    void Open() override {}
    void Close() override {}
    void WriteLine(std::string_view line, int32_t, bool) override { lines.emplace_back(line); }
    void WriteCryptedBytes(std::span<const unsigned char>) override {}

    std::vector<std::string> lines;

private:
    CHBCIProtokollWriter* fPrevious = nullptr;
    bool fWasEnabled = false;
};

const HBCISecByteBlock kMessage(reinterpret_cast<const unsigned char*>("Zentavo signiert diese Nachricht"), 32);

struct PKCS1Case {
    const char* name;
    int32_t hash;
    const char* openssl;
    size_t prefixLength;
};

class SignPKCS1 : public SignCard, public testing::WithParamInterface<PKCS1Case> {};

TEST_P(SignPKCS1, Mode18SignsTheDigestInfoThatOpenSSLVerifies)
{
    const PKCS1Case& c = GetParam();
    const std::unique_ptr<HBCISecByteBlock> signature = app->SignData(kMessage, 18, c.hash);
    ASSERT_EQ(signature->size(), 256u);
    const std::vector<std::string> commands = NewCommands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[commands.size() - 2], "002241A406840182800105");
    const std::string& authenticate = commands.back();
    const std::unique_ptr<HBCISecByteBlock> prefix(GetDigestInfoPrefix(c.hash));
    const size_t dataLength = c.prefixLength + GetHashLength(c.hash);
    char head[16];
    std::snprintf(head, sizeof head, "00880000%02zX", dataLength);
    EXPECT_EQ(authenticate.substr(0, 10), head);
    EXPECT_EQ(authenticate.substr(10, c.prefixLength * 2), ToHex(*prefix));
    EXPECT_EQ(authenticate.size(), 10 + dataLength * 2 + 2) << "Le 00";

    const std::string data = Write("message", kMessage);
    const std::string sig = Write("signature", *signature);
    RunTool(std::string("openssl dgst -") + c.openssl + " -binary -out " + keys->File("hash") + " " + data);
    EXPECT_EQ(RunTool("openssl pkeyutl -verify -pubin -inkey " + keys->File("sign_pub.pem") + " -sigfile " + sig +
                      " -in " + keys->File("hash") + " -pkeyopt digest:" + c.openssl),
              0)
        << c.name;
}

INSTANTIATE_TEST_SUITE_P(Hashes, SignPKCS1,
                         testing::Values(PKCS1Case{"SHA1", 1, "sha1", 15}, PKCS1Case{"SHA256", 3, "sha256", 19},
                                         PKCS1Case{"SHA384", 4, "sha384", 19}, PKCS1Case{"SHA512", 5, "sha512", 19},
                                         PKCS1Case{"RIPEMD160", 999, "ripemd160", 15}),
                         [](const testing::TestParamInfo<PKCS1Case>& info) { return std::string(info.param.name); });

TEST_F(SignCard, SHA256InMode18SendsTheStandardPrefix)
{
    const std::unique_ptr<HBCISecByteBlock> hash(HashBlock(kMessage, 3));
    app->SignHash(*hash, 18, 3);
    const std::string authenticate = NewCommands().back();
    EXPECT_EQ(authenticate.substr(0, 10), "0088000033") << "19 + 32 = 51 bytes";
    EXPECT_EQ(authenticate.substr(10, 38), "3031300D060960864801650304020105000420");
    EXPECT_EQ(authenticate.substr(48, 64), ToHex(*hash));
}

TEST_F(SignCard, Mode19SignsTheHashWithPSS)
{
    for (int32_t hash : {3, 6}) {
        const std::unique_ptr<HBCISecByteBlock> signature = app->SignData(kMessage, 19, hash);
        const std::vector<std::string> commands = NewCommands();
        ASSERT_GE(commands.size(), 2u);
        EXPECT_EQ(commands[commands.size() - 2], "002241A406840182800146");
        const std::unique_ptr<HBCISecByteBlock> digest(HashBlock(kMessage, 3));
        EXPECT_EQ(commands.back(), "0088000020" + ToHex(*digest) + "00") << "the hash alone; 6 is SHA-256 here";
        const std::string sig = Write("signature", *signature);
        const std::string digestFile = Write("hash", *digest);
        EXPECT_EQ(RunTool("openssl pkeyutl -verify -pubin -inkey " + keys->File("sign_pub.pem") + " -sigfile " + sig +
                          " -in " + digestFile +
                          " -pkeyopt rsa_padding_mode:pss -pkeyopt digest:sha256 -pkeyopt rsa_pss_saltlen:auto"),
                  0);
    }
}

TEST_F(SignCard, WrongModesAndHashesFailBeforeTheEnvironmentIsSet)
{
    const std::unique_ptr<HBCISecByteBlock> sha1(HashBlock(kMessage, 1));
    EXPECT_EQ(CodeOf([&] { app->SignHash(*sha1, 19, 1); }), 101);
    EXPECT_EQ(CodeOf([&] { app->SignData(kMessage, 19, 1); }), 101);
    EXPECT_EQ(CodeOf([&] { app->SignHash(*sha1, 17, 1); }), 101);
    for (const std::string& command : NewCommands())
        EXPECT_NE(command.substr(2, 2), "22") << "no MANAGE SECURITY ENVIRONMENT: " << command;
    EXPECT_EQ(CodeOf([&] { app->SignData(kMessage, 18, 2); }), -32001) << "a hash the kernel does not know";
}

TEST_F(SignCard, ACardThatRefusesTheAuthenticationGivesItsOwnCode)
{
    // The profile answers 69 84 to the first INTERNAL AUTHENTICATE of 20 bytes.
    const HBCISecByteBlock shortHash(reinterpret_cast<const unsigned char*>("12345"), 5);
    EXPECT_EQ(CodeOf([&] { app->SignHash(shortHash, 18, 1); }), -32522);
}

TEST_F(SignCard, DecipheringUsesTheCommandsOfTemplateAA)
{
    // A block below the modulus, encrypted by openssl without padding.
    std::vector<uint8_t> plain(256);
    for (size_t i = 1; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i * 31 + 7);
    const std::string plainFile = Write("plain", HBCISecByteBlock(plain.data(), 256));
    ASSERT_EQ(RunTool("openssl pkeyutl -encrypt -pubin -inkey " + keys->File("decipher_pub.pem") +
                      " -pkeyopt rsa_padding_mode:none -in " + plainFile + " -out " + keys->File("cipher")),
              0);
    const HBCISecByteBlock cipher = ReadBack(keys->File("cipher"));
    ASSERT_EQ(cipher.size(), 256u);
    EXPECT_TRUE(UsesDecipherKeyVariant(*app));
    EXPECT_EQ(app->GetKeyLength(3), 256);
    NewCommands();
    const std::unique_ptr<HBCISecByteBlock> answer = app->Decrypt(cipher);
    EXPECT_EQ(ToHex(*answer), ToHex(plain.data(), plain.size()));
    const std::vector<std::string> commands = NewCommands();
    ASSERT_EQ(commands.size(), 2u) << "the key length and templates are kept";
    EXPECT_EQ(commands[0], "002241B80684018380010A");
    EXPECT_EQ(commands[1].substr(0, 16), "002A808600010181") << "an extended Lc of 257";
}

TEST_F(SignCard, AShortCipherIsPaddedToTheKeyLength)
{
    // A cipher of 255 bytes: the 256-byte block with a leading zero byte.
    std::vector<uint8_t> cipher(256);
    for (size_t i = 1; i < cipher.size(); ++i)
        cipher[i] = static_cast<uint8_t>(i * 13 + 1);
    const std::string full = Write("cipher256", HBCISecByteBlock(cipher.data(), 256));
    ASSERT_EQ(RunTool("openssl pkeyutl -decrypt -inkey " + keys->File("decipher.pem") +
                      " -pkeyopt rsa_padding_mode:none -in " + full + " -out " + keys->File("expected")),
              0);
    ProtokollLines log;
    const std::unique_ptr<HBCISecByteBlock> answer = app->Decrypt(HBCISecByteBlock(cipher.data() + 1, 255));
    EXPECT_EQ(ToHex(*answer), ToHex(ReadBack(keys->File("expected"))));
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "CHBCISmartCardSECCOS::Decrypt short cipherText 255 / 256"),
              log.lines.end());
    EXPECT_EQ(NewCommands().back().substr(0, 18), "002A80860001018100");
}

TEST_F(SignCard, PublicKeysAreTheModulusAndExponentOfTheFile)
{
    CHBCIPublicKey key(nullptr, '+', 0);
    app->ReadPublicKey(0x0E02, key);
    std::unique_ptr<HBCISecByteBlock> modulus(key.fModulus.CopyBlock());
    std::unique_ptr<HBCISecByteBlock> exponent(key.fExponent.CopyBlock());
    ASSERT_TRUE(modulus && exponent);
    const std::string expected = Output("openssl rsa -in " + keys->File("sign.pem") + " -noout -modulus");
    EXPECT_EQ("Modulus=" + ToHex(*modulus) + "\n", expected);
    EXPECT_EQ(ToHex(*exponent), "010001");
    // 0E04 holds 81 and then 83: refused after its two reads.
    NewCommands();
    EXPECT_EQ(CodeOf([&] { app->ReadPublicKey(0x0E04, key); }), -32563);
    int reads = 0;
    for (const std::string& command : NewCommands())
        reads += command.substr(2, 2) == "B0" ? 1 : 0;
    EXPECT_EQ(reads, 2);
    // A file that ends inside its modulus gives no key of zero bytes.
    EXPECT_EQ(CodeOf([&] { app->ReadPublicKey(0x0E05, key); }), -32563);
    // An exponent of one byte ends within the second read.
    app->ReadPublicKey(0x0E06, key);
    modulus.reset(key.fModulus.CopyBlock());
    exponent.reset(key.fExponent.CopyBlock());
    EXPECT_EQ(ToHex(*modulus), "C1C2C3C4");
    EXPECT_EQ(ToHex(*exponent), "03");
}

TEST_F(SignCard, CertificatesAreCutKeptAndLookedForOnce)
{
    uint16_t fileID = 1;
    EXPECT_EQ(GetCertFileIDA4(*app, fileID), 0);
    EXPECT_EQ(fileID, 0x0E30);
    const HBCISecByteBlock* a1 = GetCertificateA1(*app);
    ASSERT_NE(a1, nullptr);
    EXPECT_EQ(a1->size(), 250u) << "the blank bytes after the object are cut";
    const HBCISecByteBlock* aa = GetCertificateAA(*app);
    ASSERT_NE(aa, nullptr);
    EXPECT_EQ(aa->size(), 300u) << "other bytes after the object: kept whole";
    EXPECT_EQ(GetCertificateA4(*app), nullptr);
    NewCommands();
    EXPECT_EQ(GetCertificateA4(*app), nullptr);
    EXPECT_EQ(GetCertificateA1(*app), a1);
    EXPECT_TRUE(NewCommands().empty()) << "a missing certificate is read once only";
}

TEST_F(SignCard, KeyRecordsAndTemplates)
{
    uint32_t length = 0;
    EXPECT_EQ(app->GetKeyRecordValue(2, length), 0x010203u);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(CodeOf([&] { app->GetKeyRecordValue(3, length); }), -32563) << "a 5-byte value";
    EXPECT_EQ(CodeOf([&] { app->GetKeyRecordValue(4, length); }), 301) << "no tag 91";
    EXPECT_EQ(CodeOf([&] { app->ReadKeyRecord(5); }), -32001);
    EXPECT_EQ(app->GetKeyLength(2), 256);
    EXPECT_EQ(CodeOf([&] { app->GetKeyLength(4); }), 100) << "no D0";

    EXPECT_TRUE(HasTemplateWithAlgorithm(*app, "A1__", 0x05));
    EXPECT_TRUE(HasTemplateWithAlgorithm(*app, "A1__", 0x46)) << "the second A1 in a row";
    EXPECT_FALSE(HasTemplateWithAlgorithm(*app, "A1__", 0x0A));
    EXPECT_FALSE(HasTemplateWithAlgorithm(*app, "AB__", 0x05));
    EXPECT_EQ(CodeOf([&] { HasTemplateWithAlgorithm(*app, "A4__", 0x05); }), 100) << "A4 has no tag 81";
}

TEST_F(SignCard, TheChallengeNeverSelects)
{
    CHBCISmartCard& card = reader.GetCard();
    CHBCISmartCardApp* notepad = card.GetApplication(MakeAIDName(CardAID::kNotepad));
    notepad->MakeActive();
    NewCommands();
    const std::unique_ptr<HBCISecByteBlock> challenge = app->GetCardChallenge();
    EXPECT_EQ(challenge->size(), 8u);
    EXPECT_EQ(NewCommands(), (std::vector<std::string>{"0084000000"}));
    EXPECT_EQ(card.GetActiveApplication(), notepad);
}

TEST_F(SignCard, DetectionMadeTheApplicationWithTheCardPassword)
{
    CHBCISmartCard& card = reader.GetCard();
    EXPECT_EQ(app->GetPIN(), card.GetApplication(MakeAIDName(CardAID::kNotepad))->GetPIN());
    EXPECT_EQ(app->GetType(), Chipkarte::kSECCOS);
    EXPECT_TRUE(app->IsType(0));
    EXPECT_FALSE(app->IsType(8));
}

TEST(SignCardType, ASignatureCertificateMakesACardWithDDVANotepadCard)
{
    // The card of seccos_ddv carries the DDV application beside the SECCOS
    // ones; its template A1 names a certificate file that holds one.
    TestCardReader reader("Type Reader", 3);
    ASSERT_TRUE(reader.InsertCard("seccos_ddv"));
    ASSERT_EQ(reader.DetectCard(), 0);
    CHBCISmartCard& card = reader.GetCard();
    ASSERT_NE(card.FindApplicationOfType(Chipkarte::kDDVTyp1), nullptr);
    EXPECT_EQ(card.GetCardType(0), Chipkarte::kNotepad);
    card.Close();
    delete &card;
}

// ---------------------------------------------------------------------------
// Template lookups on their own

CTLVObject* Tree(const std::string& hex)
{
    const std::vector<uint8_t> bytes = FromHex(hex);
    return HBCISecByteBlock(bytes.data(), static_cast<uint32_t>(bytes.size())).NewTLVObject(true);
}

TEST(SignTemplates, DecipherCommandsMustHaveTheirForm)
{
    struct Case {
        const char* templates;
        int32_t code;
    };
    for (const Case& c : {Case{"AA0C" "8006" "0022418B0200" "8002" "002A", -32563},    // Lc 02, one data byte
                          Case{"AA0A" "8006" "0022418B0100" "8100", -32563},          // no second 80
                          Case{"AA08" "8006" "0022418B0100", 100},                    // nothing follows
                          Case{"A103" "810105", 100},                                 // no AA
                          Case{"AA0D" "8006" "0022418B0101" "8003" "002A80", -32563}}) {
        std::unique_ptr<CTLVObject, void (*)(CTLVObject*)> tree(Tree(c.templates),
                                                                [](CTLVObject* t) { t->Release(); });
        EXPECT_EQ(CodeOf([&] { TemplateDecipherCommands(*tree); }), c.code) << c.templates;
    }
    std::unique_ptr<CTLVObject, void (*)(CTLVObject*)> good(Tree("AA0F" "8007" "0022418B0201AA" "8004" "002A8086"),
                                                            [](CTLVObject* t) { t->Release(); });
    const DecipherCommands commands = TemplateDecipherCommands(*good);
    EXPECT_EQ(ToHex(*commands.setup), "0022418B0201AA");
    EXPECT_EQ(ToHex(*commands.decipher), "002A8086");
    EXPECT_EQ(CodeOf([&] { TemplateUsesDecipherKeyVariant(*good); }), 100) << "no tag 87";
}

} // namespace
