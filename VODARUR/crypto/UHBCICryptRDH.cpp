/*
 * Does the RSA work on the kernel's byte blocks: generating and reading key pairs, wrapping
 * session keys, signing and checking hashes, and hashing public keys. A mode number picks the
 * encoding, 2 or 18 for session keys and 16 to 19 for signatures. Signing encodes the hash as a
 * number below the modulus, applies the private key and writes the result at a fixed width.
 * Checking applies the public key, then either rebuilds the encoding and compares it or takes it
 * apart field by field. Private keys arrive as DER and pass through one reader that validates them
 * before use.
 */
#include "UHBCICryptRDH.h"

#include <algorithm>
#include <cstring>

#include <cryptopp/asn.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/oids.h>
#include <cryptopp/pssr.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/sha.h>

#include "CException_AC.h"
#include "KernelEntry.h"
#include "UHBCICryptAdapters.h"
#include "UHBCICryptCommon.h"
#include "UHBCICryptRSAKey.h"

using CryptoPP::Integer;

namespace {
constexpr const char* kSourceCryptRDH = "VODARUR/crypto/UHBCICryptRDH";
// Ends a try block by turning library exceptions into kernel ones. Several functions have no
// return statement after it, so ThrowCryptoException must not return.
#define CATCH_CRYPTO                                                                                                   \
    catch (const CryptoPP::Exception& e)                                                                               \
    {                                                                                                                  \
        ThrowCryptoException(e, kSourceCryptRDH, __LINE__);                                                            \
    }

// Reads the bytes as an unsigned number, most significant first. An empty block gives zero without
// its data pointer being used.
Integer ToInteger(const HBCISecByteBlock& bytes)
{
    return bytes.size() ? Integer(bytes.data(), bytes.size()) : Integer::Zero();
}

// The number right-aligned in `length` bytes; -32001 when it needs more.
HBCISecByteBlock ToBlock(const Integer& value, size_t length)
{
    // The library counts at least one byte even for zero, so a length of 0 is refused here.
    // Otherwise short values get leading zeros: 0x0102 in 4 bytes becomes 00 00 01 02.
    if (value.MinEncodedSize() > length)
        ThrowACError(HBCIRDHErr::kBadSize);
    HBCISecByteBlock block{uint32_t(length)};
    if (length > 0)
        value.Encode(block.data(), length);
    return block;
}

// Puts a local result on the heap for the functions that return a raw pointer; the caller has to
// delete it.
HBCISecByteBlock* NewBlock(HBCISecByteBlock&& block)
{
    return new HBCISecByteBlock(block);
}

std::unique_ptr<CryptoPP::HashTransformation> NewHash(int32_t hashCode)
{
    switch (hashCode) {
    case HBCIHashCode::kSHA1:
        return std::make_unique<CryptoPP::SHA1>();
    case HBCIHashCode::kSHA256:
        return std::make_unique<CryptoPP::SHA256>();
    case HBCIHashCode::kSHA384:
        return std::make_unique<CryptoPP::SHA384>();
    case HBCIHashCode::kSHA512:
        return std::make_unique<CryptoPP::SHA512>();
    case HBCIHashCode::kRIPEMD160:
        return std::make_unique<CryptoPP::RIPEMD160>();
    default:
        ThrowACError(HBCIRDHErr::kBadSize);
    }
}

// (k + 7) / 8 for a modulus of k bits.
size_t ByteLength(const Integer& n)
{
    return n.ByteCount();
}

void RandomBytes(unsigned char* output, size_t length)
{
    if (length > 0)
        GetSystemRandomGenerator().GenerateBlock(output, length);
}

// PKCS #1 v1.5 type 2 block of s bytes without its leading zero.
HBCISecByteBlock PadPKCS1Encryption(const HBCISecByteBlock& key, size_t s)
{
    const size_t m = key.size();
    // Testing s < 10 first keeps s - 10 from wrapping around. The limit on m leaves at least 8
    // padding bytes: with s = 127 and a 16-byte key the block is 02, 109 random bytes, 00 and the
    // key.
    if (s < 10 || m > s - 10)
        ThrowACError(HBCIRDHErr::kBadSize);
    HBCISecByteBlock block{uint32_t(s)};
    block[0] = 0x02;
    const size_t padLength = s - m - 2;
    RandomBytes(block.data() + 1, padLength);
    // UnpadPKCS1Encryption takes the first zero byte as the end of the padding, so a zero drawn by
    // chance would cut the padding short and shift the key. Such bytes are drawn again until they
    // are non-zero.
    for (size_t i = 1; i <= padLength; ++i)
        while (block[i] == 0)
            RandomBytes(block.data() + i, 1);
    block[padLength + 1] = 0x00;
    std::memcpy(block.data() + padLength + 2, key.data(), m);
    return block;
}

// The key after the padding of a type 2 block given as its minimal bytes.
HBCISecByteBlock UnpadPKCS1Encryption(const HBCISecByteBlock& block, size_t keyLength)
{
    if (block.size() <= 9 || block[0] != 0x02)
        ThrowACError(HBCIRDHErr::kBadSize);
    const auto* begin = block.data();
    const auto* zero = std::find(begin + 1, begin + block.size(), 0x00);
    // The separator may stand at index 9 at the earliest, after the 02 and 8 padding bytes. A
    // block without any zero byte has no key and is refused as well.
    if (zero == begin + block.size() || zero - begin < 9)
        ThrowACError(HBCIRDHErr::kBadSize);
    const size_t keyStart = size_t(zero - begin) + 1;
    const size_t length = block.size() - keyStart;
    // Only a key that is too long is refused; a shorter one is returned at its own length, not
    // filled up to keyLength.
    if (length > keyLength)
        ThrowACError(HBCIRDHErr::kBadSize);
    return HBCISecByteBlock(begin + keyStart, uint32_t(length));
}

// Hashes the parts one after another as if they were a single message. The pointers are only read
// during the call, so the caller keeps ownership of the memory.
HBCISecByteBlock Digest(int32_t hashCode, std::initializer_list<std::pair<const unsigned char*, size_t>> parts)
{
    auto hash = NewHash(hashCode);
    for (const auto& [bytes, length] : parts)
        hash->Update(bytes, length);
    HBCISecByteBlock digest{uint32_t(hash->DigestSize())};
    hash->Final(digest.data());
    return digest;
}

// XORs the mask derived from the seed into data in place. Applying it twice with the same seed
// restores the data, which is how CheckPSSEncoding undoes the step of EncodePSS.
void MaskWithMGF1(int32_t hashCode, const unsigned char* seed, size_t seedLength, unsigned char* data, size_t length)
{
    auto hash = NewHash(hashCode);
    CryptoPP::P1363_MGF1().GenerateAndMask(*hash, data, length, seed, seedLength, true);
}

// Tests the layout built by EncodeISO9796_2 on the number itself. From the low end it expects the
// byte BC, h hash bytes, 8 bytes of any value, a one bit at 8h + 72, then zeros up to bit k - 4,
// and at the top bit k - 2 set and bit k - 1 clear. Bit k - 3 is not looked at.
bool CheckISO9796_2Bytes(const Integer& v, uint32_t k, const HBCISecByteBlock& hash, uint32_t h)
{
    if (v.GetByte(0) != 0xBC || k < 8 * h + 76)
        return false;
    if (v.GetBit(k - 1) != 0 || v.GetBit(k - 2) != 1)
        return false;
    for (uint32_t bit = 8 * h + 73; bit + 4 <= k; ++bit)
        if (v.GetBit(bit))
            return false;
    if (!v.GetBit(8 * h + 72))
        return false;
    if (hash.size() != h)
        return false;
    // GetByte counts from the least significant byte while the block starts with the most
    // significant one, so the last hash byte is compared with byte 1, just above the trailer.
    for (uint32_t i = 0; i < h; ++i)
        if (v.GetByte(1 + i) != hash[h - 1 - i])
            return false;
    return true;
}

CryptoPP::RSAFunction PublicKey(const HBCISecByteBlock& modulus, const HBCISecByteBlock& exponent)
{
    CryptoPP::RSAFunction key;
    key.Initialize(ToInteger(modulus), ToInteger(exponent));
    return key;
}
} // namespace

