// The bank's PIN/TAN parameters: HIPINS (FinTS 3.0, with the PIN and TAN
// lengths and the labels of user and customer id) and DIPINS (the older
// form, only the list of orders). Both end with pairs of an order code and
// "J" or "N": whether that order must carry a TAN.
//
// The pairs are kept as one flat list of group elements and read two by
// two, so a trailing code without its flag reads as "no TAN needed".
#pragma once

#include <cstdint>

#include "CHBCIBPDSegmente.h"
#include "CHBCIElementList.h"
#include "CKreditinstitutsCode.h"

class CHBCIPINTANBPD : public CHBCIBPDGeschaeftsVorfall {
public:
    static constexpr const char* kSegmentCode = "HIPINS";
    static constexpr const char* kSegmentCodeAlt = "DIPINS";

    // `withLengths`: the HIPINS form (security class, lengths, labels).
    CHBCIPINTANBPD(const char* segmentCode, int32_t segmentVersion, CHBCIElement* parent, bool withLengths);
    CHBCIPINTANBPD(const CHBCIPINTANBPD& other);
    ~CHBCIPINTANBPD() override;

    CHBCISegment* Clone() const override;
    static CHBCISegment* CreateHIPINS(int32_t segmentVersion, CHBCIElement* parent);
    static CHBCISegment* CreateDIPINS(int32_t segmentVersion, CHBCIElement* parent);

    // Whether the bank lists `orderCode` with "J".
    bool NeedsTAN(const CStr255_AC& orderCode) const;
    // Whether the bank lists `orderCode` at all.
    bool ListsOrder(const CStr255_AC& orderCode) const;
    // The lengths; 0 when the bank gives none (DIPINS, or left empty).
    int32_t GetMinPINLength() const { return ValueOrZero(fMinPINLaenge); }
    int32_t GetMaxPINLength() const { return ValueOrZero(fMaxPINLaenge); }
    int32_t GetMaxTANLength() const { return ValueOrZero(fMaxTANLaenge); }
    CStr255_AC GetBenutzerkennungText() const { return fBenutzerkennungText.GetValue(); }
    CStr255_AC GetKundenIDText() const { return fKundenIDText.GetValue(); }

    CHBCINumber fMinPINLaenge;
    CHBCINumber fMaxPINLaenge;
    CHBCINumber fMaxTANLaenge;
    CHBCIString fBenutzerkennungText;
    CHBCIString fKundenIDText;
    CHBCIElementList<CHBCIString> fGeschaeftsvorfaelle;

private:
    void AddParameterMembers();
    static int32_t ValueOrZero(const CHBCINumber& number);
    // The flag of the pair whose code is `orderCode`: 'J', 'N', 0 when the
    // order is not listed.
    char FlagOf(const CStr255_AC& orderCode) const;

    bool fWithLengths;
};

// The PIN/TAN parameters of a bank for an HBCI version: HIPINS, else
// DIPINS; null when the bank has neither (or no parameter data).
const CHBCIPINTANBPD* FindPINTANBPD(int32_t countryCode, const CKreditinstitutsCode& bankCode, int32_t hbciVersion);
