// Window positions kept by a real keyed store: a member file of 34-byte
// position records found by user, window kind and entity (the first 12 key
// bytes), reached through the position store the toolkit's windows use. A
// search without a record ends quietly, a rewrite without one fails with
// 101 (which makes the window add the record), records of other users or
// kinds are never visited, and the read-only state is the database's.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EntityTestKinds.h"
#include "TestFiles.h"
#include "UCTreeDatabase.h"
#include "UFailure.h"
#include "UKeyedStore.h"
#include "ULinkRecords.h"
#include "UToolbarWindow.h"
#include "UWindowPositionStore.h"

namespace {

constexpr const char* kPositionInstance = "ZentavoPositions";

// The member file of positions: one unique index over user, kind, entity.
struct PositionSchema {
    TISEGResource segments[3] = {{2, 4, kSegmentBytes}, {6, 4, kSegmentBytes}, {10, 4, kSegmentBytes}};
    TIndexDefinition index;
    TFileDefinition file;

    PositionSchema() {
        index.segmentCount = 3;
        index.segments = segments;
        index.duplicates = 0;
        index.keyLength = int16_t(IndexKeyLength(index));
        file.name = "WindowPositions";
        file.fileNo = kWindowPositionFile;
        file.recordLength = kWindowPositionRecordLength;
        file.indexCount = 1;
        file.indexes = &index;
    }
};

// A database whose read-only state the test sets.
class TPositionTestDatabase : public TCTreeDatabase {
public:
    void SetReadOnly(bool readOnly) { fReadOnly = readOnly; }
};

class WindowPositionStore : public testing::Test {
protected:
    void SetUp() override {
        TKeyedStore::RegisterInstance(kPositionInstance);
        store_ = TKeyedStore::Current();
        store_->Start();
        ASSERT_EQ(store_->CreateHost(1, folder_.File("Positions.db"), 0, kStoreOpenReadWrite), kStoreOK);
        ASSERT_EQ(store_->CreateMember(schema_.file), kStoreOK);
        database_ = new TPositionTestDatabase();
        SetDatabaseForWindowPositions(database_);
    }
    void TearDown() override {
        SetDatabaseForWindowPositions(nullptr);
        database_->Free();
        store_->Stop();
        TKeyedStore::UnregisterInstance(kPositionInstance);
    }
    static WindowPositionRecord Position(int32_t user, const char* kind, int32_t entity, int32_t height = 0) {
        WindowPositionRecord record;
        record.userID = user;
        record.viewID = uint32_t(kind[0]) << 24 | uint32_t(kind[1]) << 16 | uint32_t(kind[2]) << 8 | uint32_t(kind[3]);
        record.entityID = entity;
        record.height = height;
        record.width = 2 * height;
        record.top = -40;
        record.left = 70000;
        record.extra = 5;
        return record;
    }
    // Heights of the records the search visits for the key of `key`.
    static std::vector<int32_t> Found(const WindowPositionRecord& key) {
        std::vector<int32_t> heights;
        GetWindowPositionDatabase()->SearchGreaterEqual(
            kWindowPositionFile, PositionKeyDescription{}, &key,
            [](const void* record, void* context) {
                WindowPositionRecord found;
                std::memcpy(&found, record, sizeof found);
                static_cast<std::vector<int32_t>*>(context)->push_back(int32_t(found.height));
                return true;
            },
            &heights);
        return heights;
    }

