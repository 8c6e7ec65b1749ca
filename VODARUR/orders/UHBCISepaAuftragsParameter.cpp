/*
 * Answers what a bank's SEPA parameter segments permit: pain formats, purpose codes, purpose line
 * length and lead times of direct debits. The parameter classes forward their questions to shared
 * rules, which use the segment's own format list where it has entries and otherwise the HISPAS
 * segment found through the owner. Lead times come either in an old form with four fixed numbers
 * or in a new form with lists of scored entries; a calculator picks the form by segment version.
 * The kernel entries at the end look up the parameter segment for an order code and find its
 * abilities by dynamic_cast, with a fallback for each answer.
 */
#include "UHBCISepaAuftragsParameter.h"

#include <string_view>

#include "CHBCIBPDListElementList.h"
#include "KernelEntry.h"
#include "UHBCISepaPainDocumentCreator.h"

using namespace HBCIElementArgs;

// ---- mix-ins

CHBCISepaPainFormate::CHBCISepaPainFormate(CHBCIElement* parent) : fPainFormate(parent, 9) {}

// The mix-in hands the parent on to its list and keeps no pointer of its own, so a copy needs the
// new owner as a second argument; `other` alone would not tell it which group the list now belongs
// to.
CHBCISepaPainFormate::CHBCISepaPainFormate(const CHBCISepaPainFormate& other, CHBCIElement* parent)
    : fPainFormate(other.fPainFormate)
{
    // The copied list must hang under the group of the new segment and not under that of the
    // segment it was copied from, which may be destroyed earlier.
    fPainFormate.SetParent(parent);
}

CHBCISepaPainFormate::~CHBCISepaPainFormate() = default;

CHBCISepaPurposeCodesAndPainFormat::CHBCISepaPurposeCodesAndPainFormat(CHBCIElement* parent)
    : CHBCISepaPainFormate(parent), fPurposeCodes(parent, 0, 999, new CHBCIString(nullptr, kGE, kOptional, 0, 99), 0)
{
}

// Copies both lists for a new owner: the base constructor rebinds the formats, the body below the
// purpose codes.
CHBCISepaPurposeCodesAndPainFormat::CHBCISepaPurposeCodesAndPainFormat(const CHBCISepaPurposeCodesAndPainFormat& other,
                                                                       CHBCIElement* parent)
    : CHBCISepaPainFormate(other, parent), fPurposeCodes(other.fPurposeCodes)
{
    fPurposeCodes.SetParent(parent);
}

CHBCISepaPurposeCodesAndPainFormat::~CHBCISepaPurposeCodesAndPainFormat() = default;

// Tells whether the bank accepts a purpose code. The list is a restriction only when it has
// entries: with no entries every code passes, with the entries "AAAA" and "BBBB" the code "CCCC"
// is refused. An empty `code` gets no special treatment here; the kernel entry accepts it before
// it gets this far.
bool CHBCISepaPurposeCodesAndPainFormat::IsPurposeCodeAllowed(const CStr255_AC& code) const
{
    if (fPurposeCodes.GetCount() == 0)
        return true;
    // The list counts from 1, so the last valid index is GetCount() itself.
    for (int32_t index = 1; index <= fPurposeCodes.GetCount(); ++index) {
        const CHBCIString* entry = fPurposeCodes.At(index);
        if (entry != nullptr && entry->GetValue() == code)
            return true;
    }
    return false;
}

// ---- shared rules

