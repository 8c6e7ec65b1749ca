// Filing the due orders of 100,000 pending entries into the pending-order
// hierarchy of one execution (way, own account, kind, order type, date,
// currency, then the order of collection), beside plain SQLite reading the
// same entries back in the same order through an index on the same key.
// The entries are made before the clock runs.
//
// The ratio of the two times is printed after the runs.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "BenchDatabase.h"
#include "BenchRatio.h"
#include "UAusfuehrHierItem.h"
#include "UEntity.h"
#include "UKontoeintrag.h"
#include "UKontoeintragSpeicher.h"
#include "UNumbers.h"
#include "UWaehrungCode.h"

namespace {

constexpr int32_t kEntries = 100000;
constexpr DMYLong kToday = MakeDMYLong(2026, 1, 15);

struct Key {
    int32_t way, account, kind, type, date;
    uint32_t currency;
};

Key KeyOf(int32_t n)
{
    static const int16_t kinds[] = {2, 3, 9, 11, 20};
    static const int16_t types[] = {1, 4, 34, 38, 0};
    const int k = n % 5;
    const int32_t type = types[k];
    const bool dated = type == 4 || type == 38;
    return {1 + n % 4, 1 + n % 50, kinds[k], type, dated ? MakeDMYLong(2026, 1, 1 + n % 15) : 0,
            n % 17 == 0 ? TextToWaehrungCode("USD") : kWaehrungEUR};
}

std::vector<TKontoeintrag*> MakeEntries()
{
    benchdb::StartEntityUnits([] { InitUKontoeintrag(); });
    std::vector<TKontoeintrag*> entries;
    entries.reserve(kEntries);
    for (int32_t n = 0; n < kEntries; ++n) {
        const Key key = KeyOf(n);
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, n + 1, static_cast<int16_t>(key.kind));
        entry->fStatus = static_cast<int16_t>(key.way);
        entry->fEigenkontoID = key.account;
        entry->fAuftragsart = static_cast<int16_t>(key.type);
        entry->fAusfuehrungsdatum = key.date;
        entry->SetWaehrung(key.currency);
        entries.push_back(entry);
    }
    return entries;
}

void BM_HierarchyOfDueOrders(benchmark::State& state)
{
    std::vector<TKontoeintrag*> entries = MakeEntries();
    size_t filed = 0;
    for (auto _ : state) {
        TAusfuehrHierItemList* tree = NewAusfuehrHierarchie();
        for (TKontoeintrag* entry : entries)
            tree->AddEntry(entry);
        filed = FlatEntries(tree).size();
        tree->Free();
    }
    for (TKontoeintrag* entry : entries)
        ReleaseEntity(entry);
    state.counters["filed"] = static_cast<double>(filed);
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_HierarchyOfDueOrders)->Unit(benchmark::kMillisecond);

void BM_PlainSqliteDueOrders(benchmark::State& state)
{
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db,
                 "CREATE TABLE pending (id INTEGER PRIMARY KEY, way INTEGER, account INTEGER, kind INTEGER,"
                 " type INTEGER, date INTEGER, currency INTEGER);"
                 "CREATE INDEX due ON pending (way, account, kind, type, date, currency, id);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* add = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO pending VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)", -1, &add, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int32_t n = 0; n < kEntries; ++n) {
        const Key key = KeyOf(n);
        // Balance queries sort first among the kinds, as in the hierarchy.
        const int32_t values[] = {n + 1, key.way, key.account, key.kind == 20 ? -20 : key.kind, key.type, key.date,
                                  static_cast<int32_t>(key.currency)};
        for (int i = 0; i < 7; ++i)
            sqlite3_bind_int(add, i + 1, values[i]);
        sqlite3_step(add);
        sqlite3_reset(add);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(add);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT id FROM pending WHERE date <= ?1 ORDER BY way, account, kind, type, date, currency, id",
                       -1, &query, nullptr);
    size_t read = 0;
    for (auto _ : state) {
        std::vector<int32_t> ids;
        ids.reserve(kEntries);
        sqlite3_bind_int(query, 1, kToday);
        while (sqlite3_step(query) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int(query, 0));
        sqlite3_reset(query);
        read = ids.size();
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    state.counters["read"] = static_cast<double>(read);
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_PlainSqliteDueOrders)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return benchratio::RunAndPrintRatio(argc, argv, "BM_HierarchyOfDueOrders", "BM_PlainSqliteDueOrders",
                                        "hierarchy / plain SQLite", " (time ratio)");
}
