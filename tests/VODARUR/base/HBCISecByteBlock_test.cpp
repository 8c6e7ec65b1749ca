/*
 * Checks a byte block that grows on writing and wipes itself: number, bit and packed digit access,
 * text conversion, inserting, and the building and parsing of tagged values. Most tests are tables
 * whose rows hold the starting bytes, a small function to run on the block and the expected result
 * or error code; one loop runs the function and turns a thrown kernel failure into its number. The
 * encodings are compared with openssl and the check digits with a Python library, through files in
 * a temporary directory. These comparisons skip themselves when the program is absent.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "CException_AC.h"
#include "CStr255_AC.h"
#include "CTLVObject.h"
#include "HBCISecByteBlock.h"

namespace HBCISecByteBlock_test {

namespace {

using Bytes = std::vector<uint8_t>;

// The block holds a copy, so the vector stays available for comparing afterwards.
HBCISecByteBlock BlockOf(const Bytes& bytes)
{
    return HBCISecByteBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

Bytes BytesOf(const HBCISecByteBlock& block)
{
    return Bytes(block.begin(), block.end());
}

// Two upper-case digits per byte, used so that failures print bytes in readable form.
std::string Hex(const Bytes& bytes)
{
    std::string out;
    // Two digits and the terminating NUL that snprintf writes.
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        out += two;
    }
    return out;
}

// The kernel error code `action` throws, 0 when it returns.
int32_t ErrorOf(const std::function<void()>& action)
{
    // Only kernel failures become a number. Any other exception leaves the function and fails the
    // test.
    try {
        action();
    } catch (const CException_AC& e) {
        return e.GetError();
    }
    return 0;
}

// View carries the length, so texts with a zero byte inside are compared in full.
std::string TextOf(const CStr255_AC& s)
{
    return std::string(s.View());
}

// Short string literal: length byte followed by the characters.
CStr255_AC Pascal(const char* text)
{
    return CStr255_AC(text);
}

// In these tests 301 stands for a range that leaves the block, 101 for content too long for its
// target, -32001 for a length or length form that is refused, and -32765 for a character that is
// no digit.
constexpr int32_t kEnd = 301;
constexpr int32_t kTooLong = 101;
constexpr int32_t kBadLength = -32001;
constexpr int32_t kBadDigit = -32765;

} // namespace

// Numbers, bits and packed digits, read from fixed bytes: one table.
TEST(HBCISecByteBlock, NumberBitAndBCDReaders)
{
    struct Case {
        const char* name;
        Bytes bytes;
        // Results are widened to 64 signed bits, so one column can hold both 0xFFFFFFFE from the
        // unsigned reader and -2 from the signed one.
        std::function<int64_t(const HBCISecByteBlock&)> read;
        int64_t expected; // when error == 0
        int32_t error;
    };
    using B = const HBCISecByteBlock&;
    // Bits count from the highest bit of the first byte, so bit 9 is 0x40 in the second byte; from
    // the end they count from 1, starting at the lowest bit of the last byte. In packed digits the
    // nibbles A to F are skipped. Twenty nines exceed 64 bits, and 99999999999999999999 - 5 * 2^64
    // = 7766279631452241919 remains. For the Luhn digit of 0x79 the low 9 is doubled to 18, which
    // counts 9; with 7 that makes 16, and 4 is missing to 20.
    const Case cases[] = {
        {"ULongBE", {0x12, 0x34, 0x56, 0x78}, [](B b) { return b.GetULongBE(0); }, 305419896, 0},
        {"ULongBE high bit", {0xFF, 0xFF, 0xFF, 0xFE}, [](B b) { return b.GetULongBE(0); }, 0xFFFFFFFE, 0},
        {"LongBE negative", {0xFF, 0xFF, 0xFF, 0xFE}, [](B b) { return b.GetLongBE(0); }, -2, 0},
        {"LongBE past end", {1, 2, 3, 4}, [](B b) { return b.GetLongBE(1); }, 0, kEnd},
        {"ShortBE negative", {0xFF, 0xFE}, [](B b) { return b.GetShortBE(0); }, -2, 0},
        {"UShortBE", {0xFF, 0xFE}, [](B b) { return b.GetUShortBE(0); }, 65534, 0},
        {"UShortBE past end", {0xFF, 0xFE}, [](B b) { return b.GetUShortBE(1); }, 0, kEnd},
        {"UInt24BE", {0x00, 0x01, 0x02, 0x03}, [](B b) { return b.GetUInt24BE(1); }, 66051, 0},
        {"UInt24BE past end", {0x00, 0x01, 0x02, 0x03}, [](B b) { return b.GetUInt24BE(2); }, 0, kEnd},
        {"Byte", {1, 2, 3}, [](B b) { return b.GetByte(2); }, 3, 0},
        {"Byte past end", {1, 2, 3}, [](B b) { return b.GetByte(3); }, 0, kEnd},
        {"Byte of empty block", {}, [](B b) { return b.GetByte(0); }, 0, kEnd},
        {"SignedByte 0x80", {0x80}, [](B b) { return b.GetSignedByte(0); }, -128, 0},
        {"SignedByte 0x7F", {0x7F}, [](B b) { return b.GetSignedByte(0); }, 127, 0},
        {"ByteFromEnd 0", {1, 2, 3}, [](B b) { return b.GetByteFromEnd(0); }, 3, 0},
        {"ByteFromEnd 2", {1, 2, 3}, [](B b) { return b.GetByteFromEnd(2); }, 1, 0},
        {"ByteFromEnd = size", {1, 2, 3}, [](B b) { return b.GetByteFromEnd(3); }, 0, kEnd},
        {"Bit 0", {0x80}, [](B b) { return b.GetBit(0); }, 1, 0},
        {"Bit 7", {0x80}, [](B b) { return b.GetBit(7); }, 0, 0},
        {"Bit 9", {0x00, 0x40}, [](B b) { return b.GetBit(9); }, 1, 0},
        {"Bit 8", {0x00, 0x40}, [](B b) { return b.GetBit(8); }, 0, 0},
        {"Bit past end", {0xFF, 0xFF}, [](B b) { return b.GetBit(16); }, 0, kEnd},
        {"BitFromEnd 1", {0x01}, [](B b) { return b.GetBitFromEnd(1); }, 1, 0},
        {"BitFromEnd 9", {0x01, 0x00}, [](B b) { return b.GetBitFromEnd(9); }, 1, 0},
        {"BitFromEnd 16", {0x80, 0x00}, [](B b) { return b.GetBitFromEnd(16); }, 1, 0},
        {"BitFromEnd 2", {0xFD}, [](B b) { return b.GetBitFromEnd(2); }, 0, 0},
        {"BitFromEnd 0", {0xFF}, [](B b) { return b.GetBitFromEnd(0); }, 0, kEnd},
        {"BitFromEnd past start", {0xFF, 0xFF}, [](B b) { return b.GetBitFromEnd(17); }, 0, kEnd},
        {"CountSetBits", {0xFF, 0x0F, 0x01}, [](B b) { return b.CountSetBits(); }, 13, 0},
        {"CountSetBits empty", {}, [](B b) { return b.CountSetBits(); }, 0, 0},
        {"BCD with fillers", {0x12, 0x34, 0x5F, 0xFF}, [](B b) { return b.GetBCDNumber(0, 8); }, 12345, 0},
        {"BCD odd count stops at high nibble", {0x12, 0x3F}, [](B b) { return b.GetBCDNumber(0, 3); }, 123, 0},
        {"BCD odd count reads no further byte", {0x12, 0x34}, [](B b) { return b.GetBCDNumber(1, 1); }, 3, 0},
        {"BCD fillers inside are skipped", {0x1A, 0x2B}, [](B b) { return b.GetBCDNumber(0, 4); }, 12, 0},
        {"BCD zero digits", {}, [](B b) { return b.GetBCDNumber(0, 0); }, 0, 0},
        {"BCD past end", {0x12, 0x34}, [](B b) { return b.GetBCDNumber(0, 5); }, 0, kEnd},
        {"BCD wraps beyond 20 digits", Bytes(10, 0x99), [](B b) { return b.GetBCDNumber(0, 20); },
         7766279631452241919, 0},
        {"Luhn of 79", {0x79}, [](B b) { return b.ComputeLuhnCheckDigit(); }, 4, 0},
        {"Luhn of empty block", {}, [](B b) { return b.ComputeLuhnCheckDigit(); }, 0, 0},
        // High nibble A-F counts value - 9, low nibble A-F the digit sum of 2n.
        {"Luhn of AF", {0xAF}, [](B b) { return b.ComputeLuhnCheckDigit(); }, 6, 0},
        {"Luhn of FA", {0xFA}, [](B b) { return b.ComputeLuhnCheckDigit(); }, 2, 0},
        {"NibbleXOR", {0x12, 0x34}, [](B b) { return b.ComputeNibbleXOR(); }, 4, 0},
        {"NibbleXOR of FF", {0xF0, 0x0F}, [](B b) { return b.ComputeNibbleXOR(); }, 0, 0},
        {"HexTextNumber", {'1', 'a', 'F', '0'}, [](B b) { return b.GetHexTextNumber(0, 4); }, 0x1AF0, 0},
        {"HexTextNumber bad character", {'1', '2', 'G', '4'}, [](B b) { return b.GetHexTextNumber(0, 4); }, 0,
         kBadDigit},
        {"HexTextNumber past end", {'1', '2'}, [](B b) { return b.GetHexTextNumber(0, 3); }, 0, kEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HBCISecByteBlock block = BlockOf(c.bytes);
        int64_t got = 0;
        EXPECT_EQ(ErrorOf([&] { got = c.read(block); }), c.error);
        if (c.error == 0) {
            // Compared only after success; a failed read leaves the 0 set above, which says
            // nothing.
            EXPECT_EQ(got, c.expected);
        }
        EXPECT_EQ(BytesOf(block), c.bytes) << "a reader changed the block";
    }
}

TEST(HBCISecByteBlock, DecimalTextNumberCountsSignificantDigits)
{
    struct Case {
        const char* text;
        uint8_t count;
        uint64_t value;
        // Counts the digits from the first one that is not zero, so "00420" has 3 and "00000" has
        // none.
        uint8_t significant;
        int32_t error;
    };
    // Twenty digits are enough for the largest 64-bit value, 18446744073709551615. A blank is no
    // digit here, not even in front.
    const Case cases[] = {
        {"00420", 5, 420, 3, 0},
        {"00000", 5, 0, 0, 0},
        {"18446744073709551615", 20, UINT64_MAX, 20, 0},
        {"12a", 3, 0, 0, kBadDigit},
        {" 12", 3, 0, 0, kBadDigit},
        {"12", 3, 0, 0, kEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const HBCISecByteBlock block(reinterpret_cast<const unsigned char*>(c.text),
                                     static_cast<uint32_t>(std::strlen(c.text)));
        // Starts with a value that no row expects, so a reader that never sets it is noticed.
        uint8_t significant = 99;
        uint64_t value = 0;
        EXPECT_EQ(ErrorOf([&] { value = block.GetDecimalTextNumber(0, c.count, significant); }), c.error);
        if (c.error == 0) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(significant, c.significant);
        }
    }
}

// Texts taken out of a block wipe themselves; hexadecimal forms are plain.
static_assert(
    std::is_same_v<decltype(std::declval<HBCISecByteBlock>().GetStr255(0, 0, HBCITrim::kNone)), CSecureStr255_AC>);
static_assert(std::is_same_v<decltype(std::declval<HBCISecByteBlock>().AsStr255(HBCITrim::kNone)), CSecureStr255_AC>);
static_assert(std::is_same_v<decltype(std::declval<HBCISecByteBlock>().GetBCDString(0, 0)), CSecureStr255_AC>);
static_assert(std::is_same_v<decltype(std::declval<HBCISecByteBlock>().GetHexString(0, 0)), CStr255_AC>);

TEST(HBCISecByteBlock, TextReaders)
{
    struct Case {
        const char* name;
        Bytes bytes;
        std::function<CStr255_AC(const HBCISecByteBlock&)> read;
        // A std::string can hold the zero byte that one of the rows keeps in its text.
        std::string expected;
        int32_t error;
    };
    using B = const HBCISecByteBlock&;
    // The zero byte stands before the 'C', so a trailing trim that cut only the blanks at the end
    // would give a different text from one that stops at the NUL.
    const Bytes text = {0x41, 0x42, 0x00, 0x43, 0x20, 0x20};
    // A short string holds at most 255 characters and each byte takes two hexadecimal digits. So
    // 127 bytes give 254 characters and fit, while 128 would need 256 and are refused. Blocks of
    // 256 bytes fail with the other code, kTooLong. Trimming treats 0x00, 0x20 and 0xFF alike as
    // blank.
    const Case cases[] = {
        {"trailing trim cuts at NUL", text, [](B b) { return b.GetStr255(0, 6, HBCITrim::kTrailing); }, "AB", 0},
        {"no trim keeps every byte", text, [](B b) { return b.GetStr255(0, 6, HBCITrim::kNone); },
         std::string("AB\0C  ", 6), 0},
        {"both trims", {0x20, 0xFF, 0x41, 0x00, 0x20}, [](B b) { return b.GetStr255(0, 5, HBCITrim::kBoth); }, "A", 0},
        {"leading trim only keeps the tail", {0x00, 0x20, 0x41, 0x20},
         [](B b) { return b.GetStr255(0, 4, HBCITrim::kLeading); }, "A ", 0},
        {"blank range trims to empty", {0x20, 0x00, 0xFF}, [](B b) { return b.GetStr255(0, 3, HBCITrim::kTrailing); },
         "", 0},
        {"range inside", {'x', 'a', 'b', 'x'}, [](B b) { return b.GetStr255(1, 2, HBCITrim::kNone); }, "ab", 0},
        {"range past end", {'a', 'b'}, [](B b) { return b.GetStr255(1, 2, HBCITrim::kNone); }, "", kEnd},
        {"longer than a short string", Bytes(300, 'a'), [](B b) { return b.GetStr255(0, 256, HBCITrim::kBoth); }, "",
         kTooLong},
        {"AsStr255 of 255 bytes", Bytes(255, 'a'), [](B b) { return b.AsStr255(HBCITrim::kNone); },
         std::string(255, 'a'), 0},
        {"AsStr255 of 256 bytes", Bytes(256, 'a'), [](B b) { return b.AsStr255(HBCITrim::kNone); }, "", kTooLong},
        {"BCD string", {0x12, 0x34, 0x5F, 0xFF}, [](B b) { return b.GetBCDString(0, 8); }, "12345", 0},
        {"BCD string past end", {0x12}, [](B b) { return b.GetBCDString(0, 3); }, "", kEnd},
        {"hex string", {0x0A, 0xFF}, [](B b) { return b.GetHexString(0, 2); }, "0AFF", 0},
        {"hex string of 128", Bytes(200, 1), [](B b) { return b.GetHexString(0, 128); }, "", kBadLength},
        {"hex string past end", {1, 2}, [](B b) { return b.GetHexString(1, 2); }, "", kEnd},
        {"AsHexString of 127", Bytes(127, 0xC3), [](B b) { return b.AsHexString(); }, [] {
             // The expected text is built in place by a function that is called at once: 127 times
             // "C3", 254 characters.
             std::string s;
             for (int i = 0; i < 127; ++i)
                 s += "C3";
             return s;
         }(),
         0},
        {"AsHexString of 128", Bytes(128, 0), [](B b) { return b.AsHexString(); }, "", kBadLength},
        {"AsHexString of 256", Bytes(256, 0), [](B b) { return b.AsHexString(); }, "", kTooLong},
        {"AsHexString of empty", {}, [](B b) { return b.AsHexString(); }, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HBCISecByteBlock block = BlockOf(c.bytes);
        CStr255_AC got;
        EXPECT_EQ(ErrorOf([&] { got = c.read(block); }), c.error);
        if (c.error == 0) {
            EXPECT_EQ(TextOf(got), c.expected);
        }
    }
}

TEST(HBCISecByteBlock, TextNumbersAndTextChecks)
{
    // Reads the whole text as one number. Blanks at the end are dropped in both cases; the flag
    // decides only about those in front.
    const auto number = [](const std::string& text, bool trimLeading) {
        const HBCISecByteBlock block(reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<uint32_t>(text.size()));
        return block.GetTextNumber(0, static_cast<uint32_t>(text.size()),
                                   trimLeading ? HBCITrim::kBoth : HBCITrim::kTrailing);
    };
    EXPECT_EQ(number("  42", true), 42);
    EXPECT_EQ(number("0042  ", false), 42);
    // INT32_MIN is the answer for text that is no number. It is returned and not thrown, and an
    // inner blank, an empty text, a sign or an untrimmed leading blank all lead to it.
    EXPECT_EQ(number("4 2", true), INT32_MIN);
    EXPECT_EQ(number("", true), INT32_MIN);
    EXPECT_EQ(number("  42", false), INT32_MIN);
    EXPECT_EQ(number("-42", true), INT32_MIN);

    const HBCISecByteBlock digits(reinterpret_cast<const unsigned char*>("123a"), 4);
    EXPECT_TRUE(digits.IsDigitText(0, 3));
    // The range reaches past the end, yet the answer is false and not a failure, because the
    // letter at index 3 is met first.
    EXPECT_FALSE(digits.IsDigitText(0, 10)) << "the letter comes before the end";
    EXPECT_EQ(ErrorOf([&] { digits.IsDigitText(0, 3 + 0); }), 0);
    const HBCISecByteBlock onlyDigits(reinterpret_cast<const unsigned char*>("123"), 3);
    // All bytes present are digits, so nothing settles the answer before the range leaves the
    // block, and the call fails.
    EXPECT_EQ(ErrorOf([&] { onlyDigits.IsDigitText(1, 3); }), kEnd);

    const HBCISecByteBlock blanks = BlockOf({0x00, 0xFF, 0x20, 0x41});
    EXPECT_TRUE(blanks.IsBlankRange(0, 3));
    EXPECT_FALSE(blanks.IsBlankRange(1, 3));
    // An empty range at the very end is allowed and counts as blank.
    EXPECT_TRUE(blanks.IsBlankRange(4, 0));
    // Byte 3 is a letter inside the range, but the call still fails instead of answering false.
    // Here the range counts before the content, unlike in IsDigitText.
    EXPECT_EQ(ErrorOf([&] { blanks.IsBlankRange(2, 3); }), kEnd);
}

// Each writer grows the block with zeros to the end of what it writes; the
// expected bytes therefore also show the zero fill of grown storage.
TEST(HBCISecByteBlock, WritersAppendersAndLayout)
{
    struct Case {
        const char* name;
        Bytes initial;
        std::function<void(HBCISecByteBlock&)> write;
        // A failed row may still have changed the block: the digits "12a45" leave 0x12 and the
        // zeros of the grown field behind.
        Bytes expected; // also after a failure
        int32_t error;
    };
    using B = HBCISecByteBlock&;
    // Static, so the functions in the table can use it without capturing it.
    static const unsigned char src[] = {0xA1, 0xA2, 0xA3};
    // A number is padded with zeros on the left: 123 in 5 digits is 00123, packed as 00 12 3x,
    // where x is the low nibble that was there before. If it is too long, its last digits stay, so
    // 12345 in 3 digits gives 345. Digit texts work the other way: they start at the left, are
    // filled up with F and lose what is beyond the count. BER lengths take one byte up to 0x7F,
    // two up to 0xFF with 0x81 in front, and three up to 0xFFFF with 0x82.
    const Case cases[] = {
        {"BCD 4 digits", {}, [](B b) { b.SetBCDNumber(123, 0, 4); }, {0x01, 0x23}, 0},
        {"BCD 5 digits on new bytes", {}, [](B b) { b.SetBCDNumber(123, 0, 5); }, {0x00, 0x12, 0x30}, 0},
        {"BCD 5 digits keeps last low nibble", {0xAB, 0xAB, 0xAB}, [](B b) { b.SetBCDNumber(123, 0, 5); },
         {0x00, 0x12, 0x3B}, 0},
        {"BCD keeps the last digits", {}, [](B b) { b.SetBCDNumber(12345, 0, 3); }, {0x34, 0x50}, 0},
        {"BCD keeps the last digits, odd", {0xFF, 0xFF}, [](B b) { b.SetBCDNumber(12345, 0, 3); }, {0x34, 0x5F}, 0},
        {"BCD at offset", {0xEE}, [](B b) { b.SetBCDNumber(7, 2, 2); }, {0xEE, 0x00, 0x07}, 0},
        {"BCD max value", {}, [](B b) { b.SetBCDNumber(UINT64_MAX, 0, 20); },
         {0x18, 0x44, 0x67, 0x44, 0x07, 0x37, 0x09, 0x55, 0x16, 0x15}, 0},
        {"BCD digits with filler", {}, [](B b) { b.SetBCDDigits("12345", 5, 0, 8); }, {0x12, 0x34, 0x5F, 0xFF}, 0},
        {"BCD digits beyond count ignored", {}, [](B b) { b.SetBCDDigits("123456789", 9, 0, 4); }, {0x12, 0x34},
         0},
        {"BCD digits odd count", {0x00, 0x00}, [](B b) { b.SetBCDDigits("1", 1, 0, 3); }, {0x1F, 0xF0}, 0},
        {"BCD digits bad character keeps earlier", {}, [](B b) { b.SetBCDDigits("12a45", 5, 0, 8); },
         {0x12, 0x00, 0x00, 0x00}, kBadDigit},
        {"BCD digits append", {0x99}, [](B b) { b.AppendBCDDigits("123", 3, 4); }, {0x99, 0x12, 0x3F}, 0},
        {"SetByte grows with zeros", {0x01}, [](B b) { b.SetByte(7, 3); }, {0x01, 0x00, 0x00, 0x07}, 0},
        {"SetByteFromEnd", {0x01, 0x02}, [](B b) { b.SetByteFromEnd(9, 0); }, {0x01, 0x09}, 0},
        {"SetByteFromEnd past start", {0x01, 0x02}, [](B b) { b.SetByteFromEnd(9, 2); }, {0x01, 0x02}, kEnd},
        {"FillBytes", {0x01}, [](B b) { b.FillBytes(0xEE, 2, 2); }, {0x01, 0x00, 0xEE, 0xEE}, 0},
        {"SetULongBE", {0xAA}, [](B b) { b.SetULongBE(0x01020304, 1); }, {0xAA, 1, 2, 3, 4}, 0},
        {"SetBit grows", {}, [](B b) { b.SetBit(true, 9); }, {0x00, 0x40}, 0},
        {"SetBit clears", {0xFF}, [](B b) { b.SetBit(false, 0); }, {0x7F}, 0},
        {"SetBit last of byte", {0x00}, [](B b) { b.SetBit(true, 15); }, {0x00, 0x01}, 0},
        {"SetStr255 pads", {0x58}, [](B b) { b.SetStr255(Pascal("ABC"), 1, 5, ' '); },
         {0x58, 'A', 'B', 'C', ' ', ' '}, 0},
        {"SetStr255 cuts", {}, [](B b) { b.SetStr255(Pascal("ABC"), 0, 2, ' '); }, {'A', 'B'}, 0},
        {"SetStr255 empty field", {0x58}, [](B b) { b.SetStr255(Pascal("ABC"), 10, 0, ' '); }, {0x58}, 0},
        {"SetStr255 right aligned", {}, [](B b) { b.SetStr255RightAligned(Pascal("ABC"), 0, 5, '0'); },
         {'0', '0', 'A', 'B', 'C'}, 0},
        {"SetStr255 right aligned cuts", {}, [](B b) { b.SetStr255RightAligned(Pascal("ABC"), 0, 2, '0'); },
         {'A', 'B'}, 0},
        {"SetBytes at gap", {0x01}, [](B b) { b.SetBytes(src, 2, 3); }, {0x01, 0x00, 0x00, 0xA1, 0xA2}, 0},
        {"SetBytes null source writes zeros", {0x01, 0x02}, [](B b) { b.SetBytes(nullptr, 2, 1); },
         {0x01, 0x00, 0x00}, 0},
        {"SetBlock", {0x01, 0x02, 0x03}, [](B b) { b.SetBlock(BlockOf({9, 8}), 1); }, {0x01, 9, 8}, 0},
        {"Reverse", {1, 2, 3}, [](B b) { b.Reverse(); }, {3, 2, 1}, 0},
        {"Reverse empty", {}, [](B b) { b.Reverse(); }, {}, 0},
        {"InsertByte front", {1, 2}, [](B b) { b.InsertByte(9, 0); }, {9, 1, 2}, 0},
        {"InsertByte end", {1, 2}, [](B b) { b.InsertByte(9, 2); }, {1, 2, 9}, 0},
        {"InsertByte past end", {1, 2}, [](B b) { b.InsertByte(9, 3); }, {1, 2}, kEnd},
        {"AppendByte", {1}, [](B b) { b.AppendByte(2); }, {1, 2}, 0},
        {"AppendFill", {1}, [](B b) { b.AppendFill(0x20, 3); }, {1, 0x20, 0x20, 0x20}, 0},
        {"AppendUShortBE", {}, [](B b) { b.AppendUShortBE(0x0102); }, {1, 2}, 0},
        {"AppendULongBE", {9}, [](B b) { b.AppendULongBE(0xDEADBEEF); }, {9, 0xDE, 0xAD, 0xBE, 0xEF}, 0},
        {"AppendStr255", {9}, [](B b) { b.AppendStr255(Pascal("hi")); }, {9, 'h', 'i'}, 0},
        {"AppendStr255RightAligned", {}, [](B b) { b.AppendStr255RightAligned(Pascal("hi"), 4, ' '); },
         {' ', ' ', 'h', 'i'}, 0},
        {"AppendBytes none", {9}, [](B b) { b.AppendBytes(src, 0); }, {9}, 0},
        {"AppendBlock", {9}, [](B b) { b.AppendBlock(BlockOf({1, 2})); }, {9, 1, 2}, 0},
        {"BER length 7F", {}, [](B b) { b.AppendBERLength(0x7F); }, {0x7F}, 0},
        {"BER length 80", {}, [](B b) { b.AppendBERLength(0x80); }, {0x81, 0x80}, 0},
        {"BER length FF", {}, [](B b) { b.AppendBERLength(0xFF); }, {0x81, 0xFF}, 0},
        {"BER length 100", {}, [](B b) { b.AppendBERLength(0x100); }, {0x82, 0x01, 0x00}, 0},
        {"BER length FFFF", {}, [](B b) { b.AppendBERLength(0xFFFF); }, {0x82, 0xFF, 0xFF}, 0},
        {"TLV byte", {}, [](B b) { b.AppendTLVByte(0x8A, 0x05); }, {0x8A, 0x01, 0x05}, 0},
        {"TLV string", {}, [](B b) { b.AppendTLVString(0x50, Pascal("ABC"), 5, 0xFF); },
         {0x50, 0x05, 'A', 'B', 'C', 0xFF, 0xFF}, 0},
        {"TLV string empty field", {}, [](B b) { b.AppendTLVString(0x50, Pascal("ABC"), 0, 0xFF); }, {0x50, 0x00},
         0},
        {"TLV bytes", {}, [](B b) { b.AppendTLVBytes(0x04, src, 3); }, {0x04, 0x03, 0xA1, 0xA2, 0xA3}, 0},
        {"TLV block too long", {7}, [](B b) { b.AppendTLVBlock(0x04, HBCISecByteBlock(uint32_t{65536})); }, {7},
         kTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HBCISecByteBlock block = BlockOf(c.initial);
        EXPECT_EQ(ErrorOf([&] { c.write(block); }), c.error);
        // Checked after failures too, so each row also fixes what a refused write leaves behind.
        EXPECT_EQ(Hex(BytesOf(block)), Hex(c.expected));
    }
}

TEST(HBCISecByteBlock, LongTLVBlockHeader)
{
    // 65535 is the largest length that two bytes can hold. The header is then the tag, 0x82 and FF
    // FF, four bytes in all.
    HBCISecByteBlock inner(uint32_t{65535});
    // A mark in the last byte shows that the value was copied to its very end.
    inner.SetByte(0x5A, 65534);
    HBCISecByteBlock outer;
    outer.AppendTLVBlock(0x04, inner);
    ASSERT_EQ(outer.size(), 65535u + 4);
    EXPECT_EQ(Hex(Bytes(outer.begin(), outer.begin() + 4)), "0482FFFF");
    EXPECT_EQ(outer.GetByteFromEnd(0), 0x5A);
}

TEST(HBCISecByteBlock, ConstructionAndAssignment)
{
    const HBCISecByteBlock zeros(uint32_t{3});
    EXPECT_EQ(Hex(BytesOf(zeros)), "000000");
    // A null source with a length gives zero bytes, the same as the constructor that takes only a
    // size.
    const HBCISecByteBlock fromNull(nullptr, 2);
    EXPECT_EQ(Hex(BytesOf(fromNull)), "0000");
    const CStr255_AC text("Hi!");
    // The pointer is read as a short string: its first byte gives the length, and only the three
    // characters after it enter the block.
    const HBCISecByteBlock fromPascal(static_cast<const unsigned char*>(text));
    EXPECT_EQ(Hex(BytesOf(fromPascal)), "486921");
    const HBCISecByteBlock empty;
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.data(), nullptr);

    HBCISecByteBlock copy(fromPascal);
    EXPECT_EQ(BytesOf(copy), BytesOf(fromPascal));
    HBCISecByteBlock& alias = copy;
    // Assigning a block to itself has to keep its bytes, although assignment otherwise replaces
    // the content.
    copy = alias;
    EXPECT_EQ(Hex(BytesOf(copy)), "486921");
    copy = zeros;
    EXPECT_EQ(Hex(BytesOf(copy)), "000000");
    copy = empty;
    EXPECT_EQ(copy.size(), 0u);
}

TEST(HBCISecByteBlock, RangesCopiesAndGaps)
{
    const HBCISecByteBlock block = BlockOf({1, 2, 3, 4, 5});
    HBCISecByteBlock target = BlockOf({9, 9, 9, 9, 9, 9, 9});
    // The target is replaced and not overwritten from the front: its seven bytes become exactly
    // the three copied.
    block.CopyRange(1, 3, target);
    EXPECT_EQ(Hex(BytesOf(target)), "020304");
    EXPECT_EQ(ErrorOf([&] { block.CopyRange(3, 3, target); }), kEnd);
    EXPECT_EQ(Hex(BytesOf(target)), "020304") << "a failed copy leaves the target";
    // An offset equal to the size is valid as long as the length is 0, and it empties the target.
    block.CopyRange(5, 0, target);
    EXPECT_EQ(target.size(), 0u);

    HBCISecByteBlock self = BlockOf({1, 2, 3, 4, 5});
    // Source and target are the same block, so the range has to survive the replacement of the
    // target's content.
    self.CopyRange(2, 2, self);
    EXPECT_EQ(Hex(BytesOf(self)), "0304");

    // NewRange returns a new block that the caller has to delete.
    std::unique_ptr<HBCISecByteBlock> range(block.NewRange(3, 2));
    EXPECT_EQ(Hex(BytesOf(*range)), "0405");
    // The failure is thrown before delete gets a pointer; the delete only matters if the call
    // should return a block.
    EXPECT_EQ(ErrorOf([&] { delete block.NewRange(4, 2); }), kEnd);

    HBCISecByteBlock gap = BlockOf({1, 2, 3});
    EXPECT_EQ(ErrorOf([&] { gap.InsertGap(4, 1); }), kEnd);
    gap.InsertGap(1, 2);
    // Only the size and the bytes moved behind the gap are checked. What the gap itself contains
    // is left open, so callers should fill it.
    ASSERT_EQ(gap.size(), 5u);
    EXPECT_EQ(gap[0], 1);
    EXPECT_EQ(gap[3], 2);
    EXPECT_EQ(gap[4], 3);
    gap.InsertGap(5, 1);
    EXPECT_EQ(gap.size(), 6u);
}

// Sources inside the block itself survive the growth that replaces its
// storage.
TEST(HBCISecByteBlock, WritesFromTheBlockItself)
{
    HBCISecByteBlock a = BlockOf({1, 2, 3});
    // The length is taken before the block grows, so the bytes are doubled once and the copy does
    // not run on into itself.
    a.AppendBlock(a);
    EXPECT_EQ(Hex(BytesOf(a)), "010203010203");

    HBCISecByteBlock b = BlockOf({1, 2, 3});
    // The source is bytes 1 and 2, and the write at offset 2 makes the block four bytes long. The
    // old bytes 2 and 3 therefore have to be read before the storage goes.
    b.SetBytes(b.data() + 1, 2, 2);
    EXPECT_EQ(Hex(BytesOf(b)), "01020203");

    HBCISecByteBlock c = BlockOf({1, 2, 3, 4});
    // Source and target overlap by two bytes. A plain forward copy would spread the first byte and
    // give 01010101.
    c.SetBytes(c.data(), 3, 1); // overlapping, no growth
    EXPECT_EQ(Hex(BytesOf(c)), "01010203");

    HBCISecByteBlock d = BlockOf({0x02, 'h', 'i'});
    // The first byte, 2, serves as the length of the short string, so "hi" is appended without it.
    d.AppendStr255(d.data());
    EXPECT_EQ(Hex(BytesOf(d)), "0268696869");

    HBCISecByteBlock e = BlockOf({7, 8});
    // The value is the block as it was before the header was added: length 2 and the bytes 07 08,
    // not the new tag and length.
    e.AppendTLVBlock(0x04, e);
    EXPECT_EQ(Hex(BytesOf(e)), "070804020708");

    HBCISecByteBlock f = BlockOf({0x03, '1', '2', '3'});
    f.AppendTLVBytes(0x04, f.data() + 1, 3);
    EXPECT_EQ(Hex(BytesOf(f)), "033132330403313233");

    HBCISecByteBlock g = BlockOf({'1', '2', '3', '4'});
    // The digits are read as characters from the block that grows by the result: 31 32 33 34 stay
    // in front and 12 34 follow.
    g.AppendBCDDigits(reinterpret_cast<const char*>(g.data()), 4, 4);
    EXPECT_EQ(Hex(BytesOf(g)), "313233341234");
}

TEST(HBCISecByteBlock, TextObjects)
{
    // The characters take two, three and four bytes in UTF-8, and the last one is a surrogate pair
    // in UTF-16, so each of these lengths is covered.
    const std::u16string text = u"Gr\u00FC\u00DFe \u20AC \U0001F600";
    std::unique_ptr<HBCISecByteBlock> utf8(HBCISecByteBlock::NewFromCFString(&text, cf::Encoding::UTF8));
    ASSERT_NE(utf8, nullptr);
    const std::optional<std::string> expected = cf::EncodeText(text, cf::Encoding::UTF8);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(std::string(utf8->begin(), utf8->end()), *expected);
    std::unique_ptr<std::u16string> back = utf8->CreateCFString(cf::Encoding::UTF8);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*back, text);

    const std::u16string euro = u"\u20AC1";
    std::unique_ptr<HBCISecByteBlock> roman(HBCISecByteBlock::NewFromCFString(&euro, cf::Encoding::MacRoman));
    ASSERT_NE(roman, nullptr);
    // Mac Roman has the euro sign at 0xDB. ISO Latin 1 has none, and a character that cannot be
    // encoded gives a null pointer instead of a replacement.
    EXPECT_EQ(Hex(BytesOf(*roman)), "DB31");
    EXPECT_EQ(HBCISecByteBlock::NewFromCFString(&euro, cf::Encoding::ISOLatin1), nullptr);
    std::unique_ptr<HBCISecByteBlock> utf16(HBCISecByteBlock::NewFromCFString(&euro, cf::Encoding::UTF16));
    ASSERT_NE(utf16, nullptr);
    // Two characters of two bytes each, so no byte order mark is put in front.
    EXPECT_EQ(utf16->size(), 4u);

    // Half of a surrogate pair stands for no character, so it has no UTF-8 form.
    const std::u16string lone(1, u'\xD800');
    EXPECT_EQ(HBCISecByteBlock::NewFromCFString(&lone, cf::Encoding::UTF8), nullptr);
    EXPECT_EQ(HBCISecByteBlock::NewFromCFString(nullptr, cf::Encoding::UTF8), nullptr);
    const std::u16string none;
    // An empty text gives an empty block. Callers can tell it from a failure, which is a null
    // pointer.
    std::unique_ptr<HBCISecByteBlock> emptyBlock(HBCISecByteBlock::NewFromCFString(&none, cf::Encoding::UTF8));
    ASSERT_NE(emptyBlock, nullptr);
    EXPECT_EQ(emptyBlock->size(), 0u);

    // 0xC3 opens a two-byte sequence, but 0x28 cannot continue one, so the whole conversion gives
    // null.
    EXPECT_EQ(BlockOf({0xC3, 0x28}).CreateCFString(cf::Encoding::UTF8), nullptr);
    std::unique_ptr<std::u16string> fromRoman = BlockOf({0xDB}).CreateCFString(cf::Encoding::MacRoman);
    ASSERT_NE(fromRoman, nullptr);
    EXPECT_EQ(*fromRoman, u"\u20AC");
}

TEST(HBCISecByteBlock, TLVHeaders)
{
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t offset;
        // Chooses between BER rules, with longer tags and lengths, and a plain form of one tag
        // byte and one length byte.
        bool ber;
        CTLVSpec expected;
        int32_t error;
    };
    // Value offsets count from the start of the block and not from the header. In the second row
    // the header starts at 1 and takes a tag and three length bytes, so the value starts at 5, and
    // 0x012C is 300. Under BER rules a tag of 0x00 is padding: it takes one byte, has no length
    // byte, and the 0xFF after it is not read as one.
    const Case cases[] = {
        {"two-byte tag, 0x81 length", {0x9F, 0x02, 0x81, 0x90, 0x00}, 0, true, {0x9F, 0x02, 4, 0x90}, 0},
        {"0x82 length", {0x00, 0x04, 0x82, 0x01, 0x2C}, 1, true, {0x04, 0x00, 5, 300}, 0},
        {"indefinite form", {0x84, 0x80}, 0, true, {}, kBadLength},
        {"0x83 length", {0x04, 0x83, 0x01, 0x00, 0x00}, 0, true, {}, kBadLength},
        {"0xFF length", {0x04, 0xFF}, 0, true, {}, kBadLength},
        {"ber off takes single bytes", {0x84, 0x80}, 0, false, {0x84, 0x00, 2, 0x80}, 0},
        {"ber off: 1F tag is one byte", {0x9F, 0x02, 0x81}, 0, false, {0x9F, 0x00, 2, 0x02}, 0},
        {"padding", {0x00, 0xFF}, 0, true, {0x00, 0x00, 1, 0}, 0},
        {"offset at end", {0x04, 0x00}, 2, true, {}, kEnd},
        {"offset beyond end", {0x04, 0x00}, 7, true, {}, kEnd},
        {"missing second tag byte", {0x9F}, 0, true, {}, kEnd},
        {"missing length", {0x9F, 0x02}, 0, true, {}, kEnd},
        {"missing 0x81 byte", {0x04, 0x81}, 0, true, {}, kEnd},
        {"missing 0x82 byte", {0x04, 0x82, 0x01}, 0, true, {}, kEnd},
        // The value itself is not checked against the block here.
        {"value past end", {0x04, 0x05, 0x01}, 0, true, {0x04, 0x00, 2, 5}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HBCISecByteBlock block = BlockOf(c.bytes);
        CTLVSpec got;
        EXPECT_EQ(ErrorOf([&] { got = block.GetTLVSpec(c.offset, c.ber); }), c.error);
        if (c.error == 0) {
            // After a failure there is no header to compare, because the assignment to got did not
            // take place.
            EXPECT_EQ(got.fTag, c.expected.fTag);
            EXPECT_EQ(got.fSecondTagByte, c.expected.fSecondTagByte);
            EXPECT_EQ(got.fValueOffset, c.expected.fValueOffset);
            EXPECT_EQ(got.fValueLength, c.expected.fValueLength);
        }
    }
}

namespace {

bool HaveProgram(const char* name)
{
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    // The shell's "command -v" ends with 0 when it finds the program. Its output is discarded,
    // since only the status counts.
    return std::system(command.c_str()) == 0;
}

// Runs a shell command; its standard output and exit status.
std::pair<std::string, int> RunCommand(const std::string& command)
{
    std::string out;
    // The pipe carries standard output only. Commands whose error text should appear in a failure
    // message add "2>&1" themselves.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {"", -1};
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    // This is the status as pclose reports it, not the plain exit code, so callers compare it only
    // with 0. If the command cannot be started at all, the status is -1.
    const int status = pclose(pipe);
    return {out, status};
}

// Gives each test a directory of its own and deletes it with its content at the end of the scope,
// also when an ASSERT leaves the test early.
class TempDir {
public:
    TempDir()
    {
        // The process id keeps test programs that run side by side apart, and the counter keeps
        // the directories within one process apart.
        static int counter = 0;
        fPath = std::filesystem::temp_directory_path() /
                ("zentavo-bytes-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        std::filesystem::create_directories(fPath);
    }
    ~TempDir() { std::filesystem::remove_all(fPath); }
    // Only builds the path; the file comes into being when something writes to it.
    std::string File(const char* name) const { return (fPath / name).string(); }

private:
    std::filesystem::path fPath;
};

// A file that cannot be opened gives an empty result and no failure, so callers check the size or
// content before relying on it.
Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An existing file is replaced, which lets one name serve for several contents. The stream closes
// at the end of the function, so a command started afterwards sees all bytes.
void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One line of `openssl asn1parse`: "  off:d=D  hl=H l=  L cons: ...".
struct Asn1Line {
    int offset, depth, headerLength, length;
    bool constructed;
};

// Lines that do not match the whole pattern, such as messages, are dropped without notice. Callers
// therefore check the number of entries.
std::vector<Asn1Line> ParseAsn1Output(const std::string& text)
{
    std::vector<Asn1Line> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        Asn1Line l{};
        // Room for the four letters "cons" or "prim" and the terminating NUL.
        char kind[5] = {};
        // The lengths are padded with blanks in the listing; %d skips these, so the columns need
        // no fixed width.
        if (std::sscanf(line.c_str(), " %d:d=%d hl=%d l=%d %4[a-z]", &l.offset, &l.depth, &l.headerLength, &l.length,
                        kind) == 5) {
            l.constructed = std::string(kind) == "cons";
            lines.push_back(l);
        }
    }
    return lines;
}

// The tree's nodes below the root in document order, with their depth.
void Flatten(const CPrimitiveTLVObject& node, int depth, std::vector<std::pair<const CPrimitiveTLVObject*, int>>& out)
{
    // Children are numbered from 1, so the loop includes the count itself.
    for (uint32_t i = 1; i <= node.CountChildren(); ++i) {
        // A node is entered before its children, which is the order in which openssl lists them,
        // so the two lists can be compared index by index.
        out.emplace_back(node.GetChild(i), depth);
        Flatten(*node.GetChild(i), depth + 1, out);
    }
}

// The tree is given back through Release and not through delete, so the unique_ptr needs this
// deleter.
struct ReleaseTree {
    void operator()(CTLVObject* root) const { root->Release(); }
};
using Tree = std::unique_ptr<CTLVObject, ReleaseTree>;

// Gives n bytes as 2n hexadecimal digits. The seed shifts the pattern, so values of different
// elements differ; n = 3 with seed 1 gives "01080F".
std::string HexOfLength(size_t n, unsigned seed)
{
    std::string hex;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02X", static_cast<unsigned>((i * 7 + seed) & 0xFF));
        hex += two;
    }
    return hex;
}

} // namespace

// DER produced by openssl's generator and parsed by openssl itself is the
// reference for tags, offsets and lengths of the parsed tree; every cut of it
// must fail cleanly.
TEST(HBCISecByteBlock, TLVTreeAgreesWithOpenSSL)
{
    if (!HaveProgram("openssl"))
        GTEST_SKIP() << "openssl is not installed; the BER comparison is skipped";
    TempDir dir;
    const std::string config = dir.File("gen.cnf");
    {
        // The braces close the file before openssl reads it.
        std::ofstream out(config);
        // The lengths 127 and 128, and 255 and 256, lie on both sides of a change in the length
        // form. Tag number 30 is the last that fits into the first byte, 31 the first that needs a
        // second one, and 127 the last that a single further byte can hold. The nested sequences
        // give the tree several levels.
        out << "asn1=SEQUENCE:top\n[top]\n"
            << "empty=OCTETSTRING:\n"
            << "short=OCTETSTRING:hello\n"
            << "l127=FORMAT:HEX,OCTETSTRING:" << HexOfLength(127, 1) << "\n"
            << "l128=FORMAT:HEX,OCTETSTRING:" << HexOfLength(128, 2) << "\n"
            << "l255=FORMAT:HEX,OCTETSTRING:" << HexOfLength(255, 3) << "\n"
            << "l256=FORMAT:HEX,OCTETSTRING:" << HexOfLength(256, 4) << "\n"
            << "l300=FORMAT:HEX,OCTETSTRING:" << HexOfLength(300, 5) << "\n"
            << "tag30=IMPLICIT:30C,OCTETSTRING:ab\n"
            << "tag31=IMPLICIT:31C,OCTETSTRING:cd\n"
            << "tag40=IMPLICIT:40A,OCTETSTRING:ef\n"
            << "tag127=IMPLICIT:127P,INTEGER:300\n"
            << "nested=SEQUENCE:inner\n"
            << "deepset=IMPLICIT:45C,SEQUENCE:inner\n"
            << "int=INTEGER:5\n"
            << "[inner]\nflag=BOOLEAN:TRUE\nnum=IMPLICIT:5C,INTEGER:300\nmore=SEQUENCE:innermost\n"
            << "[innermost]\ntext=UTF8String:x\n";
    }
    const std::string der = dir.File("gen.der");
    const auto [generated, genStatus] = RunCommand("openssl asn1parse -genconf " + config + " -out " + der + " -noout 2>&1");
    ASSERT_EQ(genStatus, 0) << generated;
    const Bytes bytes = ReadFile(der);
    // The five long values alone make 1066 bytes, so a smaller file means that the generator left
    // something out.
    ASSERT_GT(bytes.size(), 1000u);
    ASSERT_EQ(bytes[1], 0x82) << "the outer SEQUENCE has a two-byte length";

    const auto [listing, parseStatus] = RunCommand("openssl asn1parse -inform DER -in " + der + " 2>&1");
    ASSERT_EQ(parseStatus, 0) << listing;
    const std::vector<Asn1Line> reference = ParseAsn1Output(listing);
    // The configuration describes 23 elements, counting the outer sequence. The bound guards
    // against a listing whose format the line parser no longer understands.
    ASSERT_GE(reference.size(), 20u) << listing;

    const HBCISecByteBlock block = BlockOf(bytes);
    Tree tree(block.NewTLVObject(true));
    std::vector<std::pair<const CPrimitiveTLVObject*, int>> nodes;
    // The tree's own root is no element of the file, so its children start at depth 0, where
    // openssl puts the outer sequence.
    Flatten(*tree, 0, nodes);
    ASSERT_EQ(nodes.size(), reference.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        const Asn1Line& want = reference[i];
        const CTLVSpec& got = nodes[i].first->GetSpec();
        SCOPED_TRACE("node at offset " + std::to_string(want.offset));
        EXPECT_EQ(nodes[i].second, want.depth);
        // openssl reports where the header starts, the tree where the value starts; the header
        // length makes up the difference.
        EXPECT_EQ(got.fValueOffset, want.offset + want.headerLength);
        EXPECT_EQ(got.fValueLength, want.length);
        // Bit 0x20 of the first tag byte marks an element that is made up of others.
        EXPECT_EQ((got.fTag & 0x20) != 0, want.constructed);
        EXPECT_EQ(got.fTag, bytes[want.offset]);
        // When the low five bits are all set, the tag number follows in the next byte. In other
        // cases the second tag byte has to be 0.
        if ((bytes[want.offset] & 0x1F) == 0x1F)
            EXPECT_EQ(got.fSecondTagByte, bytes[want.offset + 1]);
        else
            EXPECT_EQ(got.fSecondTagByte, 0);
        if (!want.constructed) {
            const Bytes value(bytes.begin() + got.fValueOffset, bytes.begin() + got.fValueOffset + got.fValueLength);
            EXPECT_EQ(BytesOf(nodes[i].first->GetValue()), value);
        } else {
            // An element with children keeps no bytes of its own; its content is found only in the
            // children.
            EXPECT_EQ(nodes[i].first->GetValue().size(), 0u);
        }
    }

    // Every cut: openssl refuses it, and so does the parser, with 301 and no
    // read outside the block.
    const std::string cutFile = dir.File("cut.der");
    // openssl needs a process for each cut, so it judges seven of them, while the loop below gives
    // the parser each length from 1 to one byte short.
    for (size_t cut : {size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{5}, size_t{200}, bytes.size() - 1}) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
        const Bytes part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        WriteFile(cutFile, part);
        EXPECT_NE(RunCommand("openssl asn1parse -inform DER -in " + cutFile + " >/dev/null 2>&1").second, 0);
    }
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
        const HBCISecByteBlock part(bytes.data(), static_cast<uint32_t>(cut));
        // A cut leaves either an incomplete outer header or an outer length that points past the
        // end, so the code is the same for each length. The Tree releases the object if parsing
        // should succeed.
        EXPECT_EQ(ErrorOf([&] { Tree t(part.NewTLVObject(true)); }), kEnd) << "cut after " << cut << " bytes";
    }
}

// The appenders' encodings, read back by openssl.
TEST(HBCISecByteBlock, TLVAppendersAgreeWithOpenSSL)
{
    if (!HaveProgram("openssl"))
        GTEST_SKIP() << "openssl is not installed; the BER comparison is skipped";
    // Each change of the length form is met from both sides: 127 and 128, then 255 and 256. A
    // length of 0 tests a header without a value.
    const uint16_t lengths[] = {0, 1, 127, 128, 255, 256, 4000};
    HBCISecByteBlock inner;
    for (uint16_t length : lengths) {
        HBCISecByteBlock value(length);
        value.FillBytes(0x5A, 0, length);
        inner.AppendTLVBytes(0x04, value.data(), length);
    }
    // Three characters in a field of 200 are padded with blanks, and the length written is that of
    // the field, 200, which needs the form with 0x81.
    inner.AppendTLVString(0x0C, CStr255_AC("abc"), 200, ' ');
    inner.AppendTLVByte(0x01, 0xFF);
    HBCISecByteBlock outer;
    // The inner block is complete before it is wrapped, because its final size goes into the outer
    // header.
    outer.AppendTLVBlock(0x30, inner);

    TempDir dir;
    const std::string der = dir.File("ours.der");
    WriteFile(der, BytesOf(outer));
    const auto [listing, status] = RunCommand("openssl asn1parse -inform DER -in " + der + " 2>&1");
    ASSERT_EQ(status, 0) << listing;
    const std::vector<Asn1Line> lines = ParseAsn1Output(listing);
    // One outer sequence, seven byte strings, the padded text and the single byte make ten lines.
    ASSERT_EQ(lines.size(), 1 + std::size(lengths) + 2);
    EXPECT_EQ(lines[0].length, static_cast<int>(inner.size()));
    EXPECT_TRUE(lines[0].constructed);
    for (size_t i = 0; i < std::size(lengths); ++i)
        EXPECT_EQ(lines[1 + i].length, lengths[i]);
    EXPECT_EQ(lines[1 + std::size(lengths)].length, 200);
    EXPECT_EQ(lines.back().length, 1);
}

// Lengths of three bytes are not a form the parser takes: openssl reads
// them, the parser refuses them with -32001.
TEST(HBCISecByteBlock, ThreeByteLengthsAreRefused)
{
    if (!HaveProgram("openssl"))
        GTEST_SKIP() << "openssl is not installed; the BER comparison is skipped";
    TempDir dir;
    const std::string config = dir.File("big.cnf");
    {
        std::ofstream out(config);
        // 70000 is more than 65535, so the length needs three bytes and the form that starts with
        // 0x83.
        out << "asn1=FORMAT:HEX,OCTETSTRING:" << HexOfLength(70000, 9) << "\n";
    }
    const std::string der = dir.File("big.der");
    // Without "-noout" the command writes the file and prints the listing as well, so one run
    // gives both the bytes and the reference length.
    const auto [text, status] = RunCommand("openssl asn1parse -genconf " + config + " -out " + der + " 2>&1");
    ASSERT_EQ(status, 0) << text;
    const std::vector<Asn1Line> lines = ParseAsn1Output(text);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].length, 70000);
    const Bytes bytes = ReadFile(der);
    // Makes sure that the file really has the refused form; otherwise the checks below would prove
    // nothing.
    ASSERT_EQ(bytes[1], 0x83);
    const HBCISecByteBlock block = BlockOf(bytes);
    EXPECT_EQ(ErrorOf([&] { block.GetTLVSpec(0, true); }), kBadLength);
    EXPECT_EQ(ErrorOf([&] { Tree t(block.NewTLVObject(true)); }), kBadLength);
}

TEST(HBCISecByteBlock, NewFromFileReadsTheWholeFile)
{
    TempDir dir;
    Bytes content(5000);
    // The product is cut to its low byte. As 31 is odd, each 256 bytes in a row contain every byte
    // value, zero included, so a read that stops at a NUL or alters line ends would show.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<uint8_t>(i * 31);
    const std::string path = dir.File("content.bin");
    WriteFile(path, content);
    std::unique_ptr<HBCISecByteBlock> block(HBCISecByteBlock::NewFromFile(path.c_str()));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(BytesOf(*block), content);

    const std::string empty = dir.File("empty.bin");
    WriteFile(empty, {});
    std::unique_ptr<HBCISecByteBlock> none(HBCISecByteBlock::NewFromFile(empty.c_str()));
    ASSERT_NE(none, nullptr);
    // An empty file is no failure: it gives a block of size 0 and not a null pointer.
    EXPECT_EQ(none->size(), 0u);

    const std::string missing = dir.File("missing.bin");
    // The system's error number reaches the caller translated by MapErrnoToError, so the expected
    // code is formed in the same way.
    EXPECT_EQ(ErrorOf([&] { delete HBCISecByteBlock::NewFromFile(missing.c_str()); }), MapErrnoToError(ENOENT));
}

// Luhn over packed digits against the independent implementation in
// python3-stdnum: for an even number of digits, the last digit (a low
// nibble) is the doubled one, as in the standard where the check digit
// is appended on the right.
TEST(HBCISecByteBlock, LuhnAgreesWithStdnum)
{
    const char* python = "/usr/bin/python3";
    // The interpreter may be there without the module, so the import is tried as well.
    if (access(python, X_OK) != 0 || RunCommand(std::string(python) + " -c 'import stdnum.luhn' 2>/dev/null").second != 0)
        GTEST_SKIP() << "python3-stdnum is not installed; the Luhn comparison is skipped";

    // A published example: 7992739871 has the check digit 3.
    EXPECT_EQ(BlockOf({0x79, 0x92, 0x73, 0x98, 0x71}).ComputeLuhnCheckDigit(), 3);

    // The fixed seed gives the same numbers in each run, so a failure can be repeated.
    std::mt19937 random(20240601);
    std::vector<std::string> numbers;
    for (int i = 0; i < 400; ++i) {
        // One to 40 digits, both odd and even counts, and more than a 64-bit number could hold.
        const int length = 1 + static_cast<int>(random() % 40);
        std::string digits;
        for (int k = 0; k < length; ++k)
            digits += static_cast<char>('0' + random() % 10);
        numbers.push_back(digits);
    }
    TempDir dir;
    const std::string input = dir.File("numbers.txt");
    {
        std::ofstream out(input);
        for (const std::string& n : numbers)
            out << n << "\n";
    }
    const auto [output, status] =
        RunCommand(std::string(python) +
            " -c 'import sys\nfrom stdnum import luhn\nfor l in sys.stdin: print(luhn.calc_check_digit(l.strip()))' < " +
            input);
    ASSERT_EQ(status, 0);
    std::istringstream answers(output);
    for (const std::string& digits : numbers) {
        int expected = -1;
        // Python prints one digit per line in the order of the input. If it prints fewer, the test
        // stops here instead of comparing against an old value.
        ASSERT_TRUE(answers >> expected);
        // Packed with a leading zero when the count is odd; a leading zero
        // does not change a Luhn sum.
        const std::string even = digits.size() % 2 ? "0" + digits : digits;
        Bytes packed;
        // Two digits go into each byte, the first into the high nibble: "123" becomes "0123" and
        // then 01 23.
        for (size_t k = 0; k < even.size(); k += 2)
            packed.push_back(static_cast<uint8_t>(((even[k] - '0') << 4) | (even[k + 1] - '0')));
        EXPECT_EQ(BlockOf(packed).ComputeLuhnCheckDigit(), expected) << digits;
    }
}

TEST(HBCISecByteBlockSecureString, ConstructsFromBlockAndRefusesLongBlocks)
{
    const unsigned char pin[] = {'1', '2', '3', '4', '5'};
    HBCISecByteBlock block(pin, sizeof pin);
    CSecureStr255_AC text(block);
    // The characters come from the block as they are, with the length taken from its size and no
    // length byte expected in front.
    EXPECT_EQ(text.View(), "12345");

    // One byte more than the length byte of a short string can count.
    HBCISecByteBlock tooLong(256);
    try {
        CSecureStr255_AC rejected(tooLong);
        FAIL() << "a 256-byte block must not become a short string";
    } catch (const CException_AC& e) {
        EXPECT_EQ(e.GetError(), 101);
    }
}

}  // namespace HBCISecByteBlock_test
