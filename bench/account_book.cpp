// The account book of an own account with 100,000 entries: opened in its
// window until the first screen is drawn (offscreen), switched to newest
// first and back; beside plain SQLite selecting the same rows in the same
// key order. Then 10,000 booked entries with two splits each exported as
// tab text (format 1) and imported into an empty database, beside python3's
// csv module reading the same file. Everything runs in one process; the ratios
// are printed after the runs.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchDatabase.h"
#include "BenchRatio.h"
#include "UApplication.h"
#include "UDialog.h"
#include "UEigenkonto.h"
#include "UEntityView.h"
#include "UExportEntityCommand.h"
#include "UImportCommand.h"
#include "UIndicator.h"
#include "UFailure.h"
#include "UKategorie.h"
#include "UKontobuch.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragExportEntityCommand.h"
#include "UKontoeintragImportCommand.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragListen.h"
#include "UMacApp.h"
#include "UMapPopup.h"
#include "UNumbers.h"
#include "UTEView.h"
#include "UWaehrung.h"
#include "UWindow.h"
#include "UZentavoDialogItems.h"
#include "UZentavoViews.h"
#include "UZugangRecord.h"
#include "cg/Context.h"
#include "ui/Events.h"
#include "ui/Views.h"

namespace {

constexpr int32_t kBookEntries = 100000;
constexpr int32_t kAccount = 12;

TCTreeDatabase* gBookDatabase = nullptr;
TEigenkonto* gAccount = nullptr;
std::vector<std::pair<int32_t, int32_t>> gDates; // date, id

void StartUnits()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchdb::StartEntityUnits([] {
        ui::InitEventCore();
        // As the program starts them: the number formats and the amount
        // texts write and read the export's dates and amounts, and the tag
        // maps (read in host order once their unit runs) its kind and state
        // columns; without them the export writes empty columns and the
        // import rightly refuses every line.
        for (void (*start)() : {+[] { ui::InitApplication(); }, +[] { InitUNumbers(); }, &InitUZentavoDialogItems,
                                &InitUMapPopup, &RegisterFrameworkClasses, &InitUTEView, &InitUDialog,
                                &RegisterDialogClasses, &InitUEntityView, &InitUZentavoViews, &InitUIndicator, &InitUImportCommand, &InitUExportEntityCommand,
                                &InitUKontoeintrag, &InitUKategorie, &InitUKontoeintragKategorie, &InitUWaehrung,
                                &InitUKontoeintragExportEntityCommand, &InitUKontobuch}) {
            try {
                start();
            } catch (...) {
            }
        }
        // The windows and commands are the application's: it is their
        // target at the end of the chain.
        auto* application = new TApplication();
        application->InitApplication(ui::FourCC("ZVDB"), ui::FourCC("dflt"), 0);
        gEventLoopDepth = 1;
    });
}

TKontoeintrag* NewEntry(int32_t n, int32_t account)
{
    TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kArtGutschrift);
    entry->PrepareNew();
    entry->fEintragsart = n % 3 == 0 ? kArtUeberweisung : kArtGutschrift;
    entry->fEigenkontoID = account;
    entry->fBuchungsdatum = entry->fGebuchtDatum = MakeDMYLong(2000 + n % 25, 1 + n % 12, 1 + n % 28);
    entry->fBetragEUR = entry->fBetragDM = 100.0 * (1 + n % 997);
    entry->fVerwendungszweck = "Rechnung " + std::to_string(n);
    entry->fFremdkontoName = "Empf\x8A" "nger " + std::to_string(n % 1000);
    return entry;
}

// The book's entries, written once before any clock runs.
void MakeBook()
{
    if (gBookDatabase)
        return;
    StartUnits();
    gBookDatabase = benchdb::OpenNewDatabase("Kontobuch.zdb");
    TEntityStoreScope scope;
    for (int32_t n = 1; n <= kBookEntries; ++n) {
        TKontoeintrag* entry = NewEntry(n, kAccount);
        entry->Insert(0);
        gDates.emplace_back(entry->fBuchungsdatum, entry->GetID());
        ReleaseEntity(entry);
    }
    scope.Commit();
    gAccount = new TEigenkonto();
    gAccount->IEigenkonto(kAccount, nullptr);
    gAccount->SetBezeichnung("Girokonto");
}

