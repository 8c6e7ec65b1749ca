// The automatic pairing of a reconciliation: both passes (by level and by
// strict score) for 1,000, 10,000 and 100,000 downloaded bookings against a
// tenth as many orders, beside plain SQLite joining the same rows by signed
// cents within the date window, in the same run. The ratio of each pass to
// the join is printed per size: work that grows with bookings × orders
// shows as a ratio that grows tenfold from one size to the next.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "AbgleichTestEintrag.h"
#include "BenchRatio.h"

namespace {

using namespace abgleichtest;

constexpr DMYLong kStart = MakeDMYLong(2024, 1, 2);

// Bookings with amounts that repeat now and then, names and purposes from
// small pools; every tenth has the order a user typed for it.
struct Data {
    std::vector<TestEintrag> bookings, orders;
    DMYLong runDate = 0;
};

const Data& MakeData(int64_t size)
{
    static std::map<int64_t, Data> made;
    Data& d = made[size];
    if (!d.bookings.empty())
        return d;
    std::mt19937 random(121);
    const char* names[] = {"STADTWERKE NORD", "KRAUSE IMMOBILIEN", "VERSICHERUNG AG", "MUELLER GMBH", "SCHMIDT"};
    for (int64_t i = 0; i < size; ++i) {
        const DMYLong booked = AddToDate(int32_t(i * 365 / size), 0, 0, kStart, false);
        const double amount = -double(1 + random() % 200000) / 100;
        TestEintrag b = Buchung(int32_t(i + 1), amount, booked, 8);
        b.name = names[random() % 5];
        b.zweck = "RECHNUNG " + std::to_string(random() % 100000) + " KUNDE " + std::to_string(i % 977);
        d.bookings.push_back(b);
        d.runDate = std::max(d.runDate, booked);
    }
    for (int64_t i = 0; i < size; i += 10) {
        const TestEintrag& b = d.bookings[size_t(i)];
        TestEintrag o = Auftrag(int32_t(1000000 + i), b.amount, AddToDate(-1, 0, 0, b.bookingDate, false),
                                b.bookingDate);
        o.name = b.name;
        o.zweck = b.zweck;
        d.orders.push_back(o);
    }
    return d;
}

template <bool ByLevel>
void BM_Pairing(benchmark::State& state)
{
    Data data = MakeData(state.range(0));
    size_t paired = 0;
    for (auto _ : state) {
        ReleaseAbgleichHelper();
        TestSicht view;
        view.runDate = data.runDate;
        view.stufe = 4;
        for (TestEintrag& b : data.bookings)
            view.buchungen.push_back(&b);
        for (TestEintrag& o : data.orders)
            view.eintraege.push_back(&o);
        std::vector<AbgleichEintrag*> bookings, entries;
        if (ByLevel)
            AutoPairByLevel(view, bookings, entries);
        else
            AutoPairByScore(view, bookings, entries);
        paired = entries.size();
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["paired"] = double(paired);
    ReleaseAbgleichHelper();
}

int64_t Cents(double amount) { return std::llround(amount * 100); }

// The same rows in SQLite, joined by signed cents and the window of the
// level pass (booked from the order's pending date on, at most 6 days
// after its due date).
void BM_PlainSqliteJoin(benchmark::State& state)
{
    const Data& data = MakeData(state.range(0));
    size_t pairs = 0;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db,
                     "CREATE TABLE b(row INTEGER, cents INTEGER, day INTEGER);"
                     "CREATE TABLE o(row INTEGER, cents INTEGER, pending INTEGER, due INTEGER);"
                     "BEGIN",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO b VALUES(?,?,?)", -1, &insert, nullptr);
        for (size_t i = 0; i < data.bookings.size(); ++i) {
            const TestEintrag& b = data.bookings[i];
            sqlite3_bind_int64(insert, 1, int64_t(i + 1));
            sqlite3_bind_int64(insert, 2, Cents(b.amount));
            sqlite3_bind_int64(insert, 3, DaysBetween(kStart, b.bookingDate));
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_prepare_v2(db, "INSERT INTO o VALUES(?,?,?,?)", -1, &insert, nullptr);
        for (size_t i = 0; i < data.orders.size(); ++i) {
            const TestEintrag& o = data.orders[i];
            sqlite3_bind_int64(insert, 1, int64_t(i + 1));
            sqlite3_bind_int64(insert, 2, Cents(o.amount));
            sqlite3_bind_int64(insert, 3, DaysBetween(kStart, o.pendingDate));
            sqlite3_bind_int64(insert, 4, DaysBetween(kStart, o.dueDate));
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "CREATE INDEX bc ON b(cents, day); COMMIT", nullptr, nullptr, nullptr);
        sqlite3_stmt* join = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT o.row, b.row FROM o JOIN b ON b.cents = o.cents "
                           "AND b.day BETWEEN o.pending AND o.due + 6 ORDER BY o.row, b.row",
                           -1, &join, nullptr);
        pairs = 0;
        while (sqlite3_step(join) == SQLITE_ROW)
            ++pairs;
        sqlite3_finalize(join);
        sqlite3_close(db);
    }
    state.counters["pairs"] = double(pairs);
}

BENCHMARK(BM_Pairing<true>)->Name("BM_PairByLevel")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pairing<false>)->Name("BM_PairByScore")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSqliteJoin)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    InitUNumbers();
    benchmark::Initialize(&argc, argv);
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* size : {"1000", "10000", "100000"}) {
        const double join = reporter.TimeOf("BM_PlainSqliteJoin/" + std::string(size));
        for (const char* pass : {"BM_PairByLevel", "BM_PairByScore"}) {
            const double ours = reporter.TimeOf(std::string(pass) + "/" + size);
            if (ours > 0 && join > 0)
                std::printf("%s against the SQLite join, %s bookings: %.2f\n", pass, size, ours / join);
        }
    }
    benchmark::Shutdown();
    return 0;
}