namespace HBCISepaParameterRules {

// The HISPAS segment is searched through the owner of `segment`, so the answer depends on which
// parameter list the segment sits in. The result can be null, and each caller in this namespace
// has to provide for that.
const CHBCIBPDSepaKontoverbindungAnfordern* FindHISPAS(const CHBCIBPDSegment& segment)
{
    return FindSepaKontoverbindungParameter(segment.GetOwner());
}

// Gives the segment's own format list, or null when its class has none or when the list is empty.
// Treating both cases alike is what makes an empty list fall back to HISPAS instead of meaning
// that no format is supported.
const CHBCISepaDatenformatList* OwnFormate(const CHBCIBPDSegment& segment)
{
    // A cross cast: the mix-in is no base of CHBCIBPDSegment, so only the dynamic type of the
    // segment can tell whether it is there.
    const auto* own = dynamic_cast<const CHBCISepaPainFormate*>(&segment);
    return own != nullptr && own->fPainFormate.GetCount() > 0 ? &own->fPainFormate : nullptr;
}

// Picks the best format of one source; the two sources are never merged. Once the own list has an
// entry, HISPAS is not asked, even if the own list yields nothing for the wanted direction. Null
// when there is neither an own list nor a HISPAS segment.
const CHBCIText* GetPainFormat(const CHBCIBPDSegment& segment, bool ueberweisung)
{
    if (const CHBCISepaDatenformatList* own = OwnFormate(segment))
        return ueberweisung ? own->GetBestUeberweisungsFormat() : own->GetBestLastschriftFormat();
    const CHBCIBPDSepaKontoverbindungAnfordern* hispas = FindHISPAS(segment);
    if (hispas == nullptr)
        return nullptr;
    return ueberweisung ? hispas->GetBestUeberweisungsFormat() : hispas->GetBestLastschriftFormat();
}

// Only HISPAS decides this, even for segments with their own format list. Without HISPAS
// structured purposes count as not allowed.
bool IsStrukturierterVerwendungszweckErlaubt(const CHBCIBPDSegment& segment)
{
    const CHBCIBPDSepaKontoverbindungAnfordern* hispas = FindHISPAS(segment);
    return hispas != nullptr && hispas->IsStrukturierterVerwendungszweckErlaubt();
}

// Takes ownership of the raw pointer from GetDefaultPainSchemaFile, so the caller's unique_ptr
// frees it. It depends on the direction alone and needs no bank parameters.
std::unique_ptr<CHBCIText> GetDefaultSchemaFile(bool ueberweisung)
{
    return std::unique_ptr<CHBCIText>(GetDefaultPainSchemaFile(ueberweisung));
}

// Follows the same precedence as GetPainFormat, so the list offered and the best format come from
// the same source. Without any source `formats` stays as the caller passed it; it is not cleared
// here.
void CopyPainFormate(const CHBCIBPDSegment& segment, bool ueberweisung, std::vector<CStr255_AC>& formats)
{
    if (const CHBCISepaDatenformatList* own = OwnFormate(segment)) {
        if (ueberweisung)
            own->CopyUeberweisungsFormate(formats);
        else
            own->CopyLastschriftFormate(formats);
        // Ends here so that the formats of HISPAS are not added to those of the segment.
        return;
    }
    const CHBCIBPDSepaKontoverbindungAnfordern* hispas = FindHISPAS(segment);
    if (hispas == nullptr)
        return;
    if (ueberweisung)
        hispas->CopyUeberweisungsFormate(formats);
    else
        hispas->CopyLastschriftFormate(formats);
}

// The usable length of the purpose line: the full SEPA length less the characters the bank
// reserves for itself. With 20 reserved characters the result is kHBCISepaVerwendungszweckLaenge -
// 20; without HISPAS, or where it gives no number, the full length applies.
int16_t GetMaxCharsPerVerwendungszweckzeile(const CHBCIBPDSegment& segment)
{
    const CHBCIBPDSepaKontoverbindungAnfordern* hispas = FindHISPAS(segment);
    // kNotAvailable marks a missing number and must be caught before the subtraction, where it
    // would be taken for a count of characters.
    if (hispas == nullptr || hispas->GetReservierteVerwendungszweckZeichen() == CHBCINumber::kNotAvailable)
        return kHBCISepaVerwendungszweckLaenge;
    return static_cast<int16_t>(kHBCISepaVerwendungszweckLaenge - hispas->GetReservierteVerwendungszweckZeichen());
}

// The question only makes sense for debits, so transfers are answered with false without a lookup.
// For debits HISPAS alone decides; a format list in the segment itself is not consulted.
bool IsPain00800102Supported(const CHBCIBPDSegment& segment, bool ueberweisung)
{
    if (ueberweisung)
        return false;
    const CHBCIBPDSepaKontoverbindungAnfordern* hispas = FindHISPAS(segment);
    return hispas != nullptr && hispas->HasLastschrift00800102();
}

} // namespace HBCISepaParameterRules

// Defines the four methods that the parameter classes share. The classes descend from different
// bases, so the bodies are generated for each instead of inherited. `Class` must have
// fUeberweisung and convert to CHBCIBPDSegment. The namespace qualifier is needed: inside a member
// function the plain name would find the method itself and not the shared rule.
#define HBCI_DEFINE_SEPA_PARAMETER_RULES(Class)                                                                  \
    const CHBCIText* Class::GetPainFormat() const                                                                \
    {                                                                                                            \
        return HBCISepaParameterRules::GetPainFormat(*this, fUeberweisung);                                      \
    }                                                                                                            \
    bool Class::IsStrukturierterVerwendungszweckErlaubt() const                                                  \
    {                                                                                                            \
        return HBCISepaParameterRules::IsStrukturierterVerwendungszweckErlaubt(*this);                           \
    }                                                                                                            \
    std::unique_ptr<CHBCIText> Class::GetDefaultSchemaFile() const                                               \
    {                                                                                                            \
        return HBCISepaParameterRules::GetDefaultSchemaFile(fUeberweisung);                                      \
    }                                                                                                            \
    void Class::CopyPainFormate(std::vector<CStr255_AC>& formats) const                                          \
    {                                                                                                            \
        HBCISepaParameterRules::CopyPainFormate(*this, fUeberweisung, formats);                                  \
    }

// ---- parameter classes

CHBCIBPDSepaGeschaeftsVorfall::CHBCIBPDSepaGeschaeftsVorfall(CHBCIElement* parent, int32_t elementType,
                                                             int32_t status, const char* segmentCode,
                                                             int32_t segmentVersion, bool withSicherheitsklasse,
                                                             int32_t parameterCapacity, bool ueberweisung)
    : CHBCIBPDGeschaeftsVorfall(parent, elementType, status, segmentCode, segmentVersion, withSicherheitsklasse,
                                parameterCapacity),
      fUeberweisung(ueberweisung)
{
}

CHBCIBPDSepaGeschaeftsVorfall::CHBCIBPDSepaGeschaeftsVorfall(const CHBCIBPDSepaGeschaeftsVorfall& other) = default;

CHBCIBPDSepaGeschaeftsVorfall::~CHBCIBPDSepaGeschaeftsVorfall() = default;

HBCI_DEFINE_SEPA_PARAMETER_RULES(CHBCIBPDSepaGeschaeftsVorfall)

CHBCIBPDSepaEinzelTransfer::CHBCIBPDSepaEinzelTransfer(CHBCIElement* parent, int32_t elementType, int32_t status,
                                                       const char* segmentCode, int32_t segmentVersion,
                                                       bool withSicherheitsklasse, int32_t parameterCapacity,
                                                       bool ueberweisung)
    : CHBCIBPDTransfer(parent, elementType, status, segmentCode, segmentVersion, withSicherheitsklasse, 1,
                       parameterCapacity),
      fUeberweisung(ueberweisung)
{
    // SEPA has one purpose text instead of several DTAUS lines, so the line count is fixed at 1
    // here. GetMaxCharsPerVerwendungszweckzeile starts from the same constant but does not read
    // fMaxCharsPerLine; it also subtracts the characters reserved in HISPAS.
    fMaxVerwendungszweckzeilen.SetValue(1);
    fMaxCharsPerLine = kHBCISepaVerwendungszweckLaenge;
}

