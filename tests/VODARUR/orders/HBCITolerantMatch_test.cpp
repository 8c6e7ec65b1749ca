// The two tolerant comparisons of names and purpose texts: the short-text
// equality that matches orders with the bank's stock answers and the
// tolerant search of the saved-view filters. Texts are Mac OS Roman:
// \x80 Ä, \x85 Ö, \x86 Ü, \x8A ä, \x9A ö, \x9F ü, \xA7 ß, \x8E é.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "CStr255_AC.h"
#include "HBCITolerantMatch.h"
#include "HBCITolerantText.h"
#include "ParamNames.h"

namespace HBCITolerantMatch_test {

namespace {

CStr255_AC S(const std::string& text)
{
    return CStr255_AC(std::string_view(text));
}

struct MatchCase {
    const char* name;
    std::string pattern;
    std::string text;
    bool expected;
    bool anchoredStart = false;
    bool anchoredEnd = false;
};

// Flags of the saved-view filter unless a row anchors the match.
const std::vector<MatchCase> kMatchCases = {
    {"umlaut in pattern, two letters in text", "Gr\x9Fn", "Haus Gruen 7", true},
    {"sign between letters is passed", "ab", "a-b", true},
    {"ampersand and plus map alike", "a&b", "a+b", true},
    {"pattern blank needs white space", "a b", "ab", false},
    {"different vowel", "Bein", "Bain", false},
    {"two letters in pattern, umlaut in text", "Gruen", "Haus Gr\x9Fn", true},
    {"umlaut matches the plain vowel alone", "M\x9Fller", "MULLER", true},
    {"umlaut matches vowel and E", "M\x9Fller", "MUELLER GMBH", true},
    {"sharp s matches SS", "Stra\xA7" "e", "STRASSE 5", true},
    {"sharp s matches S", "Stra\xA7" "e", "STRASE", true},
    {"umlaut became a blank", "Gr\x9Fn", "GR N", true},
    {"accent folded", "caf\x8E", "CAFE", true},
    {"accent folded in text", "Cafe", "Caf\x8E Mitte", true},
    {"case folded", "miete", "MIETE DEZEMBER", true},
    {"percent and dot map alike", "50%", "RABATT 50.", true},
    {"other sign needs a sign", "a.b", "a b", false},
    {"empty pattern matches", "", "irgendwas", true},
    {"empty pattern matches empty text", "", "", true},
    {"nothing is found in an empty text", "x", "", false},
    {"pattern longer than text", "Miete", "Miet", false},
    {"anchored start refuses a later match", "ab", "xab", false, true},
    {"anchored start at the start", "ab", "ab-x", true, true},
    {"anchored end refuses a tail", "ab", "abx", false, false, true},
    {"anchored end passes skippable tail", "ab", "xab- ", true, false, true},
    {"anchored end owes E of the umlaut", "Gr\x9F", "GRUE", true, false, true},
};

class TolerantMatchTable : public testing::TestWithParam<std::size_t> {};

TEST_P(TolerantMatchTable, FindsThePatternAsTheFilterDoes)
{
    const MatchCase& c = kMatchCases[GetParam()];
    EXPECT_EQ(IsTolerantMatch(S(c.pattern), false, false, S(c.text), true, true, c.anchoredStart, c.anchoredEnd),
              c.expected)
        << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, TolerantMatchTable, testing::Range<std::size_t>(0, kMatchCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return paramnames::Indexed(info.param, kMatchCases[info.param].name);
                         });

TEST(TolerantMatch, NullCountsAsEmpty)
{
    EXPECT_TRUE(IsTolerantMatch(nullptr, false, false, S("x"), true, true, false, false));
    EXPECT_FALSE(IsTolerantMatch(S("x"), false, false, nullptr, true, true, false, false));
}

TEST(TolerantMatch, SkippingFlagsOfThePattern)
{
    // Pattern blanks and signs may be ignored when the caller says so.
    EXPECT_TRUE(IsTolerantMatch(S("a b"), true, false, S("ab"), true, true, false, false));
    EXPECT_TRUE(IsTolerantMatch(S("a.b"), false, true, S("ab"), true, true, false, false));
    // Text signs that may not be passed stop the match.
    EXPECT_FALSE(IsTolerantMatch(S("ab"), false, false, S("a-b"), true, false, false, false));
}

struct EqualCase {
    const char* name;
    std::string text;
    std::string name2;
    int16_t gap;
    int16_t tail;
    bool expected;
};

const std::vector<EqualCase> kEqualCases = {
    {"umlaut covers two letters", "GR\x86N", "GRUEN", 0, 0, true},
    {"two letters do not cover an umlaut", "GRUEN", "GR\x86N", 0, 0, false},
    {"extra tail refused", "ABC", "ABCD", 0, 0, false},
    {"extra tail allowed", "ABC", "ABCD", 0, 1, true},
    {"case ignored", "Meyer", "MEYER", 0, 0, true},
    {"sign in text covers one character", "A-B", "AXB", 0, 0, true},
    {"gap beyond tolerance", "AB", "AXXB", 0, 0, false},
    {"gap within tolerance", "AB", "AXXB", 2, 0, true},
    {"reconciliation tolerances", "Stadtwerke", "STADTWERKE MUENCHEN GMBH", 255, 255, true},
    {"order of letters counts", "BA", "AB", 255, 255, false},
    {"both empty", "", "", 0, 0, true},
    {"one empty", "", "A", 0, 0, false},
};

class TolerantEqualTable : public testing::TestWithParam<std::size_t> {};

TEST_P(TolerantEqualTable, ComparesAsTheStockMatchingDoes)
{
    const EqualCase& c = kEqualCases[GetParam()];
    EXPECT_EQ(IsDTATolerantEqual(S(c.text), S(c.name2), c.gap, c.tail), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, TolerantEqualTable, testing::Range<std::size_t>(0, kEqualCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return paramnames::Indexed(info.param, kEqualCases[info.param].name);
                         });

// Random short strings over the whole character set, seeded so a failure
// can be repeated; the exact pattern and text are printed with it.
std::string RandomText(std::mt19937& random)
{
    std::uniform_int_distribution<int> length(1, 40);
    std::uniform_int_distribution<int> pick(0, 3);
    std::uniform_int_distribution<int> anyByte(0, 255);
    const std::string common = "abcXYZ09 -&.\x80\x85\x86\x8A\x9A\x9F\xA7\x8E\t";
    std::uniform_int_distribution<std::size_t> commonPick(0, common.size() - 1);
    std::string text;
    const int n = length(random);
    for (int i = 0; i < n; ++i)
        text += pick(random) == 0 ? static_cast<char>(anyByte(random)) : common[commonPick(random)];
    return text;
}

std::string Hex(const std::string& text)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(TolerantProperty, EveryTextMatchesItself)
{
    std::mt19937 random(20261214);
    for (int round = 0; round < 2000; ++round) {
        const CStr255_AC text = S(RandomText(random));
        const std::string shown = Hex(std::string(text.View()));
        EXPECT_TRUE(IsTolerantMatch(text, false, false, text, true, true, false, false)) << shown;
        EXPECT_TRUE(IsTolerantMatch(text, false, false, text, true, true, true, true)) << shown;
        EXPECT_TRUE(IsDTATolerantEqual(text, text, 0, 0)) << shown;
    }
}

// The documented meaning of the stock comparison without limits: the
// letters and digits of `text` stand in `name` in the same order, case
// ignored; both empty match, one empty does not.
bool LettersInOrder(const std::string& text, const std::string& name)
{
    if (text.empty() || name.empty())
        return text.empty() && name.empty();
    auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c; };
    auto significant = [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    };
    std::size_t at = 0;
    for (const unsigned char c : text) {
        if (!significant(c))
            continue;
        while (at < name.size() && upper(static_cast<unsigned char>(name[at])) != upper(c))
            ++at;
        if (at == name.size())
            return false;
        ++at;
    }
    return true;
}

TEST(TolerantProperty, ArbitraryPairsEndWithAnAnswer)
{
    // Any pair under any flags runs to an answer inside the texts' bounds
    // (the sanitizers watch every read), and the answers keep the rules
    // that hold for every pair: an anchored search only finds what the
    // free one finds; a wider tolerance only adds matches; without limits
    // the comparison is the order of letters and digits.
    std::mt19937 random(7);
    int anchoredFound = 0, equalWithin = 0, inOrder = 0;
    for (int round = 0; round < 2000; ++round) {
        const std::string textA = RandomText(random);
        // Every other pair holds the first text inside the second, so that
        // matches turn up as well as refusals.
        const std::string textB =
            round % 2 == 0 ? RandomText(random) : RandomText(random) + textA + RandomText(random);
        const CStr255_AC a = S(textA);
        const CStr255_AC b = S(textB);
        const std::string shown = Hex(textA) + " / " + Hex(textB);
        const int flags = round & 63;
        const bool found = IsTolerantMatch(a, flags & 1, flags & 2, b, flags & 4, flags & 8, flags & 16, flags & 32);
        if (found) {
            anchoredFound += (flags & 48) != 0;
            EXPECT_TRUE(IsTolerantMatch(a, flags & 1, flags & 2, b, flags & 4, flags & 8, false, false))
                << shown << " flags " << flags;
        }

        const auto gap = static_cast<int16_t>(round % 3);
        const auto tail = static_cast<int16_t>(round % 2);
        if (IsDTATolerantEqual(a, b, gap, tail)) {
            ++equalWithin;
            EXPECT_TRUE(IsDTATolerantEqual(a, b, static_cast<int16_t>(gap + 1), tail)) << shown;
            EXPECT_TRUE(IsDTATolerantEqual(a, b, gap, static_cast<int16_t>(tail + 1))) << shown;
        }
        EXPECT_EQ(IsDTATolerantEqual(a, b, 255, 255), LettersInOrder(textA, textB)) << shown;
        inOrder += LettersInOrder(textA, textB);
    }
    // The rules were put to the test, not only met by refusals.
    EXPECT_GT(anchoredFound, 0);
    EXPECT_GT(equalWithin, 0);
    EXPECT_GT(inOrder, 0);
    RecordProperty("anchoredFound", anchoredFound);
    RecordProperty("equalWithin", equalWithin);
    RecordProperty("inOrder", inOrder);
}

} // namespace

}  // namespace HBCITolerantMatch_test
