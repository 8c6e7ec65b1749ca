/*
 * Reads the monotonic clock as nanoseconds and divides it down to whole ticks, whose count wraps
 * at 32 bits.
 */
#include "cf/Ticks.h"

#include <time.h>

namespace cf {
uint64_t MonotonicNanoseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint32_t GetTicks()
{
    return static_cast<uint32_t>(MonotonicNanoseconds() / kNanosecondsPerTick);
}
} // namespace cf
