// Payment forms: the scan of a forms folder of resource files made here
// (names, codes, the version gates), the stored form read back from the
// database file with sqlite3 and its page format from the preferences file,
// the import of form columns, and the change command whose cancel puts
// every form back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../../model/accounts/BankTestDatabase.h"
#include "../../model/entries/EditorItemView.h"
#include "../../model/entries/EntryTestSupport.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "TestFiles.h"
#include "UFormPrintHandlers.h"
#include "UFormPrinting.h"
#include "UKontoeintrag.h"
#include "UPreferences.h"
#include "UTagtextList.h"
#include "cf/Preferences.h"
#include "resources/ResourceFileFormat.h"
#include "resources/ResourceManager.h"

namespace UFormPrinting_test {

namespace {

namespace fs = std::filesystem;

// A resource file with an optional 'vers' 2900 and a layout.
void WriteFormFile(const std::string& path, std::optional<uint32_t> version)
{
    std::vector<res::ResourceEntry> entries;
    if (version) {
        // The version goes in high byte first, so 0x00108000 becomes the bytes 00 10 80 00,
        // followed by four zero bytes that fill the resource up to eight.
        const uint32_t v = *version;
        entries.push_back({res::MakeResType("vers"), 2900, std::nullopt,
                           {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 0, 0, 0, 0}});
    }
    // This resource goes into each file made here, so a file written without a version still holds
    // a resource and differs from the others only in the missing 'vers'.
    entries.push_back({res::MakeResType("view"), 2911, std::nullopt, {0, 0}});
    std::string error;
    const auto image = res::WriteResourceImage(entries, &error);
    // A failed ASSERT leaves only this helper. The calling test goes on without the file, so
    // further failures there may just follow from this one.
    ASSERT_TRUE(image) << error;
    testfiles::WriteFile(path, testfiles::Bytes(image->begin(), image->end()));
}

// Points the program-wide forms folder state at a temporary folder for one test. The state is
// copied whole before its path changes and put back afterwards, together with the program version,
// so that menus scanned here do not reach later tests.
class FormsFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        accounttest::OpenApplicationResources();
        saved_ = FormsFolder();
        FormsFolder().path = folder_.Path();
    }
    void TearDown() override
    {
        FormsFolder() = saved_;
        // Zero stands for the program's own version, so a version forced by a test ends with that
        // test.
        SetFormProgramVersionForTesting(0);
    }
    testfiles::TempFolder folder_;
    FormsFolderState saved_;
};

