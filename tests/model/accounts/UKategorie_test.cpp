// Booking categories in the store: the record read back by an independent
// script, the amount rules as one table, unique names across the tree, the
// recursive deletion with the automatic rules, the parent made by the
// import, and the name completion, which answers only names that begin
// with the typed text.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "AccountTestSupport.h"
#include "EntityCheckSupport.h"
#include "CurrencyTestList.h"
#include "ProgramOutput.h"
#include "PythonScripts.h"
#include "UKategorie.h"
#include "UNumbers.h"
#include "UWaehrung.h"
#include "UZugangRecord.h"

namespace kategorietest {

using namespace accounttest;

// The script prints one line per problem, so empty output means that the record matches. The name
// takes bytes 6 to 57 and its last byte must be zero. Byte 78 holds the length of the info text,
// XORed with key byte 0; the text follows from byte 79, XORed with the key bytes from 1 on. At
// most 51 characters fit, because 79 + 51 = 130 is where the priority starts. The currency code is
// stored with its bytes reversed. Bytes 132 to 183 have to be zero up to the end of the record.
constexpr const char* kRecordChecker = R"PY(
import json, sqlite3, struct, sys

path, expected_path, key_hex = sys.argv[1:4]
key = bytes.fromhex(key_hex)
expected = json.load(open(expected_path, encoding='utf-8'))
problems = []
db = sqlite3.connect(path)
rows = [bytes(r[0]) for r in db.execute('SELECT image FROM [d:Kategorien]')]
if len(rows) != 1:
    problems.append('%d records' % len(rows))
else:
    img = rows[0]
    if len(img) != 184:
        problems.append('record of %d bytes' % len(img))
    raw = img[6:58]
    if raw[51] != 0:
        problems.append('no zero byte after the name')
    length = min(img[78] ^ key[0], 51)
    word = struct.unpack_from('<H', img, 62)[0]
    got = {
        'id': struct.unpack_from('<i', img, 2)[0],
        'Bezeichnung': raw.split(b'\0', 1)[0].decode('mac_roman'),
        'OberkategorieID': struct.unpack_from('<i', img, 58)[0],
        'Schnellzuordnung': bool(word & 0x8000),
        'BetragsWert': struct.unpack_from('<d', img, 64)[0],
        'BetragsModus': struct.unpack_from('<h', img, 72)[0],
        'BetragsWaehrung': img[74:78][::-1].rstrip(b'\0').decode('ascii'),
        'Info': bytes(img[79 + i] ^ key[1 + i] for i in range(length)).decode('mac_roman'),
        'Prioritaet': struct.unpack_from('<h', img, 130)[0],
    }
    if word & 0x7FFF:
        problems.append('other bits of the word at 62 set: %04x' % word)
    for name, value in expected.items():
        if got[name] != value:
            problems.append('%s: got %r, want %r' % (name, got[name], value))
    for off, n in [(0, 2), (132, 52)]:
        if any(img[off:off + n]):
            problems.append('bytes %d..%d are not zero' % (off, off + n - 1))
sys.stdout.write(''.join(p + '\n' for p in problems))
)PY";

// Records which categories had their automatic rules deleted.
class FakeAutoItems : public KategorieAutoItems {
public:
    // The ids are kept in the order of the calls, because the deletion test checks which one came
    // last.
    void DeleteKategorieAutoItems(int32_t id) override { fDeleted.push_back(id); }
    std::vector<int32_t> fDeleted;
};

class Categories : public AccountDatabaseTest {
public:
    void SetUp() override
    {
        // A failed ASSERT leaves SetUp at once, before the database is made, and gtest then skips
        // the test body but still runs TearDown.
        ASSERT_TRUE(InitUNumbers());
        AccountDatabaseTest::SetUp();
        // The hook points to a member of this fixture, so TearDown takes it out again before the
        // fixture goes.
        SetKategorieAutoItems(&fRules);
    }
    void TearDown() override
    {
        SetKategorieAutoItems(nullptr);
        AccountDatabaseTest::TearDown();
    }
    // The category is not saved yet, so a test can set its fields first. The caller has to release
    // it.
    TKategorie* NewKategorie(int32_t parent = 0)
    {
        auto* kategorie = new TKategorie();
        kategorie->IKategorie(0, parent, nullptr);
        kategorie->PrepareNew();
        return kategorie;
    }
    // Returns only the id and keeps no use of the object, so that later lookups do not depend on
    // one held by the test.
    int32_t Store(const std::string& name, int32_t parent = 0, bool quick = true)
    {
        TKategorie* kategorie = NewKategorie(parent);
        kategorie->fBezeichnung = name;
        kategorie->fSchnellzuordnung = quick;
        kategorie->Save(nullptr, 0);
        // The id is read before the release, as the object may be gone afterwards.
        const int32_t id = kategorie->GetID();
        ReleaseEntity(kategorie);
        return id;
    }
    bool Exists(int32_t id)
    {
        TKategorie* kategorie = GetKategorieByID(id);
        if (kategorie)
            ReleaseEntity(kategorie);
        // After the release the pointer is only compared with null and no longer followed.
        return kategorie != nullptr;
    }
    FakeAutoItems fRules;
};

