// The set-up of fuzz targets that read what the layers above the protocol
// core register: the whole kernel started as the program starts it
// (ZentavoKernel), once per process, with the element read buffer
// allocated. Element errors stay in the thread's error log, as in
// FuzzKernelWiring.h, which targets of the core alone keep using.
#pragma once

#include <cstdlib>

#include "FuzzKernelWiring.h"
#include "ZentavoKernel.h"

namespace fuzzkernel {

inline void StartWholeKernelOnce()
{
    static const bool started = [] {
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        ZentavoKernelAppHooks app;
        app.elementErrorSink = nullptr;
        if (!StartZentavoKernel(app))
            std::abort();
        return true;
    }();
    (void)started;
}

} // namespace fuzzkernel
