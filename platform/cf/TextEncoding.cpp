/*
 * Converts text between byte encodings with UTF-16 as the common middle form: a conversion decodes
 * into UTF-16 and encodes from there. The 8-bit encodings share one byte-to-character function,
 * and the tables for the way back are built from it, so both directions agree. Input that has no
 * counterpart gives no value instead of a substitute character. Upper-casing and comparison work
 * on the same UTF-16 text with fixed rules and do not consult the locale.
 */
#include "cf/TextEncoding.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace cf {
namespace {

// Upper halves (0x80-0xFF) of the 8-bit encodings; the lower halves are
// ASCII in all four. 0 marks a byte without a character.
constexpr std::array<char16_t, 128> kMacRomanHigh = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Only 0x80 to 0x9F need a table, as the rest of CP1252 equals ISO 8859-1. The bytes 0x81, 0x8D,
// 0x8F, 0x90 and 0x9D have no character.
constexpr std::array<char16_t, 32> kCP1252Range80 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The eight bytes in which ISO 8859-15 differs from ISO 8859-1.
constexpr std::array<std::pair<uint8_t, char16_t>, 8> kLatin9Changes = {{
    {0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
    {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178},
}};

// The single source for both directions of the 8-bit encodings. A result of 0 for a byte other
// than 0 means that it has no character, so callers must tell it from a real NUL.
char16_t EightBitChar(Encoding encoding, uint8_t byte)
{
    if (byte < 0x80)
        return byte;
    switch (encoding) {
    case Encoding::MacRoman:
        return kMacRomanHigh[byte - 0x80];
    case Encoding::ISOLatin1:
        return byte;
    case Encoding::ISOLatin9:
        for (const auto& [b, c] : kLatin9Changes)
            if (b == byte)
                return c;
        // Bytes outside the list of changes have the value of their character, as in ISO 8859-1.
        return byte;
    case Encoding::WindowsCP1252:
        return byte < 0xA0 ? kCP1252Range80[byte - 0x80] : char16_t(byte);
    default:
        return 0;
    }
}

// Reverse table of one 8-bit encoding's upper half, sorted by character.
struct ReverseTable {
    std::vector<std::pair<char16_t, uint8_t>> entries;

    // Decodes each upper byte and stores the pair the other way round. Bytes without a character
    // are left out, which leaves 123 entries for CP1252. In ISO 8859-15 the byte 0xA4 decodes to
    // U+20AC, so U+00A4 gets no entry and cannot be encoded.
    explicit ReverseTable(Encoding encoding)
    {
        for (int b = 0x80; b <= 0xFF; ++b)
            if (char16_t c = EightBitChar(encoding, static_cast<uint8_t>(b)))
                entries.emplace_back(c, static_cast<uint8_t>(b));
        // Find searches by halving and relies on this order.
        std::sort(entries.begin(), entries.end());
    }

    // Compares at 32 bits, so a code point above U+FFFF is not cut down to 16 bits and mistaken
    // for another character.
    std::optional<uint8_t> Find(char32_t codePoint) const
    {
        auto it = std::lower_bound(entries.begin(), entries.end(), codePoint,
                                   [](const auto& e, char32_t cp) { return char32_t(e.first) < cp; });
        if (it != entries.end() && char32_t(it->first) == codePoint)
            return it->second;
        return std::nullopt;
    }
};

// Each table is built once, on the first call, and then only read. An encoding that is not 8-bit
// would get the CP1252 table, so callers check IsEightBit first.
const ReverseTable& ReverseFor(Encoding encoding)
{
    static const ReverseTable macRoman(Encoding::MacRoman);
    static const ReverseTable latin1(Encoding::ISOLatin1);
    static const ReverseTable latin9(Encoding::ISOLatin9);
    static const ReverseTable cp1252(Encoding::WindowsCP1252);
    switch (encoding) {
    case Encoding::MacRoman: return macRoman;
    case Encoding::ISOLatin1: return latin1;
    case Encoding::ISOLatin9: return latin9;
    default: return cp1252;
    }
}

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Expects a valid code point. For U+1F600 the rest after the subtraction is 0xF600: its upper ten
// bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00.
void AppendCodePoint(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
std::optional<std::u16string> DecodeUTF8(std::string_view bytes)
{
    std::u16string out;
    // Enough for any input, since no UTF-8 sequence yields more UTF-16 units than it has bytes.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b0 = static_cast<uint8_t>(bytes[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        int extra;
        char32_t cp;
        // The smallest code point that needs this length; anything below it is an overlong form.
        char32_t minimum;
        if ((b0 & 0xE0) == 0xC0) {
            extra = 1; cp = b0 & 0x1F; minimum = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2; cp = b0 & 0x0F; minimum = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3; cp = b0 & 0x07; minimum = 0x10000;
        } else {
            // A continuation byte in first place, or 0xF8 and above, starts no sequence.
            return std::nullopt;
        }
        // The lead byte itself counts among the bytes left, so equality is already too short: a
        // lead with extra 2 needs three bytes. This check keeps the loop below inside the input.
        if (bytes.size() - i <= static_cast<std::size_t>(extra))
            return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            const auto b = static_cast<uint8_t>(bytes[i + k]);
            if ((b & 0xC0) != 0x80)
                return std::nullopt;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 over 0x82 to 0x20AC.
            cp = (cp << 6) | (b & 0x3F);
        }
        // Needed after the loop, because the bit patterns alone let C0 80 through as 0 and ED A0
        // 80 as the surrogate 0xD800.
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        AppendCodePoint(out, cp);
        i += 1 + extra;
    }
    return out;
}

// Calls f(codePoint) for each code point; false on an unpaired surrogate.
template <class F>
bool ForEachCodePoint(std::u16string_view text, F&& f)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (IsHighSurrogate(c)) {
            if (i + 1 >= text.size() || !IsLowSurrogate(text[i + 1]))
                return false;
            // Reverses AppendCodePoint: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (IsLowSurrogate(c)) {
            return false;
        }
        // The callback can end the walk by returning false, which the caller sees as the same
        // failure as a bad surrogate.
        if (!f(c))
            return false;
    }
    return true;
}

