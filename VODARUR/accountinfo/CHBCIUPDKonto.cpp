/*
 * Builds, copies, checks, describes and compares the account segment and the groups inside it. An
 * account holds one limit of its own and a list of allowed transactions, which in turn carry a
 * signature count and an optional limit. Validation reports a group's own rule violations first
 * and then runs the inherited checks, so one pass can report several errors. Comparison starts at
 * the account, goes through the transactions by position and ends at the fields of their limits.
 * The constructors finish with AddMembers, whose order is the order of the fields in the group or
 * segment.
 */
#include "CHBCIUPDKonto.h"

using namespace HBCIElementArgs;

namespace {

constexpr int32_t kMaxErlaubteVorfaelle = 999;
constexpr const char* kHiddenText = "**********";

// Compares the values only; whether either element is marked as available plays no part.
bool SameText(const CHBCIText& a, const CHBCIText& b)
{
    return a.GetValue().View() == b.GetValue().View();
}

void ReportNotAllowed(CHBCIElement& element, const char* allowed)
{
    element.ReportElementError(HBCIElementErr::kValueNotAllowed, CStr255_AC(allowed),
                               HBCIElementErr::kTextValueNotAllowed);
}

} // namespace

// ---- common base

CHBCIUPDSegment::CHBCIUPDSegment(CHBCIElement* parent, int32_t status, const char* segmentCode,
                                 int32_t segmentVersion, int32_t memberCapacity)
    : CHBCISegment(parent, HBCISyntax::kSegmentEnd, status, segmentCode, segmentVersion, memberCapacity)
{
}

CHBCIUPDSegment::CHBCIUPDSegment(const CHBCIUPDSegment& other) = default;

CHBCIUPDSegment::~CHBCIUPDSegment() = default;

// ---- limit kind

CHBCILimitArt::~CHBCILimitArt() = default;

bool CHBCILimitArt::IsValid(bool checkFlag)
{
    // The check runs before the return statement, so an unknown kind is reported even when the
    // inherited character check fails too.
    const bool allowed = CheckOneOf("ETWMZ", "E, T, W, M, Z");
    return CHBCIChar::IsValid(checkFlag) && allowed;
}

void CHBCILimitArt::SetDefaultValue()
{
    fValue = 'E';
}

// ---- limit

CHBCIKontoLimit::CHBCIKontoLimit(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 3),
      fLimitArt(this, kGE, kOptional),
      fBetrag(this, kNested, kOptional),
      fLimitTage(this, kGE, kOptional, 0, 3)
{
    AddMembers();
}

CHBCIKontoLimit::CHBCIKontoLimit(const CHBCIKontoLimit& other)
    : CHBCIMVEElement(other), fLimitArt(other.fLimitArt), fBetrag(other.fBetrag), fLimitTage(other.fLimitTage)
{
    fLimitArt.SetParent(this);
    fBetrag.SetParent(this);
    fLimitTage.SetParent(this);
    // The group must refer to the members of this copy and not to those of `other`, so they are
    // attached anew once their parent is set.
    AddMembers();
}

CHBCIKontoLimit::~CHBCIKontoLimit() = default;

void CHBCIKontoLimit::AddMembers()
{
    AddElement(&fLimitArt);
    AddElement(&fBetrag);
    AddElement(&fLimitTage);
}

// Kind 'Z' with 14 days passes both tests. Kind 'T' with 14 days is reported once, with "Z", and
// kind 'T' with 0 days twice. Kind 'Z' without days is not reported here, as the tests start from
// the days.
bool CHBCIKontoLimit::IsValid(bool checkFlag)
{
    bool valid = true;
    if (IsAvailable() && checkFlag && fLimitTage.IsAvailable()) {
        if (fLimitTage.GetValue() <= 0) {
            ReportNotAllowed(fLimitTage, ">0");
            valid = false;
        }
        if (fLimitArt.GetValue() != 'Z') {
            ReportNotAllowed(fLimitTage, "Z");
            valid = false;
        }
    }
    // The inherited check stands first so that it still runs when `valid` is already false.
    return CHBCIMVEElement::IsValid(checkFlag) && valid;
}

// The days count even when the kind is not 'Z', so two daily limits with different day values are
// different.
bool CHBCIKontoLimit::IsDifferent(const CHBCIKontoLimit& other) const
{
    return fLimitArt.GetValue() != other.fLimitArt.GetValue() || fBetrag.IsDifferent(other.fBetrag) ||
           fLimitTage.GetValue() != other.fLimitTage.GetValue();
}

