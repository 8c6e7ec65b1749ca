/*
 * Checks memory streams over byte blocks: one that writes into a caller's block, one that owns its
 * block, and one that only reads. The cases follow three separate quantities, namely the storage
 * reserved, the size of the stream and the position, and show which calls move which of them.
 * Failures are compared by their kernel error code, with 0 standing for a call that returned. A
 * caller's block has its final length only after the stream over it is destroyed, so these cases
 * close the stream's scope before they look at the block.
 */
#include "HBCISecByteBlockStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CException_AC.h"
#include "HBCISecByteBlock.h"

namespace HBCISecByteBlockStream_test {

namespace {

// Gives 0 when the action returns, so a failure thrown with code 0 would look like success here.
// Exceptions of other types pass through and fail the test.
template <class F>
int32_t FailureCode(F&& action)
{
    try {
        action();
    } catch (const CException_AC& e) {
        return e.GetError();
    }
    return 0;
}

// The length comes from the block and not from a terminator, so zero bytes stay in the text and
// take part in comparisons.
std::string Text(const HBCISecByteBlock& block)
{
    return std::string(reinterpret_cast<const char*>(block.data()), block.size());
}

// The stream's storage capacity, found through CommitRange, which accepts a
// range exactly up to the end of the storage. Changes the stream's size, so
// call it last.
int32_t StorageCapacity(HBCISecByteBlockStream& stream)
{
    // The size never exceeds the storage, so the search can start there. Each accepted commit
    // raises the size by one; with 16 bytes of storage the call for 17 is refused and 16 is the
    // answer.
    int32_t capacity = stream.GetSize();
    while (FailureCode([&] { stream.CommitRange(0, capacity + 1); }) == 0)
        ++capacity;
    return capacity;
}

} // namespace

TEST(HBCISecByteBlockStream, StorageGrowsByAtLeastTheGrowStep)
{
    struct Case {
        int32_t capacity, growStep;
        std::vector<int32_t> writes;
        int32_t expectedCapacity;
    };
    // Storage that is too small grows by the larger of the grow step and the bytes the write
    // reaches beyond the stream's size. In the last row the first write makes 0 + 256 = 256 bytes;
    // the second needs 301, so 256 + max(256, 300) = 556.
    const Case cases[] = {
        {16, 16, {20}, 36},        // 16 + max(16, 20)
        {16, 16, {10, 10}, 32},    // the second write misses 4 of storage, 10 of stream
        {16, 0, {10, 10}, 26},     // grow step 0: exactly the bytes the write is missing
        {16, 4, {10, 10}, 26},
        {16, 16, {8, 8}, 16},      // fits: no growth
        {0, 0, {5}, 5},
        {0, 256, {1, 300}, 556},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.capacity << "/" << c.growStep << " -> " << c.expectedCapacity);
        TempHBCISecByteBlockStream stream(c.capacity, c.growStep);
        std::string written;
        for (int32_t n : c.writes) {
            // The letter depends on the offset at which the part starts, so parts that land in the
            // wrong place or overwrite each other change the text. Two writes of 10 give ten times
            // 'a' and then ten times 'k'.
            const std::string part(static_cast<size_t>(n), static_cast<char>('a' + written.size() % 26));
            stream.Write(part.data(), n);
            written += part;
        }
        EXPECT_EQ(stream.GetSize(), static_cast<int32_t>(written.size()));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.GetBuffer()), written.size()), written);
        // Probing the capacity raises the size up to the end of the storage, so the size is noted
        // first and set back before the block is compared.
        const int32_t size = stream.GetSize();
        EXPECT_EQ(StorageCapacity(stream), c.expectedCapacity);
        stream.SetSize(size);
        // Trimmed on request: exactly the bytes written.
        EXPECT_EQ(Text(*stream.GetSecByteBlock()), written);
    }
}

