// The public-key file of a GD signature card as the card answers READ
// BINARY, with the KID asked for (first byte) and the card kind (bit 0 of
// the second: VR-NetWorld). The scan never raises; a key it reports lies
// inside one entry of the file, and an entry is valid only when found.
// The first eight bytes also go through the key-information reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "UHBCISmartCardAppGD.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 65536)
        return 0;
    const uint8_t kid = data[0];
    const bool vr = (data[1] & 1) != 0;
    const HBCISecByteBlock file(data + 2, static_cast<uint32_t>(size - 2));
    const PublicKeyEntry entry = ScanPublicKeyFile(file, kid, vr);
    const size_t entrySize = vr ? 154 : 121;
    if (entry.valid && !entry.found)
        std::abort();
    if (entry.found) {
        if (entry.offset == 0 || (entry.offset - 1) % entrySize != 0 || entry.offset >= file.size())
            std::abort();
    }
    if (entry.valid) {
        if (entry.exponent.size() != (vr ? 4u : 3u) || 20 + entry.modulus.size() + entry.exponent.size() > entrySize)
            std::abort();
    } else if (!entry.modulus.empty() || !entry.exponent.empty()) {
        std::abort();
    }
    if (size >= 8) {
        const CardKeyInfo info = ParseKeyInfo(data);
        for (int32_t value : {info.number, info.version}) {
            if (value != kKeyInfoNotAvailable && (value < 0 || value > 999))
                std::abort();
        }
    }
    return 0;
}