TEST_F(FormsFolderTest, TheScanListsUsableFilesByTheirLastCodeAndFollowsTheVersionGates)
{
    constexpr uint32_t kProgram = 0x00108000; // 0.1, the program's own
    constexpr uint32_t kNewer = 0x03508000;   // 3.5, the version the later kinds need
    struct File {
        const char* name;
        std::optional<uint32_t> version;
    };
    const File files[] = {
        {"Bank.Privat.ZVGT", kProgram},  // two points: the last one counts
        {"Ohne Punkt", kProgram},        // no code
        {"Fremd.ABCD", kProgram},        // a code of no kind
        {"Alt.ZVLS", std::nullopt},      // no 'vers': usable
        {"Zukunft.ZVSS", 0x09000000},    // asks for a newer program
        {"Scheck.ZVSS", kProgram},
        {"Euro.ZVEU", kProgram},         // kind 9 needs 3.5 or later
        {"Sammel.ZVSN", std::nullopt},   // kind 5 as well, even without 'vers'
        {"Lastschrift.ZVEL", kNewer},    // kind 11: the file itself asks for 3.5
    };
    for (const File& f : files)
        WriteFormFile(folder_.File(f.name), f.version);
    // Two bytes are no resource file image. The file appears in none of the expected menus, so the
    // scan has to pass over a file it cannot read and still list the others.
    testfiles::WriteFile(folder_.File("Kaputt.ZVAB"), testfiles::Bytes{'n', 'o'});

    // The menus are keyed by kind. A kind whose menu stays empty has no entry at all, so a file
    // listed under a wrong kind fails the comparison as surely as a missing one.
    struct Case {
        uint32_t program;
        std::map<int16_t, std::vector<std::string>> menus;
    };
    // Kinds and files are gated separately. With 0 the kinds 5 and 9 are offered, yet Lastschrift
    // is missing because the file itself asks for 3.5. With 0.1 forced, kinds 5 and 9 go as well.
    // With 3.5 everything usable is listed, and only Zukunft, which asks for still more, stays
    // out.
    const Case cases[] = {
        // This program: its own release number for the files, every kind
        // of the table, as it prints them all.
        {0,
         {{2, {"Bank.Privat"}}, {3, {"Alt"}}, {4, {"Scheck"}}, {5, {"Sammel"}}, {9, {"Euro"}}}},
        // A program of that version before the later kinds.
        {kProgram, {{2, {"Bank.Privat"}}, {3, {"Alt"}}, {4, {"Scheck"}}}},
        {kNewer,
         {{2, {"Bank.Privat"}}, {3, {"Alt"}}, {4, {"Scheck"}}, {5, {"Sammel"}}, {9, {"Euro"}}, {11, {"Lastschrift"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        // The version has to be set before the scan, as the scan fills the menus by it. The rows
        // also run over one shared state: the second expects fewer kinds than the first, so each
        // scan must drop the menus of the scan before.
        SetFormProgramVersionForTesting(static_cast<int32_t>(c.program));
        ScanFormFiles();
        std::map<int16_t, std::vector<std::string>> menus;
        // All indexes from 0 to 11 are looked at, also those for which no file is expected, so
        // that a stray entry shows up.
        for (int16_t kind = 0; kind < 12; ++kind)
            if (!FormsFolder().menus[static_cast<size_t>(kind)].empty())
                menus[kind] = FormsFolder().menus[static_cast<size_t>(kind)];
        EXPECT_EQ(menus, c.menus);
        EXPECT_TRUE(FormsFolder().standardFormsAvailable);
    }
}

TEST_F(FormsFolderTest, AnEmptyOrMissingFolderOffersNoStandardForms)
{
    // The temporary folder exists but holds nothing yet. Clearing the path afterwards gives the
    // other case, no folder at all, and the second scan must neither raise an error nor offer
    // forms.
    ScanFormFiles();
    EXPECT_FALSE(FormsFolder().standardFormsAvailable);
    FormsFolder().path.clear();
    ScanFormFiles();
    EXPECT_FALSE(FormsFolder().standardFormsAvailable);
}

TEST(FormFileNames, AreTheNameAPointAndTheKindsCode)
{
    EXPECT_EQ(MakeFormFileName("Standard", 2), "Standard.ZVGT");
    EXPECT_EQ(MakeFormFileName("Standard", 11), "Standard.ZVEL");
    // Kind 10 has no code, so the name comes back without a point.
    EXPECT_EQ(MakeFormFileName("Standard", 10), "Standard");
}

// A preferences object over a keyed store in a folder of the test's own.
class TFolderPreferences : public TPreferences {
public:
    void UseStore(const std::string& domain)
    {
        store_.emplace(domain);
        // The base class gets a pointer into this object's own member, so the store lives exactly
        // as long as the preferences object. A second call would destroy the first store, which is
        // why the pointer is set anew each time.
        fKeyedStore = &*store_;
    }

private:
    std::optional<cf::Preferences> store_;
};

// Gives each test a database, a preferences store in a temporary folder and a forms folder with
// two names for kind 2. Environment variable, global preferences and folder state are remembered
// in SetUp and put back in TearDown.
class StoredForms : public entrytest::EntryDatabaseTest {
protected:
    void SetUp() override
    {
        // A view test before may have left the fixtures' file as the
        // application's resource file; the database reads its schema from
        // the application's own.
        if (GetAppResFile() != 0)
            savedResources_ = UseApplicationResources();
        EntryDatabaseTest::SetUp();
        // The base class may skip the test. Nothing of the preferences has been replaced by then,
        // and preferences_ stays null, which TearDown checks.
        if (IsSkipped())
            return;
        const char* config = std::getenv("XDG_CONFIG_HOME");
        // An unset variable is remembered as no value, not as an empty one, so that TearDown can
        // unset it again.
        savedConfig_ = config != nullptr ? std::optional<std::string>(config) : std::nullopt;
        setenv("XDG_CONFIG_HOME", config_.Path().c_str(), 1);
        savedPreferences_ = gPreferences;
        preferences_ = new TFolderPreferences();
        preferences_->UseStore("forms-test");
        preferences_->InitPreferences(true, false, "", 0, 0, false);
        gPreferences = preferences_;
        savedFolder_ = FormsFolder();
        // The order matters: a new form takes the first name, so Standard is the default, and
        // Hausbank is a name that can only come from an explicit change.
        FormsFolder().menus[2] = {"Standard", "Hausbank"};
    }
    void TearDown() override
    {
        // The forms go first, while the preferences and the database they were loaded with still
        // exist. The base class is torn down only after them.
        ReleaseStandardVordrucke();
        // The runner is global too. Without this a function left by one test would be run by the
        // next one that starts the change command.
        SetVordruckEditorRunner(nullptr);
        FormsFolder() = savedFolder_;
        if (preferences_ != nullptr) {
            gPreferences = savedPreferences_;
            preferences_->Free();
        }
        if (savedConfig_)
            setenv("XDG_CONFIG_HOME", savedConfig_->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        EntryDatabaseTest::TearDown();
        // Zero means that SetUp switched no resource file, so there is nothing to put back.
        if (savedResources_ > 0)
            RestoreApplicationResources(savedResources_);
    }
    // The stored image of the form of a kind, as hex from sqlite3.
    std::string StoredHex(int16_t kind)
    {
        // SQLite's substr counts from 1, so the four bytes from 3 on are the bytes at offset 2 of
        // the image, where the form's id stands. The id is the kind.
        const std::string out = storetest::Sqlite3(
            fDatabase->Path(), "SELECT hex(image) FROM [d:Vordrucke] WHERE hex(substr(image, 3, 4)) = '" +
                                   entitytest::Hex32(kind) + "'");
        // Only the first row is kept. Output without a line end is taken whole, and no matching
        // row gives an empty string.
        return out.substr(0, out.find('\n'));
    }

    testfiles::TempFolder config_;
    std::optional<std::string> savedConfig_;
    int16_t savedResources_ = 0;
    TPreferences* savedPreferences_ = nullptr;
    TFolderPreferences* preferences_ = nullptr;
    FormsFolderState savedFolder_;
};

// Turns pairs of hex digits into bytes, "4B" into 75. A single digit left over at the end is
// dropped, and text that is not hex makes stoi throw.
std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t at = 0; at + 1 < hex.size(); at += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(at, 2), nullptr, 16)));
    return bytes;
}

// Follows one form from its defaults through a save into the raw bytes of the file and back into a
// new object. The stored image is read with sqlite3 and not through the form class, so an error
// made the same way in writing and reading cannot cancel itself out.
TEST_F(StoredForms, AFormIsSeventySixBytesInFileOneHundredTwentyAndItsPageFormatAPreference)
{
    LoadStandardVordrucke();
    TVordruck* form = GetVordruck(2);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->fName, "Standard") << "a new form takes the first standard form of its kind";
    EXPECT_EQ(form->fFontName, res::GetString(kVordruckStrings));
    // Kind 10 has no form at all, whereas kind 3 has one whose name is empty. Callers have to tell
    // these two cases apart.
    EXPECT_EQ(GetVordruck(10), nullptr);
    ASSERT_NE(GetVordruck(3), nullptr);
    EXPECT_EQ(GetVordruck(3)->fName, "") << "a kind without standard forms gets an empty name";

    form->fName = "Hausbank";
    // One offset is negative and the two differ, so a lost sign or two swapped fields would be
    // noticed.
    form->fVerticalOffset = -5;
    form->fHorizontalOffset = 10;
    form->fFontName = "DejaVu Sans";
    form->fFontSize = 11;
    const std::string pageFormat = "flattened page format";
    form->SetPrintSettings(mm::NewHandleFromBytes(pageFormat.data(), int32_t(pageFormat.size())), false);
    form->Save(nullptr, 0);

    const std::vector<uint8_t> bytes = FromHex(StoredHex(2));
    // The size is the sum of the fields: 2 bytes, 4 for the id, 32 for the name, 2 and 2 for the
    // vertical and horizontal offset, 32 for the font name and 2 for its size. That puts the name
    // at 6, the offsets at 38 and 40, the font at 42 and its size at 74.
    ASSERT_EQ(bytes.size(), 76u);
    EXPECT_EQ(entrytest::Int16At(bytes.data(), 0), 0);
    int32_t id = 0;
    // The id starts at offset 2, which is not aligned for a 32-bit number, so it is copied out and
    // not read through a cast pointer.
    std::memcpy(&id, bytes.data() + 2, 4);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(entrytest::Unscramble(bytes.data(), 6, 31), "Hausbank");
    EXPECT_EQ(entrytest::Int16At(bytes.data(), 38), -5);
    EXPECT_EQ(entrytest::Int16At(bytes.data(), 40), 10);
    EXPECT_EQ(entrytest::Unscramble(bytes.data(), 42, 31), "DejaVu Sans");
    EXPECT_EQ(entrytest::Int16At(bytes.data(), 74), 11);

    // The page format lives in the preferences under 'vord' and the kind.
    preferences_->WritePreferences();
    mm::Handle stored = gPreferences->GetHandle(kVordruckType, 2);
    ASSERT_NE(stored, nullptr);
    // The handle holds the bare bytes without a closing zero, so the length has to come from
    // GetHandleSize.
    EXPECT_EQ(std::string(*stored, size_t(mm::GetHandleSize(stored))), pageFormat);
    mm::DisposeHandle(stored);

    // Read anew: everything comes back.
    ReleaseStandardVordrucke();
    // The forms in memory were released just before, so these values can only come from the
    // database and the preferences. The form loaded here belongs to the test, which releases it
    // itself at the end.
    TVordruck* again = LoadVordruck(2);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->fName, "Hausbank");
    EXPECT_EQ(again->fVerticalOffset, -5);
    EXPECT_EQ(again->fHorizontalOffset, 10);
    EXPECT_EQ(again->fFontName, "DejaVu Sans");
    EXPECT_EQ(again->fFontSize, 11);
    mm::Handle settings = again->GetPrintSettings(false);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(std::string(*settings, size_t(mm::GetHandleSize(settings))), pageFormat);
    // An empty page format is none.
    again->SetPrintSettings(mm::NewHandle(0), false);
    EXPECT_EQ(again->GetPrintSettings(false), nullptr);
    ReleaseEntity(again);
}

