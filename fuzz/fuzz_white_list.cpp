// The certificate white list's readers over arbitrary bytes: an entry's
// serialisation, a list file and a saved text. Each reads or refuses with a
// kernel code; what was read writes back to the same serialisation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "CException_AC.h"
#include "CHBCIInternCertificateWhiteElementList.h"
#include "FuzzZentavoKernel.h"
#include "HBCICryptSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        // An installation of its own, removed when the run ends.
        static char folder[] = "/tmp/zentavo-fuzz-XXXXXX";
        if (::mkdtemp(folder) == nullptr)
            std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        HBCICryptSetConfigurationFolder(std::string(folder) + "/kernel");
        fuzzkernel::StartWholeKernelOnce();
        return true;
    }();
    (void)ready;
    if (size == 0 || size > 8192)
        return 0;
    const HBCISecByteBlock bytes(data, static_cast<uint32_t>(size));
    try {
        const std::unique_ptr<CHBCIInternCertificateWhiteElement> element(
            CHBCIInternCertificateWhiteElement::Deserialize(bytes));
        const HBCISecByteBlock again = element->Serialize();
        const std::unique_ptr<CHBCIInternCertificateWhiteElement> twice(CHBCIInternCertificateWhiteElement::Deserialize(again));
        if (twice->GetHash() != element->GetHash() ||
            twice->GetFingerprints().GetCount() != element->GetFingerprints().GetCount())
            std::abort();
    } catch (const CException_AC&) {
    }
    try {
        int32_t lastError = 0;
        (void)ReadWhiteListRecords(bytes, lastError);
    } catch (const CException_AC&) {
    }
    if (size <= 255)
        (void)CHBCIInternCertificateWhiteElementList::DecodeSavedText(
            CStr255_AC(std::string_view(reinterpret_cast<const char*>(data), size)), 0);
    return 0;
}
