// Field 86 of banks with the data-centre code 9, whose purpose lines carry
// what the counter-party sub-fields would hold: a posting text and the name
// as the first two lines, account lines (KTO/BLZ, or labelled IBAN and BIC,
// a long IBAN running on into the next line), a mandate or customer
// reference behind a German label in ?26, or the name somewhere among the
// lines. The purpose as the bank sent it stays in "rzwe".
#pragma once

#include "CHBCIMT940Field86Banks.h"

class CHBCIMT940Field86DeutscheBank : public CHBCIMT940Field86Variant {
public:
    using CHBCIMT940Field86Variant::CHBCIMT940Field86Variant;
    bool ResolveCounterAccount() override;
    // Takes counter-party account lines out of the purpose lines first ...
    // last; `last` follows the deletions. An IBAN is taken only with valid
    // check digits; a line with any other IBAN stays in the purpose.
    virtual void ExtractAccountLines(int32_t first, int32_t& last);
    // 0 not a name, 1 a name that reads like a purpose, 2 a name candidate.
    virtual int32_t ClassifyNameLine(const CStr255_AC& text);
    // "RG" followed within one to four characters by "NR" (upper-case text).
    virtual bool IsInvoiceNumberLine(const CStr255_AC& text);
    // The same with "KD".
    virtual bool IsCustomerNumberLine(const CStr255_AC& text);

private:
    bool ResolveFromPurposeLines();
    CStr255_AC LineText(int32_t index) const;
    // Deletes the child at the index; the working last index follows.
    void DeleteLine(int32_t index, int32_t& last);
    void SetAccount(const CStr255_AC& account, bool isIBAN, const CStr255_AC& bankOrBIC, bool isBIC);
};