// A database made before the forms had their table gains it on its first
// writable open, and the forms of every kind are then made and stored in it.
TEST_F(StoredForms, ADatabaseWithoutTheFormsTableGainsItWhenOpened)
{
    const std::string& path = fDatabase->Path();
    TCTreeDatabase& database = fDatabase->Database();
    // The program's connection is closed before sqlite3 drops the table, so the file is not
    // changed underneath an open database.
    database.CloseDatabase();
    EXPECT_EQ(storetest::Sqlite3(path, "DROP TABLE [d:Vordrucke];"), "");
    // The pattern matches the table and its index alike. SQLite drops the indexes of a table along
    // with it, so nothing may be left.
    EXPECT_EQ(storetest::Sqlite3(path, "SELECT count(*) FROM sqlite_master WHERE name LIKE '%Vordrucke%'"), "0");
    files::FSSpec spec{};
    files::MakeFSSpec(path, spec);
    database.Open(20, spec, 3, false, false, false);
    ASSERT_TRUE(database.IsOpen());
    // The key table is set on the reopened database before LoadStandardVordrucke, the first call
    // here that stores forms in it.
    database.SetFieldKeyTable(accounttest::TestFieldKeyTable());
    EXPECT_EQ(storetest::Sqlite3(path, "SELECT type FROM sqlite_master WHERE name LIKE '%Vordrucke%' ORDER BY name"),
              "table\nindex");

    LoadStandardVordrucke();
    EXPECT_EQ(storetest::Sqlite3(path, "SELECT count(*) FROM [d:Vordrucke]"), "9") << "one form per kind";
    // INDEXED BY makes SQLite refuse the statement if it cannot use that index. The count of 9
    // therefore shows that the index is usable and holds a key for each form, not merely that it
    // exists.
    EXPECT_EQ(storetest::Sqlite3(path, "SELECT count(*) FROM [d:Vordrucke] INDEXED BY [k:Vordrucke:1] WHERE k1 IS NOT NULL"),
              "9");
    ASSERT_NE(GetVordruck(2), nullptr);
    EXPECT_EQ(GetVordruck(2)->fName, "Standard");
    EXPECT_EQ(StoredHex(9).size(), 152u) << "76 bytes";
}

