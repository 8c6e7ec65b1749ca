// The PayPal credential record's reader on arbitrary decrypted contents:
// only whole "IPAYPALM" records of version 1 with a user name and values of
// at most 255 bytes are taken, everything else is refused with -32509.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "CException_AC.h"
#include "FuzzZentavoKernel.h"
#include "UPayPalSicherheitsMedium.h"

namespace {

// A record holds four values of at most 255 bytes.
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
    const HBCISecByteBlock bytes(data, static_cast<uint32_t>(size));
    try {
        const std::unique_ptr<CHBCIInternPayPalApiCredentialSegment> record(ReadPayPalCredentialContents(bytes));
        const std::unique_ptr<HBCISecByteBlock> user(record->fUserName.CopyBlock());
        if (!user || user->empty() || user->size() > 255)
            std::abort();
        for (const CHBCIBinaryElement* value : {&record->fSignature, &record->fPassword})
            if (const std::unique_ptr<HBCISecByteBlock> block(value->CopyBlock()); block && block->size() > 255)
                std::abort();
    } catch (const CException_AC& failure) {
        if (failure.GetError() != HBCIMediumErr::kWrongPassword)
            std::abort();
    }
    CHBCIElementErrorLog::Clear();
    return 0;
}
