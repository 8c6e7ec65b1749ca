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

// The application's share of the core hooks a fixture gives: its host, its
// protocol writer and where its element errors go. Every other hook is the
// one the composition gives.
inline ZentavoKernelAppHooks AppHooksOf(const HBCIKernelHooks& hooks)
{
    ZentavoKernelAppHooks app;
    app.hostProcedure = hooks.hostProcedure;
    app.protokollWriter = hooks.protokollWriter;
    app.elementErrorSink = hooks.elementErrorSink;
    return app;
}

// A WiredKernelTest fixture started as the whole kernel, with the
// application's hooks of its Hooks(). A fixture that registers stand-ins of
// its own does so before this SetUp: the registry keeps the first class of
// a code and version.
template <class Fixture>
class WholeKernel : public Fixture {
protected:
    // What the fixture starts; a fixture that replaces a layer's hook (a log
    // writer that keeps the lines) does so here.
    virtual ZentavoKernelComposition Composition() { return ComposeZentavoKernel(AppHooksOf(this->Hooks())); }
    bool StartKernel() override { return StartZentavoKernel(Composition()); }
    void StopKernel() override { StopZentavoKernel(); }
};

} // namespace hbcitest
