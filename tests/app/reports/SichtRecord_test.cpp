// The saved view as data file 105 holds it, read back by Python's sqlite3
// and struct from the record's offsets: all five rows whatever the row
// count, the two flag bits, the name zero-padded; the lookups by id and
// name; the import's refusals as a table; the duplicate taking over its
// source's stored settings; a reserved name linking the view into the other
// users' menus; a transient view cleaning up after itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../support/PythonScripts.h"
#include "SichtTestSupport.h"
#include "ULinkRecords.h"
#include "UListLayoutStore.h"
#include "UTagtextList.h"
#include "UToolbarWindow.h"
#include "UUser.h"
#include "UZentavoXMLWriter.h"

namespace sichtrecordtest {

using namespace sichttest;

// Four-character codes, spelled in ASCII: 0x4B, 0x4F, 0x4E, 0x54 are K, O, N, T. They fill the
// kind field of the side records planted below: kKONT for column, display and user data records,
// kWSIT for window positions, kSCHT for menu links.
constexpr uint32_t kKONT = 0x4B4F4E54;
constexpr uint32_t kWSIT = 0x57534954;
constexpr uint32_t kSCHT = 0x53434854;

class SichtRecord : public SichtDatabaseTest {
protected:
    // The lists' layouts of the views are kept in the test's database.
    void SetUp() override {
        // A skip raised in the base SetUp only returns from that function, so control still
        // arrives here. The check keeps a skipped test from handing its database to the layout
        // store.
        SichtDatabaseTest::SetUp();
        if (!IsSkipped())
            SetDatabaseForListLayouts(gCurrentDatabase);
    }
    void TearDown() override {
        // Runs before the base teardown so that the layout store has let go of the test's database
        // by then. It also runs after a skipped SetUp.
        SetDatabaseForListLayouts(nullptr);
        SichtDatabaseTest::TearDown();
    }
    // A view stored with every field set and rows beyond its count.
    TSicht* StoreFullView(const std::string& name) {
        TSicht* sicht = NewSicht();
        sicht->PrepareNew();
        sicht->fName = name;
        sicht->fSort = -19;
        sicht->fKonto = 4242;
        sicht->fArt = 9;
        sicht->fDatumsbereich = 12;
        sicht->fStatus = 3;
        sicht->fDatei = 2;
        // Two rows count while the loop below fills kSichtMaxRows of them, so a writer or reader
        // that stopped at the count would lose rows the tests look for.
        sicht->fRowCount = 2;
        // The two flags get opposite values. With options clear and any-row mode set, the flag
        // word at offset 62 must read 4000 in hex.
        sicht->fOptionsShown = false;
        sicht->fAnyRow = true;
        sicht->fVonDatum = MakeDMYLong(2024, 1, 2);
        sicht->fBisDatum = MakeDMYLong(2024, 12, 30);
        for (int16_t n = 0; n < kSichtMaxRows; ++n)
            sicht->fRows[static_cast<size_t>(n)] =
                SichtRow{static_cast<int16_t>(100 + n), static_cast<int16_t>(n + 1), "Wert " + std::to_string(n + 1)};
        // The longest text a row's 256-byte value field can hold with a closing zero byte.
        sicht->fRows[4].value = std::string(255, 'z');
        sicht->Save(nullptr, 0);
        return sicht;
    }
    void LinkIntoOtherUsers();
    // Builds a record holding just the key fields and counts the stored records that agree with
    // it. User at 2, kind at 6 and id at 10 are four bytes each, so a keyBytes of 12 covers
    // exactly these three and leaves out the extra value at 14.
    static int CountRecords(int16_t fileNo, int16_t keyBytes, int16_t length, uint32_t kind, int32_t user, int32_t id) {
        std::vector<uint8_t> image(static_cast<size_t>(length));
        PutRecordInt32(image.data(), 2, user);
        PutRecordInt32(image.data(), 6, static_cast<int32_t>(kind));
        PutRecordInt32(image.data(), 10, id);
        return gCurrentDatabase->CountMatching(fileNo, TKeySpec{1, keyBytes, length, true}, image.data());
    }
    // Plants a side record with the same key layout that CountRecords looks up. The extra value at
    // offset 14 lies behind the twelve key bytes, so records differing only there are counted
    // together. The length must be at least 16 for it to fit.
    static void AddSettings(int16_t fileNo, int16_t length, uint32_t kind, int32_t user, int32_t id, int16_t extra) {
        std::vector<uint8_t> image(static_cast<size_t>(length));
        PutRecordInt32(image.data(), 2, user);
        PutRecordInt32(image.data(), 6, static_cast<int32_t>(kind));
        PutRecordInt32(image.data(), 10, id);
        PutRecordInt16(image.data(), 14, extra);
        int32_t position = 0;
        gCurrentDatabase->AddRecord(fileNo, position, image.data());
    }
};

TEST_F(SichtRecord, TheRecordAsPythonReadsItFromTheOffsets) {
    TSicht* sicht = StoreFullView("Reisekosten");
    const int32_t id = sicht->GetID();
    // The offsets are written out here instead of being taken from the C++ constants, so a shifted
    // field shows up as a difference. The name takes bytes 6 to 36: "Reisekosten" is 11 bytes and
    // must be followed by 20 zeros, with byte 37 zero as well. Each row is 260 bytes from offset
    // 72: two 16-bit numbers and a 256-byte value.
    const std::string script = R"(
import sqlite3, struct, sys
c = sqlite3.connect(sys.stdin.read().strip())
for (image,) in c.execute('SELECT image FROM [d:Sichten]'):
    i32 = lambda o: struct.unpack_from('<i', image, o)[0]
    i16 = lambda o: struct.unpack_from('<h', image, o)[0]
    name = image[6:37]
    print(len(image), i32(2), name.rstrip(b'\0').decode(), name[len(name.rstrip(b'\0')):] == b'\0' * (31 - len(name.rstrip(b'\0'))), image[37])
    print(i16(38), i32(40), i32(44), i32(48), i32(52), i32(56), i16(60), '%04x' % (i16(62) & 0xffff), i32(64), i32(68))
    for n in range(5):
        at = 72 + 260 * (n - 0)
        value = image[at + 4:at + 260]
        print(i16(at), i16(at + 2), value.rstrip(b'\0').decode(), len(value))
)";
    // The length is 72 bytes of fixed fields plus 5 rows of 260, which makes 1372.
    std::string expected = "1372 " + std::to_string(id) + " Reisekosten True 0\n" + "-19 4242 9 12 3 2 2 4000 " +
                           std::to_string(MakeDMYLong(2024, 1, 2)) + " " + std::to_string(MakeDMYLong(2024, 12, 30)) +
                           "\n";
    // Counts from 1 where StoreFullView counts from 0: its row 0 holds 100, 1 and "Wert 1", which
    // is 99 + n for n = 1 here. The fifth row carries the 255 letters.
    for (int n = 1; n <= 5; ++n)
        expected += std::to_string(99 + n) + " " + std::to_string(n) + " " +
                    (n == 5 ? std::string(255, 'z') : "Wert " + std::to_string(n)) + " 256\n";
    EXPECT_EQ(RunPythonScript(script, fDatabase->Path()), expected)
        << "all five rows are written, options shown clear, any-row mode set (bit 14)";

