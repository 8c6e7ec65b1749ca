/*
 * Builds the key-lock request and its confirmation as segments made of member elements, and makes
 * both known to the segment registry. Each constructor creates its elements as members and then
 * hands their addresses to the base through AddMembers, so the element list points into the object
 * itself. A request gets its fixed values on construction and the details of the lock from
 * SetSperre. The confirmation has no such setter, and its constructor presets no values.
 */
#include "CHBCISchluesselSperrung.h"

#include "UHBCISegmentRegistration.h"

using vodarur::DMYLong;
using vodarur::TimeLong;

using namespace HBCIElementArgs;

namespace {
constexpr int32_t kNachrichtenartSchluesselSchluesselSperrung = 2;
constexpr int32_t kFunktionSperrung = 130;
constexpr const char* kQualifierSperrzeit = "6";
} // namespace

CHBCISchluesselSperrung::CHBCISchluesselSperrung(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAuftragsSegment(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, 7),
      fNachrichtenart(this, kDE, kMandatory, 0, 1),
      fFunktion(this, kDE, kMandatory, 0, 3),
      fSicherheitsprofil(this, kDEG, kMandatory),
      fSchluesselName(this, kDEG, kMandatory),
      fSperrgrund(this, kDE, kMandatory, 0, 3),
      fSperrdatum(this, kDEG, kOptional),
      fZertifikat(this, kDEG, kOptional)
{
    // Set here rather than in SetSperre, so a request made through Create carries 2 and 130 from
    // the start. The copy constructor takes them over from its source instead.
    fNachrichtenart.SetValue(kNachrichtenartSchluesselSchluesselSperrung);
    fFunktion.SetValue(kFunktionSperrung);
    AddMembers();
}

CHBCISchluesselSperrung::CHBCISchluesselSperrung(const CHBCISchluesselSperrung& other)
    : CHBCIAuftragsSegment(other),
      fNachrichtenart(other.fNachrichtenart),
      fFunktion(other.fFunktion),
      fSicherheitsprofil(other.fSicherheitsprofil),
      fSchluesselName(other.fSchluesselName),
      fSperrgrund(other.fSperrgrund),
      fSperrdatum(other.fSperrdatum),
      fZertifikat(other.fZertifikat)
{
    // The copy has to register its own members; pointers to those of the source would dangle once
    // the source is destroyed.
    AddMembers();
}

CHBCISchluesselSperrung::~CHBCISchluesselSperrung() = default;

// The order of the calls fixes the order of the elements. Version 2 registers six elements and
// version 3 seven, with the profile in third place. Below version 3 the profile is still a live
// member that SetSperre fills, so it is given its parent directly.
void CHBCISchluesselSperrung::AddMembers()
{
    AddElement(&fNachrichtenart);
    AddElement(&fFunktion);
    // Only FinTS 3.0 names the security profile; before it stays off the wire.
    if (GetSegmentVersion() >= 3)
        AddElement(&fSicherheitsprofil);
    else
        fSicherheitsprofil.SetParent(this);
    AddElement(&fSchluesselName);
    AddElement(&fSperrgrund);
    AddElement(&fSperrdatum);
    AddElement(&fZertifikat);
}

CHBCISegment* CHBCISchluesselSperrung::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCISchluesselSperrung(segmentVersion, parent);
}

CHBCISegment* CHBCISchluesselSperrung::Clone() const
{
    return new CHBCISchluesselSperrung(*this);
}

// A visitor gets no callback from this segment.
void CHBCISchluesselSperrung::Accept(CHBCIAuftragsSegmentVisitor&) {}

