// A reconciliation nobody watches, on a file database: an own account whose
// book holds 1,000, 10,000 or 100,000 entries, a twentieth of them orders
// the bank has not booked yet, and a tenth as many downloaded bookings as
// the book has entries, half of them paying those orders. The run pairs
// and merges the orders with their bookings, adopts the rest and closes,
// as after a retrieval. Beside it, in the same run, plain SQLite over a
// file of the same book: the downloads stored in one transaction and
// joined with the unbooked orders by signed cents and the date window.
//
// Printed after the runs, per size: the reconciliation over plain SQLite.
// Work growing with bookings × orders shows as a ratio that grows from one
// size to the next.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "BenchDatabase.h"
#include "BenchRatio.h"
#include "PlainSqlite.h"
#include "UDownloadKontoeintragKartei.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UKontoabgleich.h"
#include "UKontoabgleichFenster.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UMultiMergeCommand.h"
#include "UNumbers.h"
#include "UToolboxUtilities.h"
#include "UWaehrung.h"
#include "UZentavoDialogItems.h"
#include "ui/Events.h"

namespace {

const DMYLong kFirstBooked = MakeDMYLong(2015, 1, 1);
const DMYLong kFirstDownload = MakeDMYLong(2025, 3, 3);
// The downloads spread over this many days after the book.
constexpr int32_t kDownloadDays = 60;

void StartUnits()
{
    static const bool started = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // The currency list keeps its user file under the data home.
        const std::string home = benchdb::Folder() + "/data";
        std::filesystem::create_directories(home);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        benchdb::StartEntityUnits([] {
            ui::InitEventCore();
            ui::InitApplication();
            InitUNumbers();
            InitUZentavoDialogItems();
            InitUKontoeintrag();
        });
        // The adoption shows its progress window from the application's
        // views.
        ToolboxStartup();
        InitUWaehrung();
        LoadCurrencyList();
        InitUKontoabgleich();
        InitUKontoabgleichFenster();
        return true;
    }();
    (void)started;
}

// Nobody answers: a series proposal or any other question is declined and
// counted, so that a run that asked shows it.
struct Nobody : MergeBenutzer {
    int64_t asked = 0;
    int16_t Dialog(int16_t, const std::array<std::string, 4>&) override { return ++asked, 2; }
    int16_t Alert(int16_t, const std::array<std::string, 4>&) override { return ++asked, 2; }
};

// A booking of the bank: signed cents, the day, the other party and the
// purpose.
struct Row {
    int64_t cents = 0;
    DMYLong day = 0;
    std::string name, purpose;
};

struct Data {
    std::vector<Row> booked;    // the book's booked entries
    std::vector<Row> orders;    // the book's unbooked orders (due the day before)
    std::vector<Row> downloads; // the first half pays the orders
    DMYLong lastDay = 0;
};

const Data& MakeData(int64_t size)
{
    static std::map<int64_t, Data> made;
    Data& d = made[size];
    if (!d.downloads.empty())
        return d;
    std::mt19937 random(126);
    const char* names[] = {"STADTWERKE NORD", "KRAUSE IMMOBILIEN", "VERSICHERUNG AG", "MUELLER GMBH", "SCHMIDT",
                           "BAECKEREI HOFMANN", "AUTOHAUS WEST", "KITA SONNENSCHEIN"};
    const auto pick = [&] { return std::string(names[random() % 8]); };
    const auto purpose = [&](int64_t n) {
        return "RECHNUNG " + std::to_string(100000 + random() % 900000) + " KUNDE " + std::to_string(n % 977);
    };
    const int64_t downloads = size / 10;
    const int64_t orders = downloads / 2;
    for (int64_t n = 0; n < size - orders; ++n) {
        const int64_t cents = (n % 3 == 0 ? 1 : -1) * int64_t(1 + random() % 200000);
        d.booked.push_back({cents, AddToDate(int32_t(n * 3650 / size), 0, 0, kFirstBooked, false), pick(), purpose(n)});
    }
    for (int64_t n = 0; n < downloads; ++n) {
        // Amounts differ between downloads, so that each order has one
        // booking to be paired with, for the reconciliation and the join.
        const int64_t cents = (n % 4 == 0 ? 1 : -1) * (100 * (n + 1) + int64_t(random() % 100));
        const DMYLong day = AddToDate(int32_t(n * kDownloadDays / downloads), 0, 0, kFirstDownload, false);
        d.downloads.push_back({cents, day, pick(), purpose(n)});
        d.lastDay = std::max(d.lastDay, day);
    }
    // The orders the user typed for the first half: the first words of the
    // purpose, due a day before the booking.
    for (int64_t n = 0; n < orders; ++n) {
        const Row& paid = d.downloads[size_t(n)];
        d.orders.push_back({paid.cents, AddToDate(-1, 0, 0, paid.day, false), paid.name,
                            paid.purpose.substr(0, paid.purpose.rfind(" KUNDE"))});
    }
    return d;
}

