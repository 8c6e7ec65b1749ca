// The bridge started over scratch folders with the whole kernel composed and
// its session open, for tests whose sources cannot include the kernel's
// headers (they meet the program's own date types there).
#pragma once

#include <string>

namespace bridgetest {

// True when the session is open; the folders go below `root`.
bool StartBridgeKernel(const std::string& root);
void StopBridgeKernel();

} // namespace bridgetest
