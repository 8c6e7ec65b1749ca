// Exporting 10,000 records of 12 fields as tab text, in the export form of
// every field (format 1) and in the display form (format 2), each line
// built, cleaned of separators and put in place over the last run's file,
// beside Python's csv.writer writing the same rows with TAB and CR in the
// same run. The Python figure is the time its own clock measures around
// the writing, so the interpreter's start is left out.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "NullEntityModel.h"
#include "UExportEntityCommand.h"
#include "UIndicator.h"
#include "files/FileSpecs.h"

namespace {

constexpr int kRecords = 10000;
constexpr int16_t kExportBenchFields = 12;

// The text of a field of a record, numbered from 1.
std::string FieldText(int record, int16_t field, bool display) {
    std::string text = (field == 1 ? "Satz " : "Feld ") + std::to_string(record) + '-' + std::to_string(field);
    if (field % 4 == 0)
        text += " mit etwas mehr Text darin";
    if (display && field % 3 == 0)
        text += " EUR";
    return text;
}

// Records are their numbers; every field is made when it is asked for.
class ExportBenchModel : public NullEntityModel {
public:
    int32_t GetSize(TEntityList*) override { return kRecords; }
    TEntity* CreateEntity(TEntityList*) override { return reinterpret_cast<TEntity*>(intptr_t{1}); }
    TEntity* GetEntityForAccess(TEntityList*, int32_t index, int16_t) override {
        return reinterpret_cast<TEntity*>(intptr_t{index});
    }
    int16_t GetEntityColumnCount(TEntity*) override { return kExportBenchFields; }
    void GetEntityColumnText(TEntity* e, int16_t field, int16_t form, std::string& text) override {
        text = FieldText(static_cast<int>(reinterpret_cast<intptr_t>(e)), field, form == kColumnTextDisplay);
    }
};

// A progress without a window: the benchmark has no screen.
class HeadlessProgress : public TIndicatorEvtHandler {
public:
    void InitIndicator(TEvtHandler* nextHandler, bool, int32_t updateInterval) override {
        InitEvtHandler(nextHandler);
        SetUpdateInterval(updateInterval);
    }
};

class BenchTabTextExport : public TTabTextExportEntityCommand {
public:
    TIndicatorEvtHandler* NewIndicator() override {
        auto* progress = new HeadlessProgress();
        progress->InitIndicator(nullptr, true, 5);
        return progress;
    }
};

const std::string& BenchFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/zentavo-export-bench-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

void BM_TabTextExport(benchmark::State& state) {
    const auto format = static_cast<int16_t>(state.range(0));
    ExportBenchModel model;
    SetEntityViewModel(&model);
    SetEntityRecordModel(&model);
    const std::string path = BenchFolder() + "/export-" + std::to_string(format) + ".txt";
    files::FSSpec spec{};
    files::MakeFSSpec(path, spec);
    for (auto _ : state) {
        auto* command = new BenchTabTextExport();
        command->InitTabTextExportEntityCommand(1012, reinterpret_cast<TEntityList*>(&model), false,
                                                kExportRecordSeparator, kExportFieldSeparator, 0,
                                                kExportTextFileType, -1, spec, format);
        command->DoIt();
        command->Free();
    }
    std::ifstream written(path, std::ios::binary | std::ios::ate);
    state.counters["bytes"] = static_cast<double>(written.tellg());
    SetEntityViewModel(nullptr);
    SetEntityRecordModel(nullptr);
}
BENCHMARK(BM_TabTextExport)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Python's csv.writer writing the same rows of format 1 or 2; the script
// times itself and prints seconds.
void BM_PythonCsvWriter(benchmark::State& state) {
    const bool display = state.range(0) == 2;
    const std::string command =
        "/usr/bin/python3 -c \"import csv, sys, time\n"
        "n, fields, display = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == '1'\n"
        "def text(r, f):\n"
        "    t = ('Satz ' if f == 1 else 'Feld ') + str(r) + '-' + str(f)\n"
        "    if f % 4 == 0: t += ' mit etwas mehr Text darin'\n"
        "    if display and f % 3 == 0: t += ' EUR'\n"
        "    return t\n"
        "t = time.perf_counter()\n"
        "with open(sys.argv[1], 'w', newline='', encoding='latin-1') as out:\n"
        "    w = csv.writer(out, delimiter='\\t', lineterminator='\\r', quoting=csv.QUOTE_NONE, quotechar=None)\n"
        "    for r in range(1, n + 1):\n"
        "        w.writerow([text(r, f) for f in range(1, fields + 1)])\n"
        "print(time.perf_counter() - t)\" '" +
        BenchFolder() + "/python.txt' " + std::to_string(kRecords) + " " + std::to_string(kExportBenchFields) +
        (display ? " 1" : " 0");
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        double seconds = 0;
        if (!pipe || fscanf(pipe, "%lf", &seconds) != 1) {
            if (pipe)
                pclose(pipe);
            state.SkipWithError("python3 did not write the file");
            return;
        }
        pclose(pipe);
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_PythonCsvWriter)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
