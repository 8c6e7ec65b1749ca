/*
 * Implements the composite data element groups for banks, accounts, amounts, balances, addresses,
 * time stamps and security profiles. Each group holds its parts as direct members and registers
 * their addresses with AddElement, in the order they take within the group. Copy constructors
 * repeat that registration for the new object, whereas assignments only transfer contents and keep
 * the existing registration. Two groups have variants: a flag fixed at construction decides which
 * members are registered, and later calls have to respect that layout. On top of this sit helpers
 * that compare groups, apply a sign to an amount, or split and join postcode and city.
 */
#include "CHBCIDEGs.h"

#include <algorithm>

namespace {

using namespace HBCIElementArgs;

// A text element's bytes as a bank code; at most 255 bytes are looked at.
CKreditinstitutsCode BankCodeOf(const CHBCIText& element)
{
    // The limit has to come before the narrowing to uint8_t: a length of 300 would otherwise wrap
    // to 44 instead of stopping at 255.
    const int32_t length = std::min(element.GetLength(), int32_t{255});
    return CKreditinstitutsCode(element.GetData(), static_cast<uint8_t>(length));
}

// Going through CKontonummer leaves it to that class, not to a comparison of the raw text, to
// decide when two account numbers are equal.
CKontonummer AccountNumberOf(const CHBCIText& element)
{
    return CKontonummer(element.GetData(), element.GetLength());
}

} // namespace

