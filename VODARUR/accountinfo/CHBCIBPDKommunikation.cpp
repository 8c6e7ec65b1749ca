/*
 * Implements the HBCI segments around a bank's communication accesses: the list of accesses
 * itself, the order asking for such lists and that order's job parameters. Constructors hand their
 * fields to the element base through AddMembers, and copies do so again for their own fields,
 * after which the inherited code can work on them. RegisterKommunikationSegments puts the static
 * Create functions into the segment registry, one per segment version, and has to run before the
 * registry can make these segments. For a lookup, ReadKommunikationsAdresse narrows a general
 * parameter segment to HIKOM and searches its accesses by service.
 */
#include "CHBCIBPDKommunikation.h"

#include "CHBCIBPDListElementList.h"
#include "UHBCISegmentRegistration.h"

using namespace HBCIElementArgs;

namespace {

// The parameter's texts: the accepted values as the bank reads them.
constexpr const char* kDienste = "1, 2, 3";
constexpr const char* kFilter = "MIM, UUE";

} // namespace

// ---- one access

CHBCIKommunikationsparameter::CHBCIKommunikationsparameter(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 5),
      fDienst(this, kGE, kMandatory, 1, 2),
      fAdresse(this, kGE, kMandatory, 0, 512),
      fAdressZusatz(this, kGE, kOptional, 0, 512),
      fFilter(this, kGE, kOptional, 3, 3),
      fFilterVersion(this, kGE, kOptional, 1, 3)
{
    AddMembers();
}

// Copying the fields is not enough: they must name this object as parent and be registered by
// their new addresses, or the copy would depend on the element it came from.
CHBCIKommunikationsparameter::CHBCIKommunikationsparameter(const CHBCIKommunikationsparameter& other)
    : CHBCIMVEElement(other),
      fDienst(other.fDienst),
      fAdresse(other.fAdresse),
      fAdressZusatz(other.fAdressZusatz),
      fFilter(other.fFilter),
      fFilterVersion(other.fFilterVersion)
{
    // The casts give the braced list one common pointer type; the fields are of different classes,
    // so the loop could not deduce a type without them.
    for (CHBCIElement* member : {static_cast<CHBCIElement*>(&fDienst), static_cast<CHBCIElement*>(&fAdresse),
                                 static_cast<CHBCIElement*>(&fAdressZusatz), static_cast<CHBCIElement*>(&fFilter),
                                 static_cast<CHBCIElement*>(&fFilterVersion)})
        member->SetParent(this);
    AddMembers();
}

CHBCIKommunikationsparameter::~CHBCIKommunikationsparameter() = default;

void CHBCIKommunikationsparameter::AddMembers()
{
    // HBCI tells the elements of a group apart by position, so the order of these calls belongs to
    // the format and must not change.
    AddElement(&fDienst);
    AddElement(&fAdresse);
    AddElement(&fAdressZusatz);
    AddElement(&fFilter);
    AddElement(&fFilterVersion);
}

bool CHBCIKommunikationsparameter::IsValid(bool checkFlag)
{
    // An absent access skips the value checks, as it has no service to judge; whether it may be
    // absent is left to the base class.
    if (!IsAvailable())
        return CHBCIMVEElement::IsValid(checkFlag);
    // The filter is optional, hence the check that applies to a present value; the service is
    // mandatory and gets the plain check.
    bool valid = CheckPresentValueOneOf(fFilter, {"MIM", "UUE"}, kFilter);
    valid = CheckValueOneOf(fDienst, {1, 2, 3}, kDienste) && valid;
    // The base call stands left of && so that it runs even when a value was already found wrong.
    // Swapping the operands would lose its findings.
    return CHBCIMVEElement::IsValid(checkFlag) && valid;
}

// ---- HIKOM

CHBCIBPDKommunikation::CHBCIBPDKommunikation(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 3),
      fKreditInstitut(this, kDEG, kMandatory),
      fStandardSprache(this, kDE, kMandatory, 1, 3),
      fZugaenge(this, 1, 9, new CHBCIKommunikationsparameter(nullptr, kDEG, kMandatory), 0)
{
    AddMembers();
}

