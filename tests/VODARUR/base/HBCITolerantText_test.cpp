/*
 * Runs IsDTATolerantEqual over a table of text pairs, each with two allowances and the expected
 * answer. The pairs show that the comparison is one-sided: an umlaut is spelled out in the text
 * but not in the name, and extra characters are forgiven in the name but not in the text. A
 * separate test passes null strings.
 */
#include "HBCITolerantText.h"

#include <gtest/gtest.h>

#include <string>

#include "CStr255_AC.h"
#include "ParamNames.h"

namespace HBCITolerantText_test {

namespace {

struct TolerantCase {
    const char* text; // Mac OS Roman
    const char* name;
    // Room for characters of the name that are missing inside the text: AC against ABC fails with
    // 0 and passes with 1.
    int16_t maxGap;
    // Room for characters left over at the end of the name, as with ABC against ABCD. ABCD against
    // ABC fails even with 255.
    int16_t maxTail;
    bool equal;
};

// Ü 0x86, ü 0x9F, ß 0xA7 in Mac OS Roman.
const TolerantCase kCases[] = {
    {"GR\x86N", "GRUEN", 0, 0, true},
    {"GRUEN", "GR\x86N", 0, 0, false},
    {"ABC", "ABCD", 0, 0, false},
    {"ABC", "ABCD", 0, 1, true},
    {"", "", 0, 0, true},
    {"", "A", 0, 0, false},
    {"A", "", 0, 0, false},
    {"M\x9Fller & Co.", "MUELLER + CO", 0, 0, true},
    {"Stra\xA7" "e 1", "STRASSE 1", 0, 0, true},
    {"anna meyer", "ANNA MEYER", 0, 0, true},
    {"Meier", "Meyer", 0, 0, false},
    {"AC", "ABC", 0, 0, false},
    {"AC", "ABC", 1, 0, true},
    {"A-C", "ABC", 0, 0, true},
    {"ABCD", "ABC", 255, 255, false},
    {"Rechnung 12", "RECHNUNG NR 12", 0, 0, false},
    {"Rechnung 12", "RECHNUNG NR 12", 255, 255, true},
};

class TolerantTextTest : public ::testing::TestWithParam<TolerantCase> {};

TEST_P(TolerantTextTest, DecidesAsTheRulesSay)
{
    const TolerantCase& c = GetParam();
    const CStr255_AC text(c.text);
    const CStr255_AC name(c.name);
    EXPECT_EQ(IsDTATolerantEqual(text, name, c.maxGap, c.maxTail), c.equal);
}

INSTANTIATE_TEST_SUITE_P(Cases, TolerantTextTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TolerantCase>& info) {
                             return paramnames::Indexed(info.index, std::string(info.param.text) + " " +
                                                                        info.param.name);
                         });

TEST(TolerantText, NullCountsAsEmpty)
{
    const CStr255_AC a("A");
    EXPECT_TRUE(IsDTATolerantEqual(nullptr, nullptr, 0, 0));
    EXPECT_FALSE(IsDTATolerantEqual(a, nullptr, 0, 0));
}

} // namespace

}  // namespace HBCITolerantText_test
