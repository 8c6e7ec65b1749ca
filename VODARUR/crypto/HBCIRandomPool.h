// Deterministic random pools: their output depends only on the bytes they
// incorporated, never on time or system randomness. They stretch a digest or
// seed into key material, so equal inputs give equal output on every run.
#pragma once

#include <cstdint>
#include <string>

#include <cryptopp/cryptlib.h>
#include <cryptopp/randpool.h>
#include <cryptopp/secblock.h>
#include <cryptopp/simple.h>

// The pool of the older Crypto++ generator (MDC over SHA-1 in CFB mode),
// offered both as a random number generator and as a read-only store: bytes
// enter only through IncorporateEntropy and leave through GenerateBlock or a
// blocking transfer. Pool and key are wiped when it is destroyed.
class OldRandomPool : public CryptoPP::OldRandomPool, public CryptoPP::Bufferless<CryptoPP::BufferedTransformation> {
public:
    // poolSize must exceed 64 (the MDC key length); the kernel uses 384.
    explicit OldRandomPool(unsigned int poolSize = 384);

    std::string AlgorithmName() const override { return "OldRandomPool"; }

    bool CanIncorporateEntropy() const override { return true; }
    void IncorporateEntropy(const CryptoPP::byte* input, size_t length) override;
    void GenerateBlock(CryptoPP::byte* output, size_t size) override;

    bool AnyRetrievable() const override { return true; }
    CryptoPP::lword MaxRetrievable() const override { return 0xFFFFFFFFu; }

    // Refused with NotImplemented: the pool is fed only through IncorporateEntropy.
    size_t Put2(const CryptoPP::byte* inString, size_t length, int messageEnd, bool blocking) override;
    // Refused with NotImplemented: a pool cannot hand out bytes without consuming them.
    size_t CopyRangeTo2(CryptoPP::BufferedTransformation& target, CryptoPP::lword& begin, CryptoPP::lword end,
                        const std::string& channel, bool blocking) const override;
    // Hands out transferBytes pool bytes to the target (the GenerateBlock path);
    // a non-blocking transfer is refused with NotImplemented.
    size_t TransferTo2(CryptoPP::BufferedTransformation& target, CryptoPP::lword& transferBytes,
                       const std::string& channel, bool blocking) override;

    void IsolatedInitialize(const CryptoPP::NameValuePairs&) override {}

    // Both bases carry these; the generator's meaning is the one wanted.
    using CryptoPP::OldRandomPool::GenerateByte;
    using CryptoPP::OldRandomPool::GenerateWord32;
};

// A pool on the AES-256 / SHA-256 construction of Crypto++'s RandomPool, but
// with no clock mixed in: key = SHA-256(key || input) for every incorporated
// input, and every 16-byte output block is the previous seed block enciphered
// under the key. The seed starts as 16 zero bytes. Key and seed are wiped on
// destruction. Unlike OldRandomPool, separate requests do not join: the rest
// of a partly used block is dropped.
class NoTimerRandomPool : public CryptoPP::RandomNumberGenerator {
public:
    NoTimerRandomPool();

    std::string AlgorithmName() const override { return "NoTimerRandomPool"; }
    bool CanIncorporateEntropy() const override { return true; }
    void IncorporateEntropy(const CryptoPP::byte* input, size_t length) override;
    void GenerateBlock(CryptoPP::byte* output, size_t size) override;
    void GenerateIntoBufferedTransformation(CryptoPP::BufferedTransformation& target, const std::string& channel,
                                            CryptoPP::lword length) override;

private:
    CryptoPP::FixedSizeSecBlock<CryptoPP::byte, 32> fKey;
    CryptoPP::FixedSizeSecBlock<CryptoPP::byte, 16> fSeed;
};
