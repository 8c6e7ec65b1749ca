// The bridge started over scratch folders with the whole kernel composed and
// its session open, for tests that need none of the kernel's headers
// themselves.
#pragma once

#include <string>

namespace bridgetest {

// True when the session is open; the folders go below `root`.
bool StartBridgeKernel(const std::string& root);
void StopBridgeKernel();

} // namespace bridgetest
