// Key files and encoded keys come from disk: the private-key reader must
// answer any byte string with a key or a CException_AC, nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CException_AC.h"
#include "FuzzKernelWiring.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCICryptRDH.h"
#include "UHBCICryptRSAKey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 4096)
        return 0;
    // The kernel's log writer keeps the library's failures out of the
    // console: nothing is written while protocolling is off. The core
    // alone: the key reader needs no other layer.
    fuzzkernel::StartOnce();
    try {
        HBCIReadStream stream(data, int32_t(size));
        const auto key = ReadRSAPrivateKey(stream);
        // A key that was accepted must be usable.
        if (key->GetModulus().BitCount() <= 1024) {
            HBCISecByteBlock hash{20u};
            HBCIReadStream again(data, int32_t(size));
            delete CreateSignatureRDH(18, hash, again, 999);
        }
    } catch (const CException_AC&) {
    }
    return 0;
}
