// Arbitrary bytes split into segments through the segment registry, as
// answers from the bank are. Known codes are read with their classes (return
// messages, signature head and end, and a head-only stand-in for HNHBK and
// HNHBS), unknown ones skipped. The only allowed failure is the stream's
// 301 at the end of the data; every segment must lie inside the input and
// come back unreferenced.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CException_AC.h"
#include "CHBCISignature.h"
#include "FuzzKernelWiring.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCIRueckMeldungen.h"
#include "UHBCISegmentRegistration.h"

namespace {

// Bank answers beyond this size do not change the parsing paths.
constexpr size_t kMaxInput = 65536;

class HeadOnlySegment : public CHBCISegment {
public:
    HeadOnlySegment(int32_t version, CHBCIElement* parent)
        : CHBCISegment(parent, HBCISyntax::kSegmentEnd, 0, "", version, 0)
    {
    }
    CHBCISegment* Clone() const override { return new HeadOnlySegment(*this); }
};

CHBCISegment* MakeHeadOnly(int32_t version, CHBCIElement* parent)
{
    return new HeadOnlySegment(version, parent);
}

// The message frame as head-only stand-ins, registered before the kernel's
// own so that they win.
bool Setup()
{
    // The core alone: the core's registry and classes are what is read here.
    fuzzkernel::StartOnce([] {
        RegisterSegment("HNHBK", 3, 220, &MakeHeadOnly);
        RegisterSegment("HNHBS", 1, 201, &MakeHeadOnly);
    });
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = Setup();
    (void)ready;
    if (size == 0 || size > kMaxInput)
        return 0;
    CHBCIElementErrorLog::Clear();
    fuzzkernel::ReadSegmentsOrAbort(data, size, [](CHBCISegment& segment) {
        (void)segment.GetDescription("");
        (void)segment.GetFieldNameForPosition(2, 1, true);
    });
    return 0;
}