// Looks for two primes whose product has z bits, starting with z = bits. Each round tries up to 20
// values of p with up to 20 draws of q for each. After a failed round z drops by one unless exact
// is set, so a key made without exact can be shorter than asked.
void InvertibleHBCIRSAFunction::GenerateHBCI(CryptoPP::RandomNumberGenerator& rng, uint32_t bits, bool exact,
                                             const Integer& e)
{
    // The shifts by z / 2 - 8 and (z + 1) / 2 - 8 would be negative below 16 bits; the loop
    // repeats the test because z can shrink.
    if (bits < 16)
        ThrowACError(HBCIRDHErr::kBadSize);
    uint32_t z = bits;
    uint32_t drawn = 0;
    Integer p, q;
    for (;;) {
        if (z < 16)
            ThrowACError(HBCIRDHErr::kNoKeyPair);
        // 182/256 lies above and 181/256 below 1/sqrt(2): any product of two
        // numbers of the range has exactly z bits.
        const Integer low = z % 2 == 0 ? Integer(182) << (z / 2 - 8) : Integer::Power2((z - 1) / 2);
        // For z = 2048 the range is 182 * 2^1016 to 2^1024 - 1; for z = 2047 it is 2^1023 to 181 *
        // 2^1016.
        const Integer high = z % 2 == 0 ? Integer::Power2(z / 2) - 1 : Integer(181) << ((z + 1) / 2 - 8);
        bool found = false;
        for (int i = 0; i < 20 && !found; ++i) {
            if (!p.Randomize(rng, low, high, Integer::PRIME))
                continue;
            for (int j = 0; j < 20 && !found; ++j) {
                ++drawn;
                if (!q.Randomize(rng, low, high, Integer::PRIME) || q == p)
                    continue;
                const Integer lcm = CryptoPP::LCM(p - 1, q - 1);
                // The private exponent exists only if e has no common factor with lcm. As lcm is
                // even, an even e never passes and the search ends with kNoKeyPair.
                found = CryptoPP::GCD(e, lcm) == 1 && (!exact || (p * q).BitCount() >= bits);
            }
        }
        if (found)
            break;
        // Bounds the search by the draws of q over all rounds. With exact set z stays the same, so
        // this is what stops an exponent that can never fit.
        if (drawn > 10000)
            ThrowACError(HBCIRDHErr::kNoKeyPair);
        if (!exact)
            --z;
    }
    const Integer n = p * q;
    const Integer d = e.InverseMod(CryptoPP::LCM(p - 1, q - 1));
    // The last three values are the shortcuts for computing modulo p and q separately: d mod p -
    // 1, d mod q - 1 and the inverse of q modulo p. Their order is the one in which
    // ReadRSAPrivateKey passes them too.
    Initialize(n, e, d, p, q, d % (p - 1), d % (q - 1), q.InverseMod(p));
}

