// Our pain creators beside the npm generator "sepa", one child process per
// run so that one run's memory does not hide another's:
//
//   sepa_pain_ratio NPM_NODE_MODULES
//       pain.008.001.02 and pain.001.001.03 of 1,000 and 10,000 payments:
//       one line per document with our time and peak memory, the npm
//       package's, and how many times faster we are. Without node or the
//       package only our side is measured.
//   sepa_pain_ratio --one VERSION PAYMENTS [OUT_FILE]
//       one run of ours (what the parent starts): builds the stored orders,
//       writes the document from them, prints "<milliseconds> <bytes>
//       <milliseconds of the orders> <processor milliseconds of the
//       document>", and leaves the document in OUT_FILE when one is given.
//
// The time compared is the way from payment data to document text through
// each side's document model: for us the creator (CreatePainDocument: the
// schema tree, filled, then written), for the npm package its document and
// transaction objects, then its text. Our stored orders are the creator's
// input, as the payment data are the npm script's, and are timed apart. A
// process's start is in neither.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KernelEntry.h"
#include "SepaBenchOrders.h"

namespace {

// User and system time of this process so far.
double CpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

int RunOne(const std::string& version, int payments, const char* outFile)
{
    SetKernelStarted(true);
    const auto start = std::chrono::steady_clock::now();
    auto block = sepabench::NewBlock(version, payments);
    const auto built = std::chrono::steady_clock::now();
    const double cpuBefore = CpuMilliseconds();
    block->CreatePainDocument();
    const auto end = std::chrono::steady_clock::now();
    const double cpu = CpuMilliseconds() - cpuBefore;
    const HBCISecByteBlock* bytes = block->fPainMessage.GetBlock();
    const std::size_t size = bytes != nullptr ? bytes->size() : 0;
    if (outFile != nullptr && size > 0)
        std::ofstream(outFile, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(size));
    std::printf("%.1f %zu %.1f %.1f\n", std::chrono::duration<double, std::milli>(end - built).count(), size,
                std::chrono::duration<double, std::milli>(built - start).count(), cpu);
    return 0;
}

struct Run {
    double milliseconds = 0; // as the child measured its work
    double peakMiB = 0;      // the child's peak resident memory
};

// Runs the program with its arguments as a child; its first output word is
// the time of its work. Nothing when it cannot run or fails.
std::optional<Run> RunChild(const std::vector<std::string>& argv)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return std::nullopt;
    const pid_t pid = fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipeFds[1]);
    std::string output;
    char buffer[256];
    for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(got));
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    Run run;
    if (std::sscanf(output.c_str(), "%lf", &run.milliseconds) != 1)
        return std::nullopt;
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB
    return run;
}

// The quickest of a few runs, against the noise of a shared machine; the
// largest peak memory among them.
constexpr int kRunsPerSide = 3;

std::optional<Run> BestOf(const std::vector<std::string>& argv)
{
    std::optional<Run> best;
    for (int i = 0; i < kRunsPerSide; ++i) {
        const auto run = RunChild(argv);
        if (!run)
            return std::nullopt;
        if (!best) {
            best = run;
            continue;
        }
        best->milliseconds = std::min(best->milliseconds, run->milliseconds);
        best->peakMiB = std::max(best->peakMiB, run->peakMiB);
    }
    return best;
}

std::string SelfPath(const char* argv0)
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string(argv0);
}

int Compare(const char* argv0, const std::string& nodeModules)
{
    const std::string self = SelfPath(argv0);
    const std::string script = std::string(ZENTAVO_SOURCE_DIR) + "/bench/sepa_npm_write.cjs";
    const bool haveNpm = !nodeModules.empty() && access((nodeModules + "/sepa/package.json").c_str(), R_OK) == 0 &&
                         access("/usr/bin/node", X_OK) == 0;
    if (!haveNpm)
        std::printf("npm package \"sepa\" not found under '%s': measuring our side only\n", nodeModules.c_str());
    if (haveNpm)
        setenv("NODE_PATH", nodeModules.c_str(), 1);
    std::printf("best of %d runs each; MiB: peak resident memory of the run's process\n", kRunsPerSide);
    std::printf("%-16s %8s %10s %10s %10s %10s %8s\n", "document", "payments", "ours ms", "ours MiB", "npm ms",
                "npm MiB", "faster");
    for (const char* version : {"008.001.02", "001.001.03"}) {
        for (const int payments : {1000, 10000}) {
            const std::string count = std::to_string(payments);
            const auto ours = BestOf({self, "--one", version, count});
            std::optional<Run> npm;
            if (haveNpm)
                npm = BestOf({"/usr/bin/node", script, std::string("pain.") + version, count});
            std::printf("pain.%-11s %8d", version, payments);
            if (ours)
                std::printf(" %10.1f %10.1f", ours->milliseconds, ours->peakMiB);
            else
                std::printf(" %10s %10s", "failed", "-");
            if (npm)
                std::printf(" %10.1f %10.1f", npm->milliseconds, npm->peakMiB);
            else
                std::printf(" %10s %10s", "-", "-");
            if (ours && npm && ours->milliseconds > 0)
                std::printf(" %7.1fx", npm->milliseconds / ours->milliseconds);
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--one") == 0)
        return RunOne(argv[2], std::atoi(argv[3]), argc >= 5 ? argv[4] : nullptr);
    if (argc == 2 && argv[1][0] != '-')
        return Compare(argv[0], argv[1]);
    std::fprintf(stderr, "usage: sepa_pain_ratio NPM_NODE_MODULES | --one VERSION PAYMENTS [OUT_FILE]\n");
    return 2;
}
