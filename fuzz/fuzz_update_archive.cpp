// Update lists and archives of any bytes: the list reader answers a count
// of 0 to 12 or -108, and the archive check answers without reading past
// the bytes it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "USoftwareUpdate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    UpdateEntries entries;
    const int32_t count = ParseUpdateListBytes(bytes, entries);
    if (count != kUpdateListTooLong && (count < 0 || count > static_cast<int32_t>(kMaxUpdateEntries)))
        std::abort();
    for (const TUpdateEntry& entry : entries)
        if (entry.kind.size() != 4 || entry.action.size() != 4 || entry.url.size() > 255)
            std::abort();
    (void)TarMembersStayInside(bytes);
    return 0;
}