CHBCIBPDSepaEinzelTransfer::CHBCIBPDSepaEinzelTransfer(const CHBCIBPDSepaEinzelTransfer& other) = default;

CHBCIBPDSepaEinzelTransfer::~CHBCIBPDSepaEinzelTransfer() = default;

HBCI_DEFINE_SEPA_PARAMETER_RULES(CHBCIBPDSepaEinzelTransfer)

int16_t CHBCIBPDSepaEinzelTransfer::GetMaxCharsPerVerwendungszweckzeile() const
{
    return HBCISepaParameterRules::GetMaxCharsPerVerwendungszweckzeile(*this);
}

bool CHBCIBPDSepaEinzelTransfer::IsPain00800102Supported() const
{
    return HBCISepaParameterRules::IsPain00800102Supported(*this, fUeberweisung);
}

// The capacity 2 passed to the base matches the two elements that AddPurposeCodesAndPainFormate
// puts into fParameter. The lists get fParameter as parent and not the segment, because they are
// part of the parameter group.
CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat::CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat(
    CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode, int32_t segmentVersion,
    bool withSicherheitsklasse, bool ueberweisung)
    : CHBCIBPDSepaEinzelTransfer(parent, elementType, status, segmentCode, segmentVersion, withSicherheitsklasse, 2,
                                 ueberweisung),
      CHBCISepaPurposeCodesAndPainFormat(&fParameter)
{
}

// The second argument is the fParameter of the new object. Passing the one of `other` would tie
// the copied lists to the source segment.
CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat::CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat(
    const CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat& other)
    : CHBCIBPDSepaEinzelTransfer(other), CHBCISepaPurposeCodesAndPainFormat(other, &fParameter)
{
}

CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat::~CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat() =
    default;

// Puts the lists into the parameter group. HBCI identifies elements by position, so the purpose
// codes have to stay before the formats. Neither constructor above calls this; until it is called
// the lists exist but are not part of the group.
void CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat::AddPurposeCodesAndPainFormate()
{
    fParameter.AddElement(&fPurposeCodes);
    fParameter.AddElement(&fPainFormate);
}

CHBCIBPDSepaSammelTransfer::CHBCIBPDSepaSammelTransfer(CHBCIElement* parent, int32_t elementType, int32_t status,
                                                       const char* segmentCode, int32_t segmentVersion,
                                                       bool withSicherheitsklasse, int32_t parameterCapacity,
                                                       bool ueberweisung)
    : CHBCIBPDSammelTransfer(parent, elementType, status, segmentCode, segmentVersion, withSicherheitsklasse, 1,
                             parameterCapacity),
      fSummenfeldBenoetigt(&fParameter, kGE, kMandatory),
      fEinzelbuchungErlaubt(&fParameter, kGE, kMandatory),
      fUeberweisung(ueberweisung)
{
    // As for single orders, one purpose line of the full SEPA length is preset.
    fMaxVerwendungszweckzeilen.SetValue(1);
    fMaxCharsPerLine = kHBCISepaVerwendungszweckLaenge;
}

// The two flags are members of this class and come over with the copy, but their parent must be
// the parameter group of the new segment, which is set in the body.
CHBCIBPDSepaSammelTransfer::CHBCIBPDSepaSammelTransfer(const CHBCIBPDSepaSammelTransfer& other)
    : CHBCIBPDSammelTransfer(other),
      fSummenfeldBenoetigt(other.fSummenfeldBenoetigt),
      fEinzelbuchungErlaubt(other.fEinzelbuchungErlaubt),
      fUeberweisung(other.fUeberweisung)
{
    fSummenfeldBenoetigt.SetParent(&fParameter);
    fEinzelbuchungErlaubt.SetParent(&fParameter);
}

CHBCIBPDSepaSammelTransfer::~CHBCIBPDSepaSammelTransfer() = default;

HBCI_DEFINE_SEPA_PARAMETER_RULES(CHBCIBPDSepaSammelTransfer)

int16_t CHBCIBPDSepaSammelTransfer::GetMaxCharsPerVerwendungszweckzeile() const
{
    return HBCISepaParameterRules::GetMaxCharsPerVerwendungszweckzeile(*this);
}

bool CHBCIBPDSepaSammelTransfer::IsPain00800102Supported() const
{
    return HBCISepaParameterRules::IsPain00800102Supported(*this, fUeberweisung);
}

// Only an explicit 'J' allows single booking. A missing value and any other letter both mean no,
// so the bank has to grant it.
bool CHBCIBPDSepaSammelTransfer::IsEinzelbuchungErlaubt() const
{
    return fEinzelbuchungErlaubt.IsAvailable() && fEinzelbuchungErlaubt.GetValue() == 'J';
}

// Adds the three elements common to collective orders in their order within the group: maximum
// number of items, then the two flags. As with the purpose codes, the constructors leave this call
// to others, which allows a class to place further elements before or after them.
void CHBCIBPDSepaSammelTransfer::AddSammelParameterMembers()
{
    fParameter.AddElement(&fMaxAnzahlCSaetze);
    fParameter.AddElement(&fSummenfeldBenoetigt);
    fParameter.AddElement(&fEinzelbuchungErlaubt);
}

// ---- lead times: old form

CHBCIMinMaxSepaLastschriftVorlaufzeit::CHBCIMinMaxSepaLastschriftVorlaufzeit(CHBCIElement* parent)
    : CHBCIMinMaxVorlaufzeit(parent, kGE, kMandatory, 0, 4),
      fMinVorlaufzeitFRST(parent, kGE, kMandatory, 0, 4),
      fMaxVorlaufzeitFRST(parent, kGE, kMandatory, 0, 4)
{
}

