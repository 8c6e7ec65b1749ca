// The event queue of the card readers on a clock the test moves by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "HBCIFakeHost.h"
#include "UHBCIAyncEventHandler.h"

namespace {

// Time stands still unless the test (or a wait's step) moves it.
class FakeClock : public CAsyncEventClock {
public:
    uint32_t Now() override { return fNow.load(); }
    // Moving the clock here is what lets a wait loop come to its end: no real time passes, and the
    // count of steps tells how often the wait slept.
    void SleepStep() override
    {
        ++fSteps;
        fNow += fTicksPerStep;
    }
    void Advance(uint32_t ticks) { fNow += ticks; }

    std::atomic<uint32_t> fNow{1000};
    uint32_t fTicksPerStep = 1;
    int fSteps = 0;
};

struct ClockScope {
    FakeClock clock;
    // Declared after clock, so the clock exists before it is installed; the destructor puts the
    // previous one back before the clock is destroyed.
    CAsyncEventClock* previous = SetAsyncEventClock(&clock);
    ~ClockScope() { SetAsyncEventClock(previous); }
};

// Records the kinds it handles; optionally calls ProcessAsyncEvents again
// from inside a handler.
class RecordingHandler : public CHBCIAyncEventHandler {
public:
    // Notes the kind first, so a nested call comes after the entry for its outer event. The base
    // class then supplies the result, such as the code of an error event.
    int32_t HandleAsyncEvent(const CAsyncEventRec& event, bool& handled) override
    {
        handled = true;
        kinds.push_back(event.fKind);
        if (reenter) {
            bool inner = false;
            innerResult = ProcessAsyncEvents(0xFFFF, inner);
        }
        return CHBCIAyncEventHandler::HandleAsyncEvent(event, handled);
    }
    std::vector<uint16_t> kinds;
    bool reenter = false;
    // Starts at -1 so that a 0 proves the nested call was made and returned.
    int32_t innerResult = -1;
};

TEST(AsyncEventHandler, AnEventIsDueOnlyAfterItsDelay)
{
    ClockScope scope;
    RecordingHandler handler;
    handler.PostEvent(8, 120);
    bool handled = false;
    // 60 of the 120 ticks leave the event waiting; the second 60 make it due exactly at its delay.
    scope.clock.Advance(60);
    EXPECT_EQ(handler.ProcessAsyncEvents(0xFFFF, handled), 0);
    EXPECT_TRUE(handler.kinds.empty());
    scope.clock.Advance(60);
    handler.ProcessAsyncEvents(0xFFFF, handled);
    EXPECT_EQ(handler.kinds, (std::vector<uint16_t>{8}));
    EXPECT_FALSE(handler.HasEvents());
}

TEST(AsyncEventHandler, EventsAreHandledInPostingOrderAndStopAtTheFirstThatIsNotDueOrNotMasked)
{
    ClockScope scope;
    RecordingHandler handler;
    handler.PostEvent(4, 30);
    // Due at once, but posted behind an event that needs 30 ticks.
    handler.PostEvent(16, 0);
    bool handled = false;
    handler.ProcessAsyncEvents(0xFFFF, handled);
    EXPECT_TRUE(handler.kinds.empty()) << "a first event not yet due holds back the due ones behind it";
    scope.clock.Advance(30);
    handler.ProcessAsyncEvents(4, handled);
    EXPECT_EQ(handler.kinds, (std::vector<uint16_t>{4})) << "the mask stops at kind 16";
    EXPECT_EQ(handler.FrontEventKind(), 16);
    handler.ProcessAsyncEvents(16, handled);
    EXPECT_EQ(handler.kinds, (std::vector<uint16_t>{4, 16}));
    // With the queue empty the front kind is 0, which is unambiguous because kind 0 cannot be
    // posted.
    EXPECT_EQ(handler.FrontEventKind(), 0);
}

TEST(AsyncEventHandler, KindZeroAndErrorZeroAreNotPosted)
{
    ClockScope scope;
    RecordingHandler handler;
    handler.PostEvent(0, 0);
    EXPECT_FALSE(handler.PostErrorIfAny(0));
    EXPECT_FALSE(handler.HasEvents());
    EXPECT_TRUE(handler.PostErrorIfAny(-32550));
    bool handled = false;
    EXPECT_EQ(handler.ProcessAsyncEvents(CHBCIAyncEventHandler::kEventError, handled), -32550)
        << "an error event answers its code";
}

TEST(AsyncEventHandler, AHandlerThatProcessesAgainDoesNothingInside)
{
    ClockScope scope;
    RecordingHandler handler;
    handler.reenter = true;
    handler.PostEvent(8, 0);
    handler.PostEvent(4, 0);
    bool handled = false;
    handler.ProcessAsyncEvents(0xFFFF, handled);
    EXPECT_EQ(handler.innerResult, 0);
    EXPECT_EQ(handler.kinds, (std::vector<uint16_t>{8, 4})) << "the inner call took no event";
    EXPECT_FALSE(handler.IsHandlingEvent());
}

// The holder reports the lock only once it has it, so the first call below surely meets a held
// lock. The call has to return without waiting: release is set only after it, and a blocking call
// would hang the test. The later call finds the event still queued.
TEST(AsyncEventHandler, ProcessingSkipsWhileAnotherThreadHoldsTheLock)
{
    ClockScope scope;
    RecordingHandler handler;
    handler.PostEvent(8, 0);
    std::atomic<bool> locked{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        handler.Lock();
        locked = true;
        while (!release)
            std::this_thread::yield();
        handler.Unlock();
    });
    while (!locked)
        std::this_thread::yield();
    bool handled = false;
    EXPECT_EQ(handler.ProcessAsyncEvents(0xFFFF, handled), 0);
    EXPECT_TRUE(handler.kinds.empty());
    release = true;
    holder.join();
    handler.ProcessAsyncEvents(0xFFFF, handled);
    EXPECT_EQ(handler.kinds.size(), 1u);
}

// Counts how often a wait asks and answers yes from question number cancelAt on. The default of
// 1000 is high enough for the waits that are to run to their end.
class CancellingHost : public FakeHBCIHost {
public:
    HBCICancelAnswer CheckCancel() override
    {
        ++questions;
        return {questions >= cancelAt, 0};
    }
    int questions = 0;
    int cancelAt = 1000;
};

// Even a wait of no length sleeps once and gives the host one chance to cancel.
TEST(AsyncEventHandler, WaitSecondsOfZeroTakesOneStepAndAsksOnce)
{
    ClockScope scope;
    FakeHBCIHostScope<CancellingHost> host;
    EXPECT_EQ(WaitSeconds(0), 0);
    EXPECT_EQ(scope.clock.fSteps, 1);
    EXPECT_EQ(host.host.questions, 1);
}

TEST(AsyncEventHandler, AWaitRunsItsTicksAndEndsAtACancel)
{
    ClockScope scope;
    FakeHBCIHostScope<CancellingHost> host;
    // At one tick per step, 30 ticks take 30 steps.
    EXPECT_EQ(WaitTicks(30), 0);
    EXPECT_EQ(scope.clock.fSteps, 30);
    // The first wait has already asked, so the count starts again; otherwise the cancel would not
    // fall on the third question of the second wait.
    host.host.questions = 0;
    host.host.cancelAt = 3;
    // A cancelled wait answers 400, long before its 600 ticks are over.
    EXPECT_EQ(WaitTicks(600), 400);
    EXPECT_EQ(host.host.questions, 3);
}

} // namespace
