/*
 * Creates the two-step medium for typed TANs and ends the announced TAN step after a signature.
 */
#include "CHBCIIntern2SchrittTANManuell.h"

CHBCIIntern2SchrittTANManuell::~CHBCIIntern2SchrittTANManuell() = default;

CHBCIInternSicherheitsMedium* CHBCIIntern2SchrittTANManuell::Create(int32_t countryCode,
                                                                    const CKreditinstitutsCode& bankCode,
                                                                    const CStr255_AC& userID, int16_t procedure)
{
    return new CHBCIIntern2SchrittTANManuell(countryCode, bankCode, userID, procedure);
}

void CHBCIIntern2SchrittTANManuell::AfterSignatur(bool)
{
    // The segment is passed back unchanged and only the second argument drops to false, whatever
    // `flag` says.
    SetTANSegment(GetTANSegment(), false);
}
