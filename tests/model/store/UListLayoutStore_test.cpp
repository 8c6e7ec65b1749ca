// List layouts kept in the application's own schema: file 3 holds the
// display settings and file 6 the columns, both found by user, list kind
// and sub-key (key 1) and by list kind and sub-key alone (key 2). Through the
// store the list views use: a read that finds nothing leaves the caller's
// record as it was (the views read again with a shorter key from it), the
// shorter read finds another sub-key of the same user and kind but never
// another user's, columns come in display order, and the deletions of a
// list, of one user's list and of a user take exactly their records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EntityTestKinds.h"
#include "UCTreeDatabase.h"
#include "UEntityCommands.h"
#include "UEntityView.h"
#include "UListLayoutStore.h"

namespace {

constexpr uint32_t kBanks = 0x42414E4B;   // 'BANK'
constexpr uint32_t kEntries = 0x4B4F4E54; // 'KONT'

ListDisplaySettingsRecord Display(int32_t user, uint32_t kind, int32_t subKey, int16_t size)
{
    ListDisplaySettingsRecord record;
    record.userID = user;
    record.listKind = kind;
    record.subKey = subKey;
    record.fontSize = size;
    return record;
}

ListColumnRecord Column(int32_t user, uint32_t kind, int32_t subKey, int16_t position, int16_t width)
{
    ListColumnRecord record;
    record.userID = user;
    record.listKind = kind;
    record.subKey = subKey;
    record.position = position;
    record.columnID = position;
    record.width = width;
    return record;
}

const KeyDescription kDisplayKey{1, 12, sizeof(ListDisplaySettingsRecord), true};
const KeyDescription kColumnKey{1, 12, sizeof(ListColumnRecord), true};

class ListLayoutStore : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(database_.Ready()) << database_.Error();
        SetDatabaseForListLayouts(&database_.Database());
        store_ = GetEntityListDatabase();
        ASSERT_NE(store_, nullptr);
        // Two users, two kinds, two sub-keys of the entry list; columns
        // added out of their display order.
        for (const auto& [user, kind, subKey, size] :
             {std::tuple{1, kBanks, 0, 10}, std::tuple{1, kEntries, 5, 11}, std::tuple{1, kEntries, 6, 12},
              std::tuple{2, kEntries, 5, 21}}) {
            const ListDisplaySettingsRecord display = Display(user, kind, subKey, int16_t(size));
            store_->AddRecord(kListDisplaySettingsFile, &display);
            for (const int16_t position : {int16_t(2), int16_t(1), int16_t(3)}) {
                const ListColumnRecord column = Column(user, kind, subKey, position, int16_t(size * 10 + position));
                store_->AddRecord(kListColumnFile, &column);
            }
        }
    }
    void TearDown() override { SetDatabaseForListLayouts(nullptr); }

    // The widths of the columns found for the key, in the order visited.
    std::vector<int16_t> Widths(int32_t user, uint32_t kind, int32_t subKey)
    {
        std::vector<int16_t> widths;
        const ListColumnRecord key = Column(user, kind, subKey, 0, 0);
        store_->SearchGreaterEqual(
            kListColumnFile, kColumnKey, &key,
            [](const void* record, void* context) {
                ListColumnRecord column;
                std::memcpy(&column, record, sizeof column);
                static_cast<std::vector<int16_t>*>(context)->push_back(column.width);
                return true;
            },
            &widths);
        return widths;
    }
    // The font size of the display record read with `bytes` of the key;
    // 0 when none was read.
    int16_t SizeRead(int32_t user, uint32_t kind, int32_t subKey, int16_t bytes)
    {
        ListDisplaySettingsRecord record = Display(user, kind, subKey, 0);
        KeyDescription key = kDisplayKey;
        key.significantBytes = bytes;
        if (!store_->ReadRecord(kListDisplaySettingsFile, key, &record)) {
            EXPECT_EQ(record.userID, user) << "a read that finds nothing leaves the record";
            EXPECT_EQ(record.listKind, kind);
            EXPECT_EQ(record.subKey, subKey);
            return 0;
        }
        EXPECT_EQ(record.userID, user);
        EXPECT_EQ(record.listKind, kind);
        return record.fontSize;
    }

    entitytest::EntityDatabase database_;
    EntityListDatabase* store_ = nullptr;
};

