// The set-up of fuzz targets above the protocol core: the whole kernel
// started once per process as the program starts it (ZentavoKernel), with
// the element read buffer allocated and element errors kept in the thread's
// error log, as in FuzzKernelWiring.h.
#pragma once

#include "FuzzKernelWiring.h"
#include "ZentavoKernel.h"

namespace fuzzkernel {

// Starts the whole kernel once; `beforeStart` as for StartOnce.
inline void StartWholeKernelOnce(void (*beforeStart)() = nullptr)
{
    StartOnceThrough(&StartKeepingElementErrors<ZentavoKernelAppHooks, &StartZentavoKernel>, beforeStart);
}

} // namespace fuzzkernel
