/*
 * Runs the character readers over in-memory text and checks the answer, the error code and the
 * stream position after each read. A table of cases goes through one parameterised test, and
 * separate tests cover resets, kept results and the limits at construction. Property tests then
 * feed a grammar of combined readers with seeded random text, send a non-parse error through the
 * combinators and the Try operations, and compare decimals with strtod and with a reference file.
 * Most table rows build their reader anew on each run, while gBase and the gCharsReader objects
 * are shared between cases.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CCharsReaders.h"
#include "CGObjectCharsReader.h"
#include "HBCISecByteBlockStream.h"
#include "ParamNames.h"

namespace CharsReaders_test {

namespace {

// The view takes its length from the string, so an empty text arrives with length zero; the
// empty-string rows rely on that.
CStr255_AC S(const std::string& text)
{
    return CStr255_AC(std::string_view(text));
}

// Copies the characters out, because the argument is often the temporary that Read returned.
std::string Str(const CStr255_AC& text)
{
    return std::string(text.View());
}

// One read on an input: the text it answers (or the failure code) and where
// the input stands afterwards.
struct ReaderCase {
    const char* name;
    std::string input;
    // Signals failure by throwing CException_AC and leaves the stream wherever the call put it,
    // since the position is checked next.
    std::function<std::string(CRandomAccessStream_AC&)> run;
    // Not compared when error is nonzero, so failing rows simply leave it empty.
    std::string expected; // the answer on success
    // The rows expect -32545 where the text does not fit, 301 where ReadChar, a fixed string or a
    // minimum length runs out of input, and -32001 for reading an empty string. A line break
    // looked for at the end of input gives -32545, not 301.
    int32_t error;        // 0: succeeds
    // Checked after failures too. The failing rows all expect 0, meaning that a failed read gives
    // back what it had consumed.
    int32_t position;     // position afterwards
};

class ReaderCases : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderCases, AnswerAndPosition)
{
    const ReaderCase& c = GetParam();
    HBCIReadStream input(c.input.data(), static_cast<int32_t>(c.input.size()));
    int32_t error = 0;
    std::string answer;
    try {
        answer = c.run(input);
    } catch (const CException_AC& failure) {
        error = failure.GetError();
    }
    // error stays 0 when nothing was thrown, so this comparison catches an unexpected failure as
    // well as a missing one.
    EXPECT_EQ(error, c.error);
    if (c.error == 0) {
        EXPECT_EQ(answer, c.expected);
    }
    EXPECT_EQ(input.GetPosition(), c.position);
}

// Runs `reader`'s Read.
template <class Make>
auto ReadWith(Make make)
{
    // The factory is captured by value and called on each run, so no result carries over between
    // runs. A combinator built by it holds pointers to its parts, which must outlive the factory
    // call; that is why the rows below keep the parts in function statics.
    return [make](CRandomAccessStream_AC& in) {
        auto reader = make();
        return Str(reader.Read(in));
    };
}

// Gives the rows access to the reading helpers that take the stream as an argument and need no
// particular pattern.
CGObjectCharsReader gBase;

std::string Bool(bool b)
{
    return b ? "true" : "false";
}

// One string is a prefix of the other, so a reader has to look beyond a complete "AB". The rows
// pin the outcome: ABX gives AB, ABCDE gives ABCD, ABCX gives ABC, and AX fails.
const CStr255_AC kABandABCD[] = {CStr255_AC("AB"), CStr255_AC("ABCD")};
// Filters receive the address of this string, so it has to outlive them. Its characters count one
// by one, not as a pair: "a\rb\nc" filters to "abc".
const CStr255_AC kCRLF("\r\n");

std::string ReadLetters(CRandomAccessStream_AC& in, CCharsReaderTest* filter)
{
    // Filled once, on the first call. It has 256 entries so that any byte value can index it, and
    // it is static so that the pointer stays valid after the lambda returns.
    static const uint8_t* letters = [] {
        static uint8_t table[256] = {};
        for (int c = 'A'; c <= 'Z'; ++c)
            table[c] = 1;
        return table;
    }();
    CCharsReaderFlags reader(letters);
    // Must come before Read. The filter belongs to the caller and has to live until the read is
    // over.
    reader.SetFilter(filter);
    return Str(reader.Read(in));
}

// Fixes the comma as decimal separator and two fraction digits, and leaves the rule and the
// thousands character to the row. "1.234,56 " is read up to the blank, position 8, while "12.34"
// fails because a thousands group needs three digits. A third fraction digit, as in "1234,567",
// fails the read instead of ending it after two.
std::string Decimal(CRandomAccessStream_AC& in, int16_t rule, char thousands)
{
    CCharsReaderDecimal decimal(rule, ',', 2, static_cast<unsigned char>(thousands));
    return Str(decimal.Read(in));
}

// The first rows show the meaning of a minimum and a maximum. With 2 and 2, "123" gives 12 and
// leaves the 3 unread, and "1X" falls short and returns to position 0. With a minimum of 0, "X"
// gives the number 0 and consumes nothing.
const ReaderCase kReaderCases[] = {
    // Numbers.
    {"number_2_2_on_123", "123", [](auto& in) { return std::to_string(gBase.ReadNumber(in, 2, 2)); }, "12", 0, 2},
    {"number_2_2_on_1X", "1X", [](auto& in) { return std::to_string(gBase.ReadNumber(in, 2, 2)); }, "", -32545, 0},
    {"number_0_5_on_X", "X", [](auto& in) { return std::to_string(gBase.ReadNumber(in, 0, 5)); }, "0", 0, 0},
    // Skipping with a maximum.
    {"skipto_max0_at_match", "Xab", [](auto& in) { return Bool(CCharsReaderString(S("X")).SkipTo(in, 0, nullptr)); },
     "true", 0, 0},
    {"skipto_max0_before_match", "aX",
     [](auto& in) {
         // A maximum of 0 accepts a match at the current position alone, and here an 'a' stands
         // before the X.
         CStr255_AC match;
         return Bool(CCharsReaderString(S("X")).SkipTo(in, 0, &match));
     },
     "", -32545, 0},
    {"skipto_max3_three_ahead", "abcXd",
     [](auto& in) {
         // The X lies exactly three characters ahead, which the maximum still allows. SkipTo stops
         // before the match, at position 3, whereas SkipPast in a later row ends behind it.
         CStr255_AC match;
         CCharsReaderString("X").SkipTo(in, 3, &match);
         return Str(match);
     },
     "X", 0, 3},
    {"skipto_max3_four_ahead", "abcdX",
     [](auto& in) {
         // One character further than in the row above is out of reach, so the call fails and the
         // position goes back to 0.
         CStr255_AC match;
         return Bool(CCharsReaderString("X").SkipTo(in, 3, &match));
     },
     "", -32545, 0},
    {"skippast_behind_match", "abXd",
     [](auto& in) { return Bool(CCharsReaderString("X").SkipPast(in, 5, nullptr)); }, "true", 0, 3},
    {"skiptostring_not_at_end", "abc",
     [](auto& in) { return Bool(gBase.SkipToString(in, S("X"), 10)); }, "", -32545, 0},
    {"readuptostring", "ab--c",
     [](auto& in) { return Str(gBase.ReadUpToString(in, S("--"), 10)); }, "ab", 0, 2},
    // Reading up to a match.
    {"readupto_rest_without_match_out", "abcdef",
     [](auto& in) { return Str(CCharsReaderString("X").ReadUpTo(in, 10, nullptr)); }, "abcdef", 0, 6},
    {"readupto_fails_with_match_out", "abcdef",
     [](auto& in) {
         // Asking for the match makes it mandatory. The same input with a null pointer in the row
         // above answers the whole rest, "abcdef".
         CStr255_AC match;
         return Str(CCharsReaderString("X").ReadUpTo(in, 10, &match));
     },
     "", -32545, 0},
    {"readuptolinebreak_10", "abc\r\nd", [](auto& in) { return Str(gBase.ReadUpToLineBreak(in, 10)); }, "abc", 0, 3},
    {"readuptolinebreak_too_long", "abcdefghijkl", [](auto& in) { return Str(gBase.ReadUpToLineBreak(in, 10)); },
     "", -32545, 0},
    {"readuptolinebreak_to_end", "abcdefghij", [](auto& in) { return Str(gBase.ReadUpToLineBreak(in, 10)); },
     "abcdefghij", 0, 10},
    // Line breaks.
    {"readlinebreak_2_blanks", "  \r\nx",
     [](auto& in) {
         // Both blanks are within the allowance of 2, so two blanks and the two-character break
         // end at position 4.
         gBase.ReadLineBreak(in, 2);
         return std::string("ok");
     },
     "ok", 0, 4},
    {"readlinebreak_2_text", "abc\r\n",
     [](auto& in) {
         gBase.ReadLineBreak(in, 2);
         return std::string("ok");
     },
     "", -32545, 0},
    {"linebreak_LF_CR", "\n\r", ReadWith([] { return CCharsReaderLineBreak(); }), "\n", 0, 1},
    {"linebreak_CRLF", "\r\nx", ReadWith([] { return CCharsReaderLineBreak(); }), "\r\n", 0, 2},
    {"linebreak_none", "x", ReadWith([] { return CCharsReaderLineBreak(); }), "", -32545, 0},
    {"linebreak_at_end", "", ReadWith([] { return CCharsReaderLineBreak(); }), "", -32545, 0},
    // Single characters and strings.
    {"readchar_at_end", "", [](auto& in) { return std::string(1, static_cast<char>(gBase.ReadChar(in, ':'))); }, "",
     301, 0},
    {"tryreadchar_at_end", "", [](auto& in) { return Bool(gBase.TryReadChar(in, ':')); }, "false", 0, 0},
    {"readcharin_pass_over_is_rejection", "\r",
     [](auto& in) {
         // Reading a run, this filter drops a '\r' and goes on. Used as the test for one
         // character, the dropped '\r' counts as a mismatch and stays unread.
         CCharsReaderFilterSet filter(&kCRLF);
         return std::string(1, static_cast<char>(gBase.ReadCharIn(in, &filter)));
     },
     "", -32545, 0},
    {"tryreadstring_empty", "abc", [](auto& in) { return Bool(gBase.TryReadString(in, S(""))); }, "true", 0, 0},
    {"readstring_empty", "abc",
     [](auto& in) {
         // Reading an empty string is refused with an error of its own, although TryReadString in
         // the row above answers true for the same argument.
         gBase.ReadString(in, S(""));
         return std::string();
     },
     "", -32001, 0},
    {"string_short_input", "ab", ReadWith([] { return CCharsReaderString("abc"); }), "", 301, 0},
    {"string_mismatch", "abd", ReadWith([] { return CCharsReaderString("abc"); }), "", -32545, 0},
    {"eof_at_end", "", ReadWith([] { return CCharsReaderEOF(); }), "", 0, 0},
    {"eof_before_end", "a", ReadWith([] { return CCharsReaderEOF(); }), "", -32545, 0},
    // Lengths and windows.
    {"length_2_5_on_abc", "abc", ReadWith([] { return CCharsReaderLength(2, 5); }), "abc", 0, 3},
    {"length_2_5_on_a", "a", ReadWith([] { return CCharsReaderLength(2, 5); }), "", 301, 0},
    {"lengthand_2_3_digits", "12345", ReadWith([] { return CCharsReaderLengthAnd(2, 3, &gCharsReaderDigits); }),
     "123", 0, 3},
    {"lengthand_2_3_on_1a", "1a", ReadWith([] { return CCharsReaderLengthAnd(2, 3, &gCharsReaderDigits); }), "",
     -32545, 0},
    {"lengthand_0_3_on_abc", "abc", ReadWith([] { return CCharsReaderLengthAnd(0, 3, &gCharsReaderDigits); }), "", 0,
     0},
    {"all_256_is_too_much", std::string(256, 'a'), ReadWith([] { return CCharsReaderAll(); }), "", -32545, 0},
    {"all_rest", "xyz", ReadWith([] { return CCharsReaderAll(); }), "xyz", 0, 3},
    // Repetition.
    {"repeat_2_3_once", "xy", ReadWith([] {
         // One x is below the minimum of two, so the repetition fails as a whole and the x it had
         // read is given back.
         static CCharsReaderString x("x");
         return CCharsReaderRepeatReader(2, 3, &x);
     }),
     "", -32545, 0},
    {"repeat_2_3_five", "xxxxx", ReadWith([] {
         static CCharsReaderString x("x");
         return CCharsReaderRepeatReader(2, 3, &x);
     }),
     "xxx", 0, 3},
    {"repeat_empty_match_unbounded", "abc", ReadWith([] {
         // The reader takes "a" and from then on matches the empty string in front of 'b'. With a
         // maximum of 2147483647, making each of those empty passes would take very long, so the
         // repetition has to cut them short.
         static CCharsReaderChar stopAtB('b', true);
         return CCharsReaderRepeatReader(0, 2147483647, &stopAtB);
     }),
     "a", 0, 1},
    // Character-test readers.
    {"char_stop_reads_up_to", "ab/c", ReadWith([] { return CCharsReaderChar('/', true); }), "ab", 0, 2},
    {"char_stop_at_char", "/c", ReadWith([] { return CCharsReaderChar('/', true); }), "", 0, 0},
    {"char_run", "--x", ReadWith([] { return CCharsReaderChar('-', false); }), "--", 0, 2},
    {"stringlist_ABX", "ABX", ReadWith([] { return CCharsReaderStringList(kABandABCD, 2); }), "AB", 0, 2},
    {"stringlist_ABCDE", "ABCDE", ReadWith([] { return CCharsReaderStringList(kABandABCD, 2); }), "ABCD", 0, 4},
    {"stringlist_ABCX", "ABCX", ReadWith([] { return CCharsReaderStringList(kABandABCD, 2); }), "ABC", 0, 3},
    {"stringlist_AX", "AX", ReadWith([] { return CCharsReaderStringList(kABandABCD, 2); }), "", -32545, 0},
    {"charlist_one_of", "ba", ReadWith([] {
         // Any listed character will do, whatever its place in the list, and one character is
         // taken: "ba" gives "b" and leaves the 'a'.
         static const unsigned char list[] = {'a', 'b'};
         return CCharsReaderCharList(list, 2);
     }),
     "b", 0, 1},
    {"charlist_none", "c", ReadWith([] {
         static const unsigned char list[] = {'a', 'b'};
         return CCharsReaderCharList(list, 2);
     }),
     "", -32545, 0},
    {"set_run", "a1b2c", ReadWith([] { return CCharsReaderSet(CStr255_AC("ab12")); }), "a1b2", 0, 4},
    {"uppercase_stops_at_lower", "ABc", [](auto& in) { return Str(gCharsReaderUpperCase.Read(in)); }, "AB", 0, 2},
    {"uppercase_stops_above_127", "AB\xC4", [](auto& in) { return Str(gCharsReaderUpperCase.Read(in)); }, "AB", 0,
     2},
    {"noat_stops_at_at", "ab@@c", [](auto& in) { return Str(gCharsReaderNoLineBreakNoAt.Read(in)); }, "ab", 0, 2},
    // Decimals: comma, thousands points, two fraction digits.
    {"decimal_thousands_whole", "1.234,56 ", [](auto& in) { return Decimal(in, 0, '.'); }, "1.234,56", 0, 8},
    {"decimal_group_of_two", "12.34,5", [](auto& in) { return Decimal(in, 0, '.'); }, "", -32545, 0},
    {"decimal_group_of_two_at_end", "12.34", [](auto& in) { return Decimal(in, 0, '.'); }, "", -32545, 0},
    {"decimal_group_of_two_then_text", "12.34 ", [](auto& in) { return Decimal(in, 0, '.'); }, "", -32545, 0},
    {"decimal_groups_at_end", "12.345.678", [](auto& in) { return Decimal(in, 0, '.'); }, "12.345.678", 0, 10},
    {"decimal_three_fraction_then_text", "1234,567x", [](auto& in) { return Decimal(in, 0, '.'); }, "", -32545, 0},
    {"decimal_three_fraction_at_end", "1234,567", [](auto& in) { return Decimal(in, 0, '.'); }, "", -32545, 0},
    {"decimal_rule1_without_separator", "1234 ", [](auto& in) { return Decimal(in, 1, '.'); }, "", -32545, 0},
    {"readdecimal_rule1", "1234,56",
     [](auto& in) { return std::to_string(gBase.ReadDecimal(in, 1, 15, 1, ',', 99, 0)); }, "1234.560000", 0, 7},
    {"readdecimal_rule1_no_separator_at_end", "1234",
     [](auto& in) { return std::to_string(gBase.ReadDecimal(in, 1, 15, 1, ',', 99, 0)); }, "", -32545, 0},
    {"readdecimal_rule2_separator", "12,5",
     [](auto& in) { return std::to_string(gBase.ReadDecimal(in, 1, 15, 2, ',', 99, 0)); }, "12.000000", 0, 2},
    {"readdecimal_thousands", "1.234.567,5",
     [](auto& in) { return std::to_string(gBase.ReadDecimal(in, 1, 15, 0, ',', 2, '.')); }, "1234567.500000", 0,
     11},
    {"scaled_12_34", "12,34",
     [](auto& in) { return std::to_string(gBase.ReadScaledDecimal(in, 1, 15, 0, ',', 99, 100)); }, "1234", 0, 5},
    {"scaled_12_345", "12,345",
     [](auto& in) { return std::to_string(gBase.ReadScaledDecimal(in, 1, 15, 0, ',', 99, 100)); }, "1234", 0, 6},
    {"scaled_beyond_64_bits", std::string(25, '9'),
     [](auto& in) { return std::to_string(gBase.ReadScaledDecimal(in, 1, 30, 0, ',', 99, 100)); }, "", -32545, 0},
    // Filters.
    {"filter_across_crlf", "AB\r\nCD",
     [](auto& in) {
         // The break is consumed but left out of the answer: two letters, two filtered characters
         // and two letters end at position 6.
         CCharsReaderFilterSet filter(&kCRLF);
         return ReadLetters(in, &filter);
     },
     "ABCD", 0, 6},
    {"filter_gives_back_line_break", "AB\r\n12",
     [](auto& in) {
         // No letter follows the break, so the filtered characters are given back and the stream
         // stands at 2, right behind "AB".
         CCharsReaderFilterSet filter(&kCRLF);
         return ReadLetters(in, &filter);
     },
     "AB", 0, 2},
    {"filter_keeps_break_before_end", "AB\r\n",
     [](auto& in) {
         // Here the input ends behind the break, and unlike in the row above the break stays
         // consumed: position 4.
         CCharsReaderFilterSet filter(&kCRLF);
         return ReadLetters(in, &filter);
     },
     "AB", 0, 4},
    {"filterset_alone", "a\rb\nc", ReadWith([] { return CCharsReaderFilterSet(&kCRLF); }), "abc", 0, 5},
    // Combinators.
    {"sequence_mm", "ab", ReadWith([] {
         static CCharsReaderString a("a"), b("b");
         return CCharsReaderSequence1Mandatory2Mandatory(&a, &b);
     }),
     "ab", 0, 2},
    {"sequence_mm_second_fails", "ac", ReadWith([] {
         // 'a' has already been read when 'c' fails to match "b", so the sequence must undo its
         // first part to end at 0.
         static CCharsReaderString a("a"), b("b");
         return CCharsReaderSequence1Mandatory2Mandatory(&a, &b);
     }),
     "", -32545, 0},
    {"sequence_om_without_first", "b", ReadWith([] {
         static CCharsReaderString a("a"), b("b");
         return CCharsReaderSequence1Optional2Mandatory(&a, &b);
     }),
     "b", 0, 1},
    {"sequence_om_undoes_first", "ac", ReadWith([] {
         // The optional part did match here, yet it is given back too once the mandatory part
         // fails.
         static CCharsReaderString a("a"), b("b");
         return CCharsReaderSequence1Optional2Mandatory(&a, &b);
     }),
     "", -32545, 0},
    {"andnot_excluded", "ab", ReadWith([] {
         // The second reader is tried at the same place as the first. "ab" starts with the
         // excluded "a", so the match of one character does not count.
         static CCharsReaderLength one(1, 1);
         static CCharsReaderString a("a");
         return CCharsReaderAndNot(&one, &a);
     }),
     "", -32545, 0},
    {"andnot_main", "ba", ReadWith([] {
         static CCharsReaderLength one(1, 1);
         static CCharsReaderString a("a");
         return CCharsReaderAndNot(&one, &a);
     }),
     "b", 0, 1},
    {"suppress", "abc", ReadWith([] {
         // Two characters are consumed though the answer is empty, so position and answer length
         // need not agree.
         static CCharsReaderString ab("ab");
         return CCharsReaderSuppress(&ab);
     }),
     "", 0, 2},
    {"peek_stays", "abc", [](auto& in) { return Str(CCharsReaderString("ab").Peek(in)); }, "ab", 0, 0},
    {"readnot_consumes_nothing", "abc",
     [](auto& in) {
         // A failed match is the success case here, and the stream must not move in either
         // outcome.
         CCharsReaderString("x").ReadNot(in);
         return std::string("ok");
     },
     "ok", 0, 0},
    {"readnot_fails_on_match", "abc",
     [](auto& in) {
         CCharsReaderString("a").ReadNot(in);
         return std::string("ok");
     },
     "", -32545, 0},
    {"expectend", "a",
     [](auto& in) {
         gBase.ExpectEnd(in);
         return std::string();
     },
     "", -32545, 0},
};

// The row name becomes part of the test name, so it has to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ReaderCases, ::testing::ValuesIn(kReaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Counts its reads and resets; matches one 'a'.
class CountingReader : public CCharsReaderWithResult {
public:
    void DoParse(CRandomAccessStream_AC& input) override
    {
        // Counted before the character is read, so an attempt that fails is counted as well.
        ++fReads;
        ReadChar(input, 'a');
        SetResult(CStr255_AC("a"));
    }
    void Reset() override
    {
        // The base call still resets the reader itself. The counters are left alone, so they add
        // up over the whole test.
        CCharsReaderWithResult::Reset();
        ++fResets;
    }
    int fReads = 0;
    int fResets = 0;
};

// The alternative that is not taken is reset once without being read. On "ab" the first read takes
// 'a' through the first reader; the second attempt stands at 'b', where both fail and the position
// stays 1.
TEST(Combinators, OrResetsTheSecondWithoutReadingItWhenTheFirstMatches)
{
    CountingReader first, second;
    CCharsReaderOr either(&first, &second);
    const std::string text = "ab";
    HBCIReadStream input(text.data(), 2);
    EXPECT_EQ(Str(either.Read(input)), "a");
    EXPECT_EQ(second.fReads, 0);
    EXPECT_EQ(second.fResets, 1);
    // Now the first fails at 'b' and the second is read (and fails too).
    EXPECT_FALSE(either.TryRead(input));
    EXPECT_EQ(second.fReads, 1);
    EXPECT_EQ(input.GetPosition(), 1);
}

TEST(Combinators, ResultAndSequenceKeepTheirParts)
{
    CCharsReaderString ab("ab");
    CCharsReaderResult kept(&ab);
    CCharsReaderSequence sequence;
    // The sequence works on the reader it was given, not on a copy, which is why kept still
    // answers "ab" after the whole sequence has been read.
    sequence.Add(&kept);
    sequence.Add(&gCharsReaderDigits);
    const std::string text = "ab12x";
    HBCIReadStream input(text.data(), 5);
    EXPECT_EQ(Str(sequence.Read(input)), "ab12");
    EXPECT_EQ(Str(kept.GetResult()), "ab");
    // Readers are numbered from 1, so with two parts both 0 and 3 are out of range.
    EXPECT_EQ(sequence.GetReader(2), &gCharsReaderDigits);
    EXPECT_THROW(sequence.GetReader(3), std::out_of_range);
    EXPECT_THROW(sequence.GetReader(0), std::out_of_range);

    // The first pass takes all three letters at once. The nine remaining passes match the empty
    // string and are counted, which makes 10.
    CCharsReaderRepeatReader repeat(1, 10, &gCharsReaderUpperCase);
    const std::string letters = "ABC";
    HBCIReadStream in2(letters.data(), 3);
    EXPECT_EQ(Str(repeat.Read(in2)), "ABC");
    EXPECT_EQ(repeat.GetCount(), 10u) << "an empty match at the end repeats up to the maximum";
}

TEST(Construction, EmptyStringsAndTooManyStringsAreRefused)
{
    EXPECT_THROW(CCharsReaderString(CStr255_AC("")), CException_AC);
    // One more than the list accepts; the call with 128 at the end of the test marks the limit
    // from the other side.
    std::vector<CStr255_AC> many(129, CStr255_AC("x"));
    CCharsReaderStringList list;
    try {
        list.SetStrings(many.data(), 129);
        FAIL() << "accepted 129 strings";
    } catch (const CException_AC& failure) {
        EXPECT_EQ(failure.GetError(), -32001);
    }
    // The same list takes a valid set after the refused one. An exception here would fail the
    // test.
    list.SetStrings(many.data(), 128);
}

// --- properties over random inputs ---

// A grammar of every reader kind, over an alphabet that makes both matches
// and failures likely.
struct Grammar {
    // The parts are declared before the combinators that take their addresses. Members are
    // initialised in declaration order, so keep that order when adding a reader.
    CCharsReaderString comma{CStr255_AC(",")};
    CCharsReaderString ab{CStr255_AC("AB")};
    CCharsReaderLength two{2, 2};
    CCharsReaderLengthAnd digits3{1, 3, &gCharsReaderDigits};
    CCharsReaderLineBreak lineBreak;
    CCharsReaderEOF end;
    CCharsReaderOr abOrDigits{&ab, &digits3};
    CCharsReaderAndNot notComma{&two, &comma};
    CCharsReaderSequence1Mandatory2Mandatory digitsComma{&digits3, &comma};
    CCharsReaderSequence1Optional2Mandatory optAbBreak{&ab, &lineBreak};
    // Two to four items, each either "AB" or one to three digits, so "AB12" is two items.
    CCharsReaderRepeatReader repeat{2, 4, &abOrDigits};
    CCharsReaderDecimal decimal{0, ',', 2, '.'};
    CCharsReaderStringList list{kABandABCD, 2};
    CCharsReaderChar stopAtComma{',', true};
    CCharsReaderSuppress suppressed{&digitsComma};
    CCharsReaderSequence all;

    Grammar()
    {
        // The order of the calls is the order of reading. "12AB\r\n" passes: the repetition takes
        // "12" and "AB", then come the line break and the end.
        all.Add(&repeat);
        all.Add(&optAbBreak);
        all.Add(&end);
    }
    // The pointers lead into this object, so the grammar has to outlive the list. The same readers
    // serve for each random text, so what one read leaves behind meets the next.
    std::vector<CGObjectCharsReader*> Readers()
    {
        return {&comma,       &ab,     &two,     &digits3, &lineBreak,   &end,        &abOrDigits, &notComma,
                &digitsComma, &optAbBreak, &repeat, &decimal, &list, &stopAtComma, &suppressed, &all,
                &gCharsReaderUpperCase};
    }
};

std::string RandomText(std::mt19937& random, std::size_t maxLength)
{
    // sizeof counts the terminating zero, hence the minus one below, which keeps it out of the
    // random texts. Lengths run from 0 to maxLength inclusive.
    static const char alphabet[] = "0123456789,.ABCD\r\n x";
    std::string text(random() % (maxLength + 1), ' ');
    for (char& c : text)
        c = alphabet[random() % (sizeof alphabet - 1)];
    return text;
}

TEST(Properties, AParseFailureLeavesThePositionWhereItWas)
{
    Grammar grammar;
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(30);
    int failures = 0;
    for (int i = 0; i < 600; ++i) {
        const std::string text = RandomText(random, 12);
        HBCIReadStream input(text.data(), static_cast<int32_t>(text.size()));
        // The start may equal the length of the text, so reads at the very end of the input are
        // tried as well.
        const int32_t start = text.empty() ? 0 : static_cast<int32_t>(random() % (text.size() + 1));
        input.SetPosition(start);
        for (CGObjectCharsReader* reader : grammar.Readers()) {
            int32_t code = 0;
            try {
                reader->Read(input);
            } catch (const CException_AC& failure) {
                code = failure.GetError();
            }
            if (code != 0) {
                ++failures;
                ASSERT_TRUE(code == -32545 || code == 301) << code;
                ASSERT_EQ(input.GetPosition(), start) << "'" << text << "' from " << start;
            }
            // A successful read has moved the stream, so it is set back before each further
            // operation.
            input.SetPosition(start);
            // The derived operations keep the same promise.
            const int32_t before = input.GetPosition();
            // After a success the position is free to change; what is tested is that a false
            // answer leaves the stream in place. Nothing catches an exception here, so one would
            // fail the test.
            if (!reader->TrySkipPast(input, 5)) {
                ASSERT_EQ(input.GetPosition(), before);
            }
            input.SetPosition(start);
            if (!reader->TryReadUpTo(input, 6, nullptr, nullptr)) {
                ASSERT_EQ(input.GetPosition(), before);
            }
            input.SetPosition(start);
            double value = 0;
            if (!reader->TryReadDecimal(input, 1, 10, 0, ',', 2, '.', &value)) {
                ASSERT_EQ(input.GetPosition(), before);
            }
            input.SetPosition(start);
        }
    }
    // Keeps the test from passing on successes alone: of the 600 x 17 = 10200 reads, more than 200
    // must have failed.
    EXPECT_GT(failures, 200);
}

// Consumes one character, then fails with a real error.
class BrokenReader : public CGObjectCharsReader {
public:
    // One character is consumed before the error, so a position of 0 afterwards proves that it was
    // restored.
    void DoParse(CRandomAccessStream_AC& input) override
    {
        input.ReadChar();
        ThrowACMemFullError();
    }
};

TEST(Properties, ARealErrorReachesTheCallerThroughEveryCombinatorAndTry)
{
    BrokenReader broken;
    CCharsReaderString x("x");
    // The text below starts with x, so "q" fails and orSecond goes on to its broken alternative,
    // while "x" matches and lets the sequence and andNot reach theirs.
    CCharsReaderString q("q");
    CCharsReaderOr orFirst(&broken, &x);
    CCharsReaderOr orSecond(&q, &broken);
    CCharsReaderSequence sequence;
    sequence.Add(&x);
    sequence.Add(&broken);
    // With a minimum of 0 a parse failure would simply end the repetition with success. The error
    // of the broken reader must not be forgiven in that way; the same goes for the window and the
    // optional part below.
    CCharsReaderRepeatReader repeat(0, 5, &broken);
    CCharsReaderSequence1Optional2Mandatory optional(&broken, &x);
    CCharsReaderAndNot andNot(&x, &broken);
    CCharsReaderLengthAnd window(0, 3, &broken);
    CCharsReaderSuppress suppress(&broken);
    CCharsReaderResult result(&broken);

    const std::vector<CGObjectCharsReader*> readers = {&broken, &orFirst, &orSecond, &sequence, &repeat,
                                                       &optional, &andNot, &window, &suppress, &result};
    // Results are ignored, because each operation is expected to throw. Skipping is tried with and
    // without a match to fill in, since asking for the match changes how the readers treat a
    // missing one.
    const std::vector<std::function<void(CGObjectCharsReader&, CRandomAccessStream_AC&)>> operations = {
        [](auto& r, auto& in) { r.Read(in); },
        [](auto& r, auto& in) { r.TryRead(in); },
        [](auto& r, auto& in) { r.TryPeek(in); },
        [](auto& r, auto& in) { r.TrySkipTo(in, 3); },
        [](auto& r, auto& in) {
            CStr255_AC match;
            r.TrySkipTo(in, 3, &match);
        },
        [](auto& r, auto& in) { r.TrySkipPast(in, 3); },
        [](auto& r, auto& in) { r.TryReadUpTo(in, 3); },
        [](auto& r, auto& in) {
            CStr255_AC match;
            r.TryPeekUpTo(in, 3, nullptr, &match);
        },
        [](auto& r, auto& in) { r.ReadNot(in); },
    };
    const std::string text = "xyz";
    for (std::size_t i = 0; i < readers.size(); ++i) {
        for (std::size_t j = 0; j < operations.size(); ++j) {
            // A new stream for each of the 90 pairs, so that 0 is both the start and the expected
            // position.
            HBCIReadStream input(text.data(), 3);
            int32_t code = 0;
            try {
                operations[j](*readers[i], input);
            } catch (const CException_AC& failure) {
                code = failure.GetError();
            }
            // 100 is the code ThrowACMemFullError is expected to raise. An operation that
            // swallowed the error would leave code at 0.
            EXPECT_EQ(code, 100) << "reader " << i << ", operation " << j;
            EXPECT_EQ(input.GetPosition(), 0) << "reader " << i << ", operation " << j;
        }
    }
}

TEST(Properties, ReadDecimalAgreesWithStrtod)
{
    std::mt19937 random(1110);
    for (int i = 0; i < 5000; ++i) {
        // At most 9 + 6 = 15 digits. The cut from the front varies the length and can leave
        // leading zeros: "100012" without its first digit is "00012".
        std::string integer = std::to_string(random() % 1000000000u) + std::to_string(random() % 1000000u);
        integer.erase(0, random() % integer.size());
        if (integer.empty())
            integer = "0";
        std::string fraction;
        // Zero to eleven digits, within the 20 that the call below allows. Without a fraction the
        // text has no comma either.
        for (std::size_t n = random() % 12; n > 0; --n)
            fraction += static_cast<char>('0' + random() % 10);
        const std::string text = integer + (fraction.empty() ? "" : "," + fraction);
        HBCIReadStream input(text.data(), static_cast<int32_t>(text.size()));
        CStr255_AC read;
        const double value = gBase.ReadDecimal(input, 1, 40, 0, ',', 20, 0, &read);
        const std::string c = integer + (fraction.empty() ? "" : "." + fraction);
        // Compares the doubles exactly, so the reader has to round just as strtod does. strtod
        // gets the same digits with a point, its decimal sign in the C locale.
        ASSERT_EQ(value, std::strtod(c.c_str(), nullptr)) << text;
        ASSERT_EQ(Str(read), text);
    }
}

TEST(Properties, ReadScaledDecimalIsExact)
{
    // The directory comes from a macro that the build has to define.
    const std::string path = std::string(ZENTAVO_TEST_DATA_DIR) + "/scaled_decimal_reference.txt";
    std::ifstream table(path);
    ASSERT_TRUE(table) << path;
    std::string line;
    int cases = 0;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string text;
        int scale = 0;
        long long expected = 0;
        // Three fields separated by blanks: the decimal text with a comma, the scale and the
        // expected integer.
        fields >> text >> scale >> expected;
        HBCIReadStream input(text.data(), static_cast<int32_t>(text.size()));
        // The result is the value times the scale with the remainder cut off, as in the table
        // above, where 12,345 at scale 100 gives 1234.
        EXPECT_EQ(gBase.ReadScaledDecimal(input, 1, 40, 0, ',', 20, static_cast<int16_t>(scale)), expected) << line;
        EXPECT_EQ(input.GetPosition(), static_cast<int32_t>(text.size()));
        ++cases;
    }
    // A shortened or empty reference file would otherwise pass unnoticed.
    EXPECT_GE(cases, 400);
}

} // namespace

}  // namespace CharsReaders_test
