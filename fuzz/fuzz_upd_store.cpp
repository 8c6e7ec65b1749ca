// The UPD store's record reader on arbitrary payloads: a record either
// becomes one entry or is dropped with its read error kept; it never throws
// out of the store, and an entry that was taken writes a payload that reads
// back as an entry again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CException_AC.h"
#include "CHBCIUPDListElementList.h"
#include "FuzzZentavoKernel.h"
#include "HBCISecByteBlockStream.h"

namespace {

// An entry with a few accounts fits; accounts with 999 padded transactions
// take a few kilobytes each.
constexpr size_t kMaxInput = 32768;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzkernel::StartWholeKernelOnce([] { RegisterUPDInternSegments(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    CHBCIUPDListElementList store;
    CHBCIInternFileListItem item(kHBCIInternFileRecordKind, kHBCIUPDRecordVersion,
                                 new HBCISecByteBlock(data, static_cast<uint32_t>(size)));
    store.ReadItem(item);
    if (store.GetCount() == 1) {
        if (store.GetReadError() != 0)
            std::abort();
        TempHBCISecByteBlockStream out(0, 1024);
        store.At(1).WritePayload(out);
        CHBCIUPDListElementList again;
        CHBCIInternFileListItem written(kHBCIInternFileRecordKind, kHBCIUPDRecordVersion,
                                        out.DetachSecByteBlock());
        again.ReadItem(written);
        if (again.GetCount() != 1)
            std::abort();
    } else if (store.GetCount() != 0 || store.GetReadError() == 0) {
        std::abort();
    }
    CHBCIElementErrorLog::Clear();
    return 0;
}
