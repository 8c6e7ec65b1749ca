// Payment QR payloads come from any picture the user holds up: the helper's
// reader must take any bytes, refuse what breaks the code's rules with a
// reason, and what it reads must keep those rules.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "EPCPayload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 600)
        return 0;
    pixavor::EPCPayload payload;
    const pixavor::EPCError error = pixavor::ReadEPCPayload(std::span<const uint8_t>(data, size), payload);
    if (error != pixavor::EPCError::None) {
        if (!payload.name.empty() || !payload.iban.empty() || payload.cents != 0)
            std::abort();
        return 0;
    }
    if (size > pixavor::kMaxEPCPayload || payload.name.empty() || payload.iban.size() < 5 ||
        payload.iban.size() > 34 || payload.cents < 0 || payload.cents > 99999999999 || payload.currency != "EUR" ||
        payload.purposeCode.size() > 4 || (payload.version != 1 && payload.version != 2) ||
        payload.characterSet < 1 || payload.characterSet > 8 || (payload.version == 1 && payload.bic.empty()))
        std::abort();
    return 0;
}
