// Mandate references: the settings resource of the database, the running
// number that is handed out only once it is stored, the text form of the
// database document and its reading, which never moves the counter back.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "AccountTestSupport.h"
#include "UCTreeDatabase.h"
#include "UFremdkonto.h"
#include "UKeyedStore.h"
#include "files/FileSpecs.h"

namespace mandatsidtest {

using namespace accounttest;

class MandateReferences : public AccountDatabaseTest {
public:
    void Put(const std::string& prefix, const std::string& postfix, int32_t next, int32_t digits)
    {
        // The braces fill the settings in the order prefix, postfix, next number, digits; 0 is the
        // answer for a successful write.
        ASSERT_EQ(WriteMandatsIDSettings({prefix, postfix, next, digits}), 0);
    }
    // The failure code of a new reference, 0 when one was handed out.
    int32_t NewIDFailure(std::string* reference = nullptr)
    {
        try {
            const std::string made = NewMandatsID();
            // The caller's string is written only on success, so it stays untouched when a failure
            // code is returned.
            if (reference)
                *reference = made;
        } catch (...) {
            return CaughtFailure(std::current_exception()).error;
        }
        return 0;
    }
};

TEST_F(MandateReferences, NewReferencesFromTheStoredSettings)
{
    struct Case {
        const char* prefix;
        const char* postfix;
        int32_t next;
        int32_t digits;
        const char* reference;
    };
    // The digits are a minimum width, so 12345 with 3 digits stays whole. The last two rows sit on
    // the length limit: 13 + 9 + 13 characters make exactly 35, while a ten-digit number makes 36
    // and costs the postfix its final Z.
    const Case cases[]{
        {"M-", "", 7, 4, "M-0007"},
        {"M-", "", 7, 12, "M-0000000007"}, // at most nine zeros, ten digits
        {"", "", 12345, 3, "12345"},
        {"KD", "/26", 42, 0, "KD42/26"},
        {"ABCDEFGHIJKLM", "NOPQRSTUVWXYZ", 123456789, 0, "ABCDEFGHIJKLM123456789NOPQRSTUVWXYZ"},
        {"ABCDEFGHIJKLM", "NOPQRSTUVWXYZ", 1234567890, 0, "ABCDEFGHIJKLM1234567890NOPQRSTUVWXY"}, // cut to 35
    };
    for (const Case& c : cases) {
        Put(c.prefix, c.postfix, c.next, c.digits);
        std::string made;
        ASSERT_EQ(NewIDFailure(&made), 0);
        EXPECT_EQ(made, c.reference);
        // The counter rises by one per reference, even where the text was cut.
        EXPECT_EQ(ReadMandatsIDSettings().NaechsteNummer, c.next + 1) << c.reference;
    }
}

TEST_F(MandateReferences, WithoutSettingsTheFirstReferenceIsZero)
{
    EXPECT_EQ(FormatMandatsIDSettings(), "");
    // Missing settings read as empty texts, number 0 and no minimum width, hence a bare 0; handing
    // it out stores the settings with counter 1.
    EXPECT_EQ(NewMandatsID(), "0");
    EXPECT_EQ(ReadMandatsIDSettings().NaechsteNummer, 1);
    EXPECT_EQ(NewMandatsID(), "1");
}

TEST_F(MandateReferences, AThousandReferencesInARowAreDistinct)
{
    Put("M-", "", 1, 4);
    // A set drops duplicates, so a size of 1000 proves that no reference came twice.
    std::set<std::string> made;
    for (int i = 0; i < 1000; ++i)
        made.insert(NewMandatsID());
    EXPECT_EQ(made.size(), 1000u);
    EXPECT_EQ(ReadMandatsIDSettings().NaechsteNummer, 1001);
}

TEST_F(MandateReferences, AReadOnlyDatabaseHandsOutNoReference)
{
    // Has to be stored while the database is still writable.
    Put("M-", "", 7, 4);
    // The same file opened again for reading only: the counter can be read
    // but not raised, so no number may be used.
    TCTreeDatabase& database = fDatabase->Database();
    database.CloseDatabase();
    files::FSSpec spec{};
    files::MakeFSSpec(fDatabase->Path(), spec);
    database.Open(20, spec, kOpenReadOnly, false, false, false);
    ASSERT_TRUE(database.IsOpen());
    ASSERT_TRUE(database.IsReadOnly());
    EXPECT_EQ(ReadMandatsIDSettings().NaechsteNummer, 7);
    // Tried repeatedly, so that a counter raised only in memory would show in the read that
    // follows.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(NewIDFailure(), 0);
    EXPECT_EQ(ReadMandatsIDSettings().NaechsteNummer, 7);
    EXPECT_NE(WriteMandatsIDSettings({"X", "", 99, 0}), 0) << "a failed write is answered, not raised";
}

TEST_F(MandateReferences, WithoutADatabaseNoReferenceIsMade)
{
    TCTreeDatabase* saved = gCurrentDatabase;
    gCurrentDatabase = nullptr;
    EXPECT_NE(NewIDFailure(), 0);
    // Reading without a database answers counter 0 here instead of raising a failure, unlike
    // making a reference.
    EXPECT_EQ(ReadMandatsIDSettings().NaechsteNummer, 0);
    // Restored for the fixture's tear-down, which follows with the database still open.
    gCurrentDatabase = saved;
}

TEST_F(MandateReferences, TheDocumentsTextFormAndItsReading)
{
    Put("M-", "/X", 7, 4);
    // Four quotes enclose prefix, number and postfix, with the inner two shared between
    // neighbours; the number is written at its full width of 4.
    EXPECT_EQ(FormatMandatsIDSettings(), "'M-'0007'/X'");
    Put("M-", "", 0, 4);
    EXPECT_EQ(FormatMandatsIDSettings(), "") << "a counter of 0 is not written";

    struct Case {
        const char* text;
        bool taken;
        const char* prefix;
        const char* postfix;
        int32_t next;
        int32_t digits;
    };
    // The width is recovered from leading zeros: 0007 gives 4 digits, while 42 has none and gives
    // 0. A prefix of 16 letters is cut to 13 and still taken. Signs, letters and numbers beyond 32
    // bits reject the whole text.
    const Case cases[]{
        {"'M-'0007''", true, "M-", "", 7, 4},
        {"'KD'42'/26'", true, "KD", "/26", 42, 0},
        {"'ABCDEFGHIJKLMNOP'5'Q'", true, "ABCDEFGHIJKLM", "Q", 5, 0},
        {"'M-'0007'' ", false, "", "", 0, 0},  // the last quote is not the last character
        {"'M-'''", false, "", "", 0, 0},       // empty number text
        {"'M-'x7''", false, "", "", 0, 0},
        {"'M-'-7''", false, "", "", 0, 0},
        {"'M-'99999999999''", false, "", "", 0, 0},
        {"M-'7''", false, "", "", 0, 0},
        {"'7''", false, "", "", 0, 0},          // not longer than 4
        {"'A'1'B'C'", false, "", "", 0, 0},     // a quote inside the postfix
    };
    for (const Case& c : cases) {
        // The counter goes back to 0 before each case, because reading a text never lowers it:
        // after the 42 of the second case, the 5 of the third would otherwise be ignored.
        Put("", "", 0, 0);
        ParseMandatsIDSettings(c.text);
        const MandatsIDSettings s = ReadMandatsIDSettings();
        if (c.taken)
            EXPECT_TRUE(s.Praefix == c.prefix && s.Postfix == c.postfix && s.NaechsteNummer == c.next &&
                        s.Stellen == c.digits)
                << c.text << " gave " << s.Praefix << "|" << s.NaechsteNummer << "|" << s.Postfix << "|"
                << s.Stellen;
        else
            EXPECT_TRUE(s.Praefix.empty() && s.NaechsteNummer == 0) << c.text;
    }
}

TEST_F(MandateReferences, AnImportedOlderCounterKeepsTheNewerOne)
{
    Put("M-", "", 120, 4);
    // The text's 100 is below the stored 120, so the counter stays, while prefix, postfix and
    // width come from the text. The later 300 is higher and is taken.
    ParseMandatsIDSettings("'N-'0100'/Z'");
    const MandatsIDSettings s = ReadMandatsIDSettings();
    EXPECT_EQ(s.NaechsteNummer, 120);
    EXPECT_EQ(s.Praefix, "N-") << "the texts are taken";
    EXPECT_EQ(s.Postfix, "/Z");
    EXPECT_EQ(s.Stellen, 4);
    ParseMandatsIDSettings("'N-'0300'/Z'");
    EXPECT_EQ(ReadMandatsIDSettings().NaechsteNummer, 300);
}

// Works on bytes alone and so needs no database fixture. Each text is a length byte followed by
// room for 13 characters: prefix at 0, postfix at 14, then the counter at 28 and the digits at 32.
TEST(MandateSettingsImage, FieldsAtTheirOffsets)
{
    uint8_t image[kMandatsIDSettingsLength];
    MandatsIDSettingsToImage({"ABCDEFGHIJKLMNOP", "xy", 0x01020304, 9}, image);
    EXPECT_EQ(image[0], 13);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image + 1), 13), "ABCDEFGHIJKLM");
    EXPECT_EQ(image[14], 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image + 15), 2), "xy");
    // The array is not cleared beforehand, so the zero after the two postfix characters at 15 and
    // 16 has to come from the conversion.
    EXPECT_EQ(image[17], 0);
    // The counter is stored low byte first: of 0x01020304 the 04 stands at 28 and the 01 at 31.
    EXPECT_EQ(image[28], 0x04);
    EXPECT_EQ(image[31], 0x01);
    EXPECT_EQ(image[32], 9);
    const MandatsIDSettings back = MandatsIDSettingsFromImage(image);
    // The letters cut on the way into the image do not come back, so only 13 of the 16 are read.
    EXPECT_EQ(back.Praefix, "ABCDEFGHIJKLM");
    EXPECT_EQ(back.NaechsteNummer, 0x01020304);
    EXPECT_EQ(back.Stellen, 9);
}

} // namespace mandatsidtest