int16_t KindOf(int64_t cents, bool order)
{
    if (order)
        return cents < 0 ? kArtUeberweisung : kArtGutschrift;
    return cents < 0 ? kArtBelastung : kArtGutschrift;
}

void Fill(TKontoeintrag* entry, int32_t accountID, const Row& row)
{
    entry->SetEigenkontoID(accountID);
    // The amount without its sign: the kind gives it.
    entry->SetBetragInWaehrung(kWaehrungEUR, double(std::llabs(row.cents)) / 100);
    entry->SetVerwendungszweck(row.purpose);
    entry->SetFremdkontoName(row.name);
}

std::string BookFile(int64_t size) { return benchdb::Folder() + "/Book-" + std::to_string(size) + ".zdb"; }

// The book of the size, written once into its own file; answers the
// account's id.
int32_t MakeBook(int64_t size)
{
    static std::map<int64_t, int32_t> made;
    if (const auto found = made.find(size); found != made.end())
        return found->second;
    const Data& data = MakeData(size);
    TCTreeDatabase* database = benchdb::OpenNewDatabase("Book-" + std::to_string(size) + ".zdb");
    TEntityStoreScope scope;
    auto* account = new TEigenkonto();
    account->IEigenkonto(0, nullptr);
    account->PrepareNew();
    account->SetBezeichnung("Girokonto");
    account->SetBankKennung("10020030");
    account->SetKontonummer("1234567890");
    account->Save(nullptr, 0);
    const int32_t accountID = account->GetID();
    ReleaseEntity(account);
    for (const Row& row : data.booked) {
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, KindOf(row.cents, false));
        entry->PrepareNew();
        Fill(entry, accountID, row);
        entry->fBuchungsdatum = entry->fGebuchtDatum = entry->fValutaDatum = entry->fKontobuchDatum = row.day;
        entry->Save(nullptr, 0);
        ReleaseEntity(entry);
    }
    for (const Row& row : data.orders) {
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, KindOf(row.cents, true));
        entry->PrepareNew();
        Fill(entry, accountID, row);
        entry->fBuchungsdatum = entry->fErfassungsdatum = entry->fKontobuchDatum = row.day;
        entry->Save(nullptr, 0);
        ReleaseEntity(entry);
    }
    scope.Commit();
    database->Free();
    made[size] = accountID;
    return accountID;
}

// A copy of the book's file, opened; the caller frees it.
TCTreeDatabase* OpenCopyOfBook(int64_t size)
{
    const std::string path = benchdb::Folder() + "/Reconcile.zdb";
    benchdb::RemoveDatabase(path);
    std::filesystem::copy_file(BookFile(size), path);
    auto* database = new TCTreeDatabase();
    database->InitCTreeDatabase(0, 0, benchdb::Folder());
    files::FSSpec spec{};
    files::MakeFSSpec(path, spec);
    database->Open(20, spec, 3, false, false, false);
    return database;
}

