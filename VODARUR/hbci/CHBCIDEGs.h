// The data element groups that the whole kernel reuses: bank, account
// connection (national and SEPA), amount, amount with sign, balance,
// address, time stamp and security profile, and the element classes of the
// bank code and the account number.
//
// Every group takes (parent, type, status): type '(' where it is a whole
// data element of a segment, ';' inside another group. Members are public
// so that segments and jobs can fill and read them directly.
#pragma once

#include <cstdint>

#include "CHBCIBaseElements.h"
#include "CHBCIMVEElement.h"
#include "CKreditinstitutsCode.h"

// The bank code element of a group (an identification of 0 to 30
// characters).
class CHBCIKreditinstitutCode : public CHBCIIdentifikation {
public:
    CHBCIKreditinstitutCode(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIKreditinstitutCode(CHBCIElement* parent, int32_t elementType, int32_t status, const unsigned char* value);
    CHBCIKreditinstitutCode(const CHBCIKreditinstitutCode& other) = default;
    CHBCIKreditinstitutCode& operator=(const CHBCIKreditinstitutCode& other) = default;
    ~CHBCIKreditinstitutCode() override;
};

// The account number element of a group (an identification of 0 to 30
// characters).
class CHBCIKontonummer : public CHBCIIdentifikation {
public:
    using CHBCIIdentifikation::CHBCIIdentifikation;
    CHBCIKontonummer(const CHBCIKontonummer& other) = default;
    CHBCIKontonummer& operator=(const CHBCIKontonummer& other) = default;
    ~CHBCIKontonummer() override;
};

// Bank: country code (mandatory), bank code (optional).
class CHBCIKreditInstitutElement : public CHBCIMVEElement {
public:
    CHBCIKreditInstitutElement(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIKreditInstitutElement(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t countryCode,
                               const unsigned char* bankCode);
    CHBCIKreditInstitutElement(const CHBCIKreditInstitutElement& other);
    // Group flags, then every member value.
    CHBCIKreditInstitutElement& operator=(const CHBCIKreditInstitutElement& other);
    ~CHBCIKreditInstitutElement() override;

    // The bank code element's bytes as a normalised bank code.
    CKreditinstitutsCode GetKreditinstitutsCode() const;

    CHBCICountryCode fCountryCode;
    CHBCIKreditinstitutCode fBankCode;
};

// Account connection: account number, sub-account feature (only when built
// with it), bank.
class CHBCIKontoVerbindungElement : public CHBCIMVEElement {
public:
    CHBCIKontoVerbindungElement(CHBCIElement* parent, int32_t elementType, int32_t status, bool withUnterkonto);
    CHBCIKontoVerbindungElement(const CHBCIKontoVerbindungElement& other);
    // Group flags, then every member value; the target keeps its layout.
    CHBCIKontoVerbindungElement& operator=(const CHBCIKontoVerbindungElement& other);
    ~CHBCIKontoVerbindungElement() override;

    // Same account: account numbers equal ignoring separators and leading
    // zeros, equal sub-account features, equal country codes and equal
    // normalised bank codes. The answer is also stored in `result`.
    bool IsSameKonto(const CHBCIKontoVerbindungElement& other, bool& result) const;

    bool HasUnterkonto() const { return fWithUnterkonto; }

    CHBCIKontonummer fKontonummer;
    CHBCIIdentifikation fUnterkontomerkmal;
    CHBCIKreditInstitutElement fKreditInstitut;

private:
    void AddMembers();

