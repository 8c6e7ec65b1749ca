#include "CCallbackHandler.h"

#include "CException_AC.h"
#include "KernelEntry.h"

namespace {

std::atomic<std::thread::id> gCallbackMainThread{};

// Disables cancellation for the span of the object; the queued path waits
// on conditions, and a thread cancelled there would leave its request (on
// its own stack) in the queue.
class CancelGuard {
public:
    CancelGuard() { DisableThreadCancel(fSaved); }
    ~CancelGuard() { RestoreThreadCancel(fSaved); }
    CancelGuard(const CancelGuard&) = delete;
    CancelGuard& operator=(const CancelGuard&) = delete;

private:
    int fSaved = 0;
};

} // namespace

std::thread::id GetCallbackMainThread()
{
    return gCallbackMainThread.load();
}

void SetCallbackMainThread(std::thread::id thread)
{
    gCallbackMainThread.store(thread);
}

CCallbackHandler& CCallbackHandler::GetInstance()
{
    // Function-local: made safely on the first concurrent use, destroyed at exit.
    static CCallbackHandler instance;
    return instance;
}

CACSCondition* CCallbackHandler::SetWaiter(CACSCondition* waiter)
{
    return fWaiter.exchange(waiter);
}

int32_t CCallbackHandler::RunProcedure(HBCICallbackProc procedure, HBCICallbackRecord* record)
{
    const bool wasInCallback = fInCallback.exchange(true);
    int32_t result = ACErr::kNoError;
    try {
        procedure(record);
    } catch (const CException_AC& failure) {
        result = KernelFailureCode(failure);
    } catch (...) {
        result = ACErr::kForeign;
    }
    fInCallback.store(wasInCallback);
    return result;
}

int32_t CCallbackHandler::CallHost(HBCICallbackProc procedure, HBCICallbackRecord* record, bool allowNested)
{
    if (procedure == nullptr)
        return ACErr::kMemFull;
    if (fInCallback.load()) {
        if (!allowNested)
            return ACErr::kForeign;
        return RunProcedure(procedure, record);
    }
    const std::thread::id serving = gCallbackMainThread.load();
    if (serving == std::thread::id() || serving == std::this_thread::get_id())
        return RunProcedure(procedure, record);

    CACSCondition* waiter = fWaiter.load();
    if (waiter == nullptr)
        return ACErr::kMemFull;
    CCallbackRequest request;
    request.procedure = procedure;
    request.record = record;
    return Enqueue(request, *waiter);
}

int32_t CCallbackHandler::Enqueue(CCallbackRequest& request, CACSCondition& waiter)
{
    const CancelGuard noCancel;
    fCondition.Lock();
    fQueue.push_back(&request);
    // The dialog thread holds the controller's mutex for its whole run;
    // handing it over here lets the controller's wait return.
    waiter.Signal();
    waiter.Unlock();
    while (!request.done)
        fCondition.Wait();
    const int32_t result = request.result;
    // The handler's mutex goes first: the serving thread may hold the baton
    // while it waits for the handler's mutex.
    fCondition.Unlock();
    waiter.Lock();
    return result;
}

void CCallbackHandler::ProcessRequests()
{
    const CancelGuard noCancel;
    {
        const CLockedSection lock(fCondition);
        if (fQueue.empty())
            return;
    }
    bool empty = false;
    do {
        CCallbackRequest* request = nullptr;
        {
            const CLockedSection lock(fCondition);
            if (!fQueue.empty()) {
                request = fQueue.front();
                fQueue.pop_front();
            }
        }
        if (request == nullptr)
            ThrowACMemFullError();

        int32_t refused = ACErr::kNoError;
        if (request->procedure == nullptr)
            refused = ACErr::kMemFull;
        else if (fInCallback.load())
            refused = ACErr::kForeign;
        const int32_t result = refused != 0 ? refused : RunProcedure(request->procedure, request->record);

        {
            const CLockedSection lock(fCondition);
            request->result = result;
            request->done = true;
            empty = fQueue.empty();
            fCondition.Broadcast();
        }
        if (refused != 0)
            ThrowACError(refused);
    } while (!empty);
}