// Accepts two DER forms and tells them apart by the tag after the version: an INTEGER starts the
// bare list of key numbers, anything else must be an algorithm identifier followed by an octet
// string that wraps the key.
std::unique_ptr<InvertibleHBCIRSAFunction> ReadRSAPrivateKey(CRandomAccessStream_AC& stream)
{
    auto key = std::make_unique<InvertibleHBCIRSAFunction>();
    try {
        CRandomAccessStream_AC_Reader reader(stream);
        CryptoPP::BERSequenceDecoder outer(reader);
        CryptoPP::word32 version = 0;
        // The two zeros are the lowest and highest version allowed, so any other version is a
        // decoding error.
        CryptoPP::BERDecodeUnsigned<CryptoPP::word32>(outer, version, CryptoPP::INTEGER, 0, 0);
        CryptoPP::byte tag = 0;
        // Peek leaves the tag in the stream, so either branch can decode its element from the
        // beginning.
        if (!outer.Peek(tag))
            CryptoPP::BERDecodeError();
        if (tag == CryptoPP::INTEGER) {
            Integer n, e, d, p, q, dp, dq, u;
            for (Integer* value : {&n, &e, &d, &p, &q, &dp, &dq, &u})
                value->BERDecode(outer);
            key->Initialize(n, e, d, p, q, dp, dq, u);
        } else {
            CryptoPP::BERSequenceDecoder algorithm(outer);
            CryptoPP::OID oid(algorithm);
            if (oid != CryptoPP::ASN1::rsaEncryption())
                CryptoPP::BERDecodeError();
            CryptoPP::BERDecodeNull(algorithm);
            algorithm.MessageEnd();
            CryptoPP::BERGeneralDecoder octets(outer, CryptoPP::OCTET_STRING);
            key->BERDecodePrivateKey(octets, false, size_t(octets.RemainingLength()));
            // MessageEnd fails if bytes are left over, so nothing may follow the key inside the
            // octet string.
            octets.MessageEnd();
        }
        // Attributes or anything else inside the key are refused here.
        outer.MessageEnd();
        // NullRNG throws when asked for random bytes, so the level passed here has to be one whose
        // checks draw none.
        if (!key->Validate(CryptoPP::NullRNG(), 1))
            ThrowACError(HBCIRDHErr::kBadPrivateKey);
    }
    CATCH_CRYPTO
    return key;
}

