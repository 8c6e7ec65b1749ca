// Reading a large MT940 file: our own generator writes about 10 MB (2,000
// statements of 25 bookings, each with a structured :86: carrying SEPA
// tags, balances that add up); the parser reads it into fields, booking
// days and bookings. Reported as MB/s and bookings/s, beside the npm
// readers lib-fints and mt940js timed on the same file in the same run
// (when node and the readers of tools/mt940_peers can be installed into the
// build tree; otherwise their rows say why they are missing).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "CGOInterface.h"
#include "CHBCIMT940Parser.h"
#include "HBCISecByteBlockStream.h"
#include "KernelEntry.h"

namespace {

namespace fs = std::filesystem;

constexpr int kStatements = 2000;
constexpr int kBookingsPerStatement = 25;

std::string Amount(int64_t cents)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld,%02lld", static_cast<long long>(cents / 100),
                  static_cast<long long>(cents % 100));
    return text;
}

std::string Date(int day)
{
    // Days from 1 January 2010 on, every month taken as 28 days long.
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d", 10 + day / 336, 1 + (day / 28) % 12, 1 + day % 28);
    return text;
}

// A statement file as banks deliver it: CR LF, one line per field, the
// sub-fields of :86: starting new lines where a line would pass 65.
std::string GenerateStatements(int statements)
{
    std::mt19937 random(4711);
    std::string out;
    out.reserve(11u << 20);
    int64_t balance = 1000000;
    for (int s = 0; s < statements; ++s) {
        const std::string date = Date(s);
        out += ":20:STARTUMS\r\n:25:10020030/1234567890\r\n:28C:" + std::to_string(s + 1) + "/1\r\n";
        out += ":60F:" + std::string(balance >= 0 ? "C" : "D") + date + "EUR" + Amount(balance >= 0 ? balance : -balance) +
               "\r\n";
        for (int b = 0; b < kBookingsPerStatement; ++b) {
            const bool credit = random() % 3 == 0;
            const int64_t cents = 100 + static_cast<int64_t>(random() % 250000);
            balance += credit ? cents : -cents;
            out += ":61:" + date + date.substr(2) + (credit ? "C" : "D") + Amount(cents) + "NTRFNONREF//" +
                   std::to_string(100000000 + random() % 900000000) + "\r\n";
            const std::string reference = "E2E-" + std::to_string(s) + "-" + std::to_string(b);
            std::string details = ":86:" + std::string(credit ? "166" : "105") + "?00" +
                                  (credit ? "GUTSCHRIFT" : "SEPA-BASISLASTSCHRIFT") + "?109310";
            const std::string fields[] = {"?20EREF+" + reference,
                                          "?21CRED+DE98ZZZ09999999999",
                                          "?22SVWZ+Rechnung " + std::to_string(random() % 100000) + " vom",
                                          "?23" + date,
                                          "?30GENODEF1S04",
                                          "?31DE89370400440532013000",
                                          "?32MUSTERMANN GMBH UND CO KG",
                                          "?34992"};
            std::size_t lineLength = details.size();
            for (const std::string& field : fields) {
                if (lineLength + field.size() > 65) {
                    details += "\r\n";
                    lineLength = 0;
                }
                details += field;
                lineLength += field.size();
            }
            out += details + "\r\n";
        }
        out += ":62F:" + std::string(balance >= 0 ? "C" : "D") + date + "EUR" + Amount(balance >= 0 ? balance : -balance) +
               "\r\n-\r\n";
    }
    return out;
}

const std::string& Statements()
{
    static const std::string text = GenerateStatements(kStatements);
    return text;
}

// The generated file on disk, for the npm readers; removed at exit.
struct GeneratedFile {
    GeneratedFile() : path((fs::temp_directory_path() / ("zentavo-mt940-bench-" + std::to_string(getpid()) + ".sta")).string())
    {
        std::ofstream(path, std::ios::binary) << Statements();
    }
    ~GeneratedFile()
    {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    std::string path;
};

const std::string& StatementsFile()
{
    static const GeneratedFile file;
    return file.path;
}

void RegisterFactories()
{
    static const bool registered = [] {
        CGOInitialize();
        auto& registry = CGObjectFactoryHandler::GetInstance();
        registry.RegisterFactory(&CHBCISWIFTObjectFactory::GetInstance());
        registry.RegisterFactory(&CHBCIMT940ObjectFactory::GetInstance());
        SetKernelStarted(true);
        return true;
    }();
    (void)registered;
}

int64_t CountBookings(CHBCIMT940Parser& parser)
{
    int64_t count = 0;
    if (auto* days = dynamic_cast<CGObjectTree*>(parser.GetObject(GOType("buta"))))
        for (int32_t d = 1; d <= days->CountChildren(); ++d)
            count += days->GetChild(d)->CountChildren();
    return count;
}

void BM_ParseMT940(benchmark::State& state)
{
    RegisterFactories();
    const std::string text = state.range(0) == kStatements ? Statements() : GenerateStatements(static_cast<int>(state.range(0)));
    int64_t bookings = 0;
    for (auto _ : state) {
        std::unique_ptr<CGObject> made(CreateGObject(GOType("m940"), GOType("m940"), nullptr));
        auto* parser = dynamic_cast<CHBCIMT940Parser*>(made.get());
        HBCIReadStream input(text.data(), static_cast<int32_t>(text.size()));
        parser->Parse(input);
        bookings = CountBookings(*parser);
        state.PauseTiming();
        made.reset(); // freeing the tree is not reading
        state.ResumeTiming();
    }
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(text.size()) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bookings/s"] =
        benchmark::Counter(static_cast<double>(bookings), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bookings"] = static_cast<double>(bookings);
}
// A tenth of the file as well: the two rates show whether reading stays linear.
BENCHMARK(BM_ParseMT940)->Arg(kStatements / 10)->Arg(kStatements)->Unit(benchmark::kMillisecond)->UseRealTime();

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

void BM_PeerMT940(benchmark::State& state, const char* peer)
{
    std::string problem;
    const std::string folder = PeerFolder(problem);
    if (folder.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    double bookings = 0;
    for (auto _ : state) {
        const std::string command = "node '" + folder + "/peer_timing.mjs' " + peer + " '" + StatementsFile() + "' 1";
        FILE* pipe = popen(command.c_str(), "r");
        double milliseconds = 0;
        if (pipe == nullptr || std::fscanf(pipe, "%lf\t%lf", &milliseconds, &bookings) != 2) {
            if (pipe != nullptr)
                pclose(pipe);
            state.SkipWithError("the reader refused the file");
            return;
        }
        pclose(pipe);
        state.SetIterationTime(milliseconds / 1000.0);
    }
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(Statements().size()) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bookings/s"] = benchmark::Counter(bookings, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bookings"] = bookings;
}
BENCHMARK_CAPTURE(BM_PeerMT940, lib_fints, "lib-fints")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_PeerMT940, mt940js, "mt940js")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
