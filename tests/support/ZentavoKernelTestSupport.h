// The whole kernel for the span of one test, started and stopped through its
// one composition; for test programs that link every kernel layer.
#pragma once

#include <gtest/gtest.h>

#include "HBCIKernelWiringTestSupport.h"
#include "ZentavoKernel.h"

namespace hbcitest {

// Starts the whole kernel on construction and stops it on destruction.
class ZentavoKernelScope {
public:
    explicit ZentavoKernelScope(const ZentavoKernelAppHooks& app)
    {
        EXPECT_TRUE(StartZentavoKernel(app)) << "the kernel was already started";
    }
    ~ZentavoKernelScope() { StopZentavoKernel(); }
    ZentavoKernelScope(const ZentavoKernelScope&) = delete;
    ZentavoKernelScope& operator=(const ZentavoKernelScope&) = delete;
};

// The application's hooks of a test that keeps element errors in the
// thread's error log, with a quiet host.
inline ZentavoKernelAppHooks AppWithErrorLog()
{
    ZentavoKernelAppHooks app;
    app.elementErrorSink = nullptr;
    app.hostProcedure = &QuietHostProcedure;
    return app;
}

} // namespace hbcitest
