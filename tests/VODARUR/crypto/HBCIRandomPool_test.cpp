/*
 * Checks two random generators that take a seed through IncorporateEntropy and give bytes through
 * GenerateBlock, which Draw wraps. The tests seed pools alike or with one difference, make the
 * calls under test and compare what is drawn next, so they rely on output that follows from the
 * seed and the earlier calls alone. One test covers the buffer side of OldRandomPool, where
 * storing and a non-blocking transfer are refused while a blocking transfer delivers bytes.
 */
#include "HBCIRandomPool.h"

#include <gtest/gtest.h>

#include <cryptopp/filters.h>

#include <vector>

namespace HBCIRandomPool_test {

namespace {
using Bytes = std::vector<unsigned char>;

Bytes Draw(CryptoPP::RandomNumberGenerator& pool, size_t n)
{
    Bytes out(n);
    pool.GenerateBlock(out.data(), n);
    return out;
}

Bytes Seed(size_t n, unsigned char start = 1)
{
    Bytes seed(n);
    // Steps of 7 give 1, 8, 15 and so on. As 7 and 256 share no factor, a value returns only after
    // 256 bytes.
    for (size_t i = 0; i < n; ++i)
        seed[i] = static_cast<unsigned char>(start + i * 7);
    return seed;
}
} // namespace

TEST(OldRandomPool, EqualSeedsGiveEqualOutputAndOneChangedByteAnother)
{
    const Bytes seed = Seed(20);
    OldRandomPool a, b, c;
    a.IncorporateEntropy(seed.data(), seed.size());
    b.IncorporateEntropy(seed.data(), seed.size());
    Bytes changed = seed;
    changed[19] ^= 1;
    c.IncorporateEntropy(changed.data(), changed.size());
    const Bytes outA = Draw(a, 100);
    EXPECT_EQ(outA, Draw(b, 100));
    EXPECT_NE(outA, Draw(c, 100));
}

TEST(OldRandomPool, RequestsJoinSeamlessly)
{
    const Bytes seed = Seed(20);
    OldRandomPool whole, pieces;
    whole.IncorporateEntropy(seed.data(), seed.size());
    pieces.IncorporateEntropy(seed.data(), seed.size());
    Bytes joined = Draw(pieces, 10);
    // With the first 10 bytes this makes 710, more than the 384-byte pool holds, so the join is
    // checked beyond one pool length too.
    const Bytes rest = Draw(pieces, 700);
    joined.insert(joined.end(), rest.begin(), rest.end());
    EXPECT_EQ(Draw(whole, 710), joined);
}

TEST(OldRandomPool, IncorporatingMoreThanThePoolStirsAndWrapsAround)
{
    // 400 bytes into a 384-byte pool: the last 16 are mixed in after a stir,
    // so the output differs from a pool that only saw the first 384.
    const Bytes seed = Seed(400);
    OldRandomPool full, first;
    full.IncorporateEntropy(seed.data(), seed.size());
    first.IncorporateEntropy(seed.data(), 384);
    EXPECT_NE(Draw(full, 32), Draw(first, 32));
}

TEST(OldRandomPool, IncorporatingAfterADrawStirsBeforeTheNextOne)
{
    const Bytes seed = Seed(20);
    OldRandomPool a, b;
    a.IncorporateEntropy(seed.data(), seed.size());
    b.IncorporateEntropy(seed.data(), seed.size());
    // Both pools draw the same 5 bytes first, which leaves the extra byte as their only
    // difference.
    Draw(a, 5);
    Draw(b, 5);
    const unsigned char extra = 0x42;
    a.IncorporateEntropy(&extra, 1);
    EXPECT_NE(Draw(a, 16), Draw(b, 16));
}

TEST(OldRandomPool, ZeroByteRequestChangesNothing)
{
    const Bytes seed = Seed(20);
    OldRandomPool a, b;
    a.IncorporateEntropy(seed.data(), seed.size());
    b.IncorporateEntropy(seed.data(), seed.size());
    Draw(a, 0);
    EXPECT_EQ(Draw(a, 40), Draw(b, 40));
}

TEST(OldRandomPool, StoreOperationsAreRefusedWithTheirTexts)
{
    OldRandomPool pool;
    const unsigned char byte = 1;
    try {
        pool.Put2(&byte, 1, 0, true);
        FAIL() << "Put2 accepted input";
    } catch (const CryptoPP::NotImplemented& e) {
        EXPECT_STREQ(e.what(), "RandomPool: Put2() is not supported by this store");
    }
    CryptoPP::ByteQueue queue;
    CryptoPP::lword begin = 0;
    try {
        pool.CopyRangeTo2(queue, begin, 10, CryptoPP::DEFAULT_CHANNEL, true);
        FAIL() << "CopyRangeTo2 copied";
    } catch (const CryptoPP::NotImplemented& e) {
        EXPECT_STREQ(e.what(), "RandomPool: CopyRangeTo2() is not supported by this store");
    }
    CryptoPP::lword count = 4;
    EXPECT_THROW(pool.TransferTo2(queue, count, CryptoPP::DEFAULT_CHANNEL, false), CryptoPP::NotImplemented);
    // TransferTo2 takes the count by reference and may have changed it, so it is set again before
    // the blocking call.
    count = 4;
    pool.TransferTo2(queue, count, CryptoPP::DEFAULT_CHANNEL, true);
    EXPECT_EQ(queue.MaxRetrievable(), 4u);
}

TEST(NoTimerRandomPool, OutputDependsOnlyOnTheSeed)
{
    const Bytes seed = Seed(16);
    NoTimerRandomPool a, b, c;
    a.IncorporateEntropy(seed.data(), seed.size());
    b.IncorporateEntropy(seed.data(), seed.size());
    // Starting at 2 makes the seed bytes 2, 9, 16 against 1, 8, 15.
    const Bytes other = Seed(16, 2);
    c.IncorporateEntropy(other.data(), other.size());
    const Bytes outA = Draw(a, 256);
    EXPECT_EQ(outA, Draw(b, 256));
    EXPECT_NE(outA, Draw(c, 256));
}

}  // namespace HBCIRandomPool_test
