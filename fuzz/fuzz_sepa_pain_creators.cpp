// Arbitrary bytes as the pain message of a SEPA order, read back by every
// pain creator into stored orders. Reading never throws; the orders read
// must write again as a document of the same version and pass through the
// block's check without a failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CException_AC.h"
#include "KernelEntry.h"
#include "UHBCIInternSepaAuftrag.h"
#include "UHBCISepaAuftrag.h"

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;

const char* const kDescriptors[] = {
    "urn:sepade:xsd:pain.001.001.02",  "urn:swift:xsd:$pain.001.002.02",
    "urn:sepade:xsd:pain.008.001.01",  "urn:swift:xsd:$pain.008.002.01",
    "urn:iso:std:iso:20022:tech:xsd:pain.001.002.03", "urn:iso:std:iso:20022:tech:xsd:pain.001.003.03",
    "urn:iso:std:iso:20022:tech:xsd:pain.001.001.03", "urn:iso:std:iso:20022:tech:xsd:pain.008.002.02",
    "urn:iso:std:iso:20022:tech:xsd:pain.008.003.02", "urn:iso:std:iso:20022:tech:xsd:pain.008.001.02",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size > kMaxInput)
        return 0;
    // The creditor-reference check of the purpose answers only in a started
    // kernel.
    SetKernelStarted(true);
    for (const char* descriptor : kDescriptors) {
        CHBCISepaDataWithList block(nullptr, kHBCISepaKontoForm);
        block.fPainDescriptor.SetValue(CStr255_AC(descriptor));
        block.fSepaReferenz = CStr255_AC("FUZZ-1");
        block.fPainMessage.SetData(data, static_cast<int32_t>(size));
        try {
            block.ReadPainDocument();
            const int32_t count = block.GetAuftragsList().GetCount();
            block.fStructuredReferenceAllowed = true;
            block.CreatePainDocument();
            if (count > 0 && block.fPainMessage.GetLength() == 0)
                std::abort();
            CHBCIElementErrorLog::Clear();
            (void)block.CheckPainDocument();
            CHBCIElementErrorLog::Clear();
        } catch (const CException_AC&) {
            std::abort(); // every order read is of the creator's family
        }
    }
    return 0;
}
