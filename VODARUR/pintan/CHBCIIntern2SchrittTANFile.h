// Two-step PIN/TAN with the TAN lists in a file (procedures 42 and 43):
// the file medium whose TAN goes only with the TAN step the job announces.
#pragma once

#include "CHBCIInternTANFile.h"

class CHBCIIntern2SchrittTANFile : public CHBCIInternTANFile {
public:
    using CHBCIInternTANFile::CHBCIInternTANFile;
    ~CHBCIIntern2SchrittTANFile() override;

    static CHBCIInternSicherheitsMedium* Create(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                const CStr255_AC& userID, int16_t procedure);
};
