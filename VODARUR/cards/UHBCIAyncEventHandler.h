// A lockable object with a queue of small events that any thread may post and
// that the owner works off on its own thread, each event once its delay has
// run out. The card readers and their registry derive from it: the watch
// thread posts card and reader changes, the owner handles them.
//
// Time is counted in ticks of 1/60 s. The clock (and the 10 ms step of the
// waits) can be replaced, so that delays are tested without sleeping.
#pragma once

#include <cstdint>
#include <deque>

#include "CACSPthread.h"

// Where the queue and the waits take their time from.
class CAsyncEventClock {
public:
    virtual ~CAsyncEventClock() = default;
    // Ticks on the monotonic clock.
    virtual uint32_t Now();
    // One step of a wait: 10 ms.
    virtual void SleepStep();
};

// The clock in use (the system clock unless a test installed another);
// answers the clock it replaces. Null puts the system clock back.
CAsyncEventClock* SetAsyncEventClock(CAsyncEventClock* clock);
CAsyncEventClock& GetAsyncEventClock();

class CHBCIAyncEventHandler : public CSyncedObject {
public:
    // Kinds 1 and 2 are the base's; the others belong to the subclasses.
    static constexpr uint16_t kEventError = 1;
    static constexpr uint16_t kEventLog = 2;

    class CAsyncEventRec {
    public:
        CAsyncEventRec() = default;
        CAsyncEventRec(uint16_t kind, int32_t value, uint32_t posted, uint32_t delay)
            : fKind(kind), fValue(value), fPosted(posted), fDelay(delay)
        {
        }
        virtual ~CAsyncEventRec() = default;
        CAsyncEventRec(const CAsyncEventRec&) = default;
        CAsyncEventRec& operator=(const CAsyncEventRec&) = default;

        uint16_t fKind = 0;
        int32_t fValue = 0;
        uint32_t fPosted = 0; // ticks
        uint32_t fDelay = 0;  // ticks after posting before the event is due
    };

    CHBCIAyncEventHandler() = default;
    CHBCIAyncEventHandler(const CHBCIAyncEventHandler&) = delete;
    CHBCIAyncEventHandler& operator=(const CHBCIAyncEventHandler&) = delete;
    ~CHBCIAyncEventHandler() override = default;

    virtual void PrepareEvents() {}
    // The state flag (for readers: events active).
    virtual void ClearStateFlagIfSet();
    virtual void SetStateFlag();
    virtual void ClearStateFlag();
    virtual bool GetStateFlag() const;
    virtual void SetStateFlagIfClear();

    // Kind 0 is ignored.
    virtual void PostEvent(uint16_t kind, uint32_t delayTicks);
    virtual void PostError(int32_t code);
    // Posts a non-zero code and answers true; answers false for 0.
    virtual bool PostErrorIfAny(int32_t code);
    virtual bool HasEvents() const;
    // The first event's kind shares a bit with `mask` and its delay has passed.
    virtual bool IsEventDue(uint16_t mask) const;
    // Removes the first event and answers a copy; the caller checks first.
    virtual CAsyncEventRec PopEvent();
    // The first event's kind, 0 when the queue is empty.
    virtual uint16_t FrontEventKind() const;
    // HandleAsyncEvent with the in-handler flag set; the flag is restored on
    // every way out.
    virtual int32_t DispatchEvent(const CAsyncEventRec& event, bool& handled);
    // Kind 2 logs its value and answers 0; kind 1 logs and answers its value;
    // other kinds answer 0.
    virtual int32_t HandleAsyncEvent(const CAsyncEventRec& event, bool& handled);
    virtual bool IsHandlingEvent() const;
    // Alert 9000:29 with the code's error text; a non-zero answer is raised.
    virtual int32_t ShowError(int32_t code);

    // Handles every due event of `mask` in queue order on the calling
    // thread, unless another thread holds the object's lock or an event is
    // being handled already (then nothing, 0). Answers the last non-zero
    // result. A failure of a handler travels on.
    int32_t ProcessAsyncEvents(uint16_t mask, bool& handled);

private:
    CAtomicProperty<bool> fStateFlag{false};
    // Touched only by the thread that holds the object's lock.
    bool fInHandler = false;
    std::deque<CAsyncEventRec> fQueue;
    mutable CRecursiveMutex fQueueLock;
};

// Waits `ticks` ticks in steps of 10 ms (at least one step). Before each
// step, while no callback into the application runs, asks the application
// whether to cancel; a non-zero answer ends the wait with that code.
int32_t WaitTicks(uint32_t ticks);
int32_t WaitSeconds(uint32_t seconds);
