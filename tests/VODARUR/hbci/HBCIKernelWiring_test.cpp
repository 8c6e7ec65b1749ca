// The kernel's one start and stop: what a start installs and registers, that
// a stop undoes all of it, that it can run again in the same process, and
// that the started flag and the log writer are the kernel's single ones.
#include "HBCIKernelWiring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CHBCIBPDListElementList.h"
#include "CHBCICallback.h"
#include "CHBCIInternSicherheitsMedium.h"
#include "CHBCIProtokollHandler.h"
#include "HBCICryptEntries.h"
#include "HBCIKernelWiringTestSupport.h"
#include "KernelEntry.h"
#include "UHBCISegmentRegistration.h"

namespace HBCIKernelWiring_test {

namespace {

// What is installed and registered, seen from outside.
struct WiringState {
    // The two counts are compared as numbers. The pointers below are kept as const void*, because
    // only their identity matters: null for not installed, or the address of one certain object.
    int32_t registrations;
    int32_t versions;
    // One probe stands for the whole table: the flag is true when the parameter list knows a code
    // for "HKPRO".
    bool parameterCodes;
    const void* sink;
    const void* segmentLink;
    const void* rueckmeldungLink;
    const void* host;
    const void* protokollWriter;
    const void* medienList;
    const void* runner;
    const KernelLogWriter* logWriter;
    bool started;
};

// Takes a snapshot by value, so a state read before a start or stop can still be compared
// afterwards.
WiringState Observe()
{
    CHBCIProtokollHandler& handler = CHBCIProtokollHandler::GetInstance();
    // The writer is read by swapping: SetWriter hands back the previous one, and the next line
    // puts it back. Without that second call Observe would itself uninstall the writer and later
    // checks would see null. The job runner below is read in the same way.
    CHBCIProtokollWriter* writer = handler.SetWriter(nullptr);
    handler.SetWriter(writer);
    CHBCIKernelJobRunner* runner = SetKernelJobRunner(nullptr);
    SetKernelJobRunner(runner);
    // The values are matched to the fields by position. Many neighbours share the type const
    // void*, so two of them swapped would still compile; a new field needs its value at the same
    // place here.
    return WiringState{CHBCIRegisteredSegments::Get().GetCount(),
                       GetRegisteredHBCIVersions().GetCount(),
                       CHBCIBPDListElementList::GetInstance().GetParameterCode(CStr255_AC("HKPRO")) != nullptr,
                       GetElementErrorSink(),
                       GetSegmentNachrichtLink(),
                       GetRueckmeldungNachrichtLink(),
                       reinterpret_cast<const void*>(CHBCICallback::GetInstance().GetHostProcedure()),
                       writer,
                       CHBCIInternSicherheitsMedienList::GetInstance(),
                       runner,
                       GetKernelLogWriter(),
                       IsKernelStarted()};
}

// Expects absolute zeros and nulls, not a return to some earlier state. EXPECT instead of ASSERT
// lets one run name everything that was left behind.
void ExpectNothingInstalled(const WiringState& state)
{
    EXPECT_EQ(state.registrations, 0);
    EXPECT_EQ(state.versions, 0);
    EXPECT_FALSE(state.parameterCodes);
    EXPECT_EQ(state.sink, nullptr);
    EXPECT_EQ(state.segmentLink, nullptr);
    EXPECT_EQ(state.rueckmeldungLink, nullptr);
    EXPECT_EQ(state.host, nullptr);
    EXPECT_EQ(state.protokollWriter, nullptr);
    EXPECT_EQ(state.medienList, nullptr);
    EXPECT_EQ(state.runner, nullptr);
    EXPECT_EQ(state.logWriter, nullptr);
    EXPECT_FALSE(state.started);
}

// Does nothing; its address serves as a host procedure that can be told from null.
void NullHostProcedure(HBCICallbackRecord*) {}

class HBCIKernelWiringTest : public ::testing::Test {
protected:
    // Runs even when a failed ASSERT leaves a test early, so a started kernel is not carried into
    // the next test, whose own start would then be refused.
    void TearDown() override { StopHBCIKernelWiring(); }
};

TEST_F(HBCIKernelWiringTest, StartsAndStopsTwiceInOneProcess)
{
    hbcitest::ProtokollLineCollector writer;
    HBCIKernelHooks hooks;
    hooks.hostProcedure = &NullHostProcedure;
    hooks.protokollWriter = &writer;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(StartHBCIKernelWiring(hooks));
        const WiringState started = Observe();
        EXPECT_TRUE(started.started);
        // Only a lower bound, so new segment classes don't break the test; the codes listed below
        // check that the needed families are present.
        EXPECT_GT(started.registrations, 0);
        EXPECT_EQ(started.versions, 4);
        EXPECT_TRUE(started.parameterCodes);
        // The hooks above set only the host procedure and the writer, so the sink and both links
        // must be the defaults.
        EXPECT_EQ(started.sink, &CHBCIRueckmeldungElementErrorSink::GetInstance());
        EXPECT_EQ(started.segmentLink, &GetHBCINachrichtSegmentLink());
        EXPECT_EQ(started.rueckmeldungLink, &GetHBCINachrichtRueckmeldungLink());
        EXPECT_EQ(started.host, reinterpret_cast<const void*>(&NullHostProcedure));
        EXPECT_EQ(started.protokollWriter, &writer);
        EXPECT_EQ(started.logWriter, &HBCIProtokollLogWriter());
        // Every family the kernel reads with is there.
        for (const char* code : {"HIRMG", "HNSHK", "HNHBK", "HNVSK", "HIBPA", "HICERS", "ISKOM", "HKPRO"})
            EXPECT_NE(CHBCISegmentRegistration::Iterator(code, true).GetCount(), 0) << code;

        StopHBCIKernelWiring();
        ExpectNothingInstalled(Observe());
    }
}

TEST_F(HBCIKernelWiringTest, SecondStartWithoutStopIsRefusedAndChangesNothing)
{
    ASSERT_TRUE(StartHBCIKernelWiring());
    const WiringState first = Observe();
    HBCIKernelHooks other;
    // Both values differ from what the first start installed: a host where there was none, and
    // null where there was a sink. If the refused start applied either, the checks below would
    // show it.
    other.hostProcedure = &NullHostProcedure;
    other.elementErrorSink = nullptr;
    EXPECT_FALSE(StartHBCIKernelWiring(other));
    const WiringState after = Observe();
    EXPECT_EQ(after.registrations, first.registrations);
    EXPECT_EQ(after.host, nullptr);
    EXPECT_EQ(after.sink, first.sink);
    EXPECT_TRUE(after.started);

    StopHBCIKernelWiring();
    StopHBCIKernelWiring(); // a stop without start does nothing
    ExpectNothingInstalled(Observe());
}

TEST_F(HBCIKernelWiringTest, GivenHooksReplaceTheDefaultsAndNullInstallsNone)
{
    HBCIKernelHooks hooks;
    hooks.elementErrorSink = nullptr;
    hooks.segmentNachrichtLink = nullptr;
    ASSERT_TRUE(StartHBCIKernelWiring(hooks));
    EXPECT_EQ(GetElementErrorSink(), nullptr);
    EXPECT_EQ(GetSegmentNachrichtLink(), nullptr);
    // This hook was not touched, so its default must survive: a null in one hook does not switch
    // off the others.
    EXPECT_EQ(GetRueckmeldungNachrichtLink(), &GetHBCINachrichtRueckmeldungLink());
}

// The started flag that the entries of every layer test is the one the
// start sets: the protocol layer's and the cryptographic layer's entries
// answer -32516 before the start and after the stop, and work in between.
TEST_F(HBCIKernelWiringTest, EveryLayerSeesTheOneStartedFlag)
{
    // Left uninitialised, since the test looks only at the return codes and not at the bytes.
    unsigned char key[16];
    CStr255_AC name;
    EXPECT_EQ(HBCICryptRandomKey(key), ACErr::kNotStarted);
    EXPECT_EQ(HBCIGetSegmentName(CStr255_AC("HIRMG").Pascal(), name.Pascal()), ACErr::kNotStarted);

    ASSERT_TRUE(StartHBCIKernelWiring());
    EXPECT_EQ(HBCICryptRandomKey(key), 0);
    EXPECT_EQ(HBCIGetSegmentName(CStr255_AC("HIRMG").Pascal(), name.Pascal()), 0);
    EXPECT_FALSE(name.IsEmpty());

    StopHBCIKernelWiring();
    EXPECT_EQ(HBCICryptRandomKey(key), ACErr::kNotStarted);
    EXPECT_EQ(HBCIGetSegmentName(CStr255_AC("HIRMG").Pascal(), name.Pascal()), ACErr::kNotStarted);
}

// One log writer: failures caught by an entry's guard in any layer, and the
// lower layers' protocol lines, reach the protocol log through it.
TEST_F(HBCIKernelWiringTest, FailuresAndLinesOfEveryLayerGoThroughTheOneWriter)
{
    hbcitest::ProtokollLineCollector writer;
    HBCIKernelHooks hooks;
    hooks.protokollWriter = &writer;
    ASSERT_TRUE(StartHBCIKernelWiring(hooks));
    CHBCIProtokollHandler& handler = CHBCIProtokollHandler::GetInstance();
    // The handler outlives the test, so its switch is saved here and put back after the three
    // calls. The checks in between are EXPECTs, which don't return early and skip that step.
    const bool wasEnabled = handler.IsProtokollEnabled();
    handler.SetProtokollEnabled(true);

    CStr255_AC name;
    EXPECT_EQ(HBCIGetSegmentName(CStr255_AC("XUNKN").Pascal(), name.Pascal()), kHBCIErrSegmentNotRegistered);
    KernelLogLine("a line of a lower layer", 1);
    // The exception carries error 0, yet the guard answers kForeign, so a throw is not mistaken
    // for success.
    EXPECT_EQ(GuardKernelEntry("SomeEntry", []() -> int32_t { throw CException_AC(0, 0); }), ACErr::kForeign);
    handler.SetProtokollEnabled(wasEnabled);

    int failures = 0;
    bool line = false;
    for (const std::string& l : writer.lines) {
        // Each comparison adds 0 or 1. The unregistered code and the thrown exception give one
        // matching line each, so the sum must be exactly 2; a failure logged twice would make it
        // 3.
        failures += l.find("caught at:HBCIGetSegmentName") != std::string::npos;
        failures += l.find("Caught: type: -32000, msg:0 caught at:SomeEntry") != std::string::npos;
        // Compares the whole line, so the text must arrive with nothing added before or after it.
        line = line || l == "a line of a lower layer";
    }
    EXPECT_EQ(failures, 2);
    EXPECT_TRUE(line);
}

} // namespace

}  // namespace HBCIKernelWiring_test
