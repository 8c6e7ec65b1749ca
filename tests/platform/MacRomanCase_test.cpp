#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "ProgramOutput.h"
#include "cf/MacRomanCase.h"

namespace {

// Python's str.lower over every Mac Roman byte, taken back to Mac Roman where
// the small letter exists there and left unchanged where it does not.
std::string PythonLowerTable() {
    return OutputOf("/usr/bin/python3 -c '"
                    "import sys\n"
                    "for b in range(256):\n"
                    "    c = bytes([b]).decode(\"mac_roman\").lower()\n"
                    "    try:\n"
                    "        out = c.encode(\"mac_roman\")\n"
                    "    except UnicodeEncodeError:\n"
                    "        out = bytes([b])\n"
                    "    print(out[0] if len(out) == 1 else b)\n"
                    "' 2>/dev/null");
}

TEST(MacRomanCase, EveryByteLowersAsPythonsMacRomanCodecAndStrLower) {
    const std::string table = PythonLowerTable();
    if (table.empty())
        GTEST_SKIP() << "/usr/bin/python3 is not available";
    std::istringstream lines(table);
    int expected = 0, changed = 0;
    for (int b = 0; b < 256; ++b) {
        ASSERT_TRUE(lines >> expected) << "python gave too few lines";
        EXPECT_EQ(cf::LowerCaseMacRomanByte(static_cast<uint8_t>(b)), expected) << "byte " << b;
        changed += expected != b;
    }
    // A-Z, the accented capitals and Œ, Ÿ: the table is not trivially empty.
    EXPECT_GT(changed, 40);
}

TEST(MacRomanCase, TextLowersByteForByte) {
    // "ÄÖÜ Straße Œuvre" in Mac Roman; ß and the blank stay.
    EXPECT_EQ(cf::LowerCaseMacRoman("\x80\x85\x86 Stra\xA7" "e \xCEUVRE"), "\x8A\x9A\x9F stra\xA7" "e \xCFuvre");
    EXPECT_EQ(cf::LowerCaseMacRoman(""), "");
}

// Python's decomposition with the marks dropped and str.upper, byte for
// byte; "x" where the answer is not one Mac Roman character.
std::string PythonUpperNoMarksTable() {
    return OutputOf("/usr/bin/python3 -c '"
                    "import unicodedata\n"
                    "for b in range(256):\n"
                    "    u = bytes([b]).decode(\"mac_roman\")\n"
                    "    d = unicodedata.normalize(\"NFD\", u)\n"
                    "    r = \"\".join(c for c in d if not unicodedata.combining(c)).upper()\n"
                    "    try:\n"
                    "        out = r.encode(\"mac_roman\")\n"
                    "    except UnicodeEncodeError:\n"
                    "        out = b\"\"\n"
                    "    print(out[0] if len(out) == 1 else \"x\")\n"
                    "' 2>/dev/null");
}

TEST(MacRomanCase, EveryByteUpperCasesWithoutDiacriticsAsPythonsUnicodedata) {
    const std::string table = PythonUpperNoMarksTable();
    if (table.empty())
        GTEST_SKIP() << "/usr/bin/python3 is not available";
    // Where Python answers two characters or one outside Mac Roman the byte
    // stays: ß (SS), ﬁ (FI), ﬂ (FL), µ, π and ƒ (Greek and Latin capitals
    // Mac Roman lacks).
    const std::set<int> kept = {0xA7, 0xDE, 0xDF, 0xB5, 0xB9, 0xC4};
    std::istringstream lines(table);
    std::string expected;
    std::set<int> unmatched;
    for (int b = 0; b < 256; ++b) {
        ASSERT_TRUE(lines >> expected) << "python gave too few lines";
        const int ours = cf::UpperCaseNoDiacriticsMacRomanByte(static_cast<uint8_t>(b));
        if (expected == "x") {
            unmatched.insert(b);
            EXPECT_EQ(ours, b) << "byte " << b << " stays";
        } else {
            EXPECT_EQ(ours, std::stoi(expected)) << "byte " << b;
        }
    }
    EXPECT_EQ(unmatched, kept);
}

TEST(MacRomanCase, TextUpperCasesWithoutDiacriticsByteForByte) {
    // "Müller café Œuvre ß" in Mac Roman: ü, é lose their marks, ß stays.
    EXPECT_EQ(cf::UpperCaseNoDiacriticsMacRoman("M\x9Fller caf\x8E \xCFuvre \xA7"), "MULLER CAFE \xCEUVRE \xA7");
    EXPECT_EQ(cf::UpperCaseNoDiacriticsMacRoman(""), "");
}

} // namespace
