// What the machine says of itself, read from the kernel's files without
// running any program: the product name of the board's firmware and the
// processor's clock rate.
#pragma once

#include <string>
#include <string_view>

namespace cf {

// The firmware's product name (/sys/devices/virtual/dmi/id/product_name)
// without its line feed; empty when it cannot be read.
std::string HardwareModel();
// The clock rate of the first processor in Hz, in decimal digits, from
// "cpu MHz" of /proc/cpuinfo; empty when there is none.
std::string CPUFrequencyText();
// The same read from the given texts (for tests and other files).
std::string CPUFrequencyFromCpuInfo(std::string_view cpuInfo);

} // namespace cf
