/*
 * Checks RSA key generation and reading, signatures, session key encryption and key hashes, with
 * openssl as the other party wherever it knows the scheme. A KeyPair generates a key, keeps its
 * DER form and writes files for openssl; private key operations read the key from a stream that
 * KeyStream opens anew. Signatures and encrypted keys go both ways: openssl accepts what this code
 * made, and this code accepts what openssl made. For the ISO/IEC 9796 schemes, the bytes of the
 * representative are compared with the expected layout instead.
 */
#include "UHBCICryptRDH.h"

#include <gtest/gtest.h>

#include <cryptopp/integer.h>

#include <memory>
#include <string>

#include "CException_AC.h"
#include "CryptoTestTools.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCICryptCommon.h"
#include "UHBCICryptRSAKey.h"

namespace UHBCICryptRDH_test {

using namespace cryptotest;

namespace {
// Gives the code of a CException_AC, or 0 if the call returned normally.
int32_t CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const CException_AC& e) {
        return e.GetError();
    }
    return 0;
}

// One generated key pair with its files for openssl.
struct KeyPair {
    TempFolder folder;
    Bytes der;
    HBCISecByteBlock modulus;
    // Bytes 01 00 01 are 65537. The initializer runs before the constructor body, which already
    // passes the exponent to GenerateKeyRDH.
    HBCISecByteBlock exponent = Block(FromHex("010001"));

    explicit KeyPair(uint32_t bits)
    {
        TempHBCISecByteBlockStream out(2048, 1024);
        // The modulus is the return value, while the private key goes into the stream.
        const std::unique_ptr<HBCISecByteBlock> n(GenerateKeyRDH(exponent, out, bits, true));
        modulus = *n;
        der = ToBytes(*out.GetSecByteBlock());
        WriteFile(folder.File("key.der"), der);
        // The result is not checked because the DER key alone is enough for the tests that run
        // without openssl. Those that read pub.pem start with SKIP_WITHOUT_OPENSSL.
        RunTool("openssl pkey -inform DER -in " + folder.File("key.der") + " -pubout -out " + folder.File("pub.pem"));
    }
    // Reading a key moves the stream forward, so tests take a new one for each operation that
    // needs the key from its start.
    HBCIReadStream KeyStream() const { return HBCIReadStream(der.data(), int32_t(der.size())); }
    std::string Key() const { return folder.File("key.der"); }
    std::string Pub() const { return folder.File("pub.pem"); }
};

const KeyPair& Key1024()
{
    // Generated on first use and then shared by the tests, which saves repeated key generation. It
    // is const; a test that needs a changed key has to copy der first.
    static const KeyPair pair(1024);
    return pair;
}

std::string DigestName(int32_t code)
{
    // Gives the digest name as openssl spells it. Code 999 is served by the default, as is any
    // other code without a case, so a new code needs its own line here.
    switch (code) {
    case 1: return "sha1";
    case 3: return "sha256";
    case 5: return "sha512";
    default: return "ripemd160";
    }
}

HBCISecByteBlock SomeHash(int32_t code, unsigned char seed = 1)
{
    HBCISecByteBlock h{GetHashLength(code)};
    for (size_t i = 0; i < h.size(); ++i)
        h[i] = static_cast<unsigned char>(seed + 13 * i);
    return h;
}
} // namespace

TEST(RSAKeys, GeneratedModulusHasTheRequestedBits)
{
    // 1023 bits are not a whole number of bytes: (1023 + 7) / 8 gives 128, with the top bit of the
    // first byte clear. The last argument is false for 2048 only, so both of its values are used.
    for (uint32_t bits : {768u, 1023u, 2048u}) {
        TempHBCISecByteBlockStream out(2048, 1024);
        const std::unique_ptr<HBCISecByteBlock> n(GenerateKeyRDH(Block(FromHex("010001")), out, bits, bits != 2048));
        EXPECT_EQ(GetKeyBitsRDH(*n), bits);
        EXPECT_EQ(n->size(), (bits + 7) / 8);
        HBCIReadStream in(*out.GetSecByteBlock());
        // The private key in the stream must belong to the modulus that was returned.
        EXPECT_EQ(ReadRSAPrivateKey(in)->GetModulus(), CryptoPP::Integer(n->data(), n->size()));
    }
}

