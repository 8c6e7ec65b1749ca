// Account entries through the entity layer: 100,000 orders made, written
// as 1754-byte record images (scrambled texts) into data file 50 of a new
// database with the application's schema, in one store scope, and read
// back by a walk over the id key into an entry; beside plain SQLite storing
// and reading the same images in a table with the same twelve indexes (the
// id unique, the others with duplicates), in one transaction.
//
// Target: the entity layer within 1.5 times plain SQLite; the ratio of the
// two write-and-read times is printed after the runs.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <stdlib.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchDatabase.h"
#include "BenchRatio.h"
#include "UCTreeDatabase.h"
#include "UEigenkonto.h"
#include "UEntity.h"
#include "UKeyedStore.h"
#include "UKontoeintrag.h"
#include "UXMLUtils.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"

namespace {

constexpr int32_t kEntries = 100000;

void StartUnits()
{
    benchdb::StartEntityUnits([] { InitUKontoeintrag(); });
}

// The own accounts the entries name, stored as a real database has them:
// an entry that names a missing account makes every save look for it.
std::vector<int32_t> gAccountIDs;

void StoreOwnAccounts()
{
    gAccountIDs.clear();
    for (int n = 1; n <= 7; ++n) {
        auto* account = new TEigenkonto();
        account->IEigenkonto(0, nullptr);
        account->PrepareNew();
        account->SetBezeichnung("Konto " + std::to_string(n));
        account->fBankKennung = "37040044";
        account->fKontonummer = std::to_string(532013000 + n);
        account->Save(nullptr, 0);
        gAccountIDs.push_back(account->GetID());
        ReleaseEntity(account);
    }
}

// Entry n of the run: its own texts, amounts and dates.
void FillEntry(TKontoeintrag* entry, int32_t n)
{
    entry->fEigenkontoID = gAccountIDs.empty() ? 1 + n % 7 : gAccountIDs[n % gAccountIDs.size()];
    entry->fSammlerID = n % 50 == 0 ? 0 : n / 50;
    entry->fEigenBankcode = "37040044";
    entry->fEigenKontonummer = "532013000";
    entry->fEigenkontoName = "Girokonto";
    entry->fFremdBankcode = "COBADEFFXXX";
    entry->fFremdKontonummer = "DE89370400440532013000";
    entry->fFremdkontoName = "Empfaenger " + std::to_string(n);
    entry->fVerwendungszweck = "Rechnung " + std::to_string(n) + "\rKundennummer 4711";
    entry->fBetragEUR = 100.0 * (n % 1000);
    entry->fBetragDM = entry->fBetragEUR * 1.95583;
    entry->fBuchungsdatum = MakeDMYLong(2024, 1 + n % 12, 1 + n % 28);
    entry->fSepaReferenz = "EREF-" + std::to_string(n);
}

struct ReadContext {
    TKontoeintrag* entry;
    int64_t count;
};

bool ReadOne(void* record, int16_t, void* context)
{
    auto* read = static_cast<ReadContext*>(context);
    read->entry->ReadRecord(record);
    ++read->count;
    return true;
}

void BM_EntitiesWrittenAndRead(benchmark::State& state)
{
    StartUnits();
    int64_t read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TCTreeDatabase* database = benchdb::OpenNewDatabase("Eintraege.zdb");
        StoreOwnAccounts();
        state.ResumeTiming();
        {
            TEntityStoreScope scope;
            for (int32_t n = 1; n <= kEntries; ++n) {
                TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, 9);
                entry->PrepareNew();
                FillEntry(entry, n);
                entry->Save(nullptr, 0);
                ReleaseEntity(entry);
            }
            scope.Commit();
        }
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, 9);
        ReadContext context{entry, 0};
        std::vector<uint8_t> record(kKontoeintragRecordLength);
        database->EachRecord(kKontoeintragFile, TKeySpec{1, 0, kKontoeintragRecordLength, false}, 0,
                             record.data(), false, &ReadOne, &context);
        read = context.count;
        ReleaseEntity(entry);
        state.PauseTiming();
        database->Free();
        state.ResumeTiming();
    }
    state.counters["entries"] = double(read);
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_EntitiesWrittenAndRead)->Unit(benchmark::kMillisecond)->Iterations(2);

