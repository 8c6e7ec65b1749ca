/*
 * Creates the two-step TAN file medium through the inherited constructor; lists, file format and
 * the lookup of TANs by index come from CHBCIInternTANFile.
 */
#include "CHBCIIntern2SchrittTANFile.h"

CHBCIIntern2SchrittTANFile::~CHBCIIntern2SchrittTANFile() = default;

CHBCIInternSicherheitsMedium* CHBCIIntern2SchrittTANFile::Create(int32_t countryCode,
                                                                 const CKreditinstitutsCode& bankCode,
                                                                 const CStr255_AC& userID, int16_t procedure)
{
    return new CHBCIIntern2SchrittTANFile(countryCode, bankCode, userID, procedure);
}
