// IBAN creation: the dispatcher's input handling, the standard rule and the
// shared text routines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "NorvakIBAN.h"

namespace IBANCreate_test {

namespace {

// Takes the remainder digit by digit, because the 24 digits passed by GermanIBAN would overflow a
// 64-bit integer. The running value stays at or below 96 * 10 + 9 = 969. For "131" it goes 1, 13,
// 131 % 97 = 34. The text must consist of digits only.
int Mod97(const std::string& digits)
{
    int remainder = 0;
    for (char c : digits)
        remainder = (remainder * 10 + (c - '0')) % 97;
    return remainder;
}

// "DE" + check digits + bank code + account padded to ten digits.
std::string GermanIBAN(const std::string& bankCode, const std::string& account)
{
    // The account may have at most ten digits; with more, the unsigned subtraction would wrap
    // around to a huge padding length.
    const std::string bban = bankCode + std::string(10 - account.size(), '0') + account;
    // The check is computed with the country code moved to the end as numbers, D = 13 and E = 14,
    // and 00 in place of the check digits. For 37040044 and 0532013000 the remainder is 9, so the
    // check digits are 98 - 9 = 89.
    const int check = 98 - Mod97(bban + "131400");
    // The result lies between 2 and 98, so a single digit needs a leading zero.
    return std::string("DE") + (check < 10 ? "0" : "") + std::to_string(check) + bban;
}

struct Created {
    int32_t result;
    std::string iban;
    std::string bic;
};

Created Create(const char* account, const char* bankCode)
{
    char iban[64];
    char bic[12];
    // Neither buffer holds a terminator after the fill. Building the strings below therefore
    // relies on CreateIBANByRule ending both texts, also when it fails, and an empty result proves
    // that it wrote to them.
    std::memset(iban, 'x', sizeof iban);
    std::memset(bic, 'x', sizeof bic);
    const int32_t result = CreateIBANByRule(account, bankCode, iban, bic);
    return {result, iban, bic};
}

} // namespace

TEST(IBANCreate, DispatcherInputHandling)
{
    // 10000000 is the central bank; its method 09 accepts every account, and
    // the IBAN is built the standard way unless its rule says otherwise.
    struct Case {
        const char* account;
        const char* bankCode;
        int32_t result;
    };
    // Bad input (6) takes precedence over an unknown bank (2), as the empty account at 99999999
    // shows. A bank code with too many digits is bad input, but one with seven digits counts as
    // unknown, unlike in GetBIC, which answers 6 to both.
    const Case cases[] = {
        {"", "", 6},                   // nothing given is bad input, not success
        {"", "10000000", 6},           // empty account
        {"123", "", 6},                // empty bank code
        {"", "99999999", 6},           // empty account, unknown bank
        {"0000000000", "10000000", 6}, // only zeros leave no account
        {"--", "10000000", 6},
        {"12345678901", "10000000", 6},   // 11 significant digits
        {"00000000001234567890", "31010833", 0}, // leading zeros do not count
        {"12a45", "10000000", 6},
        {"123", "100000000", 6},   // 9-digit bank code
        {"123", "1000000", 2},     // 7 digits: no such bank
        {"123", "99999999", 2},
        {"123", "1000000x", 6},
    };
    for (const Case& c : cases) {
        const Created made = Create(c.account, c.bankCode);
        EXPECT_EQ(made.result, c.result) << '"' << c.account << "\" at \"" << c.bankCode << '"';
        // A failed call must leave an empty IBAN, not a partial one.
        if (c.result != 0) {
            EXPECT_EQ(made.iban, "") << c.account;
        }
    }
    // An IBAN of 22 characters and its terminator. Each of the four pointers is null once, and
    // each time the answer is 6.
    char iban[23];
    char bic[12];
    EXPECT_EQ(CreateIBANByRule(nullptr, "10000000", iban, bic), 6);
    EXPECT_EQ(CreateIBANByRule("123", nullptr, iban, bic), 6);
    EXPECT_EQ(CreateIBANByRule("123", "10000000", nullptr, bic), 6);
    EXPECT_EQ(CreateIBANByRule("123", "10000000", iban, nullptr), 6);
}

TEST(IBANCreate, SeparatorsAndLeadingZerosGiveTheSameIBAN)
{
    // The reference without separators. Every other spelling is compared with it, and its IBAN is
    // checked against GermanIBAN at the end, which covers them all.
    const Created plain = Create("123456", "10010010");
    for (const auto& [account, bankCode] : {std::pair{"0000123456", "100 100 10"}, std::pair{"12-34.56", "100.100.10"},
                                            std::pair{" 123/456 ", "100-100-10"}}) {
        const Created made = Create(account, bankCode);
        EXPECT_EQ(made.result, plain.result) << account;
        EXPECT_EQ(made.iban, plain.iban) << account;
        EXPECT_EQ(made.bic, plain.bic) << account;
    }
    EXPECT_EQ(plain.iban, GermanIBAN("10010010", "123456"));
}

TEST(IBANCreate, StandardRule)
{
    char iban[23];
    char bic[12];
    EXPECT_EQ(CreateIBANByStandardRule("123", "99999999", iban, bic), 2);

    // A bank whose record has no BIC: the IBAN is made, the BIC stays empty.
    for (int32_t i = 0; const IBANRuleData* r = GetIBANRuleDataForIndex(i); ++i) {
        // Three conditions make the expected result certain: no BIC, no successor whose record
        // would be used instead, and method 09, so that no check digit can turn down account 123.
        if (r->bic[0] != '\0' || std::strcmp(r->successor, "00000000") != 0 || std::strcmp(r->checkMethod, "09") != 0)
            continue;
        std::memset(bic, 'x', sizeof bic);
        EXPECT_EQ(CreateIBANByStandardRule("123", r->bankCode, iban, bic), 0) << r->bankCode;
        EXPECT_STREQ(bic, "");
        EXPECT_EQ(std::string(iban), GermanIBAN(r->bankCode, "123"));
        break;
    }

    // The successor's bank code goes into the IBAN and its BIC is returned.
    for (int32_t i = 0; const IBANRuleData* r = GetIBANRuleDataForIndex(i); ++i) {
        const IBANRuleData* successor = GetIBANRuleDataForBLZOrNachfolger(r->bankCode);
        // The lookup gives the record itself for a bank without a successor and may give null;
        // neither case can show the switch to another bank.
        if (successor == nullptr || successor == r)
            continue;
        const int32_t result = CreateIBANByStandardRule("1234567", r->bankCode, iban, bic);
        // Account 1234567 is not chosen to suit the bank's check method, so 5 is accepted beside
        // 0. The IBAN and the BIC must be filled in either way.
        EXPECT_TRUE(result == 0 || result == 5) << r->bankCode;
        EXPECT_EQ(std::string(iban), GermanIBAN(successor->bankCode, "1234567"));
        EXPECT_STREQ(bic, successor->bic);
        break;
    }
}

TEST(IBANCreate, IBANBuilder)
{
    char iban[23] = "previous";
    CreateIBANFromBLZAndKto("10000000", "123", iban);
    EXPECT_EQ(std::string(iban), GermanIBAN("10000000", "123"));
    EXPECT_EQ(std::string(iban).substr(4), "100000000000000123");
    // Nine digits are too many for a bank code. The buffer still holds the IBAN of the call
    // before, so the empty string shows that it was cleared.
    CreateIBANFromBLZAndKto("370400440", "532013000", iban);
    EXPECT_STREQ(iban, "");
    CreateIBANFromBLZAndKto("37040044", "0532013000", iban);
    EXPECT_STREQ(iban, "DE89370400440532013000");
    CreateIBANFromBLZAndKto("37040044", "12345678901", iban);
    EXPECT_STREQ(iban, "");
    // A letter in the account does not empty the buffer but gives check digits 99. A valid
    // computation ends at 98 at most, so 99 cannot be mistaken for a real result.
    CreateIBANFromBLZAndKto("37040044", "12x", iban);
    EXPECT_EQ(std::string(iban).substr(0, 4), "DE99");
}

TEST(IBANCreate, TextRoutines)
{
    struct LengthCase {
        const char* text;
        int32_t length;
    };
    // Leading zeros and separators do not count: "0012-34.5/6 7" leaves 1234567, so 7. More than
    // ten digits or a letter also give 0, so 0 means no usable account number and not just an
    // empty text.
    const LengthCase lengths[] = {{"", 0},         {"0000", 0},         {"0012-34.5/6 7", 7}, {"1234567890", 10},
                                  {"12345678901", 0}, {"1234567890 - ", 10}, {"12a", 0},          {"0001000", 4}};
    for (const LengthCase& c : lengths)
        EXPECT_EQ(LengthOfKontonummer(c.text), c.length) << c.text;
    EXPECT_EQ(LengthOfKontonummer(nullptr), 0);

    char out[11];
    // With the last argument true, leading zeros are dropped along with the separators. With false
    // they are kept and count towards the limit, so "001234567" has nine digits and fails at a
    // limit of 8.
    EXPECT_EQ(CopyAsNumberString(out, "00-12 30", 10, true), 1);
    EXPECT_STREQ(out, "1230");
    EXPECT_EQ(CopyAsNumberString(out, "0012.3456", 8, false), 1);
    EXPECT_STREQ(out, "00123456");
    EXPECT_EQ(CopyAsNumberString(out, "001234567", 8, false), 0);
    EXPECT_EQ(CopyAsNumberString(out, "1x", 8, false), 0);
    EXPECT_EQ(CopyAsNumberString(nullptr, "1", 8, false), 0);

    int32_t rule = -1;
    int32_t version = -1;
    // The first four digits are the rule and the last two its version: "005703" splits into 57 and
    // 3.
    EXPECT_EQ(IBANRuleToInt("005703", &rule, &version), 1);
    EXPECT_EQ(rule, 57);
    EXPECT_EQ(version, 3);
    EXPECT_EQ(IBANRuleToInt("00570", &rule, &version), 0);
    EXPECT_EQ(IBANRuleToInt("00570x", &rule, &version), 0);
    EXPECT_EQ(IBANRuleToInt(nullptr, &rule, &version), 0);

    // The position counts from the right, starting at 1, and marks where the pattern begins: in
    // "1234567860" position 3 is the '8', so "86" matches there. A position beyond the text, or a
    // pattern longer than what is left, gives false.
    EXPECT_TRUE(IsTextContainingPatternFromRight("1234567860", "86", 3));
    EXPECT_TRUE(IsTextContainingPatternFromRight("1234567890", "1234", 10));
    EXPECT_TRUE(IsTextContainingPatternFromRight("123", "", 3));
    EXPECT_FALSE(IsTextContainingPatternFromRight("12", "1", 3));
    EXPECT_FALSE(IsTextContainingPatternFromRight("1234", "8600", 3));
    EXPECT_FALSE(IsTextContainingPatternFromRight(nullptr, "1", 3));

    char text[] = "a-b-c";
    // The text is shortened in place, and the returned pointer is its new end.
    EXPECT_EQ(removeChar(text, '-'), text + 3);
    EXPECT_STREQ(text, "abc");
    char cut[] = "abcdef";
    // Start and count are in characters from 0. A count that runs past the end is cut there, and a
    // start at the end removes nothing.
    IBANRuleDeleteFromCString(cut, 4, 10);
    EXPECT_STREQ(cut, "abcd");
    IBANRuleDeleteFromCString(cut, 4, 1);
    EXPECT_STREQ(cut, "abcd");
    IBANRuleDeleteFromCString(cut, 1, 2);
    EXPECT_STREQ(cut, "ad");
}

}  // namespace IBANCreate_test
