/*
 * Gets each TAN by asking the host through CHBCICallback, with the access and the message to be
 * signed, and has no file or device to open, so the access checks return constants.
 */
#include "CHBCIInternTANManuell.h"

#include "CException_AC.h"
#include "CHBCICallback.h"

CHBCIInternTANManuell::CHBCIInternTANManuell(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                             const CStr255_AC& userID, int16_t procedure)
    : CHBCIPINTANMedium<CHBCIInternRDHMedium>(countryCode, bankCode, userID, procedure)
{
}

CHBCIInternTANManuell::~CHBCIInternTANManuell() = default;

CHBCIInternSicherheitsMedium* CHBCIInternTANManuell::Create(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                            const CStr255_AC& userID, int16_t procedure)
{
    return new CHBCIInternTANManuell(countryCode, bankCode, userID, procedure);
}

bool CHBCIInternTANManuell::IsAccessible()
{
    return true;
}

bool CHBCIInternTANManuell::NeedsEjectAlert()
{
    return false;
}

CSecureStr255_AC CHBCIInternTANManuell::ObtainTAN(CHBCINachricht& message)
{
    CSecureStr255_AC tan;
    // A result other than 0 becomes the exception's code, so a TAN is returned only when the host
    // reported success, and callers need no separate check of the result.
    const int32_t result =
        CHBCICallback::GetInstance().GetTANPlain(GetCountryCode(), GetBankCode(), GetUserID(), &message, tan);
    if (result != 0)
        ThrowACError(result);
    return tan;
}
