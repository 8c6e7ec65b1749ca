/*
 * Starts the view framework once per process and makes and frees the application object of each
 * test.
 */
#include "BridgeViewEnvironment.h"

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "UProtokollHandler.h"

namespace bridgetest {

namespace {
TApplication* gBridgeApplication = nullptr;

// The toolkit tests' start of the framework, offscreen.
struct FrameworkStart : ToolkitViewTest {
    static void Run() { SetUpTestSuite(); }
};
} // namespace

void StartBridgeViews()
{
    // The initializer of a static runs once, so the call from every MakeBridgeApplication costs
    // nothing after the first.
    static const bool started = [] {
        FrameworkStart::Run();
        InitUProtokollHandler();
        return true;
    }();
    (void)started;
}

bool MakeBridgeApplication()
{
    StartBridgeViews();
    // The old pointer is overwritten, so FreeBridgeApplication has to run between two calls.
    gBridgeApplication = new TApplication();
    gBridgeApplication->InitApplication(ui::FourCC("ZVDB"), ui::FourCC("dflt"), 0);
    gEventLoopDepth = 1;
    gHandlerNesting = 0;
    return gBridgeApplication != nullptr;
}

void FreeBridgeApplication()
{
    if (gBridgeApplication != nullptr)
        gBridgeApplication->Free();
    // Cleared so that a second call frees nothing.
    gBridgeApplication = nullptr;
}

} // namespace bridgetest
