/*
 * Checks that calls handed to an object run on that object's own thread while the caller waits for
 * the result, and what happens when the wait is cancelled or the thread is stopped or detached.
 * Test threads pass call data to a TestOwner, whose functions leave their traces in the data or in
 * the owner's counters. Two globals steer the timing: one tells that a blocking call has begun,
 * the other lets it end. Call data are reference counted, and the count shows when a request has
 * let go. The last tests take the request queue and the cancel pollers alone, without a thread.
 */
#include "CACSObjectThread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace CACSObjectThread_test {

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot upset the limits.
double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Polls every 2 ms and asks the predicate before looking at the time, so a condition that already
// holds returns at once. False means that the limit passed.
template <class Predicate>
bool WaitUntil(Predicate predicate, double limitSeconds = 10)
{
    const auto start = Clock::now();
    while (!predicate()) {
        if (SecondsSince(start) > limitSeconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The results are atomic because the object thread writes them while the test thread may read
// them.
class TestCallData : public CACSCallData {
public:
    explicit TestCallData(int32_t input = 0) : input(input) {}
    int32_t input;
    std::atomic<pthread_t> ranOn{};
    std::atomic<pthread_t> innerRanOn{};
    std::atomic<int32_t> innerResult{0};
};

// Makes a call data object held by the test (one reference).
CRefCountingPtr_AC<TestCallData> MakeData(int32_t input = 0)
{
    // The pointer takes over the reference the new object starts with. A count of 1 later
    // therefore means that only the test still holds the data.
    return CRefCountingPtr_AC<TestCallData>(new TestCallData(input));
}

// Blocks a call until the test opens it (or a safety limit passes).
std::atomic<bool> gBlockerOpen{false};
// Tests wait for this to reach 1 before they detach or stop, so that the call is known to be
// running and not merely queued.
std::atomic<int> gBlockersEntered{0};

class TestOwner : public MACSThreadObject {
public:
    // The thread must end while the members and overrides of this class still exist; a call or
    // PostRun running after this destructor would touch destroyed members.
    ~TestOwner() override { StopObjectThread(); }

    int32_t ReturnInput(CACSCallData* data)
    {
        // The cast is unchecked, so these functions may only be given TestCallData.
        auto* own = static_cast<TestCallData*>(data);
        own->ranOn.store(pthread_self());
        const int now = ++inFlight;
        int seen = maxInFlight.load();
        // Raises the high-water mark without a lock. A failed exchange reloads seen, and the loop
        // ends once the stored maximum is at least now.
        while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {
        }
        // Stretches the call so that overlapping calls would be noticed in inFlight.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --inFlight;
        return own->input;
    }
    int32_t ThrowKernel(CACSCallData*) { throw CException_AC(301, 0); }
    int32_t ThrowStandard(CACSCallData*) { throw std::logic_error("outside failure"); }
    // Returns 55 whether the gate opened or the 20 seconds ran out, so the result alone does not
    // tell which.
    int32_t Block(CACSCallData*)
    {
        ++gBlockersEntered;
        WaitUntil([] { return gBlockerOpen.load(); }, 20);
        return 55;
    }
    // Calls back onto its own object from inside a running request.
    int32_t CallsItself(CACSCallData* data)
    {
        auto* own = static_cast<TestCallData*>(data);
        own->ranOn.store(pthread_self());
        auto inner = MakeData(7);
        // Were this call queued like one from outside, the object thread would wait for itself.
        // The inner data die with this function, so result and thread are copied to the outer
        // data.
        own->innerResult = CallMember(static_cast<CACSMemberFunction>(&TestOwner::ReturnInput), inner.Get());
        own->innerRanOn.store(inner->ranOn.load());
        return 1;
    }

    // The cast to the base's member pointer type is valid only because the call is made on a
    // TestOwner.
    int32_t Call(int32_t (TestOwner::*function)(CACSCallData*), CACSCallData* data)
    {
        return CallMember(static_cast<CACSMemberFunction>(function), data);
    }

    // Detaching leaves the blocked thread to finish by itself, so the cancelled caller need not
    // wait for the gate. The flag selects between this and the base's handling.
    void HandleCanceledCall() override
    {
        ++canceledCalls;
        if (detachOnCancel)
            DetachObjectThread();
        else
            MACSThreadObject::HandleCanceledCall();
    }
    // Records that the hook ran, not on which thread.
    void PostRun() override { postRunOnObjectThread = true; }

    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};
    std::atomic<int> canceledCalls{0};
    std::atomic<bool> detachOnCancel{true};
    std::atomic<bool> postRunOnObjectThread{false};
};

int32_t ReturnInputPlain(CACSCallData* data)
{
    return static_cast<TestCallData*>(data)->input;
}
int32_t ThrowKernelPlain(CACSCallData*)
{
    throw CException_AC(301, 0);
}
int32_t ThrowStandardPlain(CACSCallData*)
{
    throw std::runtime_error("outside failure");
}

class ObjectThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gBlockerOpen = false;
        gBlockersEntered = 0;
    }
    // Lets a call that is still blocked on a detached thread end soon instead of after its 20
    // seconds.
    void TearDown() override { gBlockerOpen = true; }
};

