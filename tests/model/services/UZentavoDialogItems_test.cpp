/*
 * Checks how cent amounts, plain numbers and date ranges become German text, and how amount and
 * number text is read back. The broadest test sends a table of numbers and patterns through a
 * Python script using babel and compares its answers with the C++ formatters under several process
 * locales. It relies on order: line n of the script's output belongs to case n. The other tests
 * use fixed tables of input and expected result. A global environment runs the initialisers once
 * before the first test.
 */
#include "UZentavoDialogItems.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../store/EntityUnitStart.h"
#include "PythonScripts.h"
#include "UWaehrung.h"

namespace {

class AmountTextsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // A failed assertion returns from SetUp at once, so the initialisers below run only after
        // InitUNumbers has answered true.
        ASSERT_TRUE(InitUNumbers());
        InitUZentavoDialogItems();
        entitytest::StartEntityUnit();
        InitUWaehrung();
    }
};
// The initialiser of this constant registers the environment before main runs the tests.
// googletest takes ownership of the object, so nothing here deletes it.
const auto* const kAmountTextsEnvironment = ::testing::AddGlobalTestEnvironment(new AmountTextsEnvironment);

// Exact decimal text of a whole number of cents, for Python's Decimal.
std::string DecimalOfCents(long long cents, int decimals)
{
    char text[48];
    // The sign is printed separately because integer division loses it for small amounts: -5 / 100
    // is 0, yet the text has to be "-0.05".
    const long long whole = std::llabs(cents);
    if (decimals == 0)
        std::snprintf(text, sizeof text, "%s%lld", cents < 0 ? "-" : "", whole);
    else
        std::snprintf(text, sizeof text, "%s%lld.%02lld", cents < 0 ? "-" : "", whole / 100, whole % 100);
    return text;
}

// Answers each input line, a pattern and a number split by a tab, with one output line in the same
// order. Decimal is built from text, so no binary rounding enters the expected value.
constexpr const char* kBabelFormatScript = R"(
import sys
from decimal import Decimal
from babel.numbers import format_decimal
for line in sys.stdin:
    pattern, text = line.rstrip('\n').split('\t')
    print(format_decimal(Decimal(text), format=pattern, locale='de_DE'))
)";

// What one of our functions makes of a whole number and the pattern babel
// is to use for the same value (in units or as the number itself).
struct TextKind {
    const char* name;
    const char* pattern;
    int decimals; // 2: the number is cents shown in units; 0: shown as it is
    // True leaves negative numbers out of this kind's cases.
    bool nonNegative;
    std::string (*make)(double);
};

// The two rows that divide by 100 call functions taking units, so 123456 cents reach them as
// 1234.56 and must still give "1.234,56". The patterns made of zeros set a minimum width only: 5
// is padded to "0000000005", while a number with more digits is printed in full.
const TextKind kTextKinds[] = {
    {"CentsToBetragStr", "#,###,###,##0.00", 2, false, [](double c) { return CentsToBetragStr(c); }},
    {"CentsToPlainStr", "#########0.00", 2, false, [](double c) { return CentsToPlainStr(c); }},
    {"BetragToStr", "#,###,###,##0.00", 2, false, [](double c) { return BetragToStr(c / 100); }},
    {"BetragToPlainStr", "#########0.00", 2, false, [](double c) { return BetragToPlainStr(c / 100); }},
    {"NumberToStr10Digits", "0000000000", 0, true, [](double n) { return NumberToStr10Digits(n); }},
    {"NumberToStr13Digits", "0000000000000", 0, true, [](double n) { return NumberToStr13Digits(n); }},
    {"NumberToIntStr", "################################0", 0, false, [](double n) { return NumberToIntStr(n); }},
};

