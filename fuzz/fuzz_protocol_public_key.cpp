// The protocol public key is read from a file of the configuration folder:
// its decoder must answer any byte string with true (and a usable key) or
// false, and never throw or crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "CHBCIProtokollHandler.h"
#include "UHBCICryptRDH.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    HBCISecByteBlock modulus;
    HBCISecByteBlock exponent;
    if (!DecodeProtocolPublicKey(std::span<const unsigned char>(data, size), modulus, exponent))
        return 0;
    if (modulus.size() != 256 || exponent.size() != 3)
        std::abort();
    // An accepted key must encrypt a session key into exactly 256 bytes.
    const HBCISecByteBlock key{16u};
    const std::unique_ptr<HBCISecByteBlock> cryptogram(EncryptKeyRDH(0, 18, key, modulus, exponent));
    if (cryptogram->size() != 256)
        std::abort();
    return 0;
}