    testfiles::TempFolder folder_;
    PositionSchema schema_;
    TKeyedStore* store_ = nullptr;
    TPositionTestDatabase* database_ = nullptr;
};

TEST_F(WindowPositionStore, AMissingRecordIsQuietForTheSearchAnd101ForTheRewrite) {
    WindowPositionDatabase* positions = GetWindowPositionDatabase();
    ASSERT_NE(positions, nullptr);
    EXPECT_TRUE(Found(Position(7, "POSA", 0)).empty());
    int32_t error = 0;
    try {
        const WindowPositionRecord record = Position(7, "POSA", 0, 300);
        positions->RewriteRecord(kWindowPositionFile, PositionKeyDescription{}, &record);
    } catch (...) {
        error = CaughtFailure(std::current_exception()).error;
    }
    EXPECT_EQ(error, kNoSuchKeyError);
}

TEST_F(WindowPositionStore, RecordsAreFoundByUserKindAndEntityAndRewrittenInPlace) {
    WindowPositionDatabase* positions = GetWindowPositionDatabase();
    for (const WindowPositionRecord& record :
         {Position(7, "POSA", 0, 100), Position(7, "POSB", 0, 200), Position(8, "POSA", 0, 300),
          Position(7, "POSA", 12, 400)})
        positions->AddRecord(kWindowPositionFile, &record);

    EXPECT_EQ(Found(Position(7, "POSA", 0)), (std::vector<int32_t>{100}));
    EXPECT_EQ(Found(Position(8, "POSA", 0)), (std::vector<int32_t>{300}));
    EXPECT_EQ(Found(Position(7, "POSA", 12)), (std::vector<int32_t>{400}));
    EXPECT_TRUE(Found(Position(9, "POSA", 0)).empty());

    const WindowPositionRecord moved = Position(7, "POSA", 0, 150);
    positions->RewriteRecord(kWindowPositionFile, PositionKeyDescription{}, &moved);
    EXPECT_EQ(Found(Position(7, "POSA", 0)), (std::vector<int32_t>{150}));
    EXPECT_EQ(Found(Position(7, "POSB", 0)), (std::vector<int32_t>{200})) << "the others stay";

    // Every byte comes back as it went in.
    const WindowPositionRecord written = Position(7, "POSB", 0, 200);
    WindowPositionRecord read{};
    std::pair<WindowPositionRecord*, int> found{&read, 0};
    positions->SearchGreaterEqual(
        kWindowPositionFile, PositionKeyDescription{}, &written,
        [](const void* record, void* context) {
            auto* into = static_cast<std::pair<WindowPositionRecord*, int>*>(context);
            std::memcpy(into->first, record, sizeof(WindowPositionRecord));
            ++into->second;
            return false;
        },
        &found);
    EXPECT_EQ(found.second, 1);
    EXPECT_EQ(std::memcmp(&read, &written, sizeof read), 0);
}

TEST_F(WindowPositionStore, TheReadOnlyStateIsTheDatabasesAndNoStoreAfterClosing) {
    EXPECT_FALSE(GetWindowPositionDatabase()->IsReadOnly());
    database_->SetReadOnly(true);
    EXPECT_TRUE(GetWindowPositionDatabase()->IsReadOnly());
    SetDatabaseForWindowPositions(nullptr);
    EXPECT_EQ(GetWindowPositionDatabase(), nullptr);
}

// The application's own schema: file 9 holds the window positions and the
// per-user link records of the users' entities at once. Its first index
// finds a position by user, window kind and entity (12 bytes) and a user's
// records by the user alone (4 bytes).
TEST(WindowPositionsInTheApplicationSchema, EachWindowFindsItsOwnRecordAndDeletionsFindTheirs) {
    entitytest::EntityDatabase database;
    ASSERT_TRUE(database.Ready()) << database.Error();
    SetDatabaseForWindowPositions(&database.Database());
    WindowPositionDatabase* positions = GetWindowPositionDatabase();
    auto position = [](int32_t user, uint32_t kind, int32_t entity, int32_t height) {
        WindowPositionRecord record;
        record.userID = user;
        record.viewID = kind;
        record.entityID = entity;
        record.height = height;
        return record;
    };
    auto found = [&](int32_t user, uint32_t kind, int32_t entity) {
        std::vector<int32_t> heights;
        const WindowPositionRecord key = position(user, kind, entity, 0);
        positions->SearchGreaterEqual(
            kWindowPositionFile, PositionKeyDescription{}, &key,
            [](const void* record, void* context) {
                WindowPositionRecord at;
                std::memcpy(&at, record, sizeof at);
                static_cast<std::vector<int32_t>*>(context)->push_back(int32_t(at.height));
                return true;
            },
            &heights);
        return heights;
    };
    constexpr uint32_t kSicht = 0x57534954, kKonto = 0x454B4F4E; // 'WSIT', 'EKON'
    for (const WindowPositionRecord& record :
         {position(1, kSicht, 5, 100), position(1, kSicht, 6, 200), position(1, kKonto, 5, 300),
          position(2, kSicht, 5, 400)})
        positions->AddRecord(kWindowPositionFile, &record);
    struct Case {
        int32_t user;
        uint32_t kind;
        int32_t entity;
        std::vector<int32_t> heights;
    };
    for (const Case& c : {Case{1, kSicht, 5, {100}}, Case{1, kSicht, 6, {200}}, Case{1, kKonto, 5, {300}},
                          Case{2, kSicht, 5, {400}}, Case{2, kSicht, 6, {}}}) {
        SCOPED_TRACE(std::to_string(c.user) + " " + std::to_string(c.entity));
        EXPECT_EQ(found(c.user, c.kind, c.entity), c.heights);
    }
    const WindowPositionRecord moved = position(1, kSicht, 6, 250);
    positions->RewriteRecord(kWindowPositionFile, PositionKeyDescription{}, &moved);
    EXPECT_EQ(found(1, kSicht, 6), (std::vector<int32_t>{250}));
    EXPECT_EQ(found(1, kSicht, 5), (std::vector<int32_t>{100})) << "the others stay";

    // A deleted view takes its records of every user; a deleted user takes
    // all of its own.
    DeleteLinkRecords9(int32_t(kSicht), 5);
    EXPECT_TRUE(found(1, kSicht, 5).empty());
    EXPECT_TRUE(found(2, kSicht, 5).empty());
    EXPECT_EQ(found(1, kKonto, 5), (std::vector<int32_t>{300}));
    DeleteUserLinkRecords9(1);
    EXPECT_TRUE(found(1, kSicht, 6).empty());
    EXPECT_TRUE(found(1, kKonto, 5).empty());
    SetDatabaseForWindowPositions(nullptr);
}

} // namespace
