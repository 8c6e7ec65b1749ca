// The balance history of 20 accounts over ten years of daily entries
// (73,000 booked entries) and 40 standing orders, in a database with the
// application's schema: from the history command (start balances, booked
// entries, projected orders, running balances, closing row) to its chart
// drawn into an image; beside plain SQLite computing the same daily
// balances with a window sum over an equivalent table.
//
// The ratio of the two times is printed after the runs.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BenchDatabase.h"
#include "BenchRatio.h"
#include "PlainSqlite.h"
#include "UCGContextView.h"
#include "UDateValueChartView.h"
#include "UEigenkonto.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoverlauf.h"
#include "UMacApp.h"
#include "UWaehrung.h"
#include "cg/Context.h"
#include "ui/Events.h"

namespace {

// Fills one shared book on first use and runs two benchmarks over it. MakeDatabase stores the
// accounts, entries and orders as entities and notes each booking in gBookings as it goes; the
// history command reads the entities through gAccountIDs, while the SQLite side copies gBookings
// into its own table. Both call MakeDatabase before their timed loop, so the filling is never
// measured. The standing orders exist only as entities, so the SQLite side has no projection.
constexpr int kAccounts = 20;
// ZENTAVO_BENCH_DAYS gives a shorter period for a quick run.
const int32_t kDays = [] {
    const char* text = getenv("ZENTAVO_BENCH_DAYS");
    // An unset, non-numeric, zero or negative value ends in the default, because atoi gives 0 for
    // text without a number.
    const int32_t n = text ? atoi(text) : 0;
    return n > 0 ? n : 3650;
}();
const DMYLong kStart = MakeDMYLong(2015, 1, 1);
// A fixed today keeps the result independent of the day of the run. The default period ends on 28
// December 2024, leaving months after today for projected orders.
const DMYLong kToday = MakeDMYLong(2024, 6, 1);

// One booked entry for the SQLite side: day counts from 0 at kStart, and cents is negative for a
// debit, whereas the entity gets a positive amount and a kind.
struct Booking {
    int32_t account;
    int32_t day;
    int64_t cents;
};

TCTreeDatabase* gDatabase = nullptr;
std::vector<int32_t> gAccountIDs;
std::vector<Booking> gBookings;
DMYLong gEnd = 0;

// Written once, before any clock runs.
void MakeDatabase()
{
    if (gDatabase)
        return;
    SetTodayForTesting([] { return kToday; });
    benchdb::StartEntityUnits([] { InitUKontoeintrag(); });
    gDatabase = benchdb::OpenNewDatabase("Kontoverlauf.zdb");
    InitUWaehrung();
    LoadCurrencyList();
    gEnd = AddToDate(kDays - 1, 0, 0, kStart, false);
    TEntityStoreScope scope;
    // The fixed seed and the 32-bit wrap of unsigned arithmetic repeat the same entries on every
    // run; one more call to next would change all values after it.
    uint32_t seed = 24160;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int a = 0; a < kAccounts; ++a) {
        auto* account = new TEigenkonto();
        account->IEigenkonto(0, nullptr);
        account->PrepareNew();
        account->SetBezeichnung("Konto " + std::to_string(a));
        account->Save(nullptr, 0);
        const int32_t id = account->GetID();
        ReleaseEntity(account);
        gAccountIDs.push_back(id);
        for (int32_t d = 0; d < kDays; ++d) {
            const bool credit = next() % 3 == 0;
            // Amounts run from 100 to 20099 cents.
            const int64_t cents = 100 + static_cast<int64_t>(next() % 20000);
            const DMYLong day = AddToDate(d, 0, 0, kStart, false);
            TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, credit ? kArtGutschrift : kArtBelastung);
            entry->PrepareNew();
            entry->fEigenkontoID = id;
            entry->fStatus = 1;
            entry->fBuchungsdatum = entry->fGebuchtDatum = entry->fValutaDatum = day;
            entry->SetBetragInWaehrung(kWaehrungEUR, static_cast<double>(cents));
            entry->fVerwendungszweck = "Umsatz " + std::to_string(d);
            entry->Save(nullptr, 0);
            ReleaseEntity(entry);
            gBookings.push_back({id, d, credit ? cents : -cents});
        }
        // Two monthly standing orders, unlimited, from the month after today.
        for (int o = 0; o < 2; ++o) {
            TKontoeintrag* order = NewKontoeintrag(kKontoeintragType, 0, kArtUeberweisung);
            order->PrepareNew();
            order->fEigenkontoID = id;
            order->fStatus = 1;
            order->fAuftragsart = 6;
            order->fWiederholung = true;
            order->fAnzahlAusfuehrungen = kUnbegrenztAusfuehrungen;
            // Code and first date move together: o = 0 gives 1 and 1 July 2024, o = 1 gives 15 and
            // 15 July.
            order->fTurnusCode = static_cast<int16_t>(1 + 14 * o);
            order->fAusfuehrungsdatum = order->fBuchungsdatum = MakeDMYLong(2024, 7, 1 + 14 * o);
            order->SetBetragInWaehrung(kWaehrungEUR, 5000.0 * (o + 1));
            order->Save(nullptr, 0);
            ReleaseEntity(order);
        }
    }
    scope.Commit();
    ui::InitEventCore();
    RegisterFrameworkClasses();
    InitUCGContextView();
    InitUDateValueChartView();
}

