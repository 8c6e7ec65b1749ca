// PIN/TAN with TANs the user types in (procedure 32): nothing is stored but
// the host's saved PIN; a message that needs a TAN asks the host for one
// (kind 27, without challenge).
#pragma once

#include "CHBCIPINTANMedium.h"

class CHBCIInternTANManuell : public CHBCIPINTANMedium<CHBCIInternRDHMedium> {
public:
    CHBCIInternTANManuell(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                          int16_t procedure);
    ~CHBCIInternTANManuell() override;

    static CHBCIInternSicherheitsMedium* Create(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                const CStr255_AC& userID, int16_t procedure);

    // Nothing to open: always accessible, never to be ejected.
    bool IsAccessible() override;
    bool NeedsEjectAlert() override;

protected:
    CSecureStr255_AC ObtainTAN(CHBCINachricht& message) override;
};
