// Reading large MT940 files as a user meets them: our own generator writes
// files of 12,500, 50,000 and 200,000 bookings (statements of 25 bookings,
// each with a structured :86: carrying SEPA tags, balances that add up); the
// parser reads each file into fields, booking days and bookings and the tree
// is freed again. One line per size, so that growth shows: parse time, free
// time, MB/s, bookings and peak memory, beside the npm readers lib-fints and
// mt940js timed on the same file in the same run, with our throughput as a
// multiple of theirs.
//
// Every run (ours and each peer's) is a child process of its own, so that
// its peak memory (getrusage of the child) is its own and the sizes do not
// mask each other. The peers run when node and the readers of
// tools/mt940_peers can be installed into the build tree; otherwise their
// columns say why they are missing.
//
// Usage: mt940_bench [bookings ...]   (default 12500 50000 200000)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CGOInterface.h"
#include "MT940StatementGenerator.h"
#include "CHBCIMT940Parser.h"
#include "HBCISecByteBlockStream.h"
#include "KernelEntry.h"

namespace {

namespace fs = std::filesystem;

void RegisterFactories()
{
    CGOInitialize();
    auto& registry = CGObjectFactoryHandler::GetInstance();
    registry.RegisterFactory(&CHBCISWIFTObjectFactory::GetInstance());
    registry.RegisterFactory(&CHBCIMT940ObjectFactory::GetInstance());
    SetKernelStarted(true);
}

int64_t CountBookings(CHBCIMT940Parser& parser)
{
    int64_t count = 0;
    if (auto* days = dynamic_cast<CGObjectTree*>(parser.GetObject(GOType("buta"))))
        for (int32_t d = 1; d <= days->CountChildren(); ++d)
            count += days->GetChild(d)->CountChildren();
    return count;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Processor time of this process so far (user and system): on a busy
// machine it shows the work where the wall-clock time also shows waiting.
double ProcessorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What one child run reports back through its pipe.
struct RunResult {
    bool ok = false;
    double parseSeconds = 0;
    double freeSeconds = 0;
    double parseProcessorSeconds = 0;
    double bookings = 0;
    double peakMB = 0;
    std::string problem;
};

// Our run, inside the child: read the file as a user's import does, parse,
// count, free.
void OwnRun(const std::string& path, FILE* report)
{
    RegisterFactories();
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto parseStart = std::chrono::steady_clock::now();
    const double processorStart = ProcessorSeconds();
    std::unique_ptr<CGObject> made(CreateGObject(GOType("m940"), GOType("m940"), nullptr));
    auto* parser = dynamic_cast<CHBCIMT940Parser*>(made.get());
    HBCIReadStream input(text.data(), static_cast<int32_t>(text.size()));
    parser->Parse(input);
    const double parseSeconds = Seconds(parseStart);
    const double parseProcessorSeconds = ProcessorSeconds() - processorStart;
    const int64_t bookings = CountBookings(*parser);
    const auto freeStart = std::chrono::steady_clock::now();
    made.reset();
    const double freeSeconds = Seconds(freeStart);
    std::fprintf(report, "%f\t%f\t%lld\t%f\n", parseSeconds, freeSeconds, static_cast<long long>(bookings),
                 parseProcessorSeconds);
}

// Runs `body` (which writes one line to the pipe) or `argv` (whose standard
// output is the line) in a child; its peak memory comes from wait4.
template <class Body>
std::string InChild(Body&& body, double& peakMB, bool& exited)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        FILE* out = fdopen(fds[1], "w");
        body(out);
        std::fflush(out);
        _exit(0);
    }
    close(fds[1]);
    std::string line;
    char buffer[512];
    ssize_t got = 0;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0)
        line.append(buffer, static_cast<std::size_t>(got));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    return line;
}

RunResult RunOwn(const std::string& path)
{
    RunResult result;
    bool exited = false;
    const std::string line = InChild([&](FILE* out) { OwnRun(path, out); }, result.peakMB, exited);
    long long bookings = 0;
    if (exited && std::sscanf(line.c_str(), "%lf\t%lf\t%lld\t%lf", &result.parseSeconds, &result.freeSeconds, &bookings,
                              &result.parseProcessorSeconds) == 4) {
        result.ok = true;
        result.bookings = static_cast<double>(bookings);
    } else {
        result.problem = "our parse failed";
    }
    return result;
}