void BM_KontoVerlauf(benchmark::State& state)
{
    MakeDatabase();
    size_t rows = 0;
    double closing = 0;
    for (auto _ : state) {
        auto* command = new TKontoVerlaufCommand();
        command->InitKontoVerlaufCommand(kKontoVerlaufCommandNumber, nullptr);
        command->fKonten = NewList();
        for (int32_t id : gAccountIDs) {
            auto* account = new TEigenkonto();
            account->IEigenkonto(id, nullptr);
            command->fKonten->InsertLast(account);
        }
        command->fStart = kStart;
        command->fEnd = gEnd;
        // The accounts and both dates must be set before this call. The rows land in fItems, which
        // the closing balance and the chart read, so the command is freed last.
        const double credit = command->ComputeRows();
        rows = static_cast<size_t>(command->fItems->GetSize());
        closing = static_cast<TKontoVerlaufItem*>(command->fItems->Last())->fSaldo;
        auto* chart = static_cast<TDateValueChartView*>(NewObjectOfClass(&TDateValueChartView::ClassRef()));
        chart->InitCGContextView(nullptr, nullptr, VPoint{}, VPoint{600, 900}, kSizeFixed, kSizeFixed);
        FillVerlaufChart(chart, command->fItems, "Kontoverlauf", credit, 1);
        {
            // The inner block ends context and bitmap before the chart is freed; reading a middle
            // pixel keeps the drawn image in use.
            cg::Bitmap bitmap(900, 600);
            cg::Context context(bitmap);
            chart->Draw(&context, nullptr);
            benchmark::DoNotOptimize(bitmap.PixelAt(450, 300));
        }
        chart->Free();
        command->Free();
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["closing"] = closing;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(gBookings.size()));
}
BENCHMARK(BM_KontoVerlauf)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainSqliteWindowSum(benchmark::State& state)
{
    MakeDatabase();
    benchdb::PlainSqlite db("plain-history.db");
    db.Exec("CREATE TABLE entries (id INTEGER PRIMARY KEY, account INTEGER, day INTEGER, cents INTEGER);"
            "CREATE INDEX entries_day ON entries (day, account);");
    db.Exec("BEGIN");
    if (sqlite3_stmt* insert = db.Prepare("INSERT INTO entries (account, day, cents) VALUES (?1, ?2, ?3)")) {
        for (const Booking& b : gBookings) {
            sqlite3_bind_int(insert, 1, b.account);
            sqlite3_bind_int(insert, 2, b.day);
            sqlite3_bind_int64(insert, 3, b.cents);
            if (!db.StepDone(insert))
                break;
        }
        sqlite3_finalize(insert);
    }
    db.Exec("COMMIT");
    // Grouping comes first, then the window adds up those sums across all accounts together. Sums
    // of 500 and -200 on day 0 and 100 on day 1 give 500, 300 and 400. Day and account are unique
    // after grouping, so no rows tie and share a total.
    sqlite3_stmt* select = db.Prepare("SELECT day, account, SUM(SUM(cents)) OVER (ORDER BY day, account)"
                                      " FROM entries GROUP BY day, account ORDER BY day, account");
    if (!select) {
        state.SkipWithError(db.Error().c_str());
        return;
    }
    size_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        // Column 2 is the running total. The counter restarts in each pass, so it reports the rows
        // of one pass.
        if (!db.ReadAll(select, [&rows](sqlite3_stmt* row) {
                benchmark::DoNotOptimize(sqlite3_column_int64(row, 2));
                ++rows;
            })) {
            state.SkipWithError(db.Error().c_str());
            break;
        }
    }
    sqlite3_finalize(select);
    state.counters["rows"] = static_cast<double>(rows);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(gBookings.size()));
}
BENCHMARK(BM_PlainSqliteWindowSum)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // The 0 keeps a platform that the caller has already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return benchratio::RunAndPrintRatio(argc, argv, "BM_KontoVerlauf", "BM_PlainSqliteWindowSum",
                                        "balance history / plain SQLite window sum", " times");
}