TEST(HBCISecByteBlockStream, WriteReadBackAndEndOfData)
{
    TempHBCISecByteBlockStream stream(16, 16);
    stream.Write("WXYZ", 4);
    stream.SetPosition(0);
    char buffer[4] = {};
    stream.Read(buffer, 4);
    EXPECT_EQ(std::string(buffer, 4), "WXYZ");
    EXPECT_EQ(FailureCode([&] { stream.Read(buffer, 1); }), 301);

    // A position equal to the size is allowed and one beyond it is not. A refused call leaves the
    // old position in place.
    EXPECT_EQ(FailureCode([&] { stream.SetPosition(5); }), 301);
    EXPECT_EQ(stream.GetPosition(), 4);
    EXPECT_EQ(FailureCode([&] { stream.SetPosition(-1); }), 300);
    EXPECT_EQ(stream.GetPosition(), 4);

    // A short read delivers what is there.
    stream.SetPosition(2);
    char more[6] = {'-', '-', '-', '-', '-', '-'};
    EXPECT_EQ(FailureCode([&] { stream.Read(more, 6); }), 301);
    EXPECT_EQ(std::string(more, 6), "YZ----");
    EXPECT_EQ(stream.GetPosition(), 4);

    // Overwrite in the middle, then past the end.
    stream.SetPosition(3);
    stream.Write("abc", 3);
    EXPECT_EQ(Text(*stream.GetSecByteBlock()), "WXYabc");
}

TEST(HBCISecByteBlockStream, SetSizeWipesWhatItCutsOff)
{
    TempHBCISecByteBlockStream stream(16, 16);
    stream.Write("WXYZ", 4);
    stream.SetSize(2);
    EXPECT_EQ(stream.GetSize(), 2);
    // The position stood at 4, beyond the new end, and is pulled back to it.
    EXPECT_EQ(stream.GetPosition(), 2);
    // ReserveAt returns the storage without changing the size, which makes the two bytes behind
    // the new end visible. The 16 bytes of storage suffice, so this is still the memory that held
    // "YZ".
    const unsigned char* storage = stream.ReserveAt(0, 4);
    EXPECT_EQ(storage[0], 'W');
    EXPECT_EQ(storage[2], 0);
    EXPECT_EQ(storage[3], 0);

    // A size beyond the storage replaces it by exactly that much, zero-filled.
    stream.SetSize(40);
    EXPECT_EQ(stream.GetSize(), 40);
    EXPECT_EQ(stream.GetPosition(), 2);
    EXPECT_EQ(stream.GetBuffer()[39], 0);
    // The grow step of 16 plays no part when SetSize enlarges the storage.
    EXPECT_EQ(StorageCapacity(stream), 40);
    EXPECT_EQ(FailureCode([&] { stream.SetSize(-1); }), -32001);
}

TEST(HBCISecByteBlockStream, NegativeAndTooLargeLengthsAreBadLength)
{
    TempHBCISecByteBlockStream stream(16, 16);
    stream.Write("ab", 2);
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(FailureCode([&] { stream.Write("x", -1); }), -32001);
    EXPECT_EQ(FailureCode([&] { stream.ReserveAt(-1, 2); }), -32001);
    EXPECT_EQ(FailureCode([&] { stream.ReserveAt(0, -2); }), -32001);
    // The end of this range, the maximum plus 1, does not fit into 32 bits, so the sum must not be
    // formed before the range is refused.
    EXPECT_EQ(FailureCode([&] { stream.ReserveAt(kMax, 1); }), -32001);
    EXPECT_EQ(FailureCode([&] { stream.CommitRange(-1, 0); }), -32001);
    EXPECT_EQ(FailureCode([&] { stream.CommitRange(0, -1); }), -32001);
    EXPECT_EQ(FailureCode([&] { TempHBCISecByteBlockStream(-1, 16); }), -32001);
    EXPECT_EQ(FailureCode([&] { TempHBCISecByteBlockStream("x", -1, 16); }), -32001);
    char buffer[2];
    EXPECT_EQ(FailureCode([&] { stream.Read(buffer, -1); }), -32001);
    // Failed calls changed nothing.
    EXPECT_EQ(stream.GetSize(), 2);
    EXPECT_EQ(stream.GetPosition(), 2);
    EXPECT_EQ(Text(*stream.GetSecByteBlock()), "ab");
}

