/*
 * Turns a record into an index key whose plain byte order is the wanted sort order, by joining its
 * converted segments and, for indexes with duplicates, the record's position. BuildIndexKey relies
 * on IndexKeyLength for the room needed, and answers 0 when the key cannot be built.
 */
#include "UStoreDefinitions.h"

#include <algorithm>
#include <bit>

size_t IndexKeyLength(const TIndexDefinition& index)
{
    size_t length = 0;
    for (int16_t i = 0; i < index.segmentCount; ++i)
        length += static_cast<size_t>(std::max<int16_t>(index.segments[i].length, 0));
    if (index.duplicates == 1)
        length += kPositionKeyBytes;
    return length;
}

size_t BuildIndexKey(const TIndexDefinition& index, const uint16_t* sequence, std::span<const uint8_t> record,
                     int32_t position, std::span<uint8_t> key)
{
    if (IndexKeyLength(index) > key.size())
        return 0;
    size_t length = 0;
    for (int16_t i = 0; i < index.segmentCount; ++i) {
        const TSegmentDefinition& segment = index.segments[i];
        // Negative values are refused before the casts, which would turn them into huge sizes.
        // Earlier segments may already be in `key` when this answers 0.
        if (segment.offset < 0 || segment.length < 0 ||
            static_cast<size_t>(segment.offset) + static_cast<size_t>(segment.length) > record.size())
            return 0;
        const uint8_t* from = record.data() + segment.offset;
        uint8_t* to = key.data() + length;
        if (segment.mode == kSegmentAlternateSequence && sequence != nullptr) {
            for (int16_t b = 0; b < segment.length; ++b)
                to[b] = static_cast<uint8_t>(sequence[from[b]]);
        } else if (segment.mode == kSegmentInteger || segment.mode == kSegmentSignedInteger) {
            // Bytes are compared from the first on, so the most significant must lead: a four-byte
            // 258, stored as 02 01 00 00, becomes 00 00 01 02.
            if (std::endian::native == std::endian::little)
                std::reverse_copy(from, from + segment.length, to);
            else
                std::copy(from, from + segment.length, to);
            // Flipping the sign bit puts negatives first: -1 becomes 7F FF FF FF and 1 becomes 80
            // 00 00 01.
            if (segment.mode == kSegmentSignedInteger && segment.length > 0)
                to[0] ^= 0x80;
        } else {
            std::copy(from, from + segment.length, to);
        }
        length += static_cast<size_t>(segment.length);
    }
    // The position, high byte first, keeps equal values distinct and orders them by position.
    if (index.duplicates == 1) {
        const auto value = static_cast<uint32_t>(position);
        key[length] = static_cast<uint8_t>(value >> 24);
        key[length + 1] = static_cast<uint8_t>(value >> 16);
        key[length + 2] = static_cast<uint8_t>(value >> 8);
        key[length + 3] = static_cast<uint8_t>(value);
        length += kPositionKeyBytes;
    }
    return length;
}

bool ValidAlternateSequence(const uint16_t* sequence)
{
    // Reads 256 weights. BuildIndexKey keeps just the low byte, so 0x141 would sort as 0x41.
    return std::all_of(sequence, sequence + 256, [](uint16_t weight) { return weight <= 0xFF; });
}
