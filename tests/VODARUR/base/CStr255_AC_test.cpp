/*
 * Exercises short strings that keep their length in the first byte and hold at most 255
 * characters, together with a wiping variant of them and a few helpers for std::string and raw
 * memory. Most tests are tables: a row supplies input and expected result, and a loop builds the
 * string, runs the operation and compares the characters. Bytes above 0x7F stand for Mac OS Roman
 * characters unless a call names another encoding. The tests share no state beyond two small
 * conversion helpers, so they can run in any order. The tests for the wiping variant build objects
 * inside a plain byte buffer, so that the memory can be inspected after destruction.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <new>

#include "CException_AC.h"
#include "CStr255_AC.h"
#include "HBCISecByteBlock.h"

namespace CStr255_AC_test {

namespace {

using Op = std::function<void(unsigned char*)>;

// Returns a temporary that lives until the end of the full expression, long enough to be an
// argument but not for a stored pointer. Taking a string_view lets callers include NUL bytes by
// giving a length.
CStr255_AC Str(std::string_view text)
{
    return CStr255_AC(text);
}

// Copies the characters out so that comparisons look at content instead of pointers. The length
// byte decides how much is copied, so an embedded NUL does not shorten the result.
std::string Text(const unsigned char* s)
{
    return CPascalStr_AC::ToStdString(s);
}

// The short-string edits, one row each: start text, edit, expected text.
TEST(CStr255_AC, EditsInPlace)
{
    // A full string: 255 is the largest count one length byte can express, so an insertion must
    // push something out.
    const std::string s255(255, 'x');
    // The strings are std::string so that rows can be computed, such as the full string above, and
    // compared by content.
    struct Case {
        const char* name;
        std::string start;
        Op op;
        std::string expected;
    };
    // Positions count from 1. InsertBytes takes bytes, their count, a position and a maximum
    // length. With "abc", two bytes at 2 and maximum 4, there is room for a, X, Y and b, so c is
    // lost. At position 4 just one byte still fits, giving "abcX", and at position 5 none does.
    // Delete treats position 0 or one past the last character as nothing to do, but cuts a count
    // that runs too far: 3 characters from position 5 of "abcdef" remove just "ef".
    const Case cases[] = {
        {"Insert inside", "abc", [](auto s) { CPascalStr_AC::Insert(s, Str("XY"), 2); }, "aXYbc"},
        {"Insert past the end appends", "abc", [](auto s) { CPascalStr_AC::Insert(s, Str("XY"), 7); }, "abcXY"},
        {"Insert at 1", "abc", [](auto s) { CPascalStr_AC::Insert(s, Str("XY"), 1); }, "XYabc"},
        {"Insert null changes nothing", "abc", [](auto s) { CPascalStr_AC::Insert(s, nullptr, 1); }, "abc"},
        {"InsertBytes pushes the tail out first", "abc", [](auto s) { CPascalStr_AC::InsertBytes(s, "XY", 2, 2, 4); },
         "aXYb"},
        {"InsertBytes cuts the inserted bytes", "abc", [](auto s) { CPascalStr_AC::InsertBytes(s, "XY", 2, 4, 4); },
         "abcX"},
        {"InsertBytes at the limit inserts nothing", "abcd",
         [](auto s) { CPascalStr_AC::InsertBytes(s, "XY", 2, 5, 4); }, "abcd"},
        {"InsertBytes null", "abc", [](auto s) { CPascalStr_AC::InsertBytes(s, nullptr, 2, 1, 255); }, "abc"},
        {"Insert into a full string drops its end", s255,
         [](auto s) { CPascalStr_AC::Insert(s, Str("AB"), 1); }, "AB" + std::string(253, 'x')},
        {"InsertCString", "ac", [](auto s) { CPascalStr_AC::InsertCString(s, "b", 2); }, "abc"},
        {"InsertCString with a smaller buffer's maximum", "abc",
         [](auto s) { CPascalStr_AC::InsertCString(s, "12345", 1, 5); }, "12345"},
        {"Insert of itself", "ab", [](auto s) { CPascalStr_AC::Insert(s, s, 2); }, "aabb"},
        {"Delete inside", "abcdef", [](auto s) { CPascalStr_AC::Delete(s, 3, 2); }, "abef"},
        {"Delete past the end cuts", "abcdef", [](auto s) { CPascalStr_AC::Delete(s, 5, 3); }, "abcd"},
        {"Delete to the end exactly", "abcdef", [](auto s) { CPascalStr_AC::Delete(s, 5, 2); }, "abcd"},
        {"Delete position past the end", "abcdef", [](auto s) { CPascalStr_AC::Delete(s, 7, 1); }, "abcdef"},
        {"Delete position 0", "abcdef", [](auto s) { CPascalStr_AC::Delete(s, 0, 2); }, "abcdef"},
        {"Delete count 0", "abcdef", [](auto s) { CPascalStr_AC::Delete(s, 2, 0); }, "abcdef"},
        {"Trim", "  a  b  ", [](auto s) { CPascalStr_AC::Trim(s); }, "a  b"},
        {"Trim blanks only", "   ", [](auto s) { CPascalStr_AC::Trim(s); }, ""},
        {"Trim leaves tabs", "\ta\t", [](auto s) { CPascalStr_AC::Trim(s); }, "\ta\t"},
        {"TrimLeft", "  a ", [](auto s) { CPascalStr_AC::TrimLeft(s); }, "a "},
        {"TrimRight", " a  ", [](auto s) { CPascalStr_AC::TrimRight(s); }, " a"},
        {"TrimRight blanks only", "   ", [](auto s) { CPascalStr_AC::TrimRight(s); }, ""},
        {"TrimRightChar", "1.500..", [](auto s) { CPascalStr_AC::TrimRightChar(s, '.'); }, "1.500"},
        {"TrimLeadingZeros", "00120", [](auto s) { CPascalStr_AC::TrimLeadingZeros(s); }, "120"},
        {"TrimLeadingZeros zeros only", "000", [](auto s) { CPascalStr_AC::TrimLeadingZeros(s); }, ""},
        {"ReduceLeadingBlanks", "  abc", [](auto s) { CPascalStr_AC::ReduceLeadingBlanks(s); }, " abc"},
        {"ReduceLeadingBlanks one blank", " abc", [](auto s) { CPascalStr_AC::ReduceLeadingBlanks(s); }, " abc"},
        {"ReduceLeadingBlanks blanks only", "   ", [](auto s) { CPascalStr_AC::ReduceLeadingBlanks(s); }, ""},
        {"ReduceTrailingBlanks", "abc  ", [](auto s) { CPascalStr_AC::ReduceTrailingBlanks(s); }, "abc "},
        {"ReduceTrailingBlanks blanks only", "  ", [](auto s) { CPascalStr_AC::ReduceTrailingBlanks(s); }, ""},
        {"CollapseDoubleBlanks", "a  b   c    d", [](auto s) { CPascalStr_AC::CollapseDoubleBlanks(s); },
         "a b c d"},
        {"CollapseDoubleBlanks at the ends", "  a  ", [](auto s) { CPascalStr_AC::CollapseDoubleBlanks(s); },
         " a "},
        {"CollapseDoubleBlanks blanks only", "   ", [](auto s) { CPascalStr_AC::CollapseDoubleBlanks(s); }, " "},
        {"NormalizeWhitespace line ends", "a\rb\nc", [](auto s) { CPascalStr_AC::NormalizeWhitespace(s, '|'); },
         "a|b|c"},
        {"NormalizeWhitespace controls", "\x01" "a\x01\tb\xCA" "c\x7F\x1F",
         [](auto s) { CPascalStr_AC::NormalizeWhitespace(s, '|'); }, "a b c\x7F"},
        {"UpperCase", "stra\xA7" "e \x8A", [](auto s) { CPascalStr_AC::UpperCase(s); }, "STRASSE \x80"},
        {"UpperCase ligature and dotless i", "\xDE\xF5", [](auto s) { CPascalStr_AC::UpperCase(s); }, "FII"},
        {"UpperCase y-diaeresis", "\xD8", [](auto s) { CPascalStr_AC::UpperCase(s); }, "\xD9"},
    };
    // UpperCase can change the length: 0xA7 is the sharp s and becomes "SS", and 0xDE is the fi
    // ligature and becomes "FI". For NormalizeWhitespace the second argument replaces line ends,
    // while \x01 and a tab next to each other shrink to one blank, and 0xCA, the non-breaking
    // space, becomes a plain one.
    for (const auto& c : cases) {
        // The expectation below is the same line for each row, so the row name is what identifies
        // a failure.
        SCOPED_TRACE(c.name);
        // Built anew for each row, since the operation overwrites its argument.
        CStr255_AC s{std::string_view(c.start)};
        // The string converts to a pointer to its length byte, and the edit changes characters and
        // length through that pointer.
        c.op(s);
        EXPECT_EQ(Text(s), c.expected);
    }
}

// Search results are 1-based positions, with 0 meaning not found. The start position limits where
// a match may begin: looking for "bc" in "abcabc" from 3 skips the match at 2 and answers 5.
TEST(CStr255_AC, SearchAndCount)
{
    const CStr255_AC abcabc("abcabc");
    struct Case {
        const char* name;
        int32_t result;
        int32_t expected;
    };
    // The calls run while this array is initialised, so the loop below merely compares. ClampCount
    // answers how many of the wanted characters exist: "abcde" has three from position 3, so a
    // request for 10 becomes 3. ToLong skips leading blanks and tabs, accepts a sign, stops at the
    // first character that is no digit, and sticks to the nearest limit when the number is too
    // large.
    const Case cases[] = {
        {"Pos from 3", CPascalStr_AC::Pos(abcabc, Str("bc"), 3), 5},
        {"Pos from 6", CPascalStr_AC::Pos(abcabc, Str("bc"), 6), 0},
        {"Pos from 1", CPascalStr_AC::Pos(abcabc, Str("bc"), 1), 2},
        {"Pos start past the end", CPascalStr_AC::Pos(abcabc, Str("c"), 7), 0},
        {"PosChar from 6", CPascalStr_AC::PosChar(abcabc, 'c', 6), 6},
        {"PosChar missing", CPascalStr_AC::PosChar(abcabc, 'z', 1), 0},
        {"PosCString", CPascalStr_AC::PosCString(abcabc, "cab", 1), 3},
        {"empty pattern in the empty string", CPascalStr_AC::Pos(Str(""), Str(""), 1), 0},
        {"empty pattern at start", CPascalStr_AC::PosCString(abcabc, "", 4), 4},
        {"search stops at NUL", CPascalStr_AC::PosChar(Str(std::string_view("ab\0c", 4)), 'c', 1), 0},
        {"ClampCount cut at the end", CPascalStr_AC::ClampCount(Str("abcde"), 3, 10), 3},
        {"ClampCount inside", CPascalStr_AC::ClampCount(Str("abcde"), 2, 2), 2},
        {"ClampCount past the end", CPascalStr_AC::ClampCount(Str("abcde"), 6, 1), 0},
        {"ToLong empty", CPascalStr_AC::ToLong(Str("")), 0},
        {"ToLong sign and tail", CPascalStr_AC::ToLong(Str(" -12abc")), -12},
        {"ToLong no number", CPascalStr_AC::ToLong(Str("abc")), 0},
        {"ToLong plus", CPascalStr_AC::ToLong(Str("\t+7")), 7},
        {"ToLong sign alone", CPascalStr_AC::ToLong(Str("-")), 0},
        {"ToLong largest", CPascalStr_AC::ToLong(Str("2147483647")), 2147483647},
        {"ToLong smallest", CPascalStr_AC::ToLong(Str("-2147483648")), INT32_MIN},
        {"ToLong saturates", CPascalStr_AC::ToLong(Str("99999999999")), 2147483647},
        {"ToLong saturates low", CPascalStr_AC::ToLong(Str("-99999999999")), INT32_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;
    // The 64-bit variant follows the same rules. The smallest value must be read exactly, with the
    // x after it ignored, and not be mistaken for an overflow.
    EXPECT_EQ(CPascalStr_AC::ToLongLong(Str("-9223372036854775808x")), INT64_MIN);
    EXPECT_EQ(CPascalStr_AC::ToLongLong(Str(" 12345678901")), 12345678901);
    // Twenty nines exceed 64 bits, so the result is the upper limit instead of a wrapped number.
    EXPECT_EQ(CPascalStr_AC::ToLongLong(Str("99999999999999999999")), INT64_MAX);
}

TEST(CStr255_AC, ConversionsIn)
{
    // One string serves the assignments that follow, so each of them must also replace the length
    // left by the one before.
    CStr255_AC s;
    // 300 characters are cut to 255 instead of being refused, because the length byte cannot count
    // further.
    CStr255_AC::AssignCString(s, std::string(300, 'a').c_str());
    EXPECT_EQ(s.Length(), 255);
    // A null source counts as an empty string and must clear the 255 characters assigned before.
    CStr255_AC::AssignCString(s, nullptr);
    EXPECT_EQ(Text(s), "");

    CPascalStr_AC::AssignMax(s, Str("abcdef"), 3);
    EXPECT_EQ(Text(s), "abc");
    CPascalStr_AC::AssignCStringMax(s, "abcdef", 4);
    EXPECT_EQ(Text(s), "abcd");
    // The count is given explicitly, so the NUL in the middle is stored as an ordinary character.
    CPascalStr_AC::AssignBytes(s, "a\0b", 3);
    EXPECT_EQ(Text(s), std::string("a\0b", 3));
    CPascalStr_AC::AssignStdStringMax(s, std::string(260, 'z'), 255);
    EXPECT_EQ(s.Length(), 255);
    CStr255_AC::Assign(s, nullptr);
    EXPECT_TRUE(s.IsEmpty());

    // Written as a subtraction because 2147483648 does not fit a 32-bit int, so a plain minus sign
    // in front of it would give a wider type.
    EXPECT_EQ(Text(CStr255_AC::FromLong(-2147483647 - 1)), "-2147483648");
    EXPECT_EQ(Text(CStr255_AC::FromULong(4294967295u)), "4294967295");
    EXPECT_EQ(Text(CStr255_AC::FromLongLong(INT64_MIN)), "-9223372036854775808");

    // UTF-8 to Mac OS Roman.
    EXPECT_EQ(Text(CStr255_AC::FromUTF8CString("M\xC3\xBCller \xE2\x82\xAC")), "M\x9Fller \xDB");
    EXPECT_EQ(Text(CStr255_AC::FromUTF8CString("\xC3(")), "");          // not UTF-8
    EXPECT_EQ(Text(CStr255_AC::FromUTF8CString("\xD0\xB0")), "");       // Cyrillic: not in Mac OS Roman
    EXPECT_EQ(Text(CStr255_AC::FromUTF8CString(nullptr)), "");
    // Valid text that is too long is cut, unlike text that cannot be converted, which gives an
    // empty string.
    EXPECT_EQ(CStr255_AC::FromUTF8CString(std::string(300, 'a').c_str()).Length(), 255);
}

TEST(CStr255_AC, AssignCFString)
{
    struct Case {
        const char* name;
        std::u16string text;
        cf::Encoding encoding;
        int32_t max;
        bool ok;
        std::string expected;
    };
    // The maximum applies twice, first to UTF-16 units and then to converted bytes. Two a-umlauts
    // with maximum 3 pass the first step as 2 units but need 4 bytes in UTF-8, so the call fails.
    // With maximum 2, the Cyrillic letter in third place is cut off before conversion and does no
    // harm.
    const Case cases[] = {
        {"Mac OS Roman", u"\u00C4pfel", cf::Encoding::MacRoman, 255, true, "\x80pfel"},
        {"cut to max units first", u"abcdef", cf::Encoding::MacRoman, 3, true, "abc"},
        {"missing character", u"a\u0430", cf::Encoding::MacRoman, 255, false, ""},
        {"missing character after the cut", u"ab\u0430", cf::Encoding::MacRoman, 2, true, "ab"},
        {"UTF-8 longer than max bytes", u"\u00E4\u00E4", cf::Encoding::UTF8, 3, false, ""},
        {"UTF-8 that fits", u"\u00E4\u00E4", cf::Encoding::UTF8, 4, true, "\xC3\xA4\xC3\xA4"},
        {"Latin-1", u"\u00E4", cf::Encoding::ISOLatin1, 255, true, "\xE4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The old content makes it visible that a failed conversion empties the string instead of
        // leaving it alone.
        CStr255_AC s("previous");
        EXPECT_EQ(CPascalStr_AC::AssignCFString(s, c.text, c.encoding, c.max), c.ok);
        EXPECT_EQ(Text(s), c.expected);
        CStr255_AC p("previous");
        // The same row again through the overload that takes a pointer, which must agree with the
        // one taking the text itself.
        EXPECT_EQ(CPascalStr_AC::AssignCFString(p, &c.text, c.encoding, c.max), c.ok);
        EXPECT_EQ(Text(p), c.expected);
    }
    CStr255_AC s("previous");
    // A null text is reported as a failure, not as a successful conversion of nothing, though the
    // string ends up empty as well.
    EXPECT_FALSE(CPascalStr_AC::AssignCFString(s, nullptr, cf::Encoding::MacRoman, 255));
    EXPECT_TRUE(s.IsEmpty());
}

TEST(CStr255_AC, ConversionsOut)
{
    const CStr255_AC s("hello");
    char buffer[300];
    // With the buffer full of '#', the string comparison below can succeed only if the copy wrote
    // its own terminator.
    std::fill(std::begin(buffer), std::end(buffer), '#');
    CPascalStr_AC::ToCString(s, buffer);
    EXPECT_STREQ(buffer, "hello");
    // A null destination must simply be tolerated; there is nothing to compare, so returning
    // normally is the check.
    CPascalStr_AC::ToCString(s, nullptr);
    CPascalStr_AC::CopyToCString(buffer, s, 3);
    EXPECT_STREQ(buffer, "hel");
    // With a null source the terminator is still written, so the earlier "hel" must be gone.
    CPascalStr_AC::CopyToCString(buffer, nullptr, 3);
    EXPECT_STREQ(buffer, "");
    CPascalStr_AC::CopyCStringMax(buffer, "abcdef", 2);
    EXPECT_STREQ(buffer, "ab");
    CPascalStr_AC::CopyCStringMax(buffer, nullptr, 2);
    EXPECT_STREQ(buffer, "");

    // Filled again so that the fifth byte shows that CopyCharsTo copies characters without adding
    // a terminator.
    std::fill(std::begin(buffer), std::end(buffer), '#');
    CPascalStr_AC::CopyCharsTo(s, buffer, 4);
    EXPECT_EQ(std::string(buffer, 5), "hell#");

    CStr255_AC d;
    CPascalStr_AC::CopyTo(s, d);
    EXPECT_EQ(Text(d), "hello");
    CPascalStr_AC::CopyToMax(s, d, 2);
    EXPECT_EQ(Text(d), "he");
    CPascalStr_AC::CopyTo(s, nullptr);

    // The bytes are A-umlaut, the euro sign and the Apple logo, which take two, three and three
    // bytes in UTF-8. The logo maps to the private code point U+F8FF.
    EXPECT_EQ(CPascalStr_AC::ToUTF8StdString(Str("\x80\xDB\xF0")), "\xC3\x84\xE2\x82\xAC\xEF\xA3\xBF");
    // Each sharp s takes two bytes, so 255 of them give 510. The result is a std::string and is
    // not bound by the short-string limit.
    EXPECT_EQ(CPascalStr_AC::ToUTF8StdString(Str(std::string(255, '\xA7'))).size(), 510u);
}

TEST(CStr255_AC, UpperCaseFailures)
{
    struct Case {
        const char* name;
        std::string text;
        int32_t max;
    };
    // Two reasons to fail: a capital that the character set lacks, and growth past the maximum.
    // Each sharp s doubles, so 128 of them would need 256 characters, and two of them need 4 where
    // 3 are allowed.
    const Case cases[] = {
        {"micro sign has no Mac OS Roman capital", "a\xB5", 255},
        {"pi has no Mac OS Roman capital", "\xB9", 255},
        {"florin has no Mac OS Roman capital", "\xC4", 255},
        {"sharp s grows past 255", std::string(128, '\xA7'), 255},
        {"sharp s grows past a smaller maximum", "\xA7\xA7", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CStr255_AC s{std::string_view(c.text)};
        try {
            CPascalStr_AC::UpperCase(s, c.max);
            // Reached only when the call returns normally, which would otherwise go unnoticed.
            ADD_FAILURE() << "no throw";
        } catch (const CException_AC& e) {
            EXPECT_EQ(e.GetError(), -32002);
        }
        // The string must not be half converted when the call throws, so the 'a' before the micro
        // sign has to stay lower case.
        EXPECT_EQ(Text(s), c.text) << "left unchanged";
    }
    // The largest count that still fits: 127 doubled is 254, one step below the failing row with
    // 128.
    CStr255_AC fits{std::string_view(std::string(127, '\xA7'))};
    CPascalStr_AC::UpperCase(fits);
    EXPECT_EQ(Text(fits), std::string(254, 'S'));
}

TEST(CStr255_AC, CompareByUTF16CodeUnits)
{
    struct Case {
        std::string a, b;
        int expected;
    };
    // The order is that of the Unicode values, not of the Mac OS Roman bytes and not of a
    // dictionary. "B" comes before "a" because 0x42 is below 0x61, and a string comes before any
    // longer one that starts with it.
    const Case cases[] = {
        {"", "", 0},
        {"abc", "abc", 0},
        {"ab", "abc", -1},
        {"B", "a", -1},
        {"\x87", "\xA1", 1},  // U+00E1 after U+00B0 although the byte is smaller
        {"\xDE", "\xF0", 1},  // U+FB01 after U+F8FF
        {"\xDB", "\xA0", 1},  // U+20AC after U+2020
        {"z", "\x80", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(CStr255_AC::Compare(Str(c.a), Str(c.b)), c.expected);
        // Swapping the arguments must flip the sign, which an ordered container depends on.
        EXPECT_EQ(CStr255_AC::Compare(Str(c.b), Str(c.a)), -c.expected);
        // c_str() loses nothing here because no row contains a NUL.
        EXPECT_EQ(CStr255_AC::CompareCString(Str(c.a), c.b.c_str()), c.expected);
        EXPECT_EQ(CPascalStr_AC::CompareBytes(c.a.data(), c.b.data(), c.a.size(), c.b.size()), c.expected);
        // Comparing the expected number with 0 turns -1, 0 or 1 into an ordering value that can be
        // compared with the operator's result.
        EXPECT_EQ(Str(c.a) <=> Str(c.b), c.expected <=> 0);
    }
    // Null counts as the empty string, so it equals "" and sorts before "a".
    EXPECT_EQ(CStr255_AC::CompareCString(Str(""), nullptr), 0);
    EXPECT_EQ(CStr255_AC::CompareChar(Str("a"), 'a'), 0);
    EXPECT_EQ(CStr255_AC::CompareChar(Str("ab"), 'a'), 1);
    EXPECT_EQ(CStr255_AC::Compare(nullptr, Str("a")), -1);

    // Ordered maps keyed by short strings follow Compare.
    std::map<CStr255_AC, int> map{{Str("\xF0"), 1}, {Str("\xDE"), 2}, {Str("a"), 3}};
    std::string order;
    for (const auto& [key, value] : map)
        order += std::to_string(value);
    // Iteration runs in ascending order: U+0061 gives 3, U+F8FF gives 1 and U+FB01 gives 2.
    // Ordering by bytes would give 321, since 0xDE is below 0xF0.
    EXPECT_EQ(order, "312");
}

TEST(CStr255_AC, Concatenation)
{
    const std::string s200(200, 'a'), s100(100, 'b'), s255(255, 'c'), s300(300, 'd');
    // The left part is kept whole and the right part fills what is left: 200 characters leave room
    // for 55 of the 100.
    EXPECT_EQ(Text(CStr255_AC::Concat(Str(s200), Str(s100))), s200 + std::string(55, 'b'));
    EXPECT_EQ(Text(CStr255_AC::ConcatPascal(Str("ab"), Str("cd"))), "abcd");
    EXPECT_EQ(Text(CStr255_AC::ConcatCString(Str("ab"), "cd")), "abcd");
    EXPECT_EQ(Text(CStr255_AC::ConcatCString(Str("ab"), nullptr)), "ab");
    // A full string has no room for one more character, so the result equals the input and nothing
    // is reported.
    EXPECT_EQ(Text(CStr255_AC::ConcatChar(Str(s255), 'x')), s255);
    EXPECT_EQ(Text(CStr255_AC::ConcatChar(Str("ab"), 'x')), "abx");
    EXPECT_EQ(Text(CStr255_AC::ConcatFromCString("ab", Str("cd"))), "abcd");
    // The left part alone exceeds the limit and is cut to 255, so the right part adds nothing.
    EXPECT_EQ(Text(CStr255_AC::ConcatFromCString(s300.c_str(), Str("cd"))), s300.substr(0, 255));
    EXPECT_EQ(Text(CStr255_AC::ConcatFromCString(nullptr, Str("cd"))), "cd");
}

TEST(CStr255_AC, AccessorsKeepTheLayout)
{
    CStr255_AC s("abc");
    // Indexing reaches the raw bytes, so index 0 is the length, whereas CharAt answers 0 for
    // positions outside 1 to the length, position 0 included.
    EXPECT_EQ(s[0], 3);     // the length byte
    EXPECT_EQ(s[1], 'a');   // 1-based characters
    EXPECT_EQ(s.CharAt(3), 'c');
    EXPECT_EQ(s.CharAt(4), 0);
    EXPECT_EQ(s.CharAt(0), 0);
    EXPECT_EQ(s.View(), "abc");
    // The object starts with its length byte and has nothing in front of it, so its address can
    // serve as the address of the raw string.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&s), s.Pascal());
    s.SetLength(2);
    EXPECT_EQ(s.View(), "ab");
    EXPECT_TRUE(CStr255_AC("ab") == s);

    // The template argument is the whole size in bytes. One goes to the length, so 32 leaves 31
    // characters and the other 9 of the 40 are dropped.
    TemplatePascalStr<32> small(std::string_view(std::string(40, 'q')));
    static_assert(sizeof(small) == 32);
    EXPECT_EQ(small.Length(), 31);
}

TEST(CStr255_AC, SplitStdString)
{
    using Pieces = std::vector<std::string>;
    // Empty pieces at the start and in the middle are kept, but a separator at the very end opens
    // no further piece. So "a,,b," gives three pieces, "," gives a single empty one and the empty
    // text gives none.
    EXPECT_EQ(SplitStdString("a,,b,", ','), (Pieces{"a", "", "b"}));
    EXPECT_EQ(SplitStdString(",a", ','), (Pieces{"", "a"}));
    EXPECT_EQ(SplitStdString("", ','), Pieces{});
    EXPECT_EQ(SplitStdString("abc", ','), Pieces{"abc"});
    EXPECT_EQ(SplitStdString(",", ','), Pieces{""});
}

TEST(CStr255_AC, ConvertStdStringEncoding)
{
    using cf::Encoding;
    EXPECT_EQ(ConvertStdStringEncoding("\x80", Encoding::MacRoman, Encoding::UTF8), "\xC3\x84");
    EXPECT_EQ(ConvertStdStringEncoding("\xC3\x84", Encoding::UTF8, Encoding::ISOLatin1), "\xC4");
    EXPECT_EQ(ConvertStdStringEncoding("\xC3", Encoding::UTF8, Encoding::MacRoman), "");         // invalid input
    EXPECT_EQ(ConvertStdStringEncoding("\xE2\x82\xAC", Encoding::UTF8, Encoding::ISOLatin1), ""); // not expressible
    // Both bytes are the euro sign, which has a different code in each of the two sets.
    EXPECT_EQ(ConvertStdStringEncoding("\xA4", Encoding::ISOLatin9, Encoding::WindowsCP1252), "\x80");
    // Longer than a short string can be, to show that the conversion is not limited to 255 bytes.
    // Each character becomes two bytes, hence 4000.
    const std::string long8(2000, '\xA7');
    EXPECT_EQ(ConvertStdStringEncoding(long8, Encoding::MacRoman, Encoding::UTF8).size(), 4000u);
}

TEST(CSecureStr255_AC, NoByteSurvivesDestructionOrAssignment)
{
    // Raw storage that outlives the objects built in it, aligned as the class requires. After the
    // destructor has run, the bytes can still be read through the array.
    alignas(CSecureStr255_AC) unsigned char buffer[sizeof(CSecureStr255_AC)];
    const std::string secret(255, 'S');
    // Checks from the given index to the end of the buffer. The buffer is captured by reference,
    // so each call sees its current bytes.
    const auto allZeroFrom = [&buffer](std::size_t first) {
        return std::all_of(buffer + first, buffer + sizeof buffer, [](unsigned char b) { return b == 0; });
    };

    // Placement new uses the buffer and allocates nothing, so the object is ended by calling its
    // destructor directly and must not be deleted.
    auto* s = new (buffer) CSecureStr255_AC(secret.c_str());
    EXPECT_EQ(buffer[0], 255);
    s->~CSecureStr255_AC();
    EXPECT_TRUE(allZeroFrom(0));

    // Pairs an assignment with the text it must leave behind.
    struct Assignment {
        const char* name;
        std::function<void(CSecureStr255_AC&)> assign;
        std::string expected;
    };
    const CSecureStr255_AC other("ab");
    const CStr255_AC plain("cd");
    // The last row reads from the target itself: the pointer leads to byte 250, and bytes 250 to
    // 254 hold S before the zero at 255, which makes five characters. The assignment must
    // therefore not wipe the old content before it has taken over the source.
    const Assignment assignments[] = {
        {"from a secure string", [&other](CSecureStr255_AC& t) { t = other; }, "ab"},
        {"from a short string", [&plain](CSecureStr255_AC& t) { t = plain.Pascal(); }, "cd"},
        {"from a C string", [](CSecureStr255_AC& t) { t = "e"; }, "e"},
        {"from null", [](CSecureStr255_AC& t) { t = static_cast<const char*>(nullptr); }, ""},
        {"from itself",
         [](CSecureStr255_AC& t) {
             // A second name for the same object, so source and target are identical and the 254
             // characters must survive.
             const CSecureStr255_AC& same = t;
             t = same;
         },
         secret.substr(1)},
        {"from its own characters", [](CSecureStr255_AC& t) { t = reinterpret_cast<const char*>(t.Pascal()) + 250; },
         std::string(5, 'S')},
    };
    for (const auto& a : assignments) {
        SCOPED_TRACE(a.name);
        // 254 characters: the zeroed last byte ends the C string read from the buffer itself.
        auto* t = new (buffer) CSecureStr255_AC(secret.data(), 254);
        a.assign(*t);
        EXPECT_EQ(t->View(), a.expected);
        // Byte 0 is the length, so the unused part starts at 1 plus the new length. After "ab",
        // bytes 3 to 255 must be zero, or the tail of the old secret would remain.
        EXPECT_TRUE(allZeroFrom(1 + a.expected.size()));
        // Ends the object before the next row builds another one in the same buffer.
        t->~CSecureStr255_AC();
        EXPECT_TRUE(allZeroFrom(0));
    }
}

TEST(CSecureStr255_AC, Constructors)
{
    EXPECT_TRUE(CSecureStr255_AC().IsEmpty());
    EXPECT_EQ(CSecureStr255_AC(std::string(300, 'p').c_str()).Length(), 255);
    // The second argument is a character count, so just the first three are taken.
    EXPECT_EQ(CSecureStr255_AC("1234", 3).View(), "123");
    const std::string many(400, 'k');
    EXPECT_EQ(CSecureStr255_AC(many.data(), 400).Length(), 255);
    // A negative count gives an empty string and must not be converted into a huge unsigned
    // length.
    EXPECT_EQ(CSecureStr255_AC(many.data(), -1).Length(), 0);
    const CStr255_AC pin("4711");
    EXPECT_EQ(CSecureStr255_AC(pin.Pascal()).View(), "4711");
    const CSecureStr255_AC copy(CSecureStr255_AC("x"));
    EXPECT_EQ(copy.View(), "x");
}

TEST(SecureWipe, ZeroesExactlyTheRangeAndIgnoresNothingToWipe)
{
    unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Covers indexes 1 to 6. The neighbours 1 and 8 at both ends must survive, which would reveal
    // a range that is off by one.
    SecureWipe(bytes + 1, 6);
    const unsigned char expected[8] = {1, 0, 0, 0, 0, 0, 0, 8};
    EXPECT_TRUE(std::equal(bytes, bytes + 8, expected));
    // A null pointer must be tolerated even with a length that is not zero; the next call has a
    // valid pointer but length 0 and must leave the first byte alone.
    SecureWipe(nullptr, 4);
    SecureWipe(bytes, 0);
    EXPECT_EQ(bytes[0], 1);
}

} // namespace

}  // namespace CStr255_AC_test
