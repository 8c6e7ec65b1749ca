/*
 * Common base for answers whose first own element is an order identification. A derived answer
 * passes the number of its further elements and adds them after this constructor has run, which
 * keeps the identification in front.
 */
#include "CHBCIAntwortAuftragIdentifikation.h"

using namespace HBCIElementArgs;

// One place is added for the identification itself: a derived answer that passes 2 reserves 3.
CHBCIAntwortAuftragIdentifikation::CHBCIAntwortAuftragIdentifikation(CHBCIElement* parent, int32_t elementType,
                                                                     int32_t status, const char* segmentCode,
                                                                     int32_t segmentVersion, int32_t memberCapacity)
    : CHBCIAntwortSegment(parent, elementType, status, segmentCode, segmentVersion, memberCapacity + 1),
      fAuftragsIdentifikation(this, kDE, kOptional, 0, 99)
{
    AddElement(&fAuftragsIdentifikation);
}

CHBCIAntwortAuftragIdentifikation::CHBCIAntwortAuftragIdentifikation(const CHBCIAntwortAuftragIdentifikation& other)
    : CHBCIAntwortSegment(other), fAuftragsIdentifikation(other.fAuftragsIdentifikation)
{
    // The copied element must name this copy as its parent, not the source segment.
    fAuftragsIdentifikation.SetParent(this);
    AddElement(&fAuftragsIdentifikation);
}

CHBCIAntwortAuftragIdentifikation::~CHBCIAntwortAuftragIdentifikation() = default;

void CHBCIAntwortAuftragIdentifikation::SetAuftragsIdentifikation(const CStr255_AC& identifikation)
{
    fAuftragsIdentifikation.SetValue(identifikation);
}
