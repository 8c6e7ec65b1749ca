/*
 * Passes each hook of the struct to its setter in the kernel and keeps the starter here for
 * GetHBCIKernelStarter.
 */
#include "HBCIKernelLayerHooks.h"

#include <atomic>

namespace {

// Null until an install sets it; atomic, so one thread may read it while another installs.
std::atomic<HBCIKernelStarter> gKernelStarter{nullptr};

} // namespace

void InstallHBCIKernelLayerHooks(const HBCIKernelLayerHooks& hooks)
{
    SetHBCIKernelStore(HBCIKernelStoreSlot::kUPD, hooks.updStore);
    SetHBCIKernelStore(HBCIKernelStoreSlot::kSchluesselAlias, hooks.schluesselAliasStore);
    SetHBCIKernelMediaHooks(hooks.media);
    SetHBCISWIFTFactoryRegistrar(hooks.swiftFactoryRegistrar);
    SetHBCISmartCardAccessProbe(hooks.smartCardAccessProbe);
    SetHBCIKernelKeyFileHooks(hooks.keyFiles);
    SetHBCIKernelFollowUpHooks(hooks.followUps);
    gKernelStarter.store(hooks.start);
}

HBCIKernelStarter GetHBCIKernelStarter()
{
    return gKernelStarter.load();
}