TEST_F(Categories, TheRecordHoldsEveryFieldAtItsOffset)
{
    if (!PythonHasModule("sqlite3"))
        GTEST_SKIP() << "/usr/bin/python3 cannot import sqlite3";
    // No category 4711 exists. Saving accepts the number all the same, and the test only needs to
    // find it again in the record.
    TKategorie* kategorie = NewKategorie(4711);
    kategorie->fBezeichnung = "Versicherung Geb\x8Aude";
    kategorie->fInfo = "Hausrat und Geb\x8Aude";
    kategorie->fSchnellzuordnung = true;
    kategorie->fBetragsWert = 2500.5;
    kategorie->fBetragsModus = 1;
    kategorie->fBetragsWaehrung = kWaehrungDEM;
    kategorie->fPrioritaet = -3;
    kategorie->Save(nullptr, 0);
    const int32_t id = kategorie->GetID();
    ReleaseEntity(kategorie);

    // The JSON is UTF-8 while the object holds Mac Roman bytes (0x8A is the a with umlaut). The
    // script decodes the record's text from Mac Roman, so both sides compare as the same
    // characters.
    const std::string expected = R"({"id": )" + std::to_string(id) + R"(, "Bezeichnung": "Versicherung Gebäude",
      "OberkategorieID": 4711, "Schnellzuordnung": true, "BetragsWert": 2500.5, "BetragsModus": 1,
      "BetragsWaehrung": "DEM", "Info": "Hausrat und Gebäude", "Prioritaet": -3})";
    const std::string expectedPath = fDatabase->Folder().File("expected.json");
    std::ofstream(expectedPath) << expected;
    const std::string scriptPath = fDatabase->Folder().File("check_record.py");
    std::ofstream(scriptPath) << kRecordChecker;
    // Standard error is joined to the output so that a Python traceback counts as a problem and
    // fails the test instead of being lost.
    const std::string problems = OutputOf("/usr/bin/python3 '" + scriptPath + "' '" + fDatabase->Path() + "' '" +
                                          expectedPath + "' " + HexOf(TestFieldKeyTable()) + " 2>&1");
    EXPECT_EQ(problems, "") << problems;

    // The script has judged the raw bytes; now the class's own reader has to undo the masking of
    // the info text and the reversed currency code.
    TKategorie* again = GetKategorieByID(id);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->fInfo, "Hausrat und Geb\x8Aude");
    EXPECT_EQ(again->fBetragsWaehrung, kWaehrungDEM);
    EXPECT_EQ(again->GetOberkategorieID(), 4711);
    ReleaseEntity(again);

    // Without quick assignment the flag word is all zero.
    TKategorie* off = NewKategorie();
    off->fBezeichnung = "B";
    off->fSchnellzuordnung = false;
    off->Save(nullptr, 0);
    ReleaseEntity(off);
    std::vector<std::string> flags = fDatabase->Rows("Kategorien", 62, 2);
    std::sort(flags.begin(), flags.end());
    // The flag 0x8000 is stored with its low byte first and so reads as 0080. The rows are sorted
    // because their order in the table does not matter here.
    EXPECT_EQ(flags, (std::vector<std::string>{"0000", "0080"}));
}