TEST_F(StoredForms, TheFormColumnsImportAsTheTableSays)
{
    auto* form = new TVordruck();
    form->InitVordruck(2);
    auto* tags = new TTagtextList();
    tags->InitTagtextList();
    tags->ReadTags(kEintragsTags);
    // The id is compared only for accepted texts. For the refused ones it is a mere filler.
    struct Case {
        int16_t field;
        const char* text;
        bool accepted;
        int32_t id;
    };
    // The display name comes from the program itself, so the test depends on no wording. An empty
    // name would make the first row below meaningless, hence the check.
    const std::string transfer = FormKindDisplayName(2);
    ASSERT_FALSE(transfer.empty());
    // Column 1 takes a kind by its display name or by its number. Numbers without a form, such as
    // 1 and 10, are refused just like text that names no kind.
    const Case kinds[] = {
        {1, transfer.c_str(), true, 2}, {1, "2", true, 2},   {1, "9", true, 9},   {1, "11", true, 11},
        {1, "10", false, 0},            {1, "16", false, 0}, {1, "21", false, 0}, {1, "1", false, 0},
        {1, "Quatsch", false, 0},
    };
    for (const Case& c : kinds) {
        SCOPED_TRACE(c.text);
        // The id is cleared before each row. The first two rows both expect 2, so without this the
        // second would pass even if its import set nothing.
        form->SetID(0);
        EXPECT_EQ(form->ImportFieldText(c.field, c.text, tags), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(form->GetID(), c.id);
            EXPECT_FALSE(form->IsNew());
        }
    }
    // A name that is too long is cut and not refused: of 40 characters 31 stay, as many as the
    // stored record holds.
    EXPECT_TRUE(form->ImportFieldText(2, std::string(40, 'x'), tags));
    EXPECT_EQ(form->fName, std::string(31, 'x'));
    // Column 3 is the horizontal and column 4 the vertical offset, the reverse of their order in
    // the stored record.
    EXPECT_TRUE(form->ImportFieldText(3, "-12", tags));
    EXPECT_EQ(form->fHorizontalOffset, -12);
    EXPECT_TRUE(form->ImportFieldText(4, "7", tags));
    EXPECT_EQ(form->fVerticalOffset, 7);
    // The largest 16-bit value is 32767. The number must be refused and not wrapped around to
    // -25536.
    EXPECT_FALSE(form->ImportFieldText(4, "40000", tags)) << "not a 16-bit number";
    EXPECT_TRUE(form->ImportFieldText(6, "10", tags));
    EXPECT_EQ(form->fFontSize, 10);
    EXPECT_FALSE(form->ImportFieldText(6, "-1", tags)) << "a size below 0";
    EXPECT_EQ(form->fFontSize, 10);

    std::string text;
    // The last refused kind left the id at 0, and the text of column 1 comes from the id, so it is
    // set again first.
    form->SetID(2);
    form->GetColumnText(1, 1, text);
    EXPECT_EQ(text, transfer);
    form->GetColumnText(3, 1, text);
    EXPECT_EQ(text, "-12");
    form->GetColumnTitle(6, text);
    EXPECT_EQ(text, res::GetIndString(kVordruckColumnTitles, 6));
    ReleaseEntity(form);
    tags->FreeAll();
}