// As with the single access, the copied fields are given this segment as parent and then
// registered. The access list is handled as one field; its entries are not touched here.
CHBCIBPDKommunikation::CHBCIBPDKommunikation(const CHBCIBPDKommunikation& other)
    : CHBCIBPDSegment(other),
      fKreditInstitut(other.fKreditInstitut),
      fStandardSprache(other.fStandardSprache),
      fZugaenge(other.fZugaenge)
{
    fKreditInstitut.SetParent(this);
    fStandardSprache.SetParent(this);
    fZugaenge.SetParent(this);
    AddMembers();
}

CHBCIBPDKommunikation::~CHBCIBPDKommunikation() = default;

void CHBCIBPDKommunikation::AddMembers()
{
    // The accesses come last because their number varies from 1 to 9; the two fields before them
    // keep fixed positions.
    AddElement(&fKreditInstitut);
    AddElement(&fStandardSprache);
    AddElement(&fZugaenge);
}

// Has the parameter order of HBCISegmentFactory, version first, which is why the constructor takes
// its arguments in that order too.
CHBCISegment* CHBCIBPDKommunikation::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIBPDKommunikation(segmentVersion, parent);
}

CHBCISegment* CHBCIBPDKommunikation::Clone() const
{
    // Goes through the copy constructor, so the clone's fields belong to the clone.
    return new CHBCIBPDKommunikation(*this);
}

bool CHBCIBPDKommunikation::IsValid(bool checkFlag)
{
    bool valid = true;
    // The language accepts the same three values as the service of an access, so both share the
    // text kDienste.
    if (IsAvailable())
        valid = CheckValueOneOf(fStandardSprache, {1, 2, 3}, kDienste);
    // Called first in the expression so that the segment's own checks run after a wrong language
    // as well.
    return CHBCIBPDSegment::IsValid(checkFlag) && valid;
}

CStr255_AC CHBCIBPDKommunikation::GetKommunikationsAdresse(int32_t service) const
{
    // Entries count from 1 and the first match wins: with services 2, 3 and 3, asking for 3 gives
    // the address of the second entry.
    for (int32_t index = 1; index <= fZugaenge.GetCount(); ++index) {
        const CHBCIKommunikationsparameter* zugang = fZugaenge.At(index);
        // An entry without a service is passed over before its value is read, so a placeholder
        // number can never match the service asked for.
        if (zugang->fDienst.IsAvailable() && zugang->fDienst.GetValue() == service)
            return zugang->fAdresse.GetValue();
    }
    return CStr255_AC();
}

CStr255_AC ReadKommunikationsAdresse(const CHBCIBPDSegment& kommunikation, int32_t service)
{
    // A segment of another class leads to an empty address, the same answer as an unknown service,
    // so a caller cannot tell the two apart.
    const auto* hikom = dynamic_cast<const CHBCIBPDKommunikation*>(&kommunikation);
    return hikom != nullptr ? hikom->GetKommunikationsAdresse(service) : CStr255_AC();
}

// ---- HKKOM

CHBCIKommunikationsparameterAnforderungBase::CHBCIKommunikationsparameterAnforderungBase(CHBCIElement* parent,
                                                                                         int32_t segmentVersion)
    : CHBCIAufsetzSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, "HKKOM", segmentVersion, 2)
{
}

// The default copy is enough here, as this class has no fields of its own; the derived classes set
// the parents of theirs.
CHBCIKommunikationsparameterAnforderungBase::CHBCIKommunikationsparameterAnforderungBase(
    const CHBCIKommunikationsparameterAnforderungBase& other) = default;

CHBCIKommunikationsparameterAnforderungBase::~CHBCIKommunikationsparameterAnforderungBase() = default;

// Version 2 has no country field and inherits these four accessors, so code working through the
// base class can treat all versions alike.
int32_t CHBCIKommunikationsparameterAnforderungBase::GetVonCountryCode() const
{
    return CHBCINumber::kNotAvailable;
}

// Setting a country on a version 2 order has no effect, and reading it back still gives
// kNotAvailable.
void CHBCIKommunikationsparameterAnforderungBase::SetVonCountryCode(int32_t) {}

int32_t CHBCIKommunikationsparameterAnforderungBase::GetBisCountryCode() const
{
    return CHBCINumber::kNotAvailable;
}

void CHBCIKommunikationsparameterAnforderungBase::SetBisCountryCode(int32_t) {}


