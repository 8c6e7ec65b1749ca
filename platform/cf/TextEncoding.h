// Text encodings of the kernel and the wire: Mac OS Roman (the kernel's own
// 8-bit text), ISO 8859-1 (the HBCI wire), ISO 8859-15, Windows code page
// 1252, UTF-8 and UTF-16. Text objects are UTF-16 code-unit strings
// (std::u16string). Every conversion is strict: a byte sequence that is not
// valid in the source encoding, or a character that the target encoding
// lacks, makes the whole conversion fail; nothing is replaced or dropped.
// The tables are our own, so results do not depend on the C library's
// converters or the process locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cf {

enum class Encoding : uint32_t {
    MacRoman,      // Mac OS Roman; 0xF0 is U+F8FF, 0xDB is U+20AC, 0xC6 is U+2206
    ISOLatin1,     // ISO 8859-1: byte b is U+00bb
    ISOLatin9,     // ISO 8859-15
    WindowsCP1252, // Windows-1252; 0x81, 0x8D, 0x8F, 0x90 and 0x9D are undefined
    UTF8,          // UTF-8 without byte-order mark handling (a BOM is a character)
    UTF16,         // UTF-16 code units in host byte order, two bytes each
};

// True for the four single-byte encodings.
bool IsEightBit(Encoding encoding);

// The character of one byte in an 8-bit encoding; std::nullopt when the byte
// is undefined there (only CP1252 has such bytes) or the encoding is not 8-bit.
std::optional<char16_t> DecodeByte(Encoding encoding, uint8_t byte);

// The byte of one code point in an 8-bit encoding; std::nullopt when the
// encoding lacks the character or is not 8-bit.
std::optional<uint8_t> EncodeCodePoint(Encoding encoding, char32_t codePoint);

// Mac OS Roman decoding is total: every byte has a character.
char16_t MacRomanToUnicode(uint8_t byte);
std::optional<uint8_t> UnicodeToMacRoman(char32_t codePoint);

// Bytes in `from` to a text object. std::nullopt when the bytes are not valid
// in `from`: an undefined CP1252 byte; malformed, overlong, surrogate or
// out-of-range UTF-8; an odd number of UTF-16 bytes. UTF-16 input is taken as
// it is (unpaired surrogates included).
std::optional<std::u16string> DecodeText(std::string_view bytes, Encoding from);

// A text object to bytes in `to`. std::nullopt when a character cannot be
// expressed in `to` (for UTF-8 also an unpaired surrogate).
std::optional<std::string> EncodeText(std::u16string_view text, Encoding to);

// DecodeText followed by EncodeText.
std::optional<std::string> ConvertText(std::string_view bytes, Encoding from, Encoding to);

// Locale-free upper-casing with the full (multi-character) mappings, so that
// "ß" becomes "SS" and "ﬁ" "FI". Covered: Basic Latin, Latin-1 Supplement,
// Latin Extended-A, U+0192, the Greek letters U+0386-U+03CE and the Latin
// ligatures U+FB00-FB06, which includes every character that Mac OS Roman,
// ISO 8859-1/-15 and CP1252 can hold. Other characters stay as they are.
std::u16string UpperCase(std::u16string_view text);

// The upper-case form of one code point; more than one code point for the
// full mappings. Returns the number of code points written to `out` (1 to 3).
int UpperCaseCodePoint(char32_t codePoint, char32_t out[3]);

// Literal comparison by UTF-16 code units, a proper prefix sorting first:
// -1, 0 or 1.
int CompareUTF16(std::u16string_view a, std::u16string_view b);

} // namespace cf
