/*
 * Models the bank parameter segment that states which certificates the bank accepts, and turns it
 * into one key-kind letter for a signature or encryption head. The constructors hang four members
 * into the inherited fParameter group, and IsValid then restricts the certificate requirement to 0
 * or 1. Both kind queries first check the security procedure and version against fVerfahren, then
 * weigh the requirement, the level and the yes/no kinds in fZertifikatsarten. If that group is
 * absent, each kind counts as accepted. The encryption query also consults the signature side, so
 * a change to the signature rules can alter its answers too.
 */
#include "CHBCICertificateParameters.h"

#include "CException_AC.h"
#include "UHBCISegmentRegistration.h"

namespace {

using namespace HBCIElementArgs;
// Equals the number of members that AddParameterMembers registers, so the two have to change
// together.
constexpr int32_t kParameterCapacity = 4;

// Anything other than an upper-case 'J' counts as no.
bool IsYes(const CHBCIYesNoChar& element)
{
    return element.GetValue() == 'J';
}

} // namespace

CHBCIUnterstuetzteZertifikatsarten::CHBCIUnterstuetzteZertifikatsarten(CHBCIElement* parent, int32_t elementType,
                                                                       int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 3),
      fDSZertifikat(this, kGE, kMandatory),
      fSignaturZertifikat(this, kGE, kMandatory),
      fVerschluesselungsZertifikat(this, kGE, kMandatory)
{
    AddElement(&fDSZertifikat);
    AddElement(&fSignaturZertifikat);
    AddElement(&fVerschluesselungsZertifikat);
}

CHBCIUnterstuetzteZertifikatsarten::CHBCIUnterstuetzteZertifikatsarten(
    const CHBCIUnterstuetzteZertifikatsarten& other)
    : CHBCIMVEElement(other),
      fDSZertifikat(other.fDSZertifikat),
      fSignaturZertifikat(other.fSignaturZertifikat),
      fVerschluesselungsZertifikat(other.fVerschluesselungsZertifikat)
{
    // The copy enters the addresses of its own members, in the same order as the other
    // constructor.
    AddElement(&fDSZertifikat);
    AddElement(&fSignaturZertifikat);
    AddElement(&fVerschluesselungsZertifikat);
}

CHBCIUnterstuetzteZertifikatsarten::~CHBCIUnterstuetzteZertifikatsarten() = default;

CHBCIBPDZertifikatssteuerung::CHBCIBPDZertifikatssteuerung(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, true,
                                kParameterCapacity),
      fZertifikatspflicht(&fParameter, kGE, kMandatory, 0, 1),
      fJaNein(&fParameter, kGE, kMandatory),
      fZertifikatsarten(&fParameter, kNested, kOptional),
      fVerfahren(&fParameter, 0, 9, new CHBCIUnterstuetzteSicherheitsverfahren(nullptr, kNested, kMandatory), 0)
{
    AddParameterMembers();
}

CHBCIBPDZertifikatssteuerung::CHBCIBPDZertifikatssteuerung(const CHBCIBPDZertifikatssteuerung& other)
    : CHBCIBPDGeschaeftsVorfall(other),
      fZertifikatspflicht(other.fZertifikatspflicht),
      fJaNein(other.fJaNein),
      fZertifikatsarten(other.fZertifikatsarten),
      fVerfahren(other.fVerfahren)
{
    AddParameterMembers();
}

CHBCIBPDZertifikatssteuerung::~CHBCIBPDZertifikatssteuerung() = default;

// Both constructors come through here, so an original and its copy have the same member order. The
// members go into fParameter, which is also their parent, and not directly into the segment.
void CHBCIBPDZertifikatssteuerung::AddParameterMembers()
{
    fParameter.AddElement(&fZertifikatspflicht);
    fParameter.AddElement(&fJaNein);
    fParameter.AddElement(&fZertifikatsarten);
    fParameter.AddElement(&fVerfahren);
}

bool CHBCIBPDZertifikatssteuerung::IsValid(bool checkFlag)
{
    bool valid = true;
    // The cast folds the lower bound into the same test: -1 becomes 4294967295 and fails just as 2
    // does. A segment that is not available skips this check.
    if (IsAvailable() && static_cast<uint32_t>(fZertifikatspflicht.GetValue()) > 1) {
        fZertifikatspflicht.ReportElementError(HBCIElementErr::kValueNotAllowed, CStr255_AC(std::string_view("0, 1")),
                                               HBCIElementErr::kTextValueNotAllowed);
        valid = false;
    }
    // The base check stands to the left of && so that it still runs when the requirement has
    // already failed.
    return CHBCIBPDGeschaeftsVorfall::IsValid(checkFlag) && valid;
}

