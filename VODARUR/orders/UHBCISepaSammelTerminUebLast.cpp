/*
 * Defines the dated SEPA collective orders, their answers and the bank parameter segments that
 * govern them. An entry packs its arguments into structs and hands them to HBCIAddSepaSammelItem
 * together with a route function, which settles the collective order to join. For COR1 debits that
 * route reads the bank's parameters and may also change the debit kind. The parameter classes
 * share one element group, fParameter, which their constructors fill in the sequence the segment
 * carries. The registration steps introduce the segment classes and code mappings on which the
 * entries depend.
 */
#include "UHBCISepaSammelTerminUebLast.h"

#include <string_view>

#include "CException_AC.h"
#include "CHBCIBPDListElementList.h"
#include "HBCISepaSegmentRegistration.h"

using namespace HBCIElementArgs;

// ---- order and answer segments

HBCI_DEFINE_SEPA_SAMMEL_ORDER(CHBCISepaSammelTerminUeberweisung, CHBCISepaSammelAuftragUeberweisung,
                              VisitSepaSammelTerminUeberweisung)
HBCI_DEFINE_SEPA_SAMMEL_ORDER(CHBCISepaSammelTerminLastschrift, CHBCISepaBaseSammelTerminLastschrift,
                              VisitSepaSammelTerminLastschrift)
HBCI_DEFINE_SEPA_SAMMEL_ORDER(CHBCISepaSammelTerminCor1Lastschrift, CHBCISepaBaseSammelTerminLastschrift,
                              VisitSepaSammelTerminCor1Lastschrift)
HBCI_DEFINE_SEPA_SAMMEL_ORDER(CHBCISepaSammelTerminFirmenLastschrift, CHBCISepaBaseSammelTerminLastschrift,
                              VisitSepaSammelTerminFirmenLastschrift)

bool CHBCISepaBaseSammelTerminLastschrift::FitsSepaTransfer(const CHBCIAuftragsSegment* item) const
{
    // The rule lives in CHBCISepaBaseSammelLastschrift and takes the order as an argument, so the
    // three dated debit orders apply it through this one override without deriving from that
    // class.
    return CHBCISepaBaseSammelLastschrift::FitsLastschrift(*this, item);
}

// The four answers differ only in the segment code given in the header.
// RegisterSepaSammelTerminSegments pairs each one with its order and parameter segment.
HBCI_DEFINE_AUFTRAGS_ID_ANSWER(CHBCIAntwortSepaSammelTerminUeberweisung)
HBCI_DEFINE_AUFTRAGS_ID_ANSWER(CHBCIAntwortSepaSammelTerminLastschrift)
HBCI_DEFINE_AUFTRAGS_ID_ANSWER(CHBCIAntwortSepaSammelTerminCor1Lastschrift)
HBCI_DEFINE_AUFTRAGS_ID_ANSWER(CHBCIAntwortSepaSammelTerminFirmenLastschrift)

// ---- parameter segments

CHBCIBPDSepaSammelTerminAuftrag::CHBCIBPDSepaSammelTerminAuftrag(CHBCIElement* parent, const char* segmentCode,
                                                                 int32_t segmentVersion, bool ueberweisung)
    : CHBCIBPDSepaSammelTransfer(parent, HBCISyntax::kSegmentEnd, kOptional, segmentCode, segmentVersion, true, 9,
                                 ueberweisung)
{
    // Up to seven digits: a bank may allow a million payments and more.
    fMaxAnzahlCSaetze.SetMaxLength(7);
}

// The limit of seven digits is not set again here, so a copy relies on the base class copying it
// along with fMaxAnzahlCSaetze. No elements are added to the group either; that is left to the
// copy constructors of the concrete classes.
CHBCIBPDSepaSammelTerminAuftrag::CHBCIBPDSepaSammelTerminAuftrag(const CHBCIBPDSepaSammelTerminAuftrag& other) =
    default;

CHBCIBPDSepaSammelTerminAuftrag::~CHBCIBPDSepaSammelTerminAuftrag() = default;

