// Arbitrary bytes split into segments with the foreign-payment, securities
// statement and free-text families registered, as bank answers carrying
// their parameter segments (HIAUBS, HISTPS, HIAOMS, HIESUS, HIWPDS, HIKDMS)
// and statement answers (HIWPD) are read. Every parameter segment that comes back
// is asked for what the orders take from it. The only allowed failure is
// the stream's 301 at the end of the data.
#include <cstddef>
#include <cstdint>

#include "CHBCIBPDTransfer.h"
#include "FuzzZentavoKernel.h"
#include "UHBCIAuslandszahlungen.h"
#include "UHBCIDepotAufstellung.h"
#include "UHBCIFreitextMeldung.h"

namespace {

constexpr size_t kMaxInput = 65536;

bool Setup()
{
    fuzzkernel::StartWholeKernelOnce();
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
        (void)segment.IsValid(true);
        if (const auto* transfer = dynamic_cast<const CHBCIBPDTransfer*>(&segment)) {
            (void)transfer->GetMaxVerwendungszweckzeilen();
            (void)transfer->GetMaxAnzahlEinzelPosten();
        }
        if (const auto* versions = dynamic_cast<const CHBCIBPDDTAZVVersionen*>(&segment))
            (void)PreferredDTAZVVersion(versions->GetDTAZVVersionen());
        if (const auto* depot = dynamic_cast<const CHBCIDepotAufstellung*>(&segment))
            (void)depot->IsMT535First();
        if (const auto* ziel = dynamic_cast<const CHBCIBPDAuslandsUeberweisungOhneMeldeteil*>(&segment)) {
            for (int32_t i = 1; i <= ziel->fZiellaender.GetCount(); ++i)
                (void)ziel->FindZielLand(ziel->fZiellaender.At(i)->fLand.GetValue());
        }
    });
    return 0;
}
