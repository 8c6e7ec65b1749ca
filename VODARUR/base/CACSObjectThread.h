// Call marshalling onto an object's own worker thread: a caller packs its
// arguments into call data, the call is queued as a request on the object
// thread, and the caller waits in short slices, asking a poller between them
// whether to give up.
#pragma once

#include "CACSPthread.h"
#include "KernelEntry.h"
#include "MRefCountable_AC.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

class CACSObjectThread;
class MACSThreadObject;

// Arguments, out-values and the result of one call; subclasses add the fields
// of their kind of call. Shared by caller and request, dies with the last reference.
class CACSCallData : public MAtomicRefCountable_AC {
public:
    CACSCallData() = default;

    int32_t GetResult() const { return fResult.load(); }
    void SetResult(int32_t result) { fResult.store(result); }

private:
    std::atomic<int32_t> fResult{0};
};

using CACSMemberFunction = int32_t (MACSThreadObject::*)(CACSCallData*);
using CACSNonMemberFunction = int32_t (*)(CACSCallData*);

class CACSCallRequest : public MAtomicRefCountable_AC {
public:
    // Retains the call data (null allowed) for the request's lifetime.
    CACSCallRequest(CACSObjectThread* thread, CACSCallData* callData);
    ~CACSCallRequest() override;

    // Runs the call; the result lands in the call data and done is set in every case.
    virtual void Execute() = 0;

    CACSObjectThread* GetThread() const { return fThread; }
    CACSCallData* GetCallData() const { return fCallData; }
    bool IsDone() const { return fDone.GetValue(); }

protected:
    // Calls `call`, turns a failure into its code (-32000 for a failure that
    // is not the kernel's own), stores the result and marks the request done.
    template <class Call>
    void ExecuteAndRecord(Call&& call);

private:
    CACSObjectThread* fThread;
    CACSCallData* fCallData;
    CAtomicProperty<bool> fDone;
};

class CACSMemberCallRequest : public CACSCallRequest {
public:
    CACSMemberCallRequest(CACSObjectThread* thread, CACSCallData* callData, CACSMemberFunction function);
    // Calls the function on the thread's owner; 100 when the thread has none.
    void Execute() override;

private:
    CACSMemberFunction fFunction;
};

class CACSNonMemberCallRequest : public CACSCallRequest {
public:
    CACSNonMemberCallRequest(CACSObjectThread* thread, CACSCallData* callData, CACSNonMemberFunction function);
    void Execute() override;

private:
    CACSNonMemberFunction fFunction;
};

// First in, first out; every operation under the queue's lock with
// cancellation off.
class CACSCallRequestQueue : public CSyncedObject {
public:
    virtual bool HasRequests();
    // Appends the request and holds a reference on it.
    virtual void Push(CACSCallRequest* request);
    // Removes the front request and hands its reference over; null when empty.
    virtual CRefCountingPtr_AC<CACSCallRequest> Pop();

private:
    std::deque<CRefCountingPtr_AC<CACSCallRequest>> fRequests;
};

// Asked between the wait slices of a caller: 0 to wait on, otherwise the
// code with which the call is given up.
class CACSSPollCanceled {
public:
    virtual ~CACSSPollCanceled() = default;
    virtual int32_t PollCanceled() = 0;
};

// The first poller's answer when it is not 0, else the second one's. Neither is owned.
class CACSSPollCanceledPair : public CACSSPollCanceled {
public:
    CACSSPollCanceledPair(CACSSPollCanceled* first, CACSSPollCanceled* second) : fFirst(first), fSecond(second) {}
    int32_t PollCanceled() override;

private:
    CACSSPollCanceled* fFirst;
    CACSSPollCanceled* fSecond;
};

// 400 (cancelled) while the flag is set. The flag is not owned.
class CACSSPollCanceledBool : public CACSSPollCanceled {
public:
    explicit CACSSPollCanceledBool(CAtomicProperty<bool>* flag) : fFlag(flag) {}
    int32_t PollCanceled() override;

private:
    CAtomicProperty<bool>* fFlag;
};

