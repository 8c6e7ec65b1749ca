// The crossing of callback requests from dialog threads to the serving
// thread, against a stand-in dialog controller of a few lines: it holds its
// condition while the dialog thread is not running, lets the dialog thread
// take it as its baton, and serves the handler's queue after every wake-up.
#include "CCallbackHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "CException_AC.h"
#include "CallbackDialogThread.h"

namespace CCallbackHandler_test {

namespace {

struct Served {
    std::thread::id thread;
    int32_t sequence;
};

std::mutex gServedMutex;
std::vector<Served> gServed;
std::function<void(HBCICallbackRecord*)> gInside;

void RecordingProcedure(HBCICallbackRecord* record)
{
    {
        const std::lock_guard lock(gServedMutex);
        gServed.push_back({std::this_thread::get_id(), record->countryCode});
    }
    if (gInside)
        gInside(record);
    record->result = record->countryCode;
}

std::atomic<int> gUncalled{0};
void MustNotRun(HBCICallbackRecord*)
{
    ++gUncalled;
}

using callbacktest::RunControlled;

class CCallbackHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gServed.clear();
        gInside = nullptr;
        gUncalled = 0;
    }
    void TearDown() override { gInside = nullptr; }

    static int32_t Request(int32_t sequence, HBCICallbackProc procedure = &RecordingProcedure)
    {
        HBCICallbackRecord record{};
        record.countryCode = sequence;
        return CCallbackHandler::GetInstance().CallHost(procedure, &record, false);
    }
};

TEST_F(CCallbackHandlerTest, OutsideAControllerRunARequestRunsAtOnce)
{
    CCallbackHandler& handler = CCallbackHandler::GetInstance();
    EXPECT_EQ(Request(0), 0);
    ASSERT_EQ(gServed.size(), 1u);
    EXPECT_EQ(gServed[0].thread, std::this_thread::get_id());
    EXPECT_FALSE(handler.IsInCallback());

    // Also on another thread while no thread serves callbacks.
    int32_t fromThread = -1;
    std::thread([&] { fromThread = Request(0); }).join();
    EXPECT_EQ(fromThread, 0);
    EXPECT_EQ(gServed.size(), 2u);
}

TEST_F(CCallbackHandlerTest, DeliveryFailures)
{
    CCallbackHandler& handler = CCallbackHandler::GetInstance();
    EXPECT_EQ(Request(0, nullptr), ACErr::kMemFull);

    // A request from another thread while a thread serves but no controller
    // waits has nowhere to go.
    SetCallbackMainThread(std::this_thread::get_id());
    int32_t fromThread = 0;
    std::thread([&] { fromThread = Request(0); }).join();
    SetCallbackMainThread(std::thread::id());
    EXPECT_EQ(fromThread, ACErr::kMemFull);
    EXPECT_TRUE(gServed.empty());

    // An empty queue: nothing happens.
    handler.ProcessRequests();
    EXPECT_FALSE(handler.IsInCallback());
}

TEST_F(CCallbackHandlerTest, DialogThreadRequestsRunOnTheServingThreadInOrder)
{
    constexpr int kRequests = 50;
    std::vector<int32_t> results;
    RunControlled([&] {
        for (int i = 1; i <= kRequests; ++i)
            results.push_back(Request(i));
    });
    ASSERT_EQ(gServed.size(), static_cast<std::size_t>(kRequests));
    for (int i = 0; i < kRequests; ++i) {
        EXPECT_EQ(gServed[i].thread, std::this_thread::get_id());
        EXPECT_EQ(gServed[i].sequence, i + 1);
        // The delivery succeeded; the procedure's answer is in the record.
        EXPECT_EQ(results[i], 0);
    }
    EXPECT_FALSE(CCallbackHandler::GetInstance().IsInCallback());
}

TEST_F(CCallbackHandlerTest, ARequestFromInsideAProcedureIsRefusedWithoutCallingTheHost)
{
    std::vector<int32_t> nested;
    gInside = [&](HBCICallbackRecord*) {
        EXPECT_TRUE(CCallbackHandler::GetInstance().IsInCallback());
        nested.push_back(Request(99, &MustNotRun));
    };
    // Directly on the serving thread ...
    EXPECT_EQ(Request(1), 0);
    // ... and when a dialog thread's request is being served.
    RunControlled([] { EXPECT_EQ(Request(2), 0); });
    EXPECT_EQ(nested, (std::vector<int32_t>{ACErr::kForeign, ACErr::kForeign}));
    EXPECT_EQ(gUncalled, 0);

    // Only a request that allows nesting runs inside another.
    gInside = [&](HBCICallbackRecord*) {
        HBCICallbackRecord record{};
        nested.push_back(CCallbackHandler::GetInstance().CallHost(&MustNotRun, &record, true));
    };
    nested.clear();
    EXPECT_EQ(Request(3), 0);
    EXPECT_EQ(nested, std::vector<int32_t>{0});
    EXPECT_EQ(gUncalled, 1);
}

TEST_F(CCallbackHandlerTest, AThrowingProcedureStillReleasesItsRequester)
{
    struct Case {
        const char* name;
        std::function<void()> fail;
        int32_t code;
    };
    const Case cases[] = {
        {"kernel failure", [] { ThrowACError(4711); }, 4711},
        {"other failure", [] { throw std::runtime_error("host"); }, ACErr::kForeign},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gServed.clear();
        gInside = [&](HBCICallbackRecord* record) {
            if (record->countryCode == 2)
                c.fail();
        };
        std::vector<int32_t> results;
        RunControlled([&] {
            for (int i = 1; i <= 3; ++i)
                results.push_back(Request(i));
        });
        EXPECT_EQ(results, (std::vector<int32_t>{0, c.code, 0}));
        EXPECT_EQ(gServed.size(), 3u);
        EXPECT_FALSE(CCallbackHandler::GetInstance().IsInCallback());
        // Directly, too.
        gInside = [&](HBCICallbackRecord*) { c.fail(); };
        EXPECT_EQ(Request(2), c.code);
    }
}

// Many rounds of dialogs with requests; run under the thread sanitizer by
// hand to see that queue, done flags and batons are never raced for.
TEST_F(CCallbackHandlerTest, ManyRounds)
{
    for (int round = 0; round < 40; ++round) {
        gServed.clear();
        RunControlled([] {
            for (int i = 1; i <= 20; ++i)
                EXPECT_EQ(Request(i), 0);
        });
        ASSERT_EQ(gServed.size(), 20u);
    }
}

} // namespace

}  // namespace CCallbackHandler_test
