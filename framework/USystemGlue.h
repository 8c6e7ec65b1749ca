// Small system glue of the toolkit: splitting 32-bit values into their
// signed 16-bit halves (message numbers, menu-and-item values), the
// localized comparison of short texts and the attention request.
#pragma once

#include <cstdint>
#include <string_view>

constexpr int16_t HighWord(int32_t value) { return static_cast<int16_t>(value >> 16); }
constexpr int16_t LowWord(int32_t value) { return static_cast<int16_t>(static_cast<uint32_t>(value) & 0xFFFF); }

// Negative, 0 or positive by the German collation; the texts are Mac Roman.
int CompareStr255(std::string_view a, std::string_view b);

// A critical attention request: the window system marks the program until
// the user activates it. Reports nothing.
void RequestUserAttention();