TEST_F(Categories, AmountRules)
{
    // The optional lets the constructor run inside the try block while the currency list lives on
    // to the end of the test, where the conversions need it.
    std::optional<accounttest::CurrencyList> currencies;
    try {
        currencies.emplace();
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        FAIL() << "the currencies did not load: " << failure.error << " " << failure.message;
    }
    TKategorie* kategorie = NewKategorie();
    EXPECT_EQ(kategorie->ComputeBetrag(kWaehrungEUR, 4200), 4200) << "a new category proposes 100 %";
    struct Case {
        int16_t mode;
        double value;
        WaehrungCode valueCurrency;
        WaehrungCode entryCurrency;
        double remaining;
        double entry;
        double expected;
        bool usesRest;
    };
    // Percentages are in hundredths, so 10000 is the whole. Rule 1 is a fixed amount, converted
    // and rounded: 10000 / 1.95583 = 5112.9, which gives 5113. Rule 2 takes a share of the rest,
    // 3000 * 0.5 = 1500, and rule 3 a share of the entry, 9000 * 0.25 = 2250. Rules 4 and 5 take
    // the part already contained in the rest or the entry: 11900 * 1900 / 11900 = 1900 and 10700 *
    // 700 / 10700 = 700. Rule 6 yields zero.
    const Case cases[]{
        {1, 2500, kWaehrungEUR, kWaehrungEUR, 0, 9999, 2500, false},
        // 10000 DM at the fixed rate of 1.95583, to the cent.
        {1, 10000, kWaehrungDEM, kWaehrungEUR, 0, 0, 5113, false},
        {1, 5113, kWaehrungEUR, kWaehrungDEM, 0, 0, 10000, false},
        {2, 5000, kWaehrungEUR, kWaehrungEUR, 3000, 9000, 1500, true},
        {3, 2500, kWaehrungEUR, kWaehrungEUR, 3000, 9000, 2250, false},
        {4, 1900, kWaehrungEUR, kWaehrungEUR, 11900, 0, 1900, true},
        {5, 700, kWaehrungEUR, kWaehrungEUR, 0, 10700, 700, false},
        {3, 3333, kWaehrungEUR, kWaehrungEUR, 0, 100, 33.33, false}, // fractions of a cent stay
        {6, 10000, kWaehrungEUR, kWaehrungEUR, 100, 100, 0, false},
    };
    // One category serves all rows, so each row sets the mode, value and currency anew.
    for (const Case& c : cases) {
        kategorie->fBetragsModus = c.mode;
        kategorie->fBetragsWert = c.value;
        kategorie->fBetragsWaehrung = c.valueCurrency;
        // The narrow tolerance would show a conversion left unrounded as well as a percentage
        // rounded to 33.
        EXPECT_NEAR(kategorie->ComputeBetragFrom(c.entryCurrency, c.remaining, c.entry), c.expected, 1e-9)
            << "rule " << c.mode << " value " << c.value;
        EXPECT_EQ(kategorie->UsesRestbetrag(), c.usesRest) << c.mode;
    }
    ReleaseEntity(kategorie);
}

TEST_F(Categories, NamesAreUniqueAcrossParents)
{
    const int32_t wohnung = Store("Wohnung");
    const int32_t auto_ = Store("Auto");
    Store("Versicherung", wohnung);
    TKategorie* second = NewKategorie(auto_);
    second->fBezeichnung = "Versicherung";
    const ValidationResult checked = ValidateEntity(second);
    EXPECT_FALSE(checked.ok);
    // Looks for the message about the duplicate name, since a refusal for some other reason would
    // also make ok false.
    EXPECT_NE(checked.messages.find(res::GetIndString(kKategorieMessages, 1)), std::string::npos) << checked.messages;
    // Saving does not rely on the validation: the store's own unique key refuses the name as well.
    EXPECT_EQ(SaveFailure(second), kStoreDuplicateKey);
    ReleaseEntity(second);

    TKategorie* unnamed = NewKategorie();
    EXPECT_FALSE(ValidateEntity(unnamed).ok) << "an empty name";
    ReleaseEntity(unnamed);
}

TEST_F(Categories, DeletingACategoryTakesItsWholeSubtreeAndTheirRules)
{
    const int32_t top = Store("Wohnung");
    const int32_t child = Store("Nebenkosten", top);
    const int32_t grandchild1 = Store("Strom", child);
    const int32_t grandchild2 = Store("Wasser", child);
    const int32_t sibling = Store("Miete", top);
    const int32_t other = Store("Auto");

    TKategorie* kategorie = GetKategorieByID(top);
    ASSERT_NE(kategorie, nullptr);
    // The walk goes depth first with each parent ahead of its children. Nebenkosten comes before
    // Miete, so siblings appear in the order they were stored here and not by name.
    EXPECT_EQ(kategorie->CollectKategorieIDs(true),
              (std::vector<int32_t>{top, child, grandchild1, grandchild2, sibling}));
    kategorie->Delete();
    ReleaseEntity(kategorie);

    for (int32_t id : {top, child, grandchild1, grandchild2, sibling})
        EXPECT_FALSE(Exists(id)) << id;
    EXPECT_TRUE(Exists(other));
    // Only the place of the top category is fixed, so sorted copies are compared. An id reported
    // twice would still show, as the lists would differ in length. The unsorted list serves the
    // last check.
    std::vector<int32_t> deleted = fRules.fDeleted;
    std::sort(deleted.begin(), deleted.end());
    std::vector<int32_t> expected{top, child, grandchild1, grandchild2, sibling};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(deleted, expected);
    EXPECT_EQ(fRules.fDeleted.back(), top) << "the children go first";
}