// Writes the private key to output as DER and returns the modulus. The returned block has the
// width of the requested size, so a modulus that came out shorter gets leading zeros.
HBCISecByteBlock* GenerateKeyRDH(const HBCISecByteBlock& exponent, CStream_AC& output, uint32_t bits, bool exact)
{
    try {
        InvertibleHBCIRSAFunction key;
        key.GenerateHBCI(GetSystemRandomGenerator(), bits, exact, ToInteger(exponent));
        CStream_AC_Sink sink(&output);
        key.DEREncode(sink);
        return NewBlock(ToBlock(key.GetModulus(), (bits + 7) / 8));
    }
    CATCH_CRYPTO
}

void GenerateRSAKeyPairDER(uint32_t bits, HBCISecByteBlock& publicDER, HBCISecByteBlock& privateDER)
{
    try {
        CryptoPP::RSA::PrivateKey privateKey;
        // The library's default exponent is 17; other tools expect 65537.
        privateKey.Initialize(GetSystemRandomGenerator(), bits, CryptoPP::Integer(65537L));
        const CryptoPP::RSA::PublicKey publicKey(privateKey);
        HBCISecByteBlock publicBytes;
        HBCISecByteBlock privateBytes;
        CHBCISecByteBlock_Sink publicSink(publicBytes);
        publicKey.DEREncode(publicSink);
        CHBCISecByteBlock_Sink privateSink(privateBytes);
        privateKey.DEREncode(privateSink);
        // The caller's blocks are replaced only after both encodings have succeeded; a failure
        // before this leaves them as they were.
        publicDER = std::move(publicBytes);
        privateDER = std::move(privateBytes);
    }
    CATCH_CRYPTO
}

HBCISecByteBlock* EncryptKeyRDH(int32_t, int32_t mode, const HBCISecByteBlock& key, const HBCISecByteBlock& modulus,
                                const HBCISecByteBlock& exponent)
{
    try {
        const CryptoPP::RSAFunction rsa = PublicKey(modulus, exponent);
        const size_t K = ByteLength(rsa.GetModulus());
        switch (mode) {
        case 2:
            // Mode 2 takes the key bytes directly as the number. The result has at least 96 bytes,
            // so one from a 95-byte modulus gets a leading zero byte.
            return NewBlock(ToBlock(rsa.ApplyFunction(ToInteger(key)), std::max<size_t>(K, 96)));
        case 18: {
            // The block is one byte shorter than the modulus, which keeps its value below the
            // modulus.
            const HBCISecByteBlock em = PadPKCS1Encryption(key, K - 1);
            return NewBlock(ToBlock(rsa.ApplyFunction(ToInteger(em)), K));
        }
        default:
            ThrowACError(HBCIRDHErr::kBadSize);
        }
    }
    CATCH_CRYPTO
}

// Checks the mode before reading the key, then leaves the unpacking to SessionKeyFromPlainRDH.
HBCISecByteBlock* DecryptKeyRDH(int32_t algorithm, int32_t mode, const HBCISecByteBlock& cryptogram,
                                CRandomAccessStream_AC& privateKey)
{
    if (mode != 2 && mode != 18)
        ThrowACError(HBCIRDHErr::kBadSize);
    const auto key = ReadRSAPrivateKey(privateKey);
    try {
        const Integer m = key->CalculateInverse(GetSystemRandomGenerator(), ToInteger(cryptogram));
        return SessionKeyFromPlainRDH(algorithm, mode, ToBlock(m, m.MinEncodedSize()));
    }
    CATCH_CRYPTO
}

