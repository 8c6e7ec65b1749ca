/*
 * Checks text conversion, upper-casing and comparison, using glibc as the reference where it can
 * serve as one and hand-written expectations elsewhere. In the sweeps, iconv converts the same
 * input as the tested code, and both have to agree on whether there is a result as well as on its
 * content. Known differences from glibc stand in one table that the decoding and the encoding
 * sweep both read, so a changed row affects both directions. A failed conversion is an empty
 * optional, while an empty text is a success.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cwctype>
#include <iconv.h>
#include <locale.h>
#include <map>
#include <random>

#include "cf/TextEncoding.h"

namespace {

using cf::Encoding;

// glibc's converters are the independent reference for the 8-bit tables.
class Iconv {
public:
    // iconv_open reports failure as -1 cast to iconv_t, not as null, so Valid has to be asked
    // before the first Convert.
    Iconv(const char* to, const char* from) : fHandle(iconv_open(to, from)) {}
    ~Iconv()
    {
        if (fHandle != reinterpret_cast<iconv_t>(-1))
            iconv_close(fHandle);
    }
    bool Valid() const { return fHandle != reinterpret_cast<iconv_t>(-1); }

    // Yields nothing when iconv rejects the input, which includes an input that ends inside a
    // character.
    std::optional<std::string> Convert(std::string_view input)
    {
        // A call without buffers puts the descriptor back into its initial state. One object
        // serves thousands of inputs, and a rejected one must not influence the next.
        iconv(fHandle, nullptr, nullptr, nullptr, nullptr);
        std::string in(input);
        // Four output bytes per input byte are more than these conversions need: a Mac Roman byte
        // becomes at most three in UTF-8. The extra 16 keep the buffer non-empty for empty input.
        std::string out(input.size() * 4 + 16, '\0');
        char* inPtr = in.data();
        std::size_t inLeft = in.size();
        char* outPtr = out.data();
        std::size_t outLeft = out.size();
        if (iconv(fHandle, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
            return std::nullopt;
        // iconv lowers outLeft by what it writes. For one input byte the buffer has 20 bytes; if
        // 18 are left, the result is the first 2.
        out.resize(out.size() - outLeft);
        return out;
    }

private:
    iconv_t fHandle;
};

// Joins byte pairs with the low byte first, so AC 20 gives U+20AC. The casts to uint8_t keep a
// negative char from spreading its sign into the upper bits, and the bound i + 1 copes with empty
// input without wrapping below zero.
std::u16string FromUTF16LE(const std::string& bytes)
{
    std::u16string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    return out;
}

std::string ToUTF16LE(char16_t c)
{
    return std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
}

// One charset for both sweeps; iconvName and encoding have to mean the same one, or each
// comparison is against the wrong table.
struct EightBitCase {
    const char* iconvName;
    Encoding encoding;
    // Bytes where our table keeps the platform's character and glibc differs:
    // byte, our character, glibc's character.
    std::map<uint8_t, std::pair<char16_t, char16_t>> differences;
};

// An empty map demands full agreement with glibc; a row is needed for a byte only where the two
// tables part.
const EightBitCase kEightBitCases[] = {
    {"MACINTOSH", Encoding::MacRoman,
     {
         {0xF0, {0xF8FF, 0xE01E}}, // the platform logo: U+F8FF here, a different private-use point in glibc
         {0xC6, {0x2206, 0x0394}}, // INCREMENT here, GREEK CAPITAL DELTA in glibc
     }},
    {"CP1252", Encoding::WindowsCP1252, {}},
    {"ISO-8859-15", Encoding::ISOLatin9, {}},
    {"ISO-8859-1", Encoding::ISOLatin1, {}},
};

TEST(TextEncoding, EveryByteDecodesAsGlibcDoesExceptTheRecordedRows)
{
    for (const auto& c : kEightBitCases) {
        SCOPED_TRACE(c.iconvName);
        Iconv toUTF16(("UTF-16LE"), c.iconvName);
        Iconv toUTF8("UTF-8", c.iconvName);
        ASSERT_TRUE(toUTF16.Valid() && toUTF8.Valid());
        // An int counter, because a uint8_t would wrap from 255 to 0 and the loop would not end.
        for (int b = 0; b < 256; ++b) {
            SCOPED_TRACE(b);
            const std::string byte(1, static_cast<char>(b));
            const auto reference = toUTF16.Convert(byte);
            const auto ours = cf::DecodeText(byte, c.encoding);
            // Undefined bytes have to be undefined on both sides. This is an ASSERT because ours
            // is dereferenced further down.
            ASSERT_EQ(ours.has_value(), reference.has_value());
            EXPECT_EQ(cf::DecodeByte(c.encoding, static_cast<uint8_t>(b)).has_value(), reference.has_value());
            if (!reference)
                continue;
            std::u16string expected = FromUTF16LE(*reference);
            // For a recorded byte, glibc's character is verified first and then exchanged for
            // ours: F0 must come back as U+E01E, after which U+F8FF is expected. A row that no
            // longer describes glibc is noticed this way and not silently skipped.
            if (auto d = c.differences.find(static_cast<uint8_t>(b)); d != c.differences.end()) {
                ASSERT_EQ(expected, std::u16string(1, d->second.second)) << "glibc changed; update the row";
                expected = std::u16string(1, d->second.first);
            } else {
                // Compared for unrecorded bytes only, since glibc's UTF-8 for the others holds its
                // own character.
                EXPECT_EQ(cf::ConvertText(byte, c.encoding, Encoding::UTF8), toUTF8.Convert(byte));
            }
            EXPECT_EQ(*ours, expected);
            // And back: the character encodes to its byte.
            EXPECT_EQ(cf::EncodeText(expected, c.encoding), byte);
            EXPECT_EQ(cf::ConvertText(*cf::ConvertText(byte, c.encoding, Encoding::UTF8), Encoding::UTF8, c.encoding),
                      byte);
        }
    }
}

TEST(TextEncoding, EveryBMPCharacterEncodesAsGlibcDoes)
{
    // Whatever glibc can express in the 8-bit encoding we express the same,
    // and what it rejects we reject, apart from the recorded rows.
    for (const auto& c : kEightBitCases) {
        SCOPED_TRACE(c.iconvName);
        Iconv fromUTF16(c.iconvName, "UTF-16LE");
        ASSERT_TRUE(fromUTF16.Valid());
        // The counter is wider than 16 bits so that it can reach the end value 0x10000.
        for (char32_t cp = 0; cp < 0x10000; ++cp) {
            // A surrogate alone is not a character; unpaired ones have a test of their own below.
            if (cp >= 0xD800 && cp <= 0xDFFF)
                continue;
            auto reference = fromUTF16.Convert(ToUTF16LE(static_cast<char16_t>(cp)));
            // Turns glibc's answer into ours for recorded characters. U+F8FF has to give F0 and
            // U+E01E nothing; in the same way U+2206 gives C6 and U+0394 nothing.
            for (const auto& [byte, chars] : c.differences) {
                if (cp == chars.first)
                    reference = std::string(1, static_cast<char>(byte));
                else if (cp == chars.second)
                    reference.reset();
            }
            const auto ours = cf::EncodeText(std::u16string(1, static_cast<char16_t>(cp)), c.encoding);
            // ASSERT stops at the first mismatch, as one wrong table could otherwise print
            // thousands. The cast makes the code point print as a number.
            ASSERT_EQ(ours, reference) << std::hex << "U+" << uint32_t(cp);
            const auto single = cf::EncodeCodePoint(c.encoding, cp);
            // EncodeCodePoint is held to the same answer on whether a byte exists; the byte's
            // value is compared through EncodeText above.
            ASSERT_EQ(single.has_value(), reference.has_value());
        }
    }
}

TEST(TextEncoding, UndefinedCP1252BytesFailTheWholeText)
{
    for (uint8_t b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
        // The undefined byte stands between valid letters, so a result cut short at it or one with
        // a substitute character would both count as wrong.
        const std::string text = std::string("ok") + static_cast<char>(b) + "ok";
        EXPECT_FALSE(cf::DecodeText(text, Encoding::WindowsCP1252)) << int(b);
        EXPECT_FALSE(cf::ConvertText(text, Encoding::WindowsCP1252, Encoding::UTF8)) << int(b);
    }
}

TEST(TextEncoding, UnmappableCharactersFailTheConversion)
{
    struct Case {
        std::u16string text;
        Encoding to;
        std::optional<std::string> expected;
    };
    // The euro sign moves with the charset: A4 in Latin 9, DB in Mac Roman, 80 in CP1252, and no
    // place in Latin 1. One character without a place costs the whole text, so "Euro " is not
    // returned on its own. The last row separates an empty success from a failure.
    const Case cases[] = {
        {u"Euro \u20AC", Encoding::ISOLatin1, std::nullopt},
        {u"Euro \u20AC", Encoding::ISOLatin9, std::string("Euro \xA4")},
        {u"Euro \u20AC", Encoding::MacRoman, std::string("Euro \xDB")},
        {u"Euro \u20AC", Encoding::WindowsCP1252, std::string("Euro \x80")},
        {u"\u00A4", Encoding::ISOLatin9, std::nullopt},    // replaced by the euro sign there
        {u"\u00A4", Encoding::MacRoman, std::nullopt},
        {u"\u039C", Encoding::MacRoman, std::nullopt},     // Greek capital mu
        {u"a\u0308", Encoding::MacRoman, std::nullopt},    // decomposed a-umlaut is not composed
        {u"\U0001F600", Encoding::MacRoman, std::nullopt}, // beyond the BMP
        {u"", Encoding::MacRoman, std::string()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cf::EncodeText(c.text, c.to), c.expected);
}

TEST(TextEncoding, UTF8DecodingIsStrict)
{
    struct Case {
        std::string bytes;
        std::optional<std::u16string> expected;
    };
    // The rows sit on the edges of the valid ranges. E0 80 AF would spell U+002F in three bytes
    // and F0 8F BF BF would spell U+FFFF in four, both longer than needed. F4 8F BF BF is the last
    // code point, and F4 90 80 80 would already be U+110000.
    const Case cases[] = {
        {"", u""},
        {"M\xC3\xBCller", u"M\u00FCller"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"\xEF\xBB\xBF" "a", u"\uFEFFa"},          // a byte-order mark stays a character
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"\xC0\x80", std::nullopt},                  // overlong NUL
        {"\xC1\xBF", std::nullopt},                  // overlong
        {"\xE0\x80\xAF", std::nullopt},              // overlong
        {"\xF0\x8F\xBF\xBF", std::nullopt},          // overlong
        {"\xED\xA0\x80", std::nullopt},              // surrogate
        {"\xED\xBF\xBF", std::nullopt},              // surrogate
        {"\xF4\x90\x80\x80", std::nullopt},          // above U+10FFFF
        {"\xF8\x88\x80\x80\x80", std::nullopt},      // five-byte form
        {"\x80", std::nullopt},                      // stray continuation
        {"\xC3", std::nullopt},                      // truncated
        {"\xE2\x82", std::nullopt},                  // truncated
        {"\xC3(", std::nullopt},                     // bad continuation
        {"\xFF", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cf::DecodeText(c.bytes, Encoding::UTF8), c.expected) << c.bytes;
}

TEST(TextEncoding, UTF8ValidityAgreesWithGlibcOnRandomBytes)
{
    Iconv toUTF16("UTF-16LE", "UTF-8");
    ASSERT_TRUE(toUTF16.Valid());
    // Bytes chosen so that every lead and continuation class turns up often.
    const uint8_t alphabet[] = {0x41, 0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xF8, 0xFE, 0xFF};
    // The fixed seed repeats the same inputs with the same standard library, so a failure can be
    // reproduced.
    std::mt19937 random(12345);
    // Both bounds of the distribution are inclusive, hence the size minus one.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
    std::uniform_int_distribution<int> length(0, 6);
    for (int i = 0; i < 200000; ++i) {
        std::string bytes;
        for (int n = length(random); n > 0; --n)
            bytes.push_back(static_cast<char>(alphabet[pick(random)]));
        const auto reference = toUTF16.Convert(bytes);
        const auto ours = cf::DecodeText(bytes, Encoding::UTF8);
        // PrintToString escapes bytes that cannot be printed, which a plain stream would pass
        // through raw.
        ASSERT_EQ(ours.has_value(), reference.has_value()) << testing::PrintToString(bytes);
        if (ours) {
            ASSERT_EQ(*ours, FromUTF16LE(*reference));
        }
    }
}

TEST(TextEncoding, UTF16BytesAndSurrogates)
{
    const std::u16string text = u"A\u00E4\U0001F600";
    const auto bytes = cf::EncodeText(text, Encoding::UTF16);
    ASSERT_TRUE(bytes);
    // The first two characters take one unit each and the emoji a surrogate pair: 4 units, 8
    // bytes. That leaves no room for a byte-order mark, so the encoder adds none.
    EXPECT_EQ(bytes->size(), 8u);
    EXPECT_EQ(cf::DecodeText(*bytes, Encoding::UTF16), text);
    EXPECT_FALSE(cf::DecodeText(bytes->substr(0, 3), Encoding::UTF16)); // odd length
    EXPECT_EQ(cf::ConvertText(*bytes, Encoding::UTF16, Encoding::UTF8), "A\xC3\xA4\xF0\x9F\x98\x80");

    // Unpaired surrogates are carried as UTF-16 but have no UTF-8 form.
    for (const std::u16string& broken : {std::u16string(1, 0xD800), std::u16string(1, 0xDC00),
                                         std::u16string{0xD800, u'a'}, std::u16string{0xDC00, 0xD800}}) {
        EXPECT_FALSE(cf::EncodeText(broken, Encoding::UTF8));
        // Decoding UTF-16 does not check that surrogates are paired, so text that came through it
        // may still fail to convert to UTF-8.
        EXPECT_EQ(cf::DecodeText(*cf::EncodeText(broken, Encoding::UTF16), Encoding::UTF16), broken);
    }
}

// glibc's towupper in the C.UTF-8 locale gives the simple one-to-one mappings.
class UpperCaseReference {
public:
    // Builds a separate locale object without installing it, so the process locale stays as it is
    // for other tests. The result is null where C.UTF-8 does not exist.
    UpperCaseReference() : fLocale(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {}
    ~UpperCaseReference()
    {
        if (fLocale)
            freelocale(fLocale);
    }
    bool Valid() const { return fLocale != nullptr; }
    char32_t Upper(char32_t c) const { return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), fLocale)); }

private:
    locale_t fLocale;
};

TEST(TextEncoding, UpperCaseMatchesGlibcOverTheCoveredRanges)
{
    UpperCaseReference reference;
    if (!reference.Valid())
        GTEST_SKIP() << "no C.UTF-8 locale";
    // The full mappings of more than one character (Unicode SpecialCasing).
    const std::map<char32_t, std::u32string> multi = {
        {0x00DF, U"SS"}, {0x0149, U"\u02BCN"}, {0x0390, U"\u0399\u0308\u0301"}, {0x03B0, U"\u03A5\u0308\u0301"},
        {0xFB00, U"FF"}, {0xFB01, U"FI"},      {0xFB02, U"FL"},                 {0xFB03, U"FFI"},
        {0xFB04, U"FFL"}, {0xFB05, U"ST"},     {0xFB06, U"ST"},
    };
    // The code points to compare. Gaps between these ranges are left out on purpose of the check:
    // a letter such as U+0430 has a capital in glibc but stays unchanged in our mapping.
    std::vector<char32_t> covered;
    for (char32_t c = 0; c <= 0x17F; ++c)
        covered.push_back(c);
    covered.push_back(0x192);
    for (char32_t c = 0x386; c <= 0x3CE; ++c)
        covered.push_back(c);
    for (char32_t c = 0xFB00; c <= 0xFB06; ++c)
        covered.push_back(c);
    for (char32_t c : covered) {
        // Three is the longest result expected here, as in U+FB03, which becomes FFI. The function
        // fills the caller's array and returns the count, so just the first n entries may be read.
        char32_t out[3];
        const int n = cf::UpperCaseCodePoint(c, out);
        const std::u32string ours(out, out + n);
        // towupper can return no more than one character, so it cannot judge the expanding ones;
        // those are held against the table above.
        if (auto m = multi.find(c); m != multi.end()) {
            EXPECT_EQ(ours, m->second) << std::hex << uint32_t(c);
        } else {
            EXPECT_EQ(ours, std::u32string(1, reference.Upper(c))) << std::hex << uint32_t(c);
        }
    }
}

TEST(TextEncoding, UpperCaseOfText)
{
    struct Case {
        std::u16string text;
        std::u16string expected;
    };
    // The result can be longer than the input: the second row grows from 6 units to 7. It can also
    // leave the input's charset, as U+00FF becomes U+0178 and the micro sign U+00B5 becomes the
    // Greek U+039C.
    const Case cases[] = {
        {u"", u""},
        {u"stra\u00DFe", u"STRASSE"},
        {u"\uFB01le", u"FILE"},
        {u"m\u00E4rz \u00FFes", u"M\u00C4RZ \u0178ES"},
        {u"\u00B5 \u03C0 \u0131", u"\u039C \u03A0 I"},
        {u"\u20AC 1,50", u"\u20AC 1,50"},
        {u"\u0430\U0001F600", u"\u0430\U0001F600"}, // outside the covered ranges: unchanged
    };
    for (const auto& c : cases)
        EXPECT_EQ(cf::UpperCase(c.text), c.expected);
}

TEST(TextEncoding, CompareUTF16ByCodeUnits)
{
    struct Case {
        std::u16string a, b;
        int expected;
    };
    const Case cases[] = {
        {u"", u"", 0},
        {u"", u"a", -1},
        {u"ab", u"a", 1},
        {u"abc", u"abd", -1},
        {u"B", u"a", -1},                   // case-sensitive: upper case first
        {u"\u00E4", u"b", 1},               // no locale collation
        {u"\U00010000", u"\uFFFD", -1},      // by code units: D800 < FFFD
        {u"\uF8FF", u"\uFB01", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cf::CompareUTF16(c.a, c.b), c.expected);
        // Swapping the arguments must flip the sign, and the result has to be exactly -1, 0 or 1,
        // not just negative or positive.
        EXPECT_EQ(cf::CompareUTF16(c.b, c.a), -c.expected);
    }
}

TEST(TextEncoding, NonEightBitEncodingsHaveNoByteTables)
{
    // Even a plain ASCII letter is refused, because the answer depends on the encoding having a
    // byte table and not on the character.
    EXPECT_FALSE(cf::DecodeByte(Encoding::UTF8, 'a'));
    EXPECT_FALSE(cf::EncodeCodePoint(Encoding::UTF16, 'a'));
    EXPECT_TRUE(cf::IsEightBit(Encoding::MacRoman));
    EXPECT_FALSE(cf::IsEightBit(Encoding::UTF8));
}

} // namespace