void BM_UnattendedReconciliation(benchmark::State& state)
{
    StartUnits();
    const int64_t size = state.range(0);
    const Data& data = MakeData(size);
    const int32_t accountID = MakeBook(size);
    Nobody nobody;
    SetMergeBenutzer(&nobody);
    static std::string failure;
    failure.clear();
    SetAbgleichFehlerMelder([](int32_t error, int32_t message) {
        if (failure.empty())
            failure = "adoption failed: " + std::to_string(error) + " " + std::to_string(message);
    });
    SetTodayForTesting([last = data.lastDay] { return last; });
    int64_t stored = 0, unbooked = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TCTreeDatabase* database = OpenCopyOfBook(size);
        auto* account = new TEigenkonto();
        account->IEigenkonto(accountID, nullptr);
        account->Read(0);
        auto* downloads = new TDownloadKontoeintragKartei();
        downloads->InitDownloadKontoeintragKartei();
        int32_t id = 900000000;
        std::vector<TKontoeintrag*> made;
        for (const Row& row : data.downloads) {
            TKontoeintrag* b = NewKontoeintrag(kKontobuchEintragType, id, KindOf(row.cents, false));
            b->PrepareNew();
            b->SetID(id++);
            Fill(b, accountID, row);
            b->fBuchungsdatum = b->fGebuchtDatum = b->fValutaDatum = b->fKontobuchDatum = row.day;
            b->SetBankText(row.cents < 0 ? "LASTSCHRIFT" : "GUTSCHRIFT");
            downloads->AddEntry(b);
            made.push_back(b);
        }
        AbgleichOeffnung opening;
        opening.runDate = data.lastDay;
        opening.afterRetrieval = true;
        state.ResumeTiming();
        try {
            RunUnattendedReconciliation(account, downloads, opening);
        } catch (...) {
            state.SkipWithError(
                ("reconciliation failed: " + std::to_string(CaughtFailure(std::current_exception()).error)).c_str());
        }
        state.PauseTiming();
        // The orders the run left unbooked, read back from the file.
        auto* left = new TCandidatesKontoEintragKartei();
        left->InitCandidatesKontoEintragKartei();
        left->SetAccountID(accountID);
        left->Refresh();
        unbooked = left->GetSize();
        left->Free();
        stored = 0;
        for (TKontoeintrag* b : made) {
            stored += b->IsNew() ? 0 : 1;
            ReleaseEntity(b);
        }
        ReleaseEntity(account);
        ReleaseAbgleichHelper();
        database->Free();
        state.ResumeTiming();
    }
    SetTodayForTesting({});
    SetAbgleichFehlerMelder(nullptr);
    SetMergeBenutzer(nullptr);
    // The bookings that paid an order went into the order; the others
    // were stored as entries of their own.
    const int64_t merged = int64_t(data.downloads.size()) - stored;
    state.counters["adopted"] = double(stored);
    state.counters["merged"] = double(merged);
    state.counters["asked"] = double(nobody.asked);
    state.counters["unbooked"] = double(unbooked);
    if (!failure.empty())
        state.SkipWithError(failure.c_str());
    else if (stored + int64_t(data.orders.size()) != int64_t(data.downloads.size()) || unbooked != 0)
        state.SkipWithError(("not every order was booked by its booking and every other booking adopted: " +
                             std::to_string(stored) + " adopted, " + std::to_string(unbooked) + " orders unbooked, " +
                             std::to_string(nobody.asked) + " questions")
                                .c_str());
}

