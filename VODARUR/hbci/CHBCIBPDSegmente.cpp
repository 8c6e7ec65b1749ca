/*
 * Builds, copies and checks the segments in which a bank states its general parameters, its
 * security and compression methods and its terms for single business transactions. Each segment
 * keeps its data elements as fields and enters their addresses in the inherited member list during
 * construction, so the order of the AddElement calls fixes the layout. Registered factories make a
 * segment for a given version, validation adds value ranges to the inherited check, and the
 * queries walk the filled lists from index 1. Registration has to come before the parameter store
 * is read, since reading skips segments whose code and version are not registered.
 */
#include "CHBCIBPDSegmente.h"

#include <string_view>

#include "CException_AC.h"
#include "UHBCISegmentRegistration.h"

namespace {

using namespace HBCIElementArgs;

} // namespace

CHBCIBPDSegment::CHBCIBPDSegment(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,
                                 int32_t segmentVersion, int32_t memberCapacity)
    : CHBCIAntwortSegment(parent, elementType, status, segmentCode, segmentVersion, memberCapacity)
{
}

// The copy takes over the owner pointer, but nothing here enters it among the segments that owner
// holds.
CHBCIBPDSegment::CHBCIBPDSegment(const CHBCIBPDSegment& other) : CHBCIAntwortSegment(other), fOwner(other.fOwner) {}

CHBCIBPDSegment::~CHBCIBPDSegment() = default;

// The capacity of 9 covers the longest layout. The base constructor must receive the segment
// version first, because AddMembers reads it back to decide how many of the nine fields take part.
CHBCIBPDAllgemein::CHBCIBPDAllgemein(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDSegment(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, 9),
      fBPDVersion(this, kDE, kMandatory, 0, 3),
      fKreditInstitut(this, kDEG, kMandatory),
      fBankName(this, kDE, kMandatory, 0, 60),
      fMaxGeschaeftsvorfallArten(this, kDE, kMandatory, 0, 3),
      fSprachen(this, kDEG, kMandatory, 1, 9, new CHBCINumber(nullptr, kGE, kOptional, 0, 3), 0),
      fHBCIVersionen(this, kDEG, kMandatory, 1, 9, new CHBCINumber(nullptr, kGE, kOptional, 0, 3), 0),
      fMaxNachrichtenGroesse(this, kDE, kOptional, 0, 4),
      fMinTimeout(this, kDE, kOptional, 0, 4),
      fMaxTimeout(this, kDE, kOptional, 0, 4)
{
    AddMembers();
}

CHBCIBPDAllgemein::CHBCIBPDAllgemein(const CHBCIBPDAllgemein& other)
    : CHBCIBPDSegment(other),
      fBPDVersion(other.fBPDVersion),
      fKreditInstitut(other.fKreditInstitut),
      fBankName(other.fBankName),
      fMaxGeschaeftsvorfallArten(other.fMaxGeschaeftsvorfallArten),
      fSprachen(other.fSprachen),
      fHBCIVersionen(other.fHBCIVersionen),
      fMaxNachrichtenGroesse(other.fMaxNachrichtenGroesse),
      fMinTimeout(other.fMinTimeout),
      fMaxTimeout(other.fMaxTimeout)
{
    // The member list holds addresses of fields, so the copy has to enter its own. Addresses taken
    // from the source would dangle once the source is deleted.
    AddMembers();
}

CHBCIBPDAllgemein::~CHBCIBPDAllgemein() = default;

// Shared by both constructors so that a copy gets the same layout as a new segment. Data elements
// are told apart by position, so a changed order here would assign received values to the wrong
// fields.
void CHBCIBPDAllgemein::AddMembers()
{
    AddElement(&fBPDVersion);
    AddElement(&fKreditInstitut);
    AddElement(&fBankName);
    AddElement(&fMaxGeschaeftsvorfallArten);
    AddElement(&fSprachen);
    AddElement(&fHBCIVersionen);
    AddElement(&fMaxNachrichtenGroesse);
    // The two timeouts belong to the layout from segment version 3 on: version 2 enters seven
    // members, version 3 all nine. In a version 2 segment both fields still exist but are not
    // members.
    if (GetSegmentVersion() > 2) {
        AddElement(&fMinTimeout);
        AddElement(&fMaxTimeout);
    }
}

// Copies with the concrete class, so a caller that knows only the CHBCISegment pointer still gets
// a complete segment of the same kind.
CHBCISegment* CHBCIBPDAllgemein::Clone() const
{
    return new CHBCIBPDAllgemein(*this);
}

CHBCISegment* CHBCIBPDAllgemein::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIBPDAllgemein(segmentVersion, parent);
}