    bool fWithUnterkonto;
};

// SEPA account connection: SEPA flag, IBAN, BIC, national account
// connection (always with sub-account feature).
class CHBCISepaKontoVerbindung : public CHBCIMVEElement {
public:
    CHBCISepaKontoVerbindung(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCISepaKontoVerbindung(const CHBCISepaKontoVerbindung& other);
    ~CHBCISepaKontoVerbindung() override;

    CHBCIYesNoChar fIsSepa;
    CHBCIString fIBAN;
    CHBCIString fBIC;
    CHBCIKontoVerbindungElement fKontoVerbindung;

private:
    void AddMembers();
};

// Copies the flags and every member value of `source` into `target`,
// including those of the nested account connection and bank.
void CopySepaKontoVerbindungData(CHBCISepaKontoVerbindung& target, const CHBCISepaKontoVerbindung& source);

// Amount: value and currency.
class CHBCIBetragElement : public CHBCIMVEElement {
public:
    CHBCIBetragElement(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIBetragElement(const CHBCIBetragElement& other);
    CHBCIBetragElement& operator=(const CHBCIBetragElement& other);
    ~CHBCIBetragElement() override;

    // The values differ (a value that is not a number always differs) or
    // the currency texts differ.
    bool IsDifferent(const CHBCIBetragElement& other) const;

    CHBCIWert fWert;
    CHBCIWaehrungsCode fWaehrung;
};

// Amount with a credit/debit sign after it.
class CHBCIBetragMitVZElement : public CHBCIMVEElement {
public:
    CHBCIBetragMitVZElement(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIBetragMitVZElement(const CHBCIBetragMitVZElement& other);
    ~CHBCIBetragMitVZElement() override;

    // The value, negated when the group is available and the sign is not 'C'.
    double GetSignedValue() const;

    CHBCIWert fWert;
    CHBCIWaehrungsCode fWaehrung;
    CHBCICreditSign fSign;
};

// Balance: sign, amount, date, optional time.
class CHBCISaldoElement : public CHBCIMVEElement {
public:
    CHBCISaldoElement(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCISaldoElement(const CHBCISaldoElement& other);
    ~CHBCISaldoElement() override;

    // The amount's value, negated when the group is available and the sign
    // is not 'C'.
    double GetSignedValue() const;

    CHBCICreditSign fSign;
    CHBCIBetragElement fBetrag;
    CHBCIDate fDatum;
    CHBCITime fZeit;
};

// Address. The extended form has separate postal code and city and adds
// country, telefax and e-mail; in the short form the city member holds
// "postal code city".
class CHBCIAdresseElement : public CHBCIMVEElement {
public:
    CHBCIAdresseElement(CHBCIElement* parent, int32_t elementType, int32_t status, bool extended);
    CHBCIAdresseElement(const CHBCIAdresseElement& other);
    ~CHBCIAdresseElement() override;

    // Short form: "plz ort" in the city member, cleared when both are empty.
    void SetPLZUndOrt(const unsigned char* plz, const unsigned char* ort);
    // Short form: the city member before its first blank ("" without one).
    CStr255_AC GetPLZ() const;
    // Short form: the city member after its first blank (all without one).
    CStr255_AC GetOrt() const;

    bool IsExtended() const { return fExtended; }

    CHBCIString fName1;
    CHBCIString fName2;
    CHBCIString fStrasse;
    CHBCIString fPLZ;
    CHBCIString fOrt;
    CHBCIString fLand;
    CHBCIString fTelefon;
    CHBCIString fTelefax;
    CHBCIString fEMail;

private:
    void AddMembers();

    bool fExtended;
};

// Time stamp: date and time, each mandatory or optional as the user of the
// group decides.
class CHBCITimeStamp : public CHBCIMVEElement {
public:
    CHBCITimeStamp(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t dateStatus,
                   int32_t timeStatus);
    CHBCITimeStamp(const CHBCITimeStamp& other);
    // Date and time only; the group flags stay.
    CHBCITimeStamp& operator=(const CHBCITimeStamp& other);
    ~CHBCITimeStamp() override;

    // True when every part present on both sides agrees; `sameParts` also
    // says whether the same parts are present on both sides.
    bool IsEqual(const CHBCITimeStamp& other, bool& sameParts) const;

    CHBCIDate fDatum;
    CHBCITime fZeit;
};

// Security profile: procedure code and its version.
class CHBCISicherheitsprofil : public CHBCIMVEElement {
public:
    CHBCISicherheitsprofil(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCISicherheitsprofil(const CHBCISicherheitsprofil& other);
    ~CHBCISicherheitsprofil() override;

    CHBCIString fVerfahren;
    CHBCINumber fVersion;
};
