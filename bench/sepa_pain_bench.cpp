// Building, writing and validating pain.008.001.02 and pain.001.001.03
// documents of 10,000 payments from stored orders, and reading one back.
// With --write-to DIR the program first writes both documents there, so that
// the comparison script can hand the same documents to xmllint.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "CXMLDocument.h"
#include "KernelEntry.h"
#include "SepaBenchOrders.h"

namespace {

// ReadBack compares its result with this same number, so the orders built and the count expected
// change together.
constexpr int kPayments = 10000;

std::unique_ptr<CHBCISepaDataWithList> NewBlock(const char* version)
{
    return sepabench::NewBlock(version, kPayments);
}

void BuildWriteValidate(benchmark::State& state, const char* version)
{
    SetKernelStarted(true);
    auto block = NewBlock(version);
    // The stored orders are built before the loop, so the time covers creating and validating
    // alone; each round creates the document again from the same block.
    for (auto _ : state) {
        block->CreatePainDocument();
        std::string errors;
        if (!block->ValidatePainDocument(errors))
            state.SkipWithError(errors.c_str());
        benchmark::DoNotOptimize(block->fPainMessage.GetLength());
    }
    state.counters["bytes"] = block->fPainMessage.GetLength();
}

void ReadBack(benchmark::State& state, const char* version)
{
    SetKernelStarted(true);
    auto block = NewBlock(version);
    block->CreatePainDocument();
    for (auto _ : state) {
        // A new object each round keeps entries of an earlier round out of the count below. Its
        // construction is part of the measured time.
        CHBCISepaDataWithList back(nullptr, kHBCISepaKontoForm);
        back.fPainDescriptor.SetValue(block->fPainDescriptor.GetValue());
        back.fPainMessage.SetBlockCopy(block->fPainMessage.GetBlock());
        back.ReadPainDocument();
        // Only the number of payments is checked, not their contents.
        if (back.GetAuftragsList().GetCount() != kPayments)
            state.SkipWithError("not every payment was read back");
    }
}

// The second argument only names the run, as in BuildWriteValidate/pain_008_001_02; the string
// after it is passed on as the version.
BENCHMARK_CAPTURE(BuildWriteValidate, pain_008_001_02, "008.001.02")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BuildWriteValidate, pain_001_001_03, "001.001.03")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadBack, pain_008_001_02, "008.001.02")->Unit(benchmark::kMillisecond);

void WriteDocuments(const std::string& folder)
{
    SetKernelStarted(true);
    for (const char* version : {"008.001.02", "001.001.03"}) {
        auto block = NewBlock(version);
        block->CreatePainDocument();
        const HBCISecByteBlock* bytes = block->fPainMessage.GetBlock();
        // For "008.001.02" the name becomes folder/pain.008.001.02.xml. The folder must already
        // exist, since ofstream creates none. The temporary stream closes at the end of the
        // statement, so each file is complete before the next version starts.
        std::ofstream(folder + "/pain." + version + ".xml", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Handled ahead of the benchmark library's own flags; this path ends the program without
    // measuring anything.
    if (argc == 3 && std::strcmp(argv[1], "--write-to") == 0) {
        WriteDocuments(argv[2]);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