// Walks the list from index 1 and passes over null and unfilled entries, so an empty list answers
// false. With 201, 220 and 300 listed, asking for 300 succeeds at the third entry, while 210 runs
// through to false.
bool CHBCIBPDAllgemein::IsHBCIVersionListed(int32_t hbciVersion) const
{
    const CHBCIElementList<CHBCINumber>& versions = fHBCIVersionen.GetList();
    for (int32_t index = 1; index <= versions.GetCount(); ++index) {
        const CHBCINumber* version = versions.At(index);
        if (version != nullptr && version->IsAvailable() && version->GetValue() == hbciVersion)
            return true;
    }
    return false;
}

// One security method: a three-character code and the list of its versions. The number handed to
// the list is made without a parent, as it belongs to no message itself.
CHBCIUnterstuetzteSicherheitsverfahren::CHBCIUnterstuetzteSicherheitsverfahren(CHBCIElement* parent,
                                                                               int32_t elementType, int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 2),
      fCode(this, kGE, kMandatory, 3, 3),
      fVersionen(this, 1, 9, new CHBCINumber(nullptr, kGE, kMandatory, 0, 3), 0)
{
    AddElement(&fCode);
    AddElement(&fVersionen);
}

CHBCIUnterstuetzteSicherheitsverfahren::CHBCIUnterstuetzteSicherheitsverfahren(
    const CHBCIUnterstuetzteSicherheitsverfahren& other)
    : CHBCIMVEElement(other), fCode(other.fCode), fVersionen(other.fVersionen)
{
    // The copied fields must name this object as their parent, not the element they were copied
    // from, which may be deleted earlier.
    fCode.SetParent(this);
    fVersionen.SetParent(this);
    AddElement(&fCode);
    AddElement(&fVersionen);
}

CHBCIUnterstuetzteSicherheitsverfahren::~CHBCIUnterstuetzteSicherheitsverfahren() = default;

bool CHBCIUnterstuetzteSicherheitsverfahren::IsValid(bool checkFlag)
{
    bool valid = true;
    // The range applies only when the HBCI version is above 201; at 201 or below, a listed version
    // such as 12 is left to the inherited check alone.
    if (IsAvailable() && GetHBCIVersion() > 201) {
        for (int32_t index = 1; index <= fVersionen.GetCount(); ++index) {
            CHBCINumber* version = fVersionen.At(index);
            // A null entry offers no element to report on, so the list itself stands in for it.
            // The loop goes on after a bad value, which gets each one reported in a single pass.
            CHBCIElement& reportOn = version != nullptr ? static_cast<CHBCIElement&>(*version) : fVersionen;
            const int32_t value = version != nullptr ? version->GetValue() : CHBCINumber::kNotAvailable;
            if (value < 1 || value > 10) {
                ReportValueNotAllowed(reportOn, "1, 2, 3, 4, 5, 6, 7, 8, 9, 10");
                valid = false;
            }
        }
    }
    // The inherited check stands on the left of the && so that it runs, and reports its own
    // findings, even when a version has already failed.
    return CHBCIMVEElement::IsValid(checkFlag) && valid;
}

