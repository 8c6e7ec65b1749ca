// The two-step choice an access keeps with its PIN/TAN alias. The reader
// either refuses a payload or reads one that, written again, is the same
// bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "CHBCIPINTANMedium.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::span<const uint8_t> payload(data, size);
    int32_t function = 0;
    CStr255_AC name;
    if (!ParsePINTANChoice(payload, function, name))
        return 0;
    const std::vector<uint8_t> again = MakePINTANChoice(function, name);
    if (again.size() != size || !std::equal(again.begin(), again.end(), payload.begin()))
        std::abort();
    return 0;
}
