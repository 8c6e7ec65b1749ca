/*
 * Builds the binary payload of collective orders and holds the values of one dated collective
 * order in a stock answer. The national base keeps the ordering account beside the collector's
 * items. The file-based collector above it sends header, items and trailer through one temporary
 * stream and hands the bytes to its binary element. Subclasses supply header, trailer, their sizes
 * and that element, while BuildSammlerData fixes the order. The stock answer summary gives a
 * segment pointers to its own members.
 */
#include "CHBCISammlerAuftragDTA.h"

#include <cmath>

#include "HBCISecByteBlockStream.h"

using vodarur::DMYLong;

using namespace HBCIElementArgs;

namespace {

// The payload's bytes grow in steps of this size beyond the estimate.
constexpr int32_t kPayloadGrowStep = 1024;
// The length prefix of a binary element: "@" + up to 11 digits + "@".
constexpr int32_t kBinaryFrameSize = 13;

} // namespace

// The base gets room for one member more than the subclass asks for: the ordering account, which
// the subclass adds itself when the segment writes it.
CHBCISammlerAuftragNational::CHBCISammlerAuftragNational(CHBCIElement* parent, int32_t elementType, int32_t status,
                                                         const char* segmentCode, int32_t segmentVersion,
                                                         int32_t memberCapacity, bool writesKonto,
                                                         bool nationalOnly)
    : CHBCISammlerAuftrag(parent, elementType, status, segmentCode, segmentVersion, memberCapacity + 1),
      CHBCIAuftragsSegmentEigenkontoInternational(this, kDEG, kMandatory,
                                                  {.withUnterkonto = true,
                                                   .nationalOnly = nationalOnly,
                                                   .international = !nationalOnly,
                                                   .national = true}),
      fWritesKonto(writesKonto)
{
}

// The account is copied with this object as its new parent. It is not added to the element list
// here, so a subclass that writes it must do so in its own copy constructor.
CHBCISammlerAuftragNational::CHBCISammlerAuftragNational(const CHBCISammlerAuftragNational& other)
    : CHBCISammlerAuftrag(other), CHBCIAuftragsSegmentEigenkontoInternational(other, this),
      fWritesKonto(other.fWritesKonto)
{
}

CHBCISammlerAuftragNational::~CHBCISammlerAuftragNational() = default;

void CHBCISammlerAuftragNational::SetEigenkonto(const TKontoverbindungRec& konto)
{
    fEigenkonto.SetKontonummer(konto.kontonummer);
    fEigenkonto.SetKontountermerkmal(konto.unterkontomerkmal);
    fEigenkonto.SetCountryCode(konto.laenderkennzeichen);
    fEigenkonto.SetKreditinstitutsCode(konto.bankleitzahl);
}

// Shorthand for collectors whose own account is national only, without IBAN and BIC.
CHBCISammlerAuftragDTA::CHBCISammlerAuftragDTA(CHBCIElement* parent, int32_t elementType, int32_t status,
                                               const char* segmentCode, int32_t segmentVersion,
                                               int32_t memberCapacity, bool writesKonto)
    : CHBCISammlerAuftragDTA(parent, elementType, status, segmentCode, segmentVersion, memberCapacity, writesKonto,
                             true)
{
}

CHBCISammlerAuftragDTA::CHBCISammlerAuftragDTA(CHBCIElement* parent, int32_t elementType, int32_t status,
                                               const char* segmentCode, int32_t segmentVersion,
                                               int32_t memberCapacity, bool writesKonto, bool nationalOnly)
    : CHBCISammlerAuftragNational(parent, elementType, status, segmentCode, segmentVersion, memberCapacity,
                                  writesKonto, nationalOnly),
      fErstellungsDatum(DMYLong::Today())
{
}

CHBCISammlerAuftragDTA::CHBCISammlerAuftragDTA(const CHBCISammlerAuftragDTA& other)
    : CHBCISammlerAuftragNational(other), fErstellungsDatum(other.fErstellungsDatum)
{
}