// The index counts from 1. An index of 0 or beyond the count answers kNotAvailable, as a null
// entry does, so callers can probe without asking for the count first.
int32_t CHBCIUnterstuetzteSicherheitsverfahren::GetVersion(int32_t index) const
{
    if (index < 1 || index > fVersionen.GetCount())
        return CHBCINumber::kNotAvailable;
    const CHBCINumber* version = fVersionen.At(index);
    return version != nullptr ? version->GetValue() : CHBCINumber::kNotAvailable;
}

// True only when this one entry has the code and also lists the version. An unfilled version
// number is passed over and can't match by chance.
bool CHBCIUnterstuetzteSicherheitsverfahren::Matches(const CStr255_AC& code, int32_t version) const
{
    if (fCode.GetValue() != code)
        return false;
    for (int32_t index = 1; index <= fVersionen.GetCount(); ++index) {
        const CHBCINumber* listed = fVersionen.At(index);
        if (listed != nullptr && listed->IsAvailable() && listed->GetValue() == version)
            return true;
    }
    return false;
}

// Just two members: the flag, then the list of methods. The list is a single member however many
// methods it holds, hence the capacity of 2.
CHBCIBPDSicherheitsverfahren::CHBCIBPDSicherheitsverfahren(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDSegment(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, 2),
      fMischungErlaubt(this, kDE, kMandatory),
      fVerfahren(this, 1, 9, new CHBCIUnterstuetzteSicherheitsverfahren(nullptr, kDEG, kMandatory), 0)
{
    AddElement(&fMischungErlaubt);
    AddElement(&fVerfahren);
}

CHBCIBPDSicherheitsverfahren::CHBCIBPDSicherheitsverfahren(const CHBCIBPDSicherheitsverfahren& other)
    : CHBCIBPDSegment(other), fMischungErlaubt(other.fMischungErlaubt), fVerfahren(other.fVerfahren)
{
    AddElement(&fMischungErlaubt);
    AddElement(&fVerfahren);
}

CHBCIBPDSicherheitsverfahren::~CHBCIBPDSicherheitsverfahren() = default;

CHBCISegment* CHBCIBPDSicherheitsverfahren::Clone() const
{
    return new CHBCIBPDSicherheitsverfahren(*this);
}

CHBCISegment* CHBCIBPDSicherheitsverfahren::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIBPDSicherheitsverfahren(segmentVersion, parent);
}

// Looks at the code alone, whatever versions are listed with it. A null entry reached before a
// match raises the memory error instead of counting as "not supported".
bool CHBCIBPDSicherheitsverfahren::IsVerfahrenSupported(const CStr255_AC& code) const
{
    for (int32_t index = 1; index <= fVerfahren.GetCount(); ++index) {
        const CHBCIUnterstuetzteSicherheitsverfahren* entry = fVerfahren.At(index);
        if (entry == nullptr)
            ThrowACMemFullError();
        if (entry->GetCode() == code)
            return true;
    }
    return false;
}

// Code and version must meet in the same entry. If AAA is listed with versions 1 and 2 and BBB
// with 1, then BBB in version 2 is refused. The search continues past an entry with the right code
// but the wrong version, so a code may be spread over several entries.
bool CHBCIBPDSicherheitsverfahren::IsVerfahrenVersionSupported(const CStr255_AC& code, int32_t version) const
{
    for (int32_t index = 1; index <= fVerfahren.GetCount(); ++index) {
        const CHBCIUnterstuetzteSicherheitsverfahren* entry = fVerfahren.At(index);
        if (entry == nullptr)
            ThrowACMemFullError();
        if (entry->Matches(code, version))
            return true;
    }
    return false;
}

CHBCIKomprimierungsverfahren::CHBCIKomprimierungsverfahren(CHBCIElement* parent, int32_t elementType,
                                                           int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 2),
      fFunktion(this, kGE, kMandatory, 0, 3),
      fWerte(this, 1, 9, new CHBCINumber(nullptr, kGE, kMandatory, 0, 3), 0)
{
    AddElement(&fFunktion);
    AddElement(&fWerte);
}