void BM_PlainSqliteStoreAndJoin(benchmark::State& state)
{
    const int64_t size = state.range(0);
    const Data& data = MakeData(size);
    const auto day = [](DMYLong date) { return DaysBetween(kFirstBooked, date); };
    int64_t pairs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        benchdb::PlainSqlite db("plain-reconcile.db");
        // The book: every entry, the unbooked orders without a booking day,
        // found by their state, amount and due day.
        db.Exec("CREATE TABLE entries (id INTEGER PRIMARY KEY, account INTEGER, cents INTEGER, booked INTEGER,"
                " due INTEGER, name TEXT, purpose TEXT);"
                "CREATE INDEX entries_open ON entries (account, booked, cents, due);"
                "CREATE TABLE downloads (id INTEGER PRIMARY KEY, account INTEGER, cents INTEGER, day INTEGER,"
                " name TEXT, purpose TEXT);"
                "BEGIN");
        if (sqlite3_stmt* insert = db.Prepare("INSERT INTO entries (account, cents, booked, due, name, purpose)"
                                              " VALUES (1, ?1, ?2, ?3, ?4, ?5)")) {
            const auto put = [&](const Row& row, bool booked) {
                sqlite3_bind_int64(insert, 1, row.cents);
                sqlite3_bind_int(insert, 2, booked ? day(row.day) : 0);
                sqlite3_bind_int(insert, 3, day(row.day));
                sqlite3_bind_text(insert, 4, row.name.c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_text(insert, 5, row.purpose.c_str(), -1, SQLITE_STATIC);
                db.StepDone(insert);
            };
            for (const Row& row : data.booked)
                put(row, true);
            for (const Row& row : data.orders)
                put(row, false);
            sqlite3_finalize(insert);
        }
        db.Exec("COMMIT");
        state.ResumeTiming();
        db.Exec("BEGIN");
        if (sqlite3_stmt* insert = db.Prepare("INSERT INTO downloads (account, cents, day, name, purpose)"
                                              " VALUES (1, ?1, ?2, ?3, ?4)")) {
            for (const Row& row : data.downloads) {
                sqlite3_bind_int64(insert, 1, row.cents);
                sqlite3_bind_int(insert, 2, day(row.day));
                sqlite3_bind_text(insert, 3, row.name.c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_text(insert, 4, row.purpose.c_str(), -1, SQLITE_STATIC);
                if (!db.StepDone(insert))
                    break;
            }
            sqlite3_finalize(insert);
        }
        db.Exec("COMMIT");
        // An order is paid by a booking of its amount from its due day on,
        // at most a week after it.
        pairs = 0;
        if (sqlite3_stmt* join = db.Prepare("SELECT e.id, d.id FROM downloads d JOIN entries e"
                                            " ON e.account = d.account AND e.booked = 0 AND e.cents = d.cents"
                                            " AND e.due BETWEEN d.day - 7 AND d.day ORDER BY d.id")) {
            db.ReadAll(join, [&pairs](sqlite3_stmt* row) {
                benchmark::DoNotOptimize(sqlite3_column_int64(row, 0));
                ++pairs;
            });
            sqlite3_finalize(join);
        }
        state.PauseTiming();
        if (!db.Ok())
            state.SkipWithError(db.Error().c_str());
        state.ResumeTiming();
    }
    state.counters["pairs"] = double(pairs);
}

const int64_t kSizes[] = {1000, 10000, 100000};

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int64_t size : kSizes)
        b->Arg(size);
    b->Unit(benchmark::kMillisecond)->Iterations(2);
}

BENCHMARK(BM_UnattendedReconciliation)->Apply(Sizes);
BENCHMARK(BM_PlainSqliteStoreAndJoin)->Apply(Sizes);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int64_t size : kSizes) {
        const std::string n = std::to_string(size);
        const double ours = reporter.TimeOf("BM_UnattendedReconciliation/" + n + "/");
        const double plain = reporter.TimeOf("BM_PlainSqliteStoreAndJoin/" + n + "/");
        if (ours > 0 && plain > 0)
            std::printf("book of %s entries: reconciliation / plain SQLite: %.1f\n", n.c_str(), ours / plain);
    }
    benchmark::Shutdown();
    return 0;
}
