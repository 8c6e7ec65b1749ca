/*
 * Checks the caller's raw pointers and lengths, then hands the work to the random generators, key
 * functions and ciphers of the crypto layer. The exported functions share one path: RunEntry
 * refuses while the kernel is stopped, otherwise runs the function's lambda under the guard, so a
 * thrown failure comes back as a code. The entropy entries feed the same system generator that
 * HBCICryptRandomBytes draws from, while the seeded one uses a pool of its own. Encryption and
 * decryption both return their result through CopyResult, which settles the length before it
 * copies.
 */
#include "HBCICryptEntries.h"

#include <time.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <utility>

#include <cryptopp/cryptlib.h>
#include <cryptopp/ripemd.h>

#include "CException_AC.h"
#include "HBCIRandomPool.h"
#include "KernelEntry.h"
#include "UHBCICryptAdapters.h"
#include "UHBCICryptCommon.h"

namespace {
// Shared by all callers of HBCICryptAddEntropy. It starts at 0, so the first difference is simply
// the low 32 bits of the clock.
std::atomic<uint32_t> gPreviousClock{0};

uint64_t MonotonicNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The cast comes before the multiplication so that the product is formed in 64 bits even where
    // time_t is narrower.
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

// Every entry: the kernel must be started, then the kernel's one guard
// answers the body's result or the code of its failure, the library's
// failures mapped to their codes.
template <class Body>
int32_t RunEntry(const char* entryName, Body&& body)
{
    // This gate also covers entries that need no random generator, such as the password digest.
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry(entryName, std::forward<Body>(body), &HBCICryptFailureCode);
}

void AddEntropy(const void* bytes, size_t length)
{
    GetSystemRandomGenerator().IncorporateEntropy(static_cast<const CryptoPP::byte*>(bytes), length);
}

// Reports the needed length even when it refuses: with a capacity of 8 and a 16-byte result,
// *ioLength becomes 16 and the answer is kBadLength, so the caller can retry with a larger buffer.
int32_t CopyResult(const HBCISecByteBlock& result, int32_t* ioLength, void* output)
{
    // Read first, because the next line overwrites the capacity with the result's length.
    const int32_t capacity = *ioLength;
    *ioLength = static_cast<int32_t>(result.size());
    if (capacity < *ioLength)
        return ACErr::kBadLength;
    // Reached only when the capacity would suffice; an empty result needs no output buffer.
    if (result.size() > 0 && !output)
        return ACErr::kMemFull;
    if (result.size() > 0)
        std::memcpy(output, result.data(), result.size());
    return 0;
}
} // namespace

extern "C" int32_t HBCICryptAddTimeEntropy()
{
    return RunEntry(__func__, [] {
        unsigned char bytes[16];
        const uint64_t clock = MonotonicNanoseconds();
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        // A double near 1.7e9 seconds resolves only about 0.24 microseconds; the finer digits come
        // from the monotonic clock.
        const double seconds = double(now.tv_sec) + double(now.tv_nsec) / 1e9;
        std::memcpy(bytes, &clock, 8);
        std::memcpy(bytes + 8, &seconds, 8);
        AddEntropy(bytes, sizeof bytes);
        return 0;
    });
}

extern "C" int32_t HBCICryptAddEntropy()
{
    return RunEntry(__func__, [] {
        const auto now = static_cast<uint32_t>(MonotonicNanoseconds());
        // The exchange is atomic, so two threads never measure from the same stored value.
        // Unsigned subtraction survives the 32-bit wrap: from 0xFFFFFFF0 to 0x00000010 gives 0x20,
        // added as bytes 20 00.
        const uint32_t difference = now - gPreviousClock.exchange(now);
        const unsigned char bytes[2] = {static_cast<unsigned char>(difference),
                                        static_cast<unsigned char>(difference >> 8)};
        AddEntropy(bytes, sizeof bytes);
        return 0;
    });
}

extern "C" int32_t HBCICryptAddEntropyBytes(const void* bytes, int32_t length)
{
    return RunEntry(__func__, [&] {
        // A null pointer is accepted with length 0, which then adds nothing.
        if (length < 0 || (length > 0 && !bytes))
            return ACErr::kBadLength;
        if (length > 0)
            AddEntropy(bytes, size_t(length));
        return 0;
    });
}

