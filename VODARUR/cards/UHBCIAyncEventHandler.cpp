/*
 * Keeps a queue of timed events that any thread may add to, and works them off under the object's
 * lock. Each event is stamped with the current tick when posted. ProcessAsyncEvents takes due
 * events from the front and sends them through DispatchEvent to the virtual HandleAsyncEvent. The
 * queue has its own lock, so posting need not wait for a running handler. One replaceable clock
 * serves both the queue and the cancellable waits.
 */
#include "UHBCIAyncEventHandler.h"

#include <time.h>

#include <atomic>
#include <string>

#include "CCallbackHandler.h"
#include "CHBCICallback.h"
#include "CHBCIProtokollHandler.h"
#include "UHBCIText.h"
#include "cf/Ticks.h"

uint32_t CAsyncEventClock::Now()
{
    return cf::GetTicks();
}

void CAsyncEventClock::SleepStep()
{
    // An early return of nanosleep does no harm, because WaitTicks measures elapsed ticks and
    // doesn't count steps.
    const timespec step{0, 10 * 1000 * 1000};
    nanosleep(&step, nullptr);
}

namespace {
CAsyncEventClock gSystemClock;
// Holds a bare pointer: an installed clock stays the caller's and must outlive its users,
// including a WaitTicks that keeps its reference for the whole wait.
std::atomic<CAsyncEventClock*> gClock{&gSystemClock};

void LogLine(const std::string& line)
{
    CHBCIProtokollHandler::GetInstance().WriteCString(line.c_str(), 1, false);
}
} // namespace

CAsyncEventClock* SetAsyncEventClock(CAsyncEventClock* clock)
{
    return gClock.exchange(clock != nullptr ? clock : &gSystemClock);
}

CAsyncEventClock& GetAsyncEventClock()
{
    return *gClock.load();
}

void CHBCIAyncEventHandler::ClearStateFlagIfSet()
{
    CLockedSection section(fStateFlag.GetMutex());
    if (fStateFlag.GetValue())
        fStateFlag.SetValue(false);
}

void CHBCIAyncEventHandler::SetStateFlag()
{
    fStateFlag.SetValue(true);
}

void CHBCIAyncEventHandler::ClearStateFlag()
{
    fStateFlag.SetValue(false);
}

bool CHBCIAyncEventHandler::GetStateFlag() const
{
    return fStateFlag.GetValue();
}

void CHBCIAyncEventHandler::SetStateFlagIfClear()
{
    // The mutex joins the test and the write into one step. Both go through the virtual methods,
    // so subclass overrides take part, unlike in ClearStateFlagIfSet.
    CLockedSection section(fStateFlag.GetMutex());
    if (!GetStateFlag())
        SetStateFlag();
}

void CHBCIAyncEventHandler::PostEvent(uint16_t kind, uint32_t delayTicks)
{
    if (kind == 0)
        return;
    // The time is read under the queue lock, so queue order and posting order agree.
    CLockedSection section(fQueueLock);
    fQueue.emplace_back(kind, 0, GetAsyncEventClock().Now(), delayTicks);
}

void CHBCIAyncEventHandler::PostError(int32_t code)
{
    CLockedSection section(fQueueLock);
    fQueue.emplace_back(kEventError, code, GetAsyncEventClock().Now(), 0);
}

bool CHBCIAyncEventHandler::PostErrorIfAny(int32_t code)
{
    if (code == 0)
        return false;
    PostError(code);
    return true;
}

bool CHBCIAyncEventHandler::HasEvents() const
{
    CLockedSection section(fQueueLock);
    return !fQueue.empty();
}

bool CHBCIAyncEventHandler::IsEventDue(uint16_t mask) const
{
    CLockedSection section(fQueueLock);
    // Only the front counts: an event that isn't due or not in the mask holds back everything
    // behind it, which keeps the queue order.
    if (fQueue.empty() || (fQueue.front().fKind & mask) == 0)
        return false;
    // Unsigned difference: the tick counter may wrap between posting and now.
    const CAsyncEventRec& front = fQueue.front();
    // Posted at 0xFFFFFFF0 and read at 0x14, the difference is 36 ticks, so a delay of 60 is not
    // over yet.
    return GetAsyncEventClock().Now() - front.fPosted >= front.fDelay;
}