// ---- allowed transaction

CHBCIErlaubterVorfall::CHBCIErlaubterVorfall(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 3),
      fGeschaeftsvorfall(this, kGE, kMandatory, 0, 6),
      fAnzahlSignaturen(this, kGE, kMandatory, 0, 2),
      fLimit(this, kNested, kOptional)
{
    AddMembers();
}

CHBCIErlaubterVorfall::CHBCIErlaubterVorfall(const CHBCIErlaubterVorfall& other)
    : CHBCIMVEElement(other),
      fGeschaeftsvorfall(other.fGeschaeftsvorfall),
      fAnzahlSignaturen(other.fAnzahlSignaturen),
      fLimit(other.fLimit)
{
    fGeschaeftsvorfall.SetParent(this);
    fAnzahlSignaturen.SetParent(this);
    fLimit.SetParent(this);
    AddMembers();
}

CHBCIErlaubterVorfall::~CHBCIErlaubterVorfall() = default;

void CHBCIErlaubterVorfall::AddMembers()
{
    AddElement(&fGeschaeftsvorfall);
    AddElement(&fAnzahlSignaturen);
    AddElement(&fLimit);
}

std::string CHBCIErlaubterVorfall::GetDescription(const std::string& prefix) const
{
    // A hidden transaction shows neither its code nor its limit, and its text ends without the CR
    // that closes the name line below.
    if (IsHidden())
        return prefix + kHiddenText;
    std::string description = prefix;
    description += GetFieldName(false).View();
    description += ": ";
    description += GetLocalizedSegmentName(fGeschaeftsvorfall.GetValue()).View();
    description += '\r';
    if (fAnzahlSignaturen.IsAvailable())
        description += fAnzahlSignaturen.GetDescription(prefix);
    if (fLimit.IsAvailable())
        description += fLimit.GetDescription(prefix);
    return description;
}

// A count of 3 passes and 4 is reported. Unlike the rule for limit days, this one applies whatever
// `checkFlag` says.
bool CHBCIErlaubterVorfall::IsValid(bool checkFlag)
{
    bool valid = true;
    if (IsAvailable() && fAnzahlSignaturen.IsAvailable() && fAnzahlSignaturen.GetValue() > 3) {
        ReportNotAllowed(fAnzahlSignaturen, "0 - 3");
        valid = false;
    }
    return CHBCIMVEElement::IsValid(checkFlag) && valid;
}

bool CHBCIErlaubterVorfall::IsDifferent(const CHBCIErlaubterVorfall& a, const CHBCIErlaubterVorfall& b)
{
    return !SameText(a.fGeschaeftsvorfall, b.fGeschaeftsvorfall) ||
           a.fAnzahlSignaturen.GetValue() != b.fAnzahlSignaturen.GetValue() || a.fLimit.IsDifferent(b.fLimit);
}

// ---- HIUPD

