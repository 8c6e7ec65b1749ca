// The figures of the main window over a database of 100,000 orders kept
// outside the account books: the count and the two sums of the orders due
// by today (read as the window reads them, in steps of 500) and the total
// of the own accounts, until all are current; beside plain SQLite reading
// the same record images over an index of the same date key and summing
// the same amounts.
//
// The ratio of the two times is printed after the runs.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "BenchDatabase.h"
#include "BenchRatio.h"
#include "PlainImageTable.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragDienste.h"
#include "UMainDBWindow.h"

namespace {

constexpr int32_t kOrders = 100000;
const DMYLong kToday = MakeDMYLong(2024, 6, 30);
// Offsets in the entry record image, for the plain reading.
constexpr int32_t kKindOffset = 6;
constexpr int32_t kDateOffset = 528;
constexpr int32_t kFlags2Offset = 1002;
constexpr uint16_t kLockedBit = 0x1000;
constexpr int32_t kAmountOffset = 1090;

// Order n: due on a day of the first half of 2024, one in ten only in
// 2025; every seventh locked, every third a debit in.
void FillOrder(TKontoeintrag* order, int32_t n)
{
    order->fEintragsart = n % 3 == 0 ? kArtLastschrift : kArtUeberweisung;
    order->fBuchungsdatum = n % 10 == 0 ? MakeDMYLong(2025, 1 + n % 12, 1 + n % 28)
                                        : MakeDMYLong(2024, 1 + n % 6, 1 + n % 28);
    order->fGesperrt = n % 7 == 0;
    order->fBetragEUR = 100.0 * (1 + n % 997);
    order->fBetragDM = order->fBetragEUR * 1.95583;
}

TCTreeDatabase* gOrders = nullptr;
std::vector<std::vector<uint8_t>> gImages;

// The orders are written once, before any clock runs.
void MakeOrders()
{
    if (gOrders)
        return;
    benchdb::StartEntityUnits([] { InitUKontoeintrag(); });
    gOrders = benchdb::OpenNewDatabase("Auftraege.zdb");
    TEntityStoreScope scope;
    for (int32_t n = 1; n <= kOrders; ++n) {
        TKontoeintrag* order = NewKontoeintrag(kKontoeintragType, 0, kArtUeberweisung);
        order->PrepareNew();
        FillOrder(order, n);
        order->Insert(0);
        gImages.emplace_back(kKontoeintragRecordLength);
        order->WriteRecord(gImages.back().data());
        ReleaseEntity(order);
    }
    scope.Commit();
}

struct Figures {
    int32_t count = 0;
    double outgoing = 0, incoming = 0, total = 0;
};

void BM_MainWindowFigures(benchmark::State& state)
{
    MakeOrders();
    Figures figures;
    for (auto _ : state) {
        StoredMainWindowSources sources;
        figures = Figures{};
        const int32_t due = sources.CountDueOrders(kToday);
        for (int32_t start = 0; start < due; start += kDueSumChunk) {
            const int32_t end = std::min(start + kDueSumChunk, due);
            for (int32_t position = start + 1; position <= end; ++position) {
                const DueOrder order = sources.DueOrderAt(position, kToday);
                if (!order.exists || order.locked)
                    continue;
                ++figures.count;
                (order.sign > 0 ? figures.incoming : figures.outgoing) += std::fabs(order.euroCents);
            }
        }
        figures.total = sources.TotalBalanceEUR();
        sources.MainWindowClosed();
        benchmark::DoNotOptimize(figures);
    }
    state.counters["count"] = figures.count;
    state.counters["outgoing"] = figures.outgoing;
    state.counters["incoming"] = figures.incoming;
    state.SetItemsProcessed(state.iterations() * kOrders);
}
BENCHMARK(BM_MainWindowFigures)->Unit(benchmark::kMillisecond)->Iterations(5);

// The date as the store's integer key has it: most significant byte first.
std::array<uint8_t, 4> DateBytes(uint32_t value)
{
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

std::array<uint8_t, 4> DateKey(const uint8_t* image)
{
    uint32_t value = 0;
    std::memcpy(&value, image + kDateOffset, 4);
    return DateBytes(value);
}

void BM_PlainSqliteFigures(benchmark::State& state)
{
    MakeOrders();
    sqlite3* db = benchdb::OpenPlainImageTable("plain-orders.db", gImages, &DateKey);

    const std::array<uint8_t, 4> lowKey{};
    const auto highKey = DateBytes(static_cast<uint32_t>(kToday));
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT image FROM images WHERE k BETWEEN ?1 AND ?2 ORDER BY k, pos", -1, &select,
                       nullptr);
    Figures figures;
    for (auto _ : state) {
        figures = Figures{};
        sqlite3_bind_blob(select, 1, lowKey.data(), int(lowKey.size()), SQLITE_STATIC);
        sqlite3_bind_blob(select, 2, highKey.data(), int(highKey.size()), SQLITE_STATIC);
        while (sqlite3_step(select) == SQLITE_ROW) {
            const auto* image = static_cast<const uint8_t*>(sqlite3_column_blob(select, 0));
            uint16_t flags = 0;
            std::memcpy(&flags, image + kFlags2Offset, 2);
            if (flags & kLockedBit)
                continue;
            double amount = 0;
            std::memcpy(&amount, image + kAmountOffset, 8);
            int16_t kind = 0;
            std::memcpy(&kind, image + kKindOffset, 2);
            ++figures.count;
            (VorzeichenFuerArt(kind) > 0 ? figures.incoming : figures.outgoing) += std::fabs(amount);
        }
        sqlite3_reset(select);
        benchmark::DoNotOptimize(figures);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    state.counters["count"] = figures.count;
    state.counters["outgoing"] = figures.outgoing;
    state.counters["incoming"] = figures.incoming;
    state.SetItemsProcessed(state.iterations() * kOrders);
}
BENCHMARK(BM_PlainSqliteFigures)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return benchratio::RunAndPrintRatio(argc, argv, "BM_MainWindowFigures", "BM_PlainSqliteFigures",
                                        "main window figures / plain SQLite", "");
}
