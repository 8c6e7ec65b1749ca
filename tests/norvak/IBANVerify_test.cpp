// IBAN verification against the IBAN registry's example IBANs and the
// check's own edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "NorvakIBAN.h"

namespace IBANVerify_test {

namespace {

// The example IBAN of the IBAN registry for every country of the format
// table (electronic form, no blanks).
const char* const kRegistryExamples[] = {
    "AL47212110090000000235698741", "AD1200012030200359100100",      "AT611904300234573201",
    "AZ21NABZ00000000137010001944", "BH67BMAG00001299123456",        "BE68539007547034",
    "BA391290079401028494",         "BR1800360305000010009795493C1", "BG80BNBG96611020345678",
    "CR05015202001026284066",       "HR1210010051863000160",         "CY17002001280000001200527600",
    "CZ6508000000192000145399",     "DK5000400440116243",            "FO6264600001631634",
    "GL8964710001000206",           "DO28BAGR00000001212453611324",  "EE382200221020145685",
    "FI2112345600000785",           "FR1420041010050500013M02606",   "GE29NB0000000101904917",
    "DE89370400440532013000",       "GI75NWBK000000007099453",       "GR1601101250000000012300695",
    "GT82TRAJ01020000001210029690", "HU42117730161111101800000000",  "IS140159260076545510730339",
    "IE29AIBK93115212345678",       "IL620108000000099999999",       "IT60X0542811101000000123456",
    "JO94CBJO0010000000000131000302", "KZ86125KZT5004100100",        "XK051212012345678906",
    "KW81CBKU0000000000001234560101", "LV80BANK0000435195001",       "LB62099900000001001901229114",
    "LI21088100002324013AA",        "LT121000011101001000",          "LU280019400644750000",
    "MK07250120000058984",          "MT84MALT011000012345MTLCAST001S", "MR1300020001010000123456753",
    "MU17BOMM0101101030300200000MUR", "MD24AG000225100013104168",    "MC5811222000010123456789030",
    "ME25505000012345678951",       "NL91ABNA0417164300",            "NO9386011117947",
    "PK36SCBL0000001123456702",     "PS92PALS000000000400123456702", "PL61109010140000071219812874",
    "PT50000201231234567890154",    "RO49AAAA1B31007593840000",      "QA58DOHB00001234567890ABCDEFG",
    "SM86U0322509800000000270100",  "SA0380000000608010167519",      "RS35260005601001611379",
    "SK3112000000198742637541",     "SI56263300012039086",           "ES9121000418450200051332",
    "SE4550000000058398257466",     "CH9300762011623852957",         "TL380080012345678910157",
    "TN5910006035183598478831",     "TR330006100519786457841326",    "AE070331234567890123456",
    "GB29NWBK60161331926819",       "VG96VPVG0000012345678901",
};

// Remainder of a long decimal text, one digit at a time.
int Mod97(const std::string& digits)
{
    // The remainder is below 97 before each step, so remainder * 10 + 9 is at most 969 and an int
    // holds it however long the text is. An empty text gives 0. The caller must pass digits only,
    // since any other character would be mixed into the sum unnoticed.
    int remainder = 0;
    for (char c : digits)
        remainder = (remainder * 10 + (c - '0')) % 97;
    return remainder;
}

// Check digits for country + BBAN as ISO 13616 defines them.
std::string WithCheckDigits(const std::string& country, const std::string& bban)
{
    // The country code and "00" go behind the BBAN and capitals become 10 to 35. For DE and
    // 370400440532013000 the text is 370400440532013000131400, its remainder is 9, and 98 - 9
    // gives the check digits 89.
    std::string digits;
    for (char c : bban + country + "00")
        digits += (c >= 'A' && c <= 'Z') ? std::to_string(c - 'A' + 10) : std::string(1, c);
    // The remainder runs from 0 to 96, so the check value runs from 2 to 98. Values below ten need
    // the leading zero, as in CR05, or the IBAN would come out one character short.
    const int check = 98 - Mod97(digits);
    return country + (check < 10 ? "0" : "") + std::to_string(check) + bban;
}

// A blank goes in before each index divisible by four except index 0, so the result has no blank
// at either end. DE89370400440532013000 becomes "DE89 3704 0044 0532 0130 00".
std::string InGroupsOfFour(const std::string& iban)
{
    std::string grouped;
    for (std::size_t i = 0; i < iban.size(); ++i) {
        if (i > 0 && i % 4 == 0)
            grouped += ' ';
        grouped += iban[i];
    }
    return grouped;
}

} // namespace

TEST(IBANVerify, RegistryExampleOfEveryCountryIsValid)
{
    // Holds the pattern texts rather than their addresses, so two countries that share the same
    // pattern count once and the size check after the loop fails.
    std::set<std::string> patterns;
    for (const char* example : kRegistryExamples) {
        const std::string iban = example;
        SCOPED_TRACE(iban);
        const char* pattern = IBANFormatByCountry(example);
        // The plain format is the answer for a country outside the table, so getting it here means
        // the table has no row for this example's country.
        EXPECT_NE(pattern, kPlainIBANFormat);
        patterns.insert(pattern);
        EXPECT_EQ(VerifyIBANNumber(example), 2);
        EXPECT_EQ(VerifyIBANNumber(InGroupsOfFour(iban).c_str()), 2);
        EXPECT_EQ(VerifyIBANCountryFormat(InGroupsOfFour(iban).c_str()), 2);
        EXPECT_EQ(VerifyNumberWithISO7064(example), 2);

        // One changed digit of the account part breaks the check digits.
        std::string changed = iban;
        // A digit stays a digit and a capital stays a capital, so the country's pattern still fits
        // and only the check digits can fail, which is answer 0. The value moves by 1, or by 9 or
        // 25 at the wrap from '9' or 'Z'. None of these is a multiple of 97, so the remainder must
        // change.
        char& last = changed.back();
        if (last == '9' || last == 'Z')
            last = last == '9' ? '0' : 'A';
        else
            last = static_cast<char>(last + 1);
        EXPECT_EQ(VerifyIBANNumber(changed.c_str()), 0);

        // One character more or less breaks the country's structure.
        const std::string longer = WithCheckDigits(iban.substr(0, 2), iban.substr(4) + "0");
        EXPECT_EQ(VerifyIBANNumber(longer.c_str()), 1) << longer;
        const std::string shorter = WithCheckDigits(iban.substr(0, 2), iban.substr(4, iban.size() - 5));
        EXPECT_EQ(VerifyIBANNumber(shorter.c_str()), 1) << shorter;
    }
    EXPECT_EQ(patterns.size(), std::size(kRegistryExamples));
}

TEST(IBANVerify, CostaRicaHasTwentyTwoCharacters)
{
    EXPECT_EQ(VerifyIBANNumber("CR05015202001026284066"), 2);
    // This is the BBAN of the example above without its leading zero. That zero adds nothing to
    // the value, so the check digits remain 05 and only the length of 21 can be refused.
    const std::string old21 = WithCheckDigits("CR", "15202001026284066");
    EXPECT_EQ(old21.size(), 21u);
    EXPECT_EQ(VerifyIBANNumber(old21.c_str()), 1);
}

TEST(IBANVerify, EdgeCases)
{
    struct Case {
        const char* text;
        int32_t expected;
    };
    // Answer 2 means valid, 1 a wrong form and 0 failed check digits. Blanks are skipped, but
    // hyphens and bytes outside ASCII are not. A text of blanks alone is treated like an empty
    // one.
    const Case cases[] = {
        {"DE89 3704 0044 0532 0130 00", 2},
        {"DE89 3704 0044 0532 0130 01", 0},
        {"DE89", 1},
        {"", 1},
        {"   ", 1},
        {"de89370400440532013000", 1},   // check passes, pattern wants capitals
        {"DE89370400440532013000X", 0},  // extra character breaks the check first
        {"DE89-3704-0044-0532-0130-00", 1},
        {"DE8937040044053201300\xE4", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VerifyIBANNumber(c.text), c.expected) << '"' << c.text << '"';
    // Null is answered with 0, unlike the empty text, which gets 1.
    EXPECT_EQ(VerifyIBANNumber(nullptr), 0);

    // A country outside the table is held only to the plain form.
    const std::string us = WithCheckDigits("US", "ABC123");
    EXPECT_EQ(IBANFormatByCountry(us.c_str()), kPlainIBANFormat);
    EXPECT_EQ(VerifyIBANNumber(us.c_str()), 2);
    // A BBAN of 31 characters makes 35 in all, one more than the 34 an IBAN may have. The check
    // digits are right, so the plain form has to refuse it.
    const std::string usTooLong = WithCheckDigits("US", std::string(31, '1'));
    EXPECT_EQ(VerifyIBANNumber(usTooLong.c_str()), 1);
    // The lookup needs two capital letters. Null, a single letter and lower case all fall back to
    // the plain format.
    EXPECT_EQ(IBANFormatByCountry(nullptr), kPlainIBANFormat);
    EXPECT_EQ(IBANFormatByCountry("D"), kPlainIBANFormat);
    EXPECT_EQ(IBANFormatByCountry("de89"), kPlainIBANFormat);
}

TEST(IBANVerify, ISO7064CheckOfOtherNumbers)
{
    EXPECT_EQ(VerifyNumberWithISO7064(""), 0);  // an empty creditor identifier is refused
    EXPECT_EQ(VerifyNumberWithISO7064("   "), 0);
    EXPECT_EQ(VerifyNumberWithISO7064(nullptr), 0);
    EXPECT_EQ(VerifyNumberWithISO7064("1234"), 1);
    EXPECT_EQ(VerifyNumberWithISO7064("DE98-09999999999"), 1);
    // The creditor identifier DE98ZZZ09999999999 without its business code.
    EXPECT_EQ(VerifyNumberWithISO7064("DE9809999999999"), 2);
    // Exchanging 98 for 97 in the next line lowers the remainder from 1 to 0, so that number
    // fails.
    EXPECT_EQ(VerifyNumberWithISO7064("DE98 0999 9999 999"), 2);
    EXPECT_EQ(VerifyNumberWithISO7064("DE9709999999999"), 0);
    // The inner function lets an empty text pass, while VerifyNumberWithISO7064 answers 0 for it.
    // They differ on null too, 1 against 0.
    EXPECT_EQ(DoVerifyNumberWithISO7064(""), 2);
    EXPECT_EQ(DoVerifyNumberWithISO7064(nullptr), 1);

    // Letters take two digits each: a long run of them must be refused, not
    // overrun the digit buffer.
    const std::string letters(250, 'Z');
    EXPECT_EQ(VerifyNumberWithISO7064(letters.c_str()), 1);
    EXPECT_EQ(VerifyIBANNumber(letters.c_str()), 1);
    // Either refusal, 0 or 1, is acceptable here; the text just must not count as valid.
    const std::string veryLong(5000, '1');
    EXPECT_NE(VerifyIBANNumber(veryLong.c_str()), 2);
}

TEST(IBANVerify, Mod97MatchesExactArithmetic)
{
    // The values lie around the modulus and go from 18 and 19 digits to lengths no 64-bit integer
    // can hold, so a result computed in pieces is compared with the digit-by-digit one.
    const char* const numbers[] = {"0", "96", "97", "98", "123456789012345678", "1234567890123456789",
                                   "999999999999999999999999999999999999", "370400440532013000131400",
                                   "100000000000000000000000000000000000000000000000001"};
    for (const char* n : numbers)
        EXPECT_EQ(Mod_97_10(n), Mod97(n)) << n;
    EXPECT_EQ(Mod_97_10(""), 0);
    // -1 lies outside the remainders 0 to 96, so a caller can tell bad input from a result. An
    // empty text counts as 0.
    EXPECT_EQ(Mod_97_10("12a4"), -1);
    EXPECT_EQ(Mod_97_10("a"), -1);
    EXPECT_EQ(Mod_97_10(nullptr), -1);
}

TEST(IBANVerify, FormatHelpers)
{
    // A null pattern sets no restriction and is answered with 1, the same as a match. A pattern
    // that does not compile counts as no match.
    EXPECT_EQ(VerifyIBANFormatWithFormat("DE12", nullptr), 1);
    EXPECT_EQ(VerifyIBANFormatWithFormat("DE12", "^DE[0-9]{2}$"), 1);
    EXPECT_EQ(VerifyIBANFormatWithFormat("DE1", "^DE[0-9]{2}$"), 0);
    EXPECT_EQ(VerifyIBANFormatWithFormat("DE12", "(["), 0);  // does not compile
    EXPECT_EQ(VerifyIBANPlainFormat("XY12 A"), 2);
    EXPECT_EQ(VerifyIBANPlainFormat("xy12A"), 1);
    EXPECT_EQ(VerifyIBANPlainFormat(nullptr), 0);
    EXPECT_EQ(VerifyIBANCountryFormat(nullptr), 0);
    // The Do form takes the text as it stands, so the blank breaks the match.
    // VerifyIBANCountryFormat accepts the grouped form.
    EXPECT_EQ(DoVerifyIBANCountryFormat("DE 89370400440532013000"), 0);

    char copy[8];
    // The limit counts characters read, blanks included: the first seven are "A B C D", which
    // leaves four letters. Counting copied characters would give "ABCDEFG".
    CopyNumberAndRemoveSpaces("A B C D E F G H", copy, 7);
    EXPECT_STREQ(copy, "ABCD");
}

}  // namespace IBANVerify_test
