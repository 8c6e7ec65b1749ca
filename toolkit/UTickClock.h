// The tick count (1/60 s) that the toolkit's throttles and repeats read,
// with a seam through which tests set the clock.
#pragma once

#include <cstdint>
#include <functional>

uint32_t ToolkitTicks();
// An empty function restores the system's tick count.
void SetToolkitTicksForTesting(std::function<uint32_t()> ticks);
