// Report records of a DTAZV foreign transfer: the V and W records of 256
// characters that follow the T record of their payment in the DTAZV file.
// They never appear in HBCI syntax; the values are elements only so that
// they check and show themselves like the rest of the order.
//
// AppendDTAZVChar is the transliteration every foreign-payment entry puts
// the application's texts through before they reach an order.
#pragma once

#include <cstdint>
#include <memory>

#include "CHBCIBaseElements.h"
#include "CHBCIDTAWriter.h"
#include "CHBCIMVEElement.h"

inline constexpr int32_t kDTAZVShortRecordSize = 256;

// An amount as the DTAZV records write it: c = amount * 100 rounded half
// away from zero; whole units c / 100, hundredths c % 100. An absent
// amount counts as 0.
int64_t DTAZVCents(const CHBCIWert& amount);
inline int64_t DTAZVWholeUnits(const CHBCIWert& amount)
{
    return DTAZVCents(amount) / 100;
}
// A number field's value for a record: 0 when absent or negative.
uint32_t DTAZVNumber(const CHBCINumber& number);

class CHBCIMeldesatz : public CHBCIMVEElement, public CHBCIDTAWriter {
public:
    // kennzahlDigits: 2 in V, 3 in W; langtextLength: 130 in V, 140 in W.
    CHBCIMeldesatz(CHBCIElement* parent, int32_t kennzahlDigits, int32_t langtextLength);
    CHBCIMeldesatz(const CHBCIMeldesatz& other);
    ~CHBCIMeldesatz() override;

    // The record of 256 characters at the stream's position.
    void Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const override = 0;
    int32_t GetApproxDataSize() const override;
    // A copy of the concrete record.
    virtual std::unique_ptr<CHBCIMeldesatz> CloneMeldesatz() const = 0;

    CHBCIWert fBetrag;
    CHBCINumber fKennzahl;
    CHBCIDTAString fText7a;
    CHBCIDTAString fText2a;
    CHBCIDTAString fText7b;
    CHBCIDTAString fText2b;
    CHBCIDTAString fLangtext;
};

class CHBCIMeldesatzV : public CHBCIMeldesatz {
public:
    explicit CHBCIMeldesatzV(CHBCIElement* parent);
    CHBCIMeldesatzV(const CHBCIMeldesatzV& other);
    ~CHBCIMeldesatzV() override;

    void Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const override;
    std::unique_ptr<CHBCIMeldesatz> CloneMeldesatz() const override;

    CHBCIDTAString fText27a;
    CHBCIDTAString fText27b;
    CHBCINumber fNummer2a;
    CHBCIWert fBetrag2;
    CHBCINumber fNummer2b;
    CHBCINumber fNummer2c;
    CHBCIYesNoChar fFlagC;
    CHBCIYesNoChar fFlagB;
    CHBCIYesNoChar fFlagA;
};

class CHBCIMeldesatzW : public CHBCIMeldesatz {
public:
    explicit CHBCIMeldesatzW(CHBCIElement* parent);
    CHBCIMeldesatzW(const CHBCIMeldesatzW& other);
    ~CHBCIMeldesatzW() override;

    void Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const override;
    std::unique_ptr<CHBCIMeldesatz> CloneMeldesatz() const override;

    // 4 or 2, as the entry sets it.
    CHBCINumber fArt;
};

// Appends one Mac OS Roman character to `text`, transliterated for foreign
// payments: "$", "%", "*" become a blank, "&" becomes "+", umlauts and the
// sharp s become two letters. What no longer fits after 255 is dropped.
void AppendDTAZVChar(CStr255_AC& text, unsigned char c);
// The whole short string through AppendDTAZVChar (null: empty).
CStr255_AC DTAZVText(const unsigned char* shortString);
