// What the job's message loop, the order distribution and the evaluation of
// a dialog-initialisation answer ask of a PIN/TAN security medium. The
// PIN/TAN media derive from CHBCIInternSicherheitsMedium and from this
// interface; the kernel finds it on a job's medium with a dynamic_cast, and
// a medium without it is no PIN/TAN medium.
#pragma once

#include <cstdint>

#include "CHBCIJobAccess.h"
#include "CStr255_AC.h"

class CHBCINachricht;
class CHBCISegment;

class CHBCIPINTANHelper : public CHBCIPINTANMediumQueries {
public:
    // Whether `message` must carry a TAN.
    virtual bool NeedsTAN(const CHBCINachricht& message) = 0;
    // Two-step TAN is in use for this HBCI version, and with which process.
    virtual bool IsTwoStepActive(int32_t hbciVersion) = 0;
    virtual bool IsTANProzess1(int32_t hbciVersion) = 0;
    virtual bool IsTANProzess2(int32_t hbciVersion) = 0;
    virtual int32_t GetSicherheitsfunktion(int32_t hbciVersion) = 0;
    // Remembers `pin`; a non-empty PIN also updates the application's saved
    // copy, an empty one deletes it.
    virtual void SetPIN(const CSecureStr255_AC& pin) = 0;
    // Overwrites the remembered PIN without telling the application.
    virtual void ForgetPIN() = 0;
};