// The order segment base is constructed first, so fParameter already exists when the lead time
// base receives its address. That base only creates its two elements; they join the group in the
// body below.
CHBCIBPDSepaSammelTerminUeberweisung::CHBCIBPDSepaSammelTerminUeberweisung(int32_t segmentVersion,
                                                                           CHBCIElement* parent)
    : CHBCIBPDSepaSammelTerminAuftrag(parent, kSegmentCode, segmentVersion, true),
      CHBCIMinMaxVorlaufzeit(&fParameter, kGE, kMandatory, 0, 4)
{
    // The sequence of these calls is the sequence of the values in the segment, because the
    // elements are told apart by position alone. A group 1:360:1000:J:N reads as minimum 1,
    // maximum 360, at most 1000 items, sum field required, single booking not allowed. Swapping
    // two calls would still compile but assign the bank's values to the wrong elements.
    fParameter.AddElement(&fMinVorlaufzeit);
    fParameter.AddElement(&fMaxVorlaufzeit);
    AddSammelParameterMembers();
}

// The group is given the addresses of member elements, so a copy must add its own members rather
// than depend on those of the source. Keep the sequence equal to that of the other constructor, or
// a copied segment would have a different layout.
CHBCIBPDSepaSammelTerminUeberweisung::CHBCIBPDSepaSammelTerminUeberweisung(
    const CHBCIBPDSepaSammelTerminUeberweisung& other)
    : CHBCIBPDSepaSammelTerminAuftrag(other), CHBCIMinMaxVorlaufzeit(other, &fParameter)
{
    fParameter.AddElement(&fMinVorlaufzeit);
    fParameter.AddElement(&fMaxVorlaufzeit);
    AddSammelParameterMembers();
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBPDSepaSammelTerminUeberweisung)

CHBCIBPDSepaBaseSammelTerminLastschrift::CHBCIBPDSepaBaseSammelTerminLastschrift(CHBCIElement* parent,
                                                                                 const char* segmentCode,
                                                                                 int32_t segmentVersion)
    : CHBCIBPDSepaSammelTerminAuftrag(parent, segmentCode, segmentVersion, false)
{
}

CHBCIBPDSepaBaseSammelTerminLastschrift::CHBCIBPDSepaBaseSammelTerminLastschrift(
    const CHBCIBPDSepaBaseSammelTerminLastschrift& other) = default;

CHBCIBPDSepaBaseSammelTerminLastschrift::~CHBCIBPDSepaBaseSammelTerminLastschrift() = default;

// The purpose code and pain format lists are created with fParameter as their parent but not added
// to it here. Whether they are present and where they stand depends on the concrete segment, so
// each derived class adds them in its AddParameterMembers.
CHBCIBPDSepaSammelTerminLastschriftPurposeCodesAndPainFormat::
    CHBCIBPDSepaSammelTerminLastschriftPurposeCodesAndPainFormat(CHBCIElement* parent, const char* segmentCode,
                                                                 int32_t segmentVersion)
    : CHBCIBPDSepaBaseSammelTerminLastschrift(parent, segmentCode, segmentVersion),
      CHBCISepaPurposeCodesAndPainFormat(&fParameter)
{
}

CHBCIBPDSepaSammelTerminLastschriftPurposeCodesAndPainFormat::
    CHBCIBPDSepaSammelTerminLastschriftPurposeCodesAndPainFormat(
        const CHBCIBPDSepaSammelTerminLastschriftPurposeCodesAndPainFormat& other)
    : CHBCIBPDSepaBaseSammelTerminLastschrift(other), CHBCISepaPurposeCodesAndPainFormat(other, &fParameter)
{
}

CHBCIBPDSepaSammelTerminLastschriftPurposeCodesAndPainFormat::
    ~CHBCIBPDSepaSammelTerminLastschriftPurposeCodesAndPainFormat() = default;

bool CHBCIBPDSepaSammelTerminLastschriftPurposeCodesAndPainFormat::IsPain00800102Supported() const
{
    // An empty own list says nothing about the formats, so the base class answers. The qualified
    // name bypasses virtual dispatch; an unqualified call would enter this method again without
    // end.
    if (fPainFormate.GetCount() == 0)
        return CHBCIBPDSepaSammelTransfer::IsPain00800102Supported();
    // Once the bank lists formats of its own, that list alone decides. If it names other formats
    // only, the result is false even where HISPAS would have offered pain.008.001.02.
    return fPainFormate.HasLastschrift00800102();
}

