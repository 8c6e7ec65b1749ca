// The key builder: segments in order, the alternate sequence, the position
// of a duplicates index, and what it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "UStoreDefinitions.h"

namespace {

// One row of the table: segments and duplicates describe the index, position is what a duplicates
// index appends, and keyRoom is the size of the buffer handed in, so a row can ask for a key that
// does not fit.
struct KeyCase {
    const char* name;
    std::vector<TISEGResource> segments;
    int16_t duplicates;
    int32_t position;
    size_t keyRoom;
    std::vector<uint8_t> expected; // empty: refused
};

TEST(KeyBuilder, BuildsTheKeysOfItsSegments)
{
    // Record: 2 store bytes, then "aB9z" and 0x10 0x20.
    const std::vector<uint8_t> record = {0xEE, 0xEE, 'a', 'B', '9', 'z', 0x10, 0x20};
    // 'a' (97) maps to 158 and 'B' (66) to 189; no byte maps to itself, so a mapped key cannot
    // pass for a plain one.
    std::array<uint16_t, 256> sequence{};
    for (int i = 0; i < 256; ++i)
        sequence[size_t(i)] = uint16_t(255 - i); // reverses the byte order
    // A segment is offset, length and mode, the offset counted from the record's start with the
    // store bytes included: {2, 2} is 'a' 'B' and {6, 2} is 0x10 0x20. In the refused rows, {6, 3}
    // would end at 9 in a record of 8 bytes, and four segment bytes with a four-byte position need
    // 8 where the buffer has 7.
    const KeyCase cases[] = {
        {"plain bytes", {{2, 2, kSegmentBytes}}, 0, 7, 16, {'a', 'B'}},
        {"segments in their order", {{6, 2, kSegmentBytes}, {2, 1, kSegmentBytes}}, 0, 7, 16, {0x10, 0x20, 'a'}},
        {"mode 32 maps through the sequence", {{2, 2, kSegmentAlternateSequence}}, 0, 7, 16,
         {uint8_t(255 - 'a'), uint8_t(255 - 'B')}},
        // The record's integers are in host (little-endian) order.
        {"mode 1 keys an integer most significant byte first", {{6, 2, kSegmentInteger}, {2, 1, kSegmentBytes}}, 0,
         7, 16, {0x20, 0x10, 'a'}},
        // 0x2010 keyed with its sign bit turned.
        {"mode 3 keys a signed integer with its sign bit turned", {{6, 2, kSegmentSignedInteger}}, 0, 7, 16,
         {0xA0, 0x10}},
        {"duplicates append the position big-endian", {{4, 1, kSegmentBytes}}, 1, 0x01020304, 16,
         {'9', 0x01, 0x02, 0x03, 0x04}},
        {"the high bound's position", {{4, 1, kSegmentBytes}}, 1, -1, 16, {'9', 0xFF, 0xFF, 0xFF, 0xFF}},
        {"the low bound's position", {{4, 1, kSegmentBytes}}, 1, 0, 16, {'9', 0, 0, 0, 0}},
        {"a segment past the record", {{6, 3, kSegmentBytes}}, 0, 0, 16, {}},
        {"a key longer than its buffer", {{2, 4, kSegmentBytes}}, 1, 0, 7, {}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TISEGResource> segments = c.segments;
        TIndexDefinition index;
        index.duplicates = c.duplicates;
        index.segmentCount = int16_t(segments.size());
        index.segments = segments.data();
        // The 0xAA fill makes a byte that is counted in the length but not written show up in the
        // comparison.
        std::vector<uint8_t> key(c.keyRoom, 0xAA);
        const size_t length = BuildIndexKey(index, sequence.data(), record, c.position, key);
        // A refusal returns length 0, which leaves the empty key the refused rows expect.
        key.resize(length);
        EXPECT_EQ(key, c.expected);
    }
}

// Signed keys sort as the numbers do, the negated dates of a descending
// key between their bounds -2147483647 and 0 among them.
TEST(KeyBuilder, SignedIntegersSortByNumber)
{
    // The values ascend, so their keys must too; vectors of bytes compare as unsigned from the
    // front. With the sign bit turned -1 is 7F FF FF FF and 0 is 80 00 00 00, while untouched
    // bytes would put -1 last.
    const int32_t values[] = {INT32_MIN + 1, -20260331, -20260301, -1, 0, 1, 20260301, INT32_MAX};
    TISEGResource segment{2, 4, kSegmentSignedInteger};
    TIndexDefinition index;
    index.segmentCount = 1;
    index.segments = &segment;
    std::vector<std::vector<uint8_t>> keys;
    for (int32_t value : values) {
        std::vector<uint8_t> record(6, 0);
        std::memcpy(record.data() + 2, &value, 4);
        std::vector<uint8_t> key(8);
        key.resize(BuildIndexKey(index, nullptr, record, 0, key));
        keys.push_back(key);
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end()) << "every value its own key";
}

TEST(KeyBuilder, KeyLengthCountsThePositionOfADuplicatesIndex)
{
    // Six and three segment bytes make 9, and the four bytes of the position make 13; the gap
    // between the two segments does not count.
    TISEGResource segments[2] = {{2, 6, kSegmentBytes}, {10, 3, kSegmentAlternateSequence}};
    TIndexDefinition index;
    index.segmentCount = 2;
    index.segments = segments;
    EXPECT_EQ(IndexKeyLength(index), 9u);
    index.duplicates = 1;
    EXPECT_EQ(IndexKeyLength(index), 13u);
}

TEST(KeyBuilder, AnAlternateSequenceMustFitOneByte)
{
    std::array<uint16_t, 256> sequence{};
    for (int i = 0; i < 256; ++i)
        sequence[size_t(i)] = uint16_t(i);
    EXPECT_TRUE(ValidAlternateSequence(sequence.data()));
    // 256 is the smallest value that needs a second byte, and one such entry is enough to refuse
    // the table.
    sequence[200] = 256;
    EXPECT_FALSE(ValidAlternateSequence(sequence.data()));
}

} // namespace