// The base class copies the first pair of lead times for the new parent; the FRST pair belongs to
// this class and is rebound in the body.
CHBCIMinMaxSepaLastschriftVorlaufzeit::CHBCIMinMaxSepaLastschriftVorlaufzeit(
    const CHBCIMinMaxSepaLastschriftVorlaufzeit& other, CHBCIElement* parent)
    : CHBCIMinMaxVorlaufzeit(other, parent),
      fMinVorlaufzeitFRST(other.fMinVorlaufzeitFRST),
      fMaxVorlaufzeitFRST(other.fMaxVorlaufzeitFRST)
{
    fMinVorlaufzeitFRST.SetParent(parent);
    fMaxVorlaufzeitFRST.SetParent(parent);
}

CHBCIMinMaxSepaLastschriftVorlaufzeit::~CHBCIMinMaxSepaLastschriftVorlaufzeit() = default;

// The old form knows just two pairs of days. kRCUR and kFNAL read the first pair, any other
// sequence type reads the FRST pair; this covers kFRST and kOOFF but also an unknown value. With
// the pairs 2/14 and 5/14, kFNAL gives 2 and 14, kOOFF gives 5 and 14. A missing number is passed
// on as it is.
void CHBCIMinMaxSepaLastschriftVorlaufzeit::GetVorlaufzeiten(int16_t sequenceType, int32_t& minDays,
                                                             int32_t& maxDays) const
{
    if (sequenceType == HBCISepaSequenceType::kRCUR || sequenceType == HBCISepaSequenceType::kFNAL) {
        minDays = fMinVorlaufzeit.GetValue();
        maxDays = fMaxVorlaufzeit.GetValue();
    } else {
        minDays = fMinVorlaufzeitFRST.GetValue();
        maxDays = fMaxVorlaufzeitFRST.GetValue();
    }
}

// The order is the layout of the old form: minimum and maximum of the first pair, then minimum and
// maximum of the FRST pair. Swapping two lines would still parse, since all four are numbers of
// the same length, but would assign the days wrongly.
void CHBCIMinMaxSepaLastschriftVorlaufzeit::AddTo(CHBCIMVEElement& group)
{
    group.AddElement(&fMinVorlaufzeit);
    group.AddElement(&fMaxVorlaufzeit);
    group.AddElement(&fMinVorlaufzeitFRST);
    group.AddElement(&fMaxVorlaufzeitFRST);
}

// ---- lead times: entries of the new form

CHBCISepaLastschriftSequenceVorlaufzeit::CHBCISepaLastschriftSequenceVorlaufzeit(CHBCIElement* parent,
                                                                                 int32_t elementType, int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 4),
      fSequenceCode(this, kGE, kMandatory, 0, 1),
      fTage(this, kGE, kMandatory, 0, 4)
{
}

// Copies and rebinds the two fields but does not add them to the element. That is left to the
// final classes, because some of them need the type code in front of the sequence code.
CHBCISepaLastschriftSequenceVorlaufzeit::CHBCISepaLastschriftSequenceVorlaufzeit(
    const CHBCISepaLastschriftSequenceVorlaufzeit& other)
    : CHBCIMVEElement(other), fSequenceCode(other.fSequenceCode), fTage(other.fTage)
{
    fSequenceCode.SetParent(this);
    fTage.SetParent(this);
}

CHBCISepaLastschriftSequenceVorlaufzeit::~CHBCISepaLastschriftSequenceVorlaufzeit() = default;

// Rates how well the entry's sequence code fits. The sequence types are folded into two groups:
// first and one-off debits look for code 2, recurrent and final ones for code 1. An equal code
// scores 10, the general code 0 scores 1. For kFRST an entry with code 2 gives 10, one with code 0
// gives 1, and one with code 1 is no match.
int32_t CHBCISepaLastschriftSequenceVorlaufzeit::SequenceScore(int16_t sequenceType) const
{
    int32_t wanted = kHBCIVorlaufzeitNoMatch;
    if (sequenceType == HBCISepaSequenceType::kFRST || sequenceType == HBCISepaSequenceType::kOOFF)
        wanted = 2;
    else if (sequenceType == HBCISepaSequenceType::kRCUR || sequenceType == HBCISepaSequenceType::kFNAL)
        wanted = 1;
    // An unknown sequence type matches nothing, not even the general entry with code 0.
    if (wanted == kHBCIVorlaufzeitNoMatch)
        return kHBCIVorlaufzeitNoMatch;
    const int32_t own = fSequenceCode.GetValue();
    if (own == wanted)
        return 10;
    // Code 0 holds for both groups. The low score lets an entry for the exact group outrank it.
    if (own == 0)
        return 1;
    return kHBCIVorlaufzeitNoMatch;
}

// Entries of this form carry no type code, so the debit type is ignored and the sequence alone
// counts. The derived class with a type code overrides this.
int32_t CHBCISepaLastschriftSequenceVorlaufzeit::Match(int32_t /*lastschriftType*/, int16_t sequenceType) const
{
    return SequenceScore(sequenceType);
}

CHBCISepaLastschriftTypeSequenceVorlaufzeit::CHBCISepaLastschriftTypeSequenceVorlaufzeit(CHBCIElement* parent,
                                                                                         int32_t elementType,
                                                                                         int32_t status)
    : CHBCISepaLastschriftSequenceVorlaufzeit(parent, elementType, status), fLastschriftTypeCode(this, kGE, kMandatory, 0, 1)
{
}