// Generates both constructors and the factory of a debit parameter class. AddParameterMembers runs
// in the constructor body, when the bases owning the lead times and lists are complete, and the
// copy constructor repeats it so that the new group refers to the new object's elements.
// __VA_OPT__ drops the comma when no further argument is given for the lead time base.
#define HBCI_DEFINE_SEPA_SAMMEL_TERMIN_LASTSCHRIFT_PARAMETER(Class, Vorlaufzeiten, ...)                          \
    Class::Class(int32_t segmentVersion, CHBCIElement* parent)                                                   \
        : CHBCIBPDSepaSammelTerminLastschriftPurposeCodesAndPainFormat(parent, kSegmentCode, segmentVersion),    \
          Vorlaufzeiten(&fParameter __VA_OPT__(, ) __VA_ARGS__)                                                   \
    {                                                                                                            \
        AddParameterMembers();                                                                                   \
    }                                                                                                            \
    Class::Class(const Class& other)                                                                             \
        : CHBCIBPDSepaSammelTerminLastschriftPurposeCodesAndPainFormat(other), Vorlaufzeiten(other, &fParameter) \
    {                                                                                                            \
        AddParameterMembers();                                                                                   \
    }                                                                                                            \
    HBCI_DEFINE_SEGMENT_FACTORY(Class)

// The extra argument segmentVersion names the parameter of the generated constructor and lets the
// lead time base choose its layout. COR1 passes none, since its segment is registered in a single
// version and its lead times have one form.
HBCI_DEFINE_SEPA_SAMMEL_TERMIN_LASTSCHRIFT_PARAMETER(CHBCIBPDSepaSammelTerminLastschrift,
                                                     CHBCICalculateSepaLastschriftVorlaufzeiten, segmentVersion)
HBCI_DEFINE_SEPA_SAMMEL_TERMIN_LASTSCHRIFT_PARAMETER(CHBCIBPDSepaSammelTerminCor1Lastschrift,
                                                     CHBCIMinMaxSepaLastschriftVorlaufzeit)
HBCI_DEFINE_SEPA_SAMMEL_TERMIN_LASTSCHRIFT_PARAMETER(CHBCIBPDSepaSammelTerminFirmenLastschrift,
                                                     CHBCICalculateSepaFirmenLastschriftVorlaufzeiten, segmentVersion)

// Lead times, the collective's three values, and from version 2 purpose
// codes and pain formats.
void CHBCIBPDSepaSammelTerminLastschrift::AddParameterMembers()
{
    // The lead time base adds its own elements, four numbers or two lists depending on the
    // version, so this method need not know which.
    AddVorlaufzeitenTo(fParameter);
    AddSammelParameterMembers();
    // In the old form the two lists stay out of the group and nothing fills them from the segment.
    // The pain format list therefore remains empty, and IsPain00800102Supported takes the base
    // class's answer.
    if (!IsAlteForm()) {
        fParameter.AddElement(&fPurposeCodes);
        fParameter.AddElement(&fPainFormate);
    }
}

// Same layout as HIDMES, but AddVorlaufzeitenTo and IsAlteForm come from the business debits' lead
// time base. A change to the layout of one segment does not reach the other.
void CHBCIBPDSepaSammelTerminFirmenLastschrift::AddParameterMembers()
{
    AddVorlaufzeitenTo(fParameter);
    AddSammelParameterMembers();
    if (!IsAlteForm()) {
        fParameter.AddElement(&fPurposeCodes);
        fParameter.AddElement(&fPainFormate);
    }
}

void CHBCIBPDSepaSammelTerminCor1Lastschrift::AddParameterMembers()
{
    // Here the three collective values come before the lead times, the reverse of HIDMES and
    // HIBMES. The sequence must not be aligned with theirs.
    AddSammelParameterMembers();
    AddTo(fParameter);
    // Added without a version check, because HIDMCS carries both lists already in version 1.
    fParameter.AddElement(&fPurposeCodes);
    fParameter.AddElement(&fPainFormate);
}

// Tells which debit kind an order code stands for under these parameters. HKDME always gives CORE;
// for HKDMC the answer depends on what the bank admits, so this object is passed on as the source
// of the queries.
int32_t CHBCIBPDSepaSammelTerminLastschrift::GetLastschriftType(const CStr255_AC& orderCode) const
{
    const std::string_view code = orderCode.View();
    if (code == "HKDME")
        return HBCISepaLastschriftArt::kCORE;
    // The check precedes the COR1 decision so that an unknown code fails instead of being treated
    // as a COR1 debit.
    if (code != "HKDMC")
        ThrowACError(kHBCIUnservedLastschriftCode);
    return HBCISepaCor1LastschriftArt(*this);
}

