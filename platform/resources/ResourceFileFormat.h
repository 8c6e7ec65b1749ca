// The resource file: our own container of (type, id, name, data) entries.
// All numbers are big-endian. The data themselves are stored as given (the
// application's resources are big-endian records, converted when read).
//
//   header, 12 bytes:  "ZRSF", version (u16, 1), 0 (u16), entry count (u32)
//   entries, 20 bytes each, in the order written:
//     type (4 bytes), id (i16), 0 (u16), name offset (u32, 0 for no name),
//     data offset (u32), data length (u32)
//   then the names (a length byte and that many bytes each) and the data.
//
// Offsets count from the start of the file; a reader checks every offset and
// length against the file size.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace res {

using ResType = uint32_t;

// "STR#" -> 'STR#' as a 32-bit number; `code` must be 4 bytes long.
constexpr ResType MakeResType(std::string_view code) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}
std::string ResTypeText(ResType type);

inline constexpr char kResourceFileMagic[4] = {'Z', 'R', 'S', 'F'};
inline constexpr uint16_t kResourceFileVersion = 1;
inline constexpr size_t kResourceFileHeaderSize = 12;
inline constexpr size_t kResourceEntrySize = 20;

struct ResourceEntry {
    ResType type = 0;
    int16_t id = 0;
    std::optional<std::string> name; // at most 255 bytes
    std::vector<uint8_t> data;
};

// The file image of `entries`. An entry with a name over 255 bytes or a
// duplicate (type, id) gives std::nullopt and the reason in `error`.
std::optional<std::vector<uint8_t>> WriteResourceImage(std::span<const ResourceEntry> entries,
                                                       std::string* error);

// The entries of a file image; std::nullopt when the image is not a whole,
// well-formed resource file (bad magic or version, an offset or length beyond
// the image, a duplicate (type, id)).
std::optional<std::vector<ResourceEntry>> ReadResourceImage(std::span<const uint8_t> image);

} // namespace res
