// The masked copies the protocol log makes of outgoing messages: arbitrary
// HBCI bytes for the signature-end masking, arbitrary requests for the
// payment-service credentials. Neither may throw (but for a copy too large),
// crash or read outside the input; bytes without a signature end or an
// order with a secret of its own (PIN change, generator synchronisation) are
// copied unchanged, and a credentials mask keeps the length and changes
// bytes only into "x".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "CHBCIProtokollHandler.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    const std::span<const unsigned char> input(data, size);

    const HBCISecByteBlock masked = MaskPINTANInSignatureEnds(input);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool secrets = text.find("HNSHA") != std::string_view::npos || text.find("PAE") != std::string_view::npos ||
                         text.find("TSY") != std::string_view::npos;
    if (!secrets && (masked.size() != size || !std::equal(masked.begin(), masked.end(), data)))
        Fail("masking changed bytes without a signature end or a secret order");

    const HBCISecByteBlock credentials = MaskPayPalCredentials(input);
    if (credentials.size() != size)
        Fail("the credentials mask changed the length");
    for (size_t i = 0; i < size; ++i)
        if (credentials.data()[i] != data[i] && credentials.data()[i] != 'x')
            Fail("the credentials mask wrote something other than x");
    return 0;
}
