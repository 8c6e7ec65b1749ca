// The SEPA identifier checks: the restricted character set of the pain
// schemas, the slash rules of references and the shape of creditor ids.
#include "HBCISepaIdentifierChecks.h"

#include <gtest/gtest.h>

#include <string>

namespace HBCISepaIdentifierChecks_test {

namespace {

// One text with the three verdicts expected of it; the checks are independent, so a text may pass
// one and fail another, as "/" does.
struct SepaIdCase {
    const char* name;
    std::string text;
    bool identification;
    bool reference;
    bool creditorId;
};

class SepaIdentifiers : public ::testing::TestWithParam<SepaIdCase> {};

TEST_P(SepaIdentifiers, Verdicts)
{
    // The text is converted once, so the three checks judge the same value; EXPECT lets the later
    // ones run after a failure.
    const CStr255_AC text(GetParam().text);
    EXPECT_EQ(IsValidSepaIdentification(text), GetParam().identification);
    EXPECT_EQ(IsValidSepaReference(text), GetParam().reference);
    EXPECT_EQ(IsValidSepaCreditorId(text), GetParam().creditorId);
}

// The length limit is tested from both sides: "DE98ZZZ" is 7 characters, so 28 nines give 35 and
// pass, while 29 give 36 and fail all three checks. The empty text passes all three, so callers
// needing a value must test for that themselves.
const SepaIdCase kCases[] = {
    {"empty", "", true, true, true},
    {"single_slash", "/", true, false, false},
    {"letter_slash_letter", "A/B", true, true, false},
    {"two_slashes", "A//B", true, false, false},
    {"leading_slash", "/AB", true, false, false},
    {"trailing_slash", "AB/", true, false, false},
    {"all_allowed_marks", "Az09+?/-:().,' X", true, true, false},
    {"length_35", std::string(35, 'A'), true, true, false},
    {"length_36", std::string(36, 'A'), false, false, false},
    {"umlaut", "M\x8A" "NNER", false, false, false},
    {"underscore", "A_B", false, false, false},
    // As the schemas' character classes: '|' stands for itself, '\' escapes.
    {"pipe", "A|B", true, true, false},
    {"backslash", "A\\B", false, false, false},
    {"creditor_id_pipe", "DE98ZZZ|9999", true, true, true},
    {"creditor_id", "DE98ZZZ09999999999", true, true, true},
    {"creditor_id_digit_first", "1E98ZZZ09999999999", true, true, false},
    {"creditor_id_blank", "DE98ZZZ 9999999999", true, true, false},
    {"creditor_id_too_short", "DE98ZZZ", true, true, false},
    {"creditor_id_35", "DE98ZZZ" + std::string(28, '9'), true, true, true},
    {"creditor_id_36", "DE98ZZZ" + std::string(29, '9'), false, false, false},
};

// The case name becomes the test name, so it must be unique and hold nothing but letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Sepa, SepaIdentifiers, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

}  // namespace HBCISepaIdentifierChecks_test
