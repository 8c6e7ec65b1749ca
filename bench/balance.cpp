// The balance of an account from its book: 100,000 booked account-book
// entries of one account after one bank balance, in a database with the
// application's schema, summed by CalcKontostand over its key range of
// top-level entries; beside plain SQLite reading the same images over an
// index of the same key bytes and summing the same amounts.
//
// The ratio of the two times is printed after the runs.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "BenchDatabase.h"
#include "BenchRatio.h"
#include "PlainImageTable.h"
#include "UEigenkonto.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragDienste.h"
#include "USystemGlue.h"
#include "UZugangRecord.h"

namespace {

constexpr int32_t kBooked = 100000;
constexpr int32_t kAccountID = 7;
const DMYLong kBalanceDay = MakeDMYLong(2020, 1, 1);
const DMYLong kTarget = MakeDMYLong(2030, 12, 31);

// Entry n after the balance: a day of its own every 30 entries, amounts of
// both signs.
void FillBooked(TKontoeintrag* entry, int32_t n)
{
    entry->fEigenkontoID = kAccountID;
    entry->fEintragsart = n % 3 == 0 ? kArtBelastung : kArtGutschrift;
    const DMYLong day = AddToDate(1 + n / 30, 0, 0, kBalanceDay, false);
    entry->fBuchungsdatum = day;
    entry->fGebuchtDatum = day;
    entry->fValutaDatum = day;
    entry->fBetragEUR = 100.0 * (1 + n % 997);
    entry->fBetragDM = entry->fBetragEUR * 1.95583;
    entry->fVerwendungszweck = "Umsatz " + std::to_string(n);
}

TCTreeDatabase* gBook = nullptr;
std::vector<std::vector<uint8_t>> gImages;

// The book is written once, before any clock runs.
void MakeBook()
{
    if (gBook)
        return;
    benchdb::StartEntityUnits([] { InitUKontoeintrag(); });
    gBook = benchdb::OpenNewDatabase("Kontobuch.zdb");
    TEntityStoreScope scope;
    TKontoeintrag* balance = NewKontoeintrag(kKontobuchEintragType, 0, kArtSaldo);
    balance->PrepareNew();
    balance->fEigenkontoID = kAccountID;
    balance->fBuchungsdatum = balance->fGebuchtDatum = balance->fValutaDatum = kBalanceDay;
    balance->fSaldoEUR = 1000000;
    balance->Save(nullptr, 0);
    ReleaseEntity(balance);
    for (int32_t n = 1; n <= kBooked; ++n) {
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kArtGutschrift);
        entry->PrepareNew();
        FillBooked(entry, n);
        entry->Save(nullptr, 0);
        gImages.emplace_back(kKontoeintragRecordLength);
        entry->WriteRecord(gImages.back().data());
        ReleaseEntity(entry);
    }
    scope.Commit();
}

void BM_CalcKontostand(benchmark::State& state)
{
    MakeBook();
    auto* account = new TEigenkonto();
    account->IEigenkonto(kAccountID, nullptr);
    double balance = 0;
    for (auto _ : state) {
        DMYLong date = 0;
        bool found = false;
        WaehrungCode currency = 0;
        balance = CalcKontostand(account, date, found, kTarget, currency);
        benchmark::DoNotOptimize(balance);
    }
    state.counters["balance"] = balance;
    state.SetItemsProcessed(state.iterations() * kBooked);
    ReleaseEntity(account);
}
BENCHMARK(BM_CalcKontostand)->Unit(benchmark::kMillisecond)->Iterations(5);

// A big-endian key of the four numbers of the top-level key.
std::array<uint8_t, 16> TopLevelKey(const uint8_t* image)
{
    std::array<uint8_t, 16> key{};
    int at = 0;
    for (int offset : {16, 20, 528, 24}) {
        uint32_t value = 0;
        std::memcpy(&value, image + offset, 4);
        for (int shift = 24; shift >= 0; shift -= 8)
            key[static_cast<size_t>(at++)] = static_cast<uint8_t>(value >> shift);
    }
    return key;
}

void BM_PlainSqliteSum(benchmark::State& state)
{
    MakeBook();
    sqlite3* db = benchdb::OpenPlainImageTable("plain-book.db", gImages, &TopLevelKey);

    std::vector<uint8_t> low(kKontoeintragRecordLength);
    std::vector<uint8_t> high(kKontoeintragRecordLength);
    PutRecordInt32(low.data(), 16, kAccountID);
    PutRecordInt32(low.data(), 528, kBalanceDay);
    PutRecordInt32(high.data(), 16, kAccountID);
    PutRecordInt32(high.data(), 528, kTarget);
    PutRecordInt32(high.data(), 24, 2147483647);
    const auto lowKey = TopLevelKey(low.data());
    const auto highKey = TopLevelKey(high.data());
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT image FROM images WHERE k BETWEEN ?1 AND ?2 ORDER BY k, pos", -1, &select,
                       nullptr);
    double balance = 0;
    for (auto _ : state) {
        sqlite3_bind_blob(select, 1, lowKey.data(), int(lowKey.size()), SQLITE_STATIC);
        sqlite3_bind_blob(select, 2, highKey.data(), int(highKey.size()), SQLITE_STATIC);
        double sum = 1000000;
        while (sqlite3_step(select) == SQLITE_ROW) {
            const auto* image = static_cast<const uint8_t*>(sqlite3_column_blob(select, 0));
            double amount = 0;
            std::memcpy(&amount, image + 1090, 8);
            int16_t kind = 0;
            std::memcpy(&kind, image + 6, 2);
            sum += RoundDouble(VorzeichenFuerArt(kind) * RoundDouble(amount));
        }
        sqlite3_reset(select);
        balance = RoundDouble(sum);
        benchmark::DoNotOptimize(balance);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    state.counters["balance"] = balance;
    state.SetItemsProcessed(state.iterations() * kBooked);
}
BENCHMARK(BM_PlainSqliteSum)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return benchratio::RunAndPrintRatio(argc, argv, "BM_CalcKontostand", "BM_PlainSqliteSum",
                                        "CalcKontostand / plain SQLite", "");
}
