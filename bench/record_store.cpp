// The record store against plain SQLite: 100,000 records of 1032 bytes with
// three indexes (by id; by group, with duplicates; by name through the
// alternate sequence and id), added in one scope and 10,000 committed one
// by one, then exact reads by key, a sequential walk by ordinal and counts
// over 1,000 prefixes. The plain side holds the same images in a table
// with an id column and the same two secondary indexes, the name mapped
// through the same sequence before it is stored.
//
// Target: the store within 1.5 times plain SQLite in each pair.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <stdlib.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "UCTreeDatabase.h"
#include "UKeyedStore.h"

namespace {

// The same number is passed to every store call here. The alternate sequence is set under kFile +
// 3, which is 13, where 3 is also the number the reads use for the name index.
constexpr int16_t kFile = 10;
constexpr int16_t kRecordLength = 1032;
// A multiple of kPrefixes, so the groups come out even: 100,000 records over 1,000 groups give 100
// records in each.
constexpr int kRecords = 100000;
constexpr int kCommitted = 10000;
constexpr int kPrefixes = 1000;

using Record = std::vector<uint8_t>;

// Gives each byte its sort weight: capital letters take the weight of their small letter, the
// others their own value. 'B' (66) becomes 66 - 65 + 97 = 98, the weight of 'b'. Every weight
// stays below 256, which AddPlain needs when it narrows the weights to bytes.
std::array<uint16_t, 256> Folding()
{
    std::array<uint16_t, 256> weights{};
    for (int i = 0; i < 256; ++i)
        weights[size_t(i)] = uint16_t(i >= 'A' && i <= 'Z' ? i - 'A' + 'a' : i);
    return weights;
}

// id at 2 (4 bytes, big-endian), group at 6 (4 bytes), name at 10 (16
// bytes), the rest filler.
Record MakeRecord(uint32_t id, std::mt19937& random)
{
    Record record(kRecordLength, 0);
    // The highest byte goes first so that comparing bytes gives the numeric order of the ids: 258
    // is stored as 00 00 01 02 and sorts after 255, 00 00 00 FF.
    record[2] = uint8_t(id >> 24);
    record[3] = uint8_t(id >> 16);
    record[4] = uint8_t(id >> 8);
    record[5] = uint8_t(id);
    // Id 1234 falls into group 234. The four bytes are copied in host order, so both counting
    // benchmarks must build their keys from a uint32_t in the same way.
    const uint32_t group = id % kPrefixes;
    std::memcpy(record.data() + 6, &group, 4);
    // Both sides must draw the same random numbers in the same order to hold equal images. Each
    // record takes 16 draws for the name and 1,006 for the filler, so an extra draw here shifts
    // all later records.
    for (int i = 10; i < 26; ++i)
        record[size_t(i)] = uint8_t("aAbBcCdDeE"[random() % 10]);
    for (size_t i = 26; i < record.size(); ++i)
        record[i] = uint8_t(random());
    return record;
}

// The folder is made on the first call and kept until the program ends, so all the benchmarks put
// their files into the same one under different names.
std::string Folder()
{
    static const benchdb::ScratchFolder folder;
    return folder.Path();
}

// The definitions point into the object's own arrays: file to indexes, and these to id, group and
// name. A copy would still point into the original, so the object has to stay where it was built.
struct StoreSchema {
    // Offset and length must follow the layout MakeRecord writes: id at 2, group at 6, name at 10.
    TISEGResource id[1] = {{2, 4, kSegmentBytes}};
    TISEGResource group[1] = {{6, 4, kSegmentBytes}};
    // The id as second segment keeps the keys distinct even where two names fold to the same
    // letters.
    TISEGResource name[2] = {{10, 16, kSegmentAlternateSequence}, {2, 4, kSegmentBytes}};
    TIndexDefinition indexes[3];
    TFileDefinition file;
    StoreSchema()
    {
        indexes[0].segmentCount = 1;
        indexes[0].segments = id;
        indexes[1].segmentCount = 1;
        indexes[1].segments = group;
        // Needed because 100 records share each group in the full file.
        indexes[1].duplicates = 1;
        indexes[2].segmentCount = 2;
        indexes[2].segments = name;
        file.name = "Records";
        file.fileNo = kFile;
        file.recordLength = kRecordLength;
        file.indexCount = 3;
        file.indexes = indexes;
    }
};

// A fresh store file under `name`, open with its member.
TKeyedStore& FreshStore(const std::string& name)
{
    static StoreSchema schema;
    // Each call replaces the instance of the call before. The read benchmarks are registered after
    // the adding ones, so in registration order no fresh store follows the one FilledDatabase
    // fills.
    TKeyedStore::UnregisterInstance("Bench");
    TKeyedStore::RegisterInstance("Bench");
    TKeyedStore& store = *TKeyedStore::Current();
    store.Start();
    const std::string path = Folder() + "/" + name;
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path + suffix);
    store.CreateHost(1, path, 0, kStoreOpenReadWrite);
    store.CreateMember(schema.file);
    const auto weights = Folding();
    // The weights are set before the first record is added, since the name index is ordered by
    // them.
    store.SetAlternateSequence(kFile + 3, weights.data());
    return store;
}