TEST_F(StoredForms, ACancelledEditorPutsEveryFormBackAndOKKeepsTheChanges)
{
    LoadStandardVordrucke();
    // Cancel has to come first. It expects the untouched defaults, and after the OK round the
    // changed values would already be the stored ones.
    for (const uint32_t leftWith : {ui::FourCC("CNCL"), ui::FourCC("OK  ")}) {
        SCOPED_TRACE(leftWith);
        // Stands in for the editor window. It changes four forms and saves each of them, so a
        // cancel has to undo what is already in the database and not only what is in memory.
        SetVordruckEditorRunner([](TVordruck* start) {
            EXPECT_EQ(start->GetKind(), 9) << "the editor starts on kind 9";
            for (int16_t kind : {2, 3, 4, 9}) {
                TVordruck* form = GetVordruck(kind);
                form->fName = "Geaendert";
                // Each form gets an offset of its own, 6, 9, 12 and 27, so forms put back or kept
                // under the wrong kind would be noticed.
                form->fVerticalOffset = static_cast<int16_t>(kind * 3);
                form->Save(nullptr, 0);
            }
            return uint32_t{0};
        });
        // Setting a runner returns the one set before. The capture is evaluated first, so it takes
        // out the function above, and the new runner calls that and then leaves with the code of
        // this round. The 0 returned by the inner one is dropped.
        SetVordruckEditorRunner([leftWith, inner = SetVordruckEditorRunner(nullptr)](TVordruck* start) {
            inner(start);
            return leftWith;
        });
        auto* command = new TChangeVordruckeCommand();
        command->InitChangeVordruckeCommand(2620, nullptr, nullptr, nullptr);
        command->DoIt();
        command->Free();
        // Releasing and loading again makes the comparison below read what the database holds, not
        // the objects the editor changed.
        ReleaseStandardVordrucke();
        LoadStandardVordrucke();
        for (int16_t kind : {2, 3, 4, 9}) {
            TVordruck* form = GetVordruck(kind);
            if (leftWith == ui::FourCC("CNCL")) {
                EXPECT_EQ(form->fName, kind == 2 ? "Standard" : "") << kind;
                EXPECT_EQ(form->fVerticalOffset, 0) << kind;
            } else {
                EXPECT_EQ(form->fName, "Geaendert") << kind;
                EXPECT_EQ(form->fVerticalOffset, kind * 3) << kind;
            }
        }
    }
}

