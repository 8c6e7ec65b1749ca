/*
 * Carries calls from any thread to the worker thread of an object and brings the result back.
 * CallMember and CallNonMember start the worker if needed and wrap the function in a request; Call
 * queues it and sleeps in slices, while Run executes requests in order and wakes the waiters. Both
 * sides share the counted wait state, which outlives the thread object. The owner's lock orders
 * starting, stopping and detaching, and a stopped worker is joined before it is started again or
 * deleted.
 */
#include "CACSObjectThread.h"

#include <new>
#include <utility>

CACSCallRequest::CACSCallRequest(CACSObjectThread* thread, CACSCallData* callData) : fThread(thread), fCallData(callData)
{
    // Counted by hand because the field is a plain pointer. A caller that gives up may drop its
    // reference while the request is still queued or running.
    MAtomicRefCountable_AC::Retain(fCallData);
}

CACSCallRequest::~CACSCallRequest()
{
    MAtomicRefCountable_AC::Release(fCallData);
}

CACSMemberCallRequest::CACSMemberCallRequest(CACSObjectThread* thread, CACSCallData* callData,
                                             CACSMemberFunction function)
    : CACSCallRequest(thread, callData), fFunction(function)
{
}

void CACSMemberCallRequest::Execute()
{
    ExecuteAndRecord([this]() -> int32_t {
        // The owner is read when the request runs, not when it is queued, since the thread may
        // have been detached in between.
        MACSThreadObject* owner = GetThread() != nullptr ? GetThread()->GetOwner() : nullptr;
        if (owner == nullptr || fFunction == nullptr)
            return ACErr::kMemFull;
        return (owner->*fFunction)(GetCallData());
    });
}

CACSNonMemberCallRequest::CACSNonMemberCallRequest(CACSObjectThread* thread, CACSCallData* callData,
                                                   CACSNonMemberFunction function)
    : CACSCallRequest(thread, callData), fFunction(function)
{
}

void CACSNonMemberCallRequest::Execute()
{
    ExecuteAndRecord([this]() -> int32_t {
        if (fFunction == nullptr)
            return ACErr::kMemFull;
        return fFunction(GetCallData());
    });
}

bool CACSCallRequestQueue::HasRequests()
{
    CLockedSection section(*this);
    return !fRequests.empty();
}

void CACSCallRequestQueue::Push(CACSCallRequest* request)
{
    CLockedSection section(*this);
    fRequests.emplace_back(request);
}

CRefCountingPtr_AC<CACSCallRequest> CACSCallRequestQueue::Pop()
{
    CLockedSection section(*this);
    if (fRequests.empty())
        return nullptr;
    // Moving the pointer out first hands the queue's reference to the caller; pop_front then
    // removes only an empty pointer.
    CRefCountingPtr_AC<CACSCallRequest> front = std::move(fRequests.front());
    fRequests.pop_front();
    return front;
}

int32_t CACSSPollCanceledPair::PollCanceled()
{
    // A null poller counts as 0, so a pair may be built with either side missing.
    const int32_t first = fFirst != nullptr ? fFirst->PollCanceled() : 0;
    if (first != 0)
        return first;
    return fSecond != nullptr ? fSecond->PollCanceled() : 0;
}

int32_t CACSSPollCanceledBool::PollCanceled()
{
    return fFlag != nullptr && fFlag->GetValue() ? ACErr::kCancelled : 0;
}

CACSObjectThread::CACSObjectThread(MACSThreadObject* owner, int32_t waitTicks)
    : fWaitState(new CObjectThreadWaitState(owner, waitTicks))
{
}

CACSObjectThread::~CACSObjectThread()
{
    // Callers that still wait hold the wait state; tell them this thread is
    // gone so they give up within one slice instead of waiting on.
    fWaitState->fOwner.store(nullptr);
    // The owner is cleared before the wake-up, so a waiter in Call finds none and returns without
    // calling back into it.
    fWaitState->fStopped.SetValue(true);
    fWaitState->fDoneCondition.Broadcast();
}

