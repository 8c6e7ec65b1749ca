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
class CHBCITAN2SchrittSegment;

class CHBCIPINTANHelper : public CHBCIPINTANMediumQueries {
public:
    // Whether `message` must carry a TAN.
    virtual bool NeedsTAN(const CHBCINachricht& message) = 0;
    // Two-step TAN is in use for this HBCI version, and with which process.
    virtual bool IsTwoStepActive(int32_t hbciVersion) = 0;
    virtual bool IsTANProzess1(int32_t hbciVersion) = 0;
    virtual bool IsTANProzess2(int32_t hbciVersion) = 0;
    virtual int32_t GetSicherheitsfunktion(int32_t hbciVersion) = 0;
    // The TAN-list number and TAN-medium name for the HKTAN; `required` says
    // the bank's parameters insist on one, so the medium must supply it
    // (asking the user when it has none).
    virtual CStr255_AC GetTANListennummer(int32_t hbciVersion, bool required) = 0;
    virtual CStr255_AC GetTANMediumName(int32_t hbciVersion, bool required) = 0;
    // The order reference of the last HITAN of the current TAN step.
    virtual CStr255_AC GetAuftragsreferenz() = 0;
    // Makes `hktan` (or none) the current TAN step, keeping a reference;
    // with `tanNeeded` the next signature asks the user for the TAN with the
    // challenge answered to that HKTAN. Answers `tanNeeded`.
    virtual bool SetTANSegment(CHBCITAN2SchrittSegment* hktan, bool tanNeeded) = 0;
    virtual CHBCITAN2SchrittSegment* GetTANSegment() = 0;
    // Media that cannot fill HKTAN from version 5 on say so here.
    virtual bool IsLimitedToHKTANBelow5() const = 0;
    // Remembers `pin`; a non-empty PIN also updates the application's saved
    // copy, an empty one deletes it.
    virtual void SetPIN(const CSecureStr255_AC& pin) = 0;
    // Overwrites the remembered PIN without telling the application.
    virtual void ForgetPIN() = 0;
};
