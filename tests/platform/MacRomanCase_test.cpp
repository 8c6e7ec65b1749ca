#include <gtest/gtest.h>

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

} // namespace
