// Currency codes: the three upper-case letters of the currency text in the
// first three bytes of a 32-bit four-character code, a zero byte last
// ("EUR" is 45 55 52 00); 0 is no currency. Shared by every amount of the
// model, so kept apart from the currency list itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

using WaehrungCode = uint32_t;

inline constexpr WaehrungCode kNoWaehrung = 0;
inline constexpr WaehrungCode kWaehrungEUR = 0x45555200; // "EUR"
inline constexpr WaehrungCode kWaehrungDEM = 0x44454D00; // "DEM"

// The three characters of the code; "" for 0.
std::string WaehrungCodeToText(WaehrungCode code);
// A text of exactly three characters gives the code of their upper-cased
// forms (only a to z change; other characters are kept as they are);
// every other length gives 0.
WaehrungCode TextToWaehrungCode(std::string_view text);
