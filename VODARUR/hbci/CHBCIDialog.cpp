#include "CHBCIDialog.h"

#include "CException_AC.h"
#include "CHBCIJob.h"

CHBCIDialog::CHBCIDialog(CHBCIJob* job) : fJob(job)
{
    SetName(kHBCIDialogThreadName);
}

CHBCIDialog::~CHBCIDialog() = default;

void CHBCIDialog::Run()
{
    if (fGate == nullptr)
        ThrowACMemFullError();
    // The stopped flag must be seen by the controller when it wakes: set it
    // and signal while the gate is still held, whatever the job did.
    struct StopSignal {
        CHBCIDialog& dialog;
        ~StopSignal()
        {
            dialog.fStopped.SetValue(true);
            dialog.fGate->Signal();
        }
    };
    CLockedSection<CACSCondition> gate(*fGate);
    StopSignal stop{*this};
    try {
        if (fJob != nullptr)
            fJob->Run(*this);
    } catch (...) {
        try {
            Disconnect();
        } catch (...) {
            // The job's own failure is the one to record.
        }
        throw;
    }
    Disconnect();
}

void CHBCIDialog::Connect() {}

void CHBCIDialog::SendNachricht(CHBCINachricht&) {}

void CHBCIDialog::ReceiveNachricht(CHBCIAntwortNachricht&) {}

void CHBCIDialog::Disconnect() {}

void CHBCIDialog::Cancel()
{
    fCancelled.store(true);
}

void CHBCIDialog::ThrowIfCancelled()
{
    if (fCancelled.exchange(false))
        ThrowACError(ACErr::kCancelled);
}

CStr255_AC CHBCIDialog::GetConnectionString() const
{
    return CStr255_AC();
}
