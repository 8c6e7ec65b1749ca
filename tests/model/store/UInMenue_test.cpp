// Menu-listed entities: the current user's choice as a link record of file
// 15, as the sqlite3 program lists the file, for two and three users, the
// deletion and its undo over every user's records, the import of the menu
// field and a read-only database.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EntityTestKinds.h"
#include "UCTreeDatabase.h"
#include "UDatabaseApplication.h"
#include "UInMenue.h"
#include "ULinkRecords.h"
#include "files/FileSpecs.h"
#include "StandInApplication.h"

namespace inmenutest {

using namespace entitytest;

// Exercises the menu flag of an entity through a minimal entity class and an application whose
// current user the tests can change. Each test saves or deletes entities through the model, then
// compares the link records found in the database file with the expected set of user, type and ID.
// The user is shared state: it has to be set before an entity is read or saved, because the flag
// is looked up and stored for whoever is current at that moment.
constexpr uint32_t kShown = 0x5453544D; // 'TSTM'
constexpr int16_t kShownFile = 225;
constexpr int16_t kShownImage = 10;

// Returns list elements without enclosing brackets, to be joined to a larger schema. Offsets here
// leave out the first two bytes of the image: the segment at offset 0 is the ID that WriteRecord
// puts at image offset 2, and recordLength 8 goes with an image of 10 bytes.
std::string ShownSchema()
{
    return R"(
{"type": "ifil", "id": 225, "name": "Shown", "file": 225, "recordLength": 8, "indexes": 225},
{"type": "iidx", "id": 225, "indexes": [{"segments": 2251}]},
{"type": "iseg", "id": 2251, "segments": [{"offset": 0, "length": 4}]})";
}

// Stores nothing but its ID. The menu flag is not part of the image, so a flag that is right after
// reading can only have come from the link records.
class TShown : public TInMenueEntity {
    MA_DECLARE_CLASS(TShown)
public:
    int16_t GetIDCounterNo() override { return kShownFile; }
    int16_t GetFileNo() override { return kShownFile; }
    void GetIDKeySpec(TKeySpec& key) override { key = TKeySpec{1, 4, kShownImage, true}; }
    void* NewRecordBuffer() override { return NewRecordImage(kShownImage); }
    void WriteRecord(void* image) override { PutInt(static_cast<uint8_t*>(image), 2, fID); }
    void ReadRecord(const void* image) override { fID = GetInt(static_cast<const uint8_t*>(image), 2); }
};
ENTITY_TEST_CLASS(TShown, TInMenueEntity)

// The logged-in user, as the tests set it.
class TUserApplication : public TDatabaseApplication {
    MA_DECLARE_CLASS(TUserApplication)
public:
    int32_t GetCurrentUserID() override { return fUser; }
    int32_t fUser = 0;
};
ENTITY_TEST_CLASS(TUserApplication, TDatabaseApplication)

