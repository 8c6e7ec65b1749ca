// The key-alias list's item reader on arbitrary payloads: an item either
// becomes one "ISAS" entry or is dropped with its read error recorded; it
// never throws out of the list, and an entry that was taken writes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CException_AC.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "FuzzZentavoKernel.h"
#include "HBCISecByteBlockStream.h"

namespace {

// An entry is a few dozen bytes plus an identity block of a path or a card
// record.
constexpr size_t kMaxInput = 4096;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzkernel::StartWholeKernelOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    CHBCIInternSchluesselAliasList list;
    CHBCIInternFileListItem item(kHBCIInternFileRecordKind, kHBCISchluesselAliasItemVersion,
                                 new HBCISecByteBlock(data, static_cast<uint32_t>(size)));
    list.ReadItem(item);
    if (list.GetCount() == 1) {
        if (list.GetLastReadError() != 0)
            std::abort();
        TempHBCISecByteBlockStream out(0, 256);
        int32_t last = 0;
        list.At(1)->Write(out, last);
    } else if (list.GetCount() != 0 || list.GetLastReadError() == 0) {
        std::abort();
    }
    CHBCIElementErrorLog::Clear();
    return 0;
}