    // Read back into a fresh object: the flags come back from bits 15 and 14.
    for (const bool options : {false, true}) {
        // The flags are opposite in both passes, so a reader that swapped the two bits or set both
        // alike would fail.
        sicht->fOptionsShown = options;
        sicht->fAnyRow = !options;
        sicht->Save(nullptr, 0);
        std::vector<uint8_t> image(kSichtRecordLength);
        // The record goes straight from one object to the other through the buffer, so this part
        // checks WriteRecord against ReadRecord without the database in between.
        sicht->WriteRecord(image.data());
        auto* fresh = new TSicht();
        fresh->InitSicht(0, -1, nullptr);
        fEntities.push_back(fresh);
        fresh->ReadRecord(image.data());
        EXPECT_EQ(fresh->GetID(), id);
        EXPECT_EQ(fresh->fName, "Reisekosten");
        EXPECT_EQ(fresh->fOptionsShown, options);
        EXPECT_EQ(fresh->fAnyRow, !options);
        EXPECT_EQ(fresh->fRowCount, 2);
        // Index 3 lies beyond the row count of 2.
        EXPECT_EQ(fresh->fRows[3], sicht->fRows[3]) << "the unused rows come back too";
        EXPECT_EQ(fresh->fVonDatum, MakeDMYLong(2024, 1, 2));
        EXPECT_EQ(fresh->fSort, -19);
    }
}