int32_t CACSObjectThread::Start()
{
    CLockedSection section(*this);
    if (IsRunning())
        return 0;
    // Reap the earlier run first: its loop end would otherwise mark the
    // wait state stopped after the new run had cleared it.
    Join();
    fWaitState->fStopped.SetValue(false);
    const int32_t result = CACSPthread::Start();
    // The flag was cleared before the start so as not to erase a stop set by the new run. If no
    // run came about, it must be set again or callers would wait on.
    if (result != 0)
        fWaitState->fStopped.SetValue(true);
    return result;
}

void CACSObjectThread::Stop()
{
    CACSPthread::Stop();
    if (IsStopped())
        fWaitState->fStopped.SetValue(true);
    // Sent without the work lock, which Run holds while it executes; taking it would block the
    // stopping thread until the current request ends.
    fWaitState->fWorkCondition.Signal();
}

void CACSObjectThread::Run()
{
    CObjectThreadWaitState& state = *fWaitState;
    try {
        CLockedSection work(state.fWorkCondition);
        while (!IsStopped()) {
            // This inner loop does not look at the stop flag, so requests already queued are still
            // executed after a Stop.
            while (state.fQueue.HasRequests()) {
                CRefCountingPtr_AC<CACSCallRequest> request = state.fQueue.Pop();
                // HasRequests and Pop lock separately. An empty result here means that someone
                // other than this loop took the request.
                if (!request)
                    ThrowACError(ACErr::kMemFull);
                request->Execute();
                // All callers share one condition, each waiting for its own request, so a signal
                // to a single waiter could wake the wrong one.
                state.fDoneCondition.Broadcast();
            }
            if (IsStopped())
                break;
            // A request queued while this thread was busy may have signalled
            // before the wait began; the slice limit makes up for that.
            state.fWorkCondition.WaitTicks(state.fWaitTicks);
        }
    } catch (...) {
        // The code after the try block is skipped on this path, so the waiters have to be told
        // before the exception goes on.
        state.fStopped.SetValue(true);
        state.fDoneCondition.Broadcast();
        throw;
    }
    state.fStopped.SetValue(true);
    state.fDoneCondition.Broadcast();
}

void CACSObjectThread::PostRun()
{
    if (MACSThreadObject* owner = GetOwner())
        owner->PostRun();
    CACSPthread::PostRun();
}

void CACSObjectThread::StopAndJoin()
{
    Stop();
    Join();
}

void CACSObjectThread::StopAndDetach()
{
    Stop();
    fWaitState->fOwner.store(nullptr);
    // Must come last: from here the object may delete itself at any moment, so its wait state can
    // no longer be reached through it.
    DetachAndDeleteWhenFinished();
}

int32_t CACSObjectThread::Call(CACSCallRequest* request)
{
    if (request == nullptr)
        return ACErr::kMemFull;
    // Queueing from the object thread would make it wait for itself. A nested call therefore runs
    // at once, ahead of requests already queued.
    if (IsCurrentThread()) {
        request->Execute();
        return request->GetCallData() != nullptr ? request->GetCallData()->GetResult() : 0;
    }
    // From here on this thread object may be stopped and deleted by another
    // thread at any time; only the wait state, which we hold, is touched.
    CRefCountingPtr_AC<CObjectThreadWaitState> state(fWaitState);
    try {
        CLockedSection done(state->fDoneCondition);
        state->fQueue.Push(request);
        state->fWorkCondition.Signal();
        while (!request->IsDone()) {
            // A broadcast may fall between the test and this wait. The slice bounds the delay, to
            // about 0.6 s with the default 6 ticks.
            state->fDoneCondition.WaitTicks(state->fWaitTicks);
            // Tested before owner, poller and stop flag, so that a call that finished during the
            // slice keeps its result even if the thread is ending.
            if (request->IsDone())
                break;
            MACSThreadObject* owner = state->fOwner.load();
            if (owner == nullptr)
                ThrowACError(ACErr::kThreadStart);
            if (CACSSPollCanceled* poller = owner->GetPoller()) {
                if (const int32_t canceled = poller->PollCanceled(); canceled != 0)
                    ThrowACError(canceled);
            }
            if (state->fStopped.GetValue())
                ThrowACError(ACErr::kThreadStart);
        }
    } catch (const CException_AC& error) {
        const int32_t code = KernelFailureCode(error);
        // The done lock was released when the try block was left, so joining the thread here does
        // not hold up other waiters. The abandoned request stays queued and may still run, which
        // its own references allow.
        if (MACSThreadObject* owner = state->fOwner.load()) {
            if (code == ACErr::kCancelled && !state->fStopped.GetValue())
                owner->HandleCanceledCall();
            else
                owner->StopObjectThread();
        }
        return code;
    }
    return request->GetCallData() != nullptr ? request->GetCallData()->GetResult() : 0;
}