TEST_F(ObjectThreadTest, CallsAnswerTheFunctionsResultOrItsFailureCode)
{
    struct MemberCase {
        int32_t (TestOwner::*function)(CACSCallData*);
        int32_t expected;
    };
    const MemberCase memberCases[] = {
        {&TestOwner::ReturnInput, 7},
        {&TestOwner::ThrowKernel, 301},
        {&TestOwner::ThrowStandard, ACErr::kForeign},
    };
    // One owner serves all cases, so the later rows also show that calls still answer after an
    // earlier one threw.
    TestOwner owner;
    for (const auto& c : memberCases) {
        auto data = MakeData(7);
        EXPECT_EQ(owner.Call(c.function, data.Get()), c.expected);
        EXPECT_EQ(data->GetResult(), c.expected);
        // The thread drops its reference on the request just after waking the caller.
        EXPECT_TRUE(WaitUntil([&] { return data->GetRefCount() == 1; })) << "the request let go of the call data";
    }

    struct PlainCase {
        CACSNonMemberFunction function;
        int32_t expected;
    };
    const PlainCase plainCases[] = {
        {&ReturnInputPlain, 7},
        {&ThrowKernelPlain, 301},
        {&ThrowStandardPlain, ACErr::kForeign},
    };
    for (const auto& c : plainCases) {
        auto data = MakeData(7);
        EXPECT_EQ(owner.CallNonMember(c.function, data.Get()), c.expected);
    }
}

TEST_F(ObjectThreadTest, CallsRunOnTheNamedObjectThread)
{
    TestOwner owner;
    auto data = MakeData(3);
    ASSERT_EQ(owner.Call(&TestOwner::ReturnInput, data.Get()), 3);
    ASSERT_NE(owner.GetObjectThread(), nullptr);
    EXPECT_FALSE(pthread_equal(data->ranOn.load(), pthread_self()));
    EXPECT_TRUE(pthread_equal(data->ranOn.load(), owner.GetObjectThread()->GetThread()));
    char name[32] = {};
    pthread_getname_np(owner.GetObjectThread()->GetThread(), name, sizeof name);
    // The expected name goes through the same cut, because the system limits the length of thread
    // names.
    EXPECT_STREQ(name, CutThreadNameToSystemLimit(owner.GetThreadName()).c_str());
    EXPECT_EQ(owner.GetWaitTicks(), 6);
}

TEST_F(ObjectThreadTest, NullCallDataAnswers100)
{
    TestOwner owner;
    EXPECT_EQ(owner.Call(&TestOwner::ReturnInput, nullptr), ACErr::kMemFull);
    EXPECT_NE(owner.GetObjectThread(), nullptr) << "a member call starts the thread first";
    // A fresh owner is needed, since the first one already has a thread. A non-member call with
    // null data fails without starting one.
    TestOwner plainOwner;
    EXPECT_EQ(plainOwner.CallNonMember(&ReturnInputPlain, nullptr), ACErr::kMemFull);
    EXPECT_EQ(plainOwner.GetObjectThread(), nullptr);
}

