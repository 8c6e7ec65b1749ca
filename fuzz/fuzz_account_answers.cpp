// Arbitrary bytes split into segments with the account-information families
// registered, as bank answers carrying balances (HISAL), turnovers (HIKAZ,
// HIKAN), credit-card turnovers (DIKKU) and communication parameters
// (HIKOM) and objectionable debits (HIDSB) are read. Every answer is turned into the host records the
// entries fill. The only allowed failure is the stream's 301 at the end of
// the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CException_AC.h"
#include "CHBCIBPDKommunikation.h"
#include "FuzzZentavoKernel.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCIQuittung.h"
#include "UHBCISepaLastschriftWiderspruch.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCIUmsatzAbfrage.h"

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
        if (const auto* salden = dynamic_cast<const CHBCISalden*>(&segment)) {
            HBCISaldoRecord record;
            salden->FillRecord(record);
        }
        if (const auto* karte = dynamic_cast<const CHBCIAntwortKreditkartenKontoabfrage*>(&segment)) {
            HBCIKreditkartenSaldoRecord saldo;
            karte->FillSaldoRecord(saldo);
            for (int32_t i = 1; i <= karte->fUmsaetze.GetCount(); ++i) {
                HBCIKreditkartenUmsatzRecord umsatz;
                karte->fUmsaetze.At(i)->FillRecord(umsatz);
            }
        }
        if (const auto* hikom = dynamic_cast<const CHBCIBPDKommunikation*>(&segment))
            for (int32_t service = 0; service <= 4; ++service)
                (void)hikom->GetKommunikationsAdresse(service);
        if (const auto* debit = dynamic_cast<const CHBCIAntwortBestandSepaLastschriftWiderspruch*>(&segment)) {
            bool exact = false;
            (void)debit->MeansSame(*debit, exact);
        }
        CRefCountingPtr_AC<CHBCISegment> copy(segment.Clone());
    });
    return 0;
}
