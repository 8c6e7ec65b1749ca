// Return-message segments (HIRMG, HIRMS, HIKIM) as a bank sends them, one
// after the other, and the masking of PIN and TAN in the same bytes.
//
// Bad data must be reported, never thrown; the only allowed read failure is
// 301 (the data end inside a segment). Every return message read must
// describe itself, parse its reference and parameters and answer its
// predicates without failing. Masking must leave bytes without a signature
// end and without an order carrying its own secret (PIN change, generator
// synchronisation) unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "CException_AC.h"
#include "CHBCIElement.h"
#include "CHBCIProtokollHandler.h"
#include "FuzzKernelWiring.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCIRueckMeldungen.h"
#include "UHBCISegmentRegistration.h"

namespace {

constexpr size_t kMaxInput = 16 * 1024;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz_hbci_rueckmeldungen: %s\n", what);
    std::abort();
}

void Exercise(const CHBCIRueckmeldung& rm)
{
    int32_t de = 0;
    int32_t gd = 0;
    rm.GetBezugsPosition(de, gd);
    (void)rm.GetDescriptionText(false);
    (void)rm.GetDescriptionText(true);
    (void)rm.CountsAsError();
    (void)rm.IsTolerated();
    (void)rm.IsErrorAt(de, gd);
    for (int32_t i = 0; i <= rm.GetParameterCount() + 1; ++i)
        (void)rm.GetParameterNumber(i);
    if (rm.GetParameterText().Length() > 255)
        Fail("parameter text too long");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        // The core alone: return messages are the core's own segments.
        fuzzkernel::StartOnce();
        return true;
    }();
    (void)ready;
    if (size > kMaxInput)
        return 0;

    const HBCISecByteBlock masked = MaskPINTANInSignatureEnds(std::span<const unsigned char>(data, size));
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const bool secrets = input.find("HNSHA") != std::string_view::npos ||
                         input.find("PAE") != std::string_view::npos || input.find("TSY") != std::string_view::npos;
    if (!secrets && (masked.size() != size || !std::equal(masked.begin(), masked.end(), data)))
        Fail("masking changed bytes without a signature end or a secret order");

    HBCIReadStream stream(data, static_cast<int32_t>(size));
    for (int guard = 0; guard < 1000 && stream.GetPosition() < stream.GetSize(); ++guard) {
        std::unique_ptr<CHBCISegment> segment;
        try {
            int32_t start = 0;
            int32_t end = 0;
            segment.reset(ReadSegment(stream, start, end, nullptr));
        } catch (const CException_AC& e) {
            if (e.GetError() != 301)
                Fail("read failed with another error than the data end");
            break;
        }
        if (auto* returns = dynamic_cast<CHBCIRueckmeldungBaseSegment*>(segment.get())) {
            returns->IsValid(true);
            for (int32_t i = 1; i <= returns->GetRueckmeldungCount(); ++i)
                Exercise(*returns->GetRueckmeldungAt(i));
            (void)returns->HasError();
        }
    }
    return 0;
}