// Amount and number texts are babel's CLDR de_DE formatting of the same
// pattern, on a fixed table and random cents, and the process locale
// changes nothing.
TEST(AmountTexts, AgreeWithBabelInEveryProcessLocale)
{
    if (!PythonHasModule("babel"))
        GTEST_SKIP() << "python3-babel is not installed";
    std::vector<long long> numbers = {0,      5,         -5,         99,          100,          -100,
                                      123456, -123456,   100000000,  99999999999, -99999999999, 1000,
                                      999999, 100000001, 9999999999, 1234567890123};
    // The fixed seed makes a failing number come up again on the next run with the same standard
    // library.
    std::mt19937_64 random(92);
    std::uniform_int_distribution<long long> cents(-99999999999, 99999999999);
    // Each third number is divided by 1000, which keeps it within 999.999,99 and mixes shorter
    // amounts in with the long ones.
    for (int i = 0; i < 300; ++i)
        numbers.push_back(cents(random) / (i % 3 == 0 ? 1000 : 1));

    struct Case {
        const TextKind* kind;
        long long number;
        bool signedText;
    };
    // Case n and input line n are added together, and a skipped number adds neither. Breaking that
    // pairing would compare every later case with the wrong line.
    std::vector<Case> cases;
    std::ostringstream input;
    for (const TextKind& kind : kTextKinds) {
        for (long long number : numbers) {
            if (kind.nonNegative && number < 0)
                continue;
            cases.push_back({&kind, number, false});
            input << kind.pattern << '\t' << DecimalOfCents(number, kind.decimals) << '\n';
        }
    }
    // The signed text is the grouped text of the absolute amount, then the sign.
    for (long long number : numbers) {
        // Signed cases have no kind, so the comparison loop must look at signedText before it
        // touches the pointer. For -5 babel is given 0.05 and the expected text becomes "0,05-".
        cases.push_back({nullptr, number, true});
        input << "#,###,###,##0.00\t" << DecimalOfCents(std::llabs(number), 2) << '\n';
    }
    const std::string output = RunPythonScript(kBabelFormatScript, input.str());
    ASSERT_FALSE(output.empty()) << "babel gave no answer";

    // Copied into a string, since later setlocale calls may overwrite the text behind the returned
    // pointer.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "en_US.UTF-8", "de_DE.UTF-8"}) {
        if (std::setlocale(LC_ALL, locale) == nullptr) {
            std::printf("process locale %s is not installed; left out\n", locale);
            continue;
        }
        // Each locale reads the same answers again from the first line.
        std::istringstream lines(output);
        std::string expected;
        for (const Case& c : cases) {
            ASSERT_TRUE(std::getline(lines, expected));
            // Exact for all these numbers: the largest, 1234567890123, is far below 2^53.
            const double number = static_cast<double>(c.number);
            if (c.signedText) {
                EXPECT_EQ(CentsToSignedBetragStr(number), expected + (c.number < 0 ? "-" : "+"))
                    << locale << ' ' << c.number;
                // The sign stands between the amount and the currency, and zero counts as
                // positive.
                EXPECT_EQ(CentsToSignedBetragWaehrungStr(kWaehrungEUR, number),
                          expected + (c.number < 0 ? "- EUR" : "+ EUR"));
            } else {
                EXPECT_EQ(c.kind->make(number), expected) << locale << ' ' << c.kind->name << ' ' << c.number;
            }
        }
    }
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(AmountTexts, EdgeCasesOfTheFormattingFunctions)
{
    // Negative zero must print like zero, without a minus and with "+" in the signed form. NaN
    // also takes the "+". With kNoWaehrung the currency text is empty but the separating blank
    // stays.
    const struct {
        std::string got;
        const char* expected;
    } cases[] = {
        {CentsToBetragStr(0), "0,00"},
        {CentsToBetragStr(-0.0), "0,00"},
        {CentsToBetragStr(5), "0,05"},
        {CentsToBetragStr(100000000), "1.000.000,00"},
        {CentsToPlainStr(100000000), "1000000,00"},
        {CentsToBetragStr(-123456), "-1.234,56"},
        {CentsToSignedBetragStr(-5), "0,05-"},
        {CentsToSignedBetragStr(0), "0,00+"},
        {CentsToSignedBetragStr(-0.0), "0,00+"},
        {CentsToSignedBetragStr(NAN), "NaN+"},
        {CentsToWaehrungBetragStr(kWaehrungEUR, 123456), "EUR 1.234,56"},
        {CentsToWaehrungBetragStr(kNoWaehrung, 123456), " 1.234,56"},
        {CentsToSignedBetragWaehrungStr(kWaehrungDEM, -123456), "1.234,56- DEM"},
        {NumberToStr10Digits(1234), "0000001234"},
        {NumberToStr13Digits(1234), "0000000001234"},
        {NumberToIntStr(12345678901.0), "12345678901"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(AmountTexts, ParseBetragWithWaehrung)
{
    constexpr WaehrungCode kUntouched = 0x58585800; // "XXX", what the caller put there
    // Without a prefix the code keeps the caller's value. A well-formed but unknown prefix fails
    // with zero cents, yet its code is still handed back in capitals, as "abc 5,00" shows. An
    // amount beyond 999.999.999,99 also fails, but the cents hold the number that was read.
    const struct {
        const char* text;
        bool ok;
        double cents;
        bool known;
        WaehrungCode code;
    } cases[] = {
        {"EUR 1.234,56", true, 123456, true, kWaehrungEUR},
        {"1.234,56", true, 123456, false, kUntouched},
        {"1234,56", true, 123456, false, kUntouched},
        {"-0,05", true, -5, false, kUntouched},
        {"dem 10,00", true, 1000, true, kWaehrungDEM},
        {"abc 5,00", false, 0, false, TextToWaehrungCode("ABC")},
        {"XYZ 12,00", false, 0, false, TextToWaehrungCode("XYZ")},
        {"999.999.999,99", true, 99999999999, false, kUntouched},
        {"-999.999.999,99", true, -99999999999, false, kUntouched},
        {"1.000.000.000,00", false, 100000000000, false, kUntouched},
        {"", true, 0, false, kUntouched},
        {"EUR ", true, 0, true, kWaehrungEUR},
        {"12,3x", false, 0, false, kUntouched},
        // A fourth character other than a blank is no prefix.
        {"EUR-5,00", false, 0, false, kUntouched},
    };
    for (const auto& c : cases) {
        // No row expects -1, so a match proves that cents was written even when the parse failed.
        double cents = -1;
        bool known = true;
        WaehrungCode code = kUntouched;
        EXPECT_EQ(ParseBetragWithWaehrung(c.text, cents, known, code), c.ok) << c.text;
        EXPECT_EQ(cents, c.cents) << c.text;
        EXPECT_EQ(known, c.known) << c.text;
        EXPECT_EQ(code, c.code) << c.text;
    }
}

TEST(AmountTexts, ACurrencyOfTheListIsAKnownPrefix)
{
    auto* usd = new TWaehrung();
    usd->InitWaehrung(TextToWaehrungCode("USD"));
    gWaehrungKartei->AddWaehrung(usd);
    double cents = 0;
    bool known = false;
    WaehrungCode code = kNoWaehrung;
    EXPECT_TRUE(ParseBetragWithWaehrung("usd 7,50", cents, known, code));
    EXPECT_EQ(cents, 750);
    EXPECT_TRUE(known);
    EXPECT_EQ(code, TextToWaehrungCode("USD"));
    // After the release the text that just gave 750 cents must fail, which shows that the prefix
    // was known only through the list.
    gWaehrungKartei->ReleaseCurrencies();
    EXPECT_FALSE(ParseBetragWithWaehrung("usd 7,50", cents, known, code));
    EXPECT_FALSE(known);
}

TEST(AmountTexts, LongNumbersReadInTheirRange)
{
    // Text that is no number gives false and 0. A number outside the range gives false too, but is
    // still stored, as with 10000000000 for ten digits or -1 for thirteen. Empty text counts as a
    // valid 0.
    const struct {
        bool (*read)(std::string_view, double&);
        const char* text;
        bool ok;
        double number;
    } cases[] = {
        {StrToNumber10Digits, "9999999999", true, 9999999999},
        {StrToNumber10Digits, "0000001234", true, 1234},
        {StrToNumber10Digits, "10000000000", false, 10000000000},
        {StrToNumber10Digits, "12a", false, 0},
        {StrToNumber10Digits, "", true, 0},
        {StrToNumber13Digits, "9999999999999", true, 9999999999999},
        {StrToNumber13Digits, "-1", false, -1},
        {StrToNumber13Digits, "x", false, 0},
    };
    for (const auto& c : cases) {
        // No row expects 77, so each match proves that the function wrote its result.
        double number = 77;
        EXPECT_EQ(c.read(c.text, number), c.ok) << c.text;
        EXPECT_EQ(number, c.number) << c.text;
    }
    double number = 5;
    StrToIntNumber("1234", number);
    EXPECT_EQ(number, 1234);
    // Unreadable text must reset the number to 0 and not leave the 1234 from the call before.
    StrToIntNumber("12x", number);
    EXPECT_EQ(number, 0);
}

TEST(AmountTexts, DateRangesNameOnlyWhatDiffers)
{
    // The start drops the month and year it shares with the end: only the day remains within one
    // month, day and month within one year. An open end or a missing start leaves its side blank,
    // keeps the dash and has the other date written in full.
    const struct {
        DMYLong start;
        DMYLong end;
        const char* expected;
    } cases[] = {
        {MakeDMYLong(2020, 3, 1), MakeDMYLong(2020, 3, 15), "01. - 15.03.2020"},
        {MakeDMYLong(2020, 2, 20), MakeDMYLong(2020, 3, 15), "20.02. - 15.03.2020"},
        {MakeDMYLong(2019, 12, 20), MakeDMYLong(2020, 1, 15), "20.12.2019 - 15.01.2020"},
        {MakeDMYLong(2020, 2, 20), kOpenEndDate, "20.02.2020 - "},
        {kNoDate, MakeDMYLong(2020, 3, 15), " - 15.03.2020"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateRangeToStr(c.start, c.end), c.expected);
}

} // namespace
