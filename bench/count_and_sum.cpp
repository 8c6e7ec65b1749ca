// The count-and-sum text under an entry list over 100,000 selected rows,
// its idle steps of 500 rows run back to back until the pass is through;
// beside plain SQLite summing the same amounts by sign from a table in
// memory. Both sides start from entries already in memory (the count's
// rows are read through its row reader), so the figure is the cost of the
// stepping and the summing themselves.
//
// The ratio of the two times is printed after the runs.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchRatio.h"
#include "UEntity.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UListItemCountAndSumView.h"
#include "UMCTextListView.h"
#include "ui/Alerts.h"
#include "ui/Events.h"
#include "ui/Views.h"

namespace {

constexpr int32_t kRows = 100000;

std::vector<TKontoeintrag*> gEntries;

TEntity* BenchZeile(TEntityTextGridView*, int32_t row) {
    TKontoeintrag* entry = gEntries[static_cast<size_t>(row - 1)];
    entry->Retain();
    return entry;
}

void MakeEntries() {
    if (!gEntries.empty())
        return;
    // The register of uses: without it the row reader's release after each
    // row frees the entry, and the next pass reads freed entries.
    InitUEntity();
    InitUKontoeintrag();
    for (int32_t n = 0; n < kRows; ++n) {
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, n + 1, n % 3 == 0 ? kArtBelastung : kArtGutschrift);
        entry->fBetragEUR = 100.0 * (1 + n % 997);
        gEntries.push_back(entry);
    }
}

void CountAndSumBySteps(benchmark::State& state) {
    MakeEntries();
    SetSummenZeilenLeser(&BenchZeile);
    auto* grid = new TEntityTextGridView();
    auto* sums = new TListItemCountAndSumView();
    sums->InitStaticText(nullptr, VPoint{}, VPoint{20, 400}, kSizeFixed, kSizeFixed, -1, 0);
    sums->SetListView(grid);
    // The whole column of rows selected: one rectangle.
    grid->fSelection = cg::Shape(cg::Rect{{1, 1}, {1, static_cast<float>(kRows)}});
    int32_t steps = 0;
    for (auto _ : state) {
        sums->Restart();
        steps = 0;
        do {
            sums->DoIdle();
            ++steps;
        } while (!sums->fResting);
        benchmark::DoNotOptimize(sums->fCreditCents);
    }
    if (sums->fRowsCounted != kRows)
        state.SkipWithError("not every row was counted");
    state.counters["steps"] = steps;
    sums->Free();
    grid->Free();
    SetSummenZeilenLeser(nullptr);
}
BENCHMARK(CountAndSumBySteps)->Unit(benchmark::kMillisecond);

void SQLiteSumsTheSameAmounts(benchmark::State& state) {
    MakeEntries();
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE e(row INTEGER PRIMARY KEY, cents REAL, sign INTEGER)", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO e VALUES(?, ?, ?)", -1, &insert, nullptr);
    for (int32_t n = 0; n < kRows; ++n) {
        TKontoeintrag* entry = gEntries[static_cast<size_t>(n)];
        sqlite3_bind_int(insert, 1, n + 1);
        sqlite3_bind_double(insert, 2, entry->GetBetrag(kWaehrungEUR));
        sqlite3_bind_int(insert, 3, entry->GetVorzeichenFuerArt(entry->GetKind()));
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* sum = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT total(CASE WHEN sign > 0 THEN round(cents) END), "
                       "total(CASE WHEN sign <= 0 THEN abs(round(cents)) END), count(*) "
                       "FROM e WHERE row BETWEEN 1 AND ?",
                       -1, &sum, nullptr);
    for (auto _ : state) {
        sqlite3_bind_int(sum, 1, kRows);
        sqlite3_step(sum);
        benchmark::DoNotOptimize(sqlite3_column_double(sum, 0));
        sqlite3_reset(sum);
    }
    sqlite3_finalize(sum);
    sqlite3_close(db);
}
BENCHMARK(SQLiteSumsTheSameAmounts)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::InitEventCore();
    ui::InitApplication();
    return benchratio::RunAndPrintRatio(argc, argv, "CountAndSumBySteps", "SQLiteSumsTheSameAmounts",
                                        "count and sum / SQLite", " (times slower)");
}
