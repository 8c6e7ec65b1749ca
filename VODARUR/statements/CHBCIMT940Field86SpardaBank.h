// Field 86 of banks with the data-centre code 20: SEPA tags stand anywhere
// in the purpose text (after a blank or a line break) and their identifiers
// may be split by one line break; the posting text ("SEPA-..." or "SEPA
// ...") and the rest of a long name come first; a counter-party name
// without ?32 stands in the first free-text line, a statement line without
// purpose lines carries its posting text in ?32, and SVWZ pieces are joined
// without the line-break text.
#pragma once

#include "CHBCIMT940Field86Banks.h"

class CHBCIMT940Field86SpardaBank : public CHBCIMT940Field86Variant {
public:
    using CHBCIMT940Field86Variant::CHBCIMT940Field86Variant;
    bool ResolveCounterAccount() override;
    bool ResolveCounterAccountInLines() override;
    bool BreakPurposeText() const override;
    // False on any failure; tags stored before it stay.
    bool ParseSEPATags() override;
    // The tags of the purpose lines from `first` on; the text must begin
    // with a tag. False on any failure (a value over 255 characters, a tag
    // twice); tags stored before it stay.
    virtual bool ParseSEPATagsFrom(int32_t first);
    // 2 when the line may be a name, else 0.
    virtual int32_t ClassifyNameLine(const CStr255_AC& text);
};
