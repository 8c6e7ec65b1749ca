/*
 * Copies the key name, signature id, control reference and signature value out of a finished
 * signature into one storable segment. The registry entry made at the end lets the segment be
 * created by code and version, SetSignatur then fills it, and Clone duplicates it through the copy
 * constructor.
 */
#include "CHBCIInternSignatureSegment.h"

#include "CException_AC.h"
#include "CHBCISignature.h"
#include "UHBCISegmentRegistration.h"

using namespace HBCIElementArgs;

CHBCIInternSignatureSegment::CHBCIInternSignatureSegment(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCISegment(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, 4),
      fSicherheitskontrollReferenz(this, kDE, kMandatory, 0, 14),
      fValidierungsresultat(this, kDE, kOptional, 0, 512, false),
      fSchluesselName(this, kDEG, kMandatory),
      fSicherheitsreferenzNummer(this, kDE, kMandatory, 0, 16)
{
    AddMembers();
}

CHBCIInternSignatureSegment::CHBCIInternSignatureSegment(const CHBCIInternSignatureSegment& other)
    : CHBCISegment(other),
      fSicherheitskontrollReferenz(other.fSicherheitskontrollReferenz),
      fValidierungsresultat(other.fValidierungsresultat),
      fSchluesselName(other.fSchluesselName),
      fSicherheitsreferenzNummer(other.fSicherheitsreferenzNummer)
{
    // AddElement takes addresses of this object's own fields, so a copy has to enter its elements
    // itself; pointers taken over from the other object would lead into that one.
    AddMembers();
}

CHBCIInternSignatureSegment::~CHBCIInternSignatureSegment() = default;

void CHBCIInternSignatureSegment::AddMembers()
{
    AddElement(&fSicherheitskontrollReferenz);
    AddElement(&fValidierungsresultat);
    AddElement(&fSchluesselName);
    AddElement(&fSicherheitsreferenzNummer);
}

CHBCISegment* CHBCIInternSignatureSegment::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIInternSignatureSegment(segmentVersion, parent);
}

CHBCISegment* CHBCIInternSignatureSegment::Clone() const
{
    return new CHBCIInternSignatureSegment(*this);
}

void CHBCIInternSignatureSegment::SetSignatur(const CHBCISignature& signature)
{
    const CHBCISignatureHeader* header = signature.GetSignatureHeader();
    const CHBCISignatureFooter* footer = signature.GetSignatureFooter();
    // Both parts are checked before the first field is written, so a signature lacking one throws
    // and leaves this segment as it was.
    if (header == nullptr || footer == nullptr)
        ThrowACError(ACErr::kAssertion);
    fSicherheitskontrollReferenz.SetValue(footer->fSicherheitskontrollReferenz.GetValue());
    fValidierungsresultat.SetBlockCopy(footer->fValidierungsresultat.GetBlock());
    fSchluesselName.SetSchluesselName(header->fSchluesselName);
    fSicherheitsreferenzNummer.SetValue(header->fSicherheitsreferenzNummer.GetValue());
}

void RegisterInternSignatureSegments()
{
    // Create is static because the registry gets it as a plain function pointer and has no object
    // to call it on.
    RegisterSegment(HBCIInternSignatureCode::kSignatur, 1, 300, &CHBCIInternSignatureSegment::Create);
}
