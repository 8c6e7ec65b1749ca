// Account texts: conversions between national numbers, IBANs and other
// identifications, cleaning, IBAN syntax, the format of a pair of texts,
// BIC comparisons and country rules, and the amount comparisons.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "UKontonummer.h"

namespace {

// Checks the account-text functions against tables: each test holds an array of cases, walks it,
// names the current row with SCOPED_TRACE and compares with EXPECT, so a failing row does not hide
// the ones behind it. The functions are judged by the texts, numbers and flags they hand back, and
// no test sets anything up for another. Two spellings of one IBAN serve as the common sample,
// because much of what is tested is whether blanks matter.
constexpr std::string_view kGroupedIBAN = "DE89 3704 0044 0532 0130 00";
// Behind DE and the check digits 89 stand the bank code 37040044 and the ten-digit account number
// 0532013000. The grouped spelling has five blanks more, 27 characters against 22.
constexpr std::string_view kCompactIBAN = "DE89370400440532013000";

} // namespace

// Target 1000 pads the digits to ten, 1001 leaves their leading zeros alone and 1002 drops them,
// so 12-34 56 becomes 0000123456 or 123456. The account part of a German IBAN already has ten
// digits, which is why 1000 and 1001 agree there. Target 2000 takes the blanks out of an IBAN,
// whereas target 2 returns the text with them.
TEST(AccountTexts, ConvertBySourceAndTarget)
{
    const struct {
        std::string_view text;
        int16_t source;
        int16_t target;
        // An empty text stands for a conversion that is not offered or a source text that is
        // refused, as with the German IBAN of only 21 characters.
        std::string_view expected;
    } cases[] = {
        // A German IBAN in groups of four.
        {kGroupedIBAN, 2, 2000, kCompactIBAN},
        {kGroupedIBAN, 2, 1000, "0532013000"},
        {kGroupedIBAN, 2, 1001, "0532013000"},
        {kGroupedIBAN, 2, 1, "0532013000"},
        {kGroupedIBAN, 2, 1002, "532013000"},
        {kGroupedIBAN, 2, 3, kGroupedIBAN},
        {kGroupedIBAN, 2, 2, kGroupedIBAN}, // the source format itself: unchanged
        {kGroupedIBAN, 2, 0, kGroupedIBAN},
        {kGroupedIBAN, 2, 3000, ""},
        // Only "DE" in capitals with 22 characters is German.
        {"de89370400440532013000", 2, 1000, ""},
        {"de89 3704", 2, 2000, "de893704"}, // no case change
        {"AT611904300234573201", 2, 1000, ""},
        {"DE8937040044053201300", 2, 1002, ""},
        // National numbers with separators.
        {"12-34 56", 1, 1000, "0000123456"},
        {"12-34 56", 1, 1001, "123456"},
        {"0012-34", 1, 1002, "1234"},
        {"00 012", 1, 1002, "012"}, // zeros behind a separator stay
        {"12-34 56", 1, 2000, ""},
        {"12-34 56", 1, 3, ""},
        // Other identifications.
        {"AB 12 CD", 3, 2, "AB 12 CD"},
        {"AB 12 CD", 3, 2000, "AB12CD"},
        {"AB 12 CD", 3, 3000, "AB12CD"},
        {"AB 12 CD", 3, 1000, ""},
        {"123", 4, 1000, ""},
        {"123", 4, 4, "123"},
        // Results are cut to 43 characters.
        {std::string_view("11111111111111111111111111111111111111111111111111"), 1, 1001,
         "1111111111111111111111111111111111111111111"},
    };
    for (const auto& c : cases) {
        // The same text comes up in many rows, so the trace needs both format numbers to single
        // one out.
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.source) + " -> " + std::to_string(c.target));
        EXPECT_EQ(ConvertKontonummer(c.text, c.source, c.target), c.expected);
    }
}

