// Arbitrary bytes split into segments with the payment-order families
// registered, as bank answers carrying their parameter segments (HIUEBS,
// HISUBS, HILSWS, HITUES, HIDAES, ...) and the stock answers of held orders
// (HITUB, HITSB, HIDAB) are read. Every parameter segment that comes back is
// asked for what the orders take from it, every stock answer for what the
// entries read from it. The only allowed failure is the
// stream's 301 at the end of the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CException_AC.h"
#include "CHBCIBPDTransfer.h"
#include "FuzzZentavoKernel.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCIDauerauftragTransfer.h"
#include "UHBCISammelUebLast.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCITerminTransfer.h"
#include "UHBCIUebLast.h"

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
            for (int32_t i = 0; i <= transfer->GetTextschluesselCount() + 1; ++i)
                (void)transfer->GetTextschluessel(i);
        }
        if (const auto* answer = dynamic_cast<const CHBCIAntwortTransfer*>(&segment)) {
            (void)answer->fTransfer.fVerwendungszweck.Get();
            (void)JoinedDTAName(answer->fTransfer.fName1, answer->fTransfer.fName2);
            bool exact = false;
            (void)answer->IsSameTransfer(*answer, exact);
        }
        if (const auto* stock = dynamic_cast<const CHBCIAntwortBestandDauerauftragUeberweisung*>(&segment)) {
            bool exact = false;
            (void)stock->fDetails.IsSame(stock->fDetails, exact);
        }
        CRefCountingPtr_AC<CHBCISegment> copy(segment.Clone());
    });
    return 0;
}
