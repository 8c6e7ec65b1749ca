// A caught kernel failure becomes a result code in one way, whether an entry's
// guard catches it or a catch inside the kernel answers a code: a failure that
// carries code 0 must never read as success.
#include <gtest/gtest.h>

#include "CACSObjectThread.h"
#include "KernelEntry.h"

#include <string>

namespace FailureResultCode_test {

namespace {

struct FailureCodeCase {
    const char* name;
    int32_t thrown;
    int32_t expected;
};

const FailureCodeCase kFailureCodeCases[] = {
    {"CodeZeroIsNoSuccess", 0, ACErr::kForeign},
    {"OwnCodeStays", 521, 521},
    {"NegativeCodeStays", ACErr::kNotStarted, ACErr::kNotStarted},
    {"ForeignCodeStays", ACErr::kForeign, ACErr::kForeign},
};

class FailureResultCode : public ::testing::TestWithParam<FailureCodeCase> {
protected:
    void SetUp() override { fPrevious = SetKernelLogWriter(&kQuiet); }
    void TearDown() override { SetKernelLogWriter(fPrevious); }

private:
    static void DropFailure(int32_t, int32_t, const char*, const char*, int) {}
    static void DropLine(const char*, int32_t) {}
    static constexpr KernelLogWriter kQuiet{DropFailure, DropLine};
    const KernelLogWriter* fPrevious = nullptr;
};

// The code the running case throws on the object thread.
int32_t gObjectThreadThrown = 0;

int32_t ThrowCaseFailure(CACSCallData*)
{
    throw CException_AC(gObjectThreadThrown, 3);
}

class FailureResultOwner : public MACSThreadObject {
public:
    ~FailureResultOwner() override { StopObjectThread(); }
};

TEST_P(FailureResultCode, LocalCatchesAnswerWhatTheEntryGuardAnswers)
{
    const FailureCodeCase& c = GetParam();
    const CException_AC failure(c.thrown, 3);
    EXPECT_EQ(KernelFailureCode(failure), c.expected);
    EXPECT_EQ(GuardKernelEntry("Entry", [&]() -> int32_t { throw CException_AC(c.thrown, 3); }),
              c.expected);

    // A call on an object thread records what the called function threw as
    // the call's result, and the caller reads it from the call.
    gObjectThreadThrown = c.thrown;
    FailureResultOwner owner;
    CRefCountingPtr_AC<CACSCallData> data(new CACSCallData);
    EXPECT_EQ(owner.CallNonMember(&ThrowCaseFailure, data.Get()), c.expected);
    EXPECT_EQ(data->GetResult(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Codes, FailureResultCode, ::testing::ValuesIn(kFailureCodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

}  // namespace FailureResultCode_test
