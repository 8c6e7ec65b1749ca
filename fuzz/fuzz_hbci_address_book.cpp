// One decrypted record of the bank address book read from arbitrary bytes,
// looked up for a fixed bank. Reading either finds the bank (stopping with
// 301), finds nothing, or fails with a kernel code; it never crashes or
// reads out of bounds, and a found entry can be written back.
#include <cstddef>
#include <cstdint>

#include "CException_AC.h"
#include "CHBCIInternKommunikationsElementList.h"
#include "FuzzKernelWiring.h"
#include "HBCISecByteBlockStream.h"

namespace {

// Real records hold a few hundred banks of about 80 bytes each.
constexpr size_t kMaxInput = 65536;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        // The core alone: the address book's reader is the core's own.
        fuzzkernel::StartOnce();
        return true;
    }();
    (void)ready;
    if (size == 0 || size > kMaxInput)
        return 0;
    CHBCIInternKommunikationsElementList list(0);
    list.SetBank(280, CKreditinstitutsCode("10020030"));
    try {
        CHBCIInternFileListItem item(kHBCIInternFileRecordKind, kHBCIKommunikationsItemVersion,
                                     new HBCISecByteBlock(data, static_cast<uint32_t>(size)));
        list.ReadItem(item);
    } catch (const CException_AC&) {
        // 301 ends the read when the bank is found or the data end.
    }
    if (list.GetCount() > 0) {
        CHBCIInternKommunikation* entry = list.First();
        (void)entry->GetTCPAdresse();
        (void)entry->GetHTTPSAdresse();
        (void)entry->GetRechenzentrum();
        (void)entry->IsValid(false);
        try {
            CHBCIInternFileListItem out(kHBCIInternFileRecordKind, 0, nullptr);
            list.WriteItem(out, 1);
        } catch (const CException_AC&) {
            // Negative numbers are refused by the writer; nothing else may fail.
        }
    }
    CHBCIElementErrorLog::Clear();
    return 0;
}
