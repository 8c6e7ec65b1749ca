/*
 * Converts between a list of resource entries and the bytes of a resource file. Writing makes two
 * passes: the first rejects bad entries and adds up the exact size, the second fills a buffer of
 * that size, so nothing is written unless the whole list is acceptable. Reading checks each count,
 * offset and length against the image before using it and gives up on the first error. Both
 * directions refuse a repeated (type, id) pair.
 */
#include "resources/ResourceFileFormat.h"

#include <set>
#include <utility>

namespace res {
namespace {

// Writes the high byte first whatever the machine's own order; the caller guarantees that the
// bytes from `at` lie inside the buffer.
void PutU16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v >> 8);
    out[at + 1] = static_cast<uint8_t>(v);
}
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
uint16_t GetU16(std::span<const uint8_t> in, size_t at) {
    return static_cast<uint16_t>((in[at] << 8) | in[at + 1]);
}
uint32_t GetU32(std::span<const uint8_t> in, size_t at) {
    return (uint32_t{in[at]} << 24) | (uint32_t{in[at + 1]} << 16) | (uint32_t{in[at + 2]} << 8) | in[at + 3];
}

} // namespace

std::string ResTypeText(ResType type) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[i] = static_cast<char>(type >> (24 - 8 * i));
    return text;
}

std::optional<std::vector<uint8_t>> WriteResourceImage(std::span<const ResourceEntry> entries,
                                                       std::string* error) {
    std::set<std::pair<ResType, int16_t>> seen;
    size_t size = kResourceFileHeaderSize + entries.size() * kResourceEntrySize;
    for (const ResourceEntry& entry : entries) {
        const std::string what = "'" + ResTypeText(entry.type) + "' " + std::to_string(entry.id);
        if (!seen.insert({entry.type, entry.id}).second) {
            if (error)
                *error = what + " is given twice";
            return std::nullopt;
        }
        if (entry.name && entry.name->size() > 255) {
            if (error)
                *error = what + " has a name longer than 255 bytes";
            return std::nullopt;
        }
        // A name costs its length byte plus its text: "AB" with 3 data bytes adds 1 + 2 + 3 = 6.
        size += (entry.name ? 1 + entry.name->size() : 0) + entry.data.size();
    }
    // Checked once for the total, so that the casts of offsets and lengths to 32 bits below cannot
    // lose anything.
    if (size > UINT32_MAX) {
        if (error)
            *error = "the resources exceed 4 GB";
        return std::nullopt;
    }
    // The zero fill supplies the reserved fields, and also the name offset 0 of an entry without a
    // name.
    std::vector<uint8_t> out(size);
    std::copy(std::begin(kResourceFileMagic), std::end(kResourceFileMagic), out.begin());
    PutU16(out, 4, kResourceFileVersion);
    PutU32(out, 8, static_cast<uint32_t>(entries.size()));
    // Next free byte after the entry table. With two entries it starts at 12 + 40 = 52; if the
    // first has the name "AB" and 3 data bytes, its length byte is at 52, its data at 55, and the
    // second entry continues at 58.
    size_t tail = kResourceFileHeaderSize + entries.size() * kResourceEntrySize;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ResourceEntry& entry = entries[i];
        const size_t at = kResourceFileHeaderSize + i * kResourceEntrySize;
        PutU32(out, at, entry.type);
        // Negative ids are stored as their 16-bit pattern, -1 as 0xFFFF, and the reader casts them
        // back.
        PutU16(out, at + 4, static_cast<uint16_t>(entry.id));
        // An empty name still gets an offset and a length byte of 0, which keeps it distinct from
        // no name at all.
        if (entry.name) {
            PutU32(out, at + 8, static_cast<uint32_t>(tail));
            out[tail++] = static_cast<uint8_t>(entry.name->size());
            std::copy(entry.name->begin(), entry.name->end(), out.begin() + static_cast<ptrdiff_t>(tail));
            tail += entry.name->size();
        }
        PutU32(out, at + 12, static_cast<uint32_t>(tail));
        PutU32(out, at + 16, static_cast<uint32_t>(entry.data.size()));
        std::copy(entry.data.begin(), entry.data.end(), out.begin() + static_cast<ptrdiff_t>(tail));
        tail += entry.data.size();
    }
    return out;
}

std::optional<std::vector<ResourceEntry>> ReadResourceImage(std::span<const uint8_t> image) {
    if (image.size() < kResourceFileHeaderSize ||
        !std::equal(std::begin(kResourceFileMagic), std::end(kResourceFileMagic), image.begin()) ||
        GetU16(image, 4) != kResourceFileVersion)
        return std::nullopt;
    const uint64_t count = GetU32(image, 8);
    // Dividing the available space avoids an overflowing product and bounds the reserve below: a
    // 52-byte image has room for (52 - 12) / 20 = 2 entries.
    if (count > (image.size() - kResourceFileHeaderSize) / kResourceEntrySize)
        return std::nullopt;
    std::vector<ResourceEntry> entries;
    entries.reserve(static_cast<size_t>(count));
    std::set<std::pair<ResType, int16_t>> seen;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = kResourceFileHeaderSize + i * kResourceEntrySize;
        ResourceEntry entry;
        entry.type = GetU32(image, at);
        entry.id = static_cast<int16_t>(GetU16(image, at + 4));
        if (!seen.insert({entry.type, entry.id}).second)
            return std::nullopt;
        const uint64_t nameOffset = GetU32(image, at + 8);
        if (nameOffset != 0) {
            // The offset must be tested first, because the second test reads the length byte
            // there. The sum is 64-bit and cannot wrap.
            if (nameOffset >= image.size() || nameOffset + 1 + image[nameOffset] > image.size())
                return std::nullopt;
            entry.name.emplace(reinterpret_cast<const char*>(image.data() + nameOffset + 1), image[nameOffset]);
        }
        const uint64_t dataOffset = GetU32(image, at + 12);
        const uint64_t dataLength = GetU32(image, at + 16);
        // Subtracting after the first test avoids overflow. An offset equal to the image size is
        // accepted for empty data.
        if (dataOffset > image.size() || dataLength > image.size() - dataOffset)
            return std::nullopt;
        entry.data.assign(image.begin() + static_cast<ptrdiff_t>(dataOffset),
                          image.begin() + static_cast<ptrdiff_t>(dataOffset + dataLength));
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace res
