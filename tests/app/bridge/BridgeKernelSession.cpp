/*
 * Starts the bridge, then the composed kernel and its session, over folders below a scratch root,
 * and takes them down in reverse. The start leaves the resource file's number and the root in two
 * shared variables that the stop reads, so only one session can be held at a time.
 */
#include "BridgeKernelSession.h"

#include <filesystem>

#include "UHBCI.h"
#include "ZentavoKernel.h"
#include "ZentavoTestPaths.h"
#include "resources/ResourceManager.h"

namespace bridgetest {

namespace {
int16_t gSessionResources = 0;
std::filesystem::path gSessionRoot;
} // namespace

bool StartBridgeKernel(const std::string& root)
{
    namespace fs = std::filesystem;
    gSessionResources = res::OpenResFile(zentavo_test_paths::AppResourceFile());
    gSessionRoot = root;
    // Whatever already lies below root is deleted, so root must be a folder of the test's own.
    fs::remove_all(gSessionRoot);
    fs::create_directories(gSessionRoot / "SharedSupport" / "Bankkern");
    HBCIStartPlaces places;
    places.productFolder = (gSessionRoot / "zentavo").string();
    places.versionFolder = (gSessionRoot / "zentavo" / "Zentavo 9").string();
    places.installedFolder = (gSessionRoot / "SharedSupport").string();
    places.retrievalProtocolFolder = (gSessionRoot / "zentavo" / "Protokolle").string();
    places.programVersion = "9.1.4";
    bool alerted = false;
    // An alert during the start counts as failure even when gHBCIReady is set.
    InitUHBCIWith(places, [&](int16_t, const std::string&, int32_t) { alerted = true; });
    if (alerted || !gHBCIReady)
        return false;
    ZentavoKernelComposition composition = ComposeZentavoKernel();
    AddZentavoBridgeKernelHooks(composition);
    // The session is opened only once the kernel has started, as && stops at the first failure.
    return StartZentavoKernel(composition) && OpenUHBCISession() == 0;
}

void StopBridgeKernel()
{
    CloseUHBCI();
    StopZentavoKernel();
    if (gSessionResources > 0)
        res::CloseResFile(gSessionResources);
    gSessionResources = 0;
    std::filesystem::remove_all(gSessionRoot);
}

} // namespace bridgetest