TEST_F(Categories, TheImportMakesAMissingParent)
{
    TKategorie* kategorie = NewKategorie();
    EXPECT_TRUE(kategorie->ImportFieldText(1, "Strom", nullptr));
    // Column 6 names the parent. The name is not known yet, so the import stores a new top-level
    // category at once, although the child itself is still unsaved.
    EXPECT_TRUE(kategorie->ImportFieldText(6, "Nebenkosten", nullptr));
    TKategorie* parent = FindKategorieByName("Nebenkosten");
    ASSERT_NE(parent, nullptr) << "made before the child is stored";
    EXPECT_EQ(kategorie->GetOberkategorieID(), parent->GetID());
    EXPECT_EQ(parent->GetOberkategorieID(), 0);
    ReleaseEntity(parent);

    struct Case {
        int16_t column;
        const char* text;
        bool accepted;
    };
    // All cases run on the same category, so what an accepted text sets stays for the checks after
    // the loop. 70000 is refused because the priority is a 16-bit number, which ends at 32767.
    for (const Case& c : {Case{4, "", true}, Case{4, "5", true}, Case{4, "6", false}, Case{4, "x", false},
                          Case{8, "", true}, Case{8, "70000", false}, Case{5, "12,50", true},
                          Case{5, "zwölf", false}, Case{2, "1", true}, Case{2, "vielleicht", false},
                          Case{9, "x", false}})
        EXPECT_EQ(kategorie->ImportFieldText(c.column, c.text, nullptr), c.accepted)
            << c.column << " " << c.text;
    // The text 12,50 has a decimal comma and becomes 1250 hundredths. The refused word after it
    // must leave that value alone.
    EXPECT_EQ(kategorie->fBetragsWert, 1250);
    EXPECT_EQ(kategorie->fBetragsWaehrung, kWaehrungEUR);
    EXPECT_EQ(kategorie->fPrioritaet, 100);
    ReleaseEntity(kategorie);
}

TEST_F(Categories, CompletionAnswersOnlyNamesThatBeginWithTheText)
{
    Store("Versicherung");
    Store("Wohnung", 0, false);
    Store("Zinsen");
    struct Case {
        const char* typed;
        bool onlyQuick;
        const char* completed;
    };
    // The names sort as Versicherung, Wohnung, Zinsen, and only Wohnung is stored without quick
    // assignment. Xa falls before Zinsen and Zz after it, so neither a following name nor the end
    // of the list may be taken for a match. Empty text completes to nothing, although every name
    // begins with it.
    const Case cases[]{
        {"Wo", false, "Wohnung"},
        {"Wo", true, ""}, // Zinsen does not begin with Wo
        {"Ver", true, "Versicherung"},
        {"Z", true, "Zinsen"},
        {"Zinsen", false, "Zinsen"},
        {"Zinsenx", false, ""},
        {"Xa", false, ""},
        {"", false, ""},
        {"Zz", false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompleteKategorieName(c.typed, c.onlyQuick), c.completed) << c.typed << " " << c.onlyQuick;
}

TEST_F(Categories, Lookups)
{
    const int32_t id = Store("Zinsen");
    EXPECT_EQ(GetKategorieByID(0), nullptr);
    EXPECT_EQ(GetKategorieByID(id + 100), nullptr);
    EXPECT_EQ(FindKategorieByName(""), nullptr);
    // The lookup wants the whole name; the beginning of one is enough only for the completion.
    EXPECT_EQ(FindKategorieByName("Zins"), nullptr);
    TKategorie* found = FindKategorieByName("Zinsen");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetID(), id);
    std::string text;
    found->GetDisplayName(text);
    EXPECT_EQ(text, "Zinsen");
    ReleaseEntity(found);
}

} // namespace kategorietest