TEST(HBCISecByteBlockStream, ReserveAndCommit)
{
    // With a grow step of 0 the storage is exactly 8 bytes, so a commit of 9 lies just past it.
    TempHBCISecByteBlockStream stream(8, 0);
    stream.Write("ab", 2);
    EXPECT_EQ(FailureCode([&] { stream.CommitRange(0, 9); }), 301);
    EXPECT_EQ(stream.GetSize(), 2);
    EXPECT_EQ(stream.GetPosition(), 2);

    // A producer writes straight into the storage, then commits.
    unsigned char* room = stream.ReserveAt(2, 20);
    std::memcpy(room, "cdefghijklmnopqrstuv", 20);
    EXPECT_EQ(stream.GetSize(), 2);
    // Only five of the twenty bytes are committed. The size becomes 7, and the position goes to
    // the start of the range, so the next read delivers what was committed.
    stream.CommitRange(2, 5);
    EXPECT_EQ(stream.GetSize(), 7);
    EXPECT_EQ(stream.GetPosition(), 2);
    char buffer[5] = {};
    stream.Read(buffer, 5);
    EXPECT_EQ(std::string(buffer, 5), "cdefg");

    // Committing inside the stream only moves the position.
    stream.CommitRange(0, 3);
    EXPECT_EQ(stream.GetSize(), 7);
    EXPECT_EQ(stream.GetPosition(), 0);
    // The bytes beyond the size of 7 are still in the storage from the copy above, so a wider
    // commit brings them into the stream.
    stream.CommitRange(0, 22);
    EXPECT_EQ(Text(*stream.GetSecByteBlock()), "abcdefghijklmnopqrstuv");
}

TEST(HBCISecByteBlockStream, CallersBlockHoldsExactlyTheBytesWritten)
{
    HBCISecByteBlock block;
    {
        HBCISecByteBlockStream stream(block, 64);
        stream.WriteStdString("Hello, ");
        stream.WriteStdString("world");
        // While the stream lives, the block is the whole storage of 64 bytes and not just the 12
        // written.
        EXPECT_EQ(block.size(), 64u);
    }
    EXPECT_EQ(Text(block), "Hello, world");

    {
        HBCISecByteBlockStream stream(block, 0);
        EXPECT_EQ(stream.GetSize(), 12);
        // A stream over a filled block starts at its front, so a write replaces bytes instead of
        // appending. "J" turns the text into "Jello, world", which SetSize then cuts.
        EXPECT_EQ(stream.GetPosition(), 0);
        stream.Write("J", 1);
        stream.SetSize(5);
    }
    EXPECT_EQ(Text(block), "Jello");
}

// A message of megabytes written piece by piece, with small and no grow
// steps and into a caller's block: the storage moves many times under the
// writes, a few of which go back over bytes already written, and every byte
// arrives where it was written.
TEST(HBCISecByteBlockStream, MegabytesWrittenInPiecesAllArrive)
{
    std::string expected;
    // The product wraps around in unsigned arithmetic, which gives numbers without an obvious
    // pattern, so that pieces written to a wrong place do not match by chance.
    for (uint32_t i = 0; expected.size() < 3'000'000; ++i)
        expected += std::to_string(i * 2654435761u) + (i % 13 == 0 ? "\n" : ",");
    const auto writeAll = [&](HBCISecByteBlockStream& stream) {
        std::size_t at = 0;
        // The piece lengths run 1, 8, 57, 400, 2801, 4599 and so on, always between 1 and 5003, so
        // the writes meet the end of the storage at changing distances.
        for (std::size_t piece = 1; at < expected.size(); piece = piece * 7 % 5003 + 1) {
            const std::size_t n = std::min(piece, expected.size() - at);
            stream.Write(expected.data() + at, static_cast<int32_t>(n));
            at += n;
            if (piece % 11 == 0) {
                // Back over the last bytes, then on at the end.
                const int32_t back = static_cast<int32_t>(std::min<std::size_t>(at, 100));
                // After each write the position equals the bytes written so far. The same bytes
                // are written again, which brings the position back to the end without changing
                // the content.
                stream.SetPosition(stream.GetPosition() - back);
                stream.Write(expected.data() + at - back, back);
            }
        }
    };
    for (const int32_t growStep : {0, 1024}) {
        SCOPED_TRACE(testing::Message() << "grow step " << growStep);
        TempHBCISecByteBlockStream temp(16, growStep);
        writeAll(temp);
        EXPECT_EQ(temp.GetSize(), static_cast<int32_t>(expected.size()));
        // Compared as a bool, so that a mismatch does not print megabytes of text.
        ASSERT_TRUE(Text(*temp.GetSecByteBlock()) == expected);

        HBCISecByteBlock block;
        {
            HBCISecByteBlockStream stream(block, growStep);
            writeAll(stream);
        }
        ASSERT_TRUE(Text(block) == expected);
    }
}