// Opening the book in its window: the range loaded, the window made from
// its view resource and its first screen drawn into a bitmap.
void BM_KontobuchOeffnen(benchmark::State& state)
{
    MakeBook();
    SetKontobuchFenster(nullptr);
    int32_t rows = 0;
    for (auto _ : state) {
        gAccount->Retain();
        try {
            OpenKontobuch(gAccount);
        } catch (...) {
            state.SkipWithError("the book does not open");
            return;
        }
        TKontobuchkartei* book = AlleKontobuecher().front();
        auto* window = dynamic_cast<TWindow*>(book->fListView->GetWindow());
        std::unique_ptr<cg::Bitmap> picture = ui::GrabWindow(window->fWindow, false);
        benchmark::DoNotOptimize(picture);
        rows = book->GetSize();
        state.PauseTiming();
        window->Close();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_KontobuchOeffnen)->Unit(benchmark::kMillisecond)->Iterations(3);

// Switching the loaded book to newest first and back: two reloads.
void BM_KontobuchUmsortieren(benchmark::State& state)
{
    MakeBook();
    gAccount->Retain();
    auto* book = new TKontobuchkartei();
    book->InitKontobuchkartei(nullptr, gAccount);
    for (auto _ : state) {
        book->SetRange(true, 0, 0, kKontobuchBisImmer);
        book->SetRange(false, 0, 0, kKontobuchBisImmer);
        benchmark::DoNotOptimize(book->GetSize());
    }
    state.counters["rows"] = book->GetSize();
    book->Free();
}
BENCHMARK(BM_KontobuchUmsortieren)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same rows in plain SQLite, selected by account in date order, both
// ways, through an index on account and date.
void BM_SqliteSchluesselfolge(benchmark::State& state)
{
    MakeBook();
    const std::string path = benchdb::Folder() + "/plain-kontobuch.db";
    benchdb::RemoveDatabase(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE e (id INTEGER PRIMARY KEY, account INTEGER, d INTEGER);"
                     "CREATE INDEX k ON e (account, d, id);",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO e (id, account, d) VALUES (?1, ?2, ?3)", -1, &insert, nullptr);
    for (const auto& [date, id] : gDates) {
        sqlite3_bind_int(insert, 1, id);
        sqlite3_bind_int(insert, 2, kAccount);
        sqlite3_bind_int(insert, 3, date);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* up = nullptr;
    sqlite3_stmt* down = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, d FROM e WHERE account = 12 ORDER BY d, id", -1, &up, nullptr);
    sqlite3_prepare_v2(db, "SELECT id, d FROM e WHERE account = 12 ORDER BY d DESC, id DESC", -1, &down, nullptr);
    int32_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        for (sqlite3_stmt* select : {down, up}) {
            while (sqlite3_step(select) == SQLITE_ROW)
                ++rows;
            sqlite3_reset(select);
        }
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_finalize(up);
    sqlite3_finalize(down);
    sqlite3_close(db);
    state.counters["rows"] = rows / 2;
}
BENCHMARK(BM_SqliteSchluesselfolge)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- export and import of 10,000 entries with splits

constexpr int32_t kListEntries = 10000;
constexpr uint32_t kText = 0x54455854; // 'TEXT'

TEntityList* AllEntries()
{
    auto* list = new TSubRangeKontoeintragKartei();
    list->InitSubRangeKontoeintragKartei(kKontobuchEintragType, kKontoeintragKeyBuchungsdatum, 4);
    std::vector<uint8_t> low(kKontoeintragRecordLength), high(kKontoeintragRecordLength);
    MakeBuchungsdatumKey(low.data(), 0);
    MakeBuchungsdatumKey(high.data(), 0x7FFFFFFF);
    list->SetBereich(low.data(), high.data());
    list->Refresh();
    return list;
}

const std::string& ListFile()
{
    static const std::string path = benchdb::Folder() + "/eintraege.txt";
    return path;
}

// The own account the entries name; an import finds it by its name.
int32_t StoreOwnAccount()
{
    auto* account = new TEigenkonto();
    account->IEigenkonto(0, nullptr);
    account->PrepareNew();
    account->SetBezeichnung("Girokonto");
    account->Save(nullptr, 0);
    const int32_t id = account->GetID();
    ReleaseEntity(account);
    return id;
}

// The entries with their splits, in a database of their own that becomes
// the current one (the book's runs are over by then).
void MakeListDatabase()
{
    static const bool made = [] {
        StartUnits();
        benchdb::OpenNewDatabase("Eintraege.zdb");
        // The rates an amount's DM and euro values are checked with.
        LoadCurrencyList();
        const int32_t owner = StoreOwnAccount();
        TEntityStoreScope scope;
        const int32_t categories[2] = {FindOrInsertKategorieID("B\x9A" "robedarf"),
                                       FindOrInsertKategorieID("Geb\x9F" "hren")};
        for (int32_t n = 1; n <= kListEntries; ++n) {
            // Booked entries of the book, debits and credits with their
            // counter-party: what an import into an account book brings.
            const int16_t kind = n % 3 == 0 ? kArtGutschrift : kArtBelastung;
            TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kind);
            entry->PrepareNew();
            entry->fEintragsart = kind;
            entry->fEigenkontoID = owner;
            entry->fStatus = 1;
            entry->fBuchungsdatum = entry->fGebuchtDatum = entry->fValutaDatum =
                MakeDMYLong(2000 + n % 25, 1 + n % 12, 1 + n % 28);
            entry->SetBetragInWaehrung(kWaehrungEUR, 300);
            entry->fVerwendungszweck = "Rechnung " + std::to_string(n);
            entry->fFremdkontoName = "Empf\x8A" "nger " + std::to_string(n % 1000);
            entry->Insert(0);
            for (int i = 0; i < 2; ++i) {
                auto* split = new TKontoeintragKategorie();
                split->IKontoeintragKategorie(0, entry->GetID(), nullptr);
                split->fKategorieID = categories[i];
                split->SetBetrag(kWaehrungEUR, i == 0 ? 100 : 200);
                split->PrepareNew();
                split->Insert(0);
                ReleaseEntity(split);
            }
            ReleaseEntity(entry);
        }
        scope.Commit();
        return true;
    }();
    (void)made;
}

void ExportList(TEntityList* list)
{
    files::FSSpec file{};
    files::MakeFSSpec(ListFile(), file);
    auto* command = new TKontoeintragTabTextExportEntityCommand();
    command->InitKontoeintragTabTextExportEntityCommand(1012, list, '|', 0xD7, kKontoeintragSplitSpalte, 1, file, -1,
                                                        kText, 0, 9, 13, false);
    try {
        command->DoIt();
    } catch (...) {
        command->Free();
        throw;
    }
    command->Free();
}

std::string FailureText(const char* what)
{
    return std::string(what) + " failed with " + std::to_string(CaughtFailure(std::current_exception()).error);
}

void BM_EintraegeExport(benchmark::State& state)
{
    MakeListDatabase();
    TEntityList* list = AllEntries();
    for (auto _ : state) {
        try {
            ExportList(list);
        } catch (...) {
            state.SkipWithError(FailureText("the export").c_str());
            break;
        }
    }
    list->Free();
    if (std::filesystem::exists(ListFile()))
        state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(ListFile()));
}
BENCHMARK(BM_EintraegeExport)->Unit(benchmark::kMillisecond)->Iterations(3);

class FileImport : public TKontoeintragImportCommand {
public:
    bool ChooseFiles() override
    {
        files::FSSpec file{};
        FailOSErr(files::MakeFSSpec(ListFile(), file));
        int16_t dataRef = kClosedFork, resourceRef = kClosedFork;
        FailOSErr(OpenFileForks(file, true, false, 1, 0, dataRef, resourceRef));
        CloseFile();
        fFileRef = dataRef;
        return true;
    }
};

// The file of the export, made once when the export did not run.
bool HaveListFile()
{
    if (std::filesystem::exists(ListFile()))
        return true;
    MakeListDatabase();
    TEntityList* list = AllEntries();
    try {
        ExportList(list);
    } catch (...) {
    }
    list->Free();
    return std::filesystem::exists(ListFile());
}

void BM_EintraegeImport(benchmark::State& state)
{
    if (!HaveListFile()) {
        state.SkipWithError("no file to import");
        return;
    }
    int32_t stored = 0;
    int32_t splitsStored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TCTreeDatabase* empty = benchdb::OpenNewDatabase("Import.zdb");
        StoreOwnAccount();
        TEntityList* list = AllEntries();
        state.ResumeTiming();
        auto* command = new FileImport();
        std::string error;
        try {
            command->InitKontoeintragImportCommand(1011, nullptr, '|', 0xD7, kKontoeintragSplitSpalte, -1, 2300, kText,
                                                   9, 13, list, nullptr);
            command->DoIt();
        } catch (...) {
            error = FailureText("the import");
        }
        command->Free();
        if (!error.empty()) {
            list->Free();
            empty->Free();
            state.SkipWithError(error.c_str());
            break;
        }
        state.PauseTiming();
        list->Free();
        TEntityList* check = AllEntries();
        stored = check->GetSize();
        // The splits came along: the first and the last entry have both.
        splitsStored = 0;
        for (int32_t i : {1, stored}) {
            if (i < 1)
                continue;
            auto* entry = static_cast<TKontoeintrag*>(check->GetEntity(i, 0));
            if (entry && entry->GetKategorieSplits())
                splitsStored += entry->GetKategorieSplits()->GetSize();
            ReleaseEntity(entry);
        }
        check->Free();
        empty->Free();
        state.ResumeTiming();
    }
    state.counters["entries"] = stored;
    // A run that stores nothing times nothing worth comparing.
    if (stored < kListEntries || splitsStored < 4)
        state.SkipWithError("the import did not store every entry with its splits");
}
BENCHMARK(BM_EintraegeImport)->Unit(benchmark::kMillisecond)->Iterations(3);

