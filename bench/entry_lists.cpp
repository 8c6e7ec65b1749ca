// A saved view's result list reloaded from 100,000 entries: the reference
// list with sort values walks the booking-date key, reads every entry and
// sorts by three columns (booking date, signed amount in DEM, counter-party
// name); beside plain SQLite ordering the same three values of the same
// entries with ORDER BY, in the same run.
//
// The ratio of the two times is printed after the runs.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "BenchDatabase.h"
#include "BenchRatio.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragListen.h"
#include "UZugangRecord.h"

namespace {

constexpr int32_t kEntries = 100000;

// The three sort values of one entry, kept aside so that the SQLite side can fill its table
// without reading the entity database.
struct Values {
    int32_t date;
    double amount;
    std::string name;
};

// Stays open after MakeEntries, because the list reads from it later. Being non-null also marks
// the entries as made.
TCTreeDatabase* gViews = nullptr;
std::vector<Values> gValues;

// The entries are written once, before any clock runs.
void MakeEntries()
{
    // Both benchmarks call this, and a filter may run either one alone. The check keeps a second
    // call from opening a new database and doubling gValues.
    if (gViews)
        return;
    benchdb::StartEntityUnits([] { InitUKontoeintrag(); });
    gViews = benchdb::OpenNewDatabase("Sicht.zdb");
    TEntityStoreScope scope;
    for (int32_t n = 1; n <= kEntries; ++n) {
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, kArtUeberweisung);
        entry->PrepareNew();
        entry->fEintragsart = n % 3 == 0 ? kArtLastschrift : kArtUeberweisung;
        // The date repeats every 420 entries, so about 238 entries share each day and the second
        // sort column has real work to do. n = 1 gives 2 February 2021.
        entry->fBuchungsdatum = MakeDMYLong(2020 + n % 5, 1 + n % 12, 1 + n % 28);
        entry->fBetragEUR = 100.0 * (1 + n % 997);
        entry->fBetragDM = std::round(entry->fBetragEUR * 1.95583);
        entry->SetFremdkontoName("Empfänger " + std::to_string(n % 1000));
        entry->Save(nullptr, 0);
        // Taken from the entry through its getters and not from n, so SQLite sorts the signed
        // amount and the name as the entry reports them. This has to happen before the release.
        gValues.push_back({entry->fBuchungsdatum, std::round(entry->GetBetragSigned(kWaehrungDEM)),
                           entry->GetFremdkontoName()});
        ReleaseEntity(entry);
    }
    scope.Commit();
}

TSubRangeIDKontoeintragKartei* NewSortedList()
{
    auto* list = new TSubRangeIDKontoeintragKartei();
    list->InitSubRangeIDKontoeintragKartei(nullptr);
    std::vector<uint8_t> low(kKontoeintragRecordLength), high(kKontoeintragRecordLength);
    // The bounds 0 and 0x7FFFFFFF, the largest signed 32-bit number, span any date that isn't
    // negative, so the range leaves out none of the entries.
    MakeBuchungsdatumKey(low.data(), 0);
    MakeBuchungsdatumKey(high.data(), 0x7FFFFFFF);
    list->SetKeyImage(low.data());
    list->SetEndKeyImage(high.data());
    auto* sortInfo = new TSortInfoArray();
    sortInfo->InitSortInfoArray();
    // The sequence is the sort priority: 15 first, then 13, then 11. It has to agree with "d, a,
    // lower(n)" in the SQL query, or the two sides would sort differently.
    for (int16_t column : {15, 13, 11})
        sortInfo->Append(TSortInfo{1, KontoeintragSortValueKind(column), column});
    list->SetSortInfo(sortInfo);
    // The 3 is the number of columns in the loop above and has to change with it.
    list->fSortValues = list->NewSortValueArray(3);
    return list;
}

void BM_SichtReload(benchmark::State& state)
{
    MakeEntries();
    int32_t size = 0;
    for (auto _ : state) {
        // The list is built new and freed in each pass, so the time covers a load from nothing and
        // no pass finds the result of the one before.
        TSubRangeIDKontoeintragKartei* list = NewSortedList();
        list->Refresh();
        size = list->GetSize();
        benchmark::DoNotOptimize(size);
        list->Free();
    }
    state.counters["entries"] = size;
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_SichtReload)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainSqliteOrder(benchmark::State& state)
{
    MakeEntries();
    const std::string path = benchdb::Folder() + "/plain-sicht.db";
    benchdb::RemoveDatabase(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // There is no index on the sort values, so SQLite has to sort the rows itself in each pass, as
    // the list does.
    sqlite3_exec(db, "CREATE TABLE v (id INTEGER PRIMARY KEY, d INTEGER, a REAL, n TEXT);", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO v (d, a, n) VALUES (?1, ?2, ?3)", -1, &insert, nullptr);
    for (const Values& v : gValues) {
        sqlite3_bind_int(insert, 1, v.date);
        sqlite3_bind_double(insert, 2, v.amount);
        // The length is given in bytes, which matters as the "ä" takes more than one in UTF-8.
        // gValues outlives the statement, so no copy is needed.
        sqlite3_bind_text(insert, 3, v.name.c_str(), int(v.name.size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM v ORDER BY d, a, lower(n)", -1, &select, nullptr);
    int32_t size = 0;
    for (auto _ : state) {
        size = 0;
        // The rows have to be stepped through to the end, or part of the result would never be
        // fetched. The reset then makes the statement run afresh in the next pass.
        while (sqlite3_step(select) == SQLITE_ROW)
            ++size;
        sqlite3_reset(select);
        benchmark::DoNotOptimize(size);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    state.counters["entries"] = size;
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_PlainSqliteOrder)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return benchratio::RunAndPrintRatio(argc, argv, "BM_SichtReload", "BM_PlainSqliteOrder",
                                        "saved-view reload / plain SQLite", "");
}