CHBCIKreditinstitutCode::CHBCIKreditinstitutCode(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIIdentifikation(parent, elementType, status)
{
}

CHBCIKreditinstitutCode::CHBCIKreditinstitutCode(CHBCIElement* parent, int32_t elementType, int32_t status,
                                                 const unsigned char* value)
    : CHBCIIdentifikation(parent, elementType, status, value)
{
}

CHBCIKreditinstitutCode::~CHBCIKreditinstitutCode() = default;

CHBCIKontonummer::~CHBCIKontonummer() = default;

CHBCIKreditInstitutElement::CHBCIKreditInstitutElement(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 2)
    , fCountryCode(this, kGE, kMandatory)
    , fBankCode(this, kGE, kOptional)
{
    AddElement(&fCountryCode);
    AddElement(&fBankCode);
}

CHBCIKreditInstitutElement::CHBCIKreditInstitutElement(CHBCIElement* parent, int32_t elementType, int32_t status,
                                                       int32_t countryCode, const unsigned char* bankCode)
    : CHBCIMVEElement(parent, elementType, status, 2)
    , fCountryCode(this, kGE, kMandatory, countryCode)
    , fBankCode(this, kGE, kOptional, bankCode)
{
    AddElement(&fCountryCode);
    AddElement(&fBankCode);
}

CHBCIKreditInstitutElement::CHBCIKreditInstitutElement(const CHBCIKreditInstitutElement& other)
    : CHBCIMVEElement(other)
    , fCountryCode(other.fCountryCode)
    , fBankCode(other.fBankCode)
{
    // The member copies live at new addresses, so this object has to register them itself.
    AddElement(&fCountryCode);
    AddElement(&fBankCode);
}

// Assigns the CHBCIElement part and then the members one by one. No AddElement follows, because
// the members stay at the addresses their constructor registered; registering them again would
// enter them twice.
CHBCIKreditInstitutElement& CHBCIKreditInstitutElement::operator=(const CHBCIKreditInstitutElement& other)
{
    if (this != &other) {
        CHBCIElement::operator=(other);
        fCountryCode = other.fCountryCode;
        fBankCode = other.fBankCode;
    }
    return *this;
}

CHBCIKreditInstitutElement::~CHBCIKreditInstitutElement() = default;

CKreditinstitutsCode CHBCIKreditInstitutElement::GetKreditinstitutsCode() const
{
    return BankCodeOf(fBankCode);
}

CHBCIKontoVerbindungElement::CHBCIKontoVerbindungElement(CHBCIElement* parent, int32_t elementType, int32_t status,
                                                         bool withUnterkonto)
    : CHBCIMVEElement(parent, elementType, status, 3)
    , fKontonummer(this, kGE, kMandatory)
    , fUnterkontomerkmal(this, kGE, kOptional)
    , fKreditInstitut(this, kNested, kMandatory)
    , fWithUnterkonto(withUnterkonto)
{
    AddMembers();
}

CHBCIKontoVerbindungElement::CHBCIKontoVerbindungElement(const CHBCIKontoVerbindungElement& other)
    : CHBCIMVEElement(other)
    , fKontonummer(other.fKontonummer)
    , fUnterkontomerkmal(other.fUnterkontomerkmal)
    , fKreditInstitut(other.fKreditInstitut)
    , fWithUnterkonto(other.fWithUnterkonto)
{
    AddMembers();
}

// Needs fWithUnterkonto to be set already, which both constructors do in their initialiser lists.
// With the sub-account the order is account number, sub-account, bank; without it the bank moves
// up to second place.
void CHBCIKontoVerbindungElement::AddMembers()
{
    AddElement(&fKontonummer);
    // The sub-account feature exists only in some versions of the group;
    // without it the member takes no part in the wire form or positions.
    if (fWithUnterkonto)
        AddElement(&fUnterkontomerkmal);
    else
        fUnterkontomerkmal.SetParent(this);
    AddElement(&fKreditInstitut);
}

// fWithUnterkonto is deliberately not part of the assignment: the target keeps the layout that
// AddMembers gave it. The sub-account's contents are copied in either layout.
CHBCIKontoVerbindungElement& CHBCIKontoVerbindungElement::operator=(const CHBCIKontoVerbindungElement& other)
{
    if (this != &other) {
        CHBCIElement::operator=(other);
        fKontonummer = other.fKontonummer;
        fUnterkontomerkmal = other.fUnterkontomerkmal;
        fKreditInstitut = other.fKreditInstitut;
    }
    return *this;
}

CHBCIKontoVerbindungElement::~CHBCIKontoVerbindungElement() = default;

// Delivers the same answer through `result` and as the return value. Account number, sub-account,
// country and bank code must all agree, and the comparison stops at the first difference. The
// sub-account is compared even if one of the groups was built without it, so a value on one side
// only makes the accounts differ.
bool CHBCIKontoVerbindungElement::IsSameKonto(const CHBCIKontoVerbindungElement& other, bool& result) const
{
    result = AccountNumberOf(fKontonummer) == AccountNumberOf(other.fKontonummer) &&
             fUnterkontomerkmal.GetValue() == other.fUnterkontomerkmal.GetValue() &&
             fKreditInstitut.fCountryCode.GetValue() == other.fKreditInstitut.fCountryCode.GetValue() &&
             fKreditInstitut.GetKreditinstitutsCode() == other.fKreditInstitut.GetKreditinstitutsCode();
    return result;
}

// The limits of 34 and 11 are the greatest lengths of an IBAN and a BIC. The nested account group
// is built with the sub-account, so it registers three members of its own.
CHBCISepaKontoVerbindung::CHBCISepaKontoVerbindung(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 4)
    , fIsSepa(this, kGE, kMandatory)
    , fIBAN(this, kGE, kOptional, 0, 34)
    , fBIC(this, kGE, kOptional, 0, 11)
    , fKontoVerbindung(this, kNested, kMandatory, true)
{
    AddMembers();
}

CHBCISepaKontoVerbindung::CHBCISepaKontoVerbindung(const CHBCISepaKontoVerbindung& other)
    : CHBCIMVEElement(other)
    , fIsSepa(other.fIsSepa)
    , fIBAN(other.fIBAN)
    , fBIC(other.fBIC)
    , fKontoVerbindung(other.fKontoVerbindung)
{
    AddMembers();
}

void CHBCISepaKontoVerbindung::AddMembers()
{
    AddElement(&fIsSepa);
    AddElement(&fIBAN);
    AddElement(&fBIC);
    AddElement(&fKontoVerbindung);
}

CHBCISepaKontoVerbindung::~CHBCISepaKontoVerbindung() = default;

// Does for this group what operator= does for the others: contents move, while the target's member
// registration stays in place.
void CopySepaKontoVerbindungData(CHBCISepaKontoVerbindung& target, const CHBCISepaKontoVerbindung& source)
{
    if (&target == &source)
        return;
    // The qualified call assigns only the CHBCIElement part; the members follow separately below.
    target.CHBCIElement::operator=(source);
    target.fIsSepa = source.fIsSepa;
    target.fIBAN = source.fIBAN;
    target.fBIC = source.fBIC;
    // Uses the account group's own operator=, so the target's sub-account layout is preserved here
    // as well.
    target.fKontoVerbindung = source.fKontoVerbindung;
}

CHBCIBetragElement::CHBCIBetragElement(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 2)
    , fWert(this, kGE, kMandatory)
    , fWaehrung(this, kGE, kMandatory)
{
    AddElement(&fWert);
    AddElement(&fWaehrung);
}

CHBCIBetragElement::CHBCIBetragElement(const CHBCIBetragElement& other)
    : CHBCIMVEElement(other)
    , fWert(other.fWert)
    , fWaehrung(other.fWaehrung)
{
    AddElement(&fWert);
    AddElement(&fWaehrung);
}

// Follows the same pattern as the bank group: element part first, then the members, with the
// registration untouched.
CHBCIBetragElement& CHBCIBetragElement::operator=(const CHBCIBetragElement& other)
{
    if (this != &other) {
        CHBCIElement::operator=(other);
        fWert = other.fWert;
        fWaehrung = other.fWaehrung;
    }
    return *this;
}

CHBCIBetragElement::~CHBCIBetragElement() = default;

// There is no rounding tolerance, and the currency counts as well: 10 EUR and 10 USD are
// different.
bool CHBCIBetragElement::IsDifferent(const CHBCIBetragElement& other) const
{
    // A NaN compares unequal to everything, itself included.
    return !(fWert.GetValue() == other.fWert.GetValue()) || fWaehrung.GetValue() != other.fWaehrung.GetValue();
}

CHBCIBetragMitVZElement::CHBCIBetragMitVZElement(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 3)
    , fWert(this, kGE, kMandatory)
    , fWaehrung(this, kGE, kMandatory)
    , fSign(this, kGE, kMandatory)
{
    AddElement(&fWert);
    AddElement(&fWaehrung);
    AddElement(&fSign);
}

CHBCIBetragMitVZElement::CHBCIBetragMitVZElement(const CHBCIBetragMitVZElement& other)
    : CHBCIMVEElement(other)
    , fWert(other.fWert)
    , fWaehrung(other.fWaehrung)
    , fSign(other.fSign)
{
    AddElement(&fWert);
    AddElement(&fWaehrung);
    AddElement(&fSign);
}

CHBCIBetragMitVZElement::~CHBCIBetragMitVZElement() = default;

double CHBCIBetragMitVZElement::GetSignedValue() const
{
    const double value = fWert.GetValue();
    // The condition covers the whole && expression. Only 'C' leaves an available amount positive,
    // so 12.5 with 'D' gives -12.5. If the group is not available, the value is returned without
    // looking at the sign.
    return IsAvailable() && fSign.GetValue() != 'C' ? -value : value;
}

CHBCISaldoElement::CHBCISaldoElement(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 4)
    , fSign(this, kGE, kMandatory)
    , fBetrag(this, kNested, kMandatory)
    , fDatum(this, kGE, kMandatory)
    , fZeit(this, kGE, kOptional)
{
    // The sign is registered ahead of the amount here, whereas CHBCIBetragMitVZElement puts it
    // last.
    AddElement(&fSign);
    AddElement(&fBetrag);
    AddElement(&fDatum);
    AddElement(&fZeit);
}

CHBCISaldoElement::CHBCISaldoElement(const CHBCISaldoElement& other)
    : CHBCIMVEElement(other)
    , fSign(other.fSign)
    , fBetrag(other.fBetrag)
    , fDatum(other.fDatum)
    , fZeit(other.fZeit)
{
    AddElement(&fSign);
    AddElement(&fBetrag);
    AddElement(&fDatum);
    AddElement(&fZeit);
}

CHBCISaldoElement::~CHBCISaldoElement() = default;

// Applies the same sign rule as CHBCIBetragMitVZElement, but the amount comes from the nested
// group and the sign from this one. The availability tested is that of the balance as a whole.
double CHBCISaldoElement::GetSignedValue() const
{
    const double value = fBetrag.fWert.GetValue();
    return IsAvailable() && fSign.GetValue() != 'C' ? -value : value;
}

// The capacities match what AddMembers registers: nine members in the extended form, and five in
// the short one (both names, street, city and telephone).
CHBCIAdresseElement::CHBCIAdresseElement(CHBCIElement* parent, int32_t elementType, int32_t status, bool extended)
    : CHBCIMVEElement(parent, elementType, status, extended ? 9 : 5)
    , fName1(this, kGE, kMandatory, 0, 35)
    , fName2(this, kGE, kOptional, 0, 35)
    , fStrasse(this, kGE, kMandatory, 0, 35)
    , fPLZ(this, kGE, kMandatory, 0, 10)
    , fOrt(this, kGE, kMandatory, 0, 35)
    , fLand(this, kGE, kOptional, 0, 35)
    , fTelefon(this, kGE, kOptional, 0, 35)
    , fTelefax(this, kGE, kOptional, 0, 35)
    , fEMail(this, kGE, kOptional, 0, 35)
    , fExtended(extended)
{
    AddMembers();
}

CHBCIAdresseElement::CHBCIAdresseElement(const CHBCIAdresseElement& other)
    : CHBCIMVEElement(other)
    , fName1(other.fName1)
    , fName2(other.fName2)
    , fStrasse(other.fStrasse)
    , fPLZ(other.fPLZ)
    , fOrt(other.fOrt)
    , fLand(other.fLand)
    , fTelefon(other.fTelefon)
    , fTelefax(other.fTelefax)
    , fEMail(other.fEMail)
    , fExtended(other.fExtended)
{
    AddMembers();
}

void CHBCIAdresseElement::AddMembers()
{
    // Members of the extended form only are still parented, so that they
    // never point at a group they were copied from.
    auto addIf = [this](CHBCIElement& member, bool present) {
        if (present)
            AddElement(&member);
        else
            member.SetParent(this);
    };
    addIf(fName1, true);
    addIf(fName2, true);
    addIf(fStrasse, true);
    // The short form has no postcode of its own; SetPLZUndOrt puts it in front of the city in
    // fOrt.
    addIf(fPLZ, fExtended);
    addIf(fOrt, true);
    addIf(fLand, fExtended);
    addIf(fTelefon, true);
    addIf(fTelefax, fExtended);
    addIf(fEMail, fExtended);
}

CHBCIAdresseElement::~CHBCIAdresseElement() = default;

// The extended form stores both parts separately. The short form joins them with one blank, so
// "61348" and "Bad Homburg" become "61348 Bad Homburg", which GetPLZ and GetOrt take apart again.
void CHBCIAdresseElement::SetPLZUndOrt(const unsigned char* plz, const unsigned char* ort)
{
    const CStr255_AC postalCode(plz);
    const CStr255_AC city(ort);
    if (fExtended) {
        fPLZ.SetValue(postalCode);
        fOrt.SetValue(city);
        return;
    }
    // Without this case two empty inputs would leave a lone blank in fOrt instead of an empty
    // element.
    if (postalCode.IsEmpty() && city.IsEmpty()) {
        fOrt.Clear();
        return;
    }
    // The blank is written even if the postcode is empty. "Bad Homburg" alone is stored with a
    // leading blank, so the getters return an empty postcode and the full city; without it "Bad"
    // would be read as the postcode.
    CStr255_AC combined = CStr255_AC::ConcatChar(postalCode, ' ');
    combined = CStr255_AC::Concat(combined, city);
    fOrt.SetValue(combined);
}

CStr255_AC CHBCIAdresseElement::GetPLZ() const
{
    if (fExtended)
        return fPLZ.GetValue();
    const CStr255_AC city = fOrt.GetValue();
    // Splitting at the first blank allows blanks in the city but presumes none in the postcode.
    // Text without a blank is taken as a city only, so the postcode is empty and GetOrt returns
    // the whole text.
    const std::size_t blank = city.View().find(' ');
    return blank == std::string_view::npos ? CStr255_AC() : CStr255_AC(city.View().substr(0, blank));
}

CStr255_AC CHBCIAdresseElement::GetOrt() const
{
    const CStr255_AC city = fOrt.GetValue();
    if (fExtended)
        return city;
    const std::size_t blank = city.View().find(' ');
    // A blank at the very end is fine: substr accepts a start equal to the length and yields an
    // empty city.
    return blank == std::string_view::npos ? city : CStr255_AC(city.View().substr(blank + 1));
}

// The caller chooses separately whether date and time are mandatory, through `dateStatus` and
// `timeStatus`.
CHBCITimeStamp::CHBCITimeStamp(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t dateStatus,
                               int32_t timeStatus)
    : CHBCIMVEElement(parent, elementType, status, 2)
    , fDatum(this, kGE, dateStatus)
    , fZeit(this, kGE, timeStatus)
{
    AddElement(&fDatum);
    AddElement(&fZeit);
}

CHBCITimeStamp::CHBCITimeStamp(const CHBCITimeStamp& other)
    : CHBCIMVEElement(other)
    , fDatum(other.fDatum)
    , fZeit(other.fZeit)
{
    AddElement(&fDatum);
    AddElement(&fZeit);
}

// Transfers only the date and the time. Unlike the other assignments here, it does not call
// CHBCIElement::operator=.
CHBCITimeStamp& CHBCITimeStamp::operator=(const CHBCITimeStamp& other)
{
    if (this != &other) {
        fDatum.SetDate(other.fDatum.GetDate());
        fZeit.SetTime(other.fZeit.GetTime());
    }
    return *this;
}

CHBCITimeStamp::~CHBCITimeStamp() = default;

// Compares only the parts that both stamps have. A part present on one side alone does not make
// them unequal but clears `sameParts`: equal dates with a time in just one stamp give true with
// `sameParts` false. Two empty stamps give true for both.
bool CHBCITimeStamp::IsEqual(const CHBCITimeStamp& other, bool& sameParts) const
{
    sameParts = true;
    bool result = true;
    if (fDatum.IsAvailable() && other.fDatum.IsAvailable())
        result = fDatum.GetDate() == other.fDatum.GetDate();
    else if (fDatum.IsAvailable() || other.fDatum.IsAvailable())
        sameParts = false;
    if (fZeit.IsAvailable() && other.fZeit.IsAvailable()) {
        // Equal times must not overwrite a difference already found in the dates.
        if (result)
            result = fZeit.GetTime() == other.fZeit.GetTime();
    } else if (fZeit.IsAvailable() || other.fZeit.IsAvailable()) {
        sameParts = false;
    }
    // Ensures that `sameParts` is true only together with a true result, so a caller can read it
    // alone as full agreement.
    if (!result)
        sameParts = false;
    return result;
}

CHBCISicherheitsprofil::CHBCISicherheitsprofil(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 2)
    , fVerfahren(this, kGE, kMandatory, 0, 3)
    , fVersion(this, kGE, kMandatory, 0, 3)
{
    AddElement(&fVerfahren);
    AddElement(&fVersion);
}

CHBCISicherheitsprofil::CHBCISicherheitsprofil(const CHBCISicherheitsprofil& other)
    : CHBCIMVEElement(other)
    , fVerfahren(other.fVerfahren)
    , fVersion(other.fVersion)
{
    // Keeps procedure before version, as in the other constructor, so that a copy has the same
    // member positions.
    AddElement(&fVerfahren);
    AddElement(&fVersion);
}

CHBCISicherheitsprofil::~CHBCISicherheitsprofil() = default;