// The key bytes as the store's segments take them from the image.
std::vector<uint8_t> KeyOf(const uint8_t* image, std::initializer_list<std::pair<int, int>> segments)
{
    std::vector<uint8_t> key;
    for (const auto& [offset, length] : segments)
        key.insert(key.end(), image + offset, image + offset + length);
    return key;
}

void BM_PlainSqliteWrittenAndRead(benchmark::State& state)
{
    StartUnits();
    // The same images the entity layer writes, made before the clock runs;
    // an open entry looks for its own account in a database as it writes.
    std::vector<std::vector<uint8_t>> images;
    images.reserve(kEntries);
    TCTreeDatabase* accounts = benchdb::OpenNewDatabase("Bilder.zdb");
    StoreOwnAccounts();
    for (int32_t n = 1; n <= kEntries; ++n) {
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, n, 9);
        FillEntry(entry, n);
        images.emplace_back(kKontoeintragRecordLength);
        entry->WriteRecord(images.back().data());
        ReleaseEntity(entry);
    }
    accounts->Free();
    int64_t read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = benchdb::Folder() + "/plain.db";
        benchdb::RemoveDatabase(path);
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        std::string schema = "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                             "CREATE TABLE entries (pos INTEGER PRIMARY KEY, id BLOB NOT NULL UNIQUE,"
                             " k4 BLOB, k10 BLOB, k11 BLOB, k12 BLOB, sammler BLOB, image BLOB NOT NULL);"
                             "CREATE INDEX e4 ON entries (k4, pos); CREATE INDEX e10 ON entries (k10, pos);"
                             "CREATE INDEX e11 ON entries (k11, pos); CREATE INDEX e12 ON entries (k12, pos);";
        for (int filler = 2; filler <= 9; ++filler)
            if (filler != 4)
                schema += "CREATE INDEX f" + std::to_string(filler) + " ON entries (sammler, pos);";
        sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr);
        state.ResumeTiming();
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO entries (id, k4, k10, k11, k12, sammler, image)"
                           " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                           -1, &insert, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const auto& image : images) {
            const uint8_t* p = image.data();
            const auto id = KeyOf(p, {{2, 4}});
            const auto k4 = KeyOf(p, {{16, 4}, {6, 2}, {528, 4}});
            const auto k10 = KeyOf(p, {{528, 4}});
            const auto k11 = KeyOf(p, {{560, 2}, {528, 4}});
            const auto k12 = KeyOf(p, {{16, 4}, {20, 4}, {528, 4}, {24, 4}});
            const auto sammler = KeyOf(p, {{20, 4}});
            sqlite3_bind_blob(insert, 1, id.data(), int(id.size()), SQLITE_STATIC);
            sqlite3_bind_blob(insert, 2, k4.data(), int(k4.size()), SQLITE_STATIC);
            sqlite3_bind_blob(insert, 3, k10.data(), int(k10.size()), SQLITE_STATIC);
            sqlite3_bind_blob(insert, 4, k11.data(), int(k11.size()), SQLITE_STATIC);
            sqlite3_bind_blob(insert, 5, k12.data(), int(k12.size()), SQLITE_STATIC);
            sqlite3_bind_blob(insert, 6, sammler.data(), int(sammler.size()), SQLITE_STATIC);
            sqlite3_bind_blob(insert, 7, p, kKontoeintragRecordLength, SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_finalize(insert);
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT image FROM entries ORDER BY id", -1, &select, nullptr);
        std::vector<uint8_t> record(kKontoeintragRecordLength);
        int64_t count = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            std::memcpy(record.data(), sqlite3_column_blob(select, 0), kKontoeintragRecordLength);
            benchmark::DoNotOptimize(record.data());
            ++count;
        }
        sqlite3_finalize(select);
        read = count;
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["entries"] = double(read);
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_PlainSqliteWrittenAndRead)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    return benchratio::RunAndPrintRatio(argc, argv, "BM_EntitiesWrittenAndRead", "BM_PlainSqliteWrittenAndRead",
                                        "entity layer / plain SQLite", " (goal: within 1.5)");
}