CHBCIKommunikationsparameterAnforderung201::CHBCIKommunikationsparameterAnforderung201(int32_t segmentVersion,
                                                                                       CHBCIElement* parent)
    : CHBCIKommunikationsparameterAnforderungBase(parent, segmentVersion),
      fVon(this, kDE, kOptional, 8, 8),
      fBis(this, kDE, kOptional, 8, 8)
{
    AddMembers();
}

CHBCIKommunikationsparameterAnforderung201::CHBCIKommunikationsparameterAnforderung201(
    const CHBCIKommunikationsparameterAnforderung201& other)
    : CHBCIKommunikationsparameterAnforderungBase(other), fVon(other.fVon), fBis(other.fBis)
{
    // Both range fields must point to the copy before AddMembers registers them there.
    fVon.SetParent(this);
    fBis.SetParent(this);
    AddMembers();
}

CHBCIKommunikationsparameterAnforderung201::~CHBCIKommunikationsparameterAnforderung201() = default;

void CHBCIKommunikationsparameterAnforderung201::AddMembers()
{
    AddElement(&fVon);
    AddElement(&fBis);
    // The continuation elements follow the bank range. Adding them is therefore left to the
    // derived class, since the base constructor runs before fVon and fBis exist.
    AddAufsetzElements();
}

CHBCISegment* CHBCIKommunikationsparameterAnforderung201::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIKommunikationsparameterAnforderung201(segmentVersion, parent);
}

CHBCISegment* CHBCIKommunikationsparameterAnforderung201::Clone() const
{
    return new CHBCIKommunikationsparameterAnforderung201(*this);
}

void CHBCIKommunikationsparameterAnforderung201::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    // Names the visitor method for this very class; the class for versions 3 and 4 passes its own,
    // so a visitor can tell the two layouts apart.
    AcceptKontoinformation(*this, visitor, &CHBCIKontoinformationVisitor::VisitKommunikationsparameterAnforderung201);
}

CKreditinstitutsCode CHBCIKommunikationsparameterAnforderung201::GetVonKreditinstitutsCode() const
{
    // The digits are handed over as a Pascal string, with the length in front.
    return CKreditinstitutsCode(fVon.GetValue().Pascal());
}

void CHBCIKommunikationsparameterAnforderung201::SetVonKreditinstitutsCode(const unsigned char* bankCode)
{
    // This method does not check the length of the code itself; the limit of exactly 8 is set on
    // the field in the constructor.
    fVon.SetValue(bankCode);
}

CKreditinstitutsCode CHBCIKommunikationsparameterAnforderung201::GetBisKreditinstitutsCode() const
{
    return CKreditinstitutsCode(fBis.GetValue().Pascal());
}

void CHBCIKommunikationsparameterAnforderung201::SetBisKreditinstitutsCode(const unsigned char* bankCode)
{
    fBis.SetValue(bankCode);
}

CHBCIKommunikationsparameterAnforderung210::CHBCIKommunikationsparameterAnforderung210(int32_t segmentVersion,
                                                                                       CHBCIElement* parent)
    : CHBCIKommunikationsparameterAnforderungBase(parent, segmentVersion),
      fVon(this, kDEG, kOptional),
      fBis(this, kDEG, kOptional)
{
    // Here both ends of the range are groups of country and bank code, not single numbers as in
    // version 2.
    AddMembers();
}

CHBCIKommunikationsparameterAnforderung210::CHBCIKommunikationsparameterAnforderung210(
    const CHBCIKommunikationsparameterAnforderung210& other)
    : CHBCIKommunikationsparameterAnforderungBase(other), fVon(other.fVon), fBis(other.fBis)
{
    // Setting the parent of the group is enough at this level; its inner fields are not addressed
    // here.
    fVon.SetParent(this);
    fBis.SetParent(this);
    AddMembers();
}

CHBCIKommunikationsparameterAnforderung210::~CHBCIKommunikationsparameterAnforderung210() = default;

void CHBCIKommunikationsparameterAnforderung210::AddMembers()
{
    AddElement(&fVon);
    AddElement(&fBis);
    // Same order as in version 2: the range first, then the continuation elements.
    AddAufsetzElements();
}

CHBCISegment* CHBCIKommunikationsparameterAnforderung210::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    // Serves segment versions 3 and 4; the number passed in is the only difference between the
    // two.
    return new CHBCIKommunikationsparameterAnforderung210(segmentVersion, parent);
}

CHBCISegment* CHBCIKommunikationsparameterAnforderung210::Clone() const
{
    return new CHBCIKommunikationsparameterAnforderung210(*this);
}