// Extracts the session key from the result of the private operation: 32 bytes for algorithm 14, 16
// for the others. The plain value may come with or without leading zeros.
HBCISecByteBlock* SessionKeyFromPlainRDH(int32_t algorithm, int32_t mode, const HBCISecByteBlock& plain)
{
    if (mode != 2 && mode != 18)
        ThrowACError(HBCIRDHErr::kBadSize);
    const size_t keyLength = algorithm == 14 ? 32 : 16;
    const auto* begin = plain.data();
    const auto* end = begin + plain.size();
    // Dropping the leading zeros brings the 02 of a mode 18 block to index 0, where
    // UnpadPKCS1Encryption expects it.
    const auto* first = std::find_if(begin, end, [](unsigned char b) { return b != 0x00; });
    const HBCISecByteBlock block(first, uint32_t(end - first));
    if (mode == 18)
        return NewBlock(UnpadPKCS1Encryption(block, keyLength));
    if (block.size() > keyLength)
        ThrowACError(HBCIRDHErr::kBadSize);
    // In mode 2 the key travelled as a number, so zero bytes at its start were lost.
    // Right-aligning restores them: a 15-byte value becomes 00 followed by those 15 bytes.
    HBCISecByteBlock key{uint32_t(keyLength)};
    key.FillBytes(0x00, 0, uint32_t(keyLength));
    std::copy(block.data(), block.data() + block.size(), key.data() + (keyLength - block.size()));
    return NewBlock(std::move(key));
}

HBCISecByteBlock EncodeISO9796_1(const HBCISecByteBlock& message, uint32_t k)
{
    static constexpr unsigned char kPermutation[16] = {14, 3, 5, 8, 9, 4, 2, 15, 0, 13, 11, 6, 7, 10, 12, 1};
    const size_t z = message.size();
    const size_t t = (k + 13) / 16;
    const size_t irLength = (k - 1 + 7) / 8;
    // The last test keeps the start offset of ir from wrapping around. For k = 768, t is 48 and
    // irLength 96, which fits; for k = 770, t is still 48 but irLength is 97, so that size is
    // refused.
    if (z == 0 || k < 16 || z > t || irLength > 2 * t)
        ThrowACError(HBCIRDHErr::kBadSize);
    HBCISecByteBlock mr{uint32_t(2 * t)};
    // Fills the block from its end with pairs of a shadow byte and a message byte, starting again
    // at the last message byte when the message runs out. The shadow substitutes both halves of
    // the byte: 0x12 gives 0x35, so the pair is 35 12.
    for (size_t j = 1; j <= t; ++j) {
        const unsigned char b = message[z - 1 - (j - 1) % z];
        const unsigned char shadow = static_cast<unsigned char>(kPermutation[b >> 4] << 4 | kPermutation[b & 0x0F]);
        mr[2 * t - 2 * j] = shadow;
        mr[2 * t - 2 * j + 1] = b;
    }
    // Flips a bit in the shadow of the first message byte, which marks where the message begins
    // among its repetitions.
    mr[2 * t - 2 * z] ^= 0x01;
    HBCISecByteBlock ir(mr.data() + (2 * t - irLength), uint32_t(irLength));
    // Moves the low half of the last byte up and puts 6 below it, so 0x12 becomes 0x26.
    // CheckSignatureRDH relies on the value being 6 modulo 16 to recognise it.
    ir[irLength - 1] = static_cast<unsigned char>((ir[irLength - 1] & 0x0F) << 4 | 0x06);
    const unsigned top = (k - 2) % 8;
    // Makes bit k - 2 the highest one set, which keeps the value below the modulus. For k = 768,
    // top is 6 and the first byte is masked with 3F and gets 40.
    ir[0] = static_cast<unsigned char>((ir[0] & ((1u << top) - 1)) | (1u << top));
    return ir;
}