// Everything a waiting caller touches, kept apart from the thread object: the
// thread holds one reference and every waiting caller another, so a thread
// that is stopped and deletes itself while callers still sleep on the done
// condition never frees what they wait on.
class CObjectThreadWaitState : public MAtomicRefCountable_AC {
public:
    explicit CObjectThreadWaitState(MACSThreadObject* owner, int32_t waitTicks) : fOwner(owner), fWaitTicks(waitTicks) {}

    CACSCallRequestQueue fQueue;
    // Callers wait on it; broadcast after every request and when the thread ends.
    CACSCondition fDoneCondition;
    // The thread waits on it; signalled when a request is queued and on Stop.
    CACSCondition fWorkCondition;
    // Null once the thread was detached from its owner or deleted.
    std::atomic<MACSThreadObject*> fOwner;
    // The thread takes no more requests: asked to stop, or its loop ended.
    CAtomicProperty<bool> fStopped;
    const int32_t fWaitTicks;
};

class CACSObjectThread : public CACSPthread {
public:
    // Prepares the thread without starting it.
    CACSObjectThread(MACSThreadObject* owner, int32_t waitTicks);
    ~CACSObjectThread() override;

    int32_t Start() override;
    // Stops the thread and wakes it so that it ends.
    void Stop() override;
    void Run() override;
    // The owner's PostRun while there still is an owner.
    void PostRun() override;
    virtual void StopAndJoin();
    // Stops the thread, forgets the owner and detaches; the thread deletes
    // itself when it ends. The caller must not touch the object afterwards.
    virtual void StopAndDetach();
    // Runs the request on the object thread and answers the call data's
    // result, or the code with which the wait was given up (201 thread stopped
    // or without owner, the poller's code). Called on the object thread
    // itself, it runs the request at once. Never throws a CException_AC.
    virtual int32_t Call(CACSCallRequest* request);

    MACSThreadObject* GetOwner() const { return fWaitState->fOwner.load(); }
    int32_t GetWaitTicks() const { return fWaitState->fWaitTicks; }
    CACSCallRequestQueue& GetQueue() const { return fWaitState->fQueue; }

private:
    CRefCountingPtr_AC<CObjectThreadWaitState> fWaitState;
};

template <class Call>
void CACSCallRequest::ExecuteAndRecord(Call&& call)
{
    int32_t result = 0;
    try {
        result = call();
    } catch (const CException_AC& error) {
        result = KernelFailureCode(error);
    } catch (...) {
        result = ACErr::kForeign;
    }
    if (fCallData != nullptr)
        fCallData->SetResult(result);
    fDone.SetValue(true);
}

// Mix-in for an object that does all its work on an object thread of its own.
class MACSThreadObject {
public:
    MACSThreadObject() = default;
    MACSThreadObject(const MACSThreadObject&) = delete;
    MACSThreadObject& operator=(const MACSThreadObject&) = delete;
    // Stops, joins and deletes the object thread.
    virtual ~MACSThreadObject();

    // Both answer the function's result or a failure code and never throw a
    // CException_AC: 100 for null call data, 201 when the thread cannot start.
    virtual int32_t CallNonMember(CACSNonMemberFunction function, CACSCallData* callData);
    virtual int32_t CallMember(CACSMemberFunction function, CACSCallData* callData);
    // Runs on the object thread when it ends.
    virtual void PostRun();
    virtual CACSObjectThread* NewObjectThread(int32_t waitTicks);
    virtual std::string GetThreadName();
    // Creates the object thread on first use and (re)starts it unless it runs
    // or the caller is the object thread; throws 201 when it cannot start.
    virtual void StartObjectThread();
    virtual void StopObjectThread();
    virtual void HandleCanceledCall();
    // Lets the thread end and delete itself; a new one is made on the next call.
    virtual void DetachObjectThread();
    // Length of one wait slice in ticks (0.1 s).
    virtual int32_t GetWaitTicks();

    CACSObjectThread* GetObjectThread() const { return fObjectThread.load(); }
    CACSSPollCanceled* GetPoller() const { return fPoller.load(); }
    void SetPoller(CACSSPollCanceled* poller) { fPoller.store(poller); }

private:
    // Guards creating, starting, stopping and forgetting the object thread
    // when several callers arrive at once.
    CRecursiveMutex fObjectThreadLock;
    std::atomic<CACSObjectThread*> fObjectThread{nullptr};
    std::atomic<CACSSPollCanceled*> fPoller{nullptr};
};
