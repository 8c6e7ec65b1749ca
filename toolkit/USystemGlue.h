// Small system glue of the toolkit: splitting 32-bit values into their
// signed 16-bit halves (message numbers, menu-and-item values).
#pragma once

#include <cstdint>

constexpr int16_t HighWord(int32_t value) { return static_cast<int16_t>(value >> 16); }
constexpr int16_t LowWord(int32_t value) { return static_cast<int16_t>(static_cast<uint32_t>(value) & 0xFFFF); }
