// Field 86 of banks with the data-centre code 20: a counter-party name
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
    // 2 when the line may be a name, else 0.
    virtual int32_t ClassifyNameLine(const CStr255_AC& text);
};
