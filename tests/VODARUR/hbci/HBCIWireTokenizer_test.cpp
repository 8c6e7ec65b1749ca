/*
 * Checks how wire bytes are cut into elements and how length fields, binary data and escaped text
 * are read from a stream. The tokenizer works on a complete span and treats a malformed or
 * oversized length as ordinary text, whereas the stream functions consume bytes step by step and
 * report failure through an end code or an exception. The stream tests therefore compare the
 * position left behind as well as the result, since the next read starts there. Helpers turn
 * elements into readable strings and exceptions into error numbers, so that the cases can be kept
 * in tables.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CException_AC.h"
#include "HBCISecByteBlockStream.h"
#include "HBCIWireTokenizer.h"

namespace HBCIWireTokenizer_test {

namespace {

// Each element as "<bytes><separator>", the separator '$' at the end of the
// bytes; an element that starts with binary data is prefixed "[n]".
std::vector<std::string> Elements(const std::string& wire)
{
    // The span only views wire, so the begin and end offsets of an element can be used directly as
    // indexes into the string.
    const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(wire.data()), wire.size());
    std::vector<std::string> out;
    HBCIWire::Tokenizer tokens(bytes);
    while (!tokens.AtEnd()) {
        const HBCIWire::Tokenizer::Element element = tokens.Next();
        std::string text;
        if (element.binary.found) {
            // Data start right behind the closing at sign: in "@5@a'b+:+x'" the search from index
            // 1 finds it at 2, so dataStart must be 3.
            EXPECT_EQ(element.binary.dataStart, wire.find('@', element.begin + 1) + 1);
            text = "[" + std::to_string(element.binary.length) + "]";
        }
        text += wire.substr(element.begin, element.end - element.begin);
        // A separator of 0 means that the bytes ran out before one was found.
        text += element.separator != 0 ? static_cast<char>(element.separator) : '$';
        out.push_back(text);
    }
    return out;
}

// Puts the bytes of a case into a stream that is read from its first byte, so expected positions
// equal the number of bytes consumed.
class WireStream : public TempHBCISecByteBlockStream {
public:
    explicit WireStream(const std::string& bytes)
        : TempHBCISecByteBlockStream(bytes.data(), static_cast<int32_t>(bytes.size()), 64)
    {
    }
};

// Returns the error number of a CException_AC, or 0 if nothing was thrown. Other exception types
// pass through and fail the test.
int32_t ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const CException_AC& e) {
        return e.GetError();
    }
    return 0;
}

// The longest length field: 254 digits and the closing at sign.
const std::string kDigits254 = std::string(253, '0') + "3";

} // namespace

TEST(HBCIWireTokenizer, SplitsBytesIntoElements)
{
    struct Case {
        const char* name;
        std::string wire;
        std::vector<std::string> elements;
    };
    // A length is accepted only if the data fit: "@4@abc'" has exactly four bytes left, so the
    // quote belongs to the data and no separator follows, while "@5@abc'" falls back to text. The
    // huge lengths catch narrowed arithmetic: 2^64 would wrap to 0 in 64 bits, and 68719476721 cut
    // to 32 signed bits would be -15, both of which could seem to fit.
    const Case cases[] = {
        {"separators", "A:1+B'C", {"A:", "1+", "B'", "C$"}},
        {"empty elements", "A++:'", {"A+", "+", ":", "'"}},
        {"escaped separators", "a?+b?:c?'d+e'", {"a?+b?:c?'d+", "e'"}},
        {"escaped escape before a separator", "a??+b'", {"a??+", "b'"}},
        {"escape at the very end", "ab?", {"ab?$"}},
        {"binary data hold separators", "@5@a'b+:+x'", {"[5]@5@a'b+:+", "x'"}},
        {"escaped at sign is text", "?@3@ab'c'", {"?@3@ab'", "c'"}},
        {"at sign inside an element is text", "x@1@'+y'", {"x@1@'", "+", "y'"}},
        {"at sign after an escape inside an element", "x?@2@:+'", {"x?@2@:", "+", "'"}},
        {"zero length", "@0@+x'", {"[0]@0@+", "x'"}},
        {"data ending the bytes", "@3@abc", {"[3]@3@abc$"}},
        {"254 length digits", "@" + kDigits254 + "@abc'", {"[3]@" + kDigits254 + "@abc'"}},
        {"255 length digits are text", "@0" + kDigits254 + "@abc'", {"@0" + kDigits254 + "@abc'"}},
        {"no digits is text", "@@+x'", {"@@+", "x'"}},
        {"length without closing at sign", "@12+x'", {"@12+", "x'"}},
        {"length cut off", "@12", {"@12$"}},
        {"length one beyond what remains", "@5@abc'", {"@5@abc'"}},
        {"length exactly what remains", "@4@abc'", {"[4]@4@abc'$"}},
        {"length beyond 2^64", "@18446744073709551616@a'", {"@18446744073709551616@a'"}},
        {"length 16 x 2^32 - 15", "@68719476721@a'", {"@68719476721@a'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Elements(c.wire), c.elements);
    }
}

TEST(HBCIWireTokenizer, DecimalLengthSaturates)
{
    struct Case {
        const char* text;
        uint64_t value;
    };
    // Reading stops at the first character that is no digit, so "12x3" gives 12. UINT64_MAX itself
    // is still exact; one more must stay there instead of wrapping to 0.
    const Case cases[] = {
        {"", 0},
        {"0", 0},
        {"007", 7},
        {"12x3", 12},
        {"68719476721", 68719476721ULL},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", UINT64_MAX},
        {"99999999999999999999999999", UINT64_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HBCIWire::DecimalLength(c.text), c.value);
    }
}

TEST(HBCIWireTokenizer, ReadsLengthFieldsFromStreams)
{
    using End = HBCIWire::LengthField::End;
    struct Case {
        const char* name;
        std::string wire; // after the opening at sign
        bool digitsOnly;
        End end;
        std::string text;
        unsigned char last;
        int32_t positionAfter;
    };
    // The stray character is consumed and returned in last but not added to text, so strict
    // reading of "1x2@" stops at position 2. At most 255 characters are read: 254 digits leave
    // room for the at sign, whereas a 255th digit ends the field as unclosed, with that digit in
    // both text and last and the at sign still unread.
    const Case cases[] = {
        {"closed", "12@rest", true, End::kClosed, "12", '@', 3},
        {"empty", "@x", true, End::kClosed, "", '@', 1},
        {"stray character", "1x2@", true, End::kStray, "1", 'x', 2},
        {"lenient takes the stray character", "1x2@", false, End::kClosed, "1x2", '@', 4},
        {"separator is stray too", "1+", true, End::kStray, "1", '+', 2},
        {"254 digits and the at sign", kDigits254 + "@", true, End::kClosed, kDigits254, '@', 255},
        {"no at sign after 255 characters", kDigits254 + "4@", true, End::kUnclosed, kDigits254 + "4", '4', 255},
        {"lenient: no at sign after 255", kDigits254 + "x@", false, End::kUnclosed, kDigits254 + "x", 'x', 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WireStream stream(c.wire);
        const HBCIWire::LengthField field = HBCIWire::ReadLengthField(stream, c.digitsOnly);
        EXPECT_EQ(field.end, c.end);
        EXPECT_EQ(field.text, c.text);
        EXPECT_EQ(field.last, c.last);
        EXPECT_EQ(stream.GetPosition(), c.positionAfter);
    }

    // Running out of bytes before the field is closed is an exception, not one of the End values.
    WireStream truncated("123");
    EXPECT_EQ(ErrorOf([&] { HBCIWire::ReadLengthField(truncated, true); }), ACErr::kEndOfData);
}

// Every length beyond what remains fails with 301 and leaves the stream at
// its end, whatever its size.
TEST(HBCIWireTokenizer, BinaryDataMustFitInTheStream)
{
    struct Case {
        const char* name;
        uint64_t length;
        int32_t error;
    };
    // The large values would turn negative or small if narrowed: 2^31 is negative as a signed
    // 32-bit number, 2^63 as a signed 64-bit one, and 68719476720 keeps just -16 in its low 32
    // bits.
    const Case cases[] = {
        {"none", 0, 0},
        {"all that remains", 3, 0},
        {"one more", 4, ACErr::kEndOfData},
        {"2^31", uint64_t{1} << 31, ACErr::kEndOfData},
        {"16 x 2^32 - 16", 68719476720ULL, ACErr::kEndOfData},
        {"16 x 2^32 - 15", 68719476721ULL, ACErr::kEndOfData},
        {"2^63", uint64_t{1} << 63, ACErr::kEndOfData},
        {"UINT64_MAX", UINT64_MAX, ACErr::kEndOfData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WireStream stream("xy@abc");
        // Position 3 is behind the at sign, with "abc" remaining. A length of 3 therefore ends at
        // 6, and so does a failing skip, because it moves to the end.
        stream.SetPosition(3);
        EXPECT_EQ(ErrorOf([&] { HBCIWire::SkipBinaryData(stream, c.length); }), c.error);
        EXPECT_EQ(stream.GetPosition(), c.error == 0 ? 3 + static_cast<int32_t>(c.length) : 6);
    }
}

TEST(HBCIWireTokenizer, ReadsTextCharacters)
{
    // The escapes yield '+' and the quote as data, the bare '+' ends the loop, and the final '?'
    // has nothing left to escape.
    WireStream stream("a?+?'+?");
    std::string data;
    for (;;) {
        const HBCIWire::TextChar read = HBCIWire::ReadTextChar(stream);
        if (read.separator) {
            EXPECT_EQ(read.c, '+');
            break;
        }
        data.push_back(static_cast<char>(read.c));
    }
    EXPECT_EQ(data, "a+'");
    EXPECT_EQ(ErrorOf([&] { HBCIWire::ReadTextChar(stream); }), ACErr::kEndOfData) << "escape at the end";
}

// The rest of a broken length field is passed over up to and with its at
// sign; a separator ends it early and is put back.
TEST(HBCIWireTokenizer, SkipsTheRestOfABrokenLengthField)
{
    struct Case {
        const char* name;
        std::string wire; // after the stray character
        int32_t positionAfter;
    };
    // In "1?@2@+" the escaped at sign does not count, so skipping runs to the second one and stops
    // at 5. In "1+@" the '+' is put back, which leaves position 1 and lets the caller read the
    // separator again.
    const Case cases[] = {
        {"up to the at sign", "12@3'", 3},
        {"escaped at sign", "1?@2@+", 5},
        {"separator first", "1+@", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WireStream stream(c.wire);
        // The 'x' stands for the stray character already consumed, which is why the wire starts
        // behind it.
        HBCIWire::SkipRestOfLengthField(stream, 'x');
        EXPECT_EQ(stream.GetPosition(), c.positionAfter);
    }
}

}  // namespace HBCIWireTokenizer_test