CHBCIKomprimierungsverfahren::CHBCIKomprimierungsverfahren(const CHBCIKomprimierungsverfahren& other)
    : CHBCIMVEElement(other), fFunktion(other.fFunktion), fWerte(other.fWerte)
{
    fFunktion.SetParent(this);
    fWerte.SetParent(this);
    AddElement(&fFunktion);
    AddElement(&fWerte);
}

CHBCIKomprimierungsverfahren::~CHBCIKomprimierungsverfahren() = default;

// Accepts the functions 0 to 7 and 999, so 8 and 998 are both reported. An element that isn't
// available skips this test, and the inherited check runs in either case.
bool CHBCIKomprimierungsverfahren::IsValid(bool checkFlag)
{
    bool valid = true;
    if (IsAvailable()) {
        const int32_t function = fFunktion.GetValue();
        if (!((function >= 0 && function <= 7) || function == 999)) {
            ReportValueNotAllowed(fFunktion, "0, 1, 2, 3, 4, 5, 6, 7, 999");
            valid = false;
        }
    }
    return CHBCIMVEElement::IsValid(checkFlag) && valid;
}

CHBCIBPDKomprimierungsverfahren::CHBCIBPDKomprimierungsverfahren(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDSegment(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, 1),
      fVerfahren(this, 1, 9, new CHBCIKomprimierungsverfahren(nullptr, kDEG, kMandatory), 0)
{
    AddElement(&fVerfahren);
}

CHBCIBPDKomprimierungsverfahren::CHBCIBPDKomprimierungsverfahren(const CHBCIBPDKomprimierungsverfahren& other)
    : CHBCIBPDSegment(other), fVerfahren(other.fVerfahren)
{
    AddElement(&fVerfahren);
}

CHBCIBPDKomprimierungsverfahren::~CHBCIBPDKomprimierungsverfahren() = default;

CHBCISegment* CHBCIBPDKomprimierungsverfahren::Clone() const
{
    return new CHBCIBPDKomprimierungsverfahren(*this);
}

CHBCISegment* CHBCIBPDKomprimierungsverfahren::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIBPDKomprimierungsverfahren(segmentVersion, parent);
}

// Common head of the parameter segments; segment code, version and the capacity of the parameter
// group come from the caller. The flag for the security class must be set before AddMembers runs,
// since it decides whether three or four members are entered.
CHBCIBPDGeschaeftsVorfall::CHBCIBPDGeschaeftsVorfall(CHBCIElement* parent, int32_t elementType, int32_t status,
                                                     const char* segmentCode, int32_t segmentVersion,
                                                     bool withSicherheitsklasse, int32_t parameterCapacity)
    : CHBCIBPDSegment(parent, elementType, status, segmentCode, segmentVersion, 4),
      fMaxAuftraege(this, kDE, kMandatory, 0, 3),
      fMinSignaturen(this, kDE, kMandatory, 1, 1),
      fSicherheitsklasse(this, kDE, kMandatory, 1, 1),
      fParameter(this, kDEG, kOptional, parameterCapacity),
      fWithSicherheitsklasse(withSicherheitsklasse)
{
    AddMembers();
}

CHBCIBPDGeschaeftsVorfall::CHBCIBPDGeschaeftsVorfall(const CHBCIBPDGeschaeftsVorfall& other)
    : CHBCIBPDSegment(other),
      fMaxAuftraege(other.fMaxAuftraege),
      fMinSignaturen(other.fMinSignaturen),
      fSicherheitsklasse(other.fSicherheitsklasse),
      fParameter(other.fParameter),
      fWithSicherheitsklasse(other.fWithSicherheitsklasse)
{
    // The parameter group is a container with members of its own, so the copy has to become its
    // parent before the group is entered in the member list.
    fParameter.SetParent(this);
    AddMembers();
}

CHBCIBPDGeschaeftsVorfall::~CHBCIBPDGeschaeftsVorfall() = default;

