// Two-step PIN/TAN with TANs the user types in (procedures 40 and 41). The
// TAN is asked only in the TAN step the job announces (SetTANSegment); once
// that message is signed the step is spent.
#pragma once

#include "CACSPthread.h"
#include "CHBCIInternTANManuell.h"

class CHBCIIntern2SchrittTANManuell : public CHBCIInternTANManuell {
public:
    using CHBCIInternTANManuell::CHBCIInternTANManuell;
    ~CHBCIIntern2SchrittTANManuell() override;

    static CHBCIInternSicherheitsMedium* Create(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                const CStr255_AC& userID, int16_t procedure);

    // The message of the TAN step is done: the next one needs no TAN unless
    // the job announces another step.
    void AfterSignatur(bool flag) override;

    // The host's TAN dialog that waits while the kernel polls a card reader
    // for this medium; null when none.
    void SetDialogOwner(void* owner) { fDialogOwner.SetValue(owner); }
    void* GetDialogOwner() const { return fDialogOwner.GetValue(); }
    // The polling asks this between its rounds; the main thread sets it.
    bool IsPollingCancelled() const { return fPollingCancelled.GetValue(); }
    void SetPollingCancelled(bool cancelled) { fPollingCancelled.SetValue(cancelled); }
    // Cancels the polling when `owner` is the current dialog; answers
    // whether it did.
    bool CancelPolling(void* owner);

private:
    CAtomicProperty<void*> fDialogOwner{nullptr};
    CAtomicProperty<bool> fPollingCancelled{false};
};