TEST(TempHBCISecByteBlockStream, Construction)
{
    TempHBCISecByteBlockStream copy("abc", 3, 16);
    EXPECT_EQ(copy.GetSize(), 3);
    EXPECT_EQ(copy.GetPosition(), 0);
    EXPECT_EQ(Text(*copy.GetSecByteBlock()), "abc");

    // A null source with a length asks for that many zero bytes and is no error.
    TempHBCISecByteBlockStream zeros(nullptr, 3, 16);
    EXPECT_EQ(Text(*zeros.GetSecByteBlock()), std::string(3, '\0'));

    // The block comes from new and is not deleted here, because the stream takes it over.
    auto* given = new HBCISecByteBlock(reinterpret_cast<const unsigned char*>("xyz"), 3);
    TempHBCISecByteBlockStream owning(given, 16);
    EXPECT_EQ(owning.GetSize(), 3);
    // The stream starts at position 0, so appending needs a move to the end first.
    owning.SetPosition(3);
    owning.Write("!", 1);
    EXPECT_EQ(Text(*owning.GetSecByteBlock()), "xyz!");
}

TEST(TempHBCISecByteBlockStream, DetachHandsOverTheBlock)
{
    TempHBCISecByteBlockStream stream(16, 16);
    stream.Write("0123456789", 10);
    stream.SetPosition(4);
    // The caller owns the detached block and has to delete it.
    std::unique_ptr<HBCISecByteBlock> block(stream.DetachSecByteBlock());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Text(*block), "0123456789");
    EXPECT_EQ(stream.GetSize(), 0);
    // Detaching leaves the position alone, even though it now lies beyond the size of 0. Later
    // calls fail with 100 whatever the position is.
    EXPECT_EQ(stream.GetPosition(), 4);
    EXPECT_EQ(FailureCode([&] { stream.Write("x", 1); }), 100);
    EXPECT_EQ(FailureCode([&] { stream.GetBuffer(); }), 100);
    stream.SetPosition(0);
    EXPECT_EQ(FailureCode([&] { stream.Write("x", 1); }), 100);
    EXPECT_EQ(stream.DetachSecByteBlock(), nullptr);
    // The stream dies without touching the block it gave away.
}

TEST(HBCIReadStream, ReadsInPlaceAndRefusesWrites)
{
    const unsigned char data[] = {1, 2, 3, 4, 5};
    HBCIReadStream stream(data, 5);
    // The stream points at the caller's array itself, so the array has to outlive it.
    EXPECT_EQ(stream.GetBuffer(), data);
    EXPECT_EQ(stream.GetSize(), 5);
    stream.SetPosition(1);
    // Two bytes are read with the low one first: 2 and 3 give 0x0302.
    EXPECT_EQ(stream.ReadShort(), 0x0302);
    EXPECT_EQ(FailureCode([&] { stream.Write("x", 1); }), 521);
    EXPECT_EQ(FailureCode([&] { stream.Write("x", 0); }), 521);
    EXPECT_EQ(FailureCode([&] { stream.SetSize(2); }), 521);
    EXPECT_EQ(stream.GetSize(), 5);
    EXPECT_EQ(stream.GetPosition(), 3);
    // Two bytes remain and four are needed. The read fails and still uses up the rest, which
    // leaves the position at the end.
    EXPECT_EQ(FailureCode([&] { stream.ReadLong(); }), 301);
    EXPECT_EQ(stream.GetPosition(), 5);

    HBCISecByteBlock block(data, 5);
    HBCIReadStream overBlock(block);
    EXPECT_EQ(overBlock.GetBuffer(), block.data());
    HBCIReadStream overPointer(&block);
    EXPECT_EQ(overPointer.GetSize(), 5);
}

