// A statement file of 10,000 turnovers (400 statements of 25 bookings,
// balances that add up) imported into an own account whose book already
// holds 100,000 booked entries: the file read by the retrieval's MT940
// reader, dated, checked against the stored days for entries already
// there, given its balance entries and taken over whole in one store
// scope, as "Alle übernehmen" takes a review over. Beside it, in the same
// run, plain SQLite inserting the same 10,000 record images in one
// transaction into a table that holds the 100,000 images of the book under
// the same indexes as the entries' data file, and the MT940 reader alone
// reading the file into turnover records.
//
// Printed after the runs: the import over plain SQLite, and over plain
// SQLite plus the reader alone.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/support/MT940StreamSupport.h"
#include "BenchDatabase.h"
#include "BenchRatio.h"
#include "MT940StatementGenerator.h"
#include "PlainEntryTable.h"
#include "UAbrufDocument.h"
#include "UDownloadKontoeintragKartei.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UKontoabgleich.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UMT940Stream.h"
#include "UNumbers.h"
#include "UWaehrung.h"
#include "UZentavoDialogItems.h"

namespace {

constexpr int32_t kBooked = 100000;
constexpr int kTurnovers = 10000;
const DMYLong kFirstBooked = MakeDMYLong(2000, 1, 1);

void StartUnits()
{
    static const bool started = [] {
        // The currency list keeps its user file under the data home.
        const std::string home = benchdb::Folder() + "/data";
        std::filesystem::create_directories(home);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        benchdb::StartEntityUnits([] {
            InitUNumbers();
            InitUZentavoDialogItems();
            InitUKontoeintrag();
        });
        InitUWaehrung();
        LoadCurrencyList();
        InitUMT940Stream();
        InitUKontoabgleich();
        mt940support::UseKernelStatementFactories();
        return true;
    }();
    (void)started;
}

const std::string& StatementFile()
{
    static const std::string path = [] {
        const std::string file = benchdb::Folder() + "/turnovers.sta";
        std::ofstream(file, std::ios::binary) << GenerateStatements(kTurnovers / kBookingsPerStatement);
        return file;
    }();
    return path;
}

// Booked entry n of the account's book: about 27 a day from 2000 on, so the
// last days of the book are the first days of the file.
void FillBooked(TKontoeintrag* entry, int32_t accountID, int32_t n)
{
    entry->fEigenkontoID = accountID;
    entry->fEintragsart = n % 3 == 0 ? kArtBelastung : kArtGutschrift;
    const DMYLong day = AddToDate(n / 27, 0, 0, kFirstBooked, false);
    entry->fBuchungsdatum = day;
    entry->fGebuchtDatum = day;
    entry->fValutaDatum = day;
    entry->fKontobuchDatum = day;
    entry->fBetragEUR = 100.0 * (1 + n % 997);
    entry->fBetragDM = entry->fBetragEUR * 1.95583;
    entry->fVerwendungszweck = "Umsatz " + std::to_string(n);
}

// A new database with the account the file names and its book; the book's
// images when asked for.
TCTreeDatabase* MakeBook(std::vector<std::vector<uint8_t>>* images)
{
    TCTreeDatabase* database = benchdb::OpenNewDatabase("Import.zdb");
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
    for (int32_t n = 1; n <= kBooked; ++n) {
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kArtGutschrift);
        entry->PrepareNew();
        FillBooked(entry, accountID, n);
        entry->Save(nullptr, 0);
        if (images) {
            images->emplace_back(kKontoeintragRecordLength);
            entry->WriteRecord(images->back().data());
        }
        ReleaseEntity(entry);
    }
    scope.Commit();
    return database;
}

