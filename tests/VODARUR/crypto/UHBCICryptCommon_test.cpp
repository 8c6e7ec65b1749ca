/*
 * Checks the symmetric ciphers, hashes, Base64 streams, string sink and DES key helpers against
 * openssl, published vectors or fixed rules. For the ciphers, the expected padding is built by
 * hand and openssl encrypts the padded bytes with its own padding switched off, so padding and
 * chaining are both compared. Transform drives the stream classes: it writes the input in two
 * pieces, calls Finish and returns what reached memory. Failures are compared as numbers through
 * CodeOf, which turns a CException_AC into its error code. Tests that need the openssl tool skip
 * themselves when it is not there.
 */
#include "UHBCICryptCommon.h"

#include <gtest/gtest.h>

#include "ParamNames.h"

#include <memory>
#include <string>

#include "CException_AC.h"
#include "CryptoTestTools.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCICryptAdapters.h"

namespace UHBCICryptCommon_test {

using namespace cryptotest;

namespace {
// Sixteen bytes, the two 8-byte halves of a two-key triple DES key.
const std::string kDESKeyHex = "0123456789abcdeffedcba9876543210";
const std::string kAESKeyHex = "000819304d06603ce44daf5fc05ed62e689b1ee62bc7f7831c7e8cec6557a7c0";

Bytes Plain(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>(0x30 + i * 7);
    return b;
}

// Encrypts already padded bytes with openssl without its own padding.
Bytes OpenSSLEncrypt(const std::string& cipher, const std::string& keyHex, size_t ivLength, const Bytes& padded)
{
    // The files live in a folder of their own for each call, so the names "in" and "out" cannot
    // clash between tests.
    TempFolder folder;
    WriteFile(folder.File("in"), padded);
    // The IV is all zeros and given in hex, two digits a byte: 16 digits for the 8-byte DES block,
    // 32 for AES. With -nopad the input must already be a whole number of blocks.
    const int rc = RunTool("openssl enc -" + cipher + " -nopad -K " + keyHex + " -iv " + std::string(2 * ivLength, '0') +
                       " -in " + folder.File("in") + " -out " + folder.File("out"));
    EXPECT_EQ(rc, 0) << "openssl enc -" << cipher;
    return ReadFile(folder.File("out"));
}

Bytes DESPadded(Bytes b)
{
    // The pad length runs from 1 to 8 and is never 0. Seven bytes get a single 01, while eight
    // bytes get a whole extra block of seven zeros and 08, so the last byte can always be read as
    // the length.
    const size_t pad = 8 - b.size() % 8;
    b.insert(b.end(), pad - 1, 0);
    b.push_back(static_cast<unsigned char>(pad));
    return b;
}

Bytes AESPadded(Bytes b)
{
    // The 0x80 marker is added even to full blocks, so 15 bytes become 16 but 16 become 32. When
    // unpadding, the zeros are dropped back to the marker, which keeps zeros at the end of the
    // plaintext apart from the padding.
    b.push_back(0x80);
    while (b.size() % 16)
        b.push_back(0);
    return b;
}

// Runs bytes through a transforming stream into memory; the stream is
// finished explicitly so its failure reaches the caller.
template <class Stream>
Bytes Transform(const Bytes& input, const HBCISecByteBlock* key)
{
    TempHBCISecByteBlockStream out(64, 64);
    {
        std::unique_ptr<Stream> stream;
        // Cipher streams take a key and are built with it; the Base64 streams take the output
        // stream alone. The key is dereferenced only in the first branch, so callers of the second
        // may pass null.
        if constexpr (std::is_constructible_v<Stream, CStream_AC&, const HBCISecByteBlock&>)
            stream = std::make_unique<Stream>(out, *key);
        else
            stream = std::make_unique<Stream>(out);
        // Written in two pieces so that blocks straddle writes.
        const int32_t first = int32_t(input.size() / 2);
        // For one input byte the first piece is empty and the second holds the byte; 15 bytes
        // split into 7 and 8.
        stream->Write(input.data(), first);
        stream->Write(input.data() + first, int32_t(input.size()) - first);
        stream->Finish();
    }
    // Read only after the transforming stream has been finished and destroyed, so nothing it held
    // back is missing here.
    return ToBytes(*out.GetSecByteBlock());
}

int32_t CodeOf(const std::function<void()>& f)
{
    // Returns 0 when nothing was thrown. Other exception types pass through and fail the test. The
    // callers wrap calls that return a new block in delete, so an unexpected success does not
    // leak.
    try {
        f();
    } catch (const CException_AC& e) {
        return e.GetError();
    }
    return 0;
}
} // namespace

// The parameter is the plaintext length in bytes.
class TripleDESAgainstOpenSSL : public ::testing::TestWithParam<size_t> {};

TEST_P(TripleDESAgainstOpenSSL, EncryptsAsOpenSSLAndDecryptsBack)
{
    SKIP_WITHOUT_OPENSSL();
    const Bytes plain = Plain(GetParam());
    const HBCISecByteBlock key = Block(FromHex(kDESKeyHex));
    const std::unique_ptr<HBCISecByteBlock> cipher(EncryptDESEDE2(plain.data(), uint32_t(plain.size()), key));
    EXPECT_EQ(ToHex(*cipher), ToHex(OpenSSLEncrypt("des-ede-cbc", kDESKeyHex, 8, DESPadded(plain))));
    // Padding always adds at least one byte, so 7 bytes give 8 and 8 give 16.
    EXPECT_EQ(cipher->size(), (plain.size() / 8 + 1) * 8);
    // The one-call function and the stream must agree byte for byte, in both directions.
    EXPECT_EQ(ToHex(ToBytes(*cipher)), ToHex(Transform<CCBC_DES_EncryptStream>(plain, &key)));
    const std::unique_ptr<HBCISecByteBlock> back(DecryptDESEDE2(cipher->data(), uint32_t(cipher->size()), key));
    EXPECT_EQ(ToHex(*back), ToHex(plain));
    EXPECT_EQ(ToHex(Transform<CCBC_DES_DecryptStream>(ToBytes(*cipher), &key)), ToHex(plain));
}

class AESAgainstOpenSSL : public ::testing::TestWithParam<size_t> {};

TEST_P(AESAgainstOpenSSL, EncryptsAsOpenSSLAndDecryptsBack)
{
    SKIP_WITHOUT_OPENSSL();
    const Bytes plain = Plain(GetParam());
    const HBCISecByteBlock key = Block(FromHex(kAESKeyHex));
    // There is no one-call AES function in this test; both directions go through the streams.
    const Bytes cipher = Transform<CCBC_AES256_EncryptStream>(plain, &key);
    EXPECT_EQ(ToHex(cipher), ToHex(OpenSSLEncrypt("aes-256-cbc", kAESKeyHex, 16, AESPadded(plain))));
    EXPECT_EQ(ToHex(Transform<CCBC_AES256_DecryptStream>(cipher, &key)), ToHex(plain));
}

// The lengths sit on both sides of the 8-byte block edge and at the start and end of the second
// block, where the padding is shortest or fills a block of its own.
INSTANTIATE_TEST_SUITE_P(Lengths, TripleDESAgainstOpenSSL, ::testing::Values(0, 1, 7, 8, 15, 16),
                         [](const auto& info) { return "length" + std::to_string(info.param); });
// For AES the edge is at 15 and 16: the first leaves room for the marker alone, the second needs a
// whole extra block.
INSTANTIATE_TEST_SUITE_P(Lengths, AESAgainstOpenSSL, ::testing::Values(0, 1, 7, 8, 15, 16),
                         [](const auto& info) { return "length" + std::to_string(info.param); });

// One ciphertext that decrypts without trouble as far as the cipher goes but must be refused for
// its padding or its length.
struct BadCiphertext {
    const char* name;
    std::string lastPlainBlockHex; // encrypted by openssl without padding
    size_t truncateTo;             // 0: keep the whole ciphertext
};

class TripleDESDecryptFailures : public ::testing::TestWithParam<BadCiphertext> {};

TEST_P(TripleDESDecryptFailures, FailWithBadFormat)
{
    SKIP_WITHOUT_OPENSSL();
    const HBCISecByteBlock key = Block(FromHex(kDESKeyHex));
    // A sound first block comes before the bad one, so the failure has to come from the end of the
    // data.
    Bytes plain = Plain(8);
    const Bytes last = FromHex(GetParam().lastPlainBlockHex);
    plain.insert(plain.end(), last.begin(), last.end());
    Bytes cipher = OpenSSLEncrypt("des-ede-cbc", kDESKeyHex, 8, plain);
    // Twelve bytes keep one whole block and half of the next. The last plaintext block of that row
    // ends in a valid 01, so only the length can be the cause of the failure.
    if (GetParam().truncateTo)
        cipher.resize(GetParam().truncateTo);
    EXPECT_EQ(CodeOf([&] { delete DecryptDESEDE2(cipher.data(), uint32_t(cipher.size()), key); }), -32527);
    EXPECT_EQ(CodeOf([&] { Transform<CCBC_DES_DecryptStream>(cipher, &key); }), -32527);
}

// The pad byte may be 1 to 8. The rows with 00, 09 and ff lie just below, just above and far above
// that range.
INSTANTIATE_TEST_SUITE_P(
    Rows, TripleDESDecryptFailures,
    ::testing::Values(BadCiphertext{"PadByteZero", "4142434445464700", 0},
                      BadCiphertext{"PadByteNine", "4142434445464709", 0},
                      BadCiphertext{"PadByteAboveBlock", "00000000000000ff", 0},
                      BadCiphertext{"TwelveBytes", "0000000000000001", 12},
                      BadCiphertext{"Empty", "0000000000000001", 0xFFFF}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TripleDES, EmptyCiphertextAndWrongKeyLengthFail)
{
    const HBCISecByteBlock key = Block(FromHex(kDESKeyHex));
    // Even an empty plaintext encrypts to 8 bytes, so a ciphertext of no bytes is malformed and
    // not an empty message.
    EXPECT_EQ(CodeOf([&] { delete DecryptDESEDE2(nullptr, 0, key); }), -32527);
    // Eight bytes are only half of the key. This is a wrong argument, reported as -32001, and not
    // bad data, which is -32527.
    const HBCISecByteBlock shortKey = Block(FromHex("0123456789abcdef"));
    EXPECT_EQ(CodeOf([&] { delete EncryptDESEDE2(nullptr, 0, shortKey); }), -32001);
}

TEST(AES256, DecryptFailuresGiveBadFormat)
{
    SKIP_WITHOUT_OPENSSL();
    const HBCISecByteBlock key = Block(FromHex(kAESKeyHex));
    // The first block is all zeros and has no 0x80 marker at all. The second ends in 01, which is
    // neither a zero nor the marker.
    for (const std::string& lastBlock : {std::string(32, '0'), std::string(30, '0') + "01"}) {
        const Bytes cipher = OpenSSLEncrypt("aes-256-cbc", kAESKeyHex, 16, FromHex(lastBlock));
        EXPECT_EQ(CodeOf([&] { Transform<CCBC_AES256_DecryptStream>(cipher, &key); }), -32527) << lastBlock;
    }
    // One and a half AES blocks; the content does not matter because the length is already wrong.
    const Bytes truncated(24, 0x11);
    EXPECT_EQ(CodeOf([&] { Transform<CCBC_AES256_DecryptStream>(truncated, &key); }), -32527);
}

// The codes select the hash: 1 is SHA-1, 3, 4 and 5 are SHA-256, SHA-384 and SHA-512, and 999 is
// RIPEMD-160.
struct HashVector {
    int32_t code;
    std::string message;
    std::string digestHex;
};

class PublishedHashVectors : public ::testing::TestWithParam<HashVector> {};

TEST_P(PublishedHashVectors, StreamAndBlockGiveTheDigest)
{
    const auto& v = GetParam();
    const Bytes message(v.message.begin(), v.message.end());
    // Two hex digits stand for one byte, so code 1 must give 20 for a digest text of 40
    // characters.
    EXPECT_EQ(GetHashLength(v.code) * 2, v.digestHex.size());
    const std::unique_ptr<HBCISecByteBlock> digest(HashBlock(Block(message), v.code));
    EXPECT_EQ(ToHex(*digest), v.digestHex);
}

// These are 56 and 112 characters. With the padding byte and the length field, 56 + 1 + 8 = 65
// exceeds the 64-byte block of SHA-1 and SHA-256, and 112 + 1 + 16 = 129 exceeds the 128-byte
// block of SHA-384 and SHA-512, so the padding spills into a second block.
const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string k896 = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
                         "mnopqrstnopqrstu";

INSTANTIATE_TEST_SUITE_P(
    FIPS180AndRIPEMD, PublishedHashVectors,
    ::testing::Values(
        HashVector{1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        HashVector{1, k448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        HashVector{3, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        HashVector{3, k448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        HashVector{4, "abc",
                   "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        HashVector{4, k896,
                   "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
        HashVector{5, "abc",
                   "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
                   "454d4423643ce80e2a9ac94fa54ca49f"},
        HashVector{5, k896,
                   "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433a"
                   "c7d329eeb6dd26545e96e55b874be909"},
        HashVector{999, "", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        HashVector{999, "abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        HashVector{999, "message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"}),
    [](const auto& info) {
        return paramnames::Indexed(info.index, "code " + std::to_string(info.param.code) + " " + info.param.message);
    });

TEST(HashHelpers, UnknownCodesAreRefused)
{
    // The refused codes are neighbours of the accepted ones: 2 lies between 1 and 3, 6 follows 5
    // and 998 precedes 999.
    for (int32_t code : {0, 2, 6, 998})
        EXPECT_EQ(CodeOf([&] { GetHashLength(code); }), -32001) << code;
    EXPECT_EQ(CodeOf([&] { delete CreateHashStream(6); }), -32001);
    EXPECT_EQ(CodeOf([&] { delete GetDigestInfoPrefix(2); }), -32001);
}

TEST(HashHelpers, DigestInfoPrefixes)
{
    // A prefix is the DER start of a DigestInfo, to which the hash itself is appended. Its last
    // byte is the hash length, 14 hex for 20 bytes, and its second byte counts all that follows
    // including the hash: 21 hex is 33, made of 11 bytes for the algorithm, 2 for the octet string
    // header and 20 for the hash.
    const std::unique_ptr<HBCISecByteBlock> ripemd(GetDigestInfoPrefix(999));
    EXPECT_EQ(ToHex(*ripemd), "3021300906052b2403020105000414");
    const std::unique_ptr<HBCISecByteBlock> sha1(GetDigestInfoPrefix(1));
    EXPECT_EQ(ToHex(*sha1), "3021300906052b0e03021a05000414");
    const std::unique_ptr<HBCISecByteBlock> sha256(GetDigestInfoPrefix(3));
    EXPECT_EQ(ToHex(*sha256), "3031300d060960864801650304020105000420");
    EXPECT_EQ(std::unique_ptr<HBCISecByteBlock>(GetDigestInfoPrefix(4))->size(), 19u);
    EXPECT_EQ(std::unique_ptr<HBCISecByteBlock>(GetDigestInfoPrefix(5))->size(), 19u);
}

TEST(HashStream, SecondGetHashStartsAfresh)
{
    CSHA1Stream stream;
    stream.WriteCString("abc");
    const std::unique_ptr<HBCISecByteBlock> first(stream.GetHash());
    // GetHash resets the stream, so the second result is the SHA-1 of no input rather than the
    // first digest again.
    const std::unique_ptr<HBCISecByteBlock> second(stream.GetHash());
    EXPECT_EQ(ToHex(*first), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(ToHex(*second), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

std::string Encode(const std::string& text)
{
    const Bytes input(text.begin(), text.end());
    const Bytes out = Transform<CBase64EncoderStream>(input, nullptr);
    return std::string(out.begin(), out.end());
}

TEST(Base64, RFC4648VectorsEndWithALineFeed)
{
    // The groups end with two, one or no padding characters. Even empty input yields a line feed,
    // and the decoder has to accept it.
    const std::pair<const char*, const char*> vectors[] = {
        {"", "\n"},           {"f", "Zg==\n"},         {"fo", "Zm8=\n"},         {"foo", "Zm9v\n"},
        {"foob", "Zm9vYg==\n"}, {"fooba", "Zm9vYmE=\n"}, {"foobar", "Zm9vYmFy\n"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(Encode(plain), encoded) << plain;
        const std::string text(encoded);
        const Bytes decoded = Transform<CBase64DecoderStream>(Bytes(text.begin(), text.end()), nullptr);
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), plain);
    }
}

TEST(Base64, LinesBreakAfter72Characters)
{
    // 54 bytes are 18 groups of three and give exactly 72 characters. The size of 73 shows that
    // the line break and the final line feed are not both written.
    const std::string encoded54 = Encode(std::string(54, 'x'));
    EXPECT_EQ(encoded54.size(), 73u);
    EXPECT_EQ(encoded54.find('\n'), 72u);
    const std::string encoded55 = Encode(std::string(55, 'x'));
    // The 55th byte starts a second line: 72 characters, a line feed, one group of four and the
    // final line feed, 78 in all.
    ASSERT_EQ(encoded55.size(), 72u + 1 + 4 + 1);
    EXPECT_EQ(encoded55[72], '\n');
    EXPECT_EQ(encoded55.back(), '\n');
    const Bytes decoded = Transform<CBase64DecoderStream>(Bytes(encoded55.begin(), encoded55.end()), nullptr);
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), std::string(55, 'x'));
}

TEST(Sinks, ShortStringSinkRefusesThe256thCharacter)
{
    CStr255_AC text(std::string(250, 'a'));
    CStr255_AC_Sink sink(text);
    // The array holds six characters so that the same data can be put with length 5, which just
    // fits, and with length 6, which does not.
    const unsigned char five[6] = {'1', '2', '3', '4', '5', '6'};
    sink.Put(five, 5);
    EXPECT_EQ(text.Length(), 255);
    CStr255_AC other(std::string(250, 'a'));
    CStr255_AC_Sink otherSink(other);
    EXPECT_EQ(CodeOf([&] { otherSink.Put(five, 6); }), 100);
    // A refused Put leaves the text as it was; it does not fill up the five free places first.
    EXPECT_EQ(other.Length(), 250);
}

TEST(DESKeys, GeneratedKeysHaveOddParityNoWeakHalfAndDifferentHalves)
{
    // The keys are random, so each property is checked on 50 of them.
    for (int i = 0; i < 50; ++i) {
        const std::unique_ptr<HBCISecByteBlock> key(NewDESKey());
        ASSERT_EQ(key->size(), 16u);
        // The lowest bit of a DES key byte is a parity bit that makes the number of set bits odd.
        for (unsigned char b : *key)
            EXPECT_EQ(__builtin_popcount(b) % 2, 1);
        EXPECT_FALSE(IsWeakDESKey(key->data()));
        EXPECT_FALSE(IsWeakDESKey(key->data() + 8));
        // With equal halves, encrypt, decrypt and encrypt would collapse into a single DES.
        EXPECT_NE(ToHex(key->data(), 8), ToHex(key->data() + 8, 8));
    }
    // This is a semi-weak DES key and not one of the four weak ones, so IsWeakDESKey has to know
    // more than those four.
    const Bytes weak = FromHex("e0fee0fef1fef1fe");
    EXPECT_TRUE(IsWeakDESKey(weak.data()));
    Bytes noParity = FromHex("0000000000000000");
    SetOddDESParity(noParity.data());
    EXPECT_EQ(ToHex(noParity), "0101010101010101");
}

TEST(DESKeys, DerivationDependsOnBytesAndCounter)
{
    const std::string password = "geheim";
    const auto* bytes = reinterpret_cast<const unsigned char*>(password.data());
    const std::unique_ptr<HBCISecByteBlock> a(DeriveKeyFromPassword(bytes, uint32_t(password.size()), 7));
    const std::unique_ptr<HBCISecByteBlock> b(DeriveKeyFromPassword(bytes, uint32_t(password.size()), 7));
    // Only the counter differs, 8 instead of 7, and that alone must change the key.
    const std::unique_ptr<HBCISecByteBlock> c(DeriveKeyFromPassword(bytes, uint32_t(password.size()), 8));
    EXPECT_EQ(ToHex(*a), ToHex(*b));
    EXPECT_NE(ToHex(*a), ToHex(*c));
    EXPECT_EQ(a->size(), 16u);
    // A request for no bytes still returns a block object, which the caller owns.
    EXPECT_EQ(std::unique_ptr<HBCISecByteBlock>(NewRandomBlock(0))->size(), 0u);
    EXPECT_EQ(std::unique_ptr<HBCISecByteBlock>(NewRandomKeyBlock())->size(), 32u);
}

}  // namespace UHBCICryptCommon_test