TEST_F(SichtRecord, LookupsByIdAndByName) {
    // One name is the beginning of the other, so a lookup that compared only a prefix could return
    // the wrong view.
    TSicht* first = StoreFullView("Urlaub");
    TSicht* second = StoreFullView("Urlaub 2023");
    EXPECT_NE(first->GetID(), second->GetID()) << "ids from counter 2550";
    struct Case {
        std::string name;
        int32_t id;
    };
    const Case cases[] = {
        {"Urlaub", first->GetID()},
        {"Urlaub 2023", second->GetID()},
        {"Urlaub 2023" + std::string(40, 'x'), 0},
        {"", 0},
        {"Arbeit", 0},
    };
    for (const Case& c : cases) {
        // A view that is found comes with a reference the caller has to release; a null result
        // means there is no such name, which the table writes as id 0.
        TSicht* found = FindSichtByName(c.name);
        EXPECT_EQ(found ? found->GetID() : 0, c.id) << c.name;
        if (found)
            ReleaseEntity(found);
    }
    TSicht* byID = GetSichtByID(second->GetID());
    // Compares pointers, not ids: a second object loaded for the same record would fail here.
    EXPECT_EQ(byID, second) << "the live view of the register";
    ReleaseEntity(byID);
    EXPECT_EQ(GetSichtByID(987654), nullptr) << "no such record";
    // The view's own stored record must not count against it, or no saved view could be saved
    // again under its name.
    EXPECT_TRUE(second->IsNameUnique("Urlaub 2023"));
    EXPECT_FALSE(second->IsNameUnique("Urlaub"));
    mm::Handle messages = nullptr;
    bool ok = true;
    // Only the object in memory is renamed. Validate reports through ok and may also create the
    // message handle, which then belongs to the caller.
    second->fName = "Urlaub";
    second->Validate(messages, ok);
    EXPECT_FALSE(ok) << "a name another view has";
    if (messages)
        mm::DisposeHandle(messages);
}

TEST_F(SichtRecord, TheImportRefusesWhatItCannotTakeAndKeepsTheOldValue) {
    const int32_t giro = NewOwnAccount("Girokonto");
    TTagtextList* tags = new TTagtextList();
    tags->InitTagtextList();
    tags->ReadTags(kSichtAccountMap);
    TSicht* sicht = NewSicht();
    // Known starting values for the fields whose first case is a refusal: the refused row count
    // must still read 3 and the refused kind 6.
    sicht->fName = "Alt";
    sicht->fRowCount = 3;
    sicht->fArt = 6;
    struct Case {
        int16_t field;
        std::string text;
        bool ok;
        std::string after; // the column text afterwards (format 3)
    };
    // The order matters, as all cases work on the same view and a refusal must show what the last
    // accepted case left. Field 12 refuses 6 and -1 and stays at 3, then takes 5. Texts that are
    // too long are cut, not refused: 40 letters become 31 in field 1, and 300 become 255 in field
    // 15. Field 3 takes a fixed wording, an account name or a plain number.
    const Case cases[] = {
        {12, "6", false, "3"},
        {12, "-1", false, "3"},
        {12, "5", true, "5"},
        {4, "1", false, "6"},
        {4, "12", false, "6"},
        {4, "22", true, "22"},
        {4, "x", false, "22"},
        {1, "", false, "Alt"},
        {1, std::string(40, 'n'), true, std::string(31, 'n')},
        {3, "Alle Konten", true, "-1"},
        {3, "Ohne Konto", true, "0"},
        {3, "Girokonto", true, std::to_string(giro)},
        {3, "4711", true, "4711"},
        {3, "Niemandskonto", false, "4711"},
        {5, "21", false, "0"},
        {5, "20", true, "20"},
        {6, "5", false, "0"},
        {7, "3", false, "1"},
        {7, "2", true, "2"},
        {2, "70000", false, "15"},
        {2, "-3", true, "-3"},
        {9, "03.04.2024", true, "03.04.2024"},
        {9, "kein Datum", false, "03.04.2024"},
        {28, "1", true, "Ja"},
        {13, "32766", true, "32766"},
        {15, std::string(300, 'w'), true, std::string(255, 'w')},
        {500, "egal", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sicht->ImportFieldText(c.field, c.text, tags), c.ok) << c.field << " '" << c.text << "'";
        std::string after;
        sicht->GetColumnText(c.field, 3, after);
        // Column 28 is displayed with a text from the string resources, so it is mapped to "Ja"
        // before the comparison and the table need not depend on the resource's wording.
        if (c.field == 28)
            after = after == res::GetIndString(1226, 2) ? "Ja" : after;
        // For the unknown field 500 only the refusal counts; its column text is not compared.
        if (c.field != 500)
            EXPECT_EQ(after, c.after) << c.field << " '" << c.text << "'";
    }
    tags->FreeAll();
}

