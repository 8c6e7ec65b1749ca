// The certificates a trust panel shows come from the peer: any bytes must
// give a summary or none, never a crash, and a summary always carries the
// 32-byte fingerprint.
#include <cstdint>
#include <cstdlib>

#include "security/CertificateSummary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    const auto summary = security::SummarizeCertificate({data, size});
    if (summary && summary->sha256Fingerprint.size() != 32 * 3 - 1)
        std::abort();
    return 0;
}