CHBCIAyncEventHandler::CAsyncEventRec CHBCIAyncEventHandler::PopEvent()
{
    CLockedSection section(fQueueLock);
    if (fQueue.empty())
        return {};
    CAsyncEventRec event = fQueue.front();
    fQueue.pop_front();
    return event;
}

uint16_t CHBCIAyncEventHandler::FrontEventKind() const
{
    CLockedSection section(fQueueLock);
    return fQueue.empty() ? 0 : fQueue.front().fKind;
}

int32_t CHBCIAyncEventHandler::DispatchEvent(const CAsyncEventRec& event, bool& handled)
{
    // Puts back the earlier value, not false, so a nested dispatch leaves the outer one's flag
    // set, even when the handler throws.
    struct RestoreFlag {
        bool& flag;
        bool saved;
        ~RestoreFlag() { flag = saved; }
    } restore{fInHandler, fInHandler};
    fInHandler = true;
    return HandleAsyncEvent(event, handled);
}

int32_t CHBCIAyncEventHandler::HandleAsyncEvent(const CAsyncEventRec& event, bool& /*handled*/)
{
    switch (event.fKind) {
    case kEventLog:
        LogLine("CHBCIAyncEventHandler::HandleAsyncEvent Log " + std::to_string(event.fValue));
        return 0;
    case kEventError:
        LogLine("CHBCIAyncEventHandler::HandleAsyncEvent Error " + std::to_string(event.fValue));
        return event.fValue;
    default:
        return 0;
    }
}

bool CHBCIAyncEventHandler::IsHandlingEvent() const
{
    return fInHandler;
}

int32_t CHBCIAyncEventHandler::ShowError(int32_t code)
{
    const int32_t answer = CHBCICallback::GetInstance().AlertError(0, CKreditinstitutsCode(), CStr255_AC(), 2, code,
                                                                   GetHBCIText(9000, 29), 0);
    if (answer != 0)
        THROW_AC_ERROR(answer);
    return 0;
}

int32_t CHBCIAyncEventHandler::ProcessAsyncEvents(uint16_t mask, bool& handled)
{
    int savedCancelState = 0;
    // Cancellation goes off before the lock is tried, so the thread can't be cancelled while
    // holding it. The guard below undoes both in reverse order.
    DisableThreadCancel(savedCancelState);
    if (!TryLock()) {
        RestoreThreadCancel(savedCancelState);
        return 0;
    }
    struct Unlock {
        CHBCIAyncEventHandler& handler;
        int saved;
        ~Unlock()
        {
            handler.Unlock();
            RestoreThreadCancel(saved);
        }
    } unlock{*this, savedCancelState};

    // The flag can only be seen set here by the thread that is running a handler, so this stops a
    // handler from re-entering the loop.
    if (IsHandlingEvent())
        return 0;
    int32_t result = 0;
    // The event leaves the queue before it is handled, so one whose handler throws is not tried
    // again. Results 5, 0, 7 answer 7.
    while (IsEventDue(mask)) {
        const CAsyncEventRec event = PopEvent();
        const int32_t code = DispatchEvent(event, handled);
        if (code != 0)
            result = code;
    }
    return result;
}

int32_t WaitTicks(uint32_t ticks)
{
    CAsyncEventClock& clock = GetAsyncEventClock();
    const uint32_t start = clock.Now();
    do {
        if (!CCallbackHandler::GetInstance().IsInCallback()) {
            const int32_t answer = CHBCICallback::GetInstance().CheckCancel();
            if (answer != 0)
                return answer;
        }
        // The time is compared after the sleep, so even a wait of 0 ticks sleeps once and has
        // asked for a cancel when no callback is running.
        clock.SleepStep();
    } while (clock.Now() - start < ticks);
    return 0;
}

int32_t WaitSeconds(uint32_t seconds)
{
    // The product fits 32 bits up to 71,582,788 seconds; 2 seconds give 120 ticks.
    return WaitTicks(seconds * 60);
}