HBCISecByteBlock EncodeISO9796_2(const HBCISecByteBlock& hash, uint32_t k, int32_t hashCode)
{
    const uint32_t h = GetHashLength(hashCode);
    const uint32_t L = (k + 7) / 8;
    const uint32_t z = 8 * L - k;
    if (hash.size() != h || L < h + 11 || 8 * L < 8 * h + 73 + 1)
        ThrowACError(HBCIRDHErr::kBadSize);
    // The bits not written below have to be zero, so this relies on a new block of a given size
    // starting out cleared.
    HBCISecByteBlock f{L};
    f[L - 1] = 0xBC;
    // Counted from the top bit as 0, these are bits k - 2 and k - 3 of the number, and the third
    // is bit 8h + 72, directly above the random bytes. CheckISO9796_2Bytes looks for the marker
    // there.
    f.SetBit(true, z + 1);
    f.SetBit(true, z + 2);
    f.SetBit(true, 8 * L - 8 * h - 73);
    std::memcpy(f.data() + L - 1 - h, hash.data(), h);
    // The 8 random bytes stand just before the hash, so signing the same hash again normally gives
    // a different signature.
    RandomBytes(f.data() + L - 1 - h - 8, 8);
    return f;
}

// Builds 01, a run of FF, 00, the digest prefix and the hash in s bytes; the caller passes one
// byte less than the modulus, leaving out the leading zero. With s = 127 and a tLength of 51 there
// are 74 bytes of FF.
HBCISecByteBlock EncodePKCS1Signature(const HBCISecByteBlock& hash, uint32_t s, int32_t hashCode)
{
    const std::unique_ptr<HBCISecByteBlock> prefix(GetDigestInfoPrefix(hashCode));
    const size_t tLength = prefix->size() + hash.size();
    if (s < tLength + 3)
        ThrowACError(HBCIRDHErr::kBadSize);
    HBCISecByteBlock em{s};
    em[0] = 0x01;
    std::memset(em.data() + 1, 0xFF, s - tLength - 2);
    em[s - tLength - 1] = 0x00;
    std::memcpy(em.data() + s - tLength, prefix->data(), prefix->size());
    std::memcpy(em.data() + s - hash.size(), hash.data(), hash.size());
    return em;
}

// Lays out zeros, 01, a salt as long as the hash, the hash H and BC, with everything before H
// masked. For emBits = 2047 and a 32-byte hash, emLen is 256, the 01 is at index 190, the salt at
// 191 and H at 223.
HBCISecByteBlock EncodePSS(const HBCISecByteBlock& hash, uint32_t emBits, int32_t hashCode)
{
    const size_t h = GetHashLength(hashCode);
    const size_t emLen = (emBits + 7) / 8;
    if (emLen < 2 * h + 2)
        ThrowACError(HBCIRDHErr::kBadSize);
    const std::unique_ptr<HBCISecByteBlock> salt(NewRandomBlock(uint32_t(h)));
    const unsigned char zeros[8] = {};
    const HBCISecByteBlock H =
        Digest(hashCode, {{zeros, 8}, {hash.data(), hash.size()}, {salt->data(), salt->size()}});
    HBCISecByteBlock em{uint32_t(emLen)};
    const size_t dbLength = emLen - h - 1;
    em[emLen - 2 * h - 2] = 0x01;
    std::memcpy(em.data() + emLen - 2 * h - 1, salt->data(), h);
    MaskWithMGF1(hashCode, H.data(), h, em.data(), dbLength);
    // Has to follow the masking, which fills these bits again. Clearing them keeps the value
    // within emBits bits: for 2047 bits in 256 bytes the mask is 7F.
    em[0] &= static_cast<unsigned char>(0xFF >> (8 * emLen - emBits));
    std::memcpy(em.data() + dbLength, H.data(), h);
    em[emLen - 1] = 0xBC;
    return em;
}

