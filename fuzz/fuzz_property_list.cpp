// Property lists of any bytes: the reader answers a value or nothing, and
// the bank-data getters read whatever came without failing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "cf/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto value = cf::ReadPropertyList(std::span<const uint8_t>(data, size));
    if (value && value->Dictionary() != nullptr) {
        for (const auto& [key, entry] : *value->Dictionary()) {
            if (const auto* section = entry.Dictionary()) {
                for (const auto& [name, item] : *section)
                    (void)(item.String() != nullptr || item.Integer() != nullptr || item.Boolean() != nullptr);
            }
            (void)key;
        }
    }
    return 0;
}