CHBCISammlerAuftragDTA::~CHBCISammlerAuftragDTA() = default;

// The payload is rebuilt from the items on each call, so items changed afterwards do not show in
// it until the next call.
void CHBCISammlerAuftragDTA::BuildSammlerData()
{
    // The estimate sets the starting size; a low one costs extra growth steps of 1024 bytes.
    TempHBCISecByteBlockStream stream(GetApproxDataSize(), kPayloadGrowStep);
    if (GetEinzelPostenCount() > 0) {
        WriteHeader(stream);
        // One variable is passed by reference through all items, so an item can hand a position on
        // to the next; it starts at 0 for each build.
        int32_t lastDataPosition = 0;
        for (int32_t index = 1; index <= GetEinzelPostenCount(); ++index)
            GetEinzelPostenAt(index)->Write(stream, lastDataPosition);
        WriteTrailer(stream);
    }
    // Runs without items too, so that a payload from an earlier call is replaced by an empty one.
    GetSammler().SetBlock(stream.DetachSecByteBlock());
}

// With a header and a trailer of 128 bytes each this gives 128 + 128 + 13 = 269.
int32_t CHBCISammlerAuftragDTA::GetHeaderTrailerSize() const
{
    return GetHeaderSize() + GetTrailerSize() + kBinaryFrameSize;
}

CHBCIBestandSammelTerminElement::CHBCIBestandSammelTerminElement(CHBCIElement* parent, int32_t anzahlDigits)
    : fDatum1(parent, kDE, kMandatory),
      fDatum2(parent, kDE, kMandatory),
      fAnzahl(parent, kDE, kMandatory, 0, anzahlDigits),
      fSumme(parent, kDEG, kMandatory)
{
}

// The parent has to be passed in because this object is no element and cannot serve as one;
// without it the copied members would not belong to the new segment.
CHBCIBestandSammelTerminElement::CHBCIBestandSammelTerminElement(const CHBCIBestandSammelTerminElement& other,
                                                                 CHBCIElement* parent)
    : fDatum1(other.fDatum1), fDatum2(other.fDatum2), fAnzahl(other.fAnzahl), fSumme(other.fSumme)
{
    fDatum1.SetParent(parent);
    fDatum2.SetParent(parent);
    fAnzahl.SetParent(parent);
    fSumme.SetParent(parent);
}

// Assigns into the existing members, so pointers that a segment received through AddTo stay valid.
CHBCIBestandSammelTerminElement& CHBCIBestandSammelTerminElement::operator=(
    const CHBCIBestandSammelTerminElement& other)
{
    fDatum1.SetDate(other.fDatum1);
    fDatum2.SetDate(other.fDatum2);
    fAnzahl.SetValue(other.fAnzahl.GetValue());
    fSumme = other.fSumme;
    return *this;
}

CHBCIBestandSammelTerminElement::~CHBCIBestandSammelTerminElement() = default;

// The segment gets the addresses of the members, so this object must live as long as the segment
// uses them. The call order is the order of the members in the segment.
void CHBCIBestandSammelTerminElement::AddTo(CHBCIMVEElement& segment)
{
    segment.AddElement(&fDatum1);
    segment.AddElement(&fDatum2);
    segment.AddElement(&fAnzahl);
    segment.AddElement(&fSumme);
}

// Amounts are compared as rounded cents: 0.1 + 0.2 and 0.3 both give 30 and count as the same,
// though the doubles differ.
bool CHBCIBestandSammelTerminElement::IsSame(const CHBCIBestandSammelTerminElement& other, bool& same) const
{
    same = fAnzahl.GetValue() == other.fAnzahl.GetValue() && fDatum1.GetLong() == other.fDatum1.GetLong() &&
           fDatum2.GetLong() == other.fDatum2.GetLong() &&
           std::llround(fSumme.fWert.GetValue() * 100.0) == std::llround(other.fSumme.fWert.GetValue() * 100.0) &&
           fSumme.fWaehrung.GetValue() == other.fSumme.fWaehrung.GetValue();
    return same;
}