TEST_F(ListLayoutStore, ReadsFindTheirUsersRecordsAndColumnsComeInDisplayOrder)
{
    struct Case {
        int32_t user;
        uint32_t kind;
        int32_t subKey;
        int16_t bytes;
        int16_t size;
    };
    for (const Case& c : {Case{1, kEntries, 5, 12, 11}, Case{1, kEntries, 6, 12, 12}, Case{2, kEntries, 5, 12, 21},
                          Case{1, kBanks, 0, 12, 10}, Case{2, kEntries, 7, 12, 0}, Case{2, kBanks, 0, 12, 0},
                          // Another sub-key of the user and kind lends its
                          // settings; another user's never.
                          Case{2, kEntries, 7, 8, 21}, Case{1, kEntries, 9, 8, 11}, Case{2, kBanks, 0, 8, 0},
                          Case{3, kEntries, 5, 8, 0}}) {
        SCOPED_TRACE(std::to_string(c.user) + "/" + std::to_string(c.subKey) + "/" + std::to_string(c.bytes));
        EXPECT_EQ(SizeRead(c.user, c.kind, c.subKey, c.bytes), c.size);
    }
    EXPECT_EQ(Widths(1, kEntries, 5), (std::vector<int16_t>{111, 112, 113}));
    EXPECT_EQ(Widths(2, kEntries, 5), (std::vector<int16_t>{211, 212, 213}));
    EXPECT_TRUE(Widths(2, kEntries, 6).empty());

    // A rewrite replaces the record of its key; one without a record fails,
    // which makes the view add it.
    const ListDisplaySettingsRecord changed = Display(1, kEntries, 6, 14);
    store_->RewriteRecord(kListDisplaySettingsFile, kDisplayKey, &changed);
    EXPECT_EQ(SizeRead(1, kEntries, 6, 12), 14);
    EXPECT_EQ(SizeRead(1, kEntries, 5, 12), 11);
    const ListDisplaySettingsRecord missing = Display(2, kEntries, 6, 14);
    EXPECT_ANY_THROW(store_->RewriteRecord(kListDisplaySettingsFile, kDisplayKey, &missing));
}

TEST_F(ListLayoutStore, DeletionsTakeTheirListsUsersOrListOfOneUser)
{
    // A list of every user: both users' records of entries/5 go.
    DeleteListSettings(kEntries, 5);
    EXPECT_TRUE(Widths(1, kEntries, 5).empty());
    EXPECT_TRUE(Widths(2, kEntries, 5).empty());
    EXPECT_EQ(SizeRead(2, kEntries, 5, 12), 0);
    EXPECT_EQ(SizeRead(1, kEntries, 6, 12), 12);
    EXPECT_EQ(Widths(1, kEntries, 6).size(), 3u);
    EXPECT_EQ(database_.Database().RecordCount(kListDisplaySettingsFile), 2);
    EXPECT_EQ(database_.Database().RecordCount(kListColumnFile), 6);

    // One user's list; then everything of a user.
    DeleteListSettingsOfUser(1, kEntries, 6);
    EXPECT_EQ(SizeRead(1, kEntries, 6, 12), 0);
    EXPECT_EQ(SizeRead(1, kBanks, 0, 12), 10);
    DeleteAllListSettingsOfUser(1);
    EXPECT_EQ(database_.Database().RecordCount(kListDisplaySettingsFile), 0);
    EXPECT_EQ(database_.Database().RecordCount(kListColumnFile), 0);
    // Nothing stored is nothing to delete.
    EXPECT_NO_THROW(DeleteListSettings(kBanks, 0));
}

TEST(ListLayoutStoreInstall, TheStoreIsTheOpenDatabasesAndGoesWithIt)
{
    entitytest::EntityDatabase database;
    ASSERT_TRUE(database.Ready()) << database.Error();
    SetDatabaseForListLayouts(&database.Database());
    ASSERT_NE(GetEntityListDatabase(), nullptr);
    EXPECT_FALSE(GetEntityListDatabase()->IsReadOnly());
    SetDatabaseForListLayouts(nullptr);
    EXPECT_EQ(GetEntityListDatabase(), nullptr);
}

} // namespace