TEST(RSAKeys, WrittenKeyIsPKCS8ForOpenSSL)
{
    SKIP_WITHOUT_OPENSSL();
    const KeyPair& pair = Key1024();
    const std::string modulus = Output("openssl rsa -inform DER -in " + pair.Key() + " -noout -modulus");
    std::string expected = ToHex(pair.modulus);
    for (auto& c : expected)
        c = char(std::toupper(c));
    // openssl prints the word "Modulus=" and then uppercase hex, hence the conversion above.
    expected = "Modulus=" + expected;
    EXPECT_EQ(modulus.substr(0, modulus.find('\n')), expected);
    const std::string parsed = Output("openssl asn1parse -inform DER -in " + pair.Key());
    EXPECT_NE(parsed.find("rsaEncryption"), std::string::npos);
    // A bare PKCS #1 key is just a sequence of integers. The algorithm name and the octet string
    // appear only in the PKCS #8 wrapping.
    EXPECT_NE(parsed.find("OCTET STRING"), std::string::npos);
}

TEST(RSAKeys, ReadsOpenSSLKeysInBothFormsAndRefusesAttributes)
{
    SKIP_WITHOUT_OPENSSL();
    TempFolder folder;
    ASSERT_EQ(RunTool("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + folder.File("k.pem")), 0);
    ASSERT_EQ(RunTool("openssl pkcs8 -topk8 -nocrypt -outform DER -in " + folder.File("k.pem") + " -out " +
                      folder.File("k8.der")), 0);
    // The same key is written again in the older PKCS #1 form, so both files must give one
    // modulus.
    ASSERT_EQ(RunTool("openssl rsa -inform DER -in " + folder.File("k8.der") + " -traditional -outform DER -out " +
                  folder.File("k1.der")), 0);
    std::string modulusHex = Output("openssl rsa -inform DER -in " + folder.File("k8.der") + " -noout -modulus");
    // "Modulus=" is 8 characters long; the rest up to the line feed is the number.
    modulusHex = modulusHex.substr(8, modulusHex.find('\n') - 8);
    for (const char* name : {"k8.der", "k1.der"}) {
        const Bytes der = ReadFile(folder.File(name));
        HBCIReadStream in(der.data(), int32_t(der.size()));
        const auto key = ReadRSAPrivateKey(in);
        HBCISecByteBlock n{uint32_t(key->GetModulus().MinEncodedSize())};
        key->GetModulus().Encode(n.data(), n.size());
        std::string hex = ToHex(n);
        for (auto& c : hex)
            c = char(std::toupper(c));
        EXPECT_EQ(hex, modulusHex) << name;
    }
    // The same PKCS #8 key with an empty attribute set [0] appended inside.
    Bytes der = ReadFile(folder.File("k8.der"));
    // 0x82 says that the length follows in two bytes, which the patch below relies on.
    ASSERT_EQ(der[1], 0x82);
    const size_t length = size_t(der[2]) << 8 | der[3];
    // The two appended bytes A0 00 must be counted in the outer sequence. Otherwise they would be
    // trailing data after the key and not an attribute set inside it.
    der[2] = static_cast<unsigned char>((length + 2) >> 8);
    der[3] = static_cast<unsigned char>(length + 2);
    der.push_back(0xA0);
    der.push_back(0x00);
    HBCIReadStream in(der.data(), int32_t(der.size()));
    EXPECT_EQ(CodeOf([&] { ReadRSAPrivateKey(in); }), -32524);
}

// The parameters are the signature mode and the hash code.
class SignaturesWithOpenSSL : public ::testing::TestWithParam<std::tuple<int32_t, int32_t>> {};

TEST_P(SignaturesWithOpenSSL, VerifyBothWays)
{
    SKIP_WITHOUT_OPENSSL();
    const auto [mode, code] = GetParam();
    const KeyPair& pair = Key1024();
    const HBCISecByteBlock hash = SomeHash(code);
    // Mode 18 is openssl's default PKCS #1 v1.5 padding and needs no padding option. Mode 19 is
    // PSS with a salt as long as the digest, which has to be stated for both signing and
    // verifying.
    const std::string options = " -pkeyopt digest:" + DigestName(code) +
                                (mode == 19 ? " -pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:digest" : "");
    TempFolder folder;
    WriteFile(folder.File("hash"), ToBytes(hash));

    auto in = pair.KeyStream();
    const std::unique_ptr<HBCISecByteBlock> ours(CreateSignatureRDH(mode, hash, in, code));
    EXPECT_EQ(ours->size(), 128u);
    WriteFile(folder.File("ours.sig"), ToBytes(*ours));
    EXPECT_EQ(RunTool("openssl pkeyutl -verify -pubin -inkey " + pair.Pub() + " -in " + folder.File("hash") +
                  " -sigfile " + folder.File("ours.sig") + options), 0);
    EXPECT_TRUE(CheckSignatureRDH(mode, *ours, hash, pair.modulus, pair.exponent, code));
    // The same signature must fail for another hash, or a check that accepts everything would
    // pass.
    EXPECT_FALSE(CheckSignatureRDH(mode, *ours, SomeHash(code, 2), pair.modulus, pair.exponent, code));

    // Now openssl signs and this code checks, which would reveal an encoding that is wrong in the
    // same way on both of our sides.
    ASSERT_EQ(RunTool("openssl pkeyutl -sign -keyform DER -inkey " + pair.Key() + " -in " + folder.File("hash") +
                  " -out " + folder.File("theirs.sig") + options), 0);
    const HBCISecByteBlock theirs = Block(ReadFile(folder.File("theirs.sig")));
    EXPECT_TRUE(CheckSignatureRDH(mode, theirs, hash, pair.modulus, pair.exponent, code));
}

// Two modes with three hashes make six cases. Code 5 is left out because PSS with it does not fit
// the 1024-bit key.
INSTANTIATE_TEST_SUITE_P(Modes, SignaturesWithOpenSSL,
                         ::testing::Combine(::testing::Values(18, 19), ::testing::Values(1, 3, 999)),
                         [](const auto& info) {
                             return "mode" + std::to_string(std::get<0>(info.param)) + "_hash" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(Signatures, PSSWithSHA512NeedsALargerKey)
{
    const KeyPair& pair = Key1024();
    auto in = pair.KeyStream();
    // PSS needs room for the hash, a salt of equal length and two more bytes: 64 + 64 + 2 = 130,
    // but the key has only 128.
    EXPECT_EQ(CodeOf([&] { delete CreateSignatureRDH(19, SomeHash(5), in, 5); }), -32001);
}

TEST(Signatures, UnknownModes)
{
    const KeyPair& pair = Key1024();
    auto in = pair.KeyStream();
    // The modes signed elsewhere in these tests are 16 to 19, so 15 and 20 lie just outside.
    // Creating and checking report different codes.
    EXPECT_EQ(CodeOf([&] { delete CreateSignatureRDH(15, SomeHash(1), in, 1); }), -32501);
    EXPECT_EQ(CodeOf([&] { CheckSignatureRDH(20, SomeHash(1), SomeHash(1), pair.modulus, pair.exponent, 1); }),
              -32502);
}

// No published ISO/IEC 9796 examples are at hand: the tests check the
// recovered representative (by openssl's raw public operation) against the
// known layout, and that checks accept the signed hash only.
TEST(Signatures, ISO9796_1LayoutAndMinimumRule)
{
    SKIP_WITHOUT_OPENSSL();
    const KeyPair pair(768);
    const HBCISecByteBlock hash = SomeHash(999);
    auto in = pair.KeyStream();
    const std::unique_ptr<HBCISecByteBlock> sig(CreateSignatureRDH(16, hash, in, 999));
    ASSERT_EQ(sig->size(), 96u);
    const CryptoPP::Integer n(pair.modulus.data(), pair.modulus.size());
    const CryptoPP::Integer s(sig->data(), sig->size());
    // Of s and n - s the smaller is the signature, which is the minimum rule.
    EXPECT_LE(s, n - s);
    EXPECT_TRUE(CheckSignatureRDH(16, *sig, hash, pair.modulus, pair.exponent, 999));
    EXPECT_FALSE(CheckSignatureRDH(16, *sig, SomeHash(999, 9), pair.modulus, pair.exponent, 999));

    TempFolder folder;
    WriteFile(folder.File("sig"), ToBytes(*sig));
    ASSERT_EQ(RunTool("openssl pkeyutl -verifyrecover -pubin -inkey " + pair.Pub() +
                  " -pkeyopt rsa_padding_mode:none -in " + folder.File("sig") + " -out " + folder.File("v")), 0);
    const Bytes vBytes = ReadFile(folder.File("v"));
    CryptoPP::Integer v(vBytes.data(), vBytes.size());
    // Since the exponent is odd, raising n - s gives n minus the value that s gives. The
    // representative ends in the nibble 6, so a recovered value that does not leave 6 modulo 16 is
    // the negated one and is turned back.
    if (v.Modulo(16) != 6)
        v = n - v;
    Bytes ir(96);
    v.Encode(ir.data(), ir.size());
    static const unsigned char perm[16] = {14, 3, 5, 8, 9, 4, 2, 15, 0, 13, 11, 6, 7, 10, 12, 1};
    // Each half of the byte is replaced through the table. For f8, entry 15 is 1 and entry 8 is 0,
    // so the shadow is 10 hex.
    auto shadow = [&](unsigned char b) { return static_cast<unsigned char>(perm[b >> 4] << 4 | perm[b & 15]); };
    // SomeHash puts f8 at index 19, so the last byte is 86 hex: the low nibble of the hash byte
    // moves up and 6 takes its place.
    EXPECT_EQ(ir[95], static_cast<unsigned char>((hash[19] & 0x0F) << 4 | 6));
    EXPECT_EQ(ir[94], shadow(hash[19]));
    EXPECT_EQ(ir[93], hash[18]);
    EXPECT_EQ(ir[92], shadow(hash[18]));
    // Every hash byte takes two places, its shadow and itself, so 20 bytes fill the last 40. The
    // first hash byte is 01 with shadow e3, and the indicator flips its lowest bit to e2.
    EXPECT_EQ(ir[96 - 40], shadow(hash[0]) ^ 1); // the padding indicator
    EXPECT_EQ(ir[55], hash[19]);                  // the message repeats cyclically
    // The top two bits are 01: bit 768 is clear and bit 767 is set.
    EXPECT_EQ(ir[0] & 0xC0, 0x40);                // exactly k - 1 = 767 bits
}

TEST(Signatures, ISO9796_2LayoutWithAndWithoutMinimumRule)
{
    SKIP_WITHOUT_OPENSSL();
    const KeyPair& pair = Key1024();
    const HBCISecByteBlock hash = SomeHash(999);
    auto in = pair.KeyStream();
    const std::unique_ptr<HBCISecByteBlock> sig(CreateSignatureRDH(17, hash, in, 999));
    EXPECT_TRUE(CheckSignatureRDH(17, *sig, hash, pair.modulus, pair.exponent, 999));
    EXPECT_FALSE(CheckSignatureRDH(17, *sig, SomeHash(999, 3), pair.modulus, pair.exponent, 999));

    // Another party's signature without the minimum rule: the raw private
    // operation on the representative, made by openssl.
    const HBCISecByteBlock f = EncodeISO9796_2(hash, 1024, 999);
    EXPECT_EQ(f[127], 0xBC);
    // The top byte is below 80 hex while a 1024-bit modulus has its top bit set, so the value is
    // smaller than the modulus, as the raw operation needs.
    EXPECT_EQ(f[0] & 0xE0, 0x60);
    // The 20 hash bytes take places 107 to 126, directly before the trailer at 127. The random
    // bytes take 99 to 106.
    EXPECT_EQ(ToHex(f.data() + 107, 20), ToHex(hash));
    EXPECT_EQ(f[98], 0x01); // end of the zero padding before 8 random bytes
    TempFolder folder;
    WriteFile(folder.File("f"), ToBytes(f));
    // The raw private operation: openssl's unpadded decryption.
    ASSERT_EQ(RunTool("openssl pkeyutl -decrypt -keyform DER -inkey " + pair.Key() +
                      " -pkeyopt rsa_padding_mode:none -in " + folder.File("f") + " -out " + folder.File("sig")), 0);
    // The result of openssl was not reduced to the smaller of s and n - s, so the check has to
    // accept either of the two.
    EXPECT_TRUE(CheckSignatureRDH(17, Block(ReadFile(folder.File("sig"))), hash, pair.modulus, pair.exponent, 999));
}

TEST(MessageKeys, PKCS1EncryptionBothWaysWithOpenSSL)
{
    SKIP_WITHOUT_OPENSSL();
    const KeyPair pair(2048);
    TempFolder folder;
    const HBCISecByteBlock key32 = Block(FromHex(std::string(64, 'a')));
    // Algorithm 14 goes with a 32-byte key and 13 with a 16-byte key; mode 18 is PKCS #1 v1.5
    // encryption.
    const std::unique_ptr<HBCISecByteBlock> ours(EncryptKeyRDH(14, 18, key32, pair.modulus, pair.exponent));
    EXPECT_EQ(ours->size(), 256u);
    WriteFile(folder.File("c"), ToBytes(*ours));
    ASSERT_EQ(RunTool("openssl pkeyutl -decrypt -keyform DER -inkey " + pair.Key() + " -in " + folder.File("c") +
                  " -out " + folder.File("m")), 0);
    EXPECT_EQ(ToHex(ReadFile(folder.File("m"))), ToHex(key32));
    auto in = pair.KeyStream();
    EXPECT_EQ(ToHex(std::unique_ptr<HBCISecByteBlock>(DecryptKeyRDH(14, 18, *ours, in))->data(), 32), ToHex(key32));
    auto in13 = pair.KeyStream();
    // The block decrypts properly but holds 32 bytes, and algorithm 13 asks for 16, so the key is
    // refused rather than cut.
    EXPECT_EQ(CodeOf([&] { delete DecryptKeyRDH(13, 18, *ours, in13); }), -32001);

    const Bytes key16 = FromHex("00112233445566778899aabbccddeeff");
    WriteFile(folder.File("k16"), key16);
    // Without further options pkeyutl encrypts with PKCS #1 v1.5 padding, which matches mode 18.
    ASSERT_EQ(RunTool("openssl pkeyutl -encrypt -pubin -inkey " + pair.Pub() + " -in " + folder.File("k16") + " -out " +
                  folder.File("c16")), 0);
    auto in16 = pair.KeyStream();
    EXPECT_EQ(ToHex(*std::unique_ptr<HBCISecByteBlock>(DecryptKeyRDH(13, 18, Block(ReadFile(folder.File("c16"))),
                                                                     in16))), ToHex(key16));
}

TEST(MessageKeys, PlainRSAModeTwoRestoresLeadingZeros)
{
    SKIP_WITHOUT_OPENSSL();
    const KeyPair pair(768);
    // The key starts with two zero bytes, which vanish once it is treated as a number. Decryption
    // has to put them back to reach 16 bytes.
    const HBCISecByteBlock key = Block(FromHex("0000abcdef0123456789abcdef012345"));
    const std::unique_ptr<HBCISecByteBlock> c(EncryptKeyRDH(13, 2, key, pair.modulus, pair.exponent));
    EXPECT_EQ(c->size(), 96u);
    TempFolder folder;
    WriteFile(folder.File("c"), ToBytes(*c));
    ASSERT_EQ(RunTool("openssl pkeyutl -decrypt -keyform DER -inkey " + pair.Key() +
                  " -pkeyopt rsa_padding_mode:none -in " + folder.File("c") + " -out " + folder.File("m")), 0);
    const Bytes m = ReadFile(folder.File("m"));
    // The block is 96 bytes and the key takes the last 16, which leaves 80 zero bytes or 160 hex
    // digits.
    EXPECT_EQ(ToHex(m), std::string(160, '0') + ToHex(key));
    auto in = pair.KeyStream();
    const std::unique_ptr<HBCISecByteBlock> back(DecryptKeyRDH(13, 2, *c, in));
    EXPECT_EQ(ToHex(*back), ToHex(key));
    EXPECT_EQ(CodeOf([&] { delete EncryptKeyRDH(13, 3, key, pair.modulus, pair.exponent); }), -32001);
}

// The key in a block a card deciphered: by mode 2 after any zero bytes, by
// mode 18 the content of a PKCS #1 v1.5 encryption block (type 02).
TEST(MessageKeys, KeyFromADecipheredBlockByMode)
{
    const std::string key16 = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";
    // Type 02, 200 non-zero filler bytes and the zero that ends them. The rows put a further 00 in
    // front, so leading zeros before the block must be accepted.
    const std::string padding = "0002" + std::string(2 * 200, 'f') + "00";
    struct Case {
        const char* what;
        int32_t algorithm;
        int32_t mode;
        std::string block;
        std::string key; // empty: -32001
    };
    const Case cases[] = {
        {"mode 2, key after zeros", 13, 2, std::string(2 * 80, '0') + key16, key16},
        {"mode 2, key with leading zero bytes", 13, 2, std::string(2 * 82, '0') + key16.substr(4), "0000" + key16.substr(4)},
        {"mode 2, a non-zero byte before the key", 13, 2, "01" + std::string(2 * 79, '0') + key16, ""},
        {"mode 2, AES key", 14, 2, std::string(2 * 64, '0') + key16 + key16, key16 + key16},
        {"mode 18, PKCS #1 block", 13, 18, "00" + padding + key16, key16},
        {"mode 18, key longer than the algorithm's", 13, 18, "00" + padding + key16 + key16, ""},
        {"mode 18, not a type-2 block", 13, 18, "0001" + std::string(2 * 200, 'f') + "00" + key16, ""},
        {"mode 16", 13, 16, std::string(2 * 80, '0') + key16, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<HBCISecByteBlock> key;
        // The reset happens inside the call, so key stays null if the function throws.
        const int32_t code =
            CodeOf([&] { key.reset(SessionKeyFromPlainRDH(c.algorithm, c.mode, Block(FromHex(c.block)))); });
        if (c.key.empty()) {
            EXPECT_EQ(code, -32001);
        } else {
            ASSERT_EQ(code, 0);
            EXPECT_EQ(ToHex(*key), ToHex(FromHex(c.key)));
        }
    }
}

TEST(KeyHash, WidthAndHashFollowVersionAndProfile)
{
    SKIP_WITHOUT_OPENSSL();
    TempFolder folder;
    const Bytes e = FromHex("010001");
    auto expected = [&](size_t width, const Bytes& n, const std::string& digest) {
        // The hash input holds exponent and modulus, each filled with zeros on the left to the
        // same width. For width 128 the exponent takes bytes 125 to 127, and the modulus ends at
        // byte 255.
        Bytes input(2 * width, 0);
        std::copy(e.begin(), e.end(), input.begin() + long(width - e.size()));
        std::copy(n.begin(), n.end(), input.end() - long(n.size()));
        WriteFile(folder.File("in"), input);
        // With -r the digest comes first, followed by a space and the file name.
        const std::string out = Output("openssl dgst -" + digest + " -r " + folder.File("in"));
        return out.substr(0, out.find(' '));
    };
    const Bytes n128(128, 0xC3), n256(256, 0xA5);
    // The values 220 and 0 go with 128-byte fields and RIPEMD-160, while 300 and 10 go with
    // 256-byte fields and SHA-256.
    EXPECT_EQ(ToHex(*std::unique_ptr<HBCISecByteBlock>(ComputeKeyHashRDH(Block(n128), Block(e), 220, 0, false))),
              expected(128, n128, "ripemd160"));
    EXPECT_EQ(ToHex(*std::unique_ptr<HBCISecByteBlock>(ComputeKeyHashRDH(Block(n256), Block(e), 300, 10, false))),
              expected(256, n256, "sha256"));
    // A 256-byte modulus does not fit the width used for these two combinations and is refused,
    // not shortened.
    EXPECT_EQ(CodeOf([&] { delete ComputeKeyHashRDH(Block(n256), Block(e), 300, 4, false); }), -32001);
    EXPECT_EQ(CodeOf([&] { delete ComputeKeyHashRDH(Block(n256), Block(e), 220, 0, false); }), -32001);
}

TEST(RSAKeys, DamagedKeysFailWithTheirCode)
{
    const KeyPair& pair = Key1024();
    // The cuts fall in the header, in the middle and one byte before the end. The code depends on
    // where reading stops, so any failure counts here.
    for (size_t cut : {size_t(0), size_t(1), size_t(10), pair.der.size() / 2, pair.der.size() - 1}) {
        if (cut == 0) {
            
            TempHBCISecByteBlockStream in(16, 16);
            EXPECT_NE(CodeOf([&] { ReadRSAPrivateKey(in); }), 0);
            continue;
        }
        HBCIReadStream in(pair.der.data(), int32_t(cut));
        EXPECT_NE(CodeOf([&] { ReadRSAPrivateKey(in); }), 0) << cut;
    }
    Bytes flipped = pair.der;
    // Only a number changes and all the DER lengths stay right, so the key still parses. It is
    // refused because its values no longer fit together.
    flipped[flipped.size() - 5] ^= 0x01; // inside q^-1 mod p
    HBCIReadStream in(flipped.data(), int32_t(flipped.size()));
    EXPECT_EQ(CodeOf([&] { ReadRSAPrivateKey(in); }), -32524);
}

}  // namespace UHBCICryptRDH_test