// Chooses the shortest form for each code point, so DecodeUTF8 accepts what comes out. Text with
// an unpaired surrogate gives no value, and the part already encoded is dropped.
std::optional<std::string> EncodeUTF8(std::u16string_view text)
{
    std::string out;
    // A first guess that fits ASCII; other text makes the string grow.
    out.reserve(text.size());
    const bool ok = ForEachCodePoint(text, [&out](char32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
        return true;
    });
    if (!ok)
        return std::nullopt;
    return out;
}

// Full upper-case mappings of more than one character.
struct MultiUpper {
    char32_t from;
    char32_t to[3];
    // How many places of `to` are used; the others are zero and must not be copied.
    int count;
};
constexpr MultiUpper kMultiUpper[] = {
    {0x00DF, {0x0053, 0x0053}, 2},         // sharp s
    {0x0149, {0x02BC, 0x004E}, 2},         // n preceded by apostrophe
    {0x0390, {0x0399, 0x0308, 0x0301}, 3}, // iota with dialytika and tonos
    {0x03B0, {0x03A5, 0x0308, 0x0301}, 3}, // upsilon with dialytika and tonos
    {0xFB00, {0x0046, 0x0046}, 2},
    {0xFB01, {0x0046, 0x0049}, 2},
    {0xFB02, {0x0046, 0x004C}, 2},
    {0xFB03, {0x0046, 0x0046, 0x0049}, 3},
    {0xFB04, {0x0046, 0x0046, 0x004C}, 3},
    {0xFB05, {0x0053, 0x0054}, 2},
    {0xFB06, {0x0053, 0x0054}, 2},
};

// One-to-one mappings for ASCII, parts of Latin and Greek. A character outside the ranges below
// comes back unchanged. Those with a longer mapping are caught earlier by UpperCaseCodePoint.
char32_t SimpleUpper(char32_t c)
{
    if (c >= 'a' && c <= 'z')
        return c - 0x20;
    if (c < 0x00B5)
        return c;
    if (c == 0x00B5)
        return 0x039C;
    // U+00F7, the division sign, sits among the letters and has no upper case.
    if (c >= 0x00E0 && c <= 0x00FE && c != 0x00F7)
        return c - 0x20;
    if (c == 0x00FF)
        return 0x0178;
    if (c >= 0x0100 && c <= 0x017F) {
        // Latin Extended-A is mostly upper/lower pairs; which member of a
        // pair is lower case changes at U+0138 and U+0178.
        if (c == 0x0131)
            return 0x0049;
        // These would be taken for half of a pair by the parity rule below, but are upper case
        // already or have no single upper-case partner.
        if (c == 0x0130 || c == 0x0138 || c == 0x0149 || c == 0x0178)
            return c;
        if (c == 0x017F)
            return 0x0053;
        // Here the even member is upper case: U+0101 becomes U+0100.
        if (c < 0x0138 || (c >= 0x014A && c < 0x0178))
            return (c & 1) ? c - 1 : c;
        // From U+0139 to U+0148 and from U+0179 on the odd member is upper case: U+013A becomes
        // U+0139.
        return (c & 1) ? c : c - 1;
    }
    if (c == 0x0192)
        return 0x0191;
    if (c >= 0x03AC && c <= 0x03CE) {
        if (c == 0x03AC)
            return 0x0386;
        if (c <= 0x03AF)
            return c - 0x25;
        // Final sigma must come before the range below, whose offset would make it U+03A2 instead
        // of the ordinary capital sigma.
        if (c == 0x03C2)
            return 0x03A3;
        if (c >= 0x03B1 && c <= 0x03CB)
            return c - 0x20;
        if (c == 0x03CC)
            return 0x038C;
        // The last two accented vowels: U+03CD becomes U+038E and U+03CE becomes U+038F.
        if (c >= 0x03CD)
            return c - 0x3F;
    }
    return c;
}

} // namespace

