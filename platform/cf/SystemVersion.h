// The system version this program reports, packed as 16 bits: the major
// version as two BCD digits in the high byte, minor version and patch level
// one nibble each (0x1040 is 10.4). Linux has no such number; every version
// test of the program asks for 10.10 at most, so 10.10 is what it answers,
// in the kernel as in the application layer.
#pragma once

#include <cstdint>

namespace cf {

inline constexpr uint16_t kReportedSystemVersionBCD = 0x10A0;

// kReportedSystemVersionBCD, or the value a test put in its place.
uint16_t SystemVersionBCD();
// Test hook: 0 goes back to the reported version.
void SetSystemVersionForTesting(uint16_t version);

} // namespace cf
