/*
 * Checks how GuardKernelEntry turns what a body returns or throws into an int32_t code, and what
 * it logs on the way. The fixture installs a capturing log writer and later puts the previous one
 * back, so log calls end up in two vectors that are emptied before each of its tests. A table
 * covers the kinds of outcome; single tests cover sub codes, texts, swapping the writer and the
 * started flag.
 */
#include <gtest/gtest.h>

#include "KernelEntry.h"

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace KernelEntry_test {

namespace {

// Captures what the guard logs through the kernel's one log writer.
struct LoggedFailure {
    int32_t code;
    int32_t subCode;
    std::string text;
    std::string where;
};
// At namespace level because the capture functions are free functions with no test object to write
// to.
std::vector<LoggedFailure> gLogged;
std::vector<std::string> gLines;

void CaptureFailure(int32_t code, int32_t subCode, const char* text, const char* where, int)
{
    // Null becomes an empty string, since building a std::string from a null pointer is undefined.
    gLogged.push_back({code, subCode, text != nullptr ? text : "", where != nullptr ? where : ""});
}
void CaptureLine(const char* line, int32_t)
{
    gLines.emplace_back(line);
}
const KernelLogWriter kCapture{CaptureFailure, CaptureLine};

class KernelEntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gLogged.clear();
        gLines.clear();
        // SetKernelLogWriter hands back the writer it replaces. It is kept for TearDown, so that
        // later tests do not log into these vectors.
        fPrevious = SetKernelLogWriter(&kCapture);
    }
    void TearDown() override { SetKernelLogWriter(fPrevious); }

private:
    const KernelLogWriter* fPrevious = nullptr;
};

// A failure of a layer that maps its own failures (as the cryptographic
// layer maps its library's).
struct LayerFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
constexpr int32_t kLayerCode = -32527;
int32_t MapLayerFailure(const std::exception& failure)
{
    // 0 means that the failure is not this layer's; the guard then answers kForeign, as the
    // runtime_error case of the table shows.
    return dynamic_cast<const LayerFailure*>(&failure) != nullptr ? kLayerCode : 0;
}

struct GuardCase {
    const char* name;
    std::function<int32_t()> body;
    int32_t expected;
    // False for bodies that return, even with an error code such as -32516: what is thrown gets
    // logged, not what is returned.
    bool logged;
};

class GuardKernelEntryTest : public KernelEntryTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(GuardKernelEntryTest, AnswersTheCodeOfEachKindAndLogsFailuresOnce)
{
    const GuardCase& c = GetParam();
    EXPECT_EQ(GuardKernelEntry("TestEntry", c.body, &MapLayerFailure), c.expected);
    // ASSERT leaves the test on a mismatch, so gLogged[0] is not read from an empty vector.
    ASSERT_EQ(gLogged.size(), c.logged ? 1u : 0u);
    if (c.logged) {
        EXPECT_EQ(gLogged[0].code, c.expected);
        EXPECT_EQ(gLogged[0].where, "TestEntry");
    }
}

// A kernel failure thrown with code 0 would look like success to the caller, so that case expects
// kForeign.
INSTANTIATE_TEST_SUITE_P(
    Kinds, GuardKernelEntryTest,
    ::testing::Values(
        GuardCase{"Success", [] { return 0; }, 0, false},
        GuardCase{"OwnResult", [] { return -32516; }, -32516, false},
        GuardCase{"KernelFailure", []() -> int32_t { throw CException_AC(-32515, 3); }, -32515, true},
        GuardCase{"KernelFailureWithCodeZero", []() -> int32_t { throw CException_AC(0, 0); }, ACErr::kForeign, true},
        GuardCase{"ExhaustedMemory", []() -> int32_t { throw std::bad_alloc(); }, ACErr::kMemFull, true},
        GuardCase{"MappedLayerFailure", []() -> int32_t { throw LayerFailure("bad padding"); }, kLayerCode, true},
        GuardCase{"UnmappedStandardFailure", []() -> int32_t { throw std::runtime_error("x"); }, ACErr::kForeign,
                  true},
        GuardCase{"AnythingElse", []() -> int32_t { throw 42; }, ACErr::kForeign, true}),
    [](const ::testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

TEST_F(KernelEntryTest, GuardWithoutMapperAnswersForeignForEveryOtherFailure)
{
    EXPECT_EQ(GuardKernelEntry("E", []() -> int32_t { throw LayerFailure("x"); }), ACErr::kForeign);
    // A body without a return value counts as success.
    EXPECT_EQ(GuardKernelEntry("E", [] {}), 0);
    EXPECT_EQ(GuardKernelEntry("E", [] { ThrowACError(521); }), 521);
}

TEST_F(KernelEntryTest, LoggedFailureCarriesSubCodeAndForeignText)
{
    GuardKernelEntry("E", []() -> int32_t { throw CException_AC(300, 7); });
    GuardKernelEntry("E", []() -> int32_t { throw std::runtime_error("what happened"); });
    ASSERT_EQ(gLogged.size(), 2u);
    EXPECT_EQ(gLogged[0].subCode, 7);
    EXPECT_EQ(gLogged[0].text, "");
    EXPECT_EQ(gLogged[1].text, "what happened");
}

TEST_F(KernelEntryTest, OneWriterTakesLinesAndFailuresUntilTheBuiltInOneIsBack)
{
    EXPECT_EQ(GetKernelLogWriter(), &kCapture);
    KernelLogLine("a line", 1);
    KernelLogFailure(100, 0, nullptr, "unit", 12);
    EXPECT_EQ(gLines, std::vector<std::string>{"a line"});
    ASSERT_EQ(gLogged.size(), 1u);

    EXPECT_EQ(SetKernelLogWriter(nullptr), &kCapture);
    EXPECT_EQ(GetKernelLogWriter(), nullptr);
    KernelLogLine("dropped", 1);
    EXPECT_EQ(gLines.size(), 1u);
    SetKernelLogWriter(&kCapture);
}

TEST(KernelStarted, OneFlagSetAndCleared)
{
    // The flag outlives the test, so its earlier value is put back at the end.
    const bool before = IsKernelStarted();
    SetKernelStarted(true);
    EXPECT_TRUE(IsKernelStarted());
    SetKernelStarted(false);
    EXPECT_FALSE(IsKernelStarted());
    SetKernelStarted(before);
}

} // namespace

}  // namespace KernelEntry_test
