/*
 * These tests drive the recursive mutex, the scoped lock, the condition, the tick and version
 * conversions and the thread class through their public calls. Lock ownership is judged from a
 * second thread, because the owner itself is granted a recursive lock again. ScriptedThread stands
 * in for a real worker: a test picks its action, starts it and reads back what Run recorded in
 * atomics or, after Join, in plain fields. Waiting for another thread goes through WaitUntil or a
 * bounded loop where an endless wait would otherwise be possible. Detached threads are tracked
 * through flags kept outside the thread object.
 */
#include "CACSPthread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace CACSPthread_test {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock does not jump when the system time is set, so the limits built on this hold.
double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Waits (up to a generous limit, so a broken build fails instead of hanging).
template <class Predicate>
bool WaitUntil(Predicate predicate, double limitSeconds = 10)
{
    const auto start = Clock::now();
    while (!predicate()) {
        // The predicate is tried before the limit, so a condition that already holds succeeds
        // without any sleep.
        if (SecondsSince(start) > limitSeconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Asks from a fresh thread, as the caller may hold the mutex and would then simply get it again. A
// lock that was taken is given back on that same thread, because an unlock from another thread is
// ignored. Waiting in get() also keeps the captured reference valid.
bool TryLockFromOtherThread(CConditionMutex& mutex)
{
    return std::async(std::launch::async, [&mutex] {
               const bool taken = mutex.TryLock();
               if (taken)
                   mutex.Unlock();
               return taken;
           })
        .get();
}

// POSIX has no call that only reads the cancel state, so this sets a state to learn the old one
// and then puts it back. Cancellation is enabled for a moment between the two calls, even inside a
// locked section.
int CurrentCancelState()
{
    int state = 0;
    int ignored = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &state);
    pthread_setcancelstate(state, &ignored);
    return state;
}

TEST(RecursiveMutexTest, ThreeLocksNeedThreeUnlocksBeforeAnotherThreadGetsIt)
{
    CRecursiveMutex mutex;
    EXPECT_FALSE(mutex.IsLocked());
    mutex.Lock();
    mutex.Lock();
    EXPECT_TRUE(mutex.TryLock());
    EXPECT_TRUE(mutex.IsLocked());
    EXPECT_TRUE(mutex.IsLockedByCurrentThread());
    EXPECT_EQ(mutex.GetLockCount(), 3);
    // The other thread is refused after 0, 1 and 2 unlocks; only the third brings the count from 3
    // to 0 and frees the mutex.
    for (int unlocks = 0; unlocks < 3; ++unlocks) {
        EXPECT_FALSE(TryLockFromOtherThread(mutex)) << "after " << unlocks << " unlocks";
        mutex.Unlock();
    }
    EXPECT_FALSE(mutex.IsLocked());
    EXPECT_TRUE(TryLockFromOtherThread(mutex));
}

TEST(RecursiveMutexTest, UnlockByAThreadThatDoesNotHoldItChangesNothing)
{
    CRecursiveMutex mutex;
    mutex.Lock();
    // Calling get() at once finishes the foreign unlock before the checks below, which would
    // otherwise race with it.
    std::async(std::launch::async, [&mutex] {
        EXPECT_FALSE(mutex.IsLockedByCurrentThread());
        EXPECT_TRUE(mutex.IsLocked());
        mutex.Unlock();
    }).get();
    EXPECT_TRUE(mutex.IsLockedByCurrentThread());
    EXPECT_FALSE(TryLockFromOtherThread(mutex));
    mutex.Unlock();
    mutex.Unlock(); // not held at all: ignored
    EXPECT_TRUE(TryLockFromOtherThread(mutex));
}

TEST(SyncedObjectTest, LocksRecursivelyThroughItsMutex)
{
    CSyncedObject object;
    // Lock and TryLock each add one level, so the object is still closed to others after the first
    // Unlock and free after the second.
    object.Lock();
    EXPECT_TRUE(object.TryLock());
    EXPECT_TRUE(object.GetMutex().IsLockedByCurrentThread());
    object.Unlock();
    EXPECT_FALSE(TryLockFromOtherThread(object.GetMutex()));
    object.Unlock();
    EXPECT_FALSE(object.GetMutex().IsLocked());
    std::unique_ptr<CRecursiveMutex> separate(NewRecursiveMutex());
    EXPECT_FALSE(separate->IsLocked());
}

TEST(LockedSectionTest, FailureUnlocksAndRestoresCancellation)
{
    CSyncedObject object;
    ASSERT_EQ(CurrentCancelState(), PTHREAD_CANCEL_ENABLE);
    try {
        CLockedSection section(object);
        EXPECT_EQ(CurrentCancelState(), PTHREAD_CANCEL_DISABLE);
        EXPECT_TRUE(object.GetMutex().IsLockedByCurrentThread());
        // Unwinding destroys the section before the handler runs, so both the unlock and the
        // restored cancel state must come from its destructor.
        throw CException_AC(707, 0);
    } catch (const CException_AC& error) {
        EXPECT_EQ(error.GetError(), 707);
    }
    EXPECT_EQ(CurrentCancelState(), PTHREAD_CANCEL_ENABLE);
    EXPECT_FALSE(object.GetMutex().IsLocked());

    // Nested sections restore the state of their own start.
    {
        // The outer section finds cancellation enabled and the inner one finds it disabled. When
        // the inner one ends it must put back disabled, not enabled, and take off only its own
        // lock level.
        CLockedSection outer(object);
        {
            CLockedSection inner(object.GetMutex());
        }
        EXPECT_EQ(CurrentCancelState(), PTHREAD_CANCEL_DISABLE);
        EXPECT_TRUE(object.GetMutex().IsLocked());
    }
    EXPECT_EQ(CurrentCancelState(), PTHREAD_CANCEL_ENABLE);
}

TEST(ConditionTest, WaitOfSixTicksTimesOutAfterAboutATenthOfASecond)
{
    CACSCondition condition;
    condition.Lock();
    const auto start = Clock::now();
    // Six ticks of a sixtieth of a second make 0.1 s. The lower bound of 0.08 s allows for coarse
    // timing, and the upper one of 2 s for a busy machine.
    const int result = condition.WaitTicks(6);
    const double elapsed = SecondsSince(start);
    condition.Unlock();
    EXPECT_EQ(result, ETIMEDOUT);
    EXPECT_GE(elapsed, 0.08);
    EXPECT_LT(elapsed, 2.0);

    condition.Lock();
    // Zero and negative tick counts must report a timeout as well; a negative count must not turn
    // into a huge unsigned wait.
    EXPECT_EQ(condition.WaitTicks(0), ETIMEDOUT);
    EXPECT_EQ(condition.WaitTicks(-5), ETIMEDOUT);
    condition.Unlock();
}

TEST(ConditionTest, SignalWakesAWaiterWithResultZero)
{
    CACSCondition condition;
    bool ready = false;
    // The pause gives the main thread time to enter its wait first. The section can then get the
    // lock only because WaitTicks lets go of it while waiting, and ready changes under that same
    // lock.
    std::thread signaller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        CLockedSection section(condition);
        ready = true;
        condition.Broadcast();
    });
    condition.Lock();
    // Starting from ETIMEDOUT means that a final zero can only have come from a WaitTicks call
    // that was woken.
    int lastResult = ETIMEDOUT;
    const auto start = Clock::now();
    // A condition may wake without a signal, so ready is tested again after each wait, and the
    // elapsed time bounds the loop.
    while (!ready && SecondsSince(start) < 10)
        lastResult = condition.WaitTicks(600); // 10 s: a wake-up ends it long before
    condition.Unlock();
    signaller.join();
    EXPECT_TRUE(ready);
    EXPECT_EQ(lastResult, 0);
    EXPECT_LT(SecondsSince(start), 5.0);
}

