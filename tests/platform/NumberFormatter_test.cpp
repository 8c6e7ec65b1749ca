/*
 * Drives a number formatter through tables of locale, pattern and value, and reads typed text back
 * through the same patterns. The table tests build a new formatter for each row and set the
 * pattern before they format or parse, so no row depends on another. Two more tests cover what one
 * row can't: a refused pattern on a formatter already in use, and agreement with the C library
 * over generated values.
 */
#include "cf/NumberFormatter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <cstdio>
#include <locale.h>
#include <random>
#include <string>

#include "ParamNames.h"

namespace {

// Turns each UTF-16 unit outside ASCII into '?', so the expected texts can be plain char literals
// and a stray character shows up as a mismatch.
std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (const char16_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

struct FormatCase {
    const char* locale;
    const char16_t* pattern;
    double value;
    const char* expected;
};

class NumberFormatterCases : public ::testing::TestWithParam<FormatCase> {};

TEST_P(NumberFormatterCases, Formats)
{
    const FormatCase& c = GetParam();
    cf::NumberFormatter formatter(c.locale);
    ASSERT_TRUE(formatter.SetFormat(c.pattern));
    EXPECT_EQ(Narrow(formatter.Format(c.value)), c.expected);
}

const FormatCase kFormatCases[] = {
    {"de_DE", u"#,##0.00 ;#,##0.00-", 1234.5, "1.234,50 "},
    {"de_DE", u"#,##0.00 ;#,##0.00-", -1234567.891, "1.234.567,89-"},
    {"de_DE", u"#,##0.00 ;#,##0.00-", -0.001, "0,00-"},
    {"de_DE", u"#,##0.00 ;#,##0.00-", 0.0, "0,00 "},
    {"de_DE", u"#,##0.00", -5.0, "-5,00"},
    {"de_DE", u"#,##0.00", 0.125, "0,12"}, // exact tie: half-even
    {"de_DE", u"#,##0.00", 0.375, "0,38"},
    {"de_DE", u"#,##0.##", 2.5, "2,5"},
    {"de_DE", u"#.00", 0.5, ",50"},
    {"de_DE", u"'EUR '#,##0.00", 999.999, "EUR 1.000,00"},
    {"de_DE", u"0000", 7.0, "0007"},
    {"en_US", u"#,##0.00", 1234.5, "1,234.50"},
    {"C", u"0.0", -0.0, "-0.0"},
    {"C", u"0.#########################################################################################################",
     0.1, "0.1000000000000000055511151231257827021181583404541015625"},
};

INSTANTIATE_TEST_SUITE_P(Table, NumberFormatterCases, ::testing::ValuesIn(kFormatCases),
                         [](const auto& info) {
                             // GoogleTest needs test names that are unique and free of
                             // punctuation, which expected texts like "-5,00" are not, so the
                             // index goes in as well.
                             return paramnames::Indexed(info.index, info.param.expected);
                         });

TEST(NumberFormatter, RejectsBadPatternsAndKeepsThePrevious)
{
    cf::NumberFormatter formatter("de_DE");
    ASSERT_TRUE(formatter.SetFormat(u"0.00"));
    // An unclosed quote, a second decimal separator and a pattern without any digit place. The
    // "1,50" below can only come from the "0.00" set first.
    EXPECT_FALSE(formatter.SetFormat(u"'open"));
    EXPECT_FALSE(formatter.SetFormat(u"0.0.0"));
    EXPECT_FALSE(formatter.SetFormat(u"EUR"));
    EXPECT_EQ(Narrow(formatter.Format(1.5)), "1,50");
    EXPECT_EQ(Narrow(formatter.Format(std::numeric_limits<double>::quiet_NaN())), "NaN");
}

// glibc's own de_DE locale groups and rounds independently of our tables:
// "%'.2f" there must give what the pattern "#,##0.00" gives.
TEST(NumberFormatter, AgreesWithTheCLibraryGermanLocale)
{
    locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
    if (german == nullptr)
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/install-deps creates it)";
    cf::NumberFormatter formatter("de_DE");
    ASSERT_TRUE(formatter.SetFormat(u"#,##0.00"));
    std::mt19937_64 random(20261213);
    // The draw is a power of ten, so tiny and huge magnitudes are equally likely: from about
    // 1e-12, which prints as zero with its sign, to about 1e12 with four separators.
    std::uniform_real_distribution<double> magnitude(-12.0, 12.0);
    // snprintf takes its separators from the calling thread's locale, which uselocale switches for
    // this thread alone.
    const locale_t previous = uselocale(german);
    for (int i = 0; i < 2000; ++i) {
        const double value = (i % 2 ? -1 : 1) * std::pow(10.0, magnitude(random)) * 1.000001;
        char expected[512];
        std::snprintf(expected, sizeof expected, "%'.2f", value);
        ASSERT_EQ(Narrow(formatter.Format(value)), expected) << value;
    }
    // The old locale goes back first, because a locale must not be freed while a thread still uses
    // it.
    uselocale(previous);
    freelocale(german);
}

} // namespace

namespace {

struct ParseCase {
    const char16_t* pattern;
    const char16_t* text;
    std::size_t consumed; // 0: nothing read
    double value;
};

// Reading as people type: grouping anywhere among the digits, the affixes
// of either subpattern or a bare sign, and only what belongs to the number.
const ParseCase kParseCases[] = {
    {u"#,##0.00", u"1.234,5", 7, 1234.5},
    {u"#,##0.00", u"12.34.5", 7, 12345},
    {u"#,##0.00", u"-0,25", 5, -0.25},
    {u"#,##0.00", u"+7", 2, 7},
    {u"#,##0.00", u"7,", 2, 7},
    {u"#,##0.00", u"7.", 1, 7},        // a trailing separator is not read
    {u"#,##0.00", u"3 Stück", 1, 3},
    {u"#,##0.00", u".5", 0, 0},        // no digit before the separator
    {u"#,##0.00", u"", 0, 0},
    {u"#,##0.00", u"-", 0, 0},
    {u"#,##0.00 ;#,##0.00-", u"1.234,50-", 9, -1234.5},
    {u"#,##0.00 ;#,##0.00-", u"1.234,50 ", 9, 1234.5},
    {u"#,##0.00 ;#,##0.00-", u"1.234,50", 8, 1234.5},
    {u"'EUR '#,##0.00", u"EUR 12,5", 8, 12.5},
    {u"'EUR '#,##0.00", u"-EUR 12,5", 9, -12.5},
    {u"#,##0.00;(#,##0.00)", u"(3,25)", 6, -3.25},
};

class NumberFormatterParseCases : public ::testing::TestWithParam<ParseCase> {};

TEST_P(NumberFormatterParseCases, Reads)
{
    const ParseCase& c = GetParam();
    cf::NumberFormatter formatter("de_DE");
    ASSERT_TRUE(formatter.SetFormat(c.pattern));
    // No row expects -99, so it shows whether Parse wrote the value: where nothing is consumed, it
    // must still be there.
    double value = -99;
    EXPECT_EQ(formatter.Parse(c.text, value), c.consumed);
    EXPECT_EQ(value, c.consumed == 0 ? -99 : c.value);
}

INSTANTIATE_TEST_SUITE_P(Table, NumberFormatterParseCases, ::testing::ValuesIn(kParseCases));

} // namespace
