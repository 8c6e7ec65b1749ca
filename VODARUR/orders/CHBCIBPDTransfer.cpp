/*
 * Keeps the purpose-line limit, text keys, item limit and lead times that a bank announces for
 * payment orders. The number members hang below the inherited parameter group fParameter, and the
 * getters read them straight from there, so nothing is cached. Constructing a member does not
 * place it in the group: a class must also add it, in wire order, once the members exist. Copies
 * follow the same path, since each copy needs its members tied to its own group and not to that of
 * the source.
 */
#include "CHBCIBPDTransfer.h"

using namespace HBCIElementArgs;

CHBCIBPDTransfer::CHBCIBPDTransfer(CHBCIElement* parent, int32_t elementType, int32_t status,
                                   const char* segmentCode, int32_t segmentVersion, bool withSicherheitsklasse,
                                   int32_t maxTextschluessel, int32_t parameterCapacity)
    : CHBCIBPDGeschaeftsVorfall(parent, elementType, status, segmentCode, segmentVersion, withSicherheitsklasse,
                                parameterCapacity),
      fMaxVerwendungszweckzeilen(&fParameter, kGE, kMandatory, 0, 2),
      fTextschluessel(&fParameter, 1, maxTextschluessel, new CHBCINumber(nullptr, kGE, kMandatory, 2, 2), 0),
      fMaxTextschluessel(maxTextschluessel)
{
}

// The line length is copied too, because a copy constructor that left it out would fall back to
// the default 27.
CHBCIBPDTransfer::CHBCIBPDTransfer(const CHBCIBPDTransfer& other)
    : CHBCIBPDGeschaeftsVorfall(other),
      fMaxVerwendungszweckzeilen(other.fMaxVerwendungszweckzeilen),
      fTextschluessel(other.fTextschluessel),
      fMaxTextschluessel(other.fMaxTextschluessel),
      fMaxCharsPerLine(other.fMaxCharsPerLine)
{
    // The copied members must name this object's fParameter as parent; a link to the source's
    // group would dangle once the source is destroyed.
    fMaxVerwendungszweckzeilen.SetParent(&fParameter);
    fTextschluessel.SetParent(&fParameter);
}

CHBCIBPDTransfer::~CHBCIBPDTransfer() = default;

// Masking to 16 bits turns the not-available mark INT32_MIN (0x80000000) into 0, so an absent
// limit reads as zero lines.
int16_t CHBCIBPDTransfer::GetMaxVerwendungszweckzeilen() const
{
    return static_cast<int16_t>(fMaxVerwendungszweckzeilen.GetValue() & 0xFFFF);
}

int16_t CHBCIBPDTransfer::GetMaxCharsPerVerwendungszweckzeile() const
{
    return fMaxCharsPerLine;
}

int32_t CHBCIBPDTransfer::GetTextschluessel(int32_t index) const
{
    // The list is 1-based, so index 0 is rejected like count + 1; an empty slot gives the same
    // mark as a bad index.
    if (index < 1 || index > fTextschluessel.GetCount() || fTextschluessel.At(index) == nullptr)
        return CHBCINumber::kNotAvailable;
    return fTextschluessel.At(index)->GetValue();
}

bool CHBCIBPDTransfer::IsTextschluesselListed(int32_t textschluessel) const
{
    for (int32_t index = 1; index <= GetTextschluesselCount(); ++index) {
        if (GetTextschluessel(index) == textschluessel)
            return true;
    }
    return false;
}

CHBCIBPDEinzelTransfer::CHBCIBPDEinzelTransfer(CHBCIElement* parent, int32_t elementType, int32_t status,
                                               const char* segmentCode, int32_t segmentVersion,
                                               bool withSicherheitsklasse, int32_t maxTextschluessel)
    : CHBCIBPDTransfer(parent, elementType, status, segmentCode, segmentVersion, withSicherheitsklasse,
                       maxTextschluessel, 2)
{
    // The base class was given a parameter capacity of 2, which matches the two members added
    // here; a third member needs a higher capacity.
    AddParameterMembers();
}

CHBCIBPDEinzelTransfer::CHBCIBPDEinzelTransfer(const CHBCIBPDEinzelTransfer& other) : CHBCIBPDTransfer(other)
{
    AddParameterMembers();
}

CHBCIBPDEinzelTransfer::~CHBCIBPDEinzelTransfer() = default;

void CHBCIBPDEinzelTransfer::AddParameterMembers()
{
    // The order of these two calls is the order of the fields in the segment.
    fParameter.AddElement(&fMaxVerwendungszweckzeilen);
    fParameter.AddElement(&fTextschluessel);
}

CHBCIBPDSammelTransfer::CHBCIBPDSammelTransfer(CHBCIElement* parent, int32_t elementType, int32_t status,
                                               const char* segmentCode, int32_t segmentVersion,
                                               bool withSicherheitsklasse, int32_t maxTextschluessel,
                                               int32_t parameterCapacity)
    : CHBCIBPDTransfer(parent, elementType, status, segmentCode, segmentVersion, withSicherheitsklasse,
                       maxTextschluessel, parameterCapacity),
      fMaxAnzahlCSaetze(&fParameter, kGE, kMandatory, 0, 6)
{
}

CHBCIBPDSammelTransfer::CHBCIBPDSammelTransfer(const CHBCIBPDSammelTransfer& other)
    : CHBCIBPDTransfer(other), fMaxAnzahlCSaetze(other.fMaxAnzahlCSaetze)
{
    fMaxAnzahlCSaetze.SetParent(&fParameter);
}

CHBCIBPDSammelTransfer::~CHBCIBPDSammelTransfer() = default;

int32_t CHBCIBPDSammelTransfer::GetMaxAnzahlCSaetze() const
{
    return fMaxAnzahlCSaetze.GetValue();
}

void CHBCIBPDSammelTransfer::SetMaxAnzahlCSaetze(int32_t value)
{
    fMaxAnzahlCSaetze.SetValue(value);
}

int32_t CHBCIBPDSammelTransfer::GetMaxAnzahlEinzelPosten() const
{
    const int32_t announced = GetMaxAnzahlCSaetze();
    // Absent (INT32_MIN) and 0 both lead to the default: 0 gives 995, while 500 stays 500.
    return announced > 0 ? announced : kHBCIDefaultMaxCSaetze;
}

CHBCIMinMaxVorlaufzeit::CHBCIMinMaxVorlaufzeit(CHBCIElement* parent, int32_t elementType, int32_t status,
                                               int32_t minDigits, int32_t maxDigits)
    : fMinVorlaufzeit(parent, elementType, status, minDigits, maxDigits),
      fMaxVorlaufzeit(parent, elementType, status, minDigits, maxDigits)
{
}

CHBCIMinMaxVorlaufzeit::CHBCIMinMaxVorlaufzeit(const CHBCIMinMaxVorlaufzeit& other, CHBCIElement* parent)
    : fMinVorlaufzeit(other.fMinVorlaufzeit), fMaxVorlaufzeit(other.fMaxVorlaufzeit)
{
    // Both numbers move to the parent handed in, because this mix-in is no element and has no
    // group of its own to offer.
    fMinVorlaufzeit.SetParent(parent);
    fMaxVorlaufzeit.SetParent(parent);
}

CHBCIMinMaxVorlaufzeit::~CHBCIMinMaxVorlaufzeit() = default;