// The functions differ most visibly on 00 0123. Stripping removes the zeros on both sides of the
// blank and gives 123, while unpadding passes over the two zeros before the blank and gives 0123.
// Normalising keeps them all as 000123, or fills up to 0000000123 when asked to pad.
TEST(AccountTexts, StripNormalizeUnpadAndZero)
{
    const struct {
        std::string_view text;
        // Letters survive stripping, unlike in the digit forms: 0A0B gives A0B here, but 00 as
        // digits and 0 when unpadded.
        std::string_view stripped;
        // Ten digits are the least, not the most: the eleven digits of 12345678901 come back
        // uncut, and an empty text becomes ten zeros.
        std::string_view padded;
        std::string_view digits;
        std::string_view unpadded;
        // Means that no digit other than zero occurs, so the empty text and 0A0B count as zero
        // too. It does not tell whether the text is a usable account number.
        bool zero;
        bool accountChars;
    } cases[] = {
        {"", "", "0000000000", "", "", true, true},
        {" 0012", "12", "0000000012", "0012", "0012", false, true},
        {"00-12/34.5 6", "123456", "0000123456", "00123456", "123456", false, true},
        {"0A0B", "A0B", "0000000000", "00", "0", true, false},
        {"000", "", "0000000000", "000", "", true, true},
        {"1 0 0", "100", "0000000100", "100", "100", false, true},
        {"000123", "123", "0000000123", "000123", "123", false, true},
        {"00 0123", "123", "0000000123", "000123", "0123", false, true},
        {"12345678901", "12345678901", "12345678901", "12345678901", "12345678901", false, true},
        {"00-0 0", "", "0000000000", "0000", "00", true, true},
    };
    for (const auto& c : cases) {
        // The quotes make the empty text and a leading blank visible in the trace.
        SCOPED_TRACE(std::string("\"") + std::string(c.text) + "\"");
        EXPECT_EQ(StripKontonummer(c.text), c.stripped);
        EXPECT_EQ(NormalizeKontonummer(c.text, true), c.padded);
        EXPECT_EQ(NormalizeKontonummer(c.text, false), c.digits);
        EXPECT_EQ(UnpadKontonummer(c.text), c.unpadded);
        EXPECT_EQ(IsZeroKontonummer(c.text), c.zero);
        EXPECT_EQ(IsKontonummerChars(c.text), c.accountChars);
    }
    // Unpadding skips only the zeros at the very start.
    EXPECT_EQ(UnpadKontonummer("-0012"), "0012");
    // Padding turns the empty text into 0000000000. Both have to count as zero, or the answer
    // would depend on whether the text had been normalised before.
    EXPECT_TRUE(IsZeroKontonummer(NormalizeKontonummer("", true)));
}

