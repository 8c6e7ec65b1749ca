// Filing the due orders of 100,000 pending entries into the pending-order
// hierarchy of one execution (way, own account, kind, order type, date,
// currency, then the order of collection), beside plain SQLite reading the
// same entries back in the same order through an index on the same key.
// The entries are made before the clock runs.
//
// In the same run: the execution command booking a collective order of
// 10,000 stored orders that the bank accepted as a whole (a new collective
// entry, each order marked executed as its item), beside plain SQLite
// storing the collective's row and rewriting the 10,000 orders' rows in one
// transaction. The orders are stored before the clock runs.
//
// The ratios of the two pairs' times are printed after the runs.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchDatabase.h"
#include "BenchRatio.h"
#include "UAusfuehrHierItem.h"
#include "UAusfuehrungCommand.h"
#include "UCTreeDatabase.h"
#include "UEntity.h"
#include "UKontoeintrag.h"
#include "UKontoeintragSpeicher.h"
#include "UNumbers.h"
#include "UWaehrungCode.h"

namespace {

constexpr int32_t kEntries = 100000;
constexpr int32_t kItems = 10000;
// The dates of KeyOf run no further than 15 January 2026, so no entry lies after this day and the
// date condition of the query keeps all 100,000.
constexpr DMYLong kToday = MakeDMYLong(2026, 1, 15);

// The fields stand in the sequence in which the hierarchy files. KeyOf fills them by position, so
// moving one here means moving its value there.
struct Key {
    int32_t way, account, kind, type, date;
    uint32_t currency;
};

// Both sides take their keys from here, so they order the same data. For n = 18 the key is way 3,
// account 19, kind 11, type 38, 4 January, EUR; n = 34 has USD, as it is a multiple of 17.
Key KeyOf(int32_t n)
{
    // The two tables are read with the same index, so a kind always comes with the type below it:
    // kind 9 with type 34, for example.
    static const int16_t kinds[] = {2, 3, 9, 11, 20};
    static const int16_t types[] = {1, 4, 34, 38, 0};
    const int k = n % 5;
    const int32_t type = types[k];
    // Only types 4 and 38 carry a date. The others get 0, which sorts before any real date and
    // also passes the query's date condition.
    const bool dated = type == 4 || type == 38;
    return {1 + n % 4, 1 + n % 50, kinds[k], type, dated ? MakeDMYLong(2026, 1, 1 + n % 15) : 0,
            n % 17 == 0 ? TextToWaehrungCode("USD") : kWaehrungEUR};
}

// The entries exist in memory only and are never saved, so the hierarchy benchmark needs no
// database. The caller owns them and has to release them.
std::vector<TKontoeintrag*> MakeEntries()
{
    benchdb::StartEntityUnits([] { InitUKontoeintrag(); });
    std::vector<TKontoeintrag*> entries;
    entries.reserve(kEntries);
    for (int32_t n = 0; n < kEntries; ++n) {
        const Key key = KeyOf(n);
        // IDs start at 1 and equal those of the SQLite rows, so the last sort column is the same
        // on both sides.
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
        // Building, flattening and freeing the tree all count towards the time. The entries are
        // released only after the loop, because each new tree is filled with the same ones.
        TAusfuehrHierItemList* tree = NewAusfuehrHierarchie();
        for (TKontoeintrag* entry : entries)
            tree->AddEntry(entry);
        // The flat list is the counterpart of the ID list that the query fills. Its size is
        // reported, so a lost entry would show in the counter.
        filed = FlatEntries(tree).size();
        tree->Free();
    }
    for (TKontoeintrag* entry : entries)
        ReleaseEntity(entry);
    state.counters["filed"] = static_cast<double>(filed);
    state.SetItemsProcessed(state.iterations() * kEntries);
}
// The number of passes is left to the library here, unlike the booking pair below, whose costly
// setup is held to two passes.
BENCHMARK(BM_HierarchyOfDueOrders)->Unit(benchmark::kMillisecond);

void BM_PlainSqliteDueOrders(benchmark::State& state)
{
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    // The index holds the ORDER BY columns in the same sequence, so SQLite can read the rows in
    // order without sorting. It also holds the date and the ID, so the table itself need not be
    // read.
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
        // SQLite counts its parameters from 1, so value i goes to parameter i + 1.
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
        // The IDs are collected and not just counted, so this side also ends with the whole
        // sequence in memory.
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

// A pending domestic collective transfer item of the order of `n`.
void FillItem(TKontoeintrag* order, int32_t n)
{
    // Both booking benchmarks fill their orders here, so the command and SQLite book the same
    // items.
    order->fAuftragsart = 3;
    order->fStatus = 4;
    order->fEigenkontoName = "Girokonto";
    order->fFremdBankcode = "37050198";
    order->fFremdKontonummer = std::to_string(1000000 + n);
    order->fFremdkontoName = "Empfaenger " + std::to_string(n);
    order->fVerwendungszweck = "Rechnung " + std::to_string(n);
    order->SetWaehrung(kWaehrungEUR);
    // Runs from 100 to 100,000; n = 1 gives 200. The 10,000 items sum to 500,500,000, which is
    // what booked_eur shows when each order has been booked.
    order->fBetragEUR = 100.0 * (1 + n % 1000);
}

void BM_CommandBooksCollective(benchmark::State& state)
{
    benchdb::StartEntityUnits([] { InitUKontoeintrag(); });
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TCTreeDatabase* database = benchdb::OpenNewDatabase("Sammelbuchung.zdb");
        std::vector<TKontoeintrag*> orders;
        orders.reserve(kItems);
        {
            // The orders are stored in one scope that ends before the clock starts, so the command
            // finds them saved and their cost stays out of the result.
            TEntityStoreScope scope;
            for (int32_t n = 1; n <= kItems; ++n) {
                TKontoeintrag* order = NewKontoeintrag(kKontoeintragType, 0, 2);
                order->PrepareNew();
                FillItem(order, n);
                order->Save(nullptr, 0);
                orders.push_back(order);
            }
            scope.Commit();
        }
        // Made with the clock stopped and used for one booking; each pass gets its own command.
        auto* command = static_cast<TAusfuehrungsCommand*>(NewObjectOfClass(&TAusfuehrungsCommand::ClassRef()));
        state.ResumeTiming();
        // No store scope is opened around this call, so how the changes are grouped is up to the
        // command and belongs to what is measured.
        command->BookSammelauftrag(orders, "Sammelueberweisung 10000 Posten", kWaehrungEUR, "ausgefuehrt", "",
                                   kToday);
        state.PauseTiming();
        // Set back in each pass, or the second would add its orders to those of the first.
        total = 0;
        for (TKontoeintrag* order : orders) {
            // An order counts as booked once it names a collective. One that was left out lowers
            // the total and so shows in the counter.
            if (order->fSammlerID != 0)
                total += order->fBetragEUR;
            ReleaseEntity(order);
        }
        command->Free();
        database->Free();
        state.ResumeTiming();
    }
    state.counters["booked_eur"] = total;
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_CommandBooksCollective)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PlainSqliteBooksCollective(benchmark::State& state)
{
    benchdb::StartEntityUnits([] { InitUKontoeintrag(); });
    // The images before and after, made before the clock runs.
    std::vector<std::vector<uint8_t>> pendingImages;
    std::vector<std::vector<uint8_t>> bookedImages;
    for (int32_t n = 1; n <= kItems; ++n) {
        TKontoeintrag* order = NewKontoeintrag(kKontoeintragType, n + 1, 2);
        FillItem(order, n);
        pendingImages.emplace_back(kKontoeintragRecordLength);
        // The pending image is taken before the account-book date, the collective's ID and the
        // position are set; the second image of the same order then holds all three.
        order->WriteRecord(pendingImages.back().data());
        order->fKontobuchDatum = kToday;
        order->fSammlerID = 1;
        order->fPosition = n;
        bookedImages.emplace_back(kKontoeintragRecordLength);
        order->WriteRecord(bookedImages.back().data());
        ReleaseEntity(order);
    }
    // Takes ID 1, which the orders leave free by starting at 2. Its image is written once and
    // reused in each pass, since nothing in it changes.
    TKontoeintrag* collective = NewKontoeintrag(kKontobuchEintragType, 1, 16);
    collective->fKontobuchDatum = kToday;
    std::vector<uint8_t> collectiveImage(kKontoeintragRecordLength);
    collective->WriteRecord(collectiveImage.data());
    ReleaseEntity(collective);
    int booked = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = benchdb::Folder() + "/plain-collective.db";
        benchdb::RemoveDatabase(path);
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        // Pending and booked orders share one table here, so booking is an UPDATE and not a delete
        // and an insert. The index on sammler and position has to move each row, for n = 5 from
        // (0, 0) to (1, 5).
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                     "CREATE TABLE entries (id INTEGER PRIMARY KEY, sammler INTEGER, position INTEGER,"
                     " image BLOB NOT NULL);"
                     "CREATE INDEX items ON entries (sammler, position);",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* add = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO entries VALUES (?1, 0, 0, ?2)", -1, &add, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int32_t n = 1; n <= kItems; ++n) {
            sqlite3_bind_int(add, 1, n + 1);
            sqlite3_bind_blob(add, 2, pendingImages[size_t(n - 1)].data(), kKontoeintragRecordLength, SQLITE_STATIC);
            sqlite3_step(add);
            sqlite3_reset(add);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_finalize(add);
        state.ResumeTiming();
        // From here to the last finalize is the measured part: preparing the statements, one
        // insert, 10,000 updates and the commit.
        sqlite3_stmt* insert = nullptr;
        sqlite3_stmt* update = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO entries VALUES (1, 0, 0, ?1)", -1, &insert, nullptr);
        // The parameters are numbered, so the bind calls go by number and not by place in the
        // text: ?1 is the ID although it comes last.
        sqlite3_prepare_v2(db, "UPDATE entries SET sammler = 1, position = ?2, image = ?3 WHERE id = ?1", -1, &update,
                           nullptr);
        // One transaction for the collective and its items, so the log is synced once for the
        // commit and not once for each order.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_bind_blob(insert, 1, collectiveImage.data(), kKontoeintragRecordLength, SQLITE_STATIC);
        sqlite3_step(insert);
        for (int32_t n = 1; n <= kItems; ++n) {
            sqlite3_bind_int(update, 1, n + 1);
            sqlite3_bind_int(update, 2, n);
            sqlite3_bind_blob(update, 3, bookedImages[size_t(n - 1)].data(), kKontoeintragRecordLength, SQLITE_STATIC);
            sqlite3_step(update);
            sqlite3_reset(update);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_finalize(insert);
        sqlite3_finalize(update);
        state.PauseTiming();
        sqlite3_stmt* count = nullptr;
        // A check outside the measured time. The collective's own row has sammler 0 and isn't
        // counted, so a full booking gives 10,000.
        sqlite3_prepare_v2(db, "SELECT count(*) FROM entries WHERE sammler = 1", -1, &count, nullptr);
        if (sqlite3_step(count) == SQLITE_ROW)
            booked = sqlite3_column_int(count, 0);
        sqlite3_finalize(count);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["booked"] = booked;
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_PlainSqliteBooksCollective)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    // Takes the library's own flags out of argc and argv, so it has to come before the run.
    benchmark::Initialize(&argc, argv);
    // Passed to the run in place of the standard reporter, since the times of both pairs are asked
    // from it afterwards by name.
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ratio = [&](const char* first, const char* second, const char* label) {
        const double a = reporter.TimeOf(first);
        const double b = reporter.TimeOf(second);
        // Prints nothing unless both times are above zero, which also rules out a division by
        // zero. 30 ms against 20 ms would print 1.50, so a value above 1 means the first side took
        // longer.
        if (a > 0 && b > 0)
            std::printf("%s: %.2f (time ratio)\n", label, a / b);
    };
    // The names have to match the registered functions, and the entity side comes first because it
    // is the numerator.
    ratio("BM_HierarchyOfDueOrders", "BM_PlainSqliteDueOrders", "hierarchy / plain SQLite");
    ratio("BM_CommandBooksCollective", "BM_PlainSqliteBooksCollective", "collective booking / plain SQLite");
    benchmark::Shutdown();
    return 0;
}