CHBCIUPDKonto::CHBCIUPDKonto(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIUPDSegment(parent, kOptional, kSegmentCode, segmentVersion, 11),
      fKontoVerbindung(this, kDEG, segmentVersion >= 5 ? kOptional : kMandatory, segmentVersion >= 4),
      fIBAN(this, kDE, kOptional, 0, 35),
      fKundenID(this, kDE, kMandatory),
      fKontoart(this, kDE, kOptional, 0, 2),
      fWaehrung(this, kDE, kOptional),
      fName1(this, kDE, kMandatory, 0, 35),
      fName2(this, kDE, kOptional, 0, 35),
      fProduktbezeichnung(this, kDE, kOptional, 0, 30),
      fLimit(this, kDEG, kOptional),
      fErlaubteVorfaelle(this, 0, kMaxErlaubteVorfaelle, new CHBCIErlaubterVorfall(nullptr, kDEG, kOptional), 0),
      fErweiterung(this, kDE, kOptional, 0, 2048)
{
    AddMembers();
}

CHBCIUPDKonto::CHBCIUPDKonto(const CHBCIUPDKonto& other)
    : CHBCIUPDSegment(other),
      fKontoVerbindung(other.fKontoVerbindung),
      fIBAN(other.fIBAN),
      fKundenID(other.fKundenID),
      fKontoart(other.fKontoart),
      fWaehrung(other.fWaehrung),
      fName1(other.fName1),
      fName2(other.fName2),
      fProduktbezeichnung(other.fProduktbezeichnung),
      fLimit(other.fLimit),
      fErlaubteVorfaelle(other.fErlaubteVorfaelle),
      fErweiterung(other.fErweiterung)
{
    // The casts give the braced list a single element type, which the loop needs. A member added
    // to the class must be entered here too, or its copy does not get this segment as parent.
    for (CHBCIElement* member :
         {static_cast<CHBCIElement*>(&fKontoVerbindung), static_cast<CHBCIElement*>(&fIBAN),
          static_cast<CHBCIElement*>(&fKundenID), static_cast<CHBCIElement*>(&fKontoart),
          static_cast<CHBCIElement*>(&fWaehrung), static_cast<CHBCIElement*>(&fName1),
          static_cast<CHBCIElement*>(&fName2), static_cast<CHBCIElement*>(&fProduktbezeichnung),
          static_cast<CHBCIElement*>(&fLimit), static_cast<CHBCIElement*>(&fErlaubteVorfaelle),
          static_cast<CHBCIElement*>(&fErweiterung)})
        member->SetParent(this);
    AddMembers();
}

CHBCIUPDKonto::~CHBCIUPDKonto() = default;

// Versions 3 and 4 attach eight members, version 5 adds the account kind for nine, and version 6
// reaches the eleven the constructor reserves. Members left out still exist, so CompareKonto can
// read them in any version.
void CHBCIUPDKonto::AddMembers()
{
    const int32_t version = GetSegmentVersion();
    AddElement(&fKontoVerbindung);
    if (version >= 6)
        AddElement(&fIBAN);
    AddElement(&fKundenID);
    if (version >= 5)
        AddElement(&fKontoart);
    AddElement(&fWaehrung);
    AddElement(&fName1);
    AddElement(&fName2);
    AddElement(&fProduktbezeichnung);
    AddElement(&fLimit);
    AddElement(&fErlaubteVorfaelle);
    if (version >= 6)
        AddElement(&fErweiterung);
}

CHBCISegment* CHBCIUPDKonto::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIUPDKonto(segmentVersion, parent);
}

CHBCISegment* CHBCIUPDKonto::Clone() const
{
    return new CHBCIUPDKonto(*this);
}

// When a code is listed twice, the later entry is never returned. The result points into this
// segment's list and is not a copy.
const CHBCIErlaubterVorfall* CHBCIUPDKonto::FindErlaubterVorfall(const CStr255_AC& code) const
{
    for (int32_t index = 1; index <= fErlaubteVorfaelle.GetCount(); ++index) {
        const CHBCIErlaubterVorfall* vorfall = fErlaubteVorfaelle.At(index);
        if (vorfall != nullptr && vorfall->GetCode().View() == code.View())
            return vorfall;
    }
    return nullptr;
}

const CHBCIErlaubterVorfall* CHBCIUPDKonto::GetErlaubterVorfall(int32_t index) const
{
    // With five transactions, 0 and 6 give null and 1 to 5 an entry.
    if (index < 1 || index > fErlaubteVorfaelle.GetCount())
        return nullptr;
    return fErlaubteVorfaelle.At(index);
}

bool CHBCIUPDKonto::CompareKonto(const CHBCIUPDKonto& stored, const CHBCIUPDKonto& received, bool& identical)
{
    // `identical` stays true when the accounts turn out not to be the same, so callers must look
    // at the return value before they use it.
    identical = true;
    bool sameKonto = false;
    stored.fKontoVerbindung.IsSameKonto(received.fKontoVerbindung, sameKonto);
    if (!sameKonto || !SameText(stored.fKundenID, received.fKundenID) ||
        !SameText(stored.fWaehrung, received.fWaehrung))
        return false;

    // The equal number of transactions is part of this condition because the loop below uses one
    // index for both lists.
    identical = SameText(stored.fIBAN, received.fIBAN) && SameText(stored.fName1, received.fName1) &&
                SameText(stored.fName2, received.fName2) &&
                SameText(stored.fProduktbezeichnung, received.fProduktbezeichnung) &&
                !stored.fLimit.IsDifferent(received.fLimit) &&
                stored.fKontoart.GetValue() == received.fKontoart.GetValue() &&
                stored.fErlaubteVorfaelle.GetCount() == received.fErlaubteVorfaelle.GetCount();
    // Entries are compared by position: the same two transactions in reverse order count as a
    // difference. The loop ends at the first one found and is skipped when the fields above
    // already differ.
    for (int32_t index = 1; identical && index <= stored.fErlaubteVorfaelle.GetCount(); ++index)
        identical = !CHBCIErlaubterVorfall::IsDifferent(*stored.fErlaubteVorfaelle.At(index),
                                                        *received.fErlaubteVorfaelle.At(index));
    return true;
}