// Only the additional type code is rebound here; the base has already done this for its own two
// fields.
CHBCISepaLastschriftTypeSequenceVorlaufzeit::CHBCISepaLastschriftTypeSequenceVorlaufzeit(
    const CHBCISepaLastschriftTypeSequenceVorlaufzeit& other)
    : CHBCISepaLastschriftSequenceVorlaufzeit(other), fLastschriftTypeCode(other.fLastschriftTypeCode)
{
    fLastschriftTypeCode.SetParent(this);
}

CHBCISepaLastschriftTypeSequenceVorlaufzeit::~CHBCISepaLastschriftTypeSequenceVorlaufzeit() = default;

// Adds a weight for the debit type to the sequence score. An exact type adds 1000, the code 2 for
// both types adds 100, giving 1010, 1001, 110 or 101. The type thus outweighs the sequence: for
// kCOR1 and kFRST an entry with type 1 and sequence 0 scores 1001 and outranks one with type 2 and
// sequence 2, which scores 110.
int32_t CHBCISepaLastschriftTypeSequenceVorlaufzeit::Match(int32_t lastschriftType, int16_t sequenceType) const
{
    const int32_t sequenceScore = SequenceScore(sequenceType);
    // The no-match value must be returned before the weights are added; a sum with it would look
    // like a real score.
    if (sequenceScore == kHBCIVorlaufzeitNoMatch)
        return kHBCIVorlaufzeitNoMatch;
    // The type code can express only CORE and COR1. Without this check another type, such as B2B,
    // would be treated like CORE below.
    if (lastschriftType != HBCISepaLastschriftArt::kCORE && lastschriftType != HBCISepaLastschriftArt::kCOR1)
        return kHBCIVorlaufzeitNoMatch;
    const int32_t code = fLastschriftTypeCode.GetValue();
    // Translates the internal type into the code of the segment: 1 for COR1, 0 for CORE.
    const int32_t exact = lastschriftType == HBCISepaLastschriftArt::kCOR1 ? 1 : 0;
    if (code == exact)
        return sequenceScore + 1000;
    if (code == 2)
        return sequenceScore + 100;
    return kHBCIVorlaufzeitNoMatch;
}

// Tells whether the entry covers a debit type, whatever its sequence code. Code 2 covers CORE and
// COR1, so it answers yes to both; other types are never offered.
bool CHBCISepaLastschriftTypeSequenceVorlaufzeit::Offers(int32_t lastschriftType) const
{
    const int32_t code = fLastschriftTypeCode.GetValue();
    if (lastschriftType == HBCISepaLastschriftArt::kCOR1)
        return code == 1 || code == 2;
    if (lastschriftType == HBCISepaLastschriftArt::kCORE)
        return code == 0 || code == 2;
    return false;
}

CHBCISepaLastschriftVorlaufzeitCutOffTime::CHBCISepaLastschriftVorlaufzeitCutOffTime(CHBCIElement* parent)
    : fCutOffTime(parent, kGE, kMandatory)
{
}

// The mix-in is no element itself, so the copy is told which entry the cut-off time now belongs
// to.
CHBCISepaLastschriftVorlaufzeitCutOffTime::CHBCISepaLastschriftVorlaufzeitCutOffTime(
    const CHBCISepaLastschriftVorlaufzeitCutOffTime& other, CHBCIElement* parent)
    : fCutOffTime(other.fCutOffTime)
{
    fCutOffTime.SetParent(parent);
}

CHBCISepaLastschriftVorlaufzeitCutOffTime::~CHBCISepaLastschriftVorlaufzeitCutOffTime() = default;

// The entry itself is the parent of the cut-off time, so `this` goes to the mix-in. AddMembers
// runs in the body, when all bases and their fields are constructed.
CHBCISepaLastschriftMinimaleVorlaufzeit::CHBCISepaLastschriftMinimaleVorlaufzeit(CHBCIElement* parent,
                                                                                 int32_t elementType, int32_t status)
    : CHBCISepaLastschriftTypeSequenceVorlaufzeit(parent, elementType, status),
      CHBCISepaLastschriftVorlaufzeitCutOffTime(this)
{
    AddMembers();
}

CHBCISepaLastschriftMinimaleVorlaufzeit::CHBCISepaLastschriftMinimaleVorlaufzeit(
    const CHBCISepaLastschriftMinimaleVorlaufzeit& other)
    : CHBCISepaLastschriftTypeSequenceVorlaufzeit(other), CHBCISepaLastschriftVorlaufzeitCutOffTime(other, this)
{
    // The copy has to register its own fields. The group works with pointers to its elements, and
    // these must point into the new object and not into `other`.
    AddMembers();
}

CHBCISepaLastschriftMinimaleVorlaufzeit::~CHBCISepaLastschriftMinimaleVorlaufzeit() = default;

// The wire order of a minimum entry: type, sequence, days, cut-off time. The type code stands
// first although it is declared in a more derived class than the next two. The four elements match
// the capacity 4 set in the common base.
void CHBCISepaLastschriftMinimaleVorlaufzeit::AddMembers()
{
    AddElement(&fLastschriftTypeCode);
    AddElement(&fSequenceCode);
    AddElement(&fTage);
    AddElement(&fCutOffTime);
}

CHBCISepaLastschriftMaximaleVorlaufzeit::CHBCISepaLastschriftMaximaleVorlaufzeit(CHBCIElement* parent,
                                                                                 int32_t elementType, int32_t status)
    : CHBCISepaLastschriftTypeSequenceVorlaufzeit(parent, elementType, status)
{
    AddMembers();
}

CHBCISepaLastschriftMaximaleVorlaufzeit::CHBCISepaLastschriftMaximaleVorlaufzeit(
    const CHBCISepaLastschriftMaximaleVorlaufzeit& other)
    : CHBCISepaLastschriftTypeSequenceVorlaufzeit(other)
{
    AddMembers();
}