TEST_F(SichtRecord, ADuplicateTakesOverItsSourcesStoredSettingsAndSkipsMissingOnes) {
    TSicht* source = StoreFullView("Vorlage");
    const int32_t user = CurrentMenuUserID();
    // Two column records that differ only in the extra value, so the copy has to take over every
    // match and not just the first.
    AddSettings(kListColumnFile, 22, kKONT, user, source->GetID(), 1);
    AddSettings(kListColumnFile, 22, kKONT, user, source->GetID(), 2);
    AddSettings(kListColumnFile, 22, kKONT, user + 1, source->GetID(), 1); // another user's
    AddSettings(kListDisplaySettingsFile, 530, kKONT, user, source->GetID(), 0);
    // No window position of the source: that step is skipped.
    TSicht* copy = NewSicht();
    copy->PrepareNew();
    // The copy is never saved in this test. The counts below therefore show that PrepareCopy
    // itself writes the settings, under the id the copy already has.
    copy->PrepareCopy(source);
    EXPECT_EQ(CountRecords(kListColumnFile, 12, 22, kKONT, user, copy->GetID()), 2);
    EXPECT_EQ(CountRecords(kListColumnFile, 12, 22, kKONT, user + 1, copy->GetID()), 0) << "only the user's own";
    EXPECT_EQ(CountRecords(kListDisplaySettingsFile, 12, 530, kKONT, user, copy->GetID()), 1);
    // The missing window position must neither create a record for the copy nor keep the other
    // settings from being copied, as the counts above show.
    EXPECT_EQ(CountRecords(kWindowPositionFile, 12, kWindowPositionRecordLength, kWSIT, user, copy->GetID()), 0);
    // With a window position it is copied as well.
    AddSettings(kWindowPositionFile, kWindowPositionRecordLength, kWSIT, user, source->GetID(), 77);
    // A second copy with its own id, so the records made for the first one cannot add to its
    // counts.
    TSicht* another = NewSicht();
    another->PrepareNew();
    another->PrepareCopy(source);
    EXPECT_EQ(CountRecords(kWindowPositionFile, 12, kWindowPositionRecordLength, kWSIT, user, another->GetID()), 1);
    EXPECT_EQ(CountRecords(kListColumnFile, 12, 22, kKONT, user, another->GetID()), 2);
}

TEST_F(SichtRecord, AReservedNameLinksTheViewIntoTheOtherUsersMenus) {
    try {
        // The steps are in a helper so that an exception from any of them is caught here and
        // reported with its error and message number. A failed ASSERT or FAIL inside only leaves
        // the helper, which is enough because nothing follows the call.
        LinkIntoOtherUsers();
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        FAIL() << "error " << failure.error << ", message " << failure.message;
    }
}

// The users' data file is the shell's, not part of the entry schema.
constexpr const char* kUsersSchema = R"(
{"type": "ifil", "id": 26, "name": "Benutzer", "file": 26, "recordLength": 104, "indexes": 26},
{"type": "iidx", "id": 26, "indexes": [{"segments": 261}, {"segments": 262, "duplicates": true}]},
{"type": "iseg", "id": 261, "segments": [{"offset": 0, "length": 4}]},
{"type": "iseg", "id": 262, "segments": [{"offset": 4, "length": 52}]})";

