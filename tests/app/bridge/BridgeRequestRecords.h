// The request records the bridge's tests hand to the output handler: short
// strings that live as long as the record uses them, and a record of a kind
// for a bank access.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "HBCICallbackRecord.h"

namespace bridgetest {

// A short string that lives as long as the object.
struct Short {
    explicit Short(std::string_view text)
    {
        bytes[0] = static_cast<uint8_t>(std::min<size_t>(text.size(), 255));
        std::memcpy(bytes + 1, text.data(), bytes[0]);
    }
    operator const uint8_t*() const { return bytes; }
    uint8_t bytes[256] = {};
};

// A request of `kind` for the access of `bankCode` and `userID` in Germany.
inline HBCICallbackRecord Request(int32_t kind, const Short& bankCode, const Short& userID)
{
    HBCICallbackRecord record{};
    record.kind = kind;
    record.countryCode = 280;
    record.bankCode = bankCode;
    record.userID = userID;
    return record;
}

} // namespace bridgetest
