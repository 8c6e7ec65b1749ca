// The one place where a callback request crosses threads. The application's
// procedure may only run on the thread that serves callbacks: on that thread,
// or while no thread serves them, a request runs at once; on any other thread
// (a dialog thread) it is queued, the serving dialog controller is woken, and
// the requester blocks until the controller's ProcessRequests has run it.
//
// Locks: the handler's own condition guards the queue and every request's
// done flag and result. The waiter is the serving controller's condition, a
// baton that the dialog thread holds for its whole run and hands over only
// while it waits for a request; it never holds the handler's mutex while it
// takes the baton back, and the serving thread never holds the handler's
// mutex while a procedure runs, so the two mutexes are never waited for in
// opposite orders.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <thread>

#include "CACSPthread.h"
#include "HBCICallbackRecord.h"

class CCallbackHandler {
public:
    // One request of a dialog thread; lives on the requester's stack until
    // the serving thread marks it done.
    struct CCallbackRequest {
        HBCICallbackProc procedure = nullptr;
        HBCICallbackRecord* record = nullptr;
        int32_t reserved = 0;
        bool done = false;  // under the handler's mutex
        int32_t result = 0; // the delivery result the requester answers
    };

    static CCallbackHandler& GetInstance();

    // Runs `procedure` with `record` (directly or through the serving thread)
    // and answers 0, or the code of a failed delivery: 100 without procedure
    // or without a waiter to queue for, -32000 while another callback runs
    // (unless `allowNested`) or when the procedure raised something that is
    // not a kernel failure, a kernel failure's own code. Raises nothing.
    int32_t CallHost(HBCICallbackProc procedure, HBCICallbackRecord* record, bool allowNested);

    // Runs every queued request on the calling (serving) thread. Every
    // request taken from the queue is released with a result, also one that
    // is refused or whose procedure raises. A refused request (no procedure:
    // 100; another callback running: -32000) is raised after its requester
    // was released.
    void ProcessRequests();

    // True while a procedure runs through this handler (any thread may ask).
    bool IsInCallback() const { return fInCallback.load(); }

    // The serving controller's condition for the span of its run; null when
    // none runs. Answers the waiter it replaces.
    CACSCondition* SetWaiter(CACSCondition* waiter);
    CACSCondition* GetWaiter() const { return fWaiter.load(); }

    CCallbackHandler(const CCallbackHandler&) = delete;
    CCallbackHandler& operator=(const CCallbackHandler&) = delete;
    ~CCallbackHandler() = default;

private:
    CCallbackHandler() = default;

    // Runs the procedure with the in-callback flag set; the result as CallHost.
    int32_t RunProcedure(HBCICallbackProc procedure, HBCICallbackRecord* record);
    int32_t Enqueue(CCallbackRequest& request, CACSCondition& waiter);

    CACSCondition fCondition;
    std::deque<CCallbackRequest*> fQueue; // under fCondition's mutex
    std::atomic<CACSCondition*> fWaiter{nullptr};
    // Written only by the thread that runs a procedure; read by any thread.
    std::atomic<bool> fInCallback{false};
};

// The thread that serves callbacks: empty (a default id) except while a
// dialog controller runs, which sets its own thread and restores the previous
// value at its end.
std::thread::id GetCallbackMainThread();
void SetCallbackMainThread(std::thread::id thread);
