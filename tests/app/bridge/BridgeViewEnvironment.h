// What a test needs before the bridge opens its windows: the framework
// started offscreen, the application's resource file open and an
// application object for the span of the test.
#pragma once

namespace bridgetest {

// Once per test program.
void StartBridgeViews();
// An application object; true when it was made.
bool MakeBridgeApplication();
void FreeBridgeApplication();

} // namespace bridgetest
