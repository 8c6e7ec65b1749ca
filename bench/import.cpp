// Importing a tab-separated file of 10,000 lines of 20 fields into a record
// kind held in memory (read in buffer-size pieces, split, converted field
// by field, checked and stored), beside Python's csv.reader loading the
// same file into one dictionary per line, both in the same run. The
// Python figure is the time its own clock measures around the loading, so
// the interpreter's start is left out.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "NullEntityModel.h"
#include "UImportCommand.h"
#include "files/FileSpecs.h"

namespace {

constexpr int kLines = 10000;
constexpr int16_t kBenchFields = 20;

struct BenchRecord {
    std::vector<std::string> fields = std::vector<std::string>(kBenchFields);
};
BenchRecord* AsBenchRecord(TEntity* e) { return reinterpret_cast<BenchRecord*>(e); }

// Records of 20 text fields; the first is the key.
class BenchKindModel : public NullEntityModel {
public:
    std::vector<std::unique_ptr<BenchRecord>> made;
    size_t stored = 0;

    TEntity* CreateEntity(TEntityList*) override {
        made.push_back(std::make_unique<BenchRecord>());
        return reinterpret_cast<TEntity*>(made.back().get());
    }
    bool ImportFieldText(TEntity* e, int16_t field, std::string_view text, TTagtextList*) override {
        if (field < 1 || field > kBenchFields)
            return false;
        AsBenchRecord(e)->fields[static_cast<size_t>(field - 1)].assign(text);
        return true;
    }
    int16_t GetEntityColumnCount(TEntity*) override { return kBenchFields; }
    void CopyFrom(TEntity* e, TEntity* source) override { *AsBenchRecord(e) = *AsBenchRecord(source); }
    void Insert(TEntity*) override { ++stored; }
};

// The file, written once per run.
const std::string& BenchFile() {
    static const std::string path = [] {
        char pattern[] = "/tmp/zentavo-import-bench-XXXXXX";
        const char* folder = mkdtemp(pattern);
        const std::string file = std::string(folder ? folder : "/tmp") + "/lines.txt";
        std::ofstream out(file, std::ios::binary);
        for (int line = 1; line <= kLines; ++line) {
            for (int field = 1; field <= kBenchFields; ++field) {
                if (field > 1)
                    out << '\t';
                out << (field == 1 ? "Satz " : "Feld ") << line << '-' << field
                    << (field % 4 == 0 ? " mit etwas mehr Text darin" : "");
            }
            out << '\r';
        }
        return file;
    }();
    return path;
}

void BM_ImportCommand(benchmark::State& state) {
    BenchKindModel model;
    SetEntityViewModel(&model);
    SetEntityRecordModel(&model);
    files::FSSpec spec{};
    if (files::MakeFSSpec(BenchFile(), spec) != 0) {
        state.SkipWithError("no file");
        return;
    }
    for (auto _ : state) {
        model.stored = 0;
        model.made.clear();
        auto* command = new TImportCommand();
        command->InitImportCommand(kImportCommand, nullptr, nullptr, reinterpret_cast<TEntityList*>(&model),
                                   kImportRecordSeparator, kImportFieldSeparator, kImportFileType,
                                   kImportBufferSize, -1, -1);
        int16_t ref = 0;
        files::FSpOpenDF(spec, 1, ref);
        command->fFileRef = ref;
        command->CountRecords();
        for (int32_t n = 1; command->ImportRecord(n); ++n) {
        }
        command->Free();
        if (model.stored != kLines)
            state.SkipWithError("not every line was stored");
    }
    state.counters["lines"] = static_cast<double>(model.stored);
    SetEntityViewModel(nullptr);
    SetEntityRecordModel(nullptr);
}
BENCHMARK(BM_ImportCommand)->Unit(benchmark::kMillisecond);

// Python's csv.reader into dictionaries keyed by column number; the
// script times itself and prints seconds.
void BM_PythonCsvReader(benchmark::State& state) {
    const std::string command =
        "/usr/bin/python3 -c \"import csv, sys, time\n"
        "t = time.perf_counter()\n"
        "with open(sys.argv[1], newline='', encoding='latin-1') as f:\n"
        "    rows = [dict(enumerate(r, 1)) for r in csv.reader(f, delimiter='\\t', quoting=csv.QUOTE_NONE)]\n"
        "print(time.perf_counter() - t, len(rows))\" '" +
        BenchFile() + "'";
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        double seconds = 0;
        long rows = 0;
        if (!pipe || fscanf(pipe, "%lf %ld", &seconds, &rows) != 2 || rows != kLines) {
            if (pipe)
                pclose(pipe);
            state.SkipWithError("python3 did not read the file");
            return;
        }
        pclose(pipe);
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_PythonCsvReader)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