// The published directory's line of a bank code (its main office):
// the code, the name and the place at their fixed columns.
struct PublishedBank {
    // The line is a complete record for the import, while name and place are cut to the lengths
    // the program keeps. An empty line means that the bank was not found.
    std::string line, name, place;
};
PublishedBank FindPublishedBank(const std::string& path, const std::string& code)
{
    std::ifstream in(path, std::ios::binary);
    // For a text of blanks only the search gives npos, and npos + 1 is 0, so the whole text is
    // erased.
    auto trimmed = [](std::string text) { return text.erase(text.find_last_not_of(' ') + 1); };
    for (std::string line; std::getline(in, line);) {
        // The length is checked first: the last field read is two characters at 150, so 152 is the
        // least that serves, and line[8] is then sure to exist.
        if (line.size() < 152 || line.compare(0, 8, code) != 0 || line[8] != '1')
            continue;
        const std::string name = trimmed(line.substr(9, 58)), place = trimmed(line.substr(72, 35));
        // The directory import's record: code, name, place, method and BIC.
        return {code + "\t" + name + "\t" + place + "\t" + line.substr(150, 2) + "\t" +
                    trimmed(line.substr(139, 11)) + "\r\n",
                name.substr(0, kBankNameLength), place.substr(0, kBankSitzLength)};
    }
    return {};
}

