// The set-up every fuzz target that reads kernel data shares: the kernel
// started as it starts itself (HBCIKernelWiring), once per process, with the
// element read buffer allocated. Element errors stay in the thread's error
// log, so a target reads on after bad data as the kernel does, without a
// host to tell. The log writer is the kernel's own, which writes nothing
// while protocolling is off.
#pragma once

#include <cstdlib>

#include "CHBCIElement.h"
#include "HBCIKernelWiring.h"

namespace fuzzkernel {

// Starts the kernel once; `beforeStart` runs first, for stand-ins that must
// win over the kernel's own registrations of the same code and version.
inline void StartOnce(void (*beforeStart)() = nullptr)
{
    static const bool started = [beforeStart] {
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        if (beforeStart != nullptr)
            beforeStart();
        HBCIKernelHooks hooks;
        hooks.elementErrorSink = nullptr;
        if (!StartHBCIKernelWiring(hooks))
            std::abort();
        return true;
    }();
    (void)started;
}

} // namespace fuzzkernel