// Nothing is checked here, neither the reason nor the version. An absent date or time leaves the
// earlier content of fSperrdatum as it is, so a second call without them does not clear the first
// one's values.
void CHBCISchluesselSperrung::SetSperre(const CStr255_AC& verfahren, int32_t verfahrenVersion,
                                        const CHBCISchluesselName& name, const char* sperrgrund,
                                        std::optional<DMYLong> datum, std::optional<TimeLong> zeit)
{
    fSicherheitsprofil.fVerfahren.SetValue(verfahren.Pascal());
    fSicherheitsprofil.fVersion.SetValue(verfahrenVersion);
    fSchluesselName.SetSchluesselName(name);
    fSperrgrund.SetValue(CStr255_AC(sperrgrund).Pascal());
    if (datum)
        fSperrdatum.fDatum.SetDate(*datum);
    if (zeit)
        fSperrdatum.fZeit.SetTime(*zeit);
    // Either value is enough: with only a time, the qualifier "6" and the time are set and the
    // date is left alone. With neither, no qualifier is written, since it alone would give the
    // optional group content.
    if (datum || zeit)
        fSperrdatum.fQualifier.SetValue(CStr255_AC(kQualifierSperrzeit).Pascal());
}

CHBCIBestaetigungSchluesselSperre::CHBCIBestaetigungSchluesselSperre(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAntwortSegment(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, 8),
      fNachrichtenart(this, kDE, kMandatory, 0, 1),
      fDialogID(this, kDE, kMandatory),
      fNachrichtennummer(this, kDE, kMandatory, 0, 4),
      fFunktion(this, kDE, kMandatory, 0, 3),
      fSchluesselName(this, kDEG, kMandatory),
      fSperrgrund(this, kDE, kMandatory, 0, 3),
      fSperrdatum(this, kDEG, kMandatory),
      fZertifikat(this, kDEG, kOptional)
{
    AddMembers();
}

CHBCIBestaetigungSchluesselSperre::CHBCIBestaetigungSchluesselSperre(const CHBCIBestaetigungSchluesselSperre& other)
    : CHBCIAntwortSegment(other),
      fNachrichtenart(other.fNachrichtenart),
      fDialogID(other.fDialogID),
      fNachrichtennummer(other.fNachrichtennummer),
      fFunktion(other.fFunktion),
      fSchluesselName(other.fSchluesselName),
      fSperrgrund(other.fSperrgrund),
      fSperrdatum(other.fSperrdatum),
      fZertifikat(other.fZertifikat)
{
    AddMembers();
}

CHBCIBestaetigungSchluesselSperre::~CHBCIBestaetigungSchluesselSperre() = default;

// Unlike the request, the confirmation has the same eight elements in both versions, so there is
// no version test.
void CHBCIBestaetigungSchluesselSperre::AddMembers()
{
    AddElement(&fNachrichtenart);
    AddElement(&fDialogID);
    AddElement(&fNachrichtennummer);
    AddElement(&fFunktion);
    AddElement(&fSchluesselName);
    AddElement(&fSperrgrund);
    AddElement(&fSperrdatum);
    AddElement(&fZertifikat);
}

CHBCISegment* CHBCIBestaetigungSchluesselSperre::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIBestaetigungSchluesselSperre(segmentVersion, parent);
}

CHBCISegment* CHBCIBestaetigungSchluesselSperre::Clone() const
{
    return new CHBCIBestaetigungSchluesselSperre(*this);
}

// Both versions of a code share one Create function; the segment version passed to it makes the
// difference. A further version needs its own entry here.
void RegisterKeyLockSegments()
{
    RegisterSegment(HBCISchluesselSperreCode::kSperrung, 2, 201, &CHBCISchluesselSperrung::Create);
    RegisterSegment(HBCISchluesselSperreCode::kSperrung, 3, 300, &CHBCISchluesselSperrung::Create);
    RegisterSegment(HBCISchluesselSperreCode::kBestaetigung, 2, 201, &CHBCIBestaetigungSchluesselSperre::Create);
    RegisterSegment(HBCISchluesselSperreCode::kBestaetigung, 3, 300, &CHBCIBestaetigungSchluesselSperre::Create);
}
