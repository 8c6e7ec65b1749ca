/*
 * Builds, copies and checks the HIUPA segment. Both constructors set up the five data elements as
 * fields and then register them through AddMembers, so a segment from Create or Clone points to
 * its own fields. The segment version decides which elements take part, and IsValid adds one value
 * check to the inherited ones.
 */
#include "CHBCIUPDAllgemein.h"

using namespace HBCIElementArgs;

CHBCIUPDAllgemein::CHBCIUPDAllgemein(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAntwortSegment(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, 5),
      fBenutzerkennung(this, kDE, kMandatory),
      fUPDVersion(this, kDE, kMandatory, 0, 3),
      fUPDVerwendung(this, kDE, kMandatory, 0, 1),
      fBenutzername(this, kDE, kOptional, 0, 35),
      fErweiterung(this, kDE, kOptional, 0, 2048)
{
    AddMembers();
}

CHBCIUPDAllgemein::CHBCIUPDAllgemein(const CHBCIUPDAllgemein& other)
    : CHBCIAntwortSegment(other),
      fBenutzerkennung(other.fBenutzerkennung),
      fUPDVersion(other.fUPDVersion),
      fUPDVerwendung(other.fUPDVerwendung),
      fBenutzername(other.fBenutzername),
      fErweiterung(other.fErweiterung)
{
    AddMembers();
}

CHBCIUPDAllgemein::~CHBCIUPDAllgemein() = default;

// A version 2 segment registers three elements, version 3 four and version 4 all five.
// Unregistered fields still exist as members.
void CHBCIUPDAllgemein::AddMembers()
{
    AddElement(&fBenutzerkennung);
    AddElement(&fUPDVersion);
    AddElement(&fUPDVerwendung);
    if (GetSegmentVersion() >= 3)
        AddElement(&fBenutzername);
    if (GetSegmentVersion() >= 4)
        AddElement(&fErweiterung);
}

CHBCISegment* CHBCIUPDAllgemein::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIUPDAllgemein(segmentVersion, parent);
}

CHBCISegment* CHBCIUPDAllgemein::Clone() const
{
    return new CHBCIUPDAllgemein(*this);
}


bool CHBCIUPDAllgemein::IsValid(bool checkFlag)
{
    bool valid = true;
    if (IsAvailable() && fUPDVerwendung.IsAvailable() && fUPDVerwendung.GetValue() > 1) {
        fUPDVerwendung.ReportElementError(HBCIElementErr::kValueNotAllowed, CStr255_AC("0, 1"),
                                          HBCIElementErr::kTextValueNotAllowed);
        valid = false;
    }
    // The base check stands left of && so that it still runs after a usage error.
    return CHBCIAntwortSegment::IsValid(checkFlag) && valid;
}
