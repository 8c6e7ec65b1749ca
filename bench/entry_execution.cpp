// Orders executed into one collective entry: 10,000 stored orders (made
// before the clock runs) are each marked executed with the collective
// entry of the account book, which moves the order's record from data file
// 50 to 67 and corrects the collective entry's amounts at every order, all
// in one outer store scope; beside plain SQLite deleting each order's
// image, inserting its account-book image and rewriting the collective
// entry's image in one transaction.
//
// The ratio of the two times is printed after the runs.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "BenchDatabase.h"
#include "BenchRatio.h"
#include "UCTreeDatabase.h"
#include "UEntity.h"
#include "UKontoeintrag.h"
#include "UKontoeintragSpeicher.h"
#include "USystemGlue.h"

namespace {

constexpr int32_t kOrders = 10000;
// Serves as booking date of the orders and as account-book date of the collective on both sides,
// so the stored records carry the same day.
constexpr DMYLong kExecuted = MakeDMYLong(2024, 3, 15);

void StartUnits()
{
    benchdb::StartEntityUnits([] { InitUKontoeintrag(); });
}

// Both benchmarks fill their orders here, which keeps the two workloads alike. The account numbers
// run from 1000001 to 1010000, so no two orders share one.
void FillOrder(TKontoeintrag* order, int32_t n)
{
    order->fEigenBankcode = "37040044";
    order->fEigenKontonummer = "532013000";
    order->fEigenkontoName = "Girokonto";
    order->fFremdBankcode = "37050198";
    order->fFremdKontonummer = std::to_string(1000000 + n);
    order->fFremdkontoName = "Empfaenger " + std::to_string(n);
    order->fVerwendungszweck = "Rechnung " + std::to_string(n);
    // Amounts run from 100 to 100,000 and are never zero: n = 999 gives 100,000 and n = 1000 gives
    // 100. Over 10,000 orders each multiplier from 1 to 1000 comes ten times, so the amounts sum
    // to 500,500,000.
    order->fBetragEUR = 100.0 * (1 + n % 1000);
    order->fBetragDM = RoundDouble(order->fBetragEUR * 1.95583);
    order->fBuchungsdatum = kExecuted;
}

// Each pass sets up its own database, collective and orders with the clock stopped, then times
// just the marking. The order objects stay in memory between the two steps, so the timed part
// doesn't have to load them first.
void BM_OrdersExecutedIntoOneCollective(benchmark::State& state)
{
    StartUnits();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TCTreeDatabase* database = benchdb::OpenNewDatabase("Ausfuehrung.zdb");
        TKontoeintrag* collective = NewKontoeintrag(kKontobuchEintragType, 0, 16);
        collective->PrepareNew();
        collective->fKontobuchDatum = kExecuted;
        // The collective is saved before any order is marked, so the marking works with an entry
        // that is already stored.
        collective->Save(nullptr, 0);
        std::vector<TKontoeintrag*> orders;
        orders.reserve(kOrders);
        {
            // One scope for the 10,000 saves. The inner block ends it before the clock starts
            // again, so none of its work runs over into the measurement.
            TEntityStoreScope scope;
            for (int32_t n = 1; n <= kOrders; ++n) {
                TKontoeintrag* order = NewKontoeintrag(kKontoeintragType, 0, 2);
                order->PrepareNew();
                FillOrder(order, n);
                order->Save(nullptr, 0);
                orders.push_back(order);
            }
            scope.Commit();
        }
        state.ResumeTiming();
        {
            // The marking and its commit are timed together; leaving the commit out would hide the
            // cost of writing the changes.
            TEintragSpeicherScope scope;
            int32_t n = 0;
            // The orders get the running numbers 1 to 10,000 in the sequence in which they were
            // made.
            for (TKontoeintrag* order : orders)
                order->MarkiereAusgefuehrt(collective, ++n, kExecuted, "", "");
            scope.Commit();
        }
        state.PauseTiming();
        // Read before the collective is released. The plain side reports a counter of the same
        // name, so the two totals can be held against each other.
        total = collective->fBetragEUR;
        // The entries are released while their database still exists; it is freed last.
        for (TKontoeintrag* order : orders)
            ReleaseEntity(order);
        ReleaseEntity(collective);
        database->Free();
        // Pausing and resuming have to alternate, so a pass ends with the clock running, just as
        // it began.
        state.ResumeTiming();
    }
    state.counters["collective_eur"] = total;
    state.SetItemsProcessed(state.iterations() * kOrders);
}
BENCHMARK(BM_OrdersExecutedIntoOneCollective)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PlainSqliteOrdersExecuted(benchmark::State& state)
{
    StartUnits();
    // The images the entity layer stores, made before the clock runs: each
    // order as an order and as an account-book entry of the collective.
    std::vector<std::vector<uint8_t>> orderImages;
    std::vector<std::vector<uint8_t>> bookImages;
    // The collective has ID 1 here and the orders take n + 1, so 2 to 10,001. The fixed 1 in the
    // SQL texts and in fSammlerID below refers to it.
    TKontoeintrag* collective = NewKontoeintrag(kKontobuchEintragType, 1, 16);
    collective->fKontobuchDatum = kExecuted;
    for (int32_t n = 1; n <= kOrders; ++n) {
        TKontoeintrag* order = NewKontoeintrag(kKontoeintragType, n + 1, 2);
        FillOrder(order, n);
        // WriteRecord is given a pointer and no length, so the buffer has to hold a full record
        // beforehand.
        orderImages.emplace_back(kKontoeintragRecordLength);
        order->WriteRecord(orderImages.back().data());
        // The same object gives both images. The first has to be written before these three fields
        // change, or the pending order would already look booked.
        order->fKontobuchDatum = kExecuted;
        order->fSammlerID = 1;
        order->fPosition = n * 1000;
        bookImages.emplace_back(kKontoeintragRecordLength);
        order->WriteRecord(bookImages.back().data());
        ReleaseEntity(order);
    }
    std::vector<uint8_t> collectiveImage(kKontoeintragRecordLength);
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = benchdb::Folder() + "/plain-execution.db";
        // Clears away the database of the pass before, as the tables and the rows with their fixed
        // IDs can be created just once.
        benchdb::RemoveDatabase(path);
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        // With the write-ahead log and full synchronisation SQLite syncs the log at each commit,
        // so the timed transaction pays for durable storage. The two indexes make each delete and
        // insert update an index as well.
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                     "CREATE TABLE orders (id INTEGER PRIMARY KEY, sammler INTEGER, image BLOB NOT NULL);"
                     "CREATE TABLE book (id INTEGER PRIMARY KEY, sammler INTEGER, image BLOB NOT NULL);"
                     "CREATE INDEX os ON orders (sammler, id); CREATE INDEX bs ON book (sammler, id);",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* add = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO orders (id, sammler, image) VALUES (?1, 0, ?2)", -1, &add, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int32_t n = 1; n <= kOrders; ++n) {
            sqlite3_bind_int(add, 1, n + 1);
            // SQLITE_STATIC makes SQLite use the bytes in place without a copy. That holds because
            // the image vectors no longer change and outlive the statement.
            sqlite3_bind_blob(add, 2, orderImages[size_t(n - 1)].data(), kKontoeintragRecordLength, SQLITE_STATIC);
            sqlite3_step(add);
            sqlite3_reset(add);
        }
        sqlite3_finalize(add);
        // The object keeps its sums from the pass before. Without the reset the second pass would
        // start from the first one's total and end at double the amount.
        collective->fBetragDM = 0;
        collective->fBetragEUR = 0;
        collective->WriteRecord(collectiveImage.data());
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_stmt* insertCollective = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO book (id, sammler, image) VALUES (1, 0, ?1)", -1, &insertCollective,
                           nullptr);
        sqlite3_bind_blob(insertCollective, 1, collectiveImage.data(), kKontoeintragRecordLength, SQLITE_STATIC);
        sqlite3_step(insertCollective);
        sqlite3_finalize(insertCollective);
        state.ResumeTiming();
        // Preparing the three statements is part of the measured time, but it happens once per
        // pass and not once per order.
        sqlite3_stmt* remove = nullptr;
        sqlite3_stmt* insert = nullptr;
        sqlite3_stmt* rewrite = nullptr;
        sqlite3_prepare_v2(db, "DELETE FROM orders WHERE id = ?1", -1, &remove, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO book (id, sammler, image) VALUES (?1, 1, ?2)", -1, &insert, nullptr);
        sqlite3_prepare_v2(db, "UPDATE book SET image = ?1 WHERE id = 1", -1, &rewrite, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int32_t n = 1; n <= kOrders; ++n) {
            // The vector counts from 0 and the rows from 2: n = 1 takes image 0 and moves row 2.
            const auto& image = bookImages[size_t(n - 1)];
            sqlite3_bind_int(remove, 1, n + 1);
            sqlite3_step(remove);
            sqlite3_reset(remove);
            sqlite3_bind_int(insert, 1, n + 1);
            sqlite3_bind_blob(insert, 2, image.data(), kKontoeintragRecordLength, SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            double eur = 0;
            // Copied byte by byte, because neither 1090 nor 516 is a multiple of 8 and a double
            // must not be read through a misaligned pointer. Both offsets are tied to the record
            // layout that WriteRecord produces.
            std::memcpy(&eur, image.data() + 1090, sizeof eur);
            double dm = 0;
            std::memcpy(&dm, image.data() + 516, sizeof dm);
            // The collective carries the opposite sign of its items: amounts of 200 and 300 take
            // it from 0 to -200 and then to -500.
            collective->fBetragEUR -= eur;
            collective->fBetragDM -= dm;
            // The one buffer is overwritten for each order. This is possible because the UPDATE
            // that used it has been stepped and reset by then.
            collective->WriteRecord(collectiveImage.data());
            sqlite3_bind_blob(rewrite, 1, collectiveImage.data(), kKontoeintragRecordLength, SQLITE_STATIC);
            sqlite3_step(rewrite);
            sqlite3_reset(rewrite);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        // The statements have to be finalized before sqlite3_close, which refuses to close a
        // connection that still has some.
        sqlite3_finalize(remove);
        sqlite3_finalize(insert);
        sqlite3_finalize(rewrite);
        state.PauseTiming();
        total = collective->fBetragEUR;
        sqlite3_close(db);
        state.ResumeTiming();
    }
    ReleaseEntity(collective);
    state.counters["collective_eur"] = total;
    state.SetItemsProcessed(state.iterations() * kOrders);
}
BENCHMARK(BM_PlainSqliteOrdersExecuted)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    // The benchmarks are found by these names, so renaming one of the functions means changing its
    // string here too.
    return benchratio::RunAndPrintRatio(argc, argv, "BM_OrdersExecutedIntoOneCollective", "BM_PlainSqliteOrdersExecuted",
                                        "entries executed / plain SQLite", "");
}