class MenuListedEntities : public ::testing::Test {
public:
    void SetUp() override
    {
        // Skips before anything is created, so TearDown also runs with fApplication still null.
        if (!storetest::HaveSqlite3Program())
            GTEST_SKIP() << "the sqlite3 program is not installed";
        fDatabase = std::make_unique<EntityDatabase>(ShownSchema());
        ASSERT_TRUE(fDatabase->Ready()) << fDatabase->Error();
        fSavedApplication = gApplication;
        fApplication = new TUserApplication();
        gApplication = fApplication;
        SetUser(1);
    }
    void TearDown() override
    {
        if (fApplication)
            EndStandInApplication(fApplication, fSavedApplication);
        fDatabase.reset();
    }
    void SetUser(int32_t user) { fApplication->fUser = user; }
    // The flag is set last, so the requested value stands whatever the initialisation left in it.
    // The caller releases the entity or passes it on to a command.
    TShown* NewShown(bool inMenu)
    {
        auto* shown = new TShown();
        shown->InitInMenueEntity(kShown, 0, nullptr);
        shown->PrepareNew();
        shown->fInMenu = inMenu;
        return shown;
    }
    // Reads into a fresh object, so no flag from an earlier entity can hide what the database
    // holds. Call SetUser first if another user's view is wanted.
    TShown* ReadShown(int32_t id)
    {
        auto* shown = new TShown();
        shown->InitInMenueEntity(kShown, id, nullptr);
        shown->Read(0);
        return shown;
    }
    // (user, type code, id) of every link record, sorted.
    std::vector<std::string> Links()
    {
        // Takes 12 bytes from offset 2: three 4-byte values, which Link() builds in the same
        // order. Sorting makes the comparison independent of the order in which the records were
        // stored.
        std::vector<std::string> rows = fDatabase->Rows("MenuLinks", 2, 12);
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    static std::string Link(int32_t user, int32_t id) { return Hex32(user) + Hex32(int32_t(kShown)) + Hex32(id); }

    std::unique_ptr<EntityDatabase> fDatabase;
    TEvtHandler* fSavedApplication = nullptr;
    TUserApplication* fApplication = nullptr;
};

TEST_F(MenuListedEntities, TheCheckBoxFollowsTheCurrentUsersLinkRecord)
{
    TShown* shown = NewShown(true);
    shown->Save(nullptr, 0);
    const int32_t id = shown->GetID();
    ASSERT_NE(id, 0);
    EXPECT_EQ(Links(), (std::vector<std::string>{Link(1, id)}));
    // Clearing the flag must remove the record, not merely mark it.
    shown->fInMenu = false;
    shown->Save(nullptr, 0);
    EXPECT_TRUE(Links().empty());
    shown->fInMenu = true;
    shown->Save(nullptr, 0);
    shown->Save(nullptr, 0);
    EXPECT_EQ(Links(), (std::vector<std::string>{Link(1, id)})) << "saving again keeps one record";
    ReleaseEntity(shown);

    // Each user reads their own flag.
    struct Case {
        int32_t user;
        bool inMenu;
    };
    // Only user 1 has a record at this point, so user 2 reads the same entity as not listed.
    for (const Case& c : {Case{1, true}, Case{2, false}}) {
        SCOPED_TRACE(c.user);
        SetUser(c.user);
        TShown* read = ReadShown(id);
        EXPECT_EQ(read->IsInMenu(), c.inMenu);
        EXPECT_EQ(read->IsInMenuStored(), c.inMenu);
        std::string column;
        read->GetColumnText(kInMenuField, 0, column);
        EXPECT_EQ(column, c.inMenu ? "ja" : "nein");
        ReleaseEntity(read);
    }
    // User 2's save must add a record beside user 1's, not replace it.
    SetUser(2);
    TShown* second = ReadShown(id);
    second->fInMenu = true;
    second->Save(nullptr, 0);
    ReleaseEntity(second);
    EXPECT_EQ(Links(), (std::vector<std::string>{Link(1, id), Link(2, id)}));
}

TEST_F(MenuListedEntities, DeletingRemovesEveryUsersRecordAndUndoRestoresThem)
{
    TShown* kept = NewShown(true);
    kept->Save(nullptr, 0);
    TShown* shown = NewShown(true);
    shown->Save(nullptr, 0);
    const int32_t id = shown->GetID();
    // Users 2 and 3 list the same entity too. With user 1's records for both entities that makes 1
    // + 3 = 4.
    for (int32_t user : {2, 3}) {
        SetUser(user);
        TShown* other = ReadShown(id);
        other->fInMenu = true;
        other->Save(nullptr, 0);
        ReleaseEntity(other);
    }
    // The deletion runs as user 1 alone, yet has to take the records of users 2 and 3 with it.
    SetUser(1);
    const std::vector<std::string> before = Links();
    ASSERT_EQ(before.size(), 4u);

    auto* selection = new TList();
    selection->InitList();
    // From here the entity goes with the selection to the command; the test itself releases only
    // the other one.
    selection->InsertLast(shown);
    auto* command = new TInMenueEntityDeleteCommand();
    command->InitInMenueEntityDeleteCommand(nullptr, nullptr, selection);
    command->DoIt();
    // The second entity has the same type and user, so its surviving record shows that the
    // deletion goes by ID as well.
    EXPECT_EQ(Links(), (std::vector<std::string>{Link(1, kept->GetID())}));
    command->UndoIt();
    EXPECT_EQ(Links(), before);
    command->Free();
    ReleaseEntity(kept);
}

TEST_F(MenuListedEntities, TheMenuFieldImportsKnownTextsOnly)
{
    struct Case {
        const char* text;
        bool understood;
        bool inMenu;
    };
    const Case cases[] = {{"1", true, true}, {"0", true, false}, {"ja", true, true},
                          {"nein", true, false}, {"vielleicht", false, true}, {"", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts with the flag set, so a text that is not understood can be seen to leave it
        // alone, while "0" and "nein" visibly clear it.
        TShown* shown = NewShown(true);
        EXPECT_EQ(shown->ImportFieldText(kInMenuField, c.text, nullptr), c.understood);
        EXPECT_EQ(shown->IsInMenu(), c.inMenu);
        EXPECT_FALSE(shown->ImportFieldText(3, "1", nullptr)) << "no other field is the menu's";
        ReleaseEntity(shown);
    }
}

TEST_F(MenuListedEntities, AReadOnlyDatabaseLeavesTheLinkRecordsAlone)
{
    TShown* shown = NewShown(true);
    shown->Save(nullptr, 0);
    const int32_t id = shown->GetID();
    ReleaseEntity(shown);
    TCTreeDatabase& database = fDatabase->Database();
    // The same file is closed and opened again read-only, since the link record first had to be
    // written by a writable database.
    database.CloseDatabase();
    files::FSSpec spec{};
    files::MakeFSSpec(fDatabase->Path(), spec);
    database.Open(20, spec, kOpenReadOnly, false, false, false);
    ASSERT_TRUE(database.IsReadOnly());

    TShown* read = ReadShown(id);
    EXPECT_TRUE(read->IsInMenu()) << "the flag as stored";
    // On a writable database, saving with the flag cleared would remove the link record. Here both
    // the save and the deletion must leave it in place.
    read->fInMenu = false;
    read->Save(nullptr, 0);
    read->Delete();
    ReleaseEntity(read);
    EXPECT_EQ(Links(), (std::vector<std::string>{Link(1, id)}));
}

} // namespace inmenutest
