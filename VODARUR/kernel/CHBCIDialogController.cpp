/*
 * Runs the dialogs of a list of jobs one after another, while the calling thread serves the
 * callback requests that arise meanwhile. Run installs a gate as the callback waiter, starts a
 * dialog and then alternates between waiting at the gate and processing requests until the dialog
 * reports its end. A job whose dialog cannot start is reported as failed, and the next job
 * follows.
 */
#include "CHBCIDialogController.h"

#include <memory>
#include <thread>

#include "CACSPthread.h"
#include "CCallbackHandler.h"
#include "CException_AC.h"
#include "CHBCIDialog.h"
#include "CHBCIJob.h"
#include "CHBCIProtokollHandler.h"
#include "HBCICryptEntries.h"

namespace {

constexpr const char* kSourceName = "VODARUR/UHBCIDialog";

// Puts back the serving thread and the waiter the run replaced.
class ServingScope {
public:
    explicit ServingScope(CACSCondition& gate)
        : fPreviousThread(GetCallbackMainThread()),
          fPreviousWaiter(CCallbackHandler::GetInstance().SetWaiter(&gate))
    {
        SetCallbackMainThread(std::this_thread::get_id());
    }
    ~ServingScope()
    {
        CCallbackHandler::GetInstance().SetWaiter(fPreviousWaiter);
        SetCallbackMainThread(fPreviousThread);
    }
    // A copy would put the previous waiter and thread back a second time.
    ServingScope(const ServingScope&) = delete;
    ServingScope& operator=(const ServingScope&) = delete;

private:
    std::thread::id fPreviousThread;
    CACSCondition* fPreviousWaiter;
};

void ReportNotStarted(CHBCIJob& job, const CException_AC& failure)
{
    job.ReportAuftragsStatus(failure.GetError());
    job.ReportError(nullptr, failure);
    job.ResetSignatures();
}

} // namespace

CHBCIDialogController::CHBCIDialogController(const std::vector<CHBCIJob*>& jobs) : fJobs(jobs) {}

CHBCIDialogController::~CHBCIDialogController() = default;

void CHBCIDialogController::Run()
{
    // Declared before the scope and the lock, so it is destroyed last: the lock is released and
    // the old waiter restored while the gate still exists.
    CACSCondition gate;
    ServingScope serving(gate);
    CLockedSection<CACSCondition> locked(gate);

    for (CHBCIJob* job : fJobs) {
        if (job == nullptr)
            continue;
        std::unique_ptr<CHBCIDialog> dialog;
        try {
            dialog.reset(job->NewDialog());
            if (!dialog)
                ThrowACMemFullError();
            dialog->SetGate(&gate);
            if (const int32_t result = dialog->Start(); result != 0)
                ThrowACError(result);
        } catch (const CException_AC& failure) {
            CHBCIProtokollHandler::GetInstance().LogCException(failure, kSourceName, __LINE__);
            ReportNotStarted(*job, failure);
            continue;
        }

        while (!dialog->IsRunFinished()) {
            gate.Wait();
            try {
                CCallbackHandler::GetInstance().ProcessRequests();
            } catch (const CException_AC& failure) {
                // Only a cancellation stops the dialog. The loop still waits afterwards until the
                // dialog has finished.
                if (failure.GetError() == ACErr::kCancelled)
                    dialog->Cancel();
            } catch (...) {
                // A request that could not be served was answered already.
            }
            HBCICryptAddEntropy();
        }
        // Joined before the unique_ptr deletes the dialog and the next job starts.
        dialog->Join();
    }
}
