/*
 * Holds the identity of a bank access and the security medium attached to it.
 * AttachSicherheitsMedium must have succeeded before the base GetSicherheitsMedium is called,
 * which otherwise throws; ResetMediumAfterJob and GetKundenSystemID also work without a medium.
 * The anonymous variant passes fixed identifications to the base and hands out null instead of
 * throwing.
 */
#include "CHBCIUser.h"

#include "CException_AC.h"

namespace {

constexpr int32_t kMaxKundenIDLength = 31;

CStr255_AC FirstChars(const CStr255_AC& text, int32_t count)
{
    CStr255_AC result;
    CPascalStr_AC::AssignMax(result, text, count);
    return result;
}

} // namespace

CHBCIUser::CHBCIUser(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                     const CStr255_AC& kundenID, uint16_t securityProcedure)
    : fCountryCode(countryCode)
    , fBankCode(bankCode)
    , fUserID(userID)
    , fKundenID(FirstChars(kundenID.IsEmpty() ? userID : kundenID, kMaxKundenIDLength))
    , fSecurityProcedure(securityProcedure)
{
}

CHBCIUser::~CHBCIUser() = default;

bool CHBCIUser::IsAnonym() const
{
    return false;
}

void CHBCIUser::AttachSicherheitsMedium(int32_t hbciVersion)
{
    CHBCIInternSicherheitsMedium* medium =
        GetSicherheitsMediumForUser(CHBCIInternSicherheitsMedienList::GetInstance(), *this, hbciVersion);
    // Thrown before fMedium is touched, so a medium attached earlier stays.
    if (medium == nullptr)
        ThrowACError(kHBCIErrNoSicherheitsMedium);
    // Finding the medium already attached leaves the pointer and its reference alone.
    if (medium != fMedium.Get())
        fMedium = medium;
}

CHBCIInternSicherheitsMedium* CHBCIUser::GetSicherheitsMedium() const
{
    if (!fMedium)
        ThrowACError(kHBCIErrNoSicherheitsMedium);
    return fMedium.Get();
}

void CHBCIUser::ResetMediumAfterJob()
{
    if (fMedium)
        fMedium->ResetSessionState();
}

bool CHBCIUser::NeedsKundenSystemID() const
{
    return !IsDDVProcedure(fSecurityProcedure);
}

bool CHBCIUser::IsRDHProcedure() const
{
    // Without the leading :: the name would resolve to this member, which takes no argument.
    return ::IsRDHProcedure(fSecurityProcedure);
}

CStr255_AC CHBCIUser::GetKundenSystemID() const
{
    return fMedium ? fMedium->GetKundenSystemID() : CStr255_AC("0");
}

CHBCIUserAnonym::CHBCIUserAnonym(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                 uint16_t securityProcedure)
    : CHBCIUser(countryCode, bankCode, CStr255_AC("999999999999999999999999999999"), CStr255_AC("9999999999"),
                securityProcedure)
{
}

bool CHBCIUserAnonym::IsAnonym() const
{
    return true;
}

CHBCIInternSicherheitsMedium* CHBCIUserAnonym::GetSicherheitsMedium() const
{
    // Bypasses the throwing base getter, so callers must test for null.
    return GetAttachedMedium();
}
