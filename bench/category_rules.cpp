// Applying 200 automatic category rules to 100,000 entries, first in the
// mode that leaves entries with split lines alone, then in the mode that
// replaces them; beside plain SQLite making the same selections and split
// lines over equivalent tables (one INSERT ... SELECT per rule in priority
// order, all in one transaction).
//
// The ratio of the two times is printed after the runs.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchDatabase.h"
#include "BenchRatio.h"
#include "UKategorie.h"
#include "UKategorieAutoItem.h"
#include "UKategorieAutoItemController.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragKategorie.h"
#include "USicht.h"
#include "UWaehrung.h"

namespace {

// ZENTAVO_BENCH_ENTRIES gives a smaller count for a quick run.
const int32_t kEntries = [] {
    // Text that is not a positive number counts as not set and gives the full 100,000.
    const char* text = getenv("ZENTAVO_BENCH_ENTRIES");
    const int32_t n = text ? atoi(text) : 0;
    return n > 0 ? n : 100000;
}();
// Spread over 40 categories, this makes five rules for each of them.
constexpr int kRules = 200;
const char* const kWords[] = {"miete", "strom", "gehalt", "amazon", "rewe", "tank", "zinsen", "spende", "abo", "kita"};

// One rule as the SQLite side needs it. An empty word decides that the amount is tested; "above"
// cannot tell the two kinds apart, because 0 is a valid limit.
struct Rule {
    int32_t category;
    int16_t priority;
    int32_t view;
    std::string word;   // purpose contains; empty: amount above
    int64_t above = 0;  // cents
};

// The values of a saved entry that the SQL conditions and split lines use, copied so that both
// sides work on the same data.
struct Entry {
    int32_t id;
    std::string purpose;
    int64_t cents;
};

TCTreeDatabase* gDatabase = nullptr;
std::vector<Rule> gRules;
std::vector<Entry> gEntries;
// Holds the entry objects the controller is applied to; they stay in memory through both modes.
TList* gList = nullptr;

void MakeDatabase()
{
    if (gDatabase)
        return;
    benchdb::StartEntityUnits([] {
        InitUKontoeintrag();
        InitUKategorie();
        InitUKontoeintragKategorie();
        InitUSicht();
        InitUKategorieAutoItem();
    });
    gDatabase = benchdb::OpenNewDatabase("Kategorieregeln.zdb");
    InitUWaehrung();
    LoadCurrencyList();
    TEntityStoreScope scope;
    uint32_t seed = 24181;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    std::vector<std::pair<int32_t, int16_t>> categories;
    for (int c = 0; c < 40; ++c) {
        auto* category = new TKategorie();
        category->IKategorie(0, 0, nullptr);
        category->PrepareNew();
        category->fBezeichnung = "Regelkategorie " + std::to_string(c);
        // Priorities run 50, 100, 150 and start over, so many categories share one and the order
        // among equals matters in the SQLite pass.
        category->fPrioritaet = static_cast<int16_t>(50 * (1 + c % 3));
        category->Save(nullptr, 0);
        categories.emplace_back(category->GetID(), category->fPrioritaet);
        ReleaseEntity(category);
    }
    for (int r = 0; r < kRules; ++r) {
        Rule rule;
        // Rules 0, 40, 80, 120 and 160 belong to the first category. Since 40 is divisible by 4,
        // the five rules of a category are all of the same kind, by word or by amount.
        rule.category = categories[static_cast<size_t>(r % 40)].first;
        rule.priority = categories[static_cast<size_t>(r % 40)].second;
        auto* sicht = new TSicht();
        sicht->InitSicht(0, -1, nullptr);
        sicht->PrepareNew();
        sicht->fName = "Regelsicht " + std::to_string(r);
        sicht->fRowCount = 1;
        // Every fourth rule tests the amount, which makes 50 by amount and 150 by word.
        if (r % 4 == 3) {
            // The limit is a whole number of euros, so the text for the view loses nothing: a draw
            // of 123 gives 12,300 cents and "123,00".
            rule.above = 100 * static_cast<int64_t>(next() % 2000);
            sicht->fRows[0] = {61, 5, std::to_string(rule.above / 100) + ",00"};
        } else {
            rule.word = kWords[next() % 10];
            sicht->fRows[0] = {12, 3, rule.word};
        }
        // The view is saved first because the rule item below refers to it by id.
        sicht->Save(nullptr, 0);
        rule.view = sicht->GetID();
        ReleaseEntity(sicht);
        auto* item = new TKategorieAutoItem();
        item->InitKategorieAutoItem(0, rule.category, nullptr);
        item->fSichtID = rule.view;
        item->PrepareNew();
        item->Save(nullptr, 0);
        ReleaseEntity(item);
        gRules.push_back(rule);
    }
    gList = new TList();
    gList->InitList();
    for (int32_t n = 0; n < kEntries; ++n) {
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, kArtGutschrift);
        entry->PrepareNew();
        entry->fStatus = 1;
        // Days stop at 28, so the date exists in all twelve months.
        entry->fBuchungsdatum = MakeDMYLong(2024, 1 + n % 12, 1 + n % 28);
        const int64_t cents = 100 + static_cast<int64_t>(next() % 250000);
        entry->SetBetragInWaehrung(kWaehrungEUR, static_cast<double>(cents));
        // Two words let one entry match rules of several categories, as "miete strom" does for the
        // rules on either word. The same word may also be drawn twice.
        const std::string purpose = std::string(kWords[next() % 10]) + " " + kWords[next() % 10];
        entry->SetVerwendungszweck(purpose);
        entry->Save(nullptr, 0);
        gEntries.push_back({entry->GetID(), purpose, cents});
        // The entry is not released here, since the list goes on using it in the timed loop.
        gList->InsertLast(entry);
    }
    scope.Commit();
}

