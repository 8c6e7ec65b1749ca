// What the layers above the kernel hand to the kernel's entries, in one
// struct with one install function, so that whoever composes the kernel
// sees at a glance what the kernel layer needs from above. The single
// setters (SetHBCIKernelStore, SetHBCIKernelMediaHooks, ...) stay for tests
// that replace one hook with a fake.
#pragma once

#include "UHBCIKernel.h"

// Starts the whole kernel's wiring; true when it runs afterwards.
using HBCIKernelStarter = bool (*)();

struct HBCIKernelLayerHooks {
    // The stored files of the layers above (not owned).
    CHBCIKernelStore* updStore = nullptr;
    CHBCIKernelStore* schluesselAliasStore = nullptr;
    HBCIKernelMediaHooks media{};
    HBCISWIFTFactoryRegistrar swiftFactoryRegistrar = nullptr;
    HBCISmartCardAccessProbe smartCardAccessProbe = nullptr;
    HBCIKernelKeyFileHooks keyFiles{};
    HBCIKernelFollowUpHooks followUps{};
    // HBCIKernelInitialize calls it when the wiring is not started (never
    // started, or stopped since), so that a kernel composed from above
    // comes back whole. Without it the initialisation starts the protocol
    // core with the kernel's own registrations only.
    HBCIKernelStarter start = nullptr;
};

// Installs every hook of `hooks`; a null member removes that hook.
void InstallHBCIKernelLayerHooks(const HBCIKernelLayerHooks& hooks);
// The starter installed last; null when none is.
HBCIKernelStarter GetHBCIKernelStarter();
