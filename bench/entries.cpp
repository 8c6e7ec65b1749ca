// Account entries through the entity layer: 100,000 orders made, written
// as 1754-byte record images (scrambled texts) into data file 50 of a new
// database with the application's schema, in one store scope, and read
// back by a walk over the id key into an entry; beside plain SQLite storing
// and reading the same images in a table with the same thirteen indexes
// (the id unique, the others with duplicates), in one transaction.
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
#include "PlainEntryTable.h"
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

// Entry n of the run: its own texts, amounts and dates. Every fiftieth
// entry collects the 49 after it (`collectiveID`, 0 for the first 49),
// as a collective order does; a collective belongs to no other.
void FillEntry(TKontoeintrag* entry, int32_t n, int32_t collectiveID)
{
    entry->fEigenkontoID = gAccountIDs.empty() ? 1 + n % 7 : gAccountIDs[n % gAccountIDs.size()];
    entry->fSammlerID = n % 50 == 0 ? 0 : collectiveID;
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
            int32_t collectiveID = 0;
            for (int32_t n = 1; n <= kEntries; ++n) {
                TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, 9);
                entry->PrepareNew();
                FillEntry(entry, n, collectiveID);
                entry->Save(nullptr, 0);
                if (n % 50 == 0)
                    collectiveID = entry->GetID();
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
        FillEntry(entry, n, n / 50 * 50);
        images.emplace_back(kKontoeintragRecordLength);
        entry->WriteRecord(images.back().data());
        ReleaseEntity(entry);
    }
    accounts->Free();
    int64_t read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            benchdb::PlainSqlite plain("plain.db");
            benchdb::PlainEntryTable table(plain);
            state.ResumeTiming();
            table.InsertAll(images);
            sqlite3_stmt* select = plain.Prepare("SELECT image FROM entries ORDER BY k1");
            std::vector<uint8_t> record(kKontoeintragRecordLength);
            int64_t count = 0;
            plain.ReadAll(select, [&](sqlite3_stmt* row) {
                std::memcpy(record.data(), sqlite3_column_blob(row, 0), kKontoeintragRecordLength);
                benchmark::DoNotOptimize(record.data());
                ++count;
            });
            sqlite3_finalize(select);
            read = count;
            state.PauseTiming();
            if (!plain.Ok()) {
                // A failed comparison stops here: its time would mean nothing.
                state.SkipWithError(plain.Error().c_str());
                return;
            }
        }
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