void FillStore(TKeyedStore& store, int count)
{
    // Same seed as in FillPlain, so record n is identical on both sides.
    std::mt19937 random(1);
    TStoreTransaction scope(store);
    for (int i = 0; i < count; ++i) {
        const Record record = MakeRecord(uint32_t(i), random);
        store.AddRecord(kFile, record.data());
    }
    scope.Commit();
}

sqlite3* FreshPlain(const std::string& name)
{
    const std::string path = Folder() + "/" + name;
    // A log left over from an earlier file of this name must not meet the new database, so the
    // companion files go too; removing a missing file is no error.
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path + suffix);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // With synchronous=FULL in WAL mode the log is synced at each commit, a cost the one-by-one
    // run pays 10,000 times. The UNIQUE on id brings its own index, which serves the exact reads;
    // pos is filled in by SQLite.
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                 "CREATE TABLE plain (pos INTEGER PRIMARY KEY, id BLOB NOT NULL UNIQUE, grp BLOB NOT NULL,"
                 " namekey BLOB NOT NULL, image BLOB NOT NULL);"
                 "CREATE INDEX plain_grp ON plain (grp);"
                 "CREATE UNIQUE INDEX plain_name ON plain (namekey, id);",
                 nullptr, nullptr, nullptr);
    return db;
}

void AddPlain(sqlite3_stmt* insert, const Record& record)
{
    static const auto weights = Folding();
    uint8_t name[16];
    for (int i = 0; i < 16; ++i)
        name[i] = uint8_t(weights[record[size_t(10 + i)]]);
    // SQLITE_STATIC makes SQLite keep only the pointers, so record and name must live until the
    // step is done. All four parameters are bound anew on each call, so no old pointer is read
    // later.
    sqlite3_bind_blob(insert, 1, record.data() + 2, 4, SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, record.data() + 6, 4, SQLITE_STATIC);
    sqlite3_bind_blob(insert, 3, name, 16, SQLITE_STATIC);
    sqlite3_bind_blob(insert, 4, record.data(), int(record.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
}

// The caller finalizes the statement; a failed prepare returns null.
sqlite3_stmt* Prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    return statement;
}

// Without oneTransaction every INSERT is a transaction of its own, so a count of 10,000 means
// 10,000 commits.
void FillPlain(sqlite3* db, int count, bool oneTransaction)
{
    std::mt19937 random(1);
    sqlite3_stmt* insert = Prepare(db, "INSERT INTO plain (id, grp, namekey, image) VALUES (?1, ?2, ?3, ?4)");
    if (oneTransaction)
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < count; ++i)
        AddPlain(insert, MakeRecord(uint32_t(i), random));
    if (oneTransaction)
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // An unfinalized statement would keep the caller's sqlite3_close from closing the database.
    sqlite3_finalize(insert);
}

