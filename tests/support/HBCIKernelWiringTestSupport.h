// The kernel's wiring for the span of one test: started as the kernel starts
// it (with the hooks a test gives), stopped afterwards, so that every test
// begins with nothing registered and nothing installed.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CHBCIProtokollHandler.h"
#include "HBCIKernelWiring.h"

namespace hbcitest {

// Starts the wiring on construction and stops it on destruction.
class KernelWiringScope {
public:
    explicit KernelWiringScope(const HBCIKernelHooks& hooks = {}) { Start(hooks); }
    ~KernelWiringScope() { StopHBCIKernelWiring(); }
    KernelWiringScope(const KernelWiringScope&) = delete;
    KernelWiringScope& operator=(const KernelWiringScope&) = delete;

    // Stops and starts again with other hooks.
    void Restart(const HBCIKernelHooks& hooks)
    {
        StopHBCIKernelWiring();
        Start(hooks);
    }

private:
    static void Start(const HBCIKernelHooks& hooks)
    {
        const bool started = StartHBCIKernelWiring(hooks);
        EXPECT_TRUE(started) << "the kernel's wiring was already started";
    }
};

// A host that answers every callback with 0 and leaves every answer empty
// (nothing shown, nothing cancelled).
inline void QuietHostProcedure(HBCICallbackRecord*) {}

// The hooks of a test that keeps element errors in the thread's error log
// instead of filing them as return messages, with a quiet host.
inline HBCIKernelHooks HooksWithErrorLog()
{
    HBCIKernelHooks hooks;
    hooks.elementErrorSink = nullptr;
    hooks.hostProcedure = &QuietHostProcedure;
    return hooks;
}

// A protocol writer that keeps the lines it gets (hooks.protokollWriter).
class ProtokollLineCollector : public CHBCIProtokollWriter {
public:
    void Open() override {}
    void Close() override {}
    void WriteLine(std::string_view line, int32_t, bool) override { lines.emplace_back(line); }
    void WriteCryptedBytes(std::span<const unsigned char>) override {}
    std::vector<std::string> lines;
};

// A test whose fixture starts the wiring in SetUp and stops it in TearDown;
// Hooks() gives the hooks. StartKernel and StopKernel are the start and stop
// a fixture of the whole kernel replaces (ZentavoKernelTestSupport.h).
class WiredKernelTest : public ::testing::Test {
protected:
    virtual HBCIKernelHooks Hooks() { return {}; }
    virtual bool StartKernel() { return StartHBCIKernelWiring(Hooks()); }
    virtual void StopKernel() { StopHBCIKernelWiring(); }
    void SetUp() override { ASSERT_TRUE(StartKernel()) << "the kernel's wiring was already started"; }
    void TearDown() override { StopKernel(); }
};

} // namespace hbcitest
