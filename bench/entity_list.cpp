// A database entity list over 100,000 records ordered by a name key, as a
// list window opens it: the size, then the column text of rows 1-40,
// 50,001-50,040 and the last 40 through EntityAt. Beside it plain SQLite
// selects the same rows of an equivalent table with ORDER BY, LIMIT and
// OFFSET. The ratio is printed per run; target within 2 times.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "UCTreeDatabase.h"
#include "UEntity.h"
#include "UKeyedStore.h"
#include "UXMLUtils.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"

namespace {

constexpr int16_t kNameFile = 240; // as bench/entity_list.json defines it
constexpr int16_t kStoreLength = 28; // id @0, name @4 (20 bytes), filler
// An image carries two bytes ahead of the stored record, so the id lies at 2 and the name at 6.
constexpr int16_t kImageLength = kStoreLength + 2;
constexpr uint32_t kNameKind = 0x424E4D45; // 'BNME'
constexpr int32_t kRecords = 100000;
constexpr int32_t kPage = 40;
const TKeySpec kByName{2, 24, kImageLength, false};

std::string BenchFolder()
{
    // mkdtemp replaces the X's in place, hence the writable array. The static keeps one folder for
    // the whole run, shared by both databases and removed at the end of main.
    static const std::string folder = [] {
        char pattern[] = "/tmp/zentavo-list-bench-XXXXXX";
        return std::string(::mkdtemp(pattern));
    }();
    return folder;
}

// Names that do not sort as the ids do.
void NameOf(int32_t id, char (&name)[20])
{
    // All 20 bytes are copied into the records and take part in the plain table's index, so those
    // behind the terminator must be defined.
    std::memset(name, 0, sizeof name);
    // Multiplying by an odd number modulo 2^32 maps different ids to different values. Id 1 gives
    // 9E3779B1 and id 2 gives 3C6EF362, so "N3C6EF362000002" sorts ahead of "N9E3779B1000001". A
    // name takes 15 characters and a terminator, within the 20 bytes.
    const uint32_t scrambled = uint32_t(id) * 2654435761u;
    std::snprintf(name, sizeof name, "N%08X%06d", scrambled, id);
}

class TNameEntity : public TEntity {
public:
    int16_t GetFileNo() override { return kNameFile; }
    void* NewRecordBuffer() override { return NewRecordImage(kImageLength); }
    void ReadRecord(const void* image) override
    {
        const auto* bytes = static_cast<const uint8_t*>(image);
        std::memcpy(&fID, bytes + 2, 4);
        // strnlen stops at the field's 20 bytes, so a name that filled them without a terminator
        // would not run into what follows.
        fName.assign(reinterpret_cast<const char*>(bytes + 6), strnlen(reinterpret_cast<const char*>(bytes + 6), 20));
    }
    void GetColumnText(int16_t, int16_t, std::string& text) override { text = fName; }
    std::string fName;
};

// Supplies the concrete entity for the list. Its kind must agree with the one BM_EntityListOpens
// passes to InitEntityList, so both use kNameKind.
class TNameList : public TEntityList {
public:
    TEntity* NewEntity() override
    {
        auto* entity = new TNameEntity();
        entity->IEntity(kNameKind, 0, nullptr, kStoredEntityTag, false, true);
        return entity;
    }
};

// The database reads its schema from the resource chain: the
// application's schema and the names file of bench/entity_list.json,
// compiled beside the program by the build.
TCTreeDatabase* OpenDatabase()
{
    // Filled once per process: the library may call a benchmark function several times while it
    // settles the iteration count, and the later calls find the records already there.
    static TCTreeDatabase* database = [] {
        if (res::OpenResFile(ENTITY_LIST_BENCH_RESOURCES) <= 0) {
            std::fprintf(stderr, "cannot open %s\n", ENTITY_LIST_BENCH_RESOURCES);
            std::exit(1);
        }
        if (!gKeyHandlePairs)
            InitUXMLUtils();
        InitUEntity();
        TKeyedStore::RegisterInstance("Zentavo");
        auto* db = new TCTreeDatabase();
        db->InitCTreeDatabase(0, 0, BenchFolder());
        files::FSSpec spec{};
        files::MakeFSSpec(BenchFolder() + "/Names.zdb", spec);
        db->Open(20, spec, 3, true, false, false);
        if (!db->IsOpen()) {
            std::fprintf(stderr, "the bench database does not open\n");
            std::exit(1);
        }
        // One transaction spans all the inserts, as BEGIN and COMMIT do in OpenPlain; a commit for
        // each record would make the filling far slower.
        TStoreTransaction scope(*TKeyedStore::Current());
        for (int32_t id = 1; id <= kRecords; ++id) {
            std::array<uint8_t, kImageLength> image{};
            std::memcpy(image.data() + 2, &id, 4);
            char name[20];
            NameOf(id, name);
            std::memcpy(image.data() + 6, name, 20);
            int32_t position = 0;
            db->AddRecord(kNameFile, position, image.data());
        }
        scope.Commit();
        return db;
    }();
    return database;
}

// Builds the table to compare with from the same ids and names. The unique index on (name, id)
// holds the order the page query asks for, so SQLite can walk it instead of sorting 100,000 rows.
sqlite3* OpenPlain()
{
    static sqlite3* db = [] {
        sqlite3* plain = nullptr;
        sqlite3_open((BenchFolder() + "/plain.db").c_str(), &plain);
        // The journal mode is set ahead of BEGIN because SQLite cannot switch to WAL inside a
        // transaction. The transaction stays open until the COMMIT after the inserts.
        sqlite3_exec(plain,
                     "PRAGMA journal_mode=WAL; CREATE TABLE names (id INTEGER PRIMARY KEY, name BLOB NOT NULL,"
                     " image BLOB NOT NULL); CREATE UNIQUE INDEX names_name ON names (name, id); BEGIN;",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(plain, "INSERT INTO names VALUES (?1, ?2, ?3)", -1, &insert, nullptr);
        for (int32_t id = 1; id <= kRecords; ++id) {
            // Without the two leading bytes of the entity image, id and name lie at 0 and 4.
            std::array<uint8_t, kStoreLength> image{};
            std::memcpy(image.data(), &id, 4);
            char name[20];
            NameOf(id, name);
            std::memcpy(image.data() + 4, name, 20);
            sqlite3_bind_int(insert, 1, id);
            // SQLITE_TRANSIENT makes SQLite take its own copy. Bindings outlive sqlite3_reset,
            // while name and image end with each pass.
            sqlite3_bind_blob(insert, 2, name, 20, SQLITE_TRANSIENT);
            sqlite3_bind_blob(insert, 3, image.data(), kStoreLength, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(plain, "COMMIT", nullptr, nullptr, nullptr);
        return plain;
    }();
    return db;
}

// Rows count from 1. The last page starts at 100000 - 40 + 1 = 99961 and ends with row 100000.
constexpr int32_t kFirstRows[] = {1, 50001, kRecords - kPage + 1};

void BM_EntityListOpens(benchmark::State& state)
{
    OpenDatabase();
    for (auto _ : state) {
        // A new list in each pass, so nothing one list has loaded serves the next. Creating and
        // freeing it are both part of the measured time.
        auto* list = new TNameList();
        list->InitEntityList(kNameKind, nullptr, true, true, false, kNameFile, kNameFile, kByName);
        int32_t size = list->GetSize();
        size_t bytes = 0;
        std::string text;
        for (int32_t first : kFirstRows)
            for (int32_t row = first; row < first + kPage && row <= size; ++row) {
                TEntity* entity = list->EntityAt(row);
                if (entity) {
                    entity->GetColumnText(1, 0, text);
                    bytes += text.size();
                }
            }
        benchmark::DoNotOptimize(bytes);
        list->Free();
    }
    // Three pages of 40 rows make 120 items per pass, the same count as in the plain SQLite run,
    // so the item rates compare directly.
    state.SetItemsProcessed(state.iterations() * 3 * kPage);
}
BENCHMARK(BM_EntityListOpens)->Unit(benchmark::kMicrosecond);

void BM_PlainSQLiteRows(benchmark::State& state)
{
    sqlite3* db = OpenPlain();
    sqlite3_stmt* count = nullptr;
    // Both statements are compiled once, ahead of the loop; a pass only binds, steps and resets
    // them.
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM names", -1, &count, nullptr);
    sqlite3_stmt* page = nullptr;
    sqlite3_prepare_v2(db, "SELECT image FROM names ORDER BY name, id LIMIT ?1 OFFSET ?2", -1, &page, nullptr);
    for (auto _ : state) {
        sqlite3_step(count);
        int32_t size = sqlite3_column_int(count, 0);
        sqlite3_reset(count);
        size_t bytes = 0;
        for (int32_t first : kFirstRows) {
            sqlite3_bind_int(page, 1, kPage);
            // OFFSET is the number of rows to skip, so row 50001 needs 50000.
            sqlite3_bind_int(page, 2, first - 1);
            while (sqlite3_step(page) == SQLITE_ROW) {
                const auto* image = static_cast<const char*>(sqlite3_column_blob(page, 0));
                std::string text(image + 4, strnlen(image + 4, 20));
                bytes += text.size();
            }
            // A statement that has been stepped refuses new bindings until it is reset, so the
            // next page depends on this call.
            sqlite3_reset(page);
        }
        benchmark::DoNotOptimize(bytes + size_t(size));
    }
    sqlite3_finalize(count);
    sqlite3_finalize(page);
    state.SetItemsProcessed(state.iterations() * 3 * kPage);
}
BENCHMARK(BM_PlainSQLiteRows)->Unit(benchmark::kMicrosecond);

// Prints the ratio of the two after the runs.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Picks the two times out by a part of the benchmark's name, so renaming a benchmark means
    // changing the text here. Both are registered in microseconds, which lets the times be divided
    // as they are. With several runs of one benchmark the last one reported counts.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.benchmark_name().find("EntityList") != std::string::npos)
                fList = run.GetAdjustedRealTime();
            else if (run.benchmark_name().find("PlainSQLite") != std::string::npos)
                fPlain = run.GetAdjustedRealTime();
        }
    }
    double fList = 0, fPlain = 0;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // fPlain stays 0 when a filter leaves the SQLite benchmark out; then there is nothing to
    // divide by and no ratio is printed.
    if (reporter.fPlain > 0)
        std::printf("entity list / plain SQLite: %.2f (target at most 2)\n", reporter.fList / reporter.fPlain);
    benchmark::Shutdown();
    // Both databases keep their files here, so the folder goes only after the last run. If no
    // benchmark asked for it, this call creates it and removes it again.
    std::filesystem::remove_all(BenchFolder());
    return 0;
}