CHBCISepaLastschriftMaximaleVorlaufzeit::~CHBCISepaLastschriftMaximaleVorlaufzeit() = default;

// A maximum entry has no cut-off time and ends with the days, otherwise it is laid out like a
// minimum entry.
void CHBCISepaLastschriftMaximaleVorlaufzeit::AddMembers()
{
    AddElement(&fLastschriftTypeCode);
    AddElement(&fSequenceCode);
    AddElement(&fTage);
}

// The entries for B2B debits derive from the sequence class directly: with only one debit type
// there is no type code in the segment.
CHBCISepaFirmenLastschriftMinimaleVorlaufzeit::CHBCISepaFirmenLastschriftMinimaleVorlaufzeit(CHBCIElement* parent,
                                                                                             int32_t elementType,
                                                                                             int32_t status)
    : CHBCISepaLastschriftSequenceVorlaufzeit(parent, elementType, status),
      CHBCISepaLastschriftVorlaufzeitCutOffTime(this)
{
    AddMembers();
}

CHBCISepaFirmenLastschriftMinimaleVorlaufzeit::CHBCISepaFirmenLastschriftMinimaleVorlaufzeit(
    const CHBCISepaFirmenLastschriftMinimaleVorlaufzeit& other)
    : CHBCISepaLastschriftSequenceVorlaufzeit(other), CHBCISepaLastschriftVorlaufzeitCutOffTime(other, this)
{
    AddMembers();
}

CHBCISepaFirmenLastschriftMinimaleVorlaufzeit::~CHBCISepaFirmenLastschriftMinimaleVorlaufzeit() = default;

// Without the type code the sequence code comes first; days and cut-off time follow.
void CHBCISepaFirmenLastschriftMinimaleVorlaufzeit::AddMembers()
{
    AddElement(&fSequenceCode);
    AddElement(&fTage);
    AddElement(&fCutOffTime);
}

CHBCISepaFirmenLastschriftMaximaleVorlaufzeit::CHBCISepaFirmenLastschriftMaximaleVorlaufzeit(CHBCIElement* parent,
                                                                                             int32_t elementType,
                                                                                             int32_t status)
    : CHBCISepaLastschriftSequenceVorlaufzeit(parent, elementType, status)
{
    AddMembers();
}

CHBCISepaFirmenLastschriftMaximaleVorlaufzeit::CHBCISepaFirmenLastschriftMaximaleVorlaufzeit(
    const CHBCISepaFirmenLastschriftMaximaleVorlaufzeit& other)
    : CHBCISepaLastschriftSequenceVorlaufzeit(other)
{
    AddMembers();
}

CHBCISepaFirmenLastschriftMaximaleVorlaufzeit::~CHBCISepaFirmenLastschriftMaximaleVorlaufzeit() = default;

// The shortest form of an entry: sequence code and days, without type code and cut-off time.
void CHBCISepaFirmenLastschriftMaximaleVorlaufzeit::AddMembers()
{
    AddElement(&fSequenceCode);
    AddElement(&fTage);
}

// ---- calculators

CHBCIBaseCalculateSepaLastschriftVorlaufzeiten::CHBCIBaseCalculateSepaLastschriftVorlaufzeiten(CHBCIElement* parent,
                                                                                               int32_t segmentVersion)
    : fAlteVorlaufzeiten(parent), fAlteForm(segmentVersion == 1)
{
}

// The flag for the old form is copied and not derived again, as no segment version is passed here.
// It is set once by the first constructor, where only version 1 means the old form.
CHBCIBaseCalculateSepaLastschriftVorlaufzeiten::CHBCIBaseCalculateSepaLastschriftVorlaufzeiten(
    const CHBCIBaseCalculateSepaLastschriftVorlaufzeiten& other, CHBCIElement* parent)
    : fAlteVorlaufzeiten(other.fAlteVorlaufzeiten, parent), fAlteForm(other.fAlteForm)
{
}

CHBCIBaseCalculateSepaLastschriftVorlaufzeiten::~CHBCIBaseCalculateSepaLastschriftVorlaufzeiten() = default;

// Fills both limits from whichever form the segment has and also returns the maximum. The old form
// has no debit types, so `lastschriftType` matters only in the new form, where the derived class
// searches its two lists. The results may be CHBCINumber::kNotAvailable; the kernel entry below
// replaces that value by its defaults.
int32_t CHBCIBaseCalculateSepaLastschriftVorlaufzeiten::GetVorlaufzeiten(int32_t lastschriftType,
                                                                         int16_t sequenceType, int32_t& minDays,
                                                                         int32_t& maxDays) const
{
    if (fAlteForm) {
        fAlteVorlaufzeiten.GetVorlaufzeiten(sequenceType, minDays, maxDays);
    } else {
        minDays = GetMinTage(lastschriftType, sequenceType);
        maxDays = GetMaxTage(lastschriftType, sequenceType);
    }
    return maxDays;
}

// Both forms exist as members in every calculator, but only the one that fits the segment version
// joins the group. With both added, the positions would no longer match the segment received.
void CHBCIBaseCalculateSepaLastschriftVorlaufzeiten::AddVorlaufzeitenTo(CHBCIMVEElement& group)
{
    if (fAlteForm)
        fAlteVorlaufzeiten.AddTo(group);
    else
        AddNeueVorlaufzeitenTo(group);
}

CHBCICalculateSepaLastschriftVorlaufzeiten::CHBCICalculateSepaLastschriftVorlaufzeiten(CHBCIElement* parent,
                                                                                       int32_t segmentVersion)
    : CHBCIBaseCalculateSepaLastschriftVorlaufzeiten(parent, segmentVersion),
      fMinVorlaufzeiten(parent),
      fMaxVorlaufzeiten(parent)
{
}

