// Two-step PIN/TAN with TANs the user types in (procedures 40 and 41). The
// TAN is asked only in the TAN step the job announces (SetTANSegment); once
// that message is signed the step is spent.
#pragma once

#include "CHBCIInternTANManuell.h"
#include "CHBCITANReaderPolling.h"

class CHBCIIntern2SchrittTANManuell : public CHBCIInternTANManuell, public CHBCITANReaderPolling {
public:
    using CHBCIInternTANManuell::CHBCIInternTANManuell;
    ~CHBCIIntern2SchrittTANManuell() override;

    static CHBCIInternSicherheitsMedium* Create(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                const CStr255_AC& userID, int16_t procedure);

    // The message of the TAN step is done: the next one needs no TAN unless
    // the job announces another step.
    void AfterSignatur(bool flag) override;
};
