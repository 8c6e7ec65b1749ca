// The program as a user starts it: from the start of the process to its
// main window shown on an X server, over the database a first start makes
// and over the same database holding 100,000 account-book entries; beside
// the sqlite3 shell started on the same file reading every entry record.
//
// The program's window is found with xdotool, asked every 5 ms, so the
// figures carry about that much of its own. Needs Xvfb and xdotool (skips
// with a message without them). The ratios are printed after the runs.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchDatabase.h"
#include "BenchRatio.h"
#include "UEigenkonto.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UWaehrung.h"

namespace {

constexpr int32_t kEntries = 100000;

std::string gHome;
std::string gDisplay;
pid_t gServer = -1;
std::string gEmptyDatabase;
std::string gFullDatabase;

pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const std::string& output)
{
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    for (const std::string& setting : environment)
        ::putenv(const_cast<char*>(setting.c_str()));
    if (FILE* sink = std::freopen(output.c_str(), "w", stdout))
        (void)sink;
    ::dup2(STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

int Run(const std::string& command) { return std::system(command.c_str()); }

double Now()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

bool MainWindowShown()
{
    return Run("DISPLAY=" + gDisplay +
               " /usr/bin/xdotool search --onlyvisible --name '^Zentavo-DB' >/dev/null 2>&1") == 0;
}

// Starts the program over the file (none: the user's own database, made on
// the first start) and waits until its main window shows; the seconds it
// took, or -1 when it did not show within a minute.
double StartProgram(const std::string& database, pid_t& program)
{
    const double start = Now();
    std::vector<std::string> arguments{ZENTAVO_PROGRAM};
    if (!database.empty())
        arguments.insert(arguments.end(), {"--open", database});
    program = Spawn(arguments,
                    {"HOME=" + gHome, "XDG_DATA_HOME=" + gHome + "/data", "XDG_CONFIG_HOME=" + gHome + "/config",
                     "QT_QPA_PLATFORM=xcb", "DISPLAY=" + gDisplay},
                    gHome + "/program.txt");
    while (!MainWindowShown()) {
        if (Now() - start > 60)
            return -1;
        ::usleep(5000);
    }
    return Now() - start;
}

void EndProgram(pid_t program)
{
    ::kill(program, SIGTERM);
    int status = 0;
    ::waitpid(program, &status, 0);
    // The next start must not find this one's window still mapped.
    while (MainWindowShown())
        ::usleep(5000);
}

// A copy of the database for one start, so no start finds what the one
// before left in the write-ahead log.
std::string FreshCopy(const std::string& database)
{
    const std::string copy = gHome + "/Start.zdb";
    benchdb::RemoveDatabase(copy);
    std::filesystem::copy_file(database, copy);
    return copy;
}

// The X server, the database of a first start, and its copy with an own
// account of 100,000 entries; once, before any clock runs.
bool Prepare()
{
    static const bool prepared = [] {
        if (::access("/usr/bin/Xvfb", X_OK) != 0 || ::access("/usr/bin/xdotool", X_OK) != 0) {
            std::fprintf(stderr, "program_start: Xvfb or xdotool is not installed (packages xvfb, xdotool)\n");
            return false;
        }
        gHome = benchdb::Folder() + "/home";
        std::filesystem::create_directories(gHome);
        gDisplay = ":" + std::to_string(90 + ::getpid() % 500);
        gServer = Spawn({"/usr/bin/Xvfb", gDisplay, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {},
                        gHome + "/xvfb.txt");
        ::usleep(500000);
        // The first start makes the user's database; the program ends on
        // SIGTERM and its store is complete once the window shows.
        pid_t first = -1;
        const std::string made = gHome + "/data/zentavo/Zentavo 9/Datenbank/Zentavo.zdb";
        const double shown = StartProgram({}, first);
        if (shown < 0) {
            std::fprintf(stderr, "program_start: the program's window did not show (see %s/program.txt)\n",
                         gHome.c_str());
            return false;
        }
        EndProgram(first);
        // The store keeps a write-ahead log: fold it into the file before
        // copying the file alone.
        if (Run("/usr/bin/sqlite3 '" + made + "' 'PRAGMA wal_checkpoint(TRUNCATE)' >/dev/null") != 0) {
            std::fprintf(stderr, "program_start: sqlite3 could not fold the first start's log\n");
            return false;
        }
        gEmptyDatabase = gHome + "/Leer.zdb";
        gFullDatabase = gHome + "/Voll.zdb";
        std::filesystem::copy_file(made, gEmptyDatabase);
        std::filesystem::copy_file(made, gFullDatabase);
        benchdb::StartEntityUnits([] { InitUKontoeintrag(); });
        auto* database = new TCTreeDatabase();
        database->InitCTreeDatabase(0, 0, gHome);
        files::FSSpec spec{};
        files::MakeFSSpec(gFullDatabase, spec);
        database->Open(20, spec, 3, false, false, false);
        InitUWaehrung();
        LoadCurrencyList();
        {
            TEntityStoreScope scope;
            auto* account = new TEigenkonto();
            account->IEigenkonto(0, nullptr);
            account->PrepareNew();
            account->SetBezeichnung("Girokonto");
            account->Save(nullptr, 0);
            const int32_t id = account->GetID();
            ReleaseEntity(account);
            for (int32_t n = 0; n < kEntries; ++n) {
                TKontoeintrag* entry =
                    NewKontoeintrag(kKontobuchEintragType, 0, n % 3 == 0 ? kArtGutschrift : kArtBelastung);
                entry->PrepareNew();
                entry->fEigenkontoID = id;
                entry->fStatus = 1;
                entry->fBuchungsdatum = entry->fGebuchtDatum = entry->fValutaDatum =
                    AddToDate(n / 30, 0, 0, MakeDMYLong(2015, 1, 1), false);
                entry->SetBetragInWaehrung(kWaehrungEUR, 100.0 + n % 20000);
                entry->fVerwendungszweck = "Umsatz " + std::to_string(n);
                entry->Save(nullptr, 0);
                ReleaseEntity(entry);
            }
            scope.Commit();
        }
        database->CloseDatabase();
        database->Free();
        return true;
    }();
    return prepared;
}

void StartOver(benchmark::State& state, const std::string& database)
{
    if (!Prepare()) {
        state.SkipWithError("Xvfb, xdotool or the program's first start is missing");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const std::string copy = FreshCopy(database);
        state.ResumeTiming();
        pid_t program = -1;
        const double seconds = StartProgram(copy, program);
        state.SetIterationTime(seconds);
        state.PauseTiming();
        EndProgram(program);
        state.ResumeTiming();
        if (seconds < 0) {
            state.SkipWithError("the main window did not show within a minute");
            return;
        }
    }
}

// The sqlite3 shell started on the file, reading every entry record of the
// account book (the program's own store keeps them in "d:Kontobuch").
void ReadWithSqlite(benchmark::State& state, const std::string& database)
{
    if (!Prepare()) {
        state.SkipWithError("Xvfb, xdotool or the program's first start is missing");
        return;
    }
    const std::string command = "/usr/bin/sqlite3 '" + database +
                                "' 'SELECT count(*), sum(length(image)) FROM \"d:Kontobuch\"' >/dev/null";
    for (auto _ : state) {
        const double start = Now();
        if (Run(command) != 0) {
            state.SkipWithError("sqlite3 could not read the database");
            return;
        }
        state.SetIterationTime(Now() - start);
    }
}

void BM_ProgramStartEmpty(benchmark::State& state) { StartOver(state, gEmptyDatabase); }
void BM_ProgramStartFull(benchmark::State& state) { StartOver(state, gFullDatabase); }
void BM_SqliteReadEmpty(benchmark::State& state) { ReadWithSqlite(state, gEmptyDatabase); }
void BM_SqliteReadFull(benchmark::State& state) { ReadWithSqlite(state, gFullDatabase); }

BENCHMARK(BM_ProgramStartEmpty)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SqliteReadEmpty)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ProgramStartFull)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SqliteReadFull)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* size : {"Empty", "Full"}) {
        const double program = reporter.TimeOf(std::string("BM_ProgramStart") + size);
        const double sqlite = reporter.TimeOf(std::string("BM_SqliteRead") + size);
        if (program > 0 && sqlite > 0)
            std::printf("program start to main window / sqlite3 reading the entries (%s): %.1f\n",
                        size[0] == 'E' ? "first-start database" : "100,000 entries", program / sqlite);
    }
    if (gServer > 0) {
        ::kill(gServer, SIGTERM);
        ::waitpid(gServer, nullptr, 0);
    }
    benchmark::Shutdown();
    return 0;
}
