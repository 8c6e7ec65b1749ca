// Monotonic time base in ticks of 1/60 second, as the kernel counts waits.
#pragma once
#include <cstdint>

namespace cf {
inline constexpr uint64_t kNanosecondsPerTick = 16666667;
// Ticks since the system started (monotonic clock).
uint32_t GetTicks();
uint64_t MonotonicNanoseconds();
} // namespace cf
