/*
 * Converts currency codes between three-character text and a packed 32-bit number.
 */
#include "UWaehrungCode.h"

std::string WaehrungCodeToText(WaehrungCode code)
{
    if (code == kNoWaehrung)
        return {};
    return {static_cast<char>(code >> 24), static_cast<char>((code >> 16) & 0xFF),
            static_cast<char>((code >> 8) & 0xFF)};
}

WaehrungCode TextToWaehrungCode(std::string_view text)
{
    if (text.size() != 3)
        return kNoWaehrung;
    WaehrungCode code = 0;
    for (char c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        code = (code << 8) | static_cast<uint8_t>(c);
    }
    // The last shift empties the low byte: "EUR" gathers as 0x455552 and becomes 0x45555200.
    return code << 8;
}
