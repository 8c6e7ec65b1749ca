// The payee completion's filter over 20,000 counter-party accounts, one
// keystroke at a time as the user types two surnames: a common beginning
// with more than 100 matches (each key rebuilds the list from the stored
// records) that narrows to a few (each key narrows the kept ids). Beside it
// plain SQLite answering each keystroke with LIKE over the same names,
// ordered by name, from a table with an index on the name.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "BenchDatabase.h"
#include "BenchRatio.h"
#include "UBank.h"
#include "UFremdkonto.h"
#include "UFremdkontoEditText.h"
#include "UKonto.h"

namespace {

constexpr int kAccounts = 20000;
const char* const kSurnames[] = {"Schmidt", "Schneider", "Schulz", "Schäfer", "Meier", "Müller", "Becker",
                                 "Hoffmann", "Wagner", "Koch", "Richter", "Klein", "Wolf", "Neumann"};
const char* const kFirstNames[] = {"Anna", "Bernd", "Clara", "Dieter", "Eva", "Frank", "Greta", "Hans"};
// Typed one key at a time: "sch" has thousands of matches, "schmidt a"
// a few.
const char* const kTyped[] = {"sch", "schm", "schmi", "schmid", "schmidt", "schmidt ", "schmidt a"};

std::string Holder(int n)
{
    return std::string(kSurnames[n % 14]) + " " + kFirstNames[(n / 14) % 8] + " " + std::to_string(n);
}

TCTreeDatabase* Database()
{
    static TCTreeDatabase* database = [] {
        benchdb::StartEntityUnits([] {
            InitUBank();
            InitUKonto();
            InitUFremdkonto();
        });
        TCTreeDatabase* opened = benchdb::OpenNewDatabase("Fremdkonten.zdb");
        for (int n = 1; n <= kAccounts; ++n) {
            auto* konto = new TFremdkonto();
            konto->IFremdkonto(0, nullptr);
            konto->PrepareNew();
            konto->SetBezeichnung("Konto " + std::to_string(n));
            konto->SetInhaber(Holder(n));
            konto->SetBankKennung("37040044");
            konto->SetKontonummer(std::to_string(100000 + n));
            konto->Save(nullptr, 0);
            ReleaseEntity(konto);
        }
        return opened;
    }();
    return database;
}

sqlite3* Plain()
{
    static sqlite3* db = [] {
        sqlite3* plain = nullptr;
        sqlite3_open((benchdb::Folder() + "/payees.db").c_str(), &plain);
        sqlite3_exec(plain, "CREATE TABLE payees (id INTEGER PRIMARY KEY, name TEXT); CREATE INDEX byName ON payees(name);",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(plain, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(plain, "INSERT INTO payees VALUES (?1, ?2)", -1, &insert, nullptr);
        for (int n = 1; n <= kAccounts; ++n) {
            const std::string name = Holder(n);
            sqlite3_bind_int(insert, 1, n);
            sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(plain, "COMMIT", nullptr, nullptr, nullptr);
        return plain;
    }();
    return db;
}

void BM_CompletionFilter(benchmark::State& state)
{
    Database();
    auto* list = new TFremdkontoMatchingList();
    list->InitFremdkontoMatchingList();
    int64_t last = 0;
    for (auto _ : state) {
        list->SetFilter("");
        for (const char* typed : kTyped)
            list->SetFilter(typed);
        last = list->GetSize();
    }
    state.counters["matches"] = static_cast<double>(last);
    list->Free();
}
BENCHMARK(BM_CompletionFilter)->Unit(benchmark::kMillisecond);

void BM_SQLiteLike(benchmark::State& state)
{
    sqlite3* plain = Plain();
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(plain, "SELECT id FROM payees WHERE name LIKE ?1 ORDER BY name", -1, &query, nullptr);
    int64_t last = 0;
    for (auto _ : state) {
        for (const char* typed : kTyped) {
            const std::string pattern = std::string("%") + typed + "%";
            sqlite3_bind_text(query, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
            std::vector<int> ids;
            while (sqlite3_step(query) == SQLITE_ROW)
                ids.push_back(sqlite3_column_int(query, 0));
            sqlite3_reset(query);
            last = static_cast<int64_t>(ids.size());
        }
    }
    state.counters["matches"] = static_cast<double>(last);
    sqlite3_finalize(query);
}
BENCHMARK(BM_SQLiteLike)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return benchratio::RunAndPrintRatio(argc, argv, "BM_CompletionFilter", "BM_SQLiteLike",
                                        "completion filter / SQLite LIKE", " (time per word typed)");
}