void CHBCIBPDGeschaeftsVorfall::AddMembers()
{
    AddElement(&fMaxAuftraege);
    AddElement(&fMinSignaturen);
    // Without a security class the parameter group moves up from fourth to third place. Entering
    // the field regardless would shift every parameter by one element.
    if (fWithSicherheitsklasse)
        AddElement(&fSicherheitsklasse);
    AddElement(&fParameter);
}

int32_t CHBCIBPDGeschaeftsVorfall::GetMaxAnzahlEinzelPosten() const
{
    return 0;
}

bool CHBCIBPDGeschaeftsVorfall::IsValid(bool checkFlag)
{
    bool valid = true;
    if (IsAvailable()) {
        // The unsigned cast lets one comparison catch both ends: 4 fails, and so does -1, which
        // turns into 4294967295.
        if (static_cast<uint32_t>(fMinSignaturen.GetValue()) >= 4) {
            ReportValueNotAllowed(fMinSignaturen, "1, 2, 3");
            valid = false;
        }
        // The class is checked only when it is part of the layout and filled; 4 passes, 5 and
        // negative values are reported.
        if (fWithSicherheitsklasse && fSicherheitsklasse.IsAvailable() &&
            static_cast<uint32_t>(fSicherheitsklasse.GetValue()) >= 5) {
            ReportValueNotAllowed(fSicherheitsklasse, "0, 1, 2, 3, 4");
            valid = false;
        }
    }
    return CHBCIMVEElement::IsValid(checkFlag) && valid;
}

// Answers null here, so callers must test the pointer before they use the format.
const CHBCIText* CHBCIBPDGeschaeftsVorfall::GetPainFormat() const
{
    return nullptr;
}

bool CHBCIBPDGeschaeftsVorfall::IsStrukturierterVerwendungszweckErlaubt() const
{
    return false;
}

std::unique_ptr<CHBCIText> CHBCIBPDGeschaeftsVorfall::GetDefaultSchemaFile() const
{
    return nullptr;
}

// Leaves the caller's vector untouched, so entries already in it stay.
void CHBCIBPDGeschaeftsVorfall::CopyPainFormate(std::vector<CStr255_AC>& /*formats*/) const {}

// Orders by segment code, then by version as a number, so version 2 comes before version 10. The
// versions of one code therefore lie side by side, lowest first, and only the same code with the
// same version compares as 0.
int16_t CHBCIBPDGeschaeftsVorfallSortedAutoList::Compare(const CHBCIBPDGeschaeftsVorfall* a,
                                                         const CHBCIBPDGeschaeftsVorfall* b) const
{
    const int byCode = CStr255_AC::Compare(a->GetSegmentCode().Pascal(), b->GetSegmentCode().Pascal());
    if (byCode != 0)
        return byCode < 0 ? -1 : 1;
    const int32_t va = a->GetSegmentVersion();
    const int32_t vb = b->GetSegmentVersion();
    return va < vb ? -1 : (va > vb ? 1 : 0);
}

// Ties each code and segment version to its factory. Two of the segments exist in versions 2 and 3
// and share one factory, which receives the version; the compression segment has version 1 alone.
// The parameter segments of business transactions are not registered here.
void RegisterHBCIBPDSegmente()
{
    RegisterSegment(CHBCIBPDAllgemein::kSegmentCode, 2, 201, &CHBCIBPDAllgemein::Create);
    RegisterSegment(CHBCIBPDAllgemein::kSegmentCode, 3, 300, &CHBCIBPDAllgemein::Create);
    RegisterSegment(CHBCIBPDSicherheitsverfahren::kSegmentCode, 2, 201, &CHBCIBPDSicherheitsverfahren::Create);
    RegisterSegment(CHBCIBPDSicherheitsverfahren::kSegmentCode, 3, 300, &CHBCIBPDSicherheitsverfahren::Create);
    RegisterSegment(CHBCIBPDKomprimierungsverfahren::kSegmentCode, 1, 201, &CHBCIBPDKomprimierungsverfahren::Create);
}
