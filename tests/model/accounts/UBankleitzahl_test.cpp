// Bank codes and BICs as typed and shown: parsing with and without the
// range check, the storage and display texts, BIC syntax and countries.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "UBankleitzahl.h"

TEST(BankCodes, ParseReadsDigitsAndBlanksAndChecksTheRange)
{
    constexpr BLZ kUntouched = 4711;
    const struct {
        std::string_view text;
        bool rangeCheck;
        bool ok;
        BLZ code;
    } cases[] = {
        {"", false, true, 0},
        {"", true, true, 0},
        {"37040044", true, true, 37040044},
        {"370 400 44", true, true, 37040044},  // the display grouping
        {" 3 7 0 4 0 0 4 4 ", true, true, 37040044},
        {"123456789", false, false, kUntouched}, // nine digits
        {"3704004a", false, false, kUntouched},
        {"3704-0044", false, false, kUntouched},
        {"10000000", true, true, 10000000},
        {"89999999", true, true, 89999999},
        // Out of range: refused, but the code is written all the same.
        {"9999999", true, false, 9999999},
        {"90000000", true, false, 90000000},
        {"0", true, false, 0},
        {"00000000", true, false, 0},
        {"   ", true, false, 0}, // blanks alone are no empty text
        {"9999999", false, true, 9999999},
        {"90000000", false, true, 90000000},
        {"0", false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + std::string(c.text) + "\" range check " + (c.rangeCheck ? "on" : "off"));
        BLZ code = kUntouched;
        EXPECT_EQ(ParseBLZ(c.text, code, c.rangeCheck), c.ok);
        EXPECT_EQ(code, c.code);
    }
}

TEST(BankCodes, StorageAndDisplayTexts)
{
    const struct {
        BLZ code;
        std::string_view stored;
        std::string_view shown;
    } cases[] = {
        {0, "", ""},
        {1234567, "01234567", "012 345 67"},
        {37040044, "37040044", "370 400 44"},
        {1, "00000001", "000 000 01"},
        {123456789, "123456789", "123456789"}, // longer texts stay ungrouped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(BLZToStr(c.code), c.stored);
        EXPECT_EQ(BLZToDisplayStr(c.code), c.shown);
        // What is shown reads back as the same code.
        BLZ back = -1;
        if (c.code != 0 && c.code <= 99999999) {
            EXPECT_TRUE(ParseBLZ(c.shown, back, false));
            EXPECT_EQ(back, c.code);
        }
    }
}

TEST(BankCodes, DigitCountsAndEightDigitTexts)
{
    const struct {
        std::string_view text;
        bool digitsOnly;
        int16_t count;
        bool isBLZText;
    } cases[] = {
        {"", true, 0, false},
        {"12 34", true, 4, false},
        {"12a34", false, 2, false}, // counted up to the first other character
        {"37040044", true, 8, true},
        {"370 400 44", true, 8, true},
        {"3704004", true, 7, false},
        {"370400445", true, 9, false},
        {"3704.0044", false, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        int16_t count = -1;
        EXPECT_EQ(IsBLZDigits(c.text, count), c.digitsOnly);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(IsBLZText(c.text), c.isBLZText);
    }
}

TEST(BICs, SyntaxCountryAndCompactForm)
{
    const struct {
        std::string_view text;
        bool valid;
        std::string_view country;
    } cases[] = {
        {"COBADEFF", true, "DE"},
        {"COBADEFFXXX", true, "DE"},
        {"cobadeffxxx", true, "DE"}, // lower case passes and the country comes upper-cased
        {"MARKDEF1100", true, "DE"}, // digits in location and branch
        {"COBADE2F", true, "DE"},
        {"COBADEF", false, "DE"},
        {"COBADEFFX", false, "DE"},
        {"COBADEFFXX", false, "DE"},
        {"C0BADEFF", false, "DE"}, // a digit among the first six characters
        {"COBAD1FF", false, "D1"},
        {"COBADE F", false, "DE"},
        {"COBADEFF-XX", false, "DE"},
        {"COBAD", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(IsValidBICFormat(c.text), c.valid);
        EXPECT_EQ(BICToLaendercode(c.text), c.country);
    }
    EXPECT_EQ(CompactBIC(" COBA DEFF XXX "), "COBADEFFXXX");
    EXPECT_EQ(CompactBIC("COBADEFFXXXYY"), "COBADEFFXXX");
    EXPECT_EQ(CompactBIC(""), "");
}