CHBCISegment* CHBCIBPDZertifikatssteuerung::Clone() const
{
    return new CHBCIBPDZertifikatssteuerung(*this);
}

CHBCISegment* CHBCIBPDZertifikatssteuerung::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIBPDZertifikatssteuerung(segmentVersion, parent);
}

bool CHBCIBPDZertifikatssteuerung::IsSicherheitsverfahrenSupported(const CStr255_AC& code, int32_t version) const
{
    if (fVerfahren.GetCount() == 0)
        return true;
    // The list counts from 1, so the last valid index is GetCount() itself.
    for (int32_t index = 1; index <= fVerfahren.GetCount(); ++index) {
        const CHBCIUnterstuetzteSicherheitsverfahren* entry = fVerfahren.At(index);
        if (entry == nullptr)
            ThrowACMemFullError();
        if (entry->Matches(code, version))
            return true;
    }
    return false;
}

bool CHBCIBPDZertifikatssteuerung::SignaturAllowed() const
{
    return !HasKinds() || IsYes(fZertifikatsarten.fSignaturZertifikat);
}

bool CHBCIBPDZertifikatssteuerung::VerschluesselungAllowed() const
{
    return !HasKinds() || IsYes(fZertifikatsarten.fVerschluesselungsZertifikat);
}

char CHBCIBPDZertifikatssteuerung::SignaturZertifikatsartAboveLevel2() const
{
    // DS takes precedence: with both DS and signature set to 'J' the answer is 'D'.
    if (!HasKinds() || IsYes(fZertifikatsarten.fDSZertifikat))
        return kHBCIZertifikatsartDS;
    return IsYes(fZertifikatsarten.fSignaturZertifikat) ? kHBCIZertifikatsartSignatur : kHBCIZertifikatsartKeine;
}

char CHBCIBPDZertifikatssteuerung::GetSignaturZertifikatsart(const CStr255_AC& code, int32_t version, int32_t level,
                                                             bool force) const
{
    // An unlisted procedure gives 0 at any level, even with `force`.
    if (!IsSicherheitsverfahrenSupported(code, version))
        return kHBCIZertifikatsartKeine;
    // Up to level 2 a certificate is named only if the requirement is 1 or `force` is set. Above
    // that neither is consulted: level 3 with requirement 0 and no kinds given still answers 'D'.
    if (level <= 2) {
        if (!force && fZertifikatspflicht.GetValue() != 1)
            return kHBCIZertifikatsartKeine;
        return SignaturAllowed() ? kHBCIZertifikatsartSignatur : kHBCIZertifikatsartKeine;
    }
    return SignaturZertifikatsartAboveLevel2();
}

char CHBCIBPDZertifikatssteuerung::GetVerschluesselungsZertifikatsart(const CStr255_AC& code, int32_t version,
                                                                      int32_t level, bool force, bool flagA,
                                                                      bool flagB) const
{
    // Unlike on the signature side, this condition applies at all levels.
    const bool required = fZertifikatspflicht.GetValue() == 1 || force;
    if (!IsSicherheitsverfahrenSupported(code, version) || !required)
        return kHBCIZertifikatsartKeine;
    const bool bothFlags = flagA && flagB;
    if (level <= 2) {
        if (!VerschluesselungAllowed())
            return kHBCIZertifikatsartKeine;
        if (!bothFlags)
            return kHBCIZertifikatsartVerschluesselung;
        // With both flags set, an accepted signature kind makes the encryption answer 0. For
        // example, level 2 with signature 'J' and encryption 'J' gives 0, while signature 'N'
        // gives 'V'.
        return SignaturAllowed() ? kHBCIZertifikatsartKeine : kHBCIZertifikatsartVerschluesselung;
    }
    if (VerschluesselungAllowed()) {
        if (!bothFlags)
            return kHBCIZertifikatsartVerschluesselung;
        // Only an 'S' on the signature side suppresses the encryption certificate here. Without
        // kinds that side answers 'D', so both flags give 'V' at level 3 but 0 at level 2.
        return SignaturZertifikatsartAboveLevel2() == kHBCIZertifikatsartSignatur
                   ? kHBCIZertifikatsartKeine
                   : kHBCIZertifikatsartVerschluesselung;
    }
    // Reached only when kinds are given and encryption is not among them, so a 'D' from the
    // signature side means that DS is set to 'J'. Up to level 2 there is no such fallback to 'S'.
    return SignaturZertifikatsartAboveLevel2() == kHBCIZertifikatsartDS ? kHBCIZertifikatsartSignatur
                                                                        : kHBCIZertifikatsartKeine;
}

void RegisterHBCICertificateParametersSegments()
{
    RegisterSegment(CHBCIBPDZertifikatssteuerung::kSegmentCode, 1, 300, &CHBCIBPDZertifikatssteuerung::Create);
}