// The base copies the old-form numbers and the flag; the two lists of the new form are copied and
// rebound here.
CHBCICalculateSepaLastschriftVorlaufzeiten::CHBCICalculateSepaLastschriftVorlaufzeiten(
    const CHBCICalculateSepaLastschriftVorlaufzeiten& other, CHBCIElement* parent)
    : CHBCIBaseCalculateSepaLastschriftVorlaufzeiten(other, parent),
      fMinVorlaufzeiten(other.fMinVorlaufzeiten),
      fMaxVorlaufzeiten(other.fMaxVorlaufzeiten)
{
    fMinVorlaufzeiten.SetParent(parent);
    fMaxVorlaufzeiten.SetParent(parent);
}

CHBCICalculateSepaLastschriftVorlaufzeiten::~CHBCICalculateSepaLastschriftVorlaufzeiten() = default;

// The list rates its entries for the type and sequence and returns the days of the best one.
// Minimum and maximum are searched separately, so the two limits may come from entries of
// different specificity.
int32_t CHBCICalculateSepaLastschriftVorlaufzeiten::GetMinTage(int32_t lastschriftType, int16_t sequenceType) const
{
    return fMinVorlaufzeiten.GetBestTage(lastschriftType, sequenceType);
}

int32_t CHBCICalculateSepaLastschriftVorlaufzeiten::GetMaxTage(int32_t lastschriftType, int16_t sequenceType) const
{
    return fMaxVorlaufzeiten.GetBestTage(lastschriftType, sequenceType);
}

// Tells whether the bank accepts a debit type at all. The old form cannot name a type and stands
// for CORE only. In the new form the minimum entries decide; a type that appears only among the
// maximum entries is not offered.
bool CHBCICalculateSepaLastschriftVorlaufzeiten::IsLastschriftTypeOffered(int32_t lastschriftType) const
{
    if (fAlteForm)
        return lastschriftType == HBCISepaLastschriftArt::kCORE;
    for (int32_t index = 1; index <= fMinVorlaufzeiten.GetCount(); ++index) {
        const CHBCISepaLastschriftMinimaleVorlaufzeit* entry = fMinVorlaufzeiten.At(index);
        if (entry != nullptr && entry->Offers(lastschriftType))
            return true;
    }
    return false;
}

CHBCICalculateSepaFirmenLastschriftVorlaufzeiten::CHBCICalculateSepaFirmenLastschriftVorlaufzeiten(
    CHBCIElement* parent, int32_t segmentVersion)
    : CHBCIBaseCalculateSepaLastschriftVorlaufzeiten(parent, segmentVersion),
      fMinVorlaufzeiten(parent),
      fMaxVorlaufzeiten(parent)
{
}

CHBCICalculateSepaFirmenLastschriftVorlaufzeiten::CHBCICalculateSepaFirmenLastschriftVorlaufzeiten(
    const CHBCICalculateSepaFirmenLastschriftVorlaufzeiten& other, CHBCIElement* parent)
    : CHBCIBaseCalculateSepaLastschriftVorlaufzeiten(other, parent),
      fMinVorlaufzeiten(other.fMinVorlaufzeiten),
      fMaxVorlaufzeiten(other.fMaxVorlaufzeiten)
{
    fMinVorlaufzeiten.SetParent(parent);
    fMaxVorlaufzeiten.SetParent(parent);
}

CHBCICalculateSepaFirmenLastschriftVorlaufzeiten::~CHBCICalculateSepaFirmenLastschriftVorlaufzeiten() = default;

// This calculator serves B2B debits only, so the order code does not matter.
int32_t CHBCICalculateSepaFirmenLastschriftVorlaufzeiten::GetLastschriftType(const CStr255_AC& /*orderCode*/) const
{
    return HBCISepaLastschriftArt::kB2B;
}

// The debit type is passed on only because the interface asks for it: the entries of these lists
// match by sequence alone.
int32_t CHBCICalculateSepaFirmenLastschriftVorlaufzeiten::GetMinTage(int32_t lastschriftType,
                                                                     int16_t sequenceType) const
{
    return fMinVorlaufzeiten.GetBestTage(lastschriftType, sequenceType);
}

int32_t CHBCICalculateSepaFirmenLastschriftVorlaufzeiten::GetMaxTage(int32_t lastschriftType,
                                                                     int16_t sequenceType) const
{
    return fMaxVorlaufzeiten.GetBestTage(lastschriftType, sequenceType);
}

// ---- entries

namespace {

// The largest int32_t stands for no upper limit, so a caller can compare a number of days with it
// without a special case.
constexpr int32_t kMaxVorlaufzeitOpen = 2147483647;

// Turns a null pointer into an empty string, so the kernel entries can take null for optional
// texts.
CStr255_AC ShortText(const unsigned char* shortString)
{
    return shortString != nullptr ? CStr255_AC(shortString) : CStr255_AC();
}

// Finds the parameter segment that belongs to an order code. A null bank code is searched as an
// empty one. The lookup also reports a send code, which is not needed here and is dropped. Callers
// put the result through dynamic_cast, which turns null into null, so a failed search and a
// segment of another class take the same path.
CHBCIBPDGeschaeftsVorfall* FindMapped(int32_t hbciVersion, int32_t country, const char* bankCode,
                                      const unsigned char* orderCode)
{
    CStr255_AC sendCode;
    return CHBCIBPDListElementList::GetInstance().FindGeschaeftsVorfallMapped(
        country, CKreditinstitutsCode(bankCode != nullptr ? bankCode : ""), hbciVersion, ShortText(orderCode),
        sendCode);
}

} // namespace