TEST_F(ObjectThreadTest, CallFromInsideARequestRunsInlineOnTheObjectThread)
{
    TestOwner owner;
    auto data = MakeData();
    const auto start = Clock::now();
    ASSERT_EQ(owner.Call(&TestOwner::CallsItself, data.Get()), 1);
    EXPECT_LT(SecondsSince(start), 5.0);
    EXPECT_EQ(data->innerResult, 7);
    EXPECT_TRUE(pthread_equal(data->innerRanOn.load(), data->ranOn.load()));
}

TEST_F(ObjectThreadTest, CancelledBlockedCallReturns400AfterOneSliceAndHandlesTheCancel)
{
    TestOwner owner;
    CAtomicProperty<bool> cancel;
    CACSSPollCanceledBool poller(&cancel);
    owner.SetPoller(&poller);
    // Set before the call, so the caller gives up at its first poll. The lower time bound shows
    // that it waited a slice first; the upper one lies far below the 20 seconds of the block.
    cancel.SetValue(true);

    auto data = MakeData();
    const auto start = Clock::now();
    const int32_t result = owner.Call(&TestOwner::Block, data.Get());
    const double elapsed = SecondsSince(start);
    EXPECT_EQ(result, ACErr::kCancelled);
    EXPECT_GE(elapsed, 0.08);
    EXPECT_LT(elapsed, 2.0);
    EXPECT_EQ(owner.canceledCalls, 1);
    EXPECT_EQ(owner.GetObjectThread(), nullptr) << "the blocked thread was detached";
    EXPECT_EQ(data->GetResult(), 0) << "the given-up call is still running";

    // The detached thread finishes its call later and deletes itself; the
    // next call gets a fresh thread.
    gBlockerOpen = true;
    cancel.SetValue(false);
    // The first data object still belongs to the running call, so the next call gets its own.
    auto next = MakeData(9);
    EXPECT_EQ(owner.Call(&TestOwner::ReturnInput, next.Get()), 9);
    // The old thread drops its reference after storing the result, so 55 can be read only once the
    // count is back to 1.
    ASSERT_TRUE(WaitUntil([&] { return data->GetRefCount() == 1; }));
    EXPECT_EQ(data->GetResult(), 55);
}

TEST_F(ObjectThreadTest, NextCallAfterStopObjectThreadStartsANewThread)
{
    TestOwner owner;
    auto first = MakeData(1);
    ASSERT_EQ(owner.Call(&TestOwner::ReturnInput, first.Get()), 1);
    owner.StopObjectThread();
    EXPECT_EQ(owner.GetObjectThread(), nullptr);
    // The stop waits for the thread to end, so the hook has already run here.
    EXPECT_TRUE(owner.postRunOnObjectThread);
    auto second = MakeData(2);
    EXPECT_EQ(owner.Call(&TestOwner::ReturnInput, second.Get()), 2);
    ASSERT_NE(owner.GetObjectThread(), nullptr);
    EXPECT_TRUE(owner.GetObjectThread()->IsRunning());
}

TEST_F(ObjectThreadTest, ConcurrentCallersGetTheirOwnResultsOneCallAtATime)
{
    TestOwner owner;
    constexpr int kCallers = 4;
    constexpr int kCallsEach = 10;
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < kCallers; ++caller) {
        callers.emplace_back([&, caller] {
            for (int i = 0; i < kCallsEach; ++i) {
                // Makes every input unique, for example 2003 for caller 2 and round 3, so a result
                // delivered to the wrong caller shows up.
                const int32_t input = caller * 1000 + i;
                auto data = MakeData(input);
                if (owner.Call(&TestOwner::ReturnInput, data.Get()) != input)
                    ++wrong;
            }
        });
    }
    for (auto& caller : callers)
        caller.join();
    EXPECT_EQ(wrong, 0);
    // Four callers press at once, yet the mark must stay at 1: the object runs its calls one after
    // another.
    EXPECT_EQ(owner.maxInFlight, 1);
}