// The kind is fixed by the segment itself, whereas HIDMES has to ask its lead times. The same
// holds for the business debits below, which admit B2B only.
bool CHBCIBPDSepaSammelTerminCor1Lastschrift::IsLastschriftTypeOffered(int32_t lastschriftType) const
{
    return lastschriftType == HBCISepaLastschriftArt::kCOR1;
}

bool CHBCIBPDSepaSammelTerminFirmenLastschrift::IsLastschriftTypeOffered(int32_t lastschriftType) const
{
    return lastschriftType == HBCISepaLastschriftArt::kB2B;
}

// ---- registration

namespace {

// The steps this unit builds on are listed before its own. The array has static storage, so the
// span returned by SepaSammelTerminKernelRegistrations stays valid.
constexpr HBCIKernelRegistration kSepaSammelTerminRegistrations[] = {
    {"RegisterSepaKontoverbindungSegments", &RegisterSepaKontoverbindungSegments},
    {"RegisterInternSepaSegments", &RegisterInternSepaSegments},
    {"RegisterSepaEinzelSegments", &RegisterSepaEinzelSegments},
    {"RegisterSepaSammelTerminSegments", &RegisterSepaSammelTerminSegments},
};

} // namespace

// Each call ties an order to its answer and its parameter segment for the versions in braces. A
// further version of a debit segment also needs AddParameterMembers and the lead time base to know
// its layout, as IsAlteForm separates only two forms.
void RegisterSepaSammelTerminSegments()
{
    HBCIRegisterSepaTriple<CHBCISepaSammelTerminUeberweisung, CHBCIAntwortSepaSammelTerminUeberweisung,
                               CHBCIBPDSepaSammelTerminUeberweisung>({1});
    HBCIRegisterSepaTriple<CHBCISepaSammelTerminLastschrift, CHBCIAntwortSepaSammelTerminLastschrift,
                               CHBCIBPDSepaSammelTerminLastschrift>({1, 2});
    HBCIRegisterSepaTriple<CHBCISepaSammelTerminCor1Lastschrift, CHBCIAntwortSepaSammelTerminCor1Lastschrift,
                               CHBCIBPDSepaSammelTerminCor1Lastschrift>({1});
    HBCIRegisterSepaTriple<CHBCISepaSammelTerminFirmenLastschrift, CHBCIAntwortSepaSammelTerminFirmenLastschrift,
                               CHBCIBPDSepaSammelTerminFirmenLastschrift>({1, 2});
}

std::span<const HBCIKernelRegistration> SepaSammelTerminKernelRegistrations()
{
    return kSepaSammelTerminRegistrations;
}

// ---- entries

namespace {

constexpr int16_t kLastschriftCORESepaSammelTerminUebLast = 1;
constexpr int16_t kLastschriftB2BSepaSammelTerminUebLast = 2;

// A dated COR1 debit joins the collective the store's choice names: HKDME
// with the kind its HIDMES gives, or HKDMC. Single booking is forbidden only
// by dated collective debit parameters that do not allow it.
HBCISepaSammelRoute Cor1Route(CHBCIJob& job, HBCISepaLastschriftArgs* lastschrift)
{
    HBCISepaSammelRoute route;
    const CStr255_AC cor1Code(CHBCISepaSammelTerminCor1Lastschrift::kSegmentCode);
    // The lookup starts from HKDMC and receives route.code to name the order code to use; nothing
    // else here sets it. The result may be null, which both casts below pass on as null.
    const CHBCIBPDGeschaeftsVorfall* parameter = FindMappedBPDParameterForJob(&job, cor1Code, route.code);
    const auto* hidmes = dynamic_cast<const CHBCIBPDSepaSammelTerminLastschrift*>(parameter);
    // HIDMES is asked with HKDMC, not HKDME, since HKDME would always yield CORE. If it admits
    // COR1 the debit keeps kind 3; if it has dropped COR1 but takes CORE with pain.008.001.02 the
    // kind becomes 1. Without HIDMES the kind is 3. The result is written through the pointer, so
    // lastschrift must not be null.
    lastschrift->lastschriftArt = static_cast<int16_t>(
        hidmes != nullptr ? hidmes->GetLastschriftType(cor1Code) : HBCISepaLastschriftArt::kCOR1);
    // The cast goes to the common debit base so that HIDMES and HIDMCS are both covered. Without
    // such parameters the flag stays false, and single booking is not forbidden here.
    const auto* debit = dynamic_cast<const CHBCIBPDSepaBaseSammelTerminLastschrift*>(parameter);
    route.einzelbuchungVerboten = debit != nullptr && !debit->IsEinzelbuchungErlaubt();
    return route;
}

} // namespace