bool CheckPSSEncoding(const HBCISecByteBlock& hash, const HBCISecByteBlock& em, uint32_t emBits, int32_t hashCode)
{
    const size_t h = GetHashLength(hashCode);
    const size_t emLen = (emBits + 7) / 8;
    if (emLen < 2 * h + 2 || em.size() != emLen || em[emLen - 1] != 0xBC)
        return false;
    const unsigned char topMask = static_cast<unsigned char>(0xFF << (8 - (8 * emLen - emBits)));
    if (8 * emLen > emBits && (em[0] & topMask) != 0)
        return false;
    const size_t dbLength = emLen - h - 1;
    HBCISecByteBlock db(em.data(), uint32_t(dbLength));
    MaskWithMGF1(hashCode, em.data() + dbLength, h, db.data(), dbLength);
    // The encoder cleared these bits after masking, so unmasking leaves stray mask bits there that
    // would fail the zero test below.
    db[0] &= static_cast<unsigned char>(0xFF >> (8 * emLen - emBits));
    for (size_t i = 0; i < emLen - 2 * h - 2; ++i)
        if (db[i] != 0)
            return false;
    // The 01 is accepted at this one position, so a signature whose salt is not as long as the
    // hash is rejected.
    if (db[emLen - 2 * h - 2] != 0x01)
        return false;
    const unsigned char zeros[8] = {};
    const HBCISecByteBlock H =
        Digest(hashCode, {{zeros, 8}, {hash.data(), hash.size()}, {db.data() + dbLength - h, h}});
    return std::memcmp(H.data(), em.data() + dbLength, h) == 0;
}

HBCISecByteBlock* CreateSignatureRDH(int32_t mode, const HBCISecByteBlock& hash, CRandomAccessStream_AC& privateKey,
                                     int32_t hashCode)
{
    if (mode < 16 || mode > 19)
        ThrowACError(HBCIRDHErr::kUnknownSignatureMode);
    const auto key = ReadRSAPrivateKey(privateKey);
    try {
        const Integer& n = key->GetModulus();
        const uint32_t k = uint32_t(n.BitCount());
        const size_t K = ByteLength(n);
        auto privateOp = [&](const HBCISecByteBlock& representative) {
            return key->CalculateInverse(GetSystemRandomGenerator(), ToInteger(representative));
        };
        switch (mode) {
        case 16: {
            // The smaller of s and n - s is sent; CheckSignatureRDH recovers the right one from
            // the low bits. The width is always 96 bytes, so a larger result is refused by
            // ToBlock.
            const Integer s = privateOp(EncodeISO9796_1(hash, k));
            return NewBlock(ToBlock(std::min(s, n - s), 96));
        }
        case 17: {
            const Integer s = privateOp(EncodeISO9796_2(hash, k, hashCode));
            return NewBlock(ToBlock(std::min(s, n - s), K));
        }
        case 18:
            return NewBlock(ToBlock(privateOp(EncodePKCS1Signature(hash, uint32_t(K - 1), hashCode)), K));
        // The range check at the top leaves only mode 19 for this case.
        default:
            return NewBlock(ToBlock(privateOp(EncodePSS(hash, k - 1, hashCode)), K));
        }
    }
    CATCH_CRYPTO
}