// The two checks answer separately: twelve characters satisfy the length but are too few for the
// format, and a text with hyphens passes the length alone. Blanks do not count, so the grouped
// sample passes both.
TEST(IBANSyntax, FormatAndLength)
{
    // The shortest text in the table that passes the format; its first twelve characters alone
    // fail.
    const std::string thirteen = "AB12345678901";
    // Four characters in front and thirty behind make 34, the longest accepted; one more 7 fails
    // both checks.
    const std::string thirtyFour = "AB12" + std::string(30, '7');
    const struct {
        // Owns its characters, because several rows are put together from temporaries that a
        // string_view would outlive.
        std::string text;
        bool format;
        // True from 1 to 34 characters without blanks: a single A passes, while three blanks count
        // as nothing and fail.
        bool length;
    } cases[] = {
        {std::string(kCompactIBAN), true, true},
        {std::string(kGroupedIBAN), true, true},
        {"  " + std::string(kCompactIBAN) + " ", true, true},
        {thirteen, true, true},
        {thirteen.substr(0, 12), false, true},
        {thirtyFour, true, true},
        {thirtyFour + "7", false, false},
        {"DE89370400440532013ABC", true, true},  // capitals from the fifth on
        {"DEA9370400440532013000", false, true}, // capital as third
        {"DE8A370400440532013000", false, true}, // capital as fourth
        {"1E89370400440532013000", false, true}, // digit first
        {"D189370400440532013000", false, true}, // digit second
        // Behind two leading blanks a digit stands at the third text position.
        {"  1289370400440532013000", true, true},
        {"de89370400440532013000", false, true},
        {"DE89-3704-0044-0532-0130-00", false, true},
        {"", false, false},
        {"   ", false, false},
        {"A", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_EQ(IsValidIBANFormat(c.text), c.format);
        EXPECT_EQ(IsValidIBANLength(c.text), c.length);
    }
}

// Letters are raised to capitals before the format is judged, so de89... is accepted here although
// IsValidIBANFormat refuses it as written.
TEST(IBANSyntax, NormalizeUpperCasesAndDropsBlanksOnRequest)
{
    const struct {
        std::string_view text;
        // When false, blanks stay in the result and use up its room. The last row has 23
        // characters and 22 blanks, 45 in all; cut to 43 it loses the final blank and 1, and the
        // call still reports success.
        bool removeBlanks;
        bool ok;
        std::string_view iban;
    } cases[] = {
        {"de89 3704 0044 0532 0130 00", true, true, kCompactIBAN},
        {"de89 3704 0044 0532 0130 00", false, true, kGroupedIBAN},
        {kCompactIBAN, true, true, kCompactIBAN},
        {"DE12", true, false, ""},
        {"DE89_3704_0044_0532_0130_00", true, false, ""},
        // Kept blanks count towards the 43 characters of the result.
        {"A B 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1", false, true,
         "A B 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        // Starts with a text no row expects, so a refused input must clear the result rather than
        // leave the old one standing.
        std::string iban = "stale";
        EXPECT_EQ(NormalizeIBAN(c.text, c.removeBlanks, iban), c.ok);
        EXPECT_EQ(iban, c.iban);
    }
    // Lower-case country letters: not German, but accepted once normalised.
    EXPECT_FALSE(IsGermanIBAN("de89370400440532013000"));
    // The blanks are left out of the count, so 22 characters remain; the text in the next check
    // has 21 and is refused.
    EXPECT_TRUE(IsGermanIBAN(kGroupedIBAN));
    EXPECT_FALSE(IsGermanIBAN("DE8937040044053201300"));
}

// The bank text decides first. Eight digits, even with blanks between them, give 1 whatever the
// account looks like; a BIC gives 3 unless the account is an IBAN, which gives 2. With an empty or
// unrecognised bank text the account decides alone: digits with separators give 1, an IBAN 2, and
// other text such as ABC-1 gives 3.
TEST(AccountTexts, FormatOfABankAndAnAccountText)
{
    const struct {
        std::string_view bank;
        std::string_view account;
        int16_t format;
    } cases[] = {
        {"", "", 1},
        {"", kCompactIBAN, 2},
        {"", kGroupedIBAN, 2},
        {"", "12-34", 1},
        {"", "ABC-1", 3},
        {"COBADEFFXXX", "532013000", 3},
        {"COBADEFFXXX", kCompactIBAN, 2},
        {"COBADEFF", "", 3},
        {"1234567", "532013000", 1}, // neither bank code nor BIC
        {"370 400 44", "532013000", 1},
        {"370 400 44", kCompactIBAN, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bank) + " / " + std::string(c.account));
        EXPECT_EQ(GetKontoFormat(c.bank, c.account), c.format);
    }
}

// The target shapes only the account number; the bank code is the same eight digits each time. For
// DE02370400440000000000 and target 1002 all ten account digits are dropped as leading zeros, so
// the call fails and the bank code is emptied as well, although it could have been read.
TEST(AccountTexts, SplitGermanIBAN)
{
    const struct {
        std::string_view iban;
        int16_t target;
        bool ok;
        std::string_view account;
        std::string_view bankCode;
    } cases[] = {
        {kGroupedIBAN, 1000, true, "0532013000", "37040044"},
        {kGroupedIBAN, 1001, true, "0532013000", "37040044"},
        {kGroupedIBAN, 1002, true, "532013000", "37040044"},
        {kGroupedIBAN, 1, true, "0532013000", "37040044"},
        {kGroupedIBAN, 2000, false, "", ""},
        {"AT611904300234573201", 1000, false, "", ""},
        {"de89370400440532013000", 1000, false, "", ""},
        // An account number of zeros alone has nothing left without them.
        {"DE02370400440000000000", 1002, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.iban) + " -> " + std::to_string(c.target));
        // Both results start stale to show that a failure empties the two together, never just
        // one.
        std::string account = "stale";
        std::string bankCode = "stale";
        EXPECT_EQ(SplitGermanIBAN(c.iban, c.target, account, bankCode), c.ok);
        EXPECT_EQ(account, c.account);
        EXPECT_EQ(bankCode, c.bankCode);
    }
    EXPECT_EQ(IBANToLaendercode(""), "");
    // Two characters are needed for a country code. They are raised to capitals but not checked to
    // be letters, as 1x giving 1X shows.
    EXPECT_EQ(IBANToLaendercode("D"), "");
    EXPECT_EQ(IBANToLaendercode("de89"), "DE");
    EXPECT_EQ(IBANToLaendercode("1x"), "1X");
}

