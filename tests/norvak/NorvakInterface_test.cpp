// Entry point, method-code parsing and weighted sums of the check-digit
// library, plus the hand-worked method cases whose answers are known exactly.
#include "Norvak.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "ParamNames.h"

namespace NorvakInterface_test {

namespace {

// Any of the three texts may be null, and the null goes to ValidateAccountNumber as it is. The
// code that prints a case therefore has to test account and method before making text of them.
// bankCode is never printed, so a failing case has to be told apart by its account, method and
// index.
struct ValidateCase {
    const char* account;
    const char* method;
    const char* bankCode;
    int32_t expected;
};

class ValidateAccountNumberEdges : public ::testing::TestWithParam<ValidateCase> {};

std::string ValidateCaseName(const ::testing::TestParamInfo<ValidateCase>& info)
{
    const ValidateCase& c = info.param;
    // A std::string built from a null pointer is undefined behaviour, so a null argument is
    // spelled out as "null" here. The index goes along with the text.
    return paramnames::Indexed(info.index, std::string("method ") + (c.method ? c.method : "null") + " account " +
                                               (c.account ? c.account : "null"));
}

TEST_P(ValidateAccountNumberEdges, AnswersExpectedCode) {
    const ValidateCase& c = GetParam();
    EXPECT_EQ(ValidateAccountNumber(c.account, c.method, c.bankCode), c.expected)
        << "account '" << (c.account ? c.account : "(null)") << "' method '" << (c.method ? c.method : "(null)")
        << "'";
}

// The rows also fix the order of the checks. An account of zeros or an empty one answers 0 even
// with method Z9, while 9290701 with Z9 answers -1. E4 is 144 and is still taken, E5 is 145 and
// refused, so 144 is the highest method number. A null argument answers 0 and not -1, even when
// the method itself is the null. For method 52 a bank code of seven characters turns the accepted
// account 38123456 into a 0.
INSTANTIATE_TEST_SUITE_P(
    Entry, ValidateAccountNumberEdges,
    ::testing::Values(
        // Eleven characters are too long even when the number behind the zeros is short.
        ValidateCase{"00009290701", "00", "20041111", 0},
        ValidateCase{"0009290701", "00", "20041111", 3},
        // All zeros and empty give 0 before the method code is even looked at.
        ValidateCase{"0000000000", "00", "20041111", 0},
        ValidateCase{"", "00", "20041111", 0},
        ValidateCase{"0000000000", "Z9", "20041111", 0},
        ValidateCase{"", "Z9", "20041111", 0},
        // Method codes: length and range.
        ValidateCase{"9290701", "1", "20041111", -1},
        ValidateCase{"9290701", "001", "20041111", -1},
        ValidateCase{"9290701", "", "20041111", -1},
        ValidateCase{"9290701", "E5", "20041111", -1},
        ValidateCase{"9290701", "Z9", "20041111", -1},
        ValidateCase{"9290701", "E4", "20041111", 3},
        // "0A" is read as 10 * 0 + ('A' - 48) = 17.
        ValidateCase{"0446786040", "0A", "20041111", 3},
        ValidateCase{"0446786040", "17", "20041111", 3},
        // Methods without a check.
        ValidateCase{"1", "09", "20041111", 1},
        ValidateCase{"123456789", "12", "20041111", 1},
        ValidateCase{"912345678", "66", "20041111", 1},
        // Sub-account answers.
        ValidateCase{"1234567600", "13", "20041111", 3},
        ValidateCase{"12345676", "13", "20041111", 4},
        // Missing arguments, also for methods that never read the bank code.
        ValidateCase{"9290701", "00", nullptr, 0},
        ValidateCase{nullptr, "00", "20041111", 0},
        ValidateCase{"9290701", nullptr, "20041111", 0},
        // The bank code feeds methods 52 and 53.
        ValidateCase{"38123456", "52", "20041111", 3},
        ValidateCase{"38123456", "52", "2004111", 0},
        ValidateCase{"374123456", "53", "20041111", 3}),
    ValidateCaseName);

TEST(VerfahrenToInt, MapsCodesWithoutRangeCheck) {
    EXPECT_EQ(VerfahrenToInt("00"), 0);
    EXPECT_EQ(VerfahrenToInt("99"), 99);
    // A letter in the first place counts on from ten: A is 10, B is 11, E is 14. So B7 is 11 * 10
    // + 7 = 117 and E4 is 14 * 10 + 4 = 144.
    EXPECT_EQ(VerfahrenToInt("A0"), 100);
    EXPECT_EQ(VerfahrenToInt("B7"), 117);
    EXPECT_EQ(VerfahrenToInt("E4"), 144);
    // E5 still gets its number here; ValidateAccountNumber is the one that answers -1 for it.
    EXPECT_EQ(VerfahrenToInt("E5"), 145);
    EXPECT_EQ(VerfahrenToInt("0A"), 17);
    // A code that is not two characters long, or null, gives the largest int32_t, far above the
    // highest method number 144, so a range check made afterwards refuses it.
    EXPECT_EQ(VerfahrenToInt("1"), 2147483647);
    EXPECT_EQ(VerfahrenToInt("123"), 2147483647);
    EXPECT_EQ(VerfahrenToInt(nullptr), 2147483647);
}

TEST(DeleteFromCString, RemovesInsideTheTextOnly) {
    // An array and not a pointer to a literal, because the function changes the text in place.
    // Each step below works on what the step before left.
    char text[] = "DE12345";
    // Index 2 and count 3 take out "123"; the tail "45" moves up behind "DE".
    deleteFromCString(text, 2, 3);
    EXPECT_STREQ(text, "DE45");
    // A count beyond the end removes just what is there, here the two characters "45".
    deleteFromCString(text, 2, 100);
    EXPECT_STREQ(text, "DE");
    deleteFromCString(text, 2, 1);  // index at the end: unchanged
    EXPECT_STREQ(text, "DE");
    deleteFromCString(text, 0, 0);
    EXPECT_STREQ(text, "DE");
    // A negative index leaves the text alone instead of being taken as 0, which would have removed
    // the "D".
    deleteFromCString(text, -1, 1);
    EXPECT_STREQ(text, "DE");
    // Null must simply be endured; there is no result to compare, so returning is the whole test.
    deleteFromCString(nullptr, 0, 1);
}

TEST(WeightedSums, WalkFromTheRight) {
    // Weights are read from the left while the digits are read from the right: 5*2 + 4*3 + 3*4 +
    // 2*5 = 44. The sum ends with the weights, so the leading 1 does not count.
    EXPECT_EQ(MultAdd("12345", "2345", 1), 44);
    // The last argument is the starting place counted from the right, 1 being the last digit. With
    // 2 the 5 is skipped, as a check digit would be: 4*2 + 3*3 + 2*4 + 1*5 = 30. Here the digits
    // run out before the weights do.
    EXPECT_EQ(MultAdd("12345", "234567", 2), 30);
    // The cross sum is taken of each product: 8*2 = 16 counts 1 + 6 = 7, and 7*1 adds 7, giving
    // 14.
    EXPECT_EQ(MultQuerAdd("785", "21", 2), 14);
    // The character codes are weighed instead of the digits: '3' is 51 and '2' is 50, so 51*1 +
    // 50*2 = 151.
    EXPECT_EQ(MultAddASCII("123", "12", 1), 151);
    // From the second digit on the right: 0, 7, 0, 9, 4 and 9 make 29, where the 4 is 2*2.
    EXPECT_EQ(MultQuerAdd("9290701", "212121212", 2), 29);
    // 29 leaves 9, and 10 - 9 = 1 is the last digit of 9290701, which is why method 00 accepts
    // that account above.
    EXPECT_EQ(MultQuerAddMod10("9290701", "212121212", 2), 1);
    // A letter as weight counts on from ten, so A weighs 10 and, in the next line, B weighs 11.
    EXPECT_EQ(MultAdd("12", "A", 1), 20);
    EXPECT_EQ(MultAddASCII("1", "B", 1), 49 * 11);
    // 9 * 9 plus the weight 9 once more is 90, which leaves 2. The remainder itself is the answer,
    // not 11 minus it.
    EXPECT_EQ(PruefeB9MultAddAddMod11("9", "9", 1), (10 * 9) % 11);
}

TEST(WeightedSums, StartLeftOfTextOrNoWeightsGiveZero) {
    // Place 4 from the right lies before the first character of a three-character text, so no
    // digit is weighed.
    EXPECT_EQ(MultAdd("123", "2345", 4), 0);
    EXPECT_EQ(MultAdd("123", "", 1), 0);
    EXPECT_EQ(MultQuerAdd("123", "2345", 9), 0);
    EXPECT_EQ(MultAddMod10("123", "2345", 9), 0);
    // A sum of 0 leaves remainder 0, and the answer is then 0 and not 11 - 0 = 11.
    EXPECT_EQ(MultAddMod11("123", "", 1), 0);
    EXPECT_EQ(MultAddMod11Mod10("123", "", 1), 0);
    EXPECT_EQ(MultQuerAddMod11("123", "", 1), 0);
    // An offset below 1 would start right of the text; it reads nothing.
    EXPECT_EQ(MultAdd("123", "2345", 0), 0);
    EXPECT_EQ(MultAdd("123", "2345", -5), 0);
}

TEST(WeightedSums, ModVariants) {
    EXPECT_EQ(MultAdd("12345", "65432", 1), 70);
    // The sum is 50, so 10 - 0 would be 10; the outer % 10 brings it back to the single digit 0.
    EXPECT_EQ(MultAddMod10("12345", "23456", 1), (10 - MultAdd("12345", "23456", 1) % 10) % 10);
    EXPECT_EQ(MultAddMod11("7", "2", 1), 8);  // 14 mod 11 = 3
    // A sum leaving remainder 1 makes the mod-11 check digit 10, read as 0.
    EXPECT_EQ(MultAddMod11("6", "2", 1), 10);
    // The same 6*2 = 12 as above: 11 - 1 = 10 has two digits, and this variant folds it to 0.
    EXPECT_EQ(MultAddMod11Mod10("6", "2", 1), 0);
}

// Unlike ValidateCase, method and account go into strings without a null test, so a row must give
// both. The reason in why is printed when the row fails.
struct MethodCase {
    const char* method;
    const char* account;
    int32_t expected;
    const char* why;
};

// One fixture serves the five tables below; each instantiation adds its own range of methods to
// the same test body.
class MethodEdges : public ::testing::TestWithParam<MethodCase> {};

std::string MethodCaseName(const ::testing::TestParamInfo<MethodCase>& info)
{
    return paramnames::Indexed(info.index, std::string("method ") + info.param.method + " account " + info.param.account);
}

TEST_P(MethodEdges, AnswersExpectedCode) {
    const MethodCase& c = GetParam();
    // The bank code is the same for every row, so cases that depend on it belong in ValidateCase,
    // where it can be varied.
    EXPECT_EQ(ValidateAccountNumber(c.account, c.method, "20041111"), c.expected)
        << c.method << " " << c.account << ": " << c.why;
}

// For method 08, 60000 is the first number that is checked: its 6 is weighed once, asking for
// check digit 4 where a 0 stands. Method 13 answers 4 when a shorter number passes only as if "00"
// were added: 12345676 passes as 1234567600. With ten digits there is no room for that, so
// 1234567700 gives 0.
INSTANTIATE_TEST_SUITE_P(
    Methods00To29, MethodEdges,
    ::testing::Values(MethodCase{"08", "59999", 3, "below 60000: no check"},
                      MethodCase{"08", "9999", 3, "below 60000: no check"},
                      MethodCase{"08", "60000", 0, "checked by method 00"},
                      MethodCase{"13", "1234567600", 3, "with sub-account digits"},
                      MethodCase{"13", "12345676", 4, "without sub-account digits"},
                      MethodCase{"13", "1234567700", 0, "ten digits get no second try"},
                      MethodCase{"24", "4123456780", 3, "prefix 4 is dropped"},
                      MethodCase{"24", "5", 0, "one digit fails"},
                      MethodCase{"29", "1234567895", 3, "transformation table"},
                      MethodCase{"29", "1234567894", 0, "transformation table"}),
    MethodCaseName);

// Positions count from the left in ten digits, a shorter number being filled with zeros in front.
// In 5177770000 the sevens stand at 3 to 6, and in 1234156789 the 1 stands at 5.
INSTANTIATE_TEST_SUITE_P(
    Methods30To59, MethodEdges,
    ::testing::Values(MethodCase{"45", "123456789", 3, "nine digits: no check"},
                      MethodCase{"45", "4812345670", 3, "begins 48: no check"},
                      MethodCase{"45", "1234156789", 3, "1 at position 5: no check"},
                      MethodCase{"57", "12345678", 0, "eight digits fail"},
                      MethodCase{"57", "185125434", 3, "the listed exception"},
                      MethodCase{"57", "5177770000", 3, "7777 at positions 3 to 6"},
                      MethodCase{"59", "12345678", 3, "eight digits: no check"}),
    MethodCaseName);

// Method 75 cuts a working text whose last digit is the check digit. 123456789 gives 123456, and
// 12345 asks for 5, so the 6 fails and 123455789 passes. A leading 9 is kept in the working text
// but not weighed: in 9123448 the digits 12344 sum to 22 and ask for 8. Method 66 answers 1 where
// the other unchecked rows here answer 3.
INSTANTIATE_TEST_SUITE_P(
    Methods60To89, MethodEdges,
    ::testing::Values(MethodCase{"63", "1234567600", 0, "ten digits fail at once"},
                      MethodCase{"66", "912345678", 1, "nine digits beginning 9: not checked"},
                      MethodCase{"69", "9312345678", 3, "begins 93: no check"},
                      MethodCase{"75", "123456789", 0, "working text 123456: M10 of 12345 is 5"},
                      MethodCase{"75", "123455789", 3, "working text 123455"},
                      MethodCase{"75", "912345678", 0, "working text 9123456: M10 over 12345 is 5"},
                      MethodCase{"75", "912344878", 3, "working text 9123448"},
                      MethodCase{"87", "5", 3, "positions 4 to 9 zero: check digit 0 or 5"},
                      MethodCase{"87", "3", 0, "positions 4 to 9 zero: check digit 0 or 5"},
                      MethodCase{"89", "1234567890", 3, "ten digits: no check"}),
    MethodCaseName);

// For method 97 the number before the last digit is divided: 1234 = 112 * 11 + 2, so 12342 passes
// and 12345 fails. 1300000 under 96 shows that a range may still accept what the calculations
// turned down.
INSTANTIATE_TEST_SUITE_P(
    Methods90ToA9, MethodEdges,
    ::testing::Values(MethodCase{"95", "1999999", 3, "range without check"},
                      MethodCase{"95", "989999999", 3, "range without check"},
                      MethodCase{"96", "1300000", 3, "range after both variants fail"},
                      MethodCase{"96", "99400000", 0, "outside the range"},
                      MethodCase{"97", "12342", 3, "1234 mod 11 = 2"},
                      MethodCase{"97", "12345", 0, "1234 mod 11 = 2"},
                      MethodCase{"97", "1234", 0, "too short"},
                      MethodCase{"A0", "123", 3, "up to three digits: no check"},
                      MethodCase{"A1", "123456789", 0, "nine digits fail"}),
    MethodCaseName);

// Under B9 a check digit five higher passes as well: 4 and 9 for rule 1, 2 and 7 for rule 2. The
// length rules do not run one way: under D8 nine digits fail while eight are accepted without a
// check.
INSTANTIATE_TEST_SUITE_P(
    MethodsB0ToE4, MethodEdges,
    ::testing::Values(MethodCase{"B0", "123456789", 0, "nine digits fail"},
                      MethodCase{"B7", "6000000", 3, "outside the checked ranges"},
                      MethodCase{"B7", "12345678", 3, "eight digits: no check"},
                      MethodCase{"B9", "87654324", 3, "rule 1"},
                      MethodCase{"B9", "87654329", 3, "rule 1 plus five"},
                      MethodCase{"B9", "7654322", 3, "rule 2"},
                      MethodCase{"B9", "7654327", 3, "rule 2 plus five"},
                      MethodCase{"B9", "123456789", 0, "nine digits fail"},
                      MethodCase{"C5", "2000000000", 0, "ten digits beginning 2"},
                      MethodCase{"C5", "7012345678", 3, "begins 70: no check"},
                      MethodCase{"C5", "8512345678", 3, "begins 85: no check"},
                      MethodCase{"C6", "1234567896", 3, "prefix 4451981"},
                      MethodCase{"D1", "8123456789", 0, "ten digits beginning 8"},
                      MethodCase{"D4", "123456789", 0, "fewer than ten digits"},
                      MethodCase{"D8", "123456789", 0, "nine digits fail"},
                      MethodCase{"D8", "12345678", 3, "eight digits: no check"},
                      MethodCase{"E1", "134567893", 3, "character codes weighed"},
                      MethodCase{"E1", "1345678930", 0, "ten digits fail"}),
    MethodCaseName);

TEST(MethodRoutines, VariantsAndDirectCalls) {
    // The routines answer plain 1 or 0. With no calculation behind it, even a text without digits
    // gives 1.
    EXPECT_EQ(PruefeNach09("anything"), 1u);
    EXPECT_EQ(PruefeNach52("38123456", "20041111"), 1u);
    // Comparing with another routine's answer, here and below, holds the two together without
    // fixing what that answer is.
    EXPECT_EQ(PruefeNach52("9000000000", "2004111"), PruefeNach20("9000000000"));
    EXPECT_EQ(PruefeNach53("374123456", "20041111"), 1u);
    EXPECT_EQ(PruefeNach51Ausnahme("99100002"), 1u);
    EXPECT_EQ(PruefeNach69Variante2("12345678"), 0u);  // fewer than nine digits
    EXPECT_EQ(PruefeNach87MethodeA("5"), 1u);
    EXPECT_EQ(PruefeNachA4Variante4("6714790000"), PruefeNach93("6714790000"));
    EXPECT_EQ(PruefeB9Variante1("87654324"), 1u);
    EXPECT_EQ(PruefeB9Variante2("7654322"), 1u);
    EXPECT_EQ(PruefeNach44("889006"), PruefeNach37("889006"));
    EXPECT_EQ(PruefeNach78("7581499"), PruefeNach59("7581499"));
}

// Routines must not read past the account text whatever the caller passes:
// texts of every length up to eleven characters, also with non-digits.
TEST(MethodRoutines, AnyTextStaysInsideIt) {
    const char* methods[] = {"00", "24", "29", "52", "53", "57", "69", "75", "87", "97", "B6", "C0", "C6", "E1", "E2"};
    for (const char* m : methods) {
        for (int len = 0; len <= 11; ++len) {
            std::string text(static_cast<size_t>(len), '9');
            if (len > 2) {
                // ':' follows '9' in ASCII, so less 48 it reads as 10, a value no digit has. It is
                // put in from three characters on.
                text[1] = ':';
            }
            const int32_t r = ValidateAccountNumber(text.c_str(), m, "20041111");
            // -1 is not among the allowed answers because every method code in the list is in
            // range; an empty text and eleven characters answer 0.
            EXPECT_TRUE(r == 0 || r == 1 || r == 3 || r == 4) << m << " " << text;
        }
    }
}

} // namespace

}  // namespace NorvakInterface_test
