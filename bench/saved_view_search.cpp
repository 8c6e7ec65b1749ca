// A saved view's search over 100,000 booked entries of four own accounts:
// one account, a date range of three years and a text row on the
// counter-party name, sorted by the amount, which the account-and-date key
// does not give; timed from the editor's search until the result's last
// row is loaded. Beside it plain SQLite runs the equivalent SELECT on an
// equivalent table indexed on account and date, in the same run.
//
// The ratio of the two times is printed after the runs.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchDatabase.h"
#include "BenchRatio.h"
#include "PlainSqlite.h"
#include "UEigenkonto.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragListen.h"
#include "UMacApp.h"
#include "UMapPopup.h"
#include "USicht.h"
#include "USichtView.h"
#include "ui/Events.h"

namespace {

constexpr int32_t kEntries = 100000;
constexpr int kAccounts = 4;
const DMYLong kFrom = MakeDMYLong(2018, 1, 1);
const DMYLong kTo = MakeDMYLong(2020, 12, 31);
// Contains-operator row on the counter-party name: "Empfänger 12",
// "Empfänger 120" to "129" and the like, about one name in ninety.
constexpr int16_t kNameColumn = 11;
constexpr int16_t kContains = 3;
const char* const kNamePart = "nger 12";
// The amount in euro: a sort value the key does not hold.
constexpr int16_t kAmountColumn = 39;
// The view's date range given by its own from and to dates.
constexpr int32_t kOwnDates = 12;

struct Row {
    int32_t id;
    int32_t account;
    int32_t date;
    int64_t cents;
    std::string name;
};

TCTreeDatabase* gDatabase = nullptr;
std::vector<int32_t> gAccountIDs;
std::vector<Row> gRows;

// Written once, before any clock runs.
void MakeDatabase()
{
    if (gDatabase)
        return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchdb::StartEntityUnits([] {
        ui::InitEventCore();
        RegisterFrameworkClasses();
        // The field types of the criteria rows are a map resource, read in
        // host order once this unit runs, as at the program's start.
        InitUMapPopup();
        InitUKontoeintrag();
        InitUSicht();
    });
    gDatabase = benchdb::OpenNewDatabase("Sichtsuche.zdb");
    TEntityStoreScope scope;
    for (int a = 0; a < kAccounts; ++a) {
        auto* account = new TEigenkonto();
        account->IEigenkonto(0, nullptr);
        account->PrepareNew();
        account->SetBezeichnung("Konto " + std::to_string(a));
        account->Save(nullptr, 0);
        gAccountIDs.push_back(account->GetID());
        ReleaseEntity(account);
    }
    for (int32_t n = 1; n <= kEntries; ++n) {
        const int16_t kind = n % 3 == 0 ? kArtGutschrift : kArtBelastung;
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kind);
        entry->PrepareNew();
        entry->fEintragsart = kind;
        entry->fStatus = 1;
        entry->fEigenkontoID = gAccountIDs[static_cast<size_t>(n % kAccounts)];
        // Ten years, every account on most days.
        entry->fBuchungsdatum = entry->fGebuchtDatum = entry->fValutaDatum =
            MakeDMYLong(2015 + n % 10, 1 + (n / 10) % 12, 1 + (n / 120) % 28);
        entry->SetBetragInWaehrung(kWaehrungEUR, static_cast<double>(100 * (1 + (n * 7919) % 4999)));
        entry->fVerwendungszweck = "Rechnung " + std::to_string(n);
        entry->SetFremdkontoName("Empf\x8A" "nger " + std::to_string(n % 1000));
        entry->Save(nullptr, 0);
        gRows.push_back({entry->GetID(), entry->fEigenkontoID, entry->fBuchungsdatum,
                         static_cast<int64_t>(std::llround(entry->GetBetrag(kWaehrungEUR))),
                         entry->GetFremdkontoName()});
        ReleaseEntity(entry);
    }
    scope.Commit();
}

void BM_SichtSuche(benchmark::State& state)
{
    MakeDatabase();
    auto* editor = new TSichtEditorView();
    editor->InitSichtEditorView(nullptr, nullptr, VPoint{0, 0}, VPoint{400, 600});
    editor->SetCriteria(gAccountIDs[1], 0, false, kTo, kFrom, 2, 0, kOwnDates);
    editor->AddRow({kNameColumn, kContains, kNamePart});
    editor->SetSortColumn(kAmountColumn, true);
    int32_t rows = 0;
    int32_t lastID = 0;
    for (auto _ : state) {
        editor->RunSearch();
        TEntityList* result = editor->GetResultList();
        rows = result ? result->GetSize() : 0;
        if (rows > 0) {
            TEntity* last = result->GetEntity(rows, 0);
            lastID = last ? last->GetID() : 0;
            ReleaseEntity(last);
        }
    }
    state.counters["rows"] = rows;
    state.counters["key"] = editor->LastRange().key.indexOffset;
    editor->Free();
    if (rows == 0 || lastID == 0)
        state.SkipWithError("the search listed nothing");
}
BENCHMARK(BM_SichtSuche)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SqliteSelect(benchmark::State& state)
{
    MakeDatabase();
    benchdb::PlainSqlite db("plain-sichtsuche.db");
    db.Exec("CREATE TABLE entries (id INTEGER PRIMARY KEY, account INTEGER, day INTEGER, cents INTEGER, name TEXT);"
            "CREATE INDEX entries_account_day ON entries (account, day);");
    db.Exec("BEGIN");
    if (sqlite3_stmt* insert = db.Prepare("INSERT INTO entries VALUES (?1, ?2, ?3, ?4, ?5)")) {
        for (const Row& row : gRows) {
            sqlite3_bind_int(insert, 1, row.id);
            sqlite3_bind_int(insert, 2, row.account);
            sqlite3_bind_int(insert, 3, row.date);
            sqlite3_bind_int64(insert, 4, row.cents);
            sqlite3_bind_text(insert, 5, row.name.data(), static_cast<int>(row.name.size()), SQLITE_STATIC);
            if (!db.StepDone(insert))
                break;
        }
        sqlite3_finalize(insert);
    }
    db.Exec("COMMIT");
    sqlite3_stmt* select = db.Prepare("SELECT id, name, cents, day FROM entries"
                                      " WHERE account = ?1 AND day BETWEEN ?2 AND ?3 AND name LIKE ?4"
                                      " ORDER BY cents, day");
    if (!select) {
        state.SkipWithError(db.Error().c_str());
        return;
    }
    const std::string pattern = std::string("%") + kNamePart + "%";
    sqlite3_bind_int(select, 1, gAccountIDs[1]);
    sqlite3_bind_int(select, 2, kFrom);
    sqlite3_bind_int(select, 3, kTo);
    sqlite3_bind_text(select, 4, pattern.c_str(), -1, SQLITE_STATIC);
    int32_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        if (!db.ReadAll(select, [&rows](sqlite3_stmt* row) {
                benchmark::DoNotOptimize(sqlite3_column_int(row, 0));
                benchmark::DoNotOptimize(sqlite3_column_text(row, 1));
                ++rows;
            })) {
            state.SkipWithError(db.Error().c_str());
            break;
        }
    }
    sqlite3_finalize(select);
    state.counters["rows"] = rows;
}
BENCHMARK(BM_SqliteSelect)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return benchratio::RunAndPrintRatio(argc, argv, "BM_SichtSuche", "BM_SqliteSelect",
                                        "saved-view search / plain SQLite SELECT", " times");
}