bool IsEightBit(Encoding encoding)
{
    return encoding == Encoding::MacRoman || encoding == Encoding::ISOLatin1 || encoding == Encoding::ISOLatin9 ||
           encoding == Encoding::WindowsCP1252;
}

std::optional<char16_t> DecodeByte(Encoding encoding, uint8_t byte)
{
    if (!IsEightBit(encoding))
        return std::nullopt;
    const char16_t c = EightBitChar(encoding, byte);
    // Byte 0 decodes to NUL in all four encodings; any other 0 is a gap in the table.
    if (c == 0 && byte != 0)
        return std::nullopt;
    return c;
}

std::optional<uint8_t> EncodeCodePoint(Encoding encoding, char32_t codePoint)
{
    if (!IsEightBit(encoding))
        return std::nullopt;
    // The reverse tables hold only the upper halves, so ASCII must be answered here.
    if (codePoint < 0x80)
        return static_cast<uint8_t>(codePoint);
    return ReverseFor(encoding).Find(codePoint);
}

// The Mac Roman table has no gaps, so 0 comes back for byte 0 alone.
char16_t MacRomanToUnicode(uint8_t byte)
{
    return EightBitChar(Encoding::MacRoman, byte);
}

std::optional<uint8_t> UnicodeToMacRoman(char32_t codePoint)
{
    return EncodeCodePoint(Encoding::MacRoman, codePoint);
}

// Fails as a whole at the first byte that cannot be decoded and returns no partial text.
std::optional<std::u16string> DecodeText(std::string_view bytes, Encoding from)
{
    switch (from) {
    case Encoding::UTF8:
        return DecodeUTF8(bytes);
    case Encoding::UTF16: {
        if (bytes.size() % 2 != 0)
            return std::nullopt;
        std::u16string out(bytes.size() / 2, u'\0');
        // Units are copied in the machine's own byte order. A byte-order mark stays as a
        // character, and surrogates are not checked for pairing.
        if (!bytes.empty())
            std::memcpy(out.data(), bytes.data(), bytes.size());
        return out;
    }
    default: {
        if (!IsEightBit(from))
            return std::nullopt;
        std::u16string out;
        out.reserve(bytes.size());
        for (char ch : bytes) {
            const auto byte = static_cast<uint8_t>(ch);
            const char16_t c = EightBitChar(from, byte);
            if (c == 0 && byte != 0)
                return std::nullopt;
            out.push_back(c);
        }
        return out;
    }
    }
}

std::optional<std::string> EncodeText(std::u16string_view text, Encoding to)
{
    switch (to) {
    case Encoding::UTF8:
        return EncodeUTF8(text);
    case Encoding::UTF16: {
        std::string out(text.size() * 2, '\0');
        if (!text.empty())
            std::memcpy(out.data(), text.data(), out.size());
        return out;
    }
    default: {
        if (!IsEightBit(to))
            return std::nullopt;
        std::string out;
        out.reserve(text.size());
        const auto& reverse = ReverseFor(to);
        // Goes by code units, not code points. No table holds a surrogate, so a character outside
        // the BMP fails at its first half.
        for (char16_t c : text) {
            if (c < 0x80) {
                out.push_back(static_cast<char>(c));
                continue;
            }
            const auto byte = reverse.Find(c);
            if (!byte)
                return std::nullopt;
            out.push_back(static_cast<char>(*byte));
        }
        return out;
    }
    }
}

std::optional<std::string> ConvertText(std::string_view bytes, Encoding from, Encoding to)
{
    auto text = DecodeText(bytes, from);
    if (!text)
        return std::nullopt;
    return EncodeText(*text, to);
}

// Writes one to three code points and returns how many; places of `out` beyond that are not set.
// The longer mappings are tried first, since SimpleUpper would return U+00DF unchanged where two
// letters S are due.
int UpperCaseCodePoint(char32_t codePoint, char32_t out[3])
{
    for (const auto& m : kMultiUpper) {
        if (m.from == codePoint) {
            std::copy(m.to, m.to + m.count, out);
            return m.count;
        }
    }
    out[0] = SimpleUpper(codePoint);
    return 1;
}

// The result can be longer than the input: a single U+00DF becomes two units.
std::u16string UpperCase(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // Everything the mappings cover lies in the BMP; surrogates and other
        // characters outside the covered ranges pass through unchanged.
        if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            out.push_back(c);
            continue;
        }
        char32_t upper[3];
        const int n = UpperCaseCodePoint(c, upper);
        for (int k = 0; k < n; ++k)
            out.push_back(static_cast<char16_t>(upper[k]));
    }
    return out;
}

// Orders by code unit, not code point: U+1F600 begins with 0xD83D and so sorts before U+FB01. The
// result is brought to -1, 0 or 1 because compare promises only a sign.
int CompareUTF16(std::u16string_view a, std::u16string_view b)
{
    const int r = a.compare(b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

} // namespace cf
