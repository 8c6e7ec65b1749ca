// One bank access as a job sees it: bank, user and customer, security
// procedure and the security medium through which the access signs, encrypts
// and identifies itself. Users are reference counted; jobs hold them.
#pragma once

#include <cstdint>

#include "CHBCIInternSicherheitsMedium.h"
#include "CKreditinstitutsCode.h"
#include "CStr255_AC.h"
#include "MRefCountable_AC.h"

// Thrown when an access has no security medium.
inline constexpr int32_t kHBCIErrNoSicherheitsMedium = -32500;

class CHBCIUser : public MRefCountable_AC {
public:
    // A customer identification longer than 31 characters is cut; an empty
    // one becomes the first 31 characters of the user identification.
    CHBCIUser(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
              const CStr255_AC& kundenID, uint16_t securityProcedure);
    CHBCIUser(const CHBCIUser&) = delete;
    CHBCIUser& operator=(const CHBCIUser&) = delete;
    ~CHBCIUser() override;

    virtual bool IsAnonym() const;
    // Looks the medium of this access up in the installed registry for
    // `hbciVersion` (0 skips the check against the bank's parameters) and
    // attaches it, holding one reference. No medium throws -32500; failures
    // of the registry pass through and leave the attached medium unchanged.
    virtual void AttachSicherheitsMedium(int32_t hbciVersion);
    // The attached medium; throws -32500 when there is none.
    virtual CHBCIInternSicherheitsMedium* GetSicherheitsMedium() const;

    // Passes the end of a job's dialog run on to the attached medium.
    void ResetMediumAfterJob();
    // Whether the dialog initialisation sends the medium's customer system
    // identification; DDV cards have none.
    bool NeedsKundenSystemID() const;
    bool IsRDHProcedure() const;
    // The attached medium's customer system identification, "0" without one.
    CStr255_AC GetKundenSystemID() const;

    int32_t GetCountryCode() const { return fCountryCode; }
    const CKreditinstitutsCode& GetBankCode() const { return fBankCode; }
    const CStr255_AC& GetUserID() const { return fUserID; }
    const CStr255_AC& GetKundenID() const { return fKundenID; }
    uint16_t GetSecurityProcedure() const { return fSecurityProcedure; }

protected:
    CHBCIInternSicherheitsMedium* GetAttachedMedium() const { return fMedium.Get(); }

private:
    int32_t fCountryCode;
    CKreditinstitutsCode fBankCode;
    CStr255_AC fUserID;
    CStr255_AC fKundenID;
    uint16_t fSecurityProcedure;
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> fMedium;
};

// The access of anonymous dialogs: fixed identifications, and asking it for
// a medium it does not have is no failure.
class CHBCIUserAnonym : public CHBCIUser {
public:
    CHBCIUserAnonym(int32_t countryCode, const CKreditinstitutsCode& bankCode, uint16_t securityProcedure);

    bool IsAnonym() const override;
    // The attached medium or null.
    CHBCIInternSicherheitsMedium* GetSicherheitsMedium() const override;
};