// Answers 1 for allowed and 0 for refused, never an error code. The check restricts only where the
// bank has stated a restriction: if no parameter segment is found, or it carries no purpose codes,
// the code is allowed.
int32_t HBCIIsSepaPurposeCodeAllowed(int32_t hbciVersion, int32_t country, const char* bankCode,
                                     const unsigned char* orderCode, const unsigned char* purposeCode)
{
    const CStr255_AC code = ShortText(purposeCode);
    // An empty code means that no purpose code is used. It is accepted before the kernel is
    // checked, so the answer is 1 even when the kernel is not started.
    if (code.IsEmpty())
        return 1;
    if (!IsKernelStarted())
        return 0;
    int32_t allowed = 0;
    const int32_t result = GuardKernelEntry("VODARUR/UHBCISepaAuftrag HBCIIsSepaPurposeCodeAllowed", [&] {
        const auto* codes =
            dynamic_cast<const CHBCISepaPurposeCodesAndPainFormat*>(FindMapped(hbciVersion, country, bankCode, orderCode));
        // Null here means that the bank gives no list for this order, which is not a refusal.
        allowed = codes == nullptr || codes->IsPurposeCodeAllowed(code) ? 1 : 0;
    });
    // An error inside the guarded part counts as refused, whatever `allowed` holds by then.
    return result == 0 ? allowed : 0;
}

// The default is the reverse of that for purpose codes: single booking is a right the bank must
// grant. A missing segment, a segment of another class, a stopped kernel and an error all give 0.
int32_t HBCIIsSepaEinzelbuchungErlaubt(int32_t hbciVersion, int32_t country, const char* bankCode,
                                       const unsigned char* orderCode)
{
    if (!IsKernelStarted())
        return 0;
    int32_t allowed = 0;
    const int32_t result = GuardKernelEntry("VODARUR/UHBCISepaAuftrag HBCIIsSepaEinzelbuchungErlaubt", [&] {
        const auto* sammel =
            dynamic_cast<const CHBCIBPDSepaSammelTransfer*>(FindMapped(hbciVersion, country, bankCode, orderCode));
        allowed = sammel != nullptr && sammel->IsEinzelbuchungErlaubt() ? 1 : 0;
    });
    return result == 0 ? allowed : 0;
}

// Returns the lead time limits of a debit order. A missing limit is no error: without a parameter
// segment the answer is 0 days minimum and kMaxVorlaufzeitOpen maximum, with result 0 if the
// lookup itself succeeds.
int32_t HBCIGetSepaLastschriftVorlaufzeiten(int32_t hbciVersion, int32_t country, const char* bankCode,
                                            const unsigned char* orderCode, int16_t sequenceType, int32_t* minDays,
                                            int32_t* maxDays)
{
    // Both outputs get their defaults before anything can fail, so the caller finds usable values
    // even when an error code is returned.
    if (minDays != nullptr)
        *minDays = 0;
    if (maxDays != nullptr)
        *maxDays = kMaxVorlaufzeitOpen;
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry("VODARUR/UHBCISepaAuftrag HBCIGetSepaLastschriftVorlaufzeiten", [&] {
        // Both pointers are required. The check stands inside the guard, so that the exception
        // ends at the kernel boundary, and after the start check, so a stopped kernel is reported
        // first.
        if (minDays == nullptr || maxDays == nullptr)
            ThrowACMemFullError();
        // These values remain if none of the three casts below succeeds, and are turned into the
        // defaults at the end.
        int32_t minimum = CHBCINumber::kNotAvailable;
        int32_t maximum = CHBCINumber::kNotAvailable;
        const CHBCIBPDGeschaeftsVorfall* parameter = FindMapped(hbciVersion, country, bankCode, orderCode);
        // The casts go from the special to the general class.
        // CHBCIMinMaxSepaLastschriftVorlaufzeit derives from CHBCIMinMaxVorlaufzeit, so testing
        // the base first would catch it too and lose the FRST pair.
        if (const auto* calculator = dynamic_cast<const CHBCIBaseCalculateSepaLastschriftVorlaufzeiten*>(parameter)) {
            // The calculator decides which debit type an order code stands for; the one for B2B
            // debits ignores the code.
            const int32_t lastschriftType = calculator->GetLastschriftType(ShortText(orderCode));
            calculator->GetVorlaufzeiten(lastschriftType, sequenceType, minimum, maximum);
        } else if (const auto* alt = dynamic_cast<const CHBCIMinMaxSepaLastschriftVorlaufzeit*>(parameter)) {
            alt->GetVorlaufzeiten(sequenceType, minimum, maximum);
        } else if (const auto* plain = dynamic_cast<const CHBCIMinMaxVorlaufzeit*>(parameter)) {
            // Plain limits have no sequence types, so `sequenceType` has no influence in this
            // case.
            minimum = plain->GetMinVorlaufzeit();
            maximum = plain->GetMaxVorlaufzeit();
        }
        *minDays = minimum == CHBCINumber::kNotAvailable ? 0 : minimum;
        *maxDays = maximum == CHBCINumber::kNotAvailable ? kMaxVorlaufzeitOpen : maximum;
    });
}

// The minimum list has to come before the maximum list, as in the segment. The base calls this
// only for the new form.
void CHBCICalculateSepaLastschriftVorlaufzeiten::AddNeueVorlaufzeitenTo(CHBCIMVEElement& group)
{
    group.AddElement(&fMinVorlaufzeiten);
    group.AddElement(&fMaxVorlaufzeiten);
}

// Same order as for the other calculator; only the entry classes in the lists differ.
void CHBCICalculateSepaFirmenLastschriftVorlaufzeiten::AddNeueVorlaufzeitenTo(CHBCIMVEElement& group)
{
    group.AddElement(&fMinVorlaufzeiten);
    group.AddElement(&fMaxVorlaufzeiten);
}
