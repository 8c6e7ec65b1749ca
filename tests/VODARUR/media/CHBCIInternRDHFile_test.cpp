// The RDH key file: made with a fake host for profiles 1, 2 and 10 and
// opened again; its signatures and deciphered message keys checked with
// openssl against the public keys read from the file; passwords, damaged
// and foreign files, unencrypted files, and rewrites that a killed writer
// or a power loss at any step interrupts.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "CHBCIInternRDHFile.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "CHBCISignature.h"
#include "CHBCIUser.h"
#include "CryptoTestTools.h"
#include "FileStepTestTools.h"
#include "HBCIKernelWiringTestSupport.h"
#include "HBCIKeyFileTestHost.h"
#include "HBCIReplayBank.h"
#include "HBCISecByteBlockStream.h"
#include "SignedTestMessage.h"
#include "UHBCICryptCommon.h"
#include "UHBCICryptEnvelope.h"
#include "UHBCICryptRDH.h"
#include "UHBCIText.h"

namespace CHBCIInternRDHFile_test {

using cryptotest::Output;
using cryptotest::RunTool;
using cryptotest::ToHex;
using keyfiletest::ErrorOf;

namespace {

// These values are spelled out again as literals, for example in the head that SignedMessage signs
// (280:10020030:kunde1) and in the answers ChooseAnyFile expects, so a change here must be
// repeated there.
const CKreditinstitutsCode kBank("10020030");
const CStr255_AC kUser("kunde1");
constexpr int32_t kDE = 280;
// MakeKeyFile encrypts with this password and Reopen queues it at the host. It has nine
// characters; the seven of AShortPasswordWritesNothing are refused.
const char* const kPassword = "geheim123";

std::string ReadAll(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, the same as an empty file, so a test
    // that must tell the two apart has to ask the file system.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    // The file is truncated and written in place, so a shorter text leaves no old tail. The stream
    // closes on return, so the bytes can be read by the medium or by openssl straight afterwards.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A set makes two listings comparable whatever order the directory gives them in; the power loss
// test uses it to notice files left beside the key file.
std::set<std::string> NamesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

void WriteBlock(const std::string& path, const HBCISecByteBlock& block)
{
    WriteAll(path, std::string(reinterpret_cast<const char*>(block.data()), block.size()));
}

// A PEM public key made by openssl from the modulus and exponent.
std::string PublicKeyPEM(const cryptotest::TempFolder& folder, const CHBCIPublicKey& key, const std::string& name)
{
    // The name keeps the files of several keys in one folder apart, as with "sig" and "enc" in the
    // profile test.
    const std::string config = folder.File(name + ".cnf");
    // Two INTEGERs in a SEQUENCE are the PKCS#1 form of an RSA public key. The 0x prefix makes
    // openssl read the digits as a positive number, so a modulus whose top bit is set does not
    // turn negative.
    WriteAll(config, "asn1=SEQUENCE:k\n[k]\nn=INTEGER:0x" + ToHex(*key.fModulus.GetBlock()) + "\ne=INTEGER:0x" +
                         ToHex(*key.fExponent.GetBlock()) + "\n");
    const std::string der = folder.File(name + ".der");
    const std::string pem = folder.File(name + ".pem");
    EXPECT_EQ(RunTool("openssl asn1parse -genconf " + config + " -out " + der), 0);
    // pkeyutl with -pubin expects a SubjectPublicKeyInfo, so the bare PKCS#1 key is converted. If
    // a tool fails, the test is marked failed here but the path is still returned, and the
    // caller's own openssl run then has no usable key.
    EXPECT_EQ(RunTool("openssl rsa -RSAPublicKey_in -inform DER -in " + der + " -pubout -out " + pem), 0);
    return pem;
}

// The tests make a file with MakeKeyFile and open it with Reopen through a second medium, so what
// they check has gone through the disk and not just through the first medium's memory.
class KeyFileTest : public keyfiletest::KeyFileHostTest {
protected:
    void SetUp() override
    {
        keyfiletest::KeyFileHostTest::SetUp();
        fPath = fFolder.File("kunde1.rdh");
    }

    CRefCountingPtr_AC<CHBCIInternRDHFile> MakeKeyFile(int16_t procedure, int32_t profile)
    {
        // This method hides the base's method of the same name, so the call must be qualified;
        // unqualified, it would find just the two-argument version and not compile.
        return keyfiletest::KeyFileHostTest::MakeKeyFile(fPath, procedure, profile, kPassword);
    }

    // The same file opened by a new medium with the password from the host.
    CRefCountingPtr_AC<CHBCIInternRDHFile> Reopen(int16_t procedure)
    {
        CRefCountingPtr_AC<CHBCIInternRDHFile> medium(new CHBCIInternRDHFile(kDE, kBank, kUser, procedure));
        // The queue is replaced, not extended, so passwords left by an earlier step cannot serve
        // here. There is one answer for one prompt: if the file refused it, the next prompt would
        // find the queue empty, which the host reports as a cancel (400).
        fHost.passwords = {kPassword};
        medium->MakeAccessible();
        return medium;
    }

    std::string fPath;
};

// A signature over a head and a body, with the head's algorithms set by the
// medium's profile.
struct SignedMessage : SignedTestMessage {
    // Head and body are kept as plain text so that a test can hash the very bytes the medium
    // signs. The segments are numbered 2, 3 and 4, as they would follow a message head.
    explicit SignedMessage(CHBCIInternSicherheitsMedium& medium)
        : SignedTestMessage(
              medium,
              "HNSHK:2:4+PIN:1+1+1+1+1::SYSID1+1+1:20261213:201500+1:999:1+6:10:16+280:10020030:kunde1:S:1:1'",
              "HKIDN:3:2+280:10020030+kunde1+SYSID1+1'HKVVB:4:3+0+0+0+ZVTEST+1.0'", "1")
    {
    }
    // Reads the signature bytes through a pointer, so it is meant to be called after SignNachricht
    // has filled them in.
    const HBCISecByteBlock& Value() const { return *Signature(); }
};

// The profile serves twice: the file is made with it, and the signature key's number must equal it
// after reopening. The bits are the expected length of the signature key's modulus, for example
// 768 for procedure 10 with profile 1.
struct ProfileCase {
    const char* name;
    int16_t procedure;
    int32_t profile;
    uint32_t bits;
};

class KeyFileProfiles : public KeyFileTest, public ::testing::WithParamInterface<ProfileCase> {};

// The private halves are used by the reopened medium and the public halves are exported to
// openssl, so a pass shows that both halves stored in the file belong together and that the
// formats match another implementation.
TEST_P(KeyFileProfiles, SignsAndDeciphersWithTheKeysOfTheReopenedFile)
{
    if (!cryptotest::HaveOpenSSL())
        GTEST_SKIP() << "openssl is not installed";
    const ProfileCase& c = GetParam();
    const auto created = MakeKeyFile(c.procedure, c.profile);
    const auto medium = Reopen(c.procedure);
    // One prompt means that the queued password was accepted at the first try.
    EXPECT_EQ(fHost.passwordPrompts, 1);
    EXPECT_EQ(fHost.getFileRequests, 0); // found through the key alias
    ASSERT_EQ(medium->GetKundenSignierSchluesselStatus(), 2);
    EXPECT_EQ(medium->GetKundenSignierSchluesselName().fSchluesselNummer.GetValue(), c.profile);
    const CHBCIPublicKey& signatureKey = medium->GetKundenSignierSchluessel();
    EXPECT_TRUE(signatureKey.IsEqual(created->GetKundenSignierSchluessel()));
    EXPECT_EQ(GetKeyBitsRDH(*signatureKey.fModulus.GetBlock()), c.bits);

    SignedMessage message(*medium);
    medium->SignNachricht(message.signature, message.bodyStream, 0, int32_t(message.body.size()));
    EXPECT_EQ(message.signature.GetSignatureFooter()->fSicherheitskontrollReferenz.GetValue().View(), "1");
    // The public key is passed in explicitly, so this check needs no bank key; the file has none
    // at this point.
    EXPECT_TRUE(medium->CheckSignaturWithKey(message.signature, message.bodyStream, 0, int32_t(message.body.size()),
                                             signatureKey));

    // SignNachricht is given just the body, but the signature object brings its head along and the
    // hash covers both. The expected bytes are therefore the head directly followed by the body.
    const std::string signedBytes = message.head + message.body;
    const HBCISecByteBlock bytes(reinterpret_cast<const unsigned char*>(signedBytes.data()),
                                 uint32_t(signedBytes.size()));
    // The branch follows the mode the medium reports, not the case's profile, so a new profile in
    // the table is checked by the method that fits its signature.
    const int32_t mode = medium->GetOperationsmodus(2, 'S', 300);
    if (mode == 19) {
        // PSS over SHA-256 of SHA-256, checked by openssl with the stored key.
        const std::unique_ptr<HBCISecByteBlock> once(HashBlock(bytes, 3));
        const std::unique_ptr<HBCISecByteBlock> twice(HashBlock(*once, 3));
        // pkeyutl takes a finished digest and does not hash its input, so the file must hold the
        // result of the second hash, 32 bytes. When verifying, a salt length of -2 lets openssl
        // read the length from the signature itself.
        WriteBlock(fFolder.File("hash"), *twice);
        WriteBlock(fFolder.File("sig"), message.Value());
        const std::string pem = PublicKeyPEM(fFolder, signatureKey, "sig");
        EXPECT_EQ(RunTool("openssl pkeyutl -verify -pubin -inkey " + pem + " -in " + fFolder.File("hash") +
                          " -sigfile " + fFolder.File("sig") +
                          " -pkeyopt rsa_padding_mode:pss -pkeyopt digest:sha256 -pkeyopt rsa_pss_saltlen:-2"),
                  0);
    } else {
        // ISO 9796 over RIPEMD-160: the cryptography layer's own check.
        const std::unique_ptr<HBCISecByteBlock> hash(HashBlock(bytes, 999));
        // The hash code 999 has to be the same here as in HashBlock above, since the check needs
        // to know which hash was signed.
        EXPECT_TRUE(CheckSignatureRDH(mode, message.Value(), *hash, *signatureKey.fModulus.GetBlock(),
                                      *signatureKey.fExponent.GetBlock(), 999));
    }

    // A message key enciphered raw by openssl (operation mode 2) deciphers.
    const CHBCIPublicKey& encryptionKey = medium->GetKundenChiffrierSchluessel();
    const size_t modulusLength = encryptionKey.fModulus.GetBlock()->size();
    const cryptotest::Bytes sessionKey = cryptotest::FromHex("0123456789ABCDEFFEDCBA9876543210");
    // Without padding, openssl wants an input exactly as long as the modulus. The key goes to the
    // low end behind zeros: a 2048-bit modulus takes 256 bytes, so 240 zeros precede the 16 key
    // bytes. The leading zeros also keep the number below the modulus.
    std::string plain(modulusLength - sessionKey.size(), '\0');
    plain.append(sessionKey.begin(), sessionKey.end());
    WriteAll(fFolder.File("key"), plain);
    const std::string encPem = PublicKeyPEM(fFolder, encryptionKey, "enc");
    // This must succeed before going on, because otherwise there is no cryptogram to read and the
    // decipher step would fail for a misleading reason.
    ASSERT_EQ(RunTool("openssl pkeyutl -encrypt -pubin -inkey " + encPem + " -in " + fFolder.File("key") + " -out " +
                      fFolder.File("key.enc") + " -pkeyopt rsa_padding_mode:none"),
              0);
    const std::string cryptogram = ReadAll(fFolder.File("key.enc"));
    const HBCISecByteBlock cryptogramBlock(reinterpret_cast<const unsigned char*>(cryptogram.data()),
                                           uint32_t(cryptogram.size()));
    // The 2 is the raw mode used for enciphering above. The result must be the 16 key bytes alone,
    // with the zeros in front removed.
    const std::unique_ptr<HBCISecByteBlock> deciphered(medium->DecipherSessionKey(13, 2, cryptogramBlock));
    EXPECT_EQ(cryptotest::ToBytes(*deciphered), sessionKey);
}

INSTANTIATE_TEST_SUITE_P(Profiles, KeyFileProfiles,
                         ::testing::Values(ProfileCase{"RDH1", 10, 1, 768}, ProfileCase{"RDH2", 152, 2, 2048},
                                           ProfileCase{"RDH10", 160, 10, 2048}),
                         [](const auto& info) { return std::string(info.param.name); });

// An encrypted body decrypts with openssl under the message key the head
// carries (the customer's own encryption key stands in for the bank's).
struct EnvelopeCase {
    const char* name;
    int16_t procedure;
    // The cipher's name as openssl knows it. It is stated apart from the medium, so a medium that
    // chose another cipher for the procedure would give unreadable text here.
    const char* cipher;
};

class KeyFileEnvelope : public KeyFileTest, public ::testing::WithParamInterface<EnvelopeCase> {};

TEST_P(KeyFileEnvelope, BodyDecryptsWithOpenSSL)
{
    if (!cryptotest::HaveOpenSSL())
        GTEST_SKIP() << "openssl is not installed";
    const auto medium = MakeKeyFile(GetParam().procedure, 10);
    CHBCISchluesselName bankName(nullptr, HBCISyntax::kTypeGroupAsElement, 0);
    bankName.SetSchluesselName(kDE, kBank, CStr255_AC("bank"), 'V', 10, 1);
    // Using the customer's own public key as the bank's lets this medium recover the message key
    // later, because it holds the matching private key. The different name, "bank", shows below
    // that the head names the stored bank key and not the customer's.
    CHBCIPublicKey bankKey(medium->GetKundenChiffrierSchluessel());
    const HBCIBankSchluesselDaten bank{&bankName, &bankKey};
    // The first pair of arguments is the encryption key, the second the signature key; a null
    // leaves that key as it is.
    medium->SetBankPublicKeys(&bank, false, nullptr, false);

    CHBCICryptHeader header(3, nullptr);
    // The head must be filled before encrypting, since it settles the algorithm and the key name
    // that EncryptNachricht works with.
    medium->FillVerschluesselungsKopf(header);
    EXPECT_EQ(header.GetAlgorithmus(), medium->GetVerschluesselungsAlgorithmus());
    EXPECT_TRUE(header.fSchluesselName.IsEqual(bankName));
    const std::string text = "HKIDN:3:2+280:10020030+kunde1+SYSID1+1'";
    HBCIReadStream part(text.data(), int32_t(text.size()));
    CRandomAccessStream_AC* parts[] = {&part};
    TempHBCISecByteBlockStream output(0, 256);
    medium->EncryptNachricht(header, parts, output);

    // Algorithm and mode come from the head, as a receiver would take them, so a head that
    // misdescribes the enciphered key fails here.
    const std::unique_ptr<HBCISecByteBlock> key(
        medium->DecipherSessionKey(header.GetAlgorithmus(), header.GetOperationsmodus(), *header.GetSchluessel().GetBlock()));
    WriteAll(fFolder.File("body"), std::string(reinterpret_cast<const char*>(output.GetBuffer()), size_t(output.GetSize())));
    // The initial vector is all zeros and as long as one cipher block, written in hex: 32 digits
    // are the 16 bytes of AES, 16 digits the 8 bytes of triple DES.
    const std::string ivLength = std::string(header.GetAlgorithmus() == 14 ? 32 : 16, '0');
    // With -nopad openssl leaves the padding in its output. The 39 characters of the text cannot
    // fill whole blocks, so the output is longer than the text and just its beginning is compared.
    ASSERT_EQ(RunTool(std::string("openssl enc -d -") + GetParam().cipher + " -nopad -K " + ToHex(*key) + " -iv " +
                      ivLength + " -in " + fFolder.File("body") + " -out " + fFolder.File("plain")),
              0);
    const std::string plain = ReadAll(fFolder.File("plain"));
    ASSERT_GE(plain.size(), text.size());
    EXPECT_EQ(plain.substr(0, text.size()), text);

    // And the medium decrypts it back.
    HBCIReadStream encrypted(output.GetBuffer(), output.GetSize());
    TempHBCISecByteBlockStream decrypted(0, 256);
    // Unlike the openssl run, the medium must also remove the padding, so here the whole output
    // has to equal the text.
    medium->DecryptNachricht(header, decrypted, encrypted);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(decrypted.GetBuffer()), size_t(decrypted.GetSize())), text);
}

INSTANTIATE_TEST_SUITE_P(Ciphers, KeyFileEnvelope,
                         ::testing::Values(EnvelopeCase{"RDH10", 160, "des-ede-cbc"},
                                           EnvelopeCase{"RAH10", 170, "aes-256-cbc"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first four tries find the file through the alias. The fourth failure removes the alias, so
// tries five and six each ask the host for the file first. The sixth failure ends the loop with
// -32509.
TEST_F(KeyFileTest, SixWrongPasswordsEndWithWrongPasswordAndTakeTheAliasAfterTheFourth)
{
    MakeKeyFile(10, 1);
    CHBCIInternSchluesselAliasList& aliases = CHBCIInternSchluesselAliasList::GetInstance();
    ASSERT_NE(aliases.FindAliasForProcedure(kDE, kBank, kUser, 10), nullptr);
    CRefCountingPtr_AC<CHBCIInternRDHFile> medium(new CHBCIInternRDHFile(kDE, kBank, kUser, 10));
    fHost.passwords = {"falsch001", "falsch002", "falsch003"};
    // After the alias is gone the file is asked for through the host.
    fHost.filePath = fPath;
    // The right password is queued as the seventh answer, so it must still be unused when
    // MakeAccessible gives up after six.
    fHost.passwords.insert(fHost.passwords.end(), {"falsch004", "falsch005", "falsch006", kPassword});
    EXPECT_EQ(ErrorOf([&] { medium->MakeAccessible(); }), -32509);
    EXPECT_EQ(fHost.passwordPrompts, 6);
    EXPECT_EQ(fHost.deletedSavedSecrets, 6);
    EXPECT_EQ(fHost.getFileRequests, 2); // before the fifth and the sixth try
    EXPECT_EQ(aliases.FindAliasForProcedure(kDE, kBank, kUser, 10), nullptr);
    EXPECT_FALSE(medium->IsAccessible());
    // A getter opens a closed medium by itself, which uses the password left in the queue; no
    // explicit MakeAccessible is needed.
    EXPECT_EQ(ErrorOf([&] { medium->GetKundenSignierSchluesselName(); }), 0); // the seventh try opens it
}

TEST_F(KeyFileTest, CancelAtThePasswordRemovesNoAlias)
{
    MakeKeyFile(10, 1);
    CRefCountingPtr_AC<CHBCIInternRDHFile> medium(new CHBCIInternRDHFile(kDE, kBank, kUser, 10));
    // An empty queue makes the host answer the prompt with a cancel, 400. A cancel ends the
    // attempt at once and does not count as a wrong password, so there is one prompt and the alias
    // stays.
    fHost.passwords.clear();
    EXPECT_EQ(ErrorOf([&] { medium->MakeAccessible(); }), 400);
    EXPECT_EQ(fHost.passwordPrompts, 1);
    EXPECT_NE(CHBCIInternSchluesselAliasList::GetInstance().FindAliasForProcedure(kDE, kBank, kUser, 10), nullptr);
}

TEST_F(KeyFileTest, AShortPasswordWritesNothing)
{
    CRefCountingPtr_AC<CHBCIInternRDHFile> medium(new CHBCIInternRDHFile(kDE, kBank, kUser, 10));
    fHost.filePath = fPath;
    // The length is checked before anything is written: the user gets an alert, the caller -32509,
    // and no file appears, not even an empty one.
    EXPECT_EQ(ErrorOf([&] { medium->CreateFile(CSecureStr255_AC("1234567"), fPath.c_str(), true); }), -32509);
    EXPECT_FALSE(std::filesystem::exists(fPath));
    ASSERT_EQ(fHost.alerts.size(), 1u);
    EXPECT_EQ(fHost.alerts[0], std::string(GetHBCIText(9000, 11).View()));
}

TEST_F(KeyFileTest, TruncatedOrAlteredFilesGiveNoKeys)
{
    MakeKeyFile(10, 1);
    const std::string good = ReadAll(fPath);
    const auto flipped = [&](size_t at) {
        std::string bytes = good;
        // XOR with a nonzero value is certain to change the byte, whatever it held, so no case can
        // pass with an unaltered file.
        bytes[at] = char(bytes[at] ^ 0x5A);
        return bytes;
    };
    // With the right password a key file that lost its end or had bytes
    // changed is damaged, down to an empty file; bytes that never were a
    // key file are not one.
    const struct {
        const char* name;
        std::string bytes;
        int32_t code;
    } cases[] = {
        {"first half", good.substr(0, good.size() / 2), -32536},
        {"item head only", good.substr(0, 12), -32536},
        {"empty", "", -32536},
        {"text", "kein Schluessel", -32508},
        {"one byte of text", "k", -32508},
        {"byte in the middle", flipped(good.size() / 2), -32536},
        {"byte near the end", flipped(good.size() - 9), -32536},
        {"byte of the first cipher block", flipped(20), -32536},
    };
    for (const auto& c : cases) {
        WriteAll(fPath, c.bytes);
        CRefCountingPtr_AC<CHBCIInternRDHFile> medium(new CHBCIInternRDHFile(kDE, kBank, kUser, 10));
        fHost.passwords = {kPassword};
        // ReadFile makes a single try and returns its own error. MakeAccessible would ask again
        // after a refusal and could end with the cancel's 400 instead.
        EXPECT_EQ(ErrorOf([&] { medium->ReadFile(); }), c.code) << c.name;
        EXPECT_FALSE(medium->IsAccessible()) << c.name;
        // State 0 means that the key group is empty: a failed read must not leave keys behind that
        // were parsed before the damage was noticed.
        EXPECT_EQ(medium->GetKeys().GetKey(CHBCIInternSchluesselSegment::kKundenSignier).GetState(), 0) << c.name;
        EXPECT_EQ(ReadAll(fPath), c.bytes) << c.name;
        // This replaces the file as well, but `good` was read before the loop, so the remaining
        // cases still damage the bytes of the first file.
        MakeKeyFile(10, 1); // the alias again
    }
}

TEST_F(KeyFileTest, AFileOfAnotherAccessIsNotAccepted)
{
    MakeKeyFile(10, 1);
    CRefCountingPtr_AC<CHBCIInternRDHFile> other(new CHBCIInternRDHFile(kDE, kBank, CStr255_AC("kunde2"), 10));
    // Found through the host, refused (-32508, alerted), asked for again;
    // the second password prompt is cancelled.
    fHost.filePath = fPath;
    fHost.passwords = {kPassword};
    fHost.alerts.clear();
    // The result is the error of the last try, the cancel, and not the -32508 of the refused file.
    // The one alert counted below is what tells the user of the refusal.
    EXPECT_EQ(ErrorOf([&] { other->MakeAccessible(); }), 400);
    EXPECT_EQ(fHost.getFileRequests, 2);
    EXPECT_EQ(fHost.alerts.size(), 1u);
    EXPECT_FALSE(other->IsAccessible());
}

TEST_F(KeyFileTest, AnUnencryptedFileIsUsedOnlyAfterConsentAndIsThenEncrypted)
{
    const auto medium = MakeKeyFile(10, 1);
    // The same contents stored as record 100, in the clear.
    TempHBCISecByteBlockStream contents(0, 1024);
    // WriteContents gives the contents as the medium stores them before encryption, so the file
    // made here differs from a normal one in its record type and in being readable.
    medium->WriteContents(contents);
    CHBCIInternFileListItem plainItem(kHBCIKeyFileRecordPlain, kHBCIKeyFileItemVersion,
                                      new HBCISecByteBlock(contents.GetBuffer(), uint32_t(contents.GetSize())));
    TempHBCISecByteBlockStream file(0, 1024);
    int32_t last = 0;
    plainItem.Write(file, last);
    const std::string plainFile(reinterpret_cast<const char*>(file.GetBuffer()), size_t(file.GetSize()));

    WriteAll(fPath, plainFile);
    // The host answers the question about the unencrypted file with 400 for no and, further down,
    // 0 for yes. After a no the file must stay byte for byte as it was.
    fHost.choiceAnswer = 400;
    {
        CRefCountingPtr_AC<CHBCIInternRDHFile> declined(new CHBCIInternRDHFile(kDE, kBank, kUser, 10));
        fHost.passwords = {kPassword};
        EXPECT_EQ(ErrorOf([&] { declined->ReadFile(); }), -32508);
        EXPECT_FALSE(declined->IsAccessible());
        EXPECT_EQ(ReadAll(fPath), plainFile);
    }
    fHost.choiceAnswer = 0;
    fHost.alerts.clear();
    CRefCountingPtr_AC<CHBCIInternRDHFile> accepted(new CHBCIInternRDHFile(kDE, kBank, kUser, 10));
    fHost.passwords = {kPassword};
    ASSERT_EQ(ErrorOf([&] { accepted->MakeAccessible(); }), 0);
    ASSERT_FALSE(fHost.alerts.empty());
    EXPECT_NE(fHost.alerts[0].find("kunde1.rdh"), std::string::npos);
    const std::string rewritten = ReadAll(fPath);
    // Consent encrypts the file at once, within MakeAccessible, under the password entered at the
    // prompt. The leading "200+" shows another record type than the 100 written above.
    EXPECT_NE(rewritten, plainFile);
    EXPECT_EQ(rewritten.find("ISCHS"), std::string::npos);
    EXPECT_EQ(rewritten.substr(0, 4), "200+");
    // It now opens with the password and no further question.
    fHost.alerts.clear();
    Reopen(10);
    EXPECT_TRUE(fHost.alerts.empty());
}

TEST_F(KeyFileTest, AZeroTailFromEarlierRewritesStillReads)
{
    MakeKeyFile(10, 1);
    // The reader has to stop at the end of the record and accept zeros after it, while a file that
    // is too short is still reported as damaged.
    WriteAll(fPath, ReadAll(fPath) + std::string(700, '\0'));
    EXPECT_EQ(Reopen(10)->GetKundenSignierSchluesselStatus(), 2);
}

TEST_F(KeyFileTest, AFileWithoutTheCheckValueStillOpens)
{
    const auto medium = MakeKeyFile(10, 1);
    // The contents as files hold them that were written before the check
    // value: the segment alone.
    TempHBCISecByteBlockStream segment(0, 1024);
    int32_t last = 0;
    medium->GetKeys().Write(segment, last);
    // GetKeys().Write gives the segment without what WriteContents puts around it. The reader must
    // therefore take a missing check value as valid, though altered bytes in a file still count as
    // damage.
    keyfiletest::WriteEncryptedKeyFile(fPath, segment, kPassword);
    const auto reopened = Reopen(10);
    EXPECT_TRUE(reopened->GetKundenSignierSchluessel().IsEqual(medium->GetKundenSignierSchluessel()));
}

// The RDH-1 signature of a recorded request, made with the recorded
// customer key from a key file, equals the bytes the bank received.
TEST_F(KeyFileTest, SignsARecordedRequestAsTheBankReceivedIt)
{
    const std::string data = std::string(ZENTAVO_SHARED_DATA_DIR) + "/rdh1-dialog";
    if (!std::filesystem::exists(data + "/keys/nutzer1_S.txt"))
        GTEST_SKIP() << "the recorded RDH-1 dialog is not in " << data;
    // An empty result means that the conversion could not run, which skips the test instead of
    // failing it.
    const std::string privateKey = replaybank::RecordedPrivateKeyDER("nutzer1_S.txt");
    if (privateKey.empty())
        GTEST_SKIP() << "python3 cannot convert the recorded key";

    // A key file whose active signature key is the recorded one.
    const auto created = MakeKeyFile(10, 1);
    // The recorded key is put into a new segment built from the created one, and that segment is
    // then written over the file.
    CRefCountingPtr_AC<CHBCIInternSchluesselSegment> keys(new CHBCIInternSchluesselSegment(created->GetKeys()));
    CHBCIInternSchluessel& signatureKey = keys->GetKey(CHBCIInternSchluesselSegment::kKundenSignier);
    signatureKey.fPrivateKey.SetData(privateKey.data(), int32_t(privateKey.size()));
    // The key name carries the recorded bank and user, while the file still belongs to kBank and
    // kUser, which is the access Reopen opens it for.
    signatureKey.fName.SetSchluesselName(kDE, CKreditinstitutsCode("12345678"), CStr255_AC("nutzer1"), 'S', 1, 1);
    TempHBCISecByteBlockStream contents(0, 1024);
    WriteKeyFileContents(*keys, contents);
    keyfiletest::WriteEncryptedKeyFile(fPath, contents, kPassword);
    const auto medium = Reopen(10);

    const std::string plain = ReadAll(data + "/messages/rdh1-22-init-request.plain.txt");
    // The recorded text starts with the signature head, which ends at the first apostrophe. If
    // there is none, npos + 1 wraps round to 0, and the assertion on headEnd > 0 catches it.
    const size_t headEnd = plain.find('\'') + 1;
    const size_t footer = plain.find("HNSHA:");
    // "@96@" announces 96 bytes of binary data, the length of a 768-bit signature. The search
    // starts at the footer so that binary data further up cannot match; the value itself begins
    // four characters later.
    const size_t value = plain.find("@96@", footer);
    ASSERT_TRUE(headEnd > 0 && footer != std::string::npos && value != std::string::npos);
    SignedMessage message(*medium);
    message.head = plain.substr(0, headEnd);
    message.body = plain.substr(headEnd, footer - headEnd);
    // The head is set from the recorded bytes, not built from fields, because a single differing
    // character would change the hash and with it the signature.
    message.signature.SetHeaderBytes(new TempHBCISecByteBlockStream(message.head.data(), int32_t(message.head.size()),
                                                                   256),
                                     0, int32_t(message.head.size()), true);
    HBCIReadStream body(message.body.data(), int32_t(message.body.size()));
    medium->SignNachricht(message.signature, body, 0, int32_t(message.body.size()));
    // Comparing bytes is possible because this signature has no random part: the same key and text
    // give the same 96 bytes each time. For the PSS signatures above, this comparison would not
    // work.
    EXPECT_EQ(ToHex(message.Value()), ToHex(reinterpret_cast<const unsigned char*>(plain.data() + value + 4), 96));
}

// The head a key file fills is complete: the bank of the recorded RDH-1
// dialog took heads with area "1" and role "1" (issuer) (rdh1-dialog,
// "HNSHK:2:3+1+<reference>+1+1+1::<system id>+...").
TEST_F(KeyFileTest, FillsASignatureHeadWithEveryMandatoryElement)
{
    const auto created = MakeKeyFile(10, 1);
    const auto medium = Reopen(10);
    for (int32_t version : {3, 4}) {
        CRefCountingPtr_AC<CHBCISignatureHeader> header(new CHBCISignatureHeader(version, nullptr));
        CRefCountingPtr_AC<CHBCIUser> user(new CHBCIUser(kDE, kBank, kUser, kUser, 10));
        // The user supplies the identification and the last argument becomes the reference, which
        // has to come back as "7". Both head versions are tried, since each has its own set of
        // mandatory elements.
        medium->FillSignaturKopf(*header, *user, 7);
        EXPECT_TRUE(header->IsValid(true)) << version;
        EXPECT_EQ(header->fBereich.GetValue().View(), "1") << version;
        EXPECT_EQ(header->fRolle.GetValue().View(), "1") << version;
        EXPECT_EQ(header->fSicherheitskontrollReferenz.GetValue().View(), "7") << version;
    }
}

TEST_F(KeyFileTest, RewritesGoThroughANewFileWithMode0600)
{
    const auto medium = MakeKeyFile(10, 1);
    // This status gives the permissions; the inode number that shows the replacement comes from
    // ::stat below.
    const auto inode = std::filesystem::status(fPath);
    EXPECT_EQ(inode.permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    struct stat before {};
    ASSERT_EQ(::stat(fPath.c_str(), &before), 0);
    medium->SetPassword(CSecureStr255_AC("anderes-passwort"));
    struct stat after {};
    ASSERT_EQ(::stat(fPath.c_str(), &after), 0);
    // A new inode shows that the contents went into another file that then took the name. Writing
    // in place would keep the number and could leave a half-written file after an interruption.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_FALSE(std::filesystem::exists(fPath + ".new"));
    // The password saved at the host has to follow the change, or the next opening would try the
    // old one.
    EXPECT_EQ(fHost.updatedSavedSecrets, 1);
    CRefCountingPtr_AC<CHBCIInternRDHFile> reopened(new CHBCIInternRDHFile(kDE, kBank, kUser, 10));
    fHost.passwords = {"anderes-passwort"};
    EXPECT_EQ(ErrorOf([&] { reopened->MakeAccessible(); }), 0);
}

TEST_F(KeyFileTest, AWriterKilledAtRandomPointsLeavesTheOldOrTheNewKeys)
{
    const auto medium = MakeKeyFile(10, 1);
    // The fixed seed makes the sequence of delays repeatable, although where each kill lands in a
    // rewrite still depends on the machine.
    std::mt19937 random(20261213);
    for (int round = 0; round < 12; ++round) {
        const std::string before = ReadAll(fPath);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child inherits the open medium and so can rewrite the file without a prompt. Its
        // loop has no exit, which also keeps it from running the rest of the test and the
        // fixture's cleanup on the shared folder.
        if (child == 0) {
            // Keep rewriting until killed: each rewrite holds other keys.
            for (;;) {
                // Creating and resetting both concern the new key group, so the active key has
                // status 2 in whatever version of the file survives the kill.
                medium->CreateKundenSignierSchluessel(1, 1);
                medium->ResetNeuerKundenSignierSchluessel();
            }
        }
        ::usleep(useconds_t(std::uniform_int_distribution<int>(1000, 60000)(random)));
        ::kill(child, SIGKILL);
        // The child must be gone before the file is read; otherwise a last rewrite could still be
        // under way.
        int status = 0;
        ::waitpid(child, &status, 0);
        // Whatever the kill left behind is where the next round starts, so a leftover scratch file
        // must not hinder the following writer either.
        const std::string after = ReadAll(fPath);
        EXPECT_FALSE(after.empty());
        const auto reopened = Reopen(10);
        EXPECT_EQ(reopened->GetKundenSignierSchluesselStatus(), 2) << "round " << round;
        (void)before;
    }
}

// A password change rewrites the key file; the power fails at each step of
// that save (and at the first step of the next one): the file is the one
// from before, byte for byte, which the old password still opens, or the
// new one whole; beside it at most the scratch file, which the next save
// takes.
TEST_F(KeyFileTest, APowerLossAtEveryStepOfASaveLeavesTheOldOrTheNewFileWhole)
{
    const auto medium = MakeKeyFile(10, 1);
    const std::string before = ReadAll(fPath);
    const std::set<std::string> namesBefore = NamesIn(fFolder.Path());
    const auto save = [&] { medium->SetPassword(CSecureStr255_AC("anderes-passwort")); };
    // Counting the steps carries out a complete save, so the file read next is the new version.
    const int steps = filetest::StepsOfSave(fPath, save);
    const std::string after = ReadAll(fPath);
    // If both versions were equal, the comparison with the old or the new file would prove
    // nothing.
    ASSERT_NE(after, before);
    // The old bytes are put back before each run, so each power loss hits a save that starts from
    // the same file.
    filetest::LosePowerAtEveryStep(
        fPath, steps, [&] { WriteAll(fPath, before); }, save,
        [&](filetest::PowerLost at) {
            filetest::ExpectWhatThePowerLossKept(fPath, at, before, after);
            // A loss during the save must leave the file under the old password, the one Reopen
            // uses. A loss at the first step of the next save finds the file already under the new
            // password.
            if (at == filetest::PowerLost::kDuringTheSave)
                EXPECT_EQ(Reopen(10)->GetKundenSignierSchluesselStatus(), 2) << "the old password opens it";
            std::set<std::string> names = NamesIn(fFolder.Path());
            // The scratch file may or may not be there; erasing a missing name does nothing. After
            // the next save the names are compared without this allowance, because that save must
            // have used the scratch file up.
            names.erase("kunde1.rdh.new");
            EXPECT_EQ(names, namesBefore);
            EXPECT_GT(filetest::StepsOfSave(fPath, save), 0) << "the next save";
            EXPECT_EQ(NamesIn(fFolder.Path()), namesBefore);
        });
}

TEST_F(KeyFileTest, ProfilesTheFileCanServe)
{
    struct Row {
        int16_t procedure;
        int32_t profile;
        int32_t hbciVersion;
        bool all;
        // The order counts, since whole lists are compared. The 2048-bit keys of profile 10 serve
        // 170 and 160, and 152 joins them when `all` is set. The last row expects an empty list:
        // for version 220, procedure 152 offers nothing.
        std::vector<uint16_t> expected;
    };
    const std::vector<Row> rows = {
        {10, 1, 300, false, {10}},
        {10, 1, 220, false, {10}},
        {160, 10, 300, false, {170, 160}},
        {160, 10, 300, true, {170, 160, 152}},
        {152, 2, 300, false, {152}},
        {152, 2, 220, false, {}},
    };
    for (const Row& row : rows) {
        const auto medium = MakeKeyFile(row.procedure, row.profile);
        HBCISecurityProfileList list;
        medium->GetSecurityProfiles(row.hbciVersion, list, true, row.all);
        EXPECT_EQ(std::vector<uint16_t>(list.codes, list.codes + list.count), row.expected)
            << row.procedure << " " << row.hbciVersion;
    }
}

TEST_F(KeyFileTest, KeyLifeCycleAndBankKeys)
{
    const auto medium = MakeKeyFile(10, 1);
    // Nothing generated: activating changes and writes nothing.
    const std::string before = ReadAll(fPath);
    medium->ActivateNeuerKundenSignierSchluessel(2);
    EXPECT_EQ(ReadAll(fPath), before);
    EXPECT_FALSE(medium->HasNeuerKundenSignierSchluessel());
    // The two codes tell apart which key is missing: -32506 stands for the customer's new key,
    // -32507 for a bank key.
    EXPECT_EQ(ErrorOf([&] { medium->GetNeuerKundenSignierSchluesselName(); }), -32506);
    EXPECT_EQ(ErrorOf([&] { medium->GetBankSignierSchluesselName(); }), -32507);
    EXPECT_FALSE(medium->HasBankChiffrierSchluessel());

    // A new key moves the old one to the new group when activated.
    const CHBCIPublicKey old(medium->GetKundenSignierSchluessel());
    medium->GenerateKundenSignierSchluessel(300);
    EXPECT_EQ(medium->GetNeuerKundenSignierSchluesselName().fSchluesselVersion.GetValue(), 2);
    // Activation swaps the two groups instead of dropping the former key. `old` was copied
    // beforehand, so it keeps the former value for both comparisons.
    medium->ActivateNeuerKundenSignierSchluessel(2);
    EXPECT_FALSE(medium->GetKundenSignierSchluessel().IsEqual(old));
    EXPECT_TRUE(medium->GetNeuerKundenSignierSchluessel().IsEqual(old));

    // Bank keys: stored, and the same key again writes without change.
    CHBCISchluesselName name(nullptr, HBCISyntax::kTypeGroupAsElement, 0);
    name.SetSchluesselName(kDE, kBank, CStr255_AC("bank"), 'S', 1, 1);
    CHBCIPublicKey key(medium->GetKundenChiffrierSchluessel());
    // The key is copied from an encryption key, so its usage has to be set to the "6" that bank
    // signature keys carry in these tests.
    key.fVerwendung.SetValue(CStr255_AC("6"));
    const HBCIBankSchluesselDaten bank{&name, &key};
    medium->SetBankPublicKeys(nullptr, false, &bank, false);
    EXPECT_TRUE(medium->GetBankSignierSchluesselName().IsEqual(name));
    EXPECT_TRUE(medium->IsSameBankSchluessel(bank));
    // A key equal to the stored one is accepted without asking the user; the count of two requests
    // at the end leaves no room for one here.
    EXPECT_TRUE(medium->AcceptBankSchluessel(&bank, 300));
    medium->SetBankPublicKeys(nullptr, false, &bank, false);
    EXPECT_TRUE(Reopen(10)->GetBankSignierSchluessel().IsEqual(key));
    medium->ResetBankSignierSchluessel();
    EXPECT_EQ(ErrorOf([&] { medium->GetBankSignierSchluessel(); }), -32507);

    // Another key than the stored one is accepted only when the user
    // confirms its hash (the key letter).
    medium->SetBankPublicKeys(nullptr, false, &bank, false);
    CHBCIPublicKey otherKey(medium->GetKundenSignierSchluessel());
    otherKey.fVerwendung.SetValue(CStr255_AC("6"));
    // The name is the same and the modulus differs, so the comparison must look at the key's value
    // and not just at its name.
    const HBCIBankSchluesselDaten other{&name, &otherKey};
    EXPECT_FALSE(medium->IsSameBankSchluessel(other));
    fHost.iniHashAnswer = 0;
    EXPECT_TRUE(medium->AcceptBankSchluessel(&other, 300));
    fHost.iniHashAnswer = 400;
    EXPECT_FALSE(medium->AcceptBankSchluessel(&other, 300));
    // Both requests belong to the differing key, one confirmed and one refused; an earlier yes is
    // not remembered for the second call.
    EXPECT_EQ(fHost.iniHashRequests, 2);
    EXPECT_FALSE(medium->AcceptBankSchluessel(nullptr, 300));
}

} // namespace

namespace {

class ChangeZugang : public KeyFileTest {
protected:
    void TearDown() override
    {
        // The registry is shared by the whole process and keeps the media that ChangeZugang set
        // up. It is emptied before the base tears down the host and folder those media were used
        // with.
        CHBCIInternSicherheitsMedienRegistry::GetRegistry().RemoveAll();
        KeyFileTest::TearDown();
    }
};

TEST_F(ChangeZugang, MovesTheKeysToAKeyFileOfTheNewAccess)
{
    const auto created = MakeKeyFile(10, 1);
    CRefCountingPtr_AC<CHBCIInternRDHFile> medium(new CHBCIInternRDHFile(kDE, kBank, kUser, 10));
    EXPECT_EQ(ErrorOf([&] { medium->ChangeZugang(300, kDE, kBank, CStr255_AC("kunde2"), CStr255_AC("k2")); }),
              -32509); // no password held
    // While this object lives, the medium keeps the password it is given, so it must exist before
    // MakeAccessible asks for it. ChangeZugang then encrypts the new file with that password, the
    // queue being used up by then.
    CHBCIInternFile::CHBCIInternFileTempCachedPIN cached(*medium);
    fHost.passwords = {kPassword};
    medium->MakeAccessible();
    fHost.filePath = fFolder.File("kunde2.rdh");
    fHost.alerts.clear();
    ASSERT_EQ(ErrorOf([&] { medium->ChangeZugang(300, kDE, kBank, CStr255_AC("kunde2"), CStr255_AC("k2")); }), 0);
    EXPECT_FALSE(fHost.alerts.empty()); // the confirmation

    auto* moved = dynamic_cast<CHBCIInternRDHFile*>(
        CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSicherheitsMedium(kDE, kBank, CStr255_AC("kunde2"), 10,
                                                                               0));
    ASSERT_NE(moved, nullptr);
    // The key names are rewritten for the new user, while the key values stay the same, as the
    // next check shows.
    EXPECT_EQ(moved->GetKundenSignierSchluesselName().fUserID.GetValue().View(), "kunde2");
    EXPECT_TRUE(moved->GetKundenSignierSchluessel().IsEqual(created->GetKundenSignierSchluessel()));
    // Another medium for the new access reads the file from disk, which shows that the move was
    // written and that the password is unchanged.
    CRefCountingPtr_AC<CHBCIInternRDHFile> reopened(new CHBCIInternRDHFile(kDE, kBank, CStr255_AC("kunde2"), 10));
    fHost.passwords = {kPassword};
    EXPECT_EQ(ErrorOf([&] { reopened->MakeAccessible(); }), 0);
    EXPECT_TRUE(reopened->GetKundenChiffrierSchluessel().IsEqual(created->GetKundenChiffrierSchluessel()));
    // The same access changes nothing.
    EXPECT_EQ(ErrorOf([&] { medium->ChangeZugang(300, kDE, kBank, kUser, kUser); }), 0);
    // The base refuses.
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> base(new CHBCIInternSicherheitsMedium(kDE, kBank, kUser, 33));
    EXPECT_EQ(ErrorOf([&] { base->ChangeZugang(300, kDE, kBank, CStr255_AC("x"), CStr255_AC("x")); }), -32502);
}

class ChooseAnyFile : public KeyFileTest {
protected:
    void TearDown() override
    {
        CHBCIInternSicherheitsMedienRegistry::GetRegistry().RemoveAll();
        KeyFileTest::TearDown();
    }
};

TEST_F(ChooseAnyFile, TakesTheAccessOfTheFileAndSetsUpItsMedium)
{
    const auto medium = MakeKeyFile(10, 1);
    // Without aliases the file cannot be found by itself, so the call has to go through the host's
    // file choice.
    CHBCIInternSchluesselAliasList::GetInstance().FreeAll(); // the user picks the file
    fHost.filePath = fPath;
    fHost.passwords = {kPassword};
    int32_t country = 0;
    // Each buffer takes a Pascal string: a length byte and up to 255 characters.
    unsigned char bank[256] = {};
    unsigned char user[256] = {};
    // The file has no bank keys yet: the access is answered, the medium set up.
    EXPECT_EQ(HBCIRDHFileChooseAnyFile(&country, bank, user), -32507);
    EXPECT_EQ(country, kDE);
    EXPECT_EQ(CStr255_AC(bank).View(), "10020030");
    EXPECT_EQ(CStr255_AC(user).View(), "kunde1");
    CHBCIInternSicherheitsMedienRegistry& registry = CHBCIInternSicherheitsMedienRegistry::GetRegistry();
    EXPECT_EQ(registry.GetCount(), 1);
    // The chosen medium is registered under 150, not under the 10 it was created with; the alias
    // checked below uses the same number.
    auto* chosen = dynamic_cast<CHBCIInternRDHFile*>(registry.GetSicherheitsMedium(kDE, kBank, kUser, 150, 0));
    ASSERT_NE(chosen, nullptr);
    EXPECT_TRUE(chosen->IsAccessible());
    EXPECT_TRUE(chosen->GetKundenSignierSchluessel().IsEqual(medium->GetKundenSignierSchluessel()));
    EXPECT_NE(CHBCIInternSchluesselAliasList::GetInstance().FindAliasForProcedure(kDE, kBank, kUser, 150), nullptr);

    // With bank keys the entry succeeds.
    registry.RemoveAll();
    CHBCISchluesselName name(nullptr, HBCISyntax::kTypeGroupAsElement, 0);
    name.SetSchluesselName(kDE, kBank, CStr255_AC("bank"), 'V', 1, 1);
    CHBCIPublicKey key(medium->GetKundenChiffrierSchluessel());
    const HBCIBankSchluesselDaten bankKey{&name, &key};
    // The encryption key alone is enough for the entry to succeed; no bank signature key is
    // stored.
    medium->SetBankPublicKeys(&bankKey, false, nullptr, false);
    fHost.passwords = {kPassword};
    EXPECT_EQ(HBCIRDHFileChooseAnyFile(&country, bank, user), 0);
    // A null output pointer is answered with 100, distinct from the 400 that a cancelled password
    // gives on the last line.
    EXPECT_EQ(HBCIRDHFileChooseAnyFile(nullptr, bank, user), 100);
    fHost.passwords.clear();
    EXPECT_EQ(HBCIRDHFileChooseAnyFile(&country, bank, user), 400); // cancelled at the password
}

} // namespace

}  // namespace CHBCIInternRDHFile_test
