// The category report over 100,000 entries with 150,000 split lines and a
// tree of 60 categories, in a database with the application's schema: from
// the report command (entries read from the database, rows built with their
// roll-ups) to the first pie of the top-level categories drawn into an
// image; beside plain SQLite computing the same per-category sums with a
// recursive CTE over equivalent tables.
//
// The ratio of the two times is printed after the runs.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BenchDatabase.h"
#include "BenchRatio.h"
#include "UCGContextView.h"
#include "UKategorie.h"
#include "UKategorieReport.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragListen.h"
#include "UMacApp.h"
#include "UPieChartView.h"
#include "UWaehrung.h"
#include "cg/Context.h"
#include "ui/Events.h"

namespace {

// ZENTAVO_BENCH_ENTRIES gives a smaller count for a quick run.
const int32_t kEntries = [] {
    // An unset, non-numeric, zero or negative value gives 0 or less here and falls back to
    // 100,000, so a mistyped setting starts the full run.
    const char* text = getenv("ZENTAVO_BENCH_ENTRIES");
    const int32_t n = text ? atoi(text) : 0;
    return n > 0 ? n : 100000;
}();
// All entries are booked on this one account, and GetEntries builds its key range from the same
// number.
constexpr int32_t kAccountID = 7;
const DMYLong kDay = MakeDMYLong(2024, 1, 1);

// One split line as plain numbers, kept so that SQLite gets the same data as the entities. The
// cents are positive; the direction comes from the sign stored for the entry in gSigns.
struct Split {
    int32_t entry;
    int32_t category;
    int64_t cents;
};

// Doubles as the mark that the data has been made: MakeDatabase returns at once when it is set.
TCTreeDatabase* gDatabase = nullptr;
std::vector<int32_t> gCategories;            // ids, 6 top, 18 middle, 36 leaves
// Pairs of category id and parent id; the parent is 0 for a top-level category, which is where the
// recursive query stops.
std::vector<std::pair<int32_t, int32_t>> gParents;
std::vector<std::pair<int32_t, int16_t>> gSigns;  // entry id, sign
std::vector<Split> gSplits;

// Saves one category and records it for the SQLite side as well. A parent has to be stored before
// its children, because they are given its id. The id is read before the entity is released.
int32_t StoreCategory(const std::string& name, int32_t parent)
{
    auto* category = new TKategorie();
    category->IKategorie(0, parent, nullptr);
    category->PrepareNew();
    category->fBezeichnung = name;
    category->Save(nullptr, 0);
    const int32_t id = category->GetID();
    ReleaseEntity(category);
    gCategories.push_back(id);
    gParents.emplace_back(id, parent);
    return id;
}

// Written once, before any clock runs.
void MakeDatabase()
{
    // Both benchmarks call this, so whichever runs first builds the data and the other reuses it.
    if (gDatabase)
        return;
    benchdb::StartEntityUnits([] {
        InitUKontoeintrag();
        InitUKategorie();
        InitUKontoeintragKategorie();
    });
    gDatabase = benchdb::OpenNewDatabase("Kategorien.zdb");
    InitUWaehrung();
    LoadCurrencyList();
    TEntityStoreScope scope;
    // Holds the 18 middle categories as well as the 36 below them, so split lines fall on 54 of
    // the 60. The six top-level ones get no line of their own, and their sums come purely from the
    // roll-up.
    std::vector<int32_t> leaves;
    for (int t = 0; t < 6; ++t) {
        const int32_t top = StoreCategory("Gruppe " + std::to_string(t), 0);
        for (int m = 0; m < 3; ++m) {
            const int32_t middle = StoreCategory("Bereich " + std::to_string(t) + "." + std::to_string(m), top);
            leaves.push_back(middle);
            for (int l = 0; l < 2; ++l)
                leaves.push_back(StoreCategory("Posten " + std::to_string(t) + "." + std::to_string(m) + "." +
                                                   std::to_string(l),
                                               middle));
        }
    }
    // A fixed seed makes the data the same in repeated runs. The generator relies on unsigned
    // arithmetic wrapping at 32 bits.
    uint32_t seed = 24142;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int32_t n = 0; n < kEntries; ++n) {
        const int16_t kind = n % 3 == 0 ? kArtGutschrift : kArtUeberweisung;
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, kind);
        entry->PrepareNew();
        entry->fEigenkontoID = kAccountID;
        entry->fStatus = 1;
        entry->fBuchungsdatum = kDay;
        // Even entries get two lines and odd ones get one: 50,000 * 2 + 50,000 = 150,000 lines for
        // 100,000 entries.
        const int lines = n % 2 == 0 ? 2 : 1;
        double total = 0;
        for (int l = 0; l < lines; ++l) {
            // Gives 100 to 50,099 cents, so no line is zero or negative.
            const int64_t cents = 100 + static_cast<int64_t>(next() % 50000);
            total += static_cast<double>(cents);
            // The entry id is still unknown here; 0 holds its place until the entry has been
            // saved.
            gSplits.push_back({0, leaves[next() % leaves.size()], cents});
        }
        // The entry's amount is the exact sum of its lines, so no part of it is left without a
        // category. Whole cents of this size are exact in a double.
        entry->SetBetragInWaehrung(kWaehrungEUR, total);
        // The entry is saved before its lines because they refer to it by id.
        entry->Save(nullptr, 0);
        const int32_t id = entry->GetID();
        gSigns.emplace_back(id, entry->GetVorzeichen());
        // The lines just added are the last ones in gSplits. With 7 elements and lines = 2 the
        // loop fills in elements 5 and 6.
        for (size_t s = gSplits.size() - static_cast<size_t>(lines); s < gSplits.size(); ++s) {
            gSplits[s].entry = id;
            auto* line = new TKontoeintragKategorie();
            line->IKontoeintragKategorie(0, id, nullptr);
            line->PrepareNew();
            line->fKategorieID = gSplits[s].category;
            line->SetBetrag(kWaehrungEUR, static_cast<double>(gSplits[s].cents));
            line->Save(nullptr, 0);
            ReleaseEntity(line);
        }
        ReleaseEntity(entry);
    }
    // The categories, entries and lines saved above all belong to this one scope.
    scope.Commit();
    ui::InitEventCore();
    RegisterFrameworkClasses();
    InitUCGContextView();
    InitUPieChartView();
}

