// The store on its own: the database file as outside programs see it, the
// results it answers, file resources and the scopes of writes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <optional>
#include <string>

#include "StoreTestSchema.h"

using namespace storetest;

namespace {

std::string ModeOf(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return "missing";
    char text[8];
    std::snprintf(text, sizeof text, "%04o", status.st_mode & 07777);
    return text;
}

TEST(KeyedStore, TheDatabaseFileIsAWalDatabaseOfMode0600WhoseJournalFilesStay)
{
    testfiles::TempFolder folder;
    const std::string path = folder.File("Data.db");
    {
        StoreSession session(path);
        ASSERT_EQ(session.Result(), kStoreOK);
        const Record record = MakeRecord(1, "abc", 1);
        ASSERT_EQ(session.Store().AddRecord(kFile, record.data()), kStoreOK);
        for (const char* suffix : {"", "-wal", "-shm"}) {
            SCOPED_TRACE(suffix);
            EXPECT_EQ(ModeOf(path + suffix), "0600");
        }
    }
    // Closed: the engine would delete its WAL unless told to keep it.
    EXPECT_TRUE(std::filesystem::exists(path + "-wal"));
    EXPECT_TRUE(std::filesystem::exists(path + "-shm"));
    if (!HaveSqlite3Program())
        GTEST_SKIP() << "the sqlite3 program is not installed";
    EXPECT_EQ(Sqlite3(path, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(Sqlite3(path, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(Sqlite3(path, "SELECT count(*) FROM [d:Records]"), "1");
}

TEST(KeyedStore, AnswersItsResults)
{
    testfiles::TempFolder folder;
    const std::string path = folder.File("Data.db");
    StoreSession session(path);
    ASSERT_EQ(session.Result(), kStoreOK);
    TKeyedStore& store = session.Store();
    const Record first = MakeRecord(7, "abc", 1);
    ASSERT_EQ(store.AddRecord(kFile, first.data()), kStoreOK);

    EXPECT_EQ(store.Start(), kStoreAlreadyStarted);
    // A duplicate id fails and leaves neither the record nor its other keys.
    const Record again = MakeRecord(7, "xyz", 2);
    EXPECT_EQ(store.AddRecord(kFile, again.data()), kStoreDuplicateKey);
    EXPECT_EQ(store.RecordLevelError(), kStoreDuplicateKey);
    EXPECT_EQ(store.RecordCount(kFile), 1);
    EXPECT_EQ(store.EntryCount(kNameKey), 1);
    EXPECT_EQ(store.EntryCount(kGroupKey), 1);
    // Names that fold to the same key are duplicates the name index keeps.
    const Record folded = MakeRecord(8, "ABC", 1);
    EXPECT_EQ(store.AddRecord(kFile, folded.data()), kStoreOK);
    EXPECT_EQ(store.EntryCount(kNameKey), 2);

    Record read{};
    const Key missing = ModelKey(kIdKey, MakeRecord(99, "", 0).data(), 0);
    EXPECT_EQ(store.ReadEqual(kIdKey, missing, read.data()), kStoreKeyNotFound);
    EXPECT_EQ(store.KeyLevelError(), kStoreKeyNotFound);
    EXPECT_EQ(store.Last(kIdKey, read.data()), kStoreOK);
    EXPECT_EQ(store.Next(kIdKey, read.data()), kStoreKeyNotFound);
    EXPECT_EQ(store.ReadAtPosition(kFile, 12345, read.data()), kStoreNoCurrentRecord);
    EXPECT_EQ(StoreInstanceError(), kStoreNoCurrentRecord);

    // A sequence can only be given to an index without keys.
    const auto weights = FoldingSequence();
    EXPECT_EQ(store.SetAlternateSequence(kNameKey, weights.data()), kStoreIndexNotEmpty);
}

TEST(KeyedStore, OpeningFailsForMissingFilesAndMismatchedMembers)
{
    testfiles::TempFolder folder;
    const std::string path = folder.File("Data.db");
    {
        StoreSession missing(folder.File("None.db"), false);
        EXPECT_EQ(missing.Result(), kStoreCannotOpen);
        EXPECT_EQ(missing.Store().Damage().kind, TStoreDamage::Kind::kNone);
    }
    // A file that is no database, or an empty one, fails the check before
    // the opening and stays as it was.
    struct Damaged {
        const char* name;
        testfiles::Bytes bytes;
        TStoreDamage::Kind kind;
        const char* text;
    };
    const Damaged notDatabases[] = {
        {"Text.db", testfiles::Bytes(4096, 'x'), TStoreDamage::Kind::kFinding, "file is not a database"},
        {"Empty.db", {}, TStoreDamage::Kind::kEmptyFile, ""},
    };
    for (const Damaged& file : notDatabases) {
        testfiles::WriteFile(folder.File(file.name), file.bytes);
        StoreSession notADatabase(folder.File(file.name), false);
        EXPECT_EQ(notADatabase.Result(), kStoreDamaged) << file.name;
        EXPECT_EQ(notADatabase.Store().Damage().kind, file.kind) << file.name;
        EXPECT_EQ(notADatabase.Store().Damage().text, file.text) << file.name;
        EXPECT_EQ(testfiles::ReadFile(folder.File(file.name)), file.bytes) << file.name;
    }
    {
        StoreSession session(path);
        ASSERT_EQ(session.Result(), kStoreOK);
        for (uint32_t id = 1; id <= 3; ++id) {
            const Record record = MakeRecord(id, "n", 1);
            ASSERT_EQ(session.Store().AddRecord(kFile, record.data()), kStoreOK);
        }
    }
    {
        StoreSession reopened(path, false);
        EXPECT_EQ(reopened.Result(), kStoreOK);
        EXPECT_EQ(reopened.Store().RecordCount(kFile), 3);
    }
    if (!HaveSqlite3Program())
        GTEST_SKIP() << "the sqlite3 program is not installed";
    Sqlite3(path, "UPDATE [d:Records] SET k2 = NULL WHERE pos = 1");
    StoreSession damaged(path, false);
    EXPECT_EQ(damaged.Result(), kStoreMemberMismatch);
}

TEST(KeyedStore, FileResourcesLiveBehindTheirHeader)
{
    testfiles::TempFolder folder;
    StoreSession session(folder.File("Data.db"));
    ASSERT_EQ(session.Result(), kStoreOK);
    TKeyedStore& store = session.Store();
    auto block = [](uint32_t type, uint32_t number, const std::string& data) {
        std::vector<uint8_t> bytes(12 + data.size());
        TFileResourceHeader header{type, number, 0};
        std::memcpy(bytes.data(), &header, 12);
        std::memcpy(bytes.data() + 8, kEmptyResourceName, 4);
        std::memcpy(bytes.data() + 12, data.data(), data.size());
        return bytes;
    };
    const uint32_t type = 0x4D444944; // 'MDID'
    EXPECT_EQ(store.AddResource(1, block(type, 1, "settings")), kStoreOK);
    EXPECT_EQ(store.AddResource(1, block(type, 1, "again")), kStoreDuplicateKey);
    EXPECT_EQ(store.AddResource(kFile, block(type, 2, "x")), kStoreFileNotOpen);

    std::vector<uint8_t> header = block(type, 1, "");
    ASSERT_EQ(store.ReadResource(1, kResourceReadHeader, header), kStoreOK);
    TFileResourceHeader read{};
    std::memcpy(&read, header.data(), 12);
    EXPECT_EQ(read.nameOrLength, 8u);

    std::vector<uint8_t> whole = block(type, 1, std::string(8, '\0'));
    ASSERT_EQ(store.ReadResource(1, kResourceReadWhole, whole), kStoreOK);
    EXPECT_EQ(whole, block(type, 1, "settings"));

    EXPECT_EQ(store.UpdateResource(1, block(type, 1, "changed!!")), kStoreOK);
    std::vector<uint8_t> changed = block(type, 1, std::string(9, '\0'));
    ASSERT_EQ(store.ReadResource(1, kResourceReadWhole, changed), kStoreOK);
    EXPECT_EQ(changed, block(type, 1, "changed!!"));

    const TFileResourceHeader gone{type, 1, 0};
    EXPECT_EQ(store.DeleteResource(1, gone), kStoreOK);
    EXPECT_EQ(store.DeleteResource(1, gone), kStoreNoFileResource);
    EXPECT_EQ(store.UpdateResource(1, block(type, 1, "x")), kStoreNoFileResource);
    std::vector<uint8_t> none = block(type, 1, "");
    EXPECT_EQ(store.ReadResource(1, kResourceReadHeader, none), kStoreNoFileResource);
}

// Which of three records a sequence of scopes leaves: "commit" and
// "rollback" name what each scope does, outermost first; record i is added
// in scope i.
struct ScopeCase {
    const char* name;
    std::vector<bool> commits;
    std::vector<bool> kept;
};

TEST(KeyedStore, ScopesKeepTheirWritesOnlyWhenEveryEnclosingScopeCommits)
{
    const ScopeCase cases[] = {
        {"one committed scope", {true}, {true}},
        {"one scope left uncommitted", {false}, {false}},
        {"inner committed, outer rolled back", {false, true}, {false, false}},
        {"inner rolled back, outer committed", {true, false}, {true, false}},
        {"three deep, the middle rolled back", {true, false, true}, {true, false, false}},
    };
    for (const ScopeCase& c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::TempFolder folder;
        const std::string path = folder.File("Data.db");
        {
            StoreSession session(path);
            ASSERT_EQ(session.Result(), kStoreOK);
            TKeyedStore& store = session.Store();
            std::function<void(size_t)> scope = [&](size_t depth) {
                if (depth == c.commits.size())
                    return;
                TStoreTransaction transaction(store);
                const Record record = MakeRecord(uint32_t(depth + 1), "r", 1);
                ASSERT_EQ(store.AddRecord(kFile, record.data()), kStoreOK);
                scope(depth + 1);
                if (c.commits[depth])
                    EXPECT_EQ(transaction.Commit(), kStoreOK);
            };
            scope(0);
            EXPECT_EQ(store.TransactionDepth(), 0);
        }
        // What reached the file, read back through a new session.
        StoreSession reopened(path, false);
        ASSERT_EQ(reopened.Result(), kStoreOK);
        for (size_t i = 0; i < c.kept.size(); ++i) {
            Record read{};
            const Key key = ModelKey(kIdKey, MakeRecord(uint32_t(i + 1), "", 0).data(), 0);
            EXPECT_EQ(reopened.Store().ReadEqual(kIdKey, key, read.data()) == kStoreOK, c.kept[i]) << "record " << i + 1;
        }
    }
}

// An inner scope that rolls back leaves the records, every key's entries
// and the numbering of new records as they were before it, whatever it
// wrote: adds, rewrites that change keys, deletions, a committed scope
// inside it, and a file resource, which it cannot take back on its own
// (the writes before and after it go back too).
TEST(KeyedStore, AnInnerScopeRolledBackLeavesRecordsAndKeysAsTheyWere)
{
    testfiles::TempFolder folder;
    const std::string path = folder.File("Data.db");
    auto resource = [](const std::string& data) {
        constexpr uint32_t kType = 0x4D444944; // 'MDID'
        std::vector<uint8_t> bytes(12 + data.size());
        const TFileResourceHeader header{kType, 7, 0};
        std::memcpy(bytes.data(), &header, 12);
        std::memcpy(bytes.data() + 8, kEmptyResourceName, 4);
        std::memcpy(bytes.data() + 12, data.data(), data.size());
        return bytes;
    };
    auto keysOf = [](TKeyedStore& store) {
        std::vector<std::vector<Key>> keys;
        for (int16_t keyNo : {kIdKey, kNameKey, kGroupKey}) {
            keys.emplace_back();
            std::vector<uint8_t> key(kKeyBufferSize), next(kKeyBufferSize);
            int32_t position = 0;
            for (size_t length = store.FirstKey(keyNo, key, position); length != 0;) {
                keys.back().emplace_back(key.begin(), key.begin() + ptrdiff_t(length));
                length = store.SkipKeys(keyNo, 1, {key.data(), length}, next, position);
                std::swap(key, next);
            }
        }
        return keys;
    };
    auto select = [](TKeyedStore& store, uint32_t id) {
        Record read{};
        return store.ReadEqual(kIdKey, ModelKey(kIdKey, MakeRecord(id, "", 0).data(), 0), read.data());
    };
    std::vector<std::vector<Key>> committed;
    {
        StoreSession session(path);
        ASSERT_EQ(session.Result(), kStoreOK);
        TKeyedStore& store = session.Store();
        TStoreTransaction outer(store);
        for (uint32_t id = 1; id <= 5; ++id)
            ASSERT_EQ(store.AddRecord(kFile, MakeRecord(id, "n" + std::to_string(id), uint16_t(id % 2), id).data()),
                      kStoreOK);
        const auto before = keysOf(store);
        for (bool withResource : {false, true}) {
            SCOPED_TRACE(withResource ? "with a file resource" : "records alone");
            {
                TStoreTransaction inner(store);
                ASSERT_EQ(store.AddRecord(kFile, MakeRecord(6, "six", 1).data()), kStoreOK);
                ASSERT_EQ(select(store, 2), kStoreOK);
                ASSERT_EQ(store.RewriteCurrent(kFile, MakeRecord(2, "TWO", 7, 22).data()), kStoreOK);
                ASSERT_EQ(select(store, 3), kStoreOK);
                ASSERT_EQ(store.DeleteCurrent(kFile), kStoreOK);
                if (withResource)
                    ASSERT_EQ(store.AddResource(1, resource("settings")), kStoreOK);
                ASSERT_EQ(store.AddRecord(kFile, MakeRecord(7, "seven", 0).data()), kStoreOK);
                ASSERT_EQ(select(store, 6), kStoreOK);
                ASSERT_EQ(store.RewriteCurrent(kFile, MakeRecord(6, "SIX", 3).data()), kStoreOK);
                ASSERT_EQ(select(store, 4), kStoreOK);
                ASSERT_EQ(store.DeleteCurrent(kFile), kStoreOK);
                {
                    TStoreTransaction innermost(store);
                    ASSERT_EQ(store.AddRecord(kFile, MakeRecord(8, "eight", 0).data()), kStoreOK);
                    ASSERT_EQ(select(store, 5), kStoreOK);
                    ASSERT_EQ(store.RewriteCurrent(kFile, MakeRecord(5, "five", 5).data()), kStoreOK);
                    ASSERT_EQ(innermost.Commit(), kStoreOK);
                }
                EXPECT_EQ(store.RecordCount(kFile), 6);
            }
            EXPECT_EQ(store.TransactionDepth(), 1);
            EXPECT_EQ(store.RecordCount(kFile), 5);
            EXPECT_EQ(keysOf(store), before);
            Record read{};
            ASSERT_EQ(store.ReadEqual(kIdKey, ModelKey(kIdKey, MakeRecord(2, "", 0).data(), 0), read.data()), kStoreOK);
            EXPECT_EQ(read, MakeRecord(2, "n2", 0, 2));
            std::vector<uint8_t> none = resource("");
            EXPECT_EQ(store.ReadResource(1, kResourceReadHeader, none), kStoreNoFileResource);
        }
        // The next record gets the position after the last one kept, as if the
        // scopes had never written.
        ASSERT_EQ(store.AddRecord(kFile, MakeRecord(9, "nine", 1).data()), kStoreOK);
        EXPECT_EQ(store.CurrentPosition(kFile), 6);
        ASSERT_EQ(outer.Commit(), kStoreOK);
        committed = keysOf(store);
    }
    StoreSession reopened(path, false);
    ASSERT_EQ(reopened.Result(), kStoreOK);
    EXPECT_EQ(keysOf(reopened.Store()), committed);
    EXPECT_EQ(reopened.Store().RecordCount(kFile), 6);
}

// A seek right after a write finds what the write stored, and the cursor
// stands on it as after any other seek (inside a scope the store answers an
// exact seek on a unique key from the records it wrote last); a key the
// write changed or a record it deleted is not found any more.
TEST(KeyedStore, ASeekAfterAWriteReadsWhatTheWriteStored)
{
    testfiles::TempFolder folder;
    StoreSession session(folder.File("Data.db"));
    ASSERT_EQ(session.Result(), kStoreOK);
    TKeyedStore& store = session.Store();
    auto id = [](uint32_t n) { return ModelKey(kIdKey, MakeRecord(n, "", 0).data(), 0); };
    auto idOf = [](const Record& record) {
        return uint32_t(record[2]) << 24 | uint32_t(record[3]) << 16 | uint32_t(record[4]) << 8 | record[5];
    };
    std::optional<TStoreTransaction> import(store);
    for (uint32_t n = 1; n <= 6; ++n)
        ASSERT_EQ(store.AddRecord(kFile, MakeRecord(n, "n" + std::to_string(n), 1, n).data()), kStoreOK);
    Record read{};
    ASSERT_EQ(store.ReadEqual(kIdKey, id(3), read.data()), kStoreOK);
    const Record thirty = MakeRecord(30, "drei", 2, 3);
    ASSERT_EQ(store.RewriteCurrent(kFile, thirty.data()), kStoreOK);
    EXPECT_EQ(store.ReadEqual(kIdKey, id(3), read.data()), kStoreKeyNotFound);
    ASSERT_EQ(store.ReadGreaterEqual(kIdKey, id(3), read.data()), kStoreOK);
    EXPECT_EQ(idOf(read), 4u) << "the next key stored";
    ASSERT_EQ(store.ReadEqual(kIdKey, id(30), read.data()), kStoreOK);
    EXPECT_EQ(read, thirty);
    EXPECT_EQ(store.Next(kIdKey, read.data()), kStoreKeyNotFound) << "30 is the last id";
    ASSERT_EQ(store.ReadGreaterEqual(kIdKey, id(30), read.data()), kStoreOK);
    ASSERT_EQ(store.Previous(kIdKey, read.data()), kStoreOK);
    EXPECT_EQ(idOf(read), 6u);
    // Read and rewritten again: the second rewrite starts from the first.
    ASSERT_EQ(store.ReadEqual(kIdKey, id(30), read.data()), kStoreOK);
    const Record again = MakeRecord(30, "drei", 2, 33);
    ASSERT_EQ(store.RewriteCurrent(kFile, again.data()), kStoreOK);
    ASSERT_EQ(store.ReadEqual(kIdKey, id(30), read.data()), kStoreOK);
    EXPECT_EQ(read, again);
    ASSERT_EQ(store.ReadEqual(kIdKey, id(5), read.data()), kStoreOK);
    ASSERT_EQ(store.Next(kIdKey, read.data()), kStoreOK);
    EXPECT_EQ(idOf(read), 6u);
    ASSERT_EQ(store.ReadEqual(kIdKey, id(5), read.data()), kStoreOK);
    ASSERT_EQ(store.DeleteCurrent(kFile), kStoreOK);
    EXPECT_EQ(store.ReadEqual(kIdKey, id(5), read.data()), kStoreKeyNotFound);
    // Another record under the same unique key is found, not the deleted one.
    const Record five = MakeRecord(5, "fuenf", 3, 55);
    ASSERT_EQ(store.AddRecord(kFile, five.data()), kStoreOK);
    ASSERT_EQ(store.ReadEqual(kIdKey, id(5), read.data()), kStoreOK);
    EXPECT_EQ(read, five);
    EXPECT_EQ(store.CurrentPosition(kFile), 7);
    ASSERT_EQ(import->Commit(), kStoreOK);
    import.reset();
    // What a scope wrote and took back is not found; what stood before is.
    for (int depth : {1, 2}) {
        SCOPED_TRACE(depth == 1 ? "the outermost scope" : "an inner scope");
        std::optional<TStoreTransaction> outer;
        if (depth == 2)
            outer.emplace(store);
        {
            TStoreTransaction scope(store);
            ASSERT_EQ(store.ReadEqual(kIdKey, id(5), read.data()), kStoreOK);
            ASSERT_EQ(store.RewriteCurrent(kFile, MakeRecord(5, "taken", 4, 5).data()), kStoreOK);
            ASSERT_EQ(store.AddRecord(kFile, MakeRecord(40, "back", 4).data()), kStoreOK);
        }
        ASSERT_EQ(store.ReadEqual(kIdKey, id(5), read.data()), kStoreOK);
        EXPECT_EQ(read, five);
        EXPECT_EQ(store.ReadEqual(kIdKey, id(40), read.data()), kStoreKeyNotFound);
    }
}

// Once the outermost scope has ended, another program may write the file:
// what the store kept of the records inside the scope (the record read
// last, the records written last, the next position) is read anew.
TEST(KeyedStore, WhatAScopeKeptOfTheRecordsIsReadAnewAfterIt)
{
    testfiles::TempFolder folder;
    const std::string path = folder.File("Data.db");
    StoreSession session(path);
    ASSERT_EQ(session.Result(), kStoreOK);
    TKeyedStore& store = session.Store();
    auto id = [](uint32_t n) { return ModelKey(kIdKey, MakeRecord(n, "", 0).data(), 0); };
    Record read{};
    {
        TStoreTransaction scope(store);
        ASSERT_EQ(store.AddRecord(kFile, MakeRecord(1, "eins", 1, 1).data()), kStoreOK);
        ASSERT_EQ(store.ReadEqual(kIdKey, id(1), read.data()), kStoreOK);
        ASSERT_EQ(scope.Commit(), kStoreOK);
    }
    // Another program's connection to the same file.
    TKeyedStore other;
    ASSERT_EQ(other.Start(), kStoreOK);
    ASSERT_EQ(other.OpenHost(1, path, kStoreOpenReadWrite), kStoreOK);
    ASSERT_EQ(other.OpenMember(session.Definition()), kStoreOK);
    ASSERT_EQ(other.ReadEqual(kIdKey, id(1), read.data()), kStoreOK);
    const Record changed = MakeRecord(1, "EINS", 1, 11);
    ASSERT_EQ(other.RewriteCurrent(kFile, changed.data()), kStoreOK);
    ASSERT_EQ(other.AddRecord(kFile, MakeRecord(2, "zwei", 2).data()), kStoreOK);
    EXPECT_EQ(other.CloseHost(1), kStoreOK);
    EXPECT_EQ(other.Stop(), kStoreOK);
    for (bool inScope : {false, true}) {
        SCOPED_TRACE(inScope ? "in a new scope" : "outside a scope");
        std::optional<TStoreTransaction> scope;
        if (inScope)
            scope.emplace(store);
        ASSERT_EQ(store.ReadEqual(kIdKey, id(1), read.data()), kStoreOK);
        EXPECT_EQ(read, changed);
    }
    ASSERT_EQ(store.AddRecord(kFile, MakeRecord(3, "drei", 3).data()), kStoreOK) << "a position of its own";
    EXPECT_EQ(store.CurrentPosition(kFile), 3);
}

TEST(KeyedStore, ARewriteThatCollidesChangesNothing)
{
    testfiles::TempFolder folder;
    StoreSession session(folder.File("Data.db"));
    ASSERT_EQ(session.Result(), kStoreOK);
    TKeyedStore& store = session.Store();
    const Record one = MakeRecord(1, "one", 1), two = MakeRecord(2, "two", 2);
    ASSERT_EQ(store.AddRecord(kFile, one.data()), kStoreOK);
    ASSERT_EQ(store.AddRecord(kFile, two.data()), kStoreOK);
    Record read{};
    ASSERT_EQ(store.ReadEqual(kIdKey, ModelKey(kIdKey, two.data(), 0), read.data()), kStoreOK);
    // Id 1 is taken: the name and group keys, changed first, go back too.
    const Record clash = MakeRecord(1, "new", 9);
    EXPECT_EQ(store.RewriteCurrent(kFile, clash.data()), kStoreDuplicateKey);
    int32_t position = 0;
    std::vector<uint8_t> key(kKeyBufferSize);
    const size_t length = store.FirstKey(kGroupKey, key, position);
    key.resize(length);
    EXPECT_EQ(key, ModelKey(kGroupKey, one.data(), 0));
    EXPECT_EQ(store.EntriesBetween(kGroupKey, ModelBound(kGroupKey, clash.data(), 2, false),
                                   ModelBound(kGroupKey, clash.data(), 2, true)),
              0);
    ASSERT_EQ(store.ReadEqual(kIdKey, ModelKey(kIdKey, two.data(), 0), read.data()), kStoreOK);
    EXPECT_EQ(read, two);
}

} // namespace

namespace {

// A member whose unique index comes after a duplicates index, so that a
// collision happens after the write has already changed another index.
struct LateUniqueMember {
    TISEGResource name[1] = {{6, 6, kSegmentBytes}};
    TISEGResource id[1] = {{2, 4, kSegmentBytes}};
    TIndexDefinition indexes[2];
    TFileDefinition file;
    LateUniqueMember()
    {
        SetIndex(indexes[0], name, 1, true);
        SetIndex(indexes[1], id, 1, false);
        SetFile(file, "Late", 20, indexes, 2);
    }
};

std::vector<Key> KeysOf(TKeyedStore& store, int16_t keyNo)
{
    std::vector<Key> keys;
    std::vector<uint8_t> key(kKeyBufferSize), next(kKeyBufferSize);
    int32_t position = 0;
    for (size_t length = store.FirstKey(keyNo, key, position); length != 0;) {
        keys.emplace_back(key.begin(), key.begin() + ptrdiff_t(length));
        length = store.SkipKeys(keyNo, 1, {key.data(), length}, next, position);
        std::swap(key, next);
    }
    return keys;
}

TEST(KeyedStore, ACollisionTakesBackTheFailedWriteAloneInsideAScopeOrOut)
{
    for (bool inScope : {false, true}) {
        SCOPED_TRACE(inScope ? "inside a scope" : "on its own");
        testfiles::TempFolder folder;
        StoreSession session(folder.File("Data.db"));
        ASSERT_EQ(session.Result(), kStoreOK);
        TKeyedStore& store = session.Store();
        LateUniqueMember late;
        ASSERT_EQ(store.CreateMember(late.file), kStoreOK);
        const Record a = MakeRecord(1, "aaaaaa", 0), b = MakeRecord(2, "bbbbbb", 0), c = MakeRecord(3, "cccccc", 0);
        ASSERT_EQ(store.AddRecord(20, a.data()), kStoreOK);
        ASSERT_EQ(store.AddRecord(20, b.data()), kStoreOK);
        const std::vector<Key> namesBefore = KeysOf(store, 21);
        {
            std::optional<TStoreTransaction> scope;
            if (inScope)
                scope.emplace(store);
            ASSERT_EQ(store.AddRecord(20, c.data()), kStoreOK);
            const Record d = MakeRecord(1, "dddddd", 0);
            EXPECT_EQ(store.AddRecord(20, d.data()), kStoreDuplicateKey);
            Record read{};
            ASSERT_EQ(store.ReadEqual(22, ModelKey(kIdKey, b.data(), 0), read.data()), kStoreOK);
            const Record clash = MakeRecord(1, "zzzzzz", 0);
            EXPECT_EQ(store.RewriteCurrent(20, clash.data()), kStoreDuplicateKey);
            if (scope)
                ASSERT_EQ(scope->Commit(), kStoreOK);
        }
        EXPECT_EQ(store.RecordCount(20), 3);
        EXPECT_EQ(store.EntryCount(21), 3);
        EXPECT_EQ(store.EntryCount(22), 3);
        std::vector<Key> names = KeysOf(store, 21);
        ASSERT_EQ(names.size(), 3u);
        names.pop_back(); // c's, added last
        EXPECT_EQ(names, namesBefore);
        EXPECT_EQ(KeysOf(store, 22), (std::vector<Key>{{0, 0, 0, 1}, {0, 0, 0, 2}, {0, 0, 0, 3}}));
        Record read{};
        ASSERT_EQ(store.ReadEqual(22, ModelKey(kIdKey, b.data(), 0), read.data()), kStoreOK);
        EXPECT_EQ(read, b);
    }
}


// Steps forward in key order go on from the cursor's entry whatever runs
// between two steps: writes of other records, reads and steps of another
// context on the same index, a skip, a scope rolled back, the deletion of
// the record the walk stands on. Checked against a model of the file
// after every step.
class StepsForward : public ::testing::TestWithParam<unsigned> {};

TEST_P(StepsForward, GoOnFromTheCursorWhateverRunsBetween)
{
    testfiles::TempFolder folder;
    StoreSession session(folder.File("Data.db"));
    ASSERT_EQ(session.Result(), kStoreOK);
    TKeyedStore& store = session.Store();
    std::mt19937 random(GetParam());
    std::map<uint32_t, Record> model;
    const char* const names[] = {"abc", "ABD", "b", "Zed", "x", "aa"};
    uint32_t nextId = 1;
    auto add = [&] {
        const Record record = MakeRecord(nextId++, names[random() % 6], uint16_t(random() % 4), uint32_t(random()));
        ASSERT_EQ(store.AddRecord(kFile, record.data()), kStoreOK);
        model[IdOf(record.data())] = record;
    };
    for (int i = 0; i < 30; ++i)
        add();
    // The id of the record after `key` in the group index's order; 0 when none.
    auto after = [&](const Key& key) {
        std::optional<std::pair<Key, uint32_t>> best;
        for (const auto& [id, record] : model) {
            const Key k = ModelKey(kGroupKey, record.data(), 0);
            if (k > key && (!best || k < best->first))
                best = std::make_pair(k, id);
        }
        return best ? best->second : 0u;
    };
    auto otherThan = [&](uint32_t id) {
        std::vector<uint32_t> ids;
        for (const auto& entry : model)
            if (entry.first != id)
                ids.push_back(entry.first);
        return ids.empty() ? 0u : ids[random() % ids.size()];
    };
    Record read{};
    ASSERT_EQ(store.First(kGroupKey, read.data()), kStoreOK);
    Key at = ModelKey(kGroupKey, read.data(), 0);
    uint32_t standing = IdOf(read.data());
    for (int step = 0; step < 200; ++step) {
        const int operation = int(random() % 7);
        SCOPED_TRACE("step " + std::to_string(step) + " operation " + std::to_string(operation));
        if (operation == 6 && standing != 0) {
            ASSERT_EQ(store.DeleteCurrent(kFile), kStoreOK);
            model.erase(standing);
            standing = 0;
        } else if (operation != 0) {
            // A write makes its record current: the others run in a
            // context of their own, which leaves the walk's cursor alone.
            const int32_t context = store.OpenContext(kFile, kGroupKey);
            if (operation == 1) {
                add();
            } else if (const uint32_t other = otherThan(standing); operation == 2 && other != 0) {
                ASSERT_EQ(store.ReadEqual(kIdKey, ModelKey(kIdKey, model[other].data(), 0), read.data()), kStoreOK);
                const Record changed = MakeRecord(other, names[random() % 6], uint16_t(random() % 4), 7);
                ASSERT_EQ(store.RewriteCurrent(kFile, changed.data()), kStoreOK);
                model[other] = changed;
            } else if (operation == 3 && store.First(kGroupKey, read.data()) == kStoreOK) {
                store.Next(kGroupKey, read.data());
            } else if (operation == 4) {
                TStoreTransaction scope(store);
                add();
            } else if (operation == 5) {
                std::array<uint8_t, kKeyBufferSize> first{}, to{};
                int32_t position = 0;
                const size_t length = store.FirstKey(kGroupKey, first, position);
                store.SkipKeys(kGroupKey, 2, {first.data(), length}, to, position);
            }
            ASSERT_EQ(store.CloseContext(context), kStoreOK);
        }
        if (operation == 4)
            for (auto id = model.begin(); id != model.end();)
                id = id->first == nextId - 1 ? model.erase(id) : std::next(id);
        const uint32_t expected = after(at);
        const int16_t result = store.Next(kGroupKey, read.data());
        if (expected == 0) {
            ASSERT_EQ(result, kStoreKeyNotFound);
            break;
        }
        ASSERT_EQ(result, kStoreOK);
        ASSERT_EQ(read, model[expected]);
        at = ModelKey(kGroupKey, read.data(), 0);
        standing = expected;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, StepsForward, ::testing::Values(1u, 5u, 99u, 2026u));

} // namespace

namespace keyedstore_added_index {

// The store started and registered for one scope, without a file open.
class StartedStore {
public:
    StartedStore()
    {
        TKeyedStore::RegisterInstance(kInstance);
        fStore = TKeyedStore::Current();
        fStore->Start();
    }
    ~StartedStore()
    {
        fStore->Stop();
        TKeyedStore::UnregisterInstance(kInstance);
    }
    StartedStore(const StartedStore&) = delete;
    StartedStore& operator=(const StartedStore&) = delete;
    TKeyedStore& operator*() { return *fStore; }
    TKeyedStore* operator->() { return fStore; }

private:
    TKeyedStore* fStore = nullptr;
};

// A file made while its member had two indexes, opened by a schema that
// gives it a third: a read-only open refuses the missing index and leaves
// the file as it is; a writable one builds it from the records, whose
// order it then gives.
TEST(KeyedStore, AnIndexTheSchemaGainedIsBuiltFromTheRecordsOfAnOlderFile)
{
    testfiles::TempFolder folder;
    const std::string path = folder.File("Data.db");
    const auto weights = FoldingSequence();
    {
        StartedStore store;
        Schema older;
        older.file.indexCount = 2;
        ASSERT_EQ(store->CreateHost(1, path, 0, kStoreOpenReadWrite), kStoreOK);
        ASSERT_EQ(store->CreateMember(older.file), kStoreOK);
        for (const Record& record : {MakeRecord(3, "Cab", 2), MakeRecord(1, "abc", 2), MakeRecord(2, "bca", 1)})
            ASSERT_EQ(store->AddRecord(kFile, record.data()), kStoreOK);
    }
    const Schema schema;
    {
        StartedStore store;
        ASSERT_EQ(store->OpenHost(1, path, kStoreOpenReadOnly), kStoreOK);
        EXPECT_TRUE(store->ReadOnly());
        EXPECT_EQ(store->AddMissingKeys(schema.file, weights.data()), kStoreReadOnly);
        EXPECT_EQ(store->OpenMember(schema.file), kStoreCannotOpen);
    }
    StartedStore store;
    ASSERT_EQ(store->OpenHost(1, path, kStoreOpenReadWrite), kStoreOK);
    EXPECT_FALSE(store->ReadOnly());
    EXPECT_EQ(store->OpenMember(schema.file), kStoreCannotOpen) << "the read-only open changed the file";
    ASSERT_EQ(store->AddMissingKeys(schema.file, weights.data()), kStoreOK);
    EXPECT_EQ(store->AddMissingKeys(schema.file, weights.data()), kStoreOK) << "nothing is missing the second time";
    ASSERT_EQ(store->OpenMember(schema.file), kStoreOK);
    EXPECT_EQ(store->EntryCount(kGroupKey), 3);
    // Group, then the name folded by the sequence the new index got.
    std::vector<uint32_t> order;
    Record read{};
    for (int16_t rc = store->First(kGroupKey, read.data()); rc == kStoreOK; rc = store->Next(kGroupKey, read.data()))
        order.push_back(IdOf(read.data()));
    EXPECT_EQ(order, (std::vector<uint32_t>{2, 1, 3}));
    const Key key = ModelKey(kGroupKey, MakeRecord(3, "cab", 2).data(), 0);
    EXPECT_EQ(store->ReadEqual(kGroupKey, key, read.data()), kStoreOK) << "the folded name finds the record";
}

// Files made before the schema gave a member its table, or before an
// index gained duplicates: a writable open brings them up to the schema;
// a conversion that cannot hold the records leaves the file as it was.
TEST(KeyedStore, AnOlderFileGetsTheMembersAndChangedIndexesOfTheSchema)
{
    testfiles::TempFolder folder;
    const std::string path = folder.File("Data.db");
    const auto weights = FoldingSequence();
    Schema uniqueNames;
    SetIndex(uniqueNames.indexes[1], uniqueNames.nameSegments, 1, false);
    Schema absent;
    SetFile(absent.file, "Absent", 20, absent.indexes, 3);
    {
        StartedStore store;
        ASSERT_EQ(store->CreateHost(1, path, 0, kStoreOpenReadWrite), kStoreOK);
        ASSERT_EQ(store->CreateMember(uniqueNames.file), kStoreOK);
        for (const Record& record : {MakeRecord(1, "abc", 1), MakeRecord(2, "bcd", 1)})
            ASSERT_EQ(store->AddRecord(kFile, record.data()), kStoreOK);
        EXPECT_EQ(store->AddRecord(kFile, MakeRecord(3, "abc", 1).data()), kStoreDuplicateKey);
    }
    const Schema schema; // the name index now allows duplicates
    {
        StartedStore store;
        ASSERT_EQ(store->OpenHost(1, path, kStoreOpenReadWrite), kStoreOK);
        ASSERT_EQ(store->AddMissingKeys(schema.file, weights.data()), kStoreOK);
        ASSERT_EQ(store->AddMissingKeys(absent.file, weights.data()), kStoreOK);
        EXPECT_EQ(store->AddMissingKeys(schema.file, weights.data()), kStoreOK) << "nothing changes the second time";
        ASSERT_EQ(store->OpenMember(schema.file), kStoreOK);
        ASSERT_EQ(store->OpenMember(absent.file), kStoreOK);
        EXPECT_EQ(store->RecordCount(20), 0);
        ASSERT_EQ(store->AddRecord(20, MakeRecord(7, "new", 0).data()), kStoreOK);
        ASSERT_EQ(store->AddRecord(kFile, MakeRecord(3, "ABC", 1).data()), kStoreOK) << "an equal name is taken now";
        EXPECT_EQ(store->EntryCount(kNameKey), 3);
        std::vector<uint32_t> order;
        Record read{};
        for (int16_t rc = store->First(kNameKey, read.data()); rc == kStoreOK; rc = store->Next(kNameKey, read.data()))
            order.push_back(IdOf(read.data()));
        EXPECT_EQ(order, (std::vector<uint32_t>{1, 3, 2})) << "equal names by position, folded";
    }
    // Back to a unique name index: two records share a name, so the
    // conversion fails and the file keeps its duplicates index.
    StartedStore store;
    ASSERT_EQ(store->OpenHost(1, path, kStoreOpenReadWrite), kStoreOK);
    EXPECT_EQ(store->AddMissingKeys(uniqueNames.file, weights.data()), kStoreDuplicateKey);
    ASSERT_EQ(store->AddMissingKeys(schema.file, weights.data()), kStoreOK);
    ASSERT_EQ(store->OpenMember(schema.file), kStoreOK);
    EXPECT_EQ(store->EntryCount(kNameKey), 3);
}

// The layout of files made by earlier versions: the records' table holds
// the images alone and each key has a table of its own. Made here from a
// file of the store's by SQL.
const char* const kToKeyTables =
    "BEGIN;"
    "CREATE TABLE records (pos INTEGER PRIMARY KEY, image BLOB NOT NULL);"
    "INSERT INTO records SELECT pos, image FROM [d:Records];"
    "CREATE TABLE t1 (key BLOB PRIMARY KEY, pos INTEGER NOT NULL) WITHOUT ROWID;"
    "INSERT INTO t1 SELECT k1, pos FROM [d:Records];"
    "CREATE TABLE t2 (key BLOB PRIMARY KEY, pos INTEGER NOT NULL) WITHOUT ROWID;"
    "INSERT INTO t2 SELECT k2, pos FROM [d:Records];"
    "CREATE TABLE t3 (key BLOB PRIMARY KEY, pos INTEGER NOT NULL) WITHOUT ROWID;"
    "INSERT INTO t3 SELECT k3, pos FROM [d:Records];"
    "DROP TABLE [d:Records];"
    "ALTER TABLE records RENAME TO [d:Records];"
    "ALTER TABLE t1 RENAME TO [k:Records:1];"
    "ALTER TABLE t2 RENAME TO [k:Records:2];"
    "ALTER TABLE t3 RENAME TO [k:Records:3];"
    "COMMIT;";

const char* const kRecordsLayout = "SELECT type || ' ' || name FROM sqlite_master WHERE name GLOB 'k:Records:*' ORDER BY name";

std::vector<uint32_t> IdsInOrder(TKeyedStore& store, int16_t keyNo)
{
    std::vector<uint32_t> ids;
    Record read{};
    for (int16_t rc = store.First(keyNo, read.data()); rc == kStoreOK; rc = store.Next(keyNo, read.data()))
        ids.push_back(IdOf(read.data()));
    return ids;
}

// A file of the earlier layout opens for reading as it stands; a writable
// open moves its keys into the records' table, each key keeping the
// sequence the file gave it (the names fold case), whatever sequence the
// open offers for new indexes; then it is written as any other file.
TEST(KeyedStore, AFileWithAKeyTableEachIsReadAsItStandsAndConvertedWhenWritable)
{
    if (!HaveSqlite3Program())
        GTEST_SKIP() << "the sqlite3 program is not installed";
    testfiles::TempFolder folder;
    const std::string path = folder.File("Data.db");
    {
        StoreSession session(path);
        ASSERT_EQ(session.Result(), kStoreOK);
        for (const Record& record : {MakeRecord(3, "Cab", 2), MakeRecord(1, "abc", 2), MakeRecord(2, "bca", 1),
                                     MakeRecord(4, "ABC", 1)})
            ASSERT_EQ(session.Store().AddRecord(kFile, record.data()), kStoreOK);
    }
    ASSERT_EQ(Sqlite3(path, kToKeyTables), "");
    ASSERT_EQ(Sqlite3(path, kRecordsLayout), "table k:Records:1\ntable k:Records:2\ntable k:Records:3");
    const Schema schema;
    const std::vector<uint32_t> byGroup{4, 2, 1, 3}, byName{1, 4, 2, 3};
    std::array<uint16_t, 256> identity{};
    for (size_t i = 0; i < identity.size(); ++i)
        identity[i] = uint16_t(i);
    {
        StartedStore store;
        ASSERT_EQ((*store).OpenHost(1, path, kStoreOpenReadOnly), kStoreOK);
        EXPECT_EQ((*store).AddMissingKeys(schema.file, identity.data()), kStoreReadOnly);
        ASSERT_EQ((*store).OpenMember(schema.file), kStoreOK);
        EXPECT_EQ((*store).RecordCount(kFile), 4);
        EXPECT_EQ((*store).EntryCount(kNameKey), 4);
        EXPECT_EQ(IdsInOrder(*store, kIdKey), (std::vector<uint32_t>{1, 2, 3, 4}));
        EXPECT_EQ(IdsInOrder(*store, kNameKey), byName);
        EXPECT_EQ(IdsInOrder(*store, kGroupKey), byGroup);
        Record read{};
        EXPECT_EQ((*store).ReadEqual(kGroupKey, ModelKey(kGroupKey, MakeRecord(3, "cab", 2).data(), 0), read.data()),
                  kStoreOK);
        EXPECT_EQ((*store).AddRecord(kFile, MakeRecord(5, "new", 1).data()), kStoreReadOnly);
    }
    ASSERT_EQ(Sqlite3(path, kRecordsLayout), "table k:Records:1\ntable k:Records:2\ntable k:Records:3");
    {
        StartedStore store;
        ASSERT_EQ((*store).OpenHost(1, path, kStoreOpenReadWrite), kStoreOK);
        EXPECT_EQ((*store).OpenMember(schema.file), kStoreCannotOpen) << "written only once converted";
        ASSERT_EQ((*store).AddMissingKeys(schema.file, identity.data()), kStoreOK);
        ASSERT_EQ((*store).OpenMember(schema.file), kStoreOK);
        EXPECT_EQ(IdsInOrder(*store, kNameKey), byName);
        EXPECT_EQ(IdsInOrder(*store, kGroupKey), byGroup);
        ASSERT_EQ((*store).AddRecord(kFile, MakeRecord(5, "aBc", 1).data()), kStoreOK);
        EXPECT_EQ(IdsInOrder(*store, kGroupKey), (std::vector<uint32_t>{4, 5, 2, 1, 3}));
        EXPECT_EQ((*store).CloseMember(kFile), kStoreOK);
        EXPECT_EQ((*store).AddMissingKeys(schema.file, identity.data()), kStoreOK) << "nothing changes the second time";
    }
    EXPECT_EQ(Sqlite3(path, kRecordsLayout), "index k:Records:1\nindex k:Records:2\nindex k:Records:3");
    EXPECT_EQ(Sqlite3(path, "PRAGMA integrity_check"), "ok");
    StoreSession reopened(path, false);
    ASSERT_EQ(reopened.Result(), kStoreOK);
    EXPECT_EQ(IdsInOrder(reopened.Store(), kNameKey), (std::vector<uint32_t>{1, 4, 5, 2, 3}));
}

} // namespace keyedstore_added_index
