// The thread of one HBCI dialog and, at the same time, that dialog's
// connection: the body runs the job's dialog loop while the dialog
// controller on the main thread waits on the gate and serves the dialog's
// callback requests. The transport operations are filled in by the
// connection class of the kernel (TCP or HTTPS).
//
// The gate's mutex is the baton between the two threads: the body holds it
// from its start to its end, except while a callback request of the dialog
// waits for the main thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "CACSPthread.h"
#include "CStr255_AC.h"

class CHBCIAntwortNachricht;
class CHBCIJob;
class CHBCINachricht;

// The thread's name: a reverse-domain prefix and ".HBCIDialog", within the
// 15 bytes Linux keeps.
inline constexpr const char* kHBCIDialogThreadName = "zv.HBCIDialog";

class CHBCIDialog : public CACSPthread {
public:
    // `job` is not owned and must outlive the dialog.
    explicit CHBCIDialog(CHBCIJob* job);
    ~CHBCIDialog() override;

    // The thread body: the job's dialog loop under the gate (100 without
    // gate), then Disconnect; the stopped flag is set and the gate signalled
    // on every way out, and a failure travels on to the thread's record.
    void Run() override;

    virtual void Connect();
    virtual void SendNachricht(CHBCINachricht& message);
    virtual void ReceiveNachricht(CHBCIAntwortNachricht& answer);
    virtual void Disconnect();
    // Any thread: marks the dialog cancelled.
    virtual void Cancel();
    // A set cancel is cleared and thrown as 400.
    virtual void ThrowIfCancelled();
    // Names the connection in status lines; empty in the base.
    virtual CStr255_AC GetConnectionString() const;

    CHBCIJob* GetHBCIJob() const { return fJob; }
    // The body has set the stopped flag. The thread may still be ending;
    // IsStopped waits for that too, which the gate does not signal.
    bool IsRunFinished() const { return fStopped.GetValue(); }
    bool IsCancelled() const { return fCancelled.load(); }
    // Set by the controller before the thread starts; not owned.
    void SetGate(CACSCondition* gate) { fGate = gate; }
    CACSCondition* GetGate() const { return fGate; }

private:
    CHBCIJob* fJob;
    std::atomic<bool> fCancelled{false};
    CACSCondition* fGate = nullptr;
};
