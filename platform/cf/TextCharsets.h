// Character sets of documents from outside (XML files in any encoding they
// declare or mark) by small integer identifiers, their IANA names, and their
// conversion to UTF-8. Conversion goes through the C library's iconv; SCSU
// and BOCU-1, which it lacks, through ICU. Conversions are strict: a byte
// sequence that is not valid in the charset fails the whole conversion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cf {

using CharsetID = int32_t;

// No charset recognised.
inline constexpr CharsetID kCharsetNone = -1;
// The charsets a document can announce by its first bytes or mark; further
// charsets known by name follow these in the table.
inline constexpr CharsetID kCharsetUTF8 = 0;
inline constexpr CharsetID kCharsetUTF16 = 1; // byte order from a mark, else big-endian
inline constexpr CharsetID kCharsetUTF16BE = 2;
inline constexpr CharsetID kCharsetUTF16LE = 3;
inline constexpr CharsetID kCharsetUTF32 = 4;
inline constexpr CharsetID kCharsetUTF32BE = 5;
inline constexpr CharsetID kCharsetUTF32LE = 6;
inline constexpr CharsetID kCharsetUTF7 = 7;
inline constexpr CharsetID kCharsetUTF1 = 8; // known by name, no converter on this system
inline constexpr CharsetID kCharsetEBCDIC037 = 9;
inline constexpr CharsetID kCharsetSCSU = 10;
inline constexpr CharsetID kCharsetBOCU1 = 11;
inline constexpr CharsetID kCharsetGB18030 = 12;
inline constexpr CharsetID kCharsetISOLatin1 = 13;

// The charset of an IANA name or alias, compared without regard to ASCII
// case; kCharsetNone for a name the table does not hold.
CharsetID CharsetFromIANAName(std::string_view name);
// The preferred IANA name; "" for an identifier outside the table.
std::string_view CharsetIANAName(CharsetID charset);

// The bytes in `charset` as UTF-8 (a byte-order mark is converted like any
// character). std::nullopt when the bytes are not valid in the charset, the
// charset has no converter here, or the identifier is unknown. With
// `leadingPart` the bytes are the start of a longer text: a character cut off
// at their end is left out instead of failing the conversion.
std::optional<std::string> ConvertCharsetToUTF8(std::string_view bytes, CharsetID charset, bool leadingPart = false);

// Compares two texts by the German collation of ICU (the user's texts
// are German): negative, 0 or positive. Texts that collate equal but differ
// in their code units are ordered by the code units, so only equal texts
// answer 0.
int CompareLocalizedText(std::u16string_view a, std::u16string_view b);

} // namespace cf