// A signature that does not match gives false, but an unknown mode, an unknown hash code where one
// is needed, or a hash that cannot be encoded for this modulus throws.
bool CheckSignatureRDH(int32_t mode, const HBCISecByteBlock& signature, const HBCISecByteBlock& hash,
                       const HBCISecByteBlock& modulus, const HBCISecByteBlock& exponent, int32_t hashCode)
{
    if (mode < 16 || mode > 19)
        ThrowACError(HBCIRDHErr::kUnknownCheckMode);
    try {
        const Integer n = ToInteger(modulus);
        const Integer e = ToInteger(exponent);
        if (n <= Integer::One())
            return false;
        const uint32_t k = uint32_t(n.BitCount());
        const size_t K = ByteLength(n);
        // Even exponents belong to the Rabin-Williams variant of mode 16,
        // which the library's RSA function refuses; the power is the same.
        const Integer v = e.IsEven() ? a_exp_b_mod_c(ToInteger(signature), e, n)
                                     : PublicKey(modulus, exponent).ApplyFunction(ToInteger(signature));
        switch (mode) {
        case 16: {
            Integer x = v;
            if (e.IsEven()) {
                // The encoded value is 6 modulo 16, but an even exponent can yield it halved,
                // subtracted from n, or both. The remainder tells which: if v is 3 modulo 8,
                // doubling it gives 6 modulo 16 again. The comparison at the end decides whether
                // the choice was right.
                switch (v.Modulo(8)) {
                case 6: break;
                case 3: x = v * 2; break;
                case 7: x = n - v; break;
                case 2: x = (n - v) * 2; break;
                default: return false;
                }
            } else if (v.Modulo(16) != 6) {
                // With an odd exponent, a signature sent as n - s yields n minus the encoded
                // value, so the candidate ending in 6 is taken.
                if ((n - v).Modulo(16) != 6)
                    return false;
                x = n - v;
            }
            return x == ToInteger(EncodeISO9796_1(hash, k));
        }
        case 17: {
            const uint32_t h = GetHashLength(hashCode);
            Integer x = v;
            bool valid = false;
            // The trailer BC makes the encoded value 12 modulo 16, which shows whether v or n - v
            // is meant.
            if (x.Modulo(16) != 12)
                x = n - v;
            if (x.Modulo(16) == 12)
                valid = CheckISO9796_2Bytes(x, k, hash, h);
            if (!valid) {
                KernelLogLine("***** CheckSignatureRDH ISO9796_2 signature without Annex A");
                valid = CheckISO9796_2Bytes(v, k, hash, h);
            }
            return valid;
        }
        case 18:
            if (signature.size() != K || K == 0)
                return false;
            return v == ToInteger(EncodePKCS1Signature(hash, uint32_t(K - 1), hashCode));
        default: {
            // When k - 1 is a multiple of 8 the encoding is a byte shorter than the modulus: for k
            // = 1025 it has 128 bytes against 129. A value that does not fit is a mismatch here;
            // ToBlock would throw.
            if (signature.size() != K || k < 2 || v.MinEncodedSize() > (k - 1 + 7) / 8)
                return false;
            return CheckPSSEncoding(hash, ToBlock(v, (k - 1 + 7) / 8), k - 1, hashCode);
        }
        }
    }
    CATCH_CRYPTO
}

// Hashes exponent and modulus, each right-aligned in a field of the same width. The versions
// decide whether that width is 128 or the modulus size, and which hash is used; the sha256 flag
// counts only for profiles 6 to 9.
HBCISecByteBlock* ComputeKeyHashRDH(const HBCISecByteBlock& modulus, const HBCISecByteBlock& exponent,
                                    int32_t hbciVersion, int32_t profileVersion, bool sha256)
{
    size_t width = 0;
    bool useSHA256 = false;
    switch (hbciVersion) {
    case 201:
    case 210:
    case 220:
        width = 128;
        break;
    case 300:
        switch (profileVersion) {
        case 1: width = 128; break;
        // The width is the size of the block as given, so leading zero bytes in the modulus change
        // the hash.
        case 2: case 3: case 5: width = modulus.size(); break;
        case 6: case 7: case 8: case 9: width = modulus.size(); useSHA256 = sha256; break;
        case 10: width = modulus.size(); useSHA256 = true; break;
        default: ThrowACError(HBCIRDHErr::kBadSize);
        }
        break;
    default:
        ThrowACError(HBCIRDHErr::kBadSize);
    }
    // Also keeps the offsets below from wrapping around. With width 128, a 3-byte exponent goes to
    // bytes 125 to 127 and the modulus ends at byte 255.
    if (modulus.size() > width || exponent.size() > width)
        ThrowACError(HBCIRDHErr::kBadSize);
    HBCISecByteBlock input{uint32_t(2 * width)};
    std::memcpy(input.data() + width - exponent.size(), exponent.data(), exponent.size());
    std::memcpy(input.data() + 2 * width - modulus.size(), modulus.data(), modulus.size());
    return HashBlock(input, useSHA256 ? HBCIHashCode::kSHA256 : HBCIHashCode::kRIPEMD160);
}

// Counts from the highest bit set, so leading zeros do not matter: 00 80 gives 8, and an empty
// block gives 0.
uint32_t GetKeyBitsRDH(const HBCISecByteBlock& modulus)
{
    return uint32_t(ToInteger(modulus).BitCount());
}

#undef CATCH_CRYPTO