void BM_StoreAddInOneScope(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        TKeyedStore& store = FreshStore("scope.db");
        state.ResumeTiming();
        FillStore(store, kRecords);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
// One fixed iteration, as each one writes the whole file anew.
BENCHMARK(BM_StoreAddInOneScope)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PlainAddInOneTransaction(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = FreshPlain("plain-scope.db");
        state.ResumeTiming();
        FillPlain(db, kRecords, true);
        // Closing the last connection can write the log back into the database file, so it is kept
        // out of the time.
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_PlainAddInOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StoreAddCommittedEach(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        TKeyedStore& store = FreshStore("each.db");
        std::mt19937 random(1);
        state.ResumeTiming();
        for (int i = 0; i < kCommitted; ++i) {
            // Records are made while the clock runs, as FillPlain does too. No TStoreTransaction
            // is opened around the additions, unlike in FillStore.
            const Record record = MakeRecord(uint32_t(i), random);
            store.AddRecord(kFile, record.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kCommitted);
}
BENCHMARK(BM_StoreAddCommittedEach)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PlainAddCommittedEach(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = FreshPlain("plain-each.db");
        state.ResumeTiming();
        FillPlain(db, kCommitted, false);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCommitted);
}
BENCHMARK(BM_PlainAddCommittedEach)->Unit(benchmark::kMillisecond)->Iterations(1);

// The read benchmarks share one filled file per side.
TCTreeDatabase& FilledDatabase()
{
    // Filled once, on the first call, which the benchmarks make before their timed loop. The
    // object is kept until the program ends.
    static TCTreeDatabase* database = [] {
        FillStore(FreshStore("read.db"), kRecords);
        return new TCTreeDatabase();
    }();
    return *database;
}

sqlite3* FilledPlain()
{
    static sqlite3* db = [] {
        sqlite3* plain = FreshPlain("plain-read.db");
        FillPlain(plain, kRecords, true);
        return plain;
    }();
    return db;
}

void BM_StoreExactReads(benchmark::State& state)
{
    TCTreeDatabase& db = FilledDatabase();
    // Seed 2 on both sides gives the same series of ids, and the remainder keeps them within 0 to
    // 99,999, so each one exists.
    std::mt19937 random(2);
    Record record(kRecordLength, 0);
    int32_t position = 0;
    for (auto _ : state) {
        const uint32_t id = random() % kRecords;
        record[2] = uint8_t(id >> 24);
        record[3] = uint8_t(id >> 16);
        record[4] = uint8_t(id >> 8);
        record[5] = uint8_t(id);
        // The buffer carries the key in and the record out, so the id bytes are written again
        // before each read.
        db.ReadRecord(kFile, TKeySpec{1, 4, 0, true}, 0, position, record.data());
        benchmark::DoNotOptimize(record.data());
    }
}
BENCHMARK(BM_StoreExactReads);

void BM_PlainExactReads(benchmark::State& state)
{
    sqlite3* db = FilledPlain();
    sqlite3_stmt* select = Prepare(db, "SELECT image FROM plain WHERE id = ?1");
    std::mt19937 random(2);
    Record record(kRecordLength, 0);
    for (auto _ : state) {
        const uint32_t id = random() % kRecords;
        const uint8_t key[4] = {uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id)};
        sqlite3_bind_blob(select, 1, key, 4, SQLITE_STATIC);
        // The column's memory is valid only until the next step or reset, so the image is copied
        // out before the reset.
        if (sqlite3_step(select) == SQLITE_ROW)
            std::memcpy(record.data(), sqlite3_column_blob(select, 0), size_t(sqlite3_column_bytes(select, 0)));
        sqlite3_reset(select);
        benchmark::DoNotOptimize(record.data());
    }
    sqlite3_finalize(select);
}
BENCHMARK(BM_PlainExactReads);

void BM_StoreSequentialReadAtIndex(benchmark::State& state)
{
    TCTreeDatabase& db = FilledDatabase();
    Record record(kRecordLength, 0);
    int32_t position = 0;
    for (auto _ : state) {
        // Ordinals count from 1, so the last record is number kRecords. Key 3 is the name index,
        // the order the plain walk asks for.
        for (int32_t n = 1; n <= kRecords; ++n)
            db.ReadRecordAtIndex(n, kFile, TKeySpec{3, 0, 0, false}, 0, position, record.data());
        benchmark::DoNotOptimize(record.data());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_StoreSequentialReadAtIndex)->Unit(benchmark::kMillisecond);

void BM_PlainSequentialWalk(benchmark::State& state)
{
    sqlite3* db = FilledPlain();
    // These are the columns of plain_name in their order, so the index can supply the sorting.
    sqlite3_stmt* select = Prepare(db, "SELECT image FROM plain ORDER BY namekey, id");
    Record record(kRecordLength, 0);
    for (auto _ : state) {
        while (sqlite3_step(select) == SQLITE_ROW)
            std::memcpy(record.data(), sqlite3_column_blob(select, 0), size_t(sqlite3_column_bytes(select, 0)));
        // Puts the finished statement back to its start; the next iteration walks all rows again.
        sqlite3_reset(select);
        benchmark::DoNotOptimize(record.data());
    }
    sqlite3_finalize(select);
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_PlainSequentialWalk)->Unit(benchmark::kMillisecond);

void BM_StoreCountMatching(benchmark::State& state)
{
    TCTreeDatabase& db = FilledDatabase();
    Record record(kRecordLength, 0);
    int64_t total = 0;
    for (auto _ : state) {
        for (uint32_t group = 0; group < kPrefixes; ++group) {
            // Only the group bytes matter to key 2; the rest of the buffer stays zero. Each full
            // pass should add 1,000 × 100 = 100,000 to the total.
            std::memcpy(record.data() + 6, &group, 4);
            total += db.CountMatching(kFile, TKeySpec{2, 4, 0, true}, record.data());
        }
    }
    benchmark::DoNotOptimize(total);
    // An item is one counted prefix here, not one record.
    state.SetItemsProcessed(state.iterations() * kPrefixes);
}
BENCHMARK(BM_StoreCountMatching)->Unit(benchmark::kMillisecond);

void BM_PlainCountMatching(benchmark::State& state)
{
    sqlite3* db = FilledPlain();
    sqlite3_stmt* count = Prepare(db, "SELECT count(*) FROM plain WHERE grp = ?1");
    int64_t total = 0;
    for (auto _ : state) {
        for (uint32_t group = 0; group < kPrefixes; ++group) {
            // Bound as a blob because grp holds blobs, and SQLite never finds an integer equal to
            // a blob.
            sqlite3_bind_blob(count, 1, &group, 4, SQLITE_STATIC);
            if (sqlite3_step(count) == SQLITE_ROW)
                total += sqlite3_column_int64(count, 0);
            // A statement must be reset before it can be bound again for the next group.
            sqlite3_reset(count);
        }
    }
    benchmark::DoNotOptimize(total);
    sqlite3_finalize(count);
    state.SetItemsProcessed(state.iterations() * kPrefixes);
}
BENCHMARK(BM_PlainCountMatching)->Unit(benchmark::kMillisecond);

} // namespace