void CHBCIKommunikationsparameterAnforderung210::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    AcceptKontoinformation(*this, visitor, &CHBCIKontoinformationVisitor::VisitKommunikationsparameterAnforderung210);
}

int32_t CHBCIKommunikationsparameterAnforderung210::GetVonCountryCode() const
{
    // Replaces the base answer kNotAvailable with the country held in the group.
    return fVon.fCountryCode.GetValue();
}

void CHBCIKommunikationsparameterAnforderung210::SetVonCountryCode(int32_t country)
{
    fVon.fCountryCode.SetValue(country);
}

CKreditinstitutsCode CHBCIKommunikationsparameterAnforderung210::GetVonKreditinstitutsCode() const
{
    // The group puts the code together itself, whereas the setter writes straight into its bank
    // code field.
    return fVon.GetKreditinstitutsCode();
}

void CHBCIKommunikationsparameterAnforderung210::SetVonKreditinstitutsCode(const unsigned char* bankCode)
{
    // Leaves the country as it was, so a caller who names a new bank in another country has to set
    // both parts.
    fVon.fBankCode.SetValue(bankCode);
}

int32_t CHBCIKommunikationsparameterAnforderung210::GetBisCountryCode() const
{
    return fBis.fCountryCode.GetValue();
}

void CHBCIKommunikationsparameterAnforderung210::SetBisCountryCode(int32_t country)
{
    // Touches the upper end of the range alone; neither this setter nor the others compare the two
    // ends.
    fBis.fCountryCode.SetValue(country);
}

CKreditinstitutsCode CHBCIKommunikationsparameterAnforderung210::GetBisKreditinstitutsCode() const
{
    return fBis.GetKreditinstitutsCode();
}

void CHBCIKommunikationsparameterAnforderung210::SetBisKreditinstitutsCode(const unsigned char* bankCode)
{
    fBis.fBankCode.SetValue(bankCode);
}

// ---- HIKOMS

CHBCIKommunikationBPD::CHBCIKommunikationBPD(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion,
                                segmentVersion >= 4, 0)
{
}

// No fields are added to the base class, so there is nothing to give a new parent or to register.
CHBCIKommunikationBPD::CHBCIKommunikationBPD(const CHBCIKommunikationBPD& other) = default;

CHBCIKommunikationBPD::~CHBCIKommunikationBPD() = default;

CHBCISegment* CHBCIKommunikationBPD::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIKommunikationBPD(segmentVersion, parent);
}

CHBCISegment* CHBCIKommunikationBPD::Clone() const
{
    return new CHBCIKommunikationBPD(*this);
}

void RegisterKommunikationSegments()
{
    // Each row pairs a segment version with its HBCI version and the class that handles HKKOM
    // there. Segment version 3 with HBCI 210 and version 4 with HBCI 300 share one class. A
    // further version needs a row here, and all three loops then pick it up.
    const struct {
        int32_t segmentVersion;
        int32_t hbciVersion;
        HBCISegmentFactory anforderung;
    } versions[] = {{2, 201, &CHBCIKommunikationsparameterAnforderung201::Create},
                    {3, 210, &CHBCIKommunikationsparameterAnforderung210::Create},
                    {4, 300, &CHBCIKommunikationsparameterAnforderung210::Create}};
    // HIKOM has one class for all rows; the version reaches it as an argument of Create.
    for (const auto& v : versions)
        RegisterSegment(CHBCIBPDKommunikation::kSegmentCode, v.segmentVersion, v.hbciVersion,
                        &CHBCIBPDKommunikation::Create);
    // The only segment whose factory changes with the row, because version 2 has a different range
    // layout.
    for (const auto& v : versions)
        RegisterSegment("HKKOM", v.segmentVersion, v.hbciVersion, v.anforderung);
    for (const auto& v : versions)
        RegisterSegment(CHBCIKommunikationBPD::kSegmentCode, v.segmentVersion, v.hbciVersion,
                        &CHBCIKommunikationBPD::Create);
    // Links the order to its parameter segment, so that HIKOMS can be found from the code HKKOM.
    // The link holds for all versions and is made once, outside the loops.
    CHBCIBPDListElementList::GetInstance().RegisterGeschaeftsVorfallCode(CStr255_AC("HKKOM"),
                                                                         CHBCIKommunikationBPD::kSegmentCode);
}
