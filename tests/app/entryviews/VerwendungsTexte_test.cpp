// The stored purpose texts in data file 90 of a database with the
// application's schema: the records as Python's sqlite3 module reads them
// from the file, the defaults of a user without texts, and replacing the
// texts when the k-th write fails, for every k.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../../model/accounts/AccountTestSupport.h"
#include "PythonScripts.h"
#include "UCTreeDatabase.h"
#include "UFailure.h"
#include "UUserLabelPopup.h"
#include "UVerwendungsTextPopup.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"
#include "ui/Menus.h"

namespace verwendungstextetest {

using accounttest::AccountDatabaseTest;

// Hands every call to the real database object; the k-th write (a delete
// of the user's records or an add) fails instead.
class TFailingWrites : public TCTreeDatabase {
public:
    // The texts are scrambled with the current database's key table.
    explicit TFailingWrites(TCTreeDatabase& real, int failAt) : fReal(real), fFailAt(failAt) {
        SetFieldKeyTable(real.FieldKeyTable());
    }
    void AddRecord(int16_t fileNo, int32_t& position, const void* record) override {
        Write();
        fReal.AddRecord(fileNo, position, record);
    }
    void DeleteRecordsByKey(int16_t fileNo, const TKeySpec& key, bool raiseErrors, void* record) override {
        Write();
        fReal.DeleteRecordsByKey(fileNo, key, raiseErrors, record);
    }
    int32_t CountMatching(int16_t fileNo, const TKeySpec& key, const void* record) override {
        return fReal.CountMatching(fileNo, key, record);
    }
    void SearchGreaterEqual(int16_t fileNo, const TKeySpec& key, int16_t lockMode, void* record, bool nestedSafe,
                            RecordProc proc, void* context) override {
        fReal.SearchGreaterEqual(fileNo, key, lockMode, record, nestedSafe, proc, context);
    }
    int fWrites = 0;

private:
    void Write() {
        if (++fWrites == fFailAt)
            Failure(-1, 0);
    }
    TCTreeDatabase& fReal;
    int fFailAt;
};

class PurposeTexts : public AccountDatabaseTest {
protected:
    static void SetUpTestSuite() {
        // The menus live in Qt, which needs no screen for them.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ui::InitEventCore();
        ui::InitApplication();
    }
    void TearDown() override {
        DisposeVerwendungsTextMenu();
        AccountDatabaseTest::TearDown();
    }
    static std::vector<std::string> MenuTexts() {
        ui::MenuRef menu = GetVerwendungsTextMenu();
        std::vector<std::string> texts;
        for (int16_t item = 1; item <= ui::CountMenuItems(menu); ++item)
            texts.push_back(ui::GetMenuItemText(menu, item));
        return texts;
    }
    static std::vector<std::string> Defaults() {
        std::vector<std::string> texts;
        for (int16_t i = 1; !res::GetIndString(kVerwendungsTextDefaults, i).empty(); ++i)
            texts.push_back(res::GetIndString(kVerwendungsTextDefaults, i));
        return texts;
    }
};

// The file read by Python's sqlite3: per record the user id at 2, the
// text's number at 6 and the text at 8, scrambled with the database's key
// table (byte i of the field XOR byte i of the table).
TEST_F(PurposeTexts, TheRecordsHoldUserNumberAndScrambledTextAtTheirOffsets) {
    if (!PythonHasModule("sqlite3"))
        GTEST_SKIP() << "Python's sqlite3 module is not installed";
    WriteVerwendungsTexte(7, {"Miete", "Strom und Gas", std::string(31, 'x')});
    WriteVerwendungsTexte(9, {"Beitrag"});
    const std::string output = RunPythonScript(R"PY(
import sqlite3, struct, sys
path, key = sys.stdin.read().split()
key = bytes.fromhex(key)
db = sqlite3.connect('file:' + path + '?mode=ro', uri=True)
for (image,) in db.execute('SELECT image FROM "d:Benutzertexte" ORDER BY pos'):
    user, number = struct.unpack_from('<iH', image, 2)
    field = image[8:40]
    n = field[0] ^ key[0]
    text = bytes(field[i] ^ key[i] for i in range(1, n + 1)).decode('mac_roman')
    print(len(image), struct.unpack_from('<H', image, 0)[0], user, number, text)
)PY",
                                               fDatabase->Path() + " " + accounttest::HexOf(accounttest::TestFieldKeyTable()));
    EXPECT_EQ(output, "40 0 7 1 Miete\n40 0 7 2 Strom und Gas\n40 0 7 3 " + std::string(31, 'x') +
                          "\n40 0 9 1 Beitrag\n");
}

TEST_F(PurposeTexts, AUserWithoutTextsSeesTheDefaultsUntilTheirOwnAreSaved) {
    SetUser(7);
    FillVerwendungsTextMenu();
    const std::vector<std::string> defaults = Defaults();
    ASSERT_FALSE(defaults.empty());
    std::vector<std::string> shown = MenuTexts();
    // The texts, then the menu's separator and its edit item.
    ASSERT_EQ(shown.size(), defaults.size() + 2);
    shown.resize(defaults.size());
    EXPECT_EQ(shown, defaults);

    WriteVerwendungsTexte(7, {"Kita", "Musikschule"});
    FillVerwendungsTextMenu();
    const std::vector<std::string> own = MenuTexts();
    ASSERT_EQ(own.size(), 4u);
    EXPECT_EQ(own[0], "Kita");
    EXPECT_EQ(own[1], "Musikschule");
    // Another user still sees the defaults; the first user's texts stay theirs.
    SetUser(8);
    FillVerwendungsTextMenu();
    EXPECT_EQ(MenuTexts().size(), Defaults().size() + 2);
    EXPECT_EQ(ReadVerwendungsTexte(7), (std::vector<std::string>{"Kita", "Musikschule"}));
    // Saving an empty list leaves the user with the defaults again.
    WriteVerwendungsTexte(7, {});
    EXPECT_TRUE(ReadVerwendungsTexte(7).empty());
}

// Replacing three texts by four takes five writes (the delete, four adds).
// A failure at any of them leaves the three as they were and is raised.
TEST_F(PurposeTexts, AFailingWriteLeavesTheOldTextsForEveryK) {
    const std::vector<std::string> before = {"Miete", "Strom", "Wasser"};
    const std::vector<std::string> after = {"Kita", "Musikschule", "Verein", "Zeitung"};
    WriteVerwendungsTexte(5, {"fremd"});
    TCTreeDatabase* real = gCurrentDatabase;
    for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE(k);
        WriteVerwendungsTexte(3, before);
        TFailingWrites seam(*real, k);
        gCurrentDatabase = &seam;
        int32_t error = 0;
        try {
            WriteVerwendungsTexte(3, after);
        } catch (...) {
            error = CaughtFailure(std::current_exception()).error;
        }
        gCurrentDatabase = real;
        if (k <= 5) {
            EXPECT_EQ(error, -1);
            EXPECT_EQ(ReadVerwendungsTexte(3), before);
        } else {
            EXPECT_EQ(error, 0) << "five writes in all";
            EXPECT_EQ(ReadVerwendungsTexte(3), after);
        }
        EXPECT_EQ(ReadVerwendungsTexte(5), std::vector<std::string>{"fremd"}) << "another user's text stays";
    }
}

} // namespace verwendungstextetest