// Each pass gets a new controller, so none of its state carries over from one mode to the next.
// Mode 2 leaves entries with split lines alone; mode 1 replaces the lines.
void Apply(int16_t mode, bool asked)
{
    auto* controller = new TKategorieAutoItemController();
    controller->InitKategorieAutoItemController(mode);
    controller->fAsked = asked;
    controller->ApplyToList(gList, false);
    controller->Free();
}

void BM_CategoryRules(benchmark::State& state)
{
    MakeDatabase();
    for (auto _ : state) {
        // The order matters: this pass meets entries without lines and writes them, which gives
        // the replacing pass something to replace.
        Apply(2, false);
        Apply(1, true);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(gEntries.size()));
}
// One iteration only, because a second would find the lines of the first and its pass in mode 2
// would have less to do.
BENCHMARK(BM_CategoryRules)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PlainSqliteRules(benchmark::State& state)
{
    MakeDatabase();
    const std::string path = benchdb::Folder() + "/plain-rules.db";
    benchdb::RemoveDatabase(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // The index on entry and category serves the NOT EXISTS test, which otherwise would search the
    // growing table for each candidate.
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL;"
                 "CREATE TABLE entries (id INTEGER PRIMARY KEY, purpose TEXT, cents INTEGER);"
                 "CREATE TABLE splits (id INTEGER PRIMARY KEY, entry INTEGER, category INTEGER, cents REAL);"
                 "CREATE INDEX splits_entry ON splits (entry, category);",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO entries VALUES (?1, ?2, ?3)", -1, &insert, nullptr);
    for (const Entry& e : gEntries) {
        sqlite3_bind_int(insert, 1, e.id);
        sqlite3_bind_text(insert, 2, e.purpose.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, e.cents);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // A copy is sorted, so gRules keeps the order in which the rules were made.
    std::vector<Rule> ordered = gRules;
    // Lowest priority number first; the stable sort keeps rules of equal priority in the order
    // they were made.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Rule& a, const Rule& b) { return a.priority < b.priority; });
    // One category a line per entry; entries that had lines before a pass
    // of the first mode are left alone.
    const char* kByWord = "INSERT INTO splits (entry, category, cents) SELECT e.id, ?1, e.cents FROM entries e"
                          " WHERE instr(lower(e.purpose), ?2) > 0 AND e.id NOT IN (SELECT entry FROM kept)"
                          " AND NOT EXISTS (SELECT 1 FROM splits s WHERE s.entry = e.id AND s.category = ?1)";
    // The limit itself does not match: with 12,300 an entry of 12,300 cents is passed over and one
    // of 12,301 gets a line. ?1 stands in two places but is bound once.
    const char* kByAmount = "INSERT INTO splits (entry, category, cents) SELECT e.id, ?1, e.cents FROM entries e"
                            " WHERE e.cents > ?2 AND e.id NOT IN (SELECT entry FROM kept)"
                            " AND NOT EXISTS (SELECT 1 FROM splits s WHERE s.entry = e.id AND s.category = ?1)";
    // Runs all rules once in a single transaction. "kept" is fixed before the first rule, so lines
    // written during the pass do not shut an entry out of later rules: "miete strom" can get a
    // line for each matching category, each with the full amount.
    auto pass = [&](bool replace) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        // The temporary table lives as long as the connection, so the one from the previous pass
        // has to go before it is created anew.
        sqlite3_exec(db, "DROP TABLE IF EXISTS kept", nullptr, nullptr, nullptr);
        // When replacing, "kept" stays empty and excludes nothing, and the old lines are deleted.
        // Otherwise it lists the entries that have lines now.
        sqlite3_exec(db,
                     replace ? "CREATE TEMP TABLE kept (entry INTEGER PRIMARY KEY); DELETE FROM splits;"
                             : "CREATE TEMP TABLE kept AS SELECT DISTINCT entry FROM splits;",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* byWord = nullptr;
        sqlite3_stmt* byAmount = nullptr;
        // Can be prepared only now, because both statements name "kept" and SQLite looks up tables
        // while preparing.
        sqlite3_prepare_v2(db, kByWord, -1, &byWord, nullptr);
        sqlite3_prepare_v2(db, kByAmount, -1, &byAmount, nullptr);
        for (const Rule& rule : ordered) {
            // The second parameter is a number in one statement and text in the other, so the
            // binding below follows the same test.
            sqlite3_stmt* statement = rule.word.empty() ? byAmount : byWord;
            sqlite3_bind_int(statement, 1, rule.category);
            if (rule.word.empty())
                sqlite3_bind_int64(statement, 2, rule.above);
            else
                sqlite3_bind_text(statement, 2, rule.word.c_str(), -1, SQLITE_TRANSIENT);
            // A single step carries out the whole INSERT ... SELECT, since it returns no rows.
            sqlite3_step(statement);
            sqlite3_reset(statement);
        }
        sqlite3_finalize(byWord);
        sqlite3_finalize(byAmount);
        // The commit belongs to the pass, so its cost is part of the measured time.
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    };
    for (auto _ : state) {
        // Same order as the controller runs: first keeping existing lines, then replacing them.
        pass(false);
        pass(true);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(gEntries.size()));
}
BENCHMARK(BM_PlainSqliteRules)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return benchratio::RunAndPrintRatio(argc, argv, "BM_CategoryRules", "BM_PlainSqliteRules",
                                        "category rules / plain SQLite", " times");
}