TEST(TimeBaseTest, TicksConvertToNanosecondsAndTimespecs)
{
    struct Case {
        uint64_t ticks;
        uint64_t nanoseconds;
        time_t seconds;
        long fraction;
    };
    // One tick counts as 16666667 ns, a sixtieth of a second rounded up, and the rounding adds up:
    // 60 ticks give 1000000020 ns, which splits into 1 s and 20 ns, and 3600 ticks give 60 s and
    // 1200 ns.
    const Case cases[] = {
        {0, 0, 0, 0},
        {1, 16666667, 0, 16666667},
        {6, 100000002, 0, 100000002},
        {60, 1000000020, 1, 20},
        {3600, 60000001200, 60, 1200},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TicksToNanoseconds(c.ticks), c.nanoseconds) << c.ticks;
        const timespec ts = NanosecondsToTimespec(c.nanoseconds);
        EXPECT_EQ(ts.tv_sec, c.seconds) << c.ticks;
        EXPECT_EQ(ts.tv_nsec, c.fraction) << c.ticks;
    }
}

TEST(TimeBaseTest, TicksAdvanceWithTheMonotonicClock)
{
    const uint32_t before = GetTicks();
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    const uint32_t after = GetTicks();
    // 120 ms are 7.2 ticks, so asking for 6 leaves some slack. The unsigned difference stays right
    // even if the counter wraps between the two readings.
    EXPECT_GE(after - before, 6u);
    EXPECT_LT(after - before, 600u);
}