TEST_F(ObjectThreadTest, DetachWhileACallerWaitsFreesNothingTheCallerStillUses)
{
    // The thread ends and deletes itself right after the detach while the
    // caller may still sleep on the done condition; run it a few times so
    // both orders occur.
    for (int round = 0; round < 5; ++round) {
        // The previous round left the gate open and the counter at 1, so both are reset before a
        // new call starts.
        gBlockerOpen = false;
        gBlockersEntered = 0;
        TestOwner owner;
        auto data = MakeData();
        std::atomic<int32_t> result{-1};
        std::thread caller([&] { result = owner.Call(&TestOwner::Block, data.Get()); });
        ASSERT_TRUE(WaitUntil([] { return gBlockersEntered.load() == 1; }));
        owner.DetachObjectThread();
        gBlockerOpen = true;
        caller.join();
        // Both orders are right: the caller either finds the thread gone or still receives the
        // finished call's 55. The initial -1 would show that no answer came.
        EXPECT_TRUE(result == ACErr::kThreadStart || result == 55) << result;
        // Keeps the owner alive until the detached call has left it, and keeps the next round from
        // closing the gate on a call that is still polling.
        ASSERT_TRUE(WaitUntil([&] { return data->GetRefCount() == 1; }));
    }
}

TEST_F(ObjectThreadTest, StopAndJoinWhileACallerWaitsEndsTheWait)
{
    TestOwner owner;
    auto data = MakeData();
    std::atomic<int32_t> result{-1};
    std::thread caller([&] { result = owner.Call(&TestOwner::Block, data.Get()); });
    ASSERT_TRUE(WaitUntil([] { return gBlockersEntered.load() == 1; }));
    // The gate has to be opened from another thread, because this one is held in the join. The
    // delay lets the stop begin while the call is still blocked.
    std::thread opener([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        gBlockerOpen = true;
    });
    owner.StopObjectThread(); // joins once the blocked call returns
    caller.join();
    opener.join();
    EXPECT_TRUE(result == ACErr::kThreadStart || result == 55) << result;
    EXPECT_EQ(owner.GetObjectThread(), nullptr);
}

TEST(CallRequestQueueTest, FirstInFirstOutAndReleasesWhatItHolds)
{
    auto data = MakeData();
    std::vector<CRefCountingPtr_AC<CACSCallRequest>> requests;
    {
        CACSCallRequestQueue queue;
        EXPECT_FALSE(queue.HasRequests());
        EXPECT_FALSE(queue.Pop());
        for (int i = 0; i < 3; ++i) {
            requests.emplace_back(new CACSNonMemberCallRequest(nullptr, data.Get(), &ReturnInputPlain));
            queue.Push(requests.back().Get());
        }
        // One reference is the test's and three belong to the requests. Each request in turn is
        // held by the vector and the queue, which makes 2.
        EXPECT_EQ(data->GetRefCount(), 4);
        EXPECT_EQ(requests[0]->GetRefCount(), 2);
        EXPECT_EQ(queue.Pop(), requests[0]);
        EXPECT_EQ(queue.Pop(), requests[1]);
        EXPECT_EQ(requests[0]->GetRefCount(), 1);
        EXPECT_TRUE(queue.HasRequests());
    }
    // The third request was never popped; the queue's destructor released it.
    EXPECT_EQ(requests[2]->GetRefCount(), 1);
    requests.clear();
    EXPECT_EQ(data->GetRefCount(), 1);
}

class FixedPoller : public CACSSPollCanceled {
public:
    explicit FixedPoller(int32_t answer) : fAnswer(answer) {}
    int32_t PollCanceled() override { return fAnswer; }

private:
    int32_t fAnswer;
};

// Any answer other than 0 ends the question, not just 400: with 7 first and 400 second the pair
// says 7.
TEST(PollCanceledTest, PairAsksTheSecondOnlyWhenTheFirstSaysGoOn)
{
    FixedPoller goOn(0), cancelled(400), other(7);
    struct Case {
        CACSSPollCanceled* first;
        CACSSPollCanceled* second;
        int32_t expected;
    };
    const Case cases[] = {
        {&goOn, &goOn, 0}, {&cancelled, &other, 400}, {&goOn, &other, 7}, {&other, &cancelled, 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CACSSPollCanceledPair(c.first, c.second).PollCanceled(), c.expected);

    CAtomicProperty<bool> flag;
    CACSSPollCanceledBool byFlag(&flag);
    EXPECT_EQ(byFlag.PollCanceled(), 0);
    // The poller reads the flag anew at each poll, so a change after its construction counts.
    flag.SetValue(true);
    EXPECT_EQ(byFlag.PollCanceled(), ACErr::kCancelled);
}

} // namespace

}  // namespace CACSObjectThread_test
