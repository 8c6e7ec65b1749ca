/*
 * Builds the two segments of a public key exchange: the request a customer sends and the answer
 * that carries the bank's key. Both keep their data elements as ordinary members and hand the
 * elements' addresses to the segment base in AddMembers, where the call order sets the element
 * order. RegisterPublicKeySegments enters the Create functions in the segment registry under their
 * code and version.
 */
#include "CHBCIAnforderungPublicKey.h"

#include "UHBCISegmentRegistration.h"

using namespace HBCIElementArgs;

namespace {
constexpr int32_t kNachrichtenartAnforderung = 2;
constexpr int32_t kFunktionSchluesselAnforderung = 124;
} // namespace

CHBCIAnforderungPublicKey::CHBCIAnforderungPublicKey(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAuftragsSegment(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, 5),
      fNachrichtenart(this, kDE, kMandatory, 0, 1),
      fFunktion(this, kDE, kMandatory, 0, 3),
      fSicherheitsprofil(this, kDEG, kMandatory),
      fSchluesselName(this, kDEG, kMandatory),
      fZertifikat(this, kDEG, kOptional)
{
    // Both values are fixed for this kind of request and are therefore preset; the copy
    // constructor takes them from its source instead.
    fNachrichtenart.SetValue(kNachrichtenartAnforderung);
    fFunktion.SetValue(kFunktionSchluesselAnforderung);
    AddMembers();
}

CHBCIAnforderungPublicKey::CHBCIAnforderungPublicKey(const CHBCIAnforderungPublicKey& other)
    : CHBCIAuftragsSegment(other),
      fNachrichtenart(other.fNachrichtenart),
      fFunktion(other.fFunktion),
      fSicherheitsprofil(other.fSicherheitsprofil),
      fSchluesselName(other.fSchluesselName),
      fZertifikat(other.fZertifikat)
{
    // The registered addresses must be those of the copy's own members, so the copy goes through
    // AddMembers just like a newly built segment.
    AddMembers();
}

CHBCIAnforderungPublicKey::~CHBCIAnforderungPublicKey() = default;

// Called from the constructor bodies, when the base already knows the segment version. Version 3
// fills the five places reserved there, version 2 only four.
void CHBCIAnforderungPublicKey::AddMembers()
{
    AddElement(&fNachrichtenart);
    AddElement(&fFunktion);
    // Only FinTS 3.0 names the security profile; before it stays off the wire.
    if (GetSegmentVersion() >= 3)
        AddElement(&fSicherheitsprofil);
    else
        fSicherheitsprofil.SetParent(this);
    AddElement(&fSchluesselName);
    AddElement(&fZertifikat);
}

CHBCISegment* CHBCIAnforderungPublicKey::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIAnforderungPublicKey(segmentVersion, parent);
}

CHBCISegment* CHBCIAnforderungPublicKey::Clone() const
{
    return new CHBCIAnforderungPublicKey(*this);
}

// Does nothing with the visitor, so a visitor gets no callback from this segment.
void CHBCIAnforderungPublicKey::Accept(CHBCIAuftragsSegmentVisitor&) {}

CHBCIUebermittlungPublicKey::CHBCIUebermittlungPublicKey(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAntwortSegment(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, 7),
      fNachrichtenart(this, kDE, kMandatory, 0, 1),
      fDialogID(this, kDE, kMandatory),
      fNachrichtennummer(this, kDE, kMandatory, 0, 4),
      fFunktion(this, kDE, kMandatory, 0, 3),
      fSchluesselName(this, kDEG, kMandatory),
      fPublicKey(this, kDEG, kMandatory),
      fZertifikat(this, kDEG, kOptional)
{
    AddMembers();
}

CHBCIUebermittlungPublicKey::CHBCIUebermittlungPublicKey(const CHBCIUebermittlungPublicKey& other)
    : CHBCIAntwortSegment(other),
      fNachrichtenart(other.fNachrichtenart),
      fDialogID(other.fDialogID),
      fNachrichtennummer(other.fNachrichtennummer),
      fFunktion(other.fFunktion),
      fSchluesselName(other.fSchluesselName),
      fPublicKey(other.fPublicKey),
      fZertifikat(other.fZertifikat)
{
    AddMembers();
}

CHBCIUebermittlungPublicKey::~CHBCIUebermittlungPublicKey() = default;

// Unlike in the request, the element order does not depend on the segment version; the seven
// elements match the capacity given to the base.
void CHBCIUebermittlungPublicKey::AddMembers()
{
    AddElement(&fNachrichtenart);
    AddElement(&fDialogID);
    AddElement(&fNachrichtennummer);
    AddElement(&fFunktion);
    AddElement(&fSchluesselName);
    AddElement(&fPublicKey);
    AddElement(&fZertifikat);
}

CHBCISegment* CHBCIUebermittlungPublicKey::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIUebermittlungPublicKey(segmentVersion, parent);
}

CHBCISegment* CHBCIUebermittlungPublicKey::Clone() const
{
    return new CHBCIUebermittlungPublicKey(*this);
}

bool CHBCIUebermittlungPublicKey::IsSignaturSchluessel() const
{
    // The key type is read from the key name, not from the key itself; any value other than 'S'
    // gives false.
    return fSchluesselName.fSchluesselArt.GetValue() == 'S';
}

void RegisterPublicKeySegments()
{
    // Each segment version needs its own entry although one Create serves both: version 2 goes
    // with 201, version 3 with 300.
    RegisterSegment(HBCIPublicKeyCode::kAnforderung, 2, 201, &CHBCIAnforderungPublicKey::Create);
    RegisterSegment(HBCIPublicKeyCode::kAnforderung, 3, 300, &CHBCIAnforderungPublicKey::Create);
    RegisterSegment(HBCIPublicKeyCode::kUebermittlung, 2, 201, &CHBCIUebermittlungPublicKey::Create);
    RegisterSegment(HBCIPublicKeyCode::kUebermittlung, 3, 300, &CHBCIUebermittlungPublicKey::Create);
}
