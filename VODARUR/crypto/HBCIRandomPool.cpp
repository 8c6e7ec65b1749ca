/*
 * Two deterministic byte generators built on Crypto++. The first passes input and output requests
 * to the library's older pool and adds a blocking transfer, while puts and copies are refused. The
 * second keeps a 32-byte key and a 16-byte seed: each input is hashed into the key, and output
 * comes from enciphering the seed again and again under it. What comes out therefore depends on
 * the inputs, their order and how much was drawn before.
 */
#include "HBCIRandomPool.h"

#include <cstring>

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/sha.h>

OldRandomPool::OldRandomPool(unsigned int poolSize) : CryptoPP::OldRandomPool(poolSize) {}

void OldRandomPool::IncorporateEntropy(const CryptoPP::byte* input, size_t length)
{
    CryptoPP::OldRandomPool::IncorporateEntropy(input, length);
}

void OldRandomPool::GenerateBlock(CryptoPP::byte* output, size_t size)
{
    CryptoPP::OldRandomPool::GenerateBlock(output, size);
}

size_t OldRandomPool::Put2(const CryptoPP::byte*, size_t, int, bool)
{
    throw CryptoPP::NotImplemented("RandomPool: Put2() is not supported by this store");
}

size_t OldRandomPool::CopyRangeTo2(CryptoPP::BufferedTransformation&, CryptoPP::lword&, CryptoPP::lword,
                                   const std::string&, bool) const
{
    throw CryptoPP::NotImplemented("RandomPool: CopyRangeTo2() is not supported by this store");
}

size_t OldRandomPool::TransferTo2(CryptoPP::BufferedTransformation& target, CryptoPP::lword& transferBytes,
                                  const std::string& channel, bool blocking)
{
    if (!blocking)
        throw CryptoPP::NotImplemented("RandomPool: nonblocking transfer is not implemented by this object");
    CryptoPP::OldRandomPool::GenerateIntoBufferedTransformation(target, channel, transferBytes);
    return 0;
}

NoTimerRandomPool::NoTimerRandomPool()
{
    // Fixed start values, so that two new pools given the same inputs agree from the first byte.
    std::memset(fKey, 0, fKey.size());
    std::memset(fSeed, 0, fSeed.size());
}

void NoTimerRandomPool::IncorporateEntropy(const CryptoPP::byte* input, size_t length)
{
    CryptoPP::SHA256 hash;
    // The old key goes in first, so each input builds on the earlier ones.
    hash.Update(fKey, fKey.size());
    hash.Update(input, length);
    hash.Final(fKey);
}

void NoTimerRandomPool::GenerateBlock(CryptoPP::byte* output, size_t size)
{
    CryptoPP::ArraySink sink(output, size);
    GenerateIntoBufferedTransformation(sink, CryptoPP::DEFAULT_CHANNEL, size);
}

void NoTimerRandomPool::GenerateIntoBufferedTransformation(CryptoPP::BufferedTransformation& target,
                                                           const std::string& channel, CryptoPP::lword length)
{
    if (length == 0)
        return;
    CryptoPP::AES::Encryption cipher(fKey, fKey.size());
    while (length > 0) {
        // Enciphering in place makes this block the input of the next. A request for 20 bytes
        // passes here twice and hands out 16 and then 4 bytes.
        cipher.ProcessBlock(fSeed);
        const size_t piece = static_cast<size_t>(length < fSeed.size() ? length : fSeed.size());
        target.ChannelPut(channel, fSeed, piece);
        length -= piece;
    }
}