TEST(HBCIReadStream, MissingDataFailsWithNoData)
{
    const HBCISecByteBlock empty;
    EXPECT_EQ(FailureCode([&] { HBCIReadStream stream(empty); }), 100);
    EXPECT_EQ(FailureCode([&] { HBCIReadStream stream(static_cast<const HBCISecByteBlock*>(nullptr)); }), 100);
    EXPECT_EQ(FailureCode([&] { HBCIReadStream stream(nullptr, 3); }), 100);
}

TEST(HBCISecByteBlockStream, OperationsCheckTheImplementationClass)
{
    HBCISecByteBlock block(4);
    HBCISecByteBlockStream plain(block, 16);
    TempHBCISecByteBlockStream temp(4, 16);
    const unsigned char data[] = {1};
    HBCIReadStream reader(data, 1);

    // Lend each stream a foreign implementation object while its own stays
    // alive for its typed pointer.
    auto lend = [](CStream_AC& stream, CStreamRep_AC* foreign, auto&& check) {
        CStreamRep_AC* own = stream.GetStreamRep();
        // SetStreamRep gives up the stream's hold on its own object, so one more reference keeps
        // that alive. The Release at the end balances it once the object is back in place.
        MRefCountable_AC::Retain(own);
        stream.SetStreamRep(foreign);
        check();
        stream.SetStreamRep(own);
        MRefCountable_AC::Release(own);
    };
    lend(plain, reader.GetStreamRep(), [&] {
        EXPECT_EQ(FailureCode([&] { plain.GetBuffer(); }), -32587);
        EXPECT_EQ(FailureCode([&] { plain.GetSecByteBlock(); }), -32587);
        EXPECT_EQ(FailureCode([&] { plain.ReserveAt(0, 1); }), -32587);
        EXPECT_EQ(FailureCode([&] { plain.CommitRange(0, 1); }), -32587);
    });
    // A temporary stream accepts the plain implementation for GetBuffer, while the calls that hand
    // out its block insist on its own class.
    lend(temp, plain.GetStreamRep(), [&] {
        EXPECT_EQ(FailureCode([&] { temp.DetachSecByteBlock(); }), -32587);
        EXPECT_EQ(FailureCode([&] { temp.GetSecByteBlock(); }), -32587);
        EXPECT_EQ(FailureCode([&] { temp.GetBuffer(); }), 0);
    });
    lend(reader, plain.GetStreamRep(), [&] { EXPECT_EQ(FailureCode([&] { reader.GetBuffer(); }), -32587); });
}

TEST(HBCISecByteBlockStream, CopyBetweenMemoryStreams)
{
    // The pattern repeats after 251 bytes, which does not divide the chunk size of 1024, so chunks
    // that were swapped or shifted would show.
    std::vector<unsigned char> bytes(3000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i % 251);
    HBCIReadStream source(bytes.data(), static_cast<int32_t>(bytes.size()));
    TempHBCISecByteBlockStream target(256, 256);
    // The two numbers are start and end, with the end not included: 2900 - 100 gives 2800 bytes.
    CopyStreamRange(source, target, 100, 2900, 1024, nullptr, nullptr);
    const HBCISecByteBlock* block = target.GetSecByteBlock();
    ASSERT_EQ(block->size(), 2800u);
    EXPECT_EQ(std::memcmp(block->data(), bytes.data() + 100, 2800), 0);

    // Through a window the source is no longer one piece of memory: chunks.
    source.SetPosition(1000);
    CLimitedStream window(source, 1500);
    EXPECT_EQ(window.GetBuffer(), nullptr);
    TempHBCISecByteBlockStream chunked(0, 0);
    // The window is addressed with the positions of its source, so its 1500 bytes run from 1000 to
    // 2500.
    CopyStreamRange(window, chunked, 1000, 2500, 1024, nullptr, nullptr);
    ASSERT_EQ(chunked.GetSize(), 1500);
    EXPECT_EQ(std::memcmp(chunked.GetBuffer(), bytes.data() + 1000, 1500), 0);
}

}  // namespace HBCISecByteBlockStream_test