TEST_F(StoredForms, TheEditorVariantTakesTheEditorsValuesTheDirectorysBankAndTheDiscount)
{
    const std::string path = std::string(zentavo_test_paths::SharedDataDir()) + "/bundesbank/BLZ2.txt";
    const PublishedBank bank = FindPublishedBank(path, "10010010");
    if (bank.line.empty())
        GTEST_SKIP() << "the published bank-code directory is not here: " << path;
    ASSERT_GT(banktest::ImportText(bank.line).stored, 0);

    entrytest::FakeItemView view;
    using entrytest::Id;
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, 2);
    // The bank, purpose and name are put only into the view's items and not into the entry, so
    // what the handler prints has to come from the editor.
    entry->fEditView = &view;
    auto* handler = new TVedaViewPrintHandler();
    // This is the day the discount's last day is measured against further down.
    handler->fPrintDate = MakeDMYLong(2026, 12, 16);
    view.At(Id("EBLZ")).text = "10010010";
    view.At(Id("VZCK")).text = "Rechnung 4711\rKunde 815";
    view.At(Id("FNAM")).text = "Erika Mustermann";
    // The same bank in three shapes: name and place on two lines, both joined by a comma, and the
    // name alone.
    EXPECT_EQ(handler->GetFieldText(entry, 110), bank.name + "\r" + bank.place);
    EXPECT_EQ(handler->GetFieldText(entry, 121), bank.name + ", " + bank.place);
    EXPECT_EQ(handler->GetFieldText(entry, 123), bank.name);
    // Field 12 replaces the line break by the character D7, whereas field 127 keeps it.
    EXPECT_EQ(handler->GetFieldText(entry, 12), "Rechnung 4711\xD7Kunde 815");
    EXPECT_EQ(handler->GetFieldText(entry, 127), "Rechnung 4711\rKunde 815");
    EXPECT_EQ(handler->GetFieldText(entry, 11), "Erika Mustermann");
    EXPECT_EQ(handler->GetFieldText(entry, 101), "");
    EXPECT_EQ(handler->GetFieldText(entry, 111), "10010010");
    view.At(Id("EBLZ")).text = "99999999";
    for (int16_t field : {110, 121, 123})
        EXPECT_EQ(handler->GetFieldText(entry, field), "") << "no bank of that code: " << field;

    struct Discount {
        const char* name;
        bool pendingOrder;
        const char* lastDay;
        bool absolute;
        double discountCents;
        double percent;
        double amount;
        const char* printed;
    };
    // Amounts are in cents. 2.5 percent of 100000 is 2500, which leaves 975,00. 3.333 percent of
    // 100001 is 3333.03, which leaves 96667.97 and prints as 966,68. On the last day itself the
    // discount still counts, one day later it does not, and a pending order prints the full
    // amount.
    const Discount discounts[] = {
        {"amount", false, "", true, 1000, 0, 100000, "**990,00"},
        {"percentage", false, "", false, 0, 2.5, 100000, "**975,00"},
        {"percentage to the cent", false, "", false, 0, 3.333, 100001, "**966,68"},
        {"last day not passed", false, "16.12.2026", true, 1000, 0, 100000, "**990,00"},
        {"last day passed", false, "15.12.2026", true, 1000, 0, 100000, "**1.000,00"},
        {"pending order", true, "", true, 1000, 0, 100000, "**1.000,00"},
    };
    for (const Discount& d : discounts) {
        SCOPED_TRACE(d.name);
        // All rows share one entry and one view, so each value is written every time, also when
        // empty or 0. Otherwise the last day of one row would still apply to the next.
        entry->fKontobuchDatum = d.pendingOrder ? MakeDMYLong(2026, 12, 1) : 0;
        view.At(Id("DSSK")).text = d.lastDay;
        view.At(Id("CSKD")).flag = d.absolute;
        view.At(Id("TSKD")).cents = d.discountCents;
        view.At(Id("TSKP")).number = d.percent;
        view.At(Id("DMBT")).cents = d.amount;
        EXPECT_EQ(handler->GetFieldText(entry, 117), d.printed);
    }
    handler->Free();
    // The view is a local of this test, so the entry lets go of it before it is released.
    entry->fEditView = nullptr;
    ReleaseEntity(entry);
}

TEST(FormPlaceholders, AreFoundInOrderEachClosedAfterItsOpening)
{
    struct Case {
        const char* text;
        std::vector<std::pair<int16_t, std::string>> found;
    };
    // The literals are split after the opening bracket because a hex escape takes every hex digit
    // that follows it: the digits of 116 would otherwise become part of the escape.
    const Case cases[] = {
        {"Datum: \xC7" "116\xC8 und \xC7" "11\xC8", {{116, "\xC7" "116\xC8"}, {11, "\xC7" "11\xC8"}}},
        // A stray closing bracket before the first placeholder does not end the scan.
        {"\xC8 vorab \xC7" "117\xC8", {{117, "\xC7" "117\xC8"}}},
        {"offen \xC7" "12 ohne Ende", {}},
        {"", {}},
    };
    auto* printer = new TVedaPrintHandler();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::pair<int16_t, std::string>> found;
        size_t position = 0;
        int16_t field = 0;
        std::string placeholder;
        // The position carries the scan from one call to the next and has to start at 0 for each
        // text. The call returns false when no complete placeholder is left, and an opening
        // bracket without its end counts as none.
        while (printer->NextPlaceholder(c.text, field, position, placeholder))
            found.emplace_back(field, placeholder);
        EXPECT_EQ(found, c.found);
        EXPECT_GT(position, std::string_view(c.text).size()) << "the position ends past the text";
    }
    printer->Free();
}

} // namespace

} // namespace UFormPrinting_test