TEST(SystemVersionTest, PacksVersionPartsAsBCD)
{
    struct Case {
        uint32_t major, minor, update;
        uint16_t packed;
    };
    // The major version fills the high byte as two decimal digits, while minor and update get one
    // hexadecimal digit each, so 10.11.6 becomes 0x10B6. Parts that do not fit are held at a
    // ceiling: 99.20.20 becomes 0x79FF.
    const Case cases[] = {
        {10, 6, 8, 0x1068},  {10, 11, 6, 0x10B6}, {10, 4, 11, 0x104B},
        {10, 6, 0, 0x1060},  {9, 2, 2, 0x0922},   {99, 20, 20, 0x79FF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PackSystemVersionBCD(c.major, c.minor, c.update), c.packed)
            << c.major << "." << c.minor << "." << c.update;
    EXPECT_LT(PackSystemVersionBCD(10, 4, 11), kSystemVersionWithThreadNames);
    // The reported system version is expected to be fixed at 10.10.0, packed as 0x10A0.
    EXPECT_EQ(GetSystemVersionBCD(), PackSystemVersionBCD(10, 10, 0));
    EXPECT_GE(GetSystemVersionBCD(), kSystemVersionWithThreadNames);
}

// The limit counts bytes, not characters. Thirteen letters and a two-byte character make exactly
// 15 and stay; fourteen letters and the same character would make 16, so the character is dropped
// and 14 bytes remain.
TEST(ThreadNameTest, CutsToFifteenBytesWithoutSplittingACharacter)
{
    struct Case {
        const char* name;
        const char* cut;
    };
    const Case cases[] = {
        {"", ""},
        {"short", "short"},
        {"exactly15bytes!", "exactly15bytes!"},
        {"de.zentavo.ObjectThread", "de.zentavo.Obje"},
        // A two-byte ü that ends exactly at byte 15 stays; one that would
        // straddle the limit goes whole, as does a three-byte €.
        {"abcdefghijklm\xC3\xBCxyz", "abcdefghijklm\xC3\xBC"},
        {"abcdefghijklmn\xC3\xBC", "abcdefghijklmn"},
        {"abcdefghijklm\xE2\x82\xAC", "abcdefghijklm"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CutThreadNameToSystemLimit(c.name), c.cut) << c.name;
}

// A thread whose Run does what the test tells it to.
class ScriptedThread : public CACSPthread {
public:
    // WaitForStop ends once a stop is requested, whereas WaitForGate takes no notice of Stop and
    // leaves only after OpenGate.
    enum class Action { Return, ThrowKernel, ThrowStandard, ThrowInt, WaitForStop, WaitForGate };

    // The counter belongs to the test and must outlive the object, which may delete itself; null
    // means that nobody counts.
    explicit ScriptedThread(Action action, std::atomic<int>* destroyed = nullptr)
        : fAction(action), fDestroyed(destroyed)
    {
    }
    ~ScriptedThread() override
    {
        if (fDestroyed != nullptr)
            ++*fDestroyed;
    }

    // Counts the run before anything else, so a test that sees the count rise knows Run has been
    // entered, though not yet that the name has been recorded.
    void Run() override
    {
        ++runs;
        ranOnOwnThread = IsCurrentThread();
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        nameSeen = name;
        switch (fAction) {
        case Action::Return:
            return;
        case Action::ThrowKernel:
            throw CException_AC(707, 12);
        case Action::ThrowStandard:
            throw std::runtime_error("outside failure");
        case Action::ThrowInt:
            throw 5;
        case Action::WaitForStop:
            while (!IsStopped())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        case Action::WaitForGate: {
            std::unique_lock lock(gateMutex);
            // The predicate is checked before sleeping, so a gate opened earlier lets the run pass
            // straight through.
            gateChanged.wait(lock, [this] { return gateOpen; });
            return;
        }
        }
    }

    // Running turns false as soon as Stop is called, so a detached thread is
    // known to have left only once ThreadMain returned. The flag lives outside
    // the object, which may have deleted itself by then.
    void ThreadMain() override
    {
        // The pointer is copied to the stack first, because reading the member after the base call
        // could touch a deleted object.
        std::atomic<bool>* returned = threadMainReturned;
        CACSPthread::ThreadMain();
        if (returned != nullptr)
            returned->store(true);
    }

    void OpenGate()
    {
        // Setting the flag under the mutex keeps the wake-up from falling between the waiter's
        // check and its sleep.
        std::lock_guard lock(gateMutex);
        gateOpen = true;
        gateChanged.notify_all();
    }

    // Tests poll this while the thread runs, hence the atomic; nameSeen is a plain string and may
    // be read only after Join.
    std::atomic<int> runs{0};
    std::atomic<bool> ranOnOwnThread{false};
    std::atomic<bool>* threadMainReturned = nullptr;
    std::string nameSeen;
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool gateOpen = false;

private:
    Action fAction;
    std::atomic<int>* fDestroyed;
};

// A kernel exception keeps its code and subcode across the threads, here 707 and 12, while any
// other thrown type arrives as kForeign with subcode 0. The first ThrowIfError uses the failure
// up, so the second has nothing to throw.
TEST(PthreadTest, FailureInsideTheThreadIsRethrownOnce)
{
    struct Case {
        ScriptedThread::Action action;
        int32_t code;
        int32_t subCode;
    };
    const Case cases[] = {
        {ScriptedThread::Action::ThrowKernel, 707, 12},
        {ScriptedThread::Action::ThrowStandard, ACErr::kForeign, 0},
        {ScriptedThread::Action::ThrowInt, ACErr::kForeign, 0},
    };
    for (const auto& c : cases) {
        ScriptedThread thread(c.action);
        ASSERT_EQ(thread.Start(), 0);
        thread.Join();
        EXPECT_TRUE(thread.IsStopped());
        EXPECT_FALSE(thread.IsRunning());
        try {
            thread.ThrowIfError();
            ADD_FAILURE() << "no failure rethrown for code " << c.code;
        } catch (const CException_AC& error) {
            EXPECT_EQ(error.GetError(), c.code);
            EXPECT_EQ(error.GetSubCode(), c.subCode);
        }
        EXPECT_NO_THROW(thread.ThrowIfError());
    }
}

TEST(PthreadTest, CleanRunLeavesNothingToRethrow)
{
    ScriptedThread thread(ScriptedThread::Action::Return);
    // An object that was never started does not count as stopped; that state comes only with the
    // end of a run or a call to Stop.
    EXPECT_FALSE(thread.IsStopped());
    ASSERT_EQ(thread.Start(), 0);
    thread.Join();
    EXPECT_TRUE(thread.IsStopped());
    EXPECT_TRUE(thread.ranOnOwnThread);
    EXPECT_FALSE(thread.IsCurrentThread());
    EXPECT_NO_THROW(thread.ThrowIfError());
}

TEST(PthreadTest, StartWhileRunningCreatesNoSecondThreadAndRestartWorksAfterFinish)
{
    ScriptedThread thread(ScriptedThread::Action::WaitForGate);
    ASSERT_EQ(thread.Start(), 0);
    // The run must be inside Run, held at the gate, before the repeated Start calls, or they might
    // meet a thread that had not begun or was already done.
    ASSERT_TRUE(WaitUntil([&] { return thread.runs.load() == 1; }));
    EXPECT_EQ(thread.Start(), 0);
    EXPECT_EQ(thread.Start(), 0);
    thread.OpenGate();
    ASSERT_TRUE(WaitUntil([&] { return thread.IsStopped(); }));
    EXPECT_EQ(thread.runs, 1);

    // The finished run is joined by Start itself.
    ASSERT_EQ(thread.Start(), 0);
    thread.Join();
    EXPECT_EQ(thread.runs, 2);
    EXPECT_TRUE(thread.IsStopped());
}

TEST(PthreadTest, JoinDetachAndKillOfANeverStartedThreadDoNothing)
{
    ScriptedThread thread(ScriptedThread::Action::Return);
    thread.Join();
    thread.Detach();
    thread.Kill();
    EXPECT_FALSE(thread.IsStopped());
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.runs, 0);
}

TEST(PthreadTest, StopIsNoticedByRun)
{
    ScriptedThread thread(ScriptedThread::Action::WaitForStop);
    ASSERT_EQ(thread.Start(), 0);
    ASSERT_TRUE(WaitUntil([&] { return thread.runs.load() == 1; }));
    EXPECT_FALSE(thread.IsStopped());
    // Stop only raises the flag that Run polls: IsStopped is true at once, while the thread itself
    // ends a little later.
    thread.Stop();
    EXPECT_TRUE(thread.IsStopped());
    thread.Join();
    EXPECT_NO_THROW(thread.ThrowIfError());
}

TEST(PthreadTest, KillStopsTheThreadCooperativelyAndLetsItGo)
{
    ScriptedThread thread(ScriptedThread::Action::WaitForStop);
    std::atomic<bool> threadMainReturned{false};
    thread.threadMainReturned = &threadMainReturned;
    ASSERT_EQ(thread.Start(), 0);
    ASSERT_TRUE(WaitUntil([&] { return thread.runs.load() == 1; }));
    thread.Kill();
    EXPECT_TRUE(thread.IsStopped());
    // The process lives on and the detached thread ends by itself.
    ASSERT_TRUE(WaitUntil([&] { return !thread.IsRunning(); }));
    thread.Join(); // nothing left to join
    // The thread object lives on this stack, so the test may not return while the detached thread
    // could still be using it.
    ASSERT_TRUE(WaitUntil([&] { return threadMainReturned.load(); }));
}

TEST(PthreadTest, ThreadIsNamedWithTheCutName)
{
    ScriptedThread thread(ScriptedThread::Action::Return);
    // The name is set before Start, and the thread reads it back cut to 15 bytes: the eleven of
    // "de.zentavo." and four more.
    thread.SetName("de.zentavo.LongThreadName");
    ASSERT_EQ(thread.Start(), 0);
    thread.Join();
    EXPECT_EQ(thread.nameSeen, "de.zentavo.Long");
}

TEST(PthreadTest, AdoptedMainThreadIsTheMainThread)
{
    // The main thread has to be recorded first, as IsMainThread needs something to compare with.
    // Adopting then ties the object to the calling thread without creating one.
    RememberMainThread();
    ScriptedThread adopted(ScriptedThread::Action::Return);
    adopted.AdoptCurrentThread();
    EXPECT_TRUE(adopted.IsRunning());
    EXPECT_TRUE(adopted.IsCurrentThread());
    EXPECT_TRUE(adopted.IsMainThread());

    ScriptedThread worker(ScriptedThread::Action::Return);
    ASSERT_EQ(worker.Start(), 0);
    worker.Join();
    EXPECT_FALSE(worker.IsMainThread());
}

TEST(PthreadTest, HandedOverThreadDeletesItselfWhetherStillRunningOrFinished)
{
    // Repeated so that the hand-over meets the thread's end in both orders.
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> destroyed{0};
        auto* thread = new ScriptedThread(ScriptedThread::Action::Return, &destroyed);
        ASSERT_EQ(thread->Start(), 0);
        if (round % 2 == 0)
            std::this_thread::yield();
        // From here on the pointer must not be used, since the object may already be gone; only
        // the outside counter tells when it was destroyed.
        thread->DetachAndDeleteWhenFinished();
        ASSERT_TRUE(WaitUntil([&] { return destroyed.load() == 1; })) << "round " << round;
    }
    std::atomic<int> destroyed{0};
    auto* neverStarted = new ScriptedThread(ScriptedThread::Action::Return, &destroyed);
    neverStarted->DetachAndDeleteWhenFinished();
    // With no thread to wait for, the object is deleted inside the call itself, so the count is
    // checked without polling.
    EXPECT_EQ(destroyed, 1);
}

} // namespace

}  // namespace CACSPthread_test
