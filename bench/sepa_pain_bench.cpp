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
#include "UHBCIInternSepaAuftrag.h"
#include "UHBCISepaAuftrag.h"

namespace {

constexpr int kPayments = 10000;

CStr255_AC S(const std::string& text)
{
    return CStr255_AC(std::string_view(text));
}

void Fill(CHBCIInternSepaTransfer& order, int n)
{
    order.fEigenkonto.SetIBANBIC(S("DE89370400440532013000"), S("COBADEFFXXX"));
    order.fName.SetValue(S("Zentavo Test GmbH"));
    order.fIBAN.SetValue(S(n % 2 == 0 ? "DE02500105170137075030" : "AT611904300234573201"));
    order.fBIC.SetValue(S(n % 2 == 0 ? "INGDDEFFXXX" : "GIBAATWW"));
    order.fGegenName.SetValue(S("Partner " + std::to_string(n)));
    order.fBetrag.fWert.SetValue(1 + n * 1.37);
    order.fBetrag.fWaehrung.SetValue(S("EUR"));
    order.SetVerwendungszweck(S("Rechnung " + std::to_string(n) + " vom 1.12."));
    order.fEndToEndId.SetValue(S("E2E." + std::to_string(n)));
    order.SetExecutionDate(DMYLong(static_cast<int16_t>(2026), 12, 18));
}

// A block of 10,000 stored orders of the version's family.
std::unique_ptr<CHBCISepaDataWithList> NewBlock(const char* version)
{
    auto block = std::make_unique<CHBCISepaDataWithList>(nullptr, kHBCISepaKontoForm);
    block->fPainDescriptor.SetValue(S(std::string("urn:iso:std:iso:20022:tech:xsd:pain.") + version));
    block->fSepaReferenz = S("BENCH-1");
    block->fEigenkonto.SetIBANBIC(S("DE89370400440532013000"), S("COBADEFFXXX"));
    const bool debit = std::strncmp(version, "008", 3) == 0;
    for (int n = 0; n < kPayments; ++n) {
        if (debit) {
            auto* order = new CHBCIInternSepaLastschrift();
            Fill(*order, n);
            order->fMandatsId.SetValue(S("MANDAT." + std::to_string(n)));
            order->fMandatsDatum.SetDate(DMYLong(static_cast<int16_t>(2025), 1, 31));
            order->fSequenceType.SetValue(2);
            order->fGlaeubigerId.SetValue(S("DE98ZZZ09999999999"));
            order->fLastschriftArt = 1;
            block->GetAuftragsList().Add(order);
        } else {
            auto* order = new CHBCIInternSepaUeberweisung();
            Fill(*order, n);
            block->GetAuftragsList().Add(order);
        }
    }
    return block;
}

void BuildWriteValidate(benchmark::State& state, const char* version)
{
    SetKernelStarted(true);
    auto block = NewBlock(version);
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
        CHBCISepaDataWithList back(nullptr, kHBCISepaKontoForm);
        back.fPainDescriptor.SetValue(block->fPainDescriptor.GetValue());
        back.fPainMessage.SetBlockCopy(block->fPainMessage.GetBlock());
        back.ReadPainDocument();
        if (back.GetAuftragsList().GetCount() != kPayments)
            state.SkipWithError("not every payment was read back");
    }
}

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
        std::ofstream(folder + "/pain." + version + ".xml", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-to") == 0) {
        WriteDocuments(argv[2]);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