// The first eight characters must agree, then the branch decides. No branch and XXX mean the same,
// so COBADEFF matches COBADEFFXXX exactly. Branch 123 against either of them is the same bank but
// not exact, and 123 against 456 is not the same at all.
TEST(BICs, SameBankWithAndWithoutBranch)
{
    const struct {
        std::string_view a;
        std::string_view b;
        bool same;
        bool exact;
    } cases[] = {
        {"COBADEFFXXX", "COBADEFF", true, true},
        {"COBADEFF", "COBADEFFXXX", true, true},
        {"COBADEFF123", "COBADEFF", true, false},
        {"COBADEFF123", "COBADEFFXXX", true, false},
        {"COBADEFF123", "COBADEFF456", false, false},
        {"COBADEFFXXX", "COBADEFFXXX", true, true},
        {"COBADEFF", "DEUTDEFF", false, false},
        {"COBADEFF123ZZ", "COBADEFF123", true, true}, // both cut to 11
        {"cobadeffxxx", "COBADEFF", false, false},    // compared as written
        {"COBADE", "COBADE", true, true},
        {"", "", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        // Preset to the opposite of what is expected, so the check fails if the call leaves it
        // unwritten.
        bool exact = !c.exact;
        EXPECT_EQ(IsSameBIC(c.a, c.b, exact), c.same);
        EXPECT_EQ(exact, c.exact);
    }
}

// Compares characters five and six of the BIC with the first two of the IBAN, in either case of
// letters: BNPARERXXXX gives RE. An empty text on either side matches. Differing codes match only
// for related countries, and the relation does not carry over: Ireland goes with Britain, but not
// with France.
TEST(BICs, CountryOfTheBICBesideTheIBAN)
{
    const struct {
        std::string_view bic;
        std::string_view iban;
        bool matching;
    } cases[] = {
        {"", kCompactIBAN, true},
        {"COBADEFF", "", true},
        {"COBADEFF", kCompactIBAN, true},
        {"cobadeff", "de89370400440532013000", true},
        {"BNPARERXXXX", "FR1420041010050500013M02606", true}, // Réunion and France
        {"BNPAFRPP", "GP1420041010050500013M02606", true},
        {"ABCDGPXX", "MQ1420041010050500013M02606", false},   // two territories, no France
        {"ABCDJESH", "GB29NWBK60161331926819", true},          // Jersey and Britain
        {"ABCDGBXX", "JE29NWBK60161331926819", true},
        {"ABCDJEXX", "FR1420041010050500013M02606", true},
        {"ABCDGGXX", "GB29NWBK60161331926819", true},
        {"ABCDIMXX", "GB29NWBK60161331926819", true},
        {"ABCDIEXX", "GB29NWBK60161331926819", true},
        {"ABCDIEXX", "FR1420041010050500013M02606", false},
        {"ABCDAXXX", "FI2112345600000785", true},
        {"COBADEFF", "AT611904300234573201", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bic) + " / " + std::string(c.iban));
        EXPECT_EQ(IsBICCountryMatchingIBAN(c.bic, c.iban), c.matching);
    }
    EXPECT_TRUE(IsFrenchOverseasCountry("RE"));
    EXPECT_TRUE(IsFrenchOverseasCountry("WF"));
    // Capitals only, so the codes have to be raised before the list is asked. FR is not in it,
    // which keeps France apart from its territories in the rule above.
    EXPECT_FALSE(IsFrenchOverseasCountry("re"));
    EXPECT_FALSE(IsFrenchOverseasCountry("FR"));
    // The order of the two countries does not matter, but both must occur: IE twice does not make
    // the pair of IE and GB.
    EXPECT_TRUE(IsCountryPair("IE", "GB", "GB", "IE"));
    EXPECT_FALSE(IsCountryPair("IE", "GB", "IE", "IE"));
}

// IsAmountAtOrPastLimit takes its direction from the reference: a limit above it is reached from
// below, one under it from above. With limit -500 and reference 0, -501 has passed and -499 has
// not.
TEST(Amounts, LimitsAndSigns)
{
    const struct {
        double limit;
        double reference;
        double amount;
        bool atOrPast;
    } limits[] = {
        {100, 100, 0, true}, // limit at the reference: always reached
        {10000, 0, 10000, true},
        {10000, 0, 9999, false},
        {10000, 0, 10001, true},
        {-500, 0, -500, true},
        {-500, 0, -499, false},
        {-500, 0, -501, true},
    };
    for (const auto& c : limits) {
        SCOPED_TRACE(std::to_string(c.limit) + " " + std::to_string(c.reference) + " " + std::to_string(c.amount));
        EXPECT_EQ(IsAmountAtOrPastLimit(c.limit, c.reference, c.amount), c.atOrPast);
    }
    const struct {
        double limit;
        double amount;
        // Here the sign of the limit gives the direction and standing exactly on it is not past.
        // Limit 100 ignores -500, limit -100 ignores 50, and limit 0 is passed by an amount of
        // either sign.
        bool past;
    } past[] = {
        {0, 0, false}, {0, -1, true}, {0, 1, true}, {100, 100, false}, {100, 101, true},
        {-100, -100, false}, {-100, -101, true}, {-100, 50, false}, {100, -500, false},
    };
    for (const auto& c : past) {
        SCOPED_TRACE(std::to_string(c.limit) + " " + std::to_string(c.amount));
        EXPECT_EQ(IsAmountPastLimit(c.limit, c.amount), c.past);
    }
    const struct {
        double a;
        double b;
        // Zero has no sign, so it is opposite to nothing.
        bool opposite;
    } signs[] = {
        {1, -1, true}, {-1, 1, true}, {1, 1, false}, {-1, -1, false}, {0, -1, false}, {1, 0, false}, {-1, 0, false},
    };
    for (const auto& c : signs) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
        EXPECT_EQ(HaveOppositeSigns(c.a, c.b), c.opposite);
    }
}