// python3's csv module reading the same file (TAB, CR); the script times
// itself.
void BM_PythonCsv(benchmark::State& state)
{
    if (!HaveListFile()) {
        state.SkipWithError("no file to read");
        return;
    }
    const std::string command =
        "/usr/bin/python3 -c \"import csv, sys, time\n"
        "t = time.perf_counter()\n"
        "with open(sys.argv[1], newline='', encoding='mac_roman') as f:\n"
        "    rows = list(csv.reader(f, delimiter='\\t', lineterminator='\\r', quoting=csv.QUOTE_NONE))\n"
        "print(time.perf_counter() - t, len(rows))\" '" +
        ListFile() + "'";
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        double seconds = 0;
        long rows = 0;
        if (!pipe || fscanf(pipe, "%lf %ld", &seconds, &rows) != 2 || rows < kListEntries) {
            if (pipe)
                pclose(pipe);
            state.SkipWithError("python3 did not read the file");
            return;
        }
        pclose(pipe);
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_PythonCsv)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ratio = [&](const char* a, const char* b, const char* label) {
        const double x = reporter.TimeOf(a), y = reporter.TimeOf(b);
        if (x > 0 && y > 0)
            std::printf("%s: %.2f\n", label, x / y);
    };
    ratio("BM_KontobuchOeffnen", "BM_SqliteSchluesselfolge", "book opened and drawn / SQLite both orders");
    ratio("BM_KontobuchUmsortieren", "BM_SqliteSchluesselfolge", "order switched twice / SQLite both orders");
    ratio("BM_EintraegeImport", "BM_PythonCsv", "entry import / python3 csv reading");
    ratio("BM_EintraegeExport", "BM_PythonCsv", "entry export / python3 csv reading");
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}
