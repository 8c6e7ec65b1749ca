#include "cf/MacRomanCase.h"

#include <array>

#include "cf/TextEncoding.h"

namespace cf {
namespace {

// The simple lower-case mapping of the capitals that Mac OS Roman holds.
char32_t LowerCaseOfRomanCapital(char32_t c) {
    if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return c + 0x20;
    switch (c) {
    case 0x0152: return 0x0153; // Œ
    case 0x0178: return 0x00FF; // Ÿ
    case 0x03A9:                // Ω and the ohm sign: ω, which the table lacks
    case 0x2126: return 0x03C9;
    default: return c;
    }
}

std::array<uint8_t, 256> BuildLowerTable() {
    std::array<uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<uint8_t>(b);
        const auto lower = UnicodeToMacRoman(LowerCaseOfRomanCapital(MacRomanToUnicode(byte)));
        table[byte] = lower ? *lower : byte;
    }
    return table;
}

} // namespace

uint8_t LowerCaseMacRomanByte(uint8_t byte) {
    static const std::array<uint8_t, 256> table = BuildLowerTable();
    return table[byte];
}

std::string LowerCaseMacRoman(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(LowerCaseMacRomanByte(static_cast<uint8_t>(c)));
    return lower;
}

} // namespace cf
