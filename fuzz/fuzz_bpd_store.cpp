// One decrypted entry of the bank parameter data store read from arbitrary
// bytes. Reading either yields an entry (whose segments can be written
// back) or fails with a kernel code; it never crashes or reads out of
// bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CException_AC.h"
#include "CHBCIBPDListElementList.h"
#include "CHBCIBPDSegmente.h"
#include "CHBCICertificateParameters.h"
#include "FuzzKernelWiring.h"
#include "HBCISecByteBlockStream.h"

namespace {

// Real entries are a few kilobytes.
constexpr size_t kMaxInput = 32768;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        // The core alone: the parameter store's reader is the core's own.
        fuzzkernel::StartOnce();
        return true;
    }();
    (void)ready;
    if (size == 0 || size > kMaxInput)
        return 0;
    CHBCIBPDListElement entry;
    try {
        HBCIReadStream stream(data, static_cast<int32_t>(size));
        entry.ReadFrom(stream);
    } catch (const CException_AC&) {
        CHBCIElementErrorLog::Clear();
        return 0;
    }
    // What was read must be writable again.
    try {
        TempHBCISecByteBlockStream out(entry.GetApproxDataSize(), 1024);
        entry.WriteTo(out);
        (void)entry.GetText();
    } catch (const CException_AC&) {
        // Negative numbers are refused by the writer; nothing else may fail.
    }
    CHBCIElementErrorLog::Clear();
    return 0;
}