MACSThreadObject::~MACSThreadObject()
{
    // The derived parts are already destroyed here, and the qualified name makes plain that this
    // class's version runs.
    MACSThreadObject::StopObjectThread();
}

int32_t MACSThreadObject::CallNonMember(CACSNonMemberFunction function, CACSCallData* callData)
{
    if (callData == nullptr)
        return ACErr::kMemFull;
    try {
        StartObjectThread();
        CACSObjectThread* thread = GetObjectThread();
        CRefCountingPtr_AC<CACSCallRequest> request(new CACSNonMemberCallRequest(thread, callData, function));
        return thread->Call(request.Get());
    } catch (const CException_AC& error) {
        return KernelFailureCode(error);
    } catch (const std::bad_alloc&) {
        return ACErr::kMemFull;
    }
}

int32_t MACSThreadObject::CallMember(CACSMemberFunction function, CACSCallData* callData)
{
    try {
        StartObjectThread();
        // Checked after the start, so null call data still brings the thread up, whereas
        // CallNonMember refuses it beforehand.
        if (callData == nullptr)
            return ACErr::kMemFull;
        CACSObjectThread* thread = GetObjectThread();
        CRefCountingPtr_AC<CACSCallRequest> request(new CACSMemberCallRequest(thread, callData, function));
        return thread->Call(request.Get());
    } catch (const CException_AC& error) {
        return KernelFailureCode(error);
    } catch (const std::bad_alloc&) {
        return ACErr::kMemFull;
    }
}

void MACSThreadObject::PostRun() {}

CACSObjectThread* MACSThreadObject::NewObjectThread(int32_t waitTicks)
{
    return new CACSObjectThread(this, waitTicks);
}

std::string MACSThreadObject::GetThreadName()
{
    return "de.zentavo.ObjectThread";
}

void MACSThreadObject::StartObjectThread()
{
    // The object thread itself never waits for the lock: it may be ending
    // under a StopObjectThread that holds it while joining.
    if (CACSObjectThread* current = fObjectThread.load(); current != nullptr && current->IsCurrentThread())
        return;
    CLockedSection section(fObjectThreadLock);
    CACSObjectThread* thread = fObjectThread.load();
    if (thread == nullptr) {
        thread = NewObjectThread(GetWaitTicks());
        thread->SetName(GetThreadName());
        // Stored before the start, so after a failed start the object is kept and the next call
        // tries it again.
        fObjectThread.store(thread);
    }
    if (thread->IsCurrentThread() || thread->IsRunning())
        return;
    if (const int32_t result = thread->Start(); result != 0)
        ThrowACError(result);
}

void MACSThreadObject::StopObjectThread()
{
    CLockedSection section(fObjectThreadLock);
    CACSObjectThread* thread = fObjectThread.load();
    if (thread == nullptr)
        return;
    if (thread->IsCurrentThread()) {
        // A thread cannot join itself; let it end and delete itself instead.
        fObjectThread.store(nullptr);
        // The pointer was cleared first because the object must not be reachable once it may
        // delete itself.
        thread->StopAndDetach();
        return;
    }
    // The pointer stays set until the join is over, because a request making a nested call is
    // recognised by it in StartObjectThread and passes without the lock held here.
    thread->StopAndJoin();
    fObjectThread.store(nullptr);
    delete thread;
}

void MACSThreadObject::HandleCanceledCall()
{
    StopObjectThread();
}

void MACSThreadObject::DetachObjectThread()
{
    CLockedSection section(fObjectThreadLock);
    // Does not join, so the caller is not held up by a running request.
    if (CACSObjectThread* thread = fObjectThread.exchange(nullptr))
        thread->StopAndDetach();
}

int32_t MACSThreadObject::GetWaitTicks()
{
    // Read when the thread object is created and fixed in its wait state; a changed value applies
    // only to the next one. It also sets how often the poller is asked.
    return 6;
}
