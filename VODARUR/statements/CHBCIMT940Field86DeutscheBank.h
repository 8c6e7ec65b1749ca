// Field 86 of banks with the data-centre code 9, whose purpose lines carry
// what the counter-party sub-fields would hold. What is built here: the
// classification of a line as a possible counter-party name and its two
// number-line tests.
#pragma once

#include "CHBCIMT940Field86Banks.h"

class CHBCIMT940Field86DeutscheBank : public CHBCIMT940Field86Variant {
public:
    using CHBCIMT940Field86Variant::CHBCIMT940Field86Variant;
    // 0 not a name, 1 a name that reads like a purpose, 2 a name candidate.
    virtual int32_t ClassifyNameLine(const CStr255_AC& text);
    // "RG" followed within one to four characters by "NR" (upper-case text).
    virtual bool IsInvoiceNumberLine(const CStr255_AC& text);
    // The same with "KD".
    virtual bool IsCustomerNumberLine(const CStr255_AC& text);
};