extern "C" int32_t HBCICryptRandomBytes(void* buffer, int32_t length)
{
    return RunEntry(__func__, [&] {
        if (length < 0 || (length > 0 && !buffer))
            return ACErr::kBadLength;
        if (length > 0)
            GetSystemRandomGenerator().GenerateBlock(static_cast<CryptoPP::byte*>(buffer), size_t(length));
        return 0;
    });
}

extern "C" int32_t HBCICryptRandomKey(void* key16)
{
    return RunEntry(__func__, [&] {
        // A null key buffer answers kMemFull here, but kBadLength in HBCICryptDeriveKey.
        if (!key16)
            return ACErr::kMemFull;
        const std::unique_ptr<HBCISecByteBlock> key(NewDESKey());
        std::memcpy(key16, key->data(), 16);
        return 0;
    });
}

extern "C" int32_t HBCICryptDeriveKey(const void* bytes, int32_t length, uint32_t counter, void* key16)
{
    return RunEntry(__func__, [&] {
        if (!key16 || length < 0 || (length > 0 && !bytes))
            return ACErr::kBadLength;
        const std::unique_ptr<HBCISecByteBlock> key(
            DeriveKeyFromPassword(static_cast<const unsigned char*>(bytes), uint32_t(length), counter));
        std::memcpy(key16, key->data(), 16);
        return 0;
    });
}

extern "C" int32_t HBCICryptHashPassword(const void* bytes, int32_t length, uint32_t seed, void* digest20)
{
    return RunEntry(__func__, [&] {
        if (!digest20 || length < 0 || (length > 0 && !bytes))
            return ACErr::kBadLength;
        CryptoPP::RIPEMD160 hash;
        // Written out by shifts, so the digest does not depend on the machine's byte order: seed
        // 0x01020304 is hashed as 01 02 03 04.
        const CryptoPP::byte seedBE[4] = {CryptoPP::byte(seed >> 24), CryptoPP::byte(seed >> 16),
                                          CryptoPP::byte(seed >> 8), CryptoPP::byte(seed)};
        if (length > 0)
            hash.Update(static_cast<const CryptoPP::byte*>(bytes), size_t(length));
        hash.Update(seedBE, sizeof seedBE);
        HBCISecByteBlock digest{uint32_t(CryptoPP::RIPEMD160::DIGESTSIZE)};
        hash.Final(digest.data());
        std::memcpy(digest20, digest.data(), digest.size());
        return 0;
    });
}

extern "C" int32_t HBCICryptSeededRandom(const void* seed, int32_t seedLength, int32_t outputLength, void* output)
{
    return RunEntry(__func__, [&] {
        if (seedLength < 0 || outputLength < 0 || (seedLength > 0 && !seed) || (outputLength > 0 && !output))
            return ACErr::kBadLength;
        // A fresh pool for each call keeps earlier calls and the system generator's state out of
        // the output.
        NoTimerRandomPool pool;
        pool.IncorporateEntropy(static_cast<const CryptoPP::byte*>(seed), size_t(seedLength));
        if (outputLength > 0)
            pool.GenerateBlock(static_cast<CryptoPP::byte*>(output), size_t(outputLength));
        return 0;
    });
}

extern "C" int32_t HBCICryptEncrypt(const void* bytes, int32_t length, const void* key16, int32_t* ioLength,
                                    void* output)
{
    return RunEntry(__func__, [&] {
        if (!key16 || !ioLength || length < 0 || (length > 0 && !bytes))
            return ACErr::kBadLength;
        const HBCISecByteBlock key(static_cast<const unsigned char*>(key16), 16);
        // The result is complete in its own block before output is written, so output may be the
        // same buffer as bytes.
        const std::unique_ptr<HBCISecByteBlock> result(
            EncryptDESEDE2(static_cast<const unsigned char*>(bytes), uint32_t(length), key));
        return CopyResult(*result, ioLength, output);
    });
}

extern "C" int32_t HBCICryptDecrypt(const void* bytes, int32_t length, const void* key16, int32_t* ioLength,
                                    void* output)
{
    return RunEntry(__func__, [&] {
        if (!key16 || !ioLength || length < 0 || (length > 0 && !bytes))
            return ACErr::kBadLength;
        const HBCISecByteBlock key(static_cast<const unsigned char*>(key16), 16);
        // If decryption throws, CopyResult is not reached and *ioLength still holds the caller's
        // capacity.
        const std::unique_ptr<HBCISecByteBlock> result(
            DecryptDESEDE2(static_cast<const unsigned char*>(bytes), uint32_t(length), key));
        return CopyResult(*result, ioLength, output);
    });
}
