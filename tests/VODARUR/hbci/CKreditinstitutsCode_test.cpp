/*
 * Checks how bank codes and account numbers are normalised on construction and compared
 * afterwards. A bank code loses its blanks in just one grouped layout, while an account number
 * drops separators everywhere and ignores leading zeros when compared.
 */
#include "CKreditinstitutsCode.h"

#include <gtest/gtest.h>

#include <string>

namespace CKreditinstitutsCode_test {

namespace {

TEST(KreditinstitutsCodeTest, GroupedFormBecomesEightDigitsAndNothingElseChanges)
{
    // Only ten characters with blanks in fourth and eighth place are regrouped; other input stays
    // as it is, cut to 31 characters.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"123 456 78", "12345678"},
        {"12345678", "12345678"},
        {"123 45678", "123 45678"},           // 9 characters
        {"123 456 789", "123 456 789"},       // 11 characters
        {"12 3456 78", "12 3456 78"},         // blanks elsewhere
        {"abc def gh", "abcdefgh"},           // no digit check
        {"", ""},
        {"1234567890123456789012345678901234567890", "1234567890123456789012345678901"},
    };
    // Each input goes through all three constructors, which must agree: C string, length-prefixed
    // string, and bytes with a length.
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(CKreditinstitutsCode(c.in).View()), c.out) << c.in;
        const CStr255_AC shortString(c.in);
        EXPECT_EQ(std::string(CKreditinstitutsCode(static_cast<const unsigned char*>(shortString)).View()), c.out);
        const std::string bytes(c.in);
        EXPECT_EQ(std::string(CKreditinstitutsCode(bytes.data(), static_cast<uint8_t>(bytes.size())).View()), c.out);
    }
    EXPECT_EQ(CKreditinstitutsCode("100 200 30"), CKreditinstitutsCode("10020030"));
    EXPECT_FALSE(CKreditinstitutsCode("10020030 ") == CKreditinstitutsCode("10020030"));
    // A null C string gives an empty code.
    EXPECT_EQ(std::string(CKreditinstitutsCode(static_cast<const char*>(nullptr)).View()), "");
}

TEST(KontonummerTest, SeparatorsAreDroppedAndLeadingZerosIgnored)
{
    // Blank, dash, dot, slash, tab and line ends are all removed.
    EXPECT_EQ(std::string(CKontonummer("12 34-56.7/8\t9\n0\r").View()), "1234567890");
    EXPECT_EQ(std::string(CKontonummer("0000000000111111111122222222223333").View()), "0000000000111111111122222222223");
    // A length of zero or below yields an empty number.
    EXPECT_EQ(std::string(CKontonummer("12345", 0).View()), "");
    EXPECT_EQ(std::string(CKontonummer("12345", -3).View()), "");
    EXPECT_EQ(std::string(CKontonummer("12345", 3).View()), "123");

    struct Case {
        const char* a;
        const char* b;
        // The sign is the reverse of strcmp: -1 means the left number is greater. "00099" against
        // "98" compares 99 with 98 and gives -1.
        int compare;
    } cases[] = {
        {"0001234567", "1234567", 0},
        {"1234-567", "1234567", 0},
        {"0000", "", 0},
        {"12345678", "1234567", -1},
        {"1234567", "12345678", 1},
        {"1234568", "1234567", -1},
        {"1234567", "1234568", 1},
        {"00099", "98", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CKontonummer(c.a).Compare(CKontonummer(c.b)), c.compare) << c.a << " vs " << c.b;
        EXPECT_EQ(CKontonummer(c.a) == CKontonummer(c.b), c.compare == 0);
        EXPECT_EQ(CKontonummer(c.a) != CKontonummer(c.b), c.compare != 0);
    }
}

} // namespace

}  // namespace CKreditinstitutsCode_test