void SichtRecord::LinkIntoOtherUsers() {
    // Destroys the fixture's database before the next one is built. The assignment alone would
    // construct the new one while the old one still existed.
    fDatabase.reset();
    fDatabase = std::make_unique<accounttest::EntityDatabase>(kUsersSchema);
    ASSERT_TRUE(fDatabase->Ready()) << fDatabase->Error();
    fDatabase->Database().SetFieldKeyTable(accounttest::TestFieldKeyTable());
    // Three users; the second already has the link, which its store refuses.
    const int32_t users[] = {501, 502, 503};
    for (const int32_t id : users) {
        std::vector<uint8_t> image(kUserRecordLength);
        PutRecordInt32(image.data(), kUserIDOffset, id);
        const std::string name = "Benutzer " + std::to_string(id);
        // The name is stored as a length byte followed by its characters: "Benutzer 501" gives 12
        // and then the 12 letters, with no closing zero needed.
        image[kUserNameOffset] = static_cast<uint8_t>(name.size());
        std::memcpy(image.data() + kUserNameOffset + 1, name.data(), name.size());
        int32_t position = 0;
        gCurrentDatabase->AddRecord(kUserFile, position, image.data());
    }
    SetUser(501);
    // Counts a user's links to one view. The twelve key bytes from offset 2 (user, kind, view)
    // fill the 14-byte record to its end.
    auto linked = [](int32_t user, int32_t view) {
        std::vector<uint8_t> link(14);
        PutRecordInt32(link.data(), 2, user);
        PutRecordInt32(link.data(), 6, static_cast<int32_t>(kSCHT));
        PutRecordInt32(link.data(), 10, view);
        return gCurrentDatabase->CountMatching(kMenuLinkFile, TKeySpec{3, 12, 14, true}, link.data());
    };
    struct Case {
        const char* name;
        bool reserved;
    };
    // The first two names are in unusual case and must still be recognised as reserved; the third
    // is the counter-check that an ordinary name links nothing.
    for (const Case c : {Case{"alle KONTEN", true}, Case{"offene auftrage", true}, Case{"Meine Sicht", false}}) {
        TSicht* sicht = NewSicht();
        sicht->PrepareNew();
        sicht->fName = c.name;
        // The id is already there after PrepareNew, which lets the link of user 502 be planted
        // before the view itself is stored.
        const int32_t id = sicht->GetID();
        {
            std::vector<uint8_t> link(14);
            PutRecordInt32(link.data(), 2, 502);
            PutRecordInt32(link.data(), 6, static_cast<int32_t>(kSCHT));
            PutRecordInt32(link.data(), 10, id);
            int32_t position = 0;
            gCurrentDatabase->AddRecord(kMenuLinkFile, position, link.data());
        }
        try {
            sicht->Insert(1);
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            FAIL() << c.name << ": the view is not stored, error " << failure.error << ", message "
                   << failure.message;
        }
        EXPECT_EQ(sicht->HasReservedName(), c.reserved) << c.name;
        EXPECT_EQ(linked(501, id), 0) << c.name << ": not the current user's";
        // One in all three cases, because the link was planted for each view: the refused store
        // must neither double nor remove it.
        EXPECT_EQ(linked(502, id), 1) << c.name;
        // User 503 comes after 502, so a link here shows that the refusal for 502 did not end the
        // run through the users.
        EXPECT_EQ(linked(503, id), c.reserved ? 1 : 0) << c.name << ": the user after one that failed";
    }
}

TEST_F(SichtRecord, ATransientViewIsNeverStoredAndCleansUpAfterItself) {
    // Created directly and not through NewSicht, because the test itself releases the view below
    // and checks what that does.
    auto* sicht = new TNotInDBSicht();
    sicht->InitNotInDBSicht(31337, -1, nullptr);
    EXPECT_FALSE(sicht->fStoredKind);
    sicht->fName = "Suche";
    sicht->Save(nullptr, 0);
    EXPECT_EQ(gCurrentDatabase->RecordCount(kSichtFile), 0);
    const int32_t user = CurrentMenuUserID();
    // One record in each of three settings files under the view's id, so that the zero counts at
    // the end prove a removal and not just an empty file.
    AddSettings(kListColumnFile, 22, kKONT, user, 31337, 1);
    AddSettings(kListDisplaySettingsFile, 530, kKONT, user, 31337, 0);
    AddSettings(kUserDataFile, 34, kKONT, user, 31337, 0);
    // Gives up the test's reference; the clean-up is expected to have happened by the time this
    // returns.
    ReleaseEntity(sicht);
    EXPECT_EQ(CountRecords(kListColumnFile, 12, 22, kKONT, user, 31337), 0);
    EXPECT_EQ(CountRecords(kListDisplaySettingsFile, 12, 530, kKONT, user, 31337), 0);
    EXPECT_EQ(CountRecords(kUserDataFile, 12, 34, kKONT, user, 31337), 0);
}

} // namespace sichtrecordtest
