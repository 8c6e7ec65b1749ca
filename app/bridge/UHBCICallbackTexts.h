// The texts that cross the kernel's callback record: short strings behind a
// pointer (a length byte, then at most 255 Mac Roman characters) and the
// 256-byte short strings inside the record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "HBCICallbackRecord.h"

// A short string of the kernel as a text; empty for null.
inline std::string CallbackText(HBCICallbackText text)
{
    return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

// A short string inside the record.
inline std::string InlineText(const uint8_t* text)
{
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

// Writes the text, cut to 255 characters, into a short string of the record;
// the rest of the area is zeroed so no earlier content stays behind.
inline void SetInlineText(uint8_t* target, std::string_view text)
{
    const size_t length = std::min<size_t>(text.size(), 255);
    std::memset(target, 0, kHBCICallbackInlineTextSize);
    target[0] = static_cast<uint8_t>(length);
    std::memcpy(target + 1, text.data(), length);
}
