// Small resource images for fuzz targets that read the application's code
// maps, tag texts and string lists, built in memory so that a target needs
// no resource file: big-endian counts and values as the resource files
// keep them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <span>
#include <string>
#include <vector>

#include "resources/ResourceFileFormat.h"
#include "resources/ResourceManager.h"

namespace fuzzres {

inline void PutBig16(std::vector<uint8_t>& bytes, int32_t value)
{
    bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
    bytes.push_back(static_cast<uint8_t>(value & 0xFF));
}

// A 'PMAP' or 'TMAP': a count, then pairs of 16-bit values.
inline std::vector<uint8_t> PairMap(std::initializer_list<std::pair<int16_t, int16_t>> pairs)
{
    std::vector<uint8_t> bytes;
    PutBig16(bytes, static_cast<int32_t>(pairs.size()));
    for (const auto& [first, second] : pairs) {
        PutBig16(bytes, first);
        PutBig16(bytes, second);
    }
    return bytes;
}

// A 'TAGs': a count, then per tag its number and a length-prefixed text,
// padded to an even length.
inline std::vector<uint8_t> TagTexts(std::initializer_list<std::pair<int16_t, std::string_view>> tags)
{
    std::vector<uint8_t> bytes;
    PutBig16(bytes, static_cast<int32_t>(tags.size()));
    for (const auto& [tag, text] : tags) {
        PutBig16(bytes, tag);
        bytes.push_back(static_cast<uint8_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        if (bytes.size() % 2 != 0)
            bytes.push_back(0);
    }
    return bytes;
}

// A 'STR#': a count, then length-prefixed texts.
inline std::vector<uint8_t> StringList(std::initializer_list<std::string_view> strings)
{
    std::vector<uint8_t> bytes;
    PutBig16(bytes, static_cast<int32_t>(strings.size()));
    for (const std::string_view text : strings) {
        bytes.push_back(static_cast<uint8_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    return bytes;
}

// Opens the resources as a file of their own on top of the chain; a target
// that cannot have them stops.
inline void OpenResources(const std::vector<res::ResourceEntry>& entries)
{
    std::string error;
    const auto image = res::WriteResourceImage(std::span(entries), &error);
    if (!image || res::OpenResImage(*image) <= 0)
        std::abort();
}

} // namespace fuzzres
