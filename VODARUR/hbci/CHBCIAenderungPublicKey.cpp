/*
 * Builds the segment that hands over a customer key and reacts to the bank's answer to it. Both
 * constructors end in AddMembers, which links the member elements in order and lets the segment
 * version decide the layout. After sending, ReportExecutionStatus may switch the signature key on
 * the job's medium, steered by a flag that callers set on the segment.
 */
#include "CHBCIAenderungPublicKey.h"

#include "CHBCIInternSicherheitsMedium.h"
#include "CHBCIJobAccess.h"
#include "UHBCISegmentRegistration.h"

using namespace HBCIElementArgs;

namespace {
constexpr int32_t kNachrichtenartSchluessel = 2;
constexpr int32_t kFunktionUebermittlung = 112;
constexpr int32_t kSchluesselAktiviert = 5;
} // namespace

CHBCIAenderungPublicKey::CHBCIAenderungPublicKey(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAuftragsSegment(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, 6),
      fNachrichtenart(this, kDE, kMandatory, 0, 1),
      fFunktion(this, kDE, kMandatory, 0, 3),
      fSicherheitsprofil(this, kDEG, kMandatory),
      fSchluesselName(this, kDEG, kMandatory),
      fPublicKey(this, kDEG, kMandatory),
      fZertifikat(this, kDEG, kOptional)
{
    fNachrichtenart.SetValue(kNachrichtenartSchluessel);
    fFunktion.SetValue(kFunktionUebermittlung);
    AddMembers();
}

CHBCIAenderungPublicKey::CHBCIAenderungPublicKey(const CHBCIAenderungPublicKey& other)
    : CHBCIAuftragsSegment(other),
      fSignaturSchluesselWechsel(other.fSignaturSchluesselWechsel),
      fRefCon(other.fRefCon),
      fNachrichtenart(other.fNachrichtenart),
      fFunktion(other.fFunktion),
      fSicherheitsprofil(other.fSicherheitsprofil),
      fSchluesselName(other.fSchluesselName),
      fPublicKey(other.fPublicKey),
      fZertifikat(other.fZertifikat)
{
    // AddElement takes addresses, so the copy has to link its own members rather than those of
    // `other`.
    AddMembers();
}

CHBCIAenderungPublicKey::~CHBCIAenderungPublicKey() = default;

// Version 2 links five elements and version 3 six, with the profile between function and key name;
// the order of the calls matters.
void CHBCIAenderungPublicKey::AddMembers()
{
    AddElement(&fNachrichtenart);
    AddElement(&fFunktion);
    // Only FinTS 3.0 names the security profile; before it stays off the wire.
    if (GetSegmentVersion() >= 3)
        AddElement(&fSicherheitsprofil);
    else
        fSicherheitsprofil.SetParent(this);
    AddElement(&fSchluesselName);
    AddElement(&fPublicKey);
    AddElement(&fZertifikat);
}

CHBCISegment* CHBCIAenderungPublicKey::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIAenderungPublicKey(segmentVersion, parent);
}

CHBCISegment* CHBCIAenderungPublicKey::Clone() const
{
    return new CHBCIAenderungPublicKey(*this);
}

// The visitor is not called, so a pass over job segments does nothing here.
void CHBCIAenderungPublicKey::Accept(CHBCIAuftragsSegmentVisitor&) {}

void CHBCIAenderungPublicKey::ReportExecutionStatus(CHBCIJobAccess* job, int32_t errorCode)
{
    // The base class goes first, so the status tested next already reflects this report.
    CHBCIAuftragsSegment::ReportExecutionStatus(job, errorCode);
    if (!fSignaturSchluesselWechsel || job == nullptr || GetExecutionStatus() != HBCIExecutionStatus::kExecuted)
        return;
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = job->GetSicherheitsMedium();
    if (!medium)
        return;
    // Activation must precede the reset, which drops the new key that is to be activated.
    medium->ActivateNeuerKundenSignierSchluessel(kSchluesselAktiviert);
    medium->ResetNeuerKundenSignierSchluessel();
    medium->SetSignaturID(CStr255_AC("1"));
}

// Leaves fRefCon, fSignaturSchluesselWechsel and the certificate untouched; the caller sets them
// separately.
void CHBCIAenderungPublicKey::SetSchluessel(const CHBCISchluesselName& name, const CHBCIPublicKey& key)
{
    fSchluesselName.SetSchluesselName(name);
    fPublicKey = key;
}

void RegisterKeyChangeSegments()
{
    // One factory serves both versions, because the version passed to it selects the layout.
    RegisterSegment(HBCIAenderungPublicKeyCode::kAenderung, 2, 201, &CHBCIAenderungPublicKey::Create);
    RegisterSegment(HBCIAenderungPublicKeyCode::kAenderung, 3, 300, &CHBCIAenderungPublicKey::Create);
}
