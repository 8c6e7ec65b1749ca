// The SEPA conversion of one database: 10,000 national transfers and
// 10,000 national direct debits of one own account (stored before the clock
// runs) are collected by the conversion's entry list and turned into SEPA
// orders by its four re-planning runs, each entry's counter-party IBAN made
// by the check-digit library; beside plain SQLite writing the converted
// record images over the same 20,000 records in one transaction.
//
// The orders are paper orders, so the run asks no bank: the synchronisation
// before the conversion only concerns online orders.
//
// The ratio of the two times is printed after the runs.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "BenchDatabase.h"
#include "BenchRatio.h"
#include "UCTreeDatabase.h"
#include "UEigenkonto.h"
#include "UEntity.h"
#include "UFremdkonto.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UMarkAsCommand.h"
#include "UNorvakBinding.h"
#include "USEPAAssistentHandler.h"
#include "USystemGlue.h"
#include "UVorlageKontoeintrag.h"
#include "ui/Events.h"

namespace {

constexpr int32_t kOrders = 20000;
constexpr const char* kBank = "20050550";

void StartUnits()
{
    benchdb::StartEntityUnits([] {
        InitUKontoeintrag();
        InitUVorlageKontoeintrag();
        InitUFremdkonto();
        InitUEigenkonto();
        InitUSEPAAssistentHandler();
    });
    static const bool norvak = zentavo::LoadNorvakLibrary(ZENTAVO_NORVAK_DIR);
    (void)norvak;
    // The runs' progress is not drawn.
    EintragsBefehlsFragen quiet = GetEintragsBefehlsFragen();
    quiet.openProgress = [](const std::string&, int32_t) -> void* { return nullptr; };
    quiet.advanceProgress = [](void*) {};
    quiet.closeProgress = [](void*) {};
    SetEintragsBefehlsFragen(quiet);
}

// Account numbers of the bank whose IBAN the library makes (they pass the
// bank's check method), found before any clock runs.
const std::vector<std::string>& Accounts()
{
    static const std::vector<std::string> accounts = [] {
        std::vector<std::string> found;
        for (int64_t n = 1000000000; found.size() < size_t(kOrders); ++n) {
            std::string iban, bic;
            const std::string number = std::to_string(n);
            if (CreateIBAN(kBank, number, iban, bic) == 0)
                found.push_back(number);
        }
        return found;
    }();
    return accounts;
}

TEigenkonto* NewOwnAccount()
{
    auto* account = new TEigenkonto();
    account->IEigenkonto(0, nullptr);
    account->PrepareNew();
    account->SetBezeichnung("Girokonto");
    account->fKontonummer = "532013000";
    account->fBankKennung = "10020030";
    account->fIBAN = "DE89100200300532013000";
    account->fGlaeubigerID = "DE98ZZZ09999999999";
    account->Save(nullptr, 0);
    return account;
}

void FillOrder(TKontoeintrag* order, TEigenkonto* account, int32_t n)
{
    order->PrepareNew();
    order->SetEigenkontoEntity(account);
    order->fStatus = 1;
    order->fFremdBankcode = kBank;
    order->fFremdKontonummer = Accounts()[size_t(n)];
    order->fFremdFormat = kKontoFormatNational;
    order->fFremdkontoName = "Empfaenger " + std::to_string(n);
    order->SetBetragInWaehrung(kWaehrungEUR, 100.0 * (1 + n % 1000));
    order->SetVerwendungszweck("Rechnung " + std::to_string(n));
    order->fErfassungsdatum = Today();
    order->fBuchungsdatum = Today();
    order->fAusfuehrungsdatum = Today();
}

// The database with its orders; the own account is held for the caller.
TCTreeDatabase* MakeDatabase(TEigenkonto*& account)
{
    TCTreeDatabase* database = benchdb::OpenNewDatabase("SEPA-Umstellung.zdb");
    account = NewOwnAccount();
    TEntityStoreScope scope;
    for (int32_t n = 0; n < kOrders; ++n) {
        TKontoeintrag* order = NewKontoeintrag(kKontoeintragType, 0, n % 2 == 0 ? kArtUeberweisung : kArtLastschrift);
        FillOrder(order, account, n);
        order->Save(nullptr, 0);
        ReleaseEntity(order);
    }
    scope.Commit();
    return database;
}

// The conversion as the action page runs it for paper orders: the entry
// list, the four re-planning runs, the report of the own accounts.
int32_t Convert()
{
    auto* sepa = new TSEPAAssistentHandler();
    sepa->InitSEPAAssistentHandler(sepapanel::kWindow, sepapanel::kStart, sepapanel::kFehler);
    sepa->fFremdkonten = false;
    auto* panel = new TSEPAUmstellungActionPanel();
    panel->fHandler = sepa;
    panel->fToday = Today();
    panel->CollectEntries();
    panel->CollectTemplates();
    RunSEPAConversionCommands(*sepa);
    panel->ReportEigenkonten();
    const int32_t converted = sepa->CollectedCount() - sepa->fErrorCount;
    panel->fHandler = nullptr;
    panel->Free();
    sepa->Free();
    return converted;
}

void BM_SEPAConversion(benchmark::State& state)
{
    StartUnits();
    int32_t converted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TEigenkonto* account = nullptr;
        TCTreeDatabase* database = MakeDatabase(account);
        state.ResumeTiming();
        converted = Convert();
        state.PauseTiming();
        ReleaseEntity(account);
        database->Free();
        state.ResumeTiming();
    }
    if (converted != kOrders)
        state.SkipWithError(("converted " + std::to_string(converted) + " of " + std::to_string(kOrders)).c_str());
    state.counters["converted"] = converted;
    state.SetItemsProcessed(state.iterations() * kOrders);
}
BENCHMARK(BM_SEPAConversion)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PlainSqliteConversion(benchmark::State& state)
{
    StartUnits();
    // The images before and after, made before the clock runs.
    std::vector<std::vector<uint8_t>> before;
    std::vector<std::vector<uint8_t>> after;
    {
        TEigenkonto* account = nullptr;
        TCTreeDatabase* database = MakeDatabase(account);
        for (int32_t n = 0; n < kOrders; ++n) {
            const int16_t kind = n % 2 == 0 ? kArtUeberweisung : kArtLastschrift;
            TKontoeintrag* order = NewKontoeintrag(kKontoeintragType, n + 1, kind);
            FillOrder(order, account, n);
            before.emplace_back(kKontoeintragRecordLength);
            order->WriteRecord(before.back().data());
            order->WechsleArt(kind == kArtUeberweisung ? 9 : 11, 9, 11);
            after.emplace_back(kKontoeintragRecordLength);
            order->WriteRecord(after.back().data());
            ReleaseEntity(order);
        }
        ReleaseEntity(account);
        database->Free();
    }
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = benchdb::Folder() + "/plain-sepa.db";
        benchdb::RemoveDatabase(path);
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                     "CREATE TABLE orders (id INTEGER PRIMARY KEY, datum INTEGER, image BLOB NOT NULL);"
                     "CREATE INDEX od ON orders (datum, id);",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* add = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO orders (id, datum, image) VALUES (?1, ?2, ?3)", -1, &add, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int32_t n = 0; n < kOrders; ++n) {
            sqlite3_bind_int(add, 1, n + 1);
            sqlite3_bind_int(add, 2, Today());
            sqlite3_bind_blob(add, 3, before[size_t(n)].data(), kKontoeintragRecordLength, SQLITE_STATIC);
            sqlite3_step(add);
            sqlite3_reset(add);
        }
        sqlite3_finalize(add);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.ResumeTiming();
        // Read in date order, then every record rewritten in one transaction.
        sqlite3_stmt* read = nullptr;
        sqlite3_prepare_v2(db, "SELECT id, image FROM orders WHERE datum BETWEEN 0 AND 2147483647 ORDER BY datum, id",
                           -1, &read, nullptr);
        std::vector<int32_t> ids;
        while (sqlite3_step(read) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int(read, 0));
        sqlite3_finalize(read);
        sqlite3_stmt* update = nullptr;
        sqlite3_prepare_v2(db, "UPDATE orders SET image = ?2 WHERE id = ?1", -1, &update, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const int32_t id : ids) {
            sqlite3_bind_int(update, 1, id);
            sqlite3_bind_blob(update, 2, after[size_t(id - 1)].data(), kKontoeintragRecordLength, SQLITE_STATIC);
            sqlite3_step(update);
            sqlite3_reset(update);
        }
        sqlite3_finalize(update);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kOrders);
}
BENCHMARK(BM_PlainSqliteConversion)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::InitEventCore();
    ui::InitApplication();
    return benchratio::RunAndPrintRatio(argc, argv, "BM_SEPAConversion", "BM_PlainSqliteConversion",
                                        "SEPA conversion / plain SQLite", "");
}