// The npm readers, installed once from the pinned lock file.
std::string PeerFolder(std::string& problem)
{
    static std::string folder;
    static std::string failure;
    static const bool done = [] {
        const fs::path tools = fs::path(ZENTAVO_SOURCE_DIR) / "tools" / "mt940_peers";
        const fs::path target = fs::canonical("/proc/self/exe").parent_path().parent_path() / "npm-mt940-peers";
        std::error_code ignored;
        fs::create_directories(target, ignored);
        for (const char* name : {"package.json", "package-lock.json", "peer_timing.mjs"})
            fs::copy_file(tools / name, target / name, fs::copy_options::overwrite_existing, ignored);
        const std::string command = "command -v node >/dev/null && (test -d '" + target.string() +
                                    "/node_modules/lib-fints' || (cd '" + target.string() +
                                    "' && timeout 300 npm ci --no-audit --no-fund --silent)) >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            failure = "node, npm or the registry is not available";
        else
            folder = target.string();
        return true;
    }();
    (void)done;
    problem = failure;
    return folder;
}

// One parse of the file by a peer (peer_timing.mjs prints milliseconds and
// bookings); its peak memory is that of the whole node process.
RunResult RunPeer(const char* peer, const std::string& path)
{
    RunResult result;
    const std::string folder = PeerFolder(result.problem);
    if (folder.empty())
        return result;
    const std::string script = folder + "/peer_timing.mjs";
    bool exited = false;
    const std::string line = InChild(
        [&](FILE* out) {
            dup2(fileno(out), STDOUT_FILENO);
            const int devNull = open("/dev/null", O_WRONLY);
            if (devNull >= 0)
                dup2(devNull, STDERR_FILENO);
            // A heap large enough for the biggest file.
            execlp("node", "node", "--max-old-space-size=8192", script.c_str(), peer, path.c_str(), "1",
                   static_cast<char*>(nullptr));
            _exit(127);
        },
        result.peakMB, exited);
    double milliseconds = 0;
    if (exited && std::sscanf(line.c_str(), "%lf\t%lf", &milliseconds, &result.bookings) == 2) {
        result.ok = true;
        result.parseSeconds = milliseconds / 1000.0;
    } else {
        result.problem = "the reader refused the file";
    }
    return result;
}

void PrintRow(const char* who, const RunResult& run, double megabytes, double ownMBs)
{
    if (!run.ok) {
        std::printf("  %-10s %s\n", who, run.problem.c_str());
        return;
    }
    const double mbs = megabytes / run.parseSeconds;
    std::printf("  %-10s parse %8.3f s  %7.2f MB/s  %9.0f bookings  peak %7.1f MB (%.2f x file)", who,
                run.parseSeconds, mbs, run.bookings, run.peakMB, run.peakMB / megabytes);
    if (std::string(who) == "zentavo")
        std::printf("  free %.3f s  parse cpu %.3f s (%.2f MB/s)", run.freeSeconds, run.parseProcessorSeconds,
                    megabytes / run.parseProcessorSeconds);
    if (ownMBs > 0)
        std::printf("  ours %.2f x", ownMBs / mbs);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {12500, 50000, 200000};

    const fs::path path = fs::temp_directory_path() / ("zentavo-mt940-bench-" + std::to_string(getpid()) + ".sta");
    for (const int bookings : sizes) {
        const int statements = (bookings + kBookingsPerStatement - 1) / kBookingsPerStatement;
        {
            const std::string text = GenerateStatements(statements);
            std::ofstream(path, std::ios::binary) << text;
        }
        const double megabytes = static_cast<double>(fs::file_size(path)) / 1e6;
        std::printf("%d bookings, %.1f MB file\n", statements * kBookingsPerStatement, megabytes);
        std::fflush(stdout);
        const RunResult own = RunOwn(path.string());
        PrintRow("zentavo", own, megabytes, 0);
        const double ownMBs = own.ok ? megabytes / own.parseSeconds : 0;
        for (const char* peer : {"lib-fints", "mt940js"}) {
            std::fflush(stdout);
            PrintRow(peer, RunPeer(peer, path.string()), megabytes, ownMBs);
        }
        std::fflush(stdout);
    }
    std::error_code ignored;
    fs::remove(path, ignored);
    return 0;
}
