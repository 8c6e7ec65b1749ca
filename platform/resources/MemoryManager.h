// Relocatable memory blocks ("handles") as the application layer uses them:
// a handle points at a master pointer that points at the block, so the block
// may move when its size changes while the handle stays the same. Every
// operation records its status for MemError(): 0 or -108 (out of memory),
// -109 (nil handle given).
#pragma once

#include <cstdint>

namespace mm {

using Handle = char**;
using OSErr = int16_t;

inline constexpr OSErr memFullErr = -108;
inline constexpr OSErr nilHandleErr = -109;

// State byte bits (HGetState/HSetState).
inline constexpr uint8_t kHandleLocked = 0x80;
inline constexpr uint8_t kHandleResource = 0x20;

// A new block of `size` bytes, zero-filled; nil (MemError -108) when it
// cannot be had.
Handle NewHandle(int32_t size);
void DisposeHandle(Handle h);
int32_t GetHandleSize(Handle h);
// Resizes the block, keeping its leading bytes; new bytes are zero. On
// failure the block and its size are unchanged and MemError is -108.
void SetHandleSize(Handle h, int32_t size);
void HLock(Handle h);
void HUnlock(Handle h);
uint8_t HGetState(Handle h);
void HSetState(Handle h, uint8_t state);
OSErr MemError();

// A new handle holding a copy of `size` bytes at `data`; nil on failure.
Handle NewHandleFromBytes(const void* data, int32_t size);

// Test hook: blocks above this many bytes cannot be had (negative: no limit).
void SetHandleSizeLimitForTesting(int32_t limit);

} // namespace mm