// The report over every entry of the account, read from the database as a
// selection would hand them over.
class TBenchKategorieReport : public TKategorieReportCommand {
public:
    // The list is filled through the callback's second argument, since the lambda captures
    // nothing.
    TList* GetEntries() override
    {
        auto* range = new TSubRangeKontoeintragKartei();
        range->InitSubRangeKontoeintragKartei(kKontoeintragType, kKontoeintragKeyKontoSammlerDatum, 4);
        std::vector<uint8_t> low(kKontoeintragRecordLength), high(kKontoeintragRecordLength);
        MakeKontoSammlerDatumKey(low.data(), kAccountID, 0, 0, 0);
        MakeKontoSammlerDatumKey(high.data(), kAccountID, 0, 0, 0);
        range->SetBereich(low.data(), high.data());
        TList* entries = NewList();
        range->EachEintrag(
            [](TEntity* entity, void* list) {
                // The list needs a use of its own, as the entries must outlive both the
                // enumeration and the range object freed below.
                entity->Retain();
                static_cast<TList*>(list)->InsertLast(entity);
            },
            entries);
        range->Free();
        return entries;
    }
};

void BM_KategorieReport(benchmark::State& state)
{
    // Stays outside the loop, so building the data does not count towards the measured time.
    MakeDatabase();
    size_t rows = 0;
    double total = 0;
    for (auto _ : state) {
        auto* command = new TBenchKategorieReport();
        command->InitKategorieReportCommand(kKategorieReportCommandNumber, nullptr);
        command->FillRows();
        // Borrowed from the command, so the list and its rows may be used only until
        // command->Free() at the end of the pass.
        TKategorieReportList* list = command->fRows;
        rows = static_cast<size_t>(list->GetSize());
        total = list->fOverall->fEUR;
        // The first pie: the top-level categories, drawn into an image.
        auto* chart = static_cast<TPieChartView*>(NewObjectOfClass(&TPieChartView::ClassRef()));
        // The view takes its height first (300, 480), while the bitmap below takes its width first
        // (480, 300); both describe the same area.
        chart->InitCGContextView(nullptr, nullptr, VPoint{}, VPoint{300, 480}, kSizeFixed, kSizeFixed);
        TList* top = list->GetChildItems(list->fOverall);
        // These lists count from 1, so the last index is GetSize() itself.
        for (int32_t i = 1; i <= top->GetSize(); ++i) {
            auto* row = static_cast<TSummeBetragItem*>(top->At(i));
            chart->AddSlice(row->fName, row->fEUR);
        }
        // Frees the list that GetChildItems handed out; the overall row and the command are still
        // in use.
        top->Free();
        {
            // The inner block ends the context and then the bitmap before the chart is freed.
            // Creating and destroying them is part of the measured time.
            cg::Bitmap bitmap(480, 300);
            cg::Context context(bitmap);
            chart->Draw(&context, nullptr);
            // Reading the centre pixel uses the drawn image, so the drawing cannot be dropped as
            // having no effect.
            benchmark::DoNotOptimize(bitmap.PixelAt(240, 150));
        }
        chart->Free();
        command->Free();
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["total"] = total;
    // Counts split lines, as the SQLite benchmark does, so the items per second of the two can be
    // compared.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(gSplits.size()));
}
BENCHMARK(BM_KategorieReport)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainSqliteRecursiveSums(benchmark::State& state)
{
    MakeDatabase();
    const std::string path = benchdb::Folder() + "/plain-categories.db";
    // A file left from an earlier run would make the CREATE TABLE statements fail and its rows
    // would mix with the new ones.
    benchdb::RemoveDatabase(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL;"
                 "CREATE TABLE categories (id INTEGER PRIMARY KEY, parent INTEGER);"
                 "CREATE TABLE entries (id INTEGER PRIMARY KEY, sign INTEGER);"
                 "CREATE TABLE splits (id INTEGER PRIMARY KEY, entry INTEGER, category INTEGER, cents INTEGER);"
                 "CREATE INDEX splits_entry ON splits (entry);",
                 nullptr, nullptr, nullptr);
    // One transaction around all inserts; otherwise SQLite would commit after each row and the
    // preparation would take far longer.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO categories VALUES (?1, ?2)", -1, &insert, nullptr);
    for (const auto& [id, parent] : gParents) {
        sqlite3_bind_int(insert, 1, id);
        sqlite3_bind_int(insert, 2, parent);
        sqlite3_step(insert);
        // A stepped statement has to be reset before it can take new values; the next round then
        // overwrites both parameters.
        sqlite3_reset(insert);
    }
    // The same pointer takes the next statement, so this one has to be finalized first. A
    // statement left open would also keep sqlite3_close from closing the database.
    sqlite3_finalize(insert);
    sqlite3_prepare_v2(db, "INSERT INTO entries VALUES (?1, ?2)", -1, &insert, nullptr);
    for (const auto& [id, sign] : gSigns) {
        sqlite3_bind_int(insert, 1, id);
        sqlite3_bind_int(insert, 2, sign);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_prepare_v2(db, "INSERT INTO splits (entry, category, cents) VALUES (?1, ?2, ?3)", -1, &insert, nullptr);
    for (const Split& s : gSplits) {
        sqlite3_bind_int(insert, 1, s.entry);
        sqlite3_bind_int(insert, 2, s.category);
        sqlite3_bind_int64(insert, 3, s.cents);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* select = nullptr;
    // The table "up" pairs a category with itself and its ancestors. A leaf such as Posten 0.0.0
    // gives three pairs: itself, Bereich 0.0 and Gruppe 0, where parent 0 ends the recursion. Its
    // split lines therefore count in three sums. In all there are 6 * 1 + 18 * 2 + 36 * 3 = 150
    // pairs.
    sqlite3_prepare_v2(db,
                       "WITH RECURSIVE up(category, ancestor) AS ("
                       "  SELECT id, id FROM categories"
                       "  UNION ALL SELECT up.category, c.parent FROM up JOIN categories c ON c.id = up.ancestor"
                       "  WHERE c.parent != 0)"
                       "SELECT up.ancestor, COUNT(*), SUM(s.cents * e.sign) FROM splits s"
                       " JOIN entries e ON e.id = s.entry JOIN up ON up.category = s.category"
                       " GROUP BY up.ancestor",
                       -1, &select, nullptr);
    size_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        // SQLite computes while it is stepped, so the rows must be fetched to the end for the
        // whole query to be measured.
        while (sqlite3_step(select) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int64(select, 2));
            ++rows;
        }
        // Rewinds the statement so that the next pass runs the query again.
        sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    state.counters["rows"] = static_cast<double>(rows);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(gSplits.size()));
}
BENCHMARK(BM_PlainSqliteRecursiveSums)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Lets Qt draw without a display. It has to be set before MakeDatabase starts the event core;
    // the final 0 keeps a platform already chosen in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return benchratio::RunAndPrintRatio(argc, argv, "BM_KategorieReport", "BM_PlainSqliteRecursiveSums",
                                        "category report / plain SQLite recursive CTE", " times");
}