// Takes over every turnover of the review (balances aside) in one store
// scope; the images of what it stored are kept for plain SQLite.
struct TakeOverAll : AbrufReview {
    int64_t stored = 0;
    std::vector<std::vector<uint8_t>> images;
    void Review(TAbrufDocument&, TEigenkonto*, TDownloadKontoeintragKartei* list, bool, int32_t) override
    {
        std::vector<TKontoeintrag*> taken;
        for (int32_t i = 1; i <= list->GetSize(); ++i) {
            TKontoeintrag* entry = list->EintragAt(i);
            if (entry->GetKind() == kArtSaldo)
                continue;
            entry->Retain();
            taken.push_back(entry);
        }
        TEntityStoreScope scope;
        for (TKontoeintrag* entry : taken) {
            entry->PrepareNew();
            entry->Save(nullptr, 0);
        }
        scope.Commit();
        stored += static_cast<int64_t>(taken.size());
        images.clear();
        for (TKontoeintrag* entry : taken) {
            images.emplace_back(kKontoeintragRecordLength);
            entry->WriteRecord(images.back().data());
        }
        list->Free();
        for (TKontoeintrag* entry : taken)
            ReleaseEntity(entry);
    }
};

TakeOverAll gReview;

void BM_ImportIntoBookOf100000(benchmark::State& state)
{
    StartUnits();
    const std::string& file = StatementFile();
    SetAbrufReview(&gReview);
    for (auto _ : state) {
        state.PauseTiming();
        TCTreeDatabase* database = MakeBook(nullptr);
        auto* document = new TAbrufDocument();
        document->InitAbrufDocument();
        gReview.stored = 0;
        state.ResumeTiming();
        try {
            document->ImportStatementFile(file);
        } catch (...) {
            state.SkipWithError(("import failed: " + std::to_string(CaughtFailure(std::current_exception()).error)).c_str());
        }
        state.PauseTiming();
        document->Free();
        ReleaseAbgleichHelper();
        database->Free();
        state.ResumeTiming();
    }
    SetAbrufReview(nullptr);
    state.counters["stored"] = double(gReview.stored);
    if (gReview.stored < kTurnovers)
        state.SkipWithError("fewer entries stored than the file holds");
}
BENCHMARK(BM_ImportIntoBookOf100000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PlainSqliteInsertInOneTransaction(benchmark::State& state)
{
    StartUnits();
    std::vector<std::vector<uint8_t>> book;
    MakeBook(&book)->Free();
    if (gReview.images.empty()) {
        state.SkipWithError("the import ran first and left no images");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        benchdb::PlainSqlite plain("plain-import.db");
        benchdb::PlainEntryTable table(plain);
        table.InsertAll(book);
        state.ResumeTiming();
        table.InsertAll(gReview.images);
        state.PauseTiming();
        if (!plain.Ok())
            state.SkipWithError(plain.Error().c_str());
        state.ResumeTiming();
    }
    state.counters["inserted"] = double(gReview.images.size());
}
BENCHMARK(BM_PlainSqliteInsertInOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(2);

class CountingReceiver : public mt940support::PlainReceiver {
public:
    DMYLong BuildEntry(TList*, bool) override
    {
        ++fEntries;
        return 0;
    }
    int64_t fEntries = 0;
};

void BM_ReaderAlone(benchmark::State& state)
{
    StartUnits();
    std::string bytes;
    {
        std::ifstream in(StatementFile(), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    int64_t read = 0;
    for (auto _ : state) {
        CountingReceiver receiver;
        auto* stream = new TMT940StreamFile();
        try {
            stream->InitMT940StreamFile(&receiver, nullptr, false, false);
            stream->PutAtHead(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
            const uint8_t end = kEndOfText;
            stream->PutAtHead(&end, 1);
        } catch (...) {
            state.SkipWithError("reading failed");
        }
        stream->Free();
        read = receiver.fEntries;
    }
    state.counters["turnovers"] = double(read);
}
BENCHMARK(BM_ReaderAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double import = reporter.TimeOf("BM_ImportIntoBookOf100000");
    const double plain = reporter.TimeOf("BM_PlainSqliteInsertInOneTransaction");
    const double reader = reporter.TimeOf("BM_ReaderAlone");
    if (import > 0 && plain > 0)
        std::printf("import / plain SQLite: %.2f\n", import / plain);
    if (import > 0 && plain > 0 && reader > 0)
        std::printf("import / (plain SQLite + reader alone): %.2f\n", import / (plain + reader));
    benchmark::Shutdown();
    return 0;
}