// Generates a debit entry. The debit fields go into a local struct whose address is passed on, so
// a route can change the kind for this call without affecting the caller. The braces fill the
// structs by position, and many neighbouring fields have the same type, so a swapped pair would
// compile unnoticed. The literal 0 means not urgent.
#define HBCI_SEPA_TERMIN_SAMMEL_LASTSCHRIFT(Name, route, kind)                                                    \
    int32_t Name(CHBCIJob* job, void* refCon, const unsigned char* kontonummer, int32_t countryCode,             \
                 const char* bankCode, const unsigned char* unterkonto, const unsigned char* ownName,            \
                 const unsigned char* iban, const unsigned char* bic, const unsigned char* name, double amount,  \
                 const unsigned char* currency, const unsigned char* purpose, const unsigned char* endToEndId,   \
                 const unsigned char* purposeCode, int32_t ausfuehrungsDatum, int16_t einzelbuchung,             \
                 const unsigned char* mandatsId, int32_t mandatsDatum, int16_t sequenceType,                     \
                 const unsigned char* glaeubigerId, const unsigned char* adresse1, const unsigned char* adresse2, \
                 const unsigned char* adresseLand)                                                               \
    {                                                                                                            \
        HBCISepaLastschriftArgs lastschrift{kind,         mandatsId, mandatsDatum, sequenceType,                 \
                                            glaeubigerId, adresse1,  adresse2,     adresseLand};                 \
        return HBCIAddSepaSammelItem("VODARUR/UHBCISepaSammelTerminUebLast " #Name, job, refCon,                 \
                                     {kontonummer, countryCode, bankCode, unterkonto},                           \
                                     {ownName, iban, bic, name, amount, currency, purpose, endToEndId,           \
                                      purposeCode},                                                              \
                                     0, &lastschrift, ausfuehrungsDatum, einzelbuchung, route);                  \
    }

int32_t HBCIAddSepaTerminSammelUeberweisung(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                            int32_t countryCode, const char* bankCode,
                                            const unsigned char* unterkonto, const unsigned char* ownName,
                                            const unsigned char* iban, const unsigned char* bic,
                                            const unsigned char* name, double amount, const unsigned char* currency,
                                            const unsigned char* purpose, const unsigned char* endToEndId,
                                            const unsigned char* purposeCode, int32_t ausfuehrungsDatum,
                                            int16_t einzelbuchung)
{
    // The null pointer in place of the debit fields makes the item a credit transfer. The route is
    // the generic one for HKCME and HICMES, as there is no debit kind to choose.
    return HBCIAddSepaSammelItem(
        "VODARUR/UHBCISepaSammelTerminUebLast HBCIAddSepaTerminSammelUeberweisung", job, refCon,
        {kontonummer, countryCode, bankCode, unterkonto},
        {ownName, iban, bic, name, amount, currency, purpose, endToEndId, purposeCode}, 0, nullptr, ausfuehrungsDatum,
        einzelbuchung,
        &HBCISepaSammelRouteOf<CHBCISepaSammelTerminUeberweisung, CHBCIBPDSepaSammelTerminUeberweisung>);
}

// The parentheses around the template routes keep the preprocessor from splitting them at the
// comma between the template arguments. The COR1 entry starts with the CORE constant, but only as
// a placeholder, since Cor1Route sets the kind on every path that returns.
HBCI_SEPA_TERMIN_SAMMEL_LASTSCHRIFT(
    HBCIAddSepaTerminSammelLastschrift,
    (&HBCISepaSammelRouteOf<CHBCISepaSammelTerminLastschrift, CHBCIBPDSepaSammelTerminLastschrift>),
    kLastschriftCORESepaSammelTerminUebLast)
HBCI_SEPA_TERMIN_SAMMEL_LASTSCHRIFT(HBCIAddSepaTerminSammelCor1Lastschrift, &Cor1Route, kLastschriftCORESepaSammelTerminUebLast)
HBCI_SEPA_TERMIN_SAMMEL_LASTSCHRIFT(
    HBCIAddSepaTerminSammelFirmenLastschrift,
    (&HBCISepaSammelRouteOf<CHBCISepaSammelTerminFirmenLastschrift, CHBCIBPDSepaSammelTerminFirmenLastschrift>),
    kLastschriftB2BSepaSammelTerminUebLast)
