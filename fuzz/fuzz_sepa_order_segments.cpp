// Arbitrary bytes split into segments with the SEPA single orders (undated
// and dated), standing orders (credit transfers and direct debits), dated
// collective orders, the stock queries and deletions of dated orders, their
// answers (a stock answer reads its pain message as it is read) and parameter
// segments and HISPAS registered (the whole kernel is started), as bank
// parameter data, stored orders and the bank's answers are read. Every
// parameter segment that comes back is asked what the orders take from it
// (pain format, formats, purpose length and codes, the debit kinds a dated
// debit's parameters admit), and every order re-reads its pain message (a
// message that does not read may fail with a kernel code). Otherwise the
// only allowed failure is the stream's 301 at the end of the data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CException_AC.h"
#include "FuzzZentavoKernel.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCISepaBestandAbfrageEinzelTerminUebLast.h"
#include "UHBCISepaBestandAbfrageSammelTerminUebLast.h"
#include "UHBCISepaDeleteEinzelTerminUebLast.h"
#include "UHBCISepaDeleteSammelTerminUebLast.h"
#include "UHBCISepaEinzelTerminUebLast.h"
#include "UHBCISepaDauerauftragLastschrift.h"
#include "UHBCISepaDauerauftragUeberweisung.h"
#include "UHBCISepaEinzelUebLast.h"
#include "UHBCISepaSammelTerminUebLast.h"

namespace {

constexpr size_t kMaxInput = 65536;

bool Setup()
{
    fuzzkernel::StartWholeKernelOnce();
    return true;
}

void AskParameter(const CHBCIBPDGeschaeftsVorfall& parameter)
{
    (void)parameter.GetPainFormat();
    (void)parameter.IsStrukturierterVerwendungszweckErlaubt();
    std::vector<CStr255_AC> formats;
    parameter.CopyPainFormate(formats);
    if (const auto* transfer = dynamic_cast<const CHBCIBPDSepaEinzelTransfer*>(&parameter))
        (void)transfer->GetMaxCharsPerVerwendungszweckzeile();
    if (const auto* codes = dynamic_cast<const CHBCISepaPurposeCodesAndPainFormat*>(&parameter))
        (void)codes->IsPurposeCodeAllowed(CStr255_AC("INTC"));
    if (const auto* debit = dynamic_cast<const CHBCIBPDSepaTerminLastschriftQueries*>(&parameter)) {
        (void)debit->IsLastschriftArtAllowed(HBCISepaLastschriftArt::kCOR1);
        (void)debit->SupportsPain00800102();
        (void)HBCISepaCor1LastschriftArt(*debit);
    }
    using SammelTerminLastschrift = CHBCIBPDSepaSammelTerminLastschriftPurposeCodesAndPainFormat;
    if (const auto* sammel = dynamic_cast<const SammelTerminLastschrift*>(&parameter))
        (void)sammel->IsLastschriftTypeOffered(HBCISepaLastschriftArt::kB2B);
    if (const auto* hispas = dynamic_cast<const CHBCIBPDSepaKontoverbindungAnfordern*>(&parameter)) {
        (void)hispas->GetBestUeberweisungsFormat();
        (void)hispas->GetBestLastschriftFormat();
        (void)hispas->GetReservierteVerwendungszweckZeichen();
    }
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
        if (const auto* parameter = dynamic_cast<const CHBCIBPDGeschaeftsVorfall*>(&segment))
            AskParameter(*parameter);
        if (auto* order = dynamic_cast<CHBCISepaEinzelAuftrag*>(&segment)) {
            // A message that does not read is a kernel failure, not a crash.
            try {
                order->ReadPainDocument();
            } catch (const CException_AC&) {
            }
            (void)order->CheckPainDocument();
        }
        if (const auto* listed = dynamic_cast<const CHBCIAntwortBestandSepaDauerauftragUeberweisung*>(&segment)) {
            bool exact = false;
            (void)listed->MeansSameSepaData(*listed, exact);
        }
        if (const auto* listed = dynamic_cast<const CHBCIAntwortBestandSepaDauerauftragLastschrift*>(&segment)) {
            bool exact = false;
            (void)listed->MeansSameSepaData(*listed, exact);
        }
        if (const auto* setUp = dynamic_cast<const CHBCIBPDSepaDauerauftragLastschrift*>(&segment))
            (void)setUp->IsLastschriftArtOffered(HBCISepaLastschriftArt::kCORE);
        CRefCountingPtr_AC<CHBCISegment> copy(segment.Clone());
    });
    return 0;
}
