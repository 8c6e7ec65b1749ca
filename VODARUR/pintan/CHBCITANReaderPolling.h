// What a PIN/TAN medium needs to let the host end its card-reader polling:
// the host's TAN dialog that waits while the medium polls for it, and the
// flag the main thread sets to end the polling on the dialog thread.
#pragma once

#include "CACSPthread.h"

class CHBCITANReaderPolling {
public:
    virtual ~CHBCITANReaderPolling() = default;

    // The host's TAN dialog the polling runs for; null when none.
    void SetDialogOwner(void* owner) { fDialogOwner.SetValue(owner); }
    void* GetDialogOwner() const { return fDialogOwner.GetValue(); }
    // The polling asks this between its rounds; the main thread sets it.
    bool IsPollingCancelled() const { return fPollingCancelled.GetValue(); }
    void SetPollingCancelled(bool cancelled) { fPollingCancelled.SetValue(cancelled); }
    // Cancels the polling when `owner` is the current dialog; answers
    // whether it did.
    bool CancelPolling(void* owner)
    {
        // The owner may change between the check and the flag otherwise.
        CLockedSection section(fDialogOwner.GetMutex());
        if (owner == nullptr || fDialogOwner.GetValue() != owner)
            return false;
        fPollingCancelled.SetValue(true);
        return true;
    }

private:
    CAtomicProperty<void*> fDialogOwner{nullptr};
    CAtomicProperty<bool> fPollingCancelled{false};
};
