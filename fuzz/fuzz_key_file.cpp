// The key file's readers on arbitrary bytes: the file's item (what is read
// before the password is used) and the decrypted contents (the "ISCHS"
// segment and its check value). Bad bytes give only the documented codes:
// -32508 or 100 for the item, -32509 for the contents; never keys. The
// checks of a damaged item (whether it is what the medium writes, where its
// payload lies) read only the bytes they are given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "CException_AC.h"
#include "CHBCIInternFile.h"
#include "CHBCIInternRDHFile.h"
#include "FuzzZentavoKernel.h"
#include "HBCISecByteBlockStream.h"

namespace {

// Key files hold six keys of at most 2048 bits: a few kilobytes.
constexpr size_t kMaxInput = 16384;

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
    const HBCISecByteBlock bytes(data, static_cast<uint32_t>(size));
    try {
        const std::unique_ptr<CHBCIInternFileListItem> item(ReadKeyFileItem(bytes));
        if (item->GetPayload() == nullptr || item->GetPayload()->empty())
            std::abort();
        (void)IsKeyFileItemAsWritten(bytes, *item);
    } catch (const CException_AC& failure) {
        if (failure.GetError() != HBCIMediumErr::kNotAKeyFile && failure.GetError() != ACErr::kMemFull)
            std::abort();
    }
    if (const std::unique_ptr<HBCISecByteBlock> payload(FindKeyFilePayload(bytes)); payload && payload->size() >= size)
        std::abort();
    try {
        CRefCountingPtr_AC<CHBCIInternSchluesselSegment> keys(ReadKeyFileContents(bytes));
        // What was taken writes again.
        TempHBCISecByteBlockStream out(0, 1024);
        WriteKeyFileContents(*keys, out);
    } catch (const CException_AC& failure) {
        if (failure.GetError() != HBCIMediumErr::kWrongPassword)
            std::abort();
    }
    CHBCIElementErrorLog::Clear();
    return 0;
}
