/*
 * Builds the SEPA collective orders and their bank parameter segments, registers them, and offers
 * the entries that add a single payment to a job. An entry packs its flat arguments into structs
 * and passes them on with a router for its order and parameter classes. The common function asks
 * the router for the order code, makes the item, marks it with that code and hands it to the job.
 * For debits, the grouping rule then decides which items may share one order. The segments must be
 * registered first, since the router looks up the bank's parameters by order code.
 */
#include "UHBCISepaSammelUebLast.h"

#include "CException_AC.h"
#include "CHBCIBPDListElementList.h"
#include "KernelEntry.h"
#include "UHBCIInternSepaAuftrag.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCISepaEinzelUebLast.h"
#include "UHBCISepaKontoverbindungAnfordern.h"

using vodarur::DMYLong;

using namespace HBCIElementArgs;

// ---- order segments

HBCI_DEFINE_SEPA_SAMMEL_ORDER(CHBCISepaSammelUeberweisung, CHBCISepaSammelAuftragUeberweisung,
                              VisitSepaSammelUeberweisung)
HBCI_DEFINE_SEPA_SAMMEL_ORDER(CHBCISepaSammelEilUeberweisung, CHBCISepaSammelAuftragUeberweisung,
                              VisitSepaSammelEilUeberweisung)
HBCI_DEFINE_SEPA_SAMMEL_ORDER(CHBCISepaSammelLastschrift, CHBCISepaBaseSammelLastschrift, VisitSepaSammelLastschrift)
HBCI_DEFINE_SEPA_SAMMEL_ORDER(CHBCISepaSammelFirmenLastschrift, CHBCISepaBaseSammelLastschrift,
                              VisitSepaSammelFirmenLastschrift)

bool CHBCISepaBaseSammelLastschrift::FitsSepaTransfer(const CHBCIAuftragsSegment* item) const
{
    // The rule itself is static and takes the general collective order type, so orders outside
    // this class can apply it too.
    return FitsLastschrift(*this, item);
}

bool CHBCISepaBaseSammelLastschrift::FitsLastschrift(const CHBCISepaSammelAuftrag& order,
                                                     const CHBCIAuftragsSegment* item)
{
    // The qualified name switches off virtual dispatch. A plain call on a debit order would reach
    // the override above, which calls this function again without end.
    if (!order.CHBCISepaSammelAuftrag::FitsSepaTransfer(item))
        return false;
    // Must stand before the access to the first item, which an empty order doesn't have.
    if (order.GetEinzelPostenCount() == 0)
        return true;
    const auto* candidate = dynamic_cast<const CHBCIInternSepaLastschrift*>(item);
    // Items are counted from 1. Comparing with the first alone is enough: if every later item
    // joined through this test, all of them share its values.
    const auto* first = dynamic_cast<const CHBCIInternSepaLastschrift*>(order.GetEinzelPostenAt(1));
    // A null pointer or an item that isn't a direct debit ends here, since the cast yields null
    // for both.
    if (candidate == nullptr || first == nullptr)
        return false;
    // All three values must agree. If the first item names creditor A, a debit for creditor B is
    // refused even when sequence type and debit kind are the same.
    return candidate->fSequenceType.GetValue() == first->fSequenceType.GetValue() &&
           candidate->fLastschriftArt == first->fLastschriftArt &&
           candidate->fGlaeubigerId.GetValue() == first->fGlaeubigerId.GetValue();
}

// ---- parameter segments

CHBCIBPDSepaSammelAuftrag::CHBCIBPDSepaSammelAuftrag(CHBCIElement* parent, const char* segmentCode,
                                                     int32_t segmentVersion, int32_t parameterCapacity,
                                                     bool ueberweisung)
    : CHBCIBPDSepaSammelTransfer(parent, HBCISyntax::kSegmentEnd, kOptional, segmentCode, segmentVersion, true,
                                 parameterCapacity, ueberweisung)
{
    // Up to seven digits: a bank may allow a million payments and more.
    fMaxAnzahlCSaetze.SetMaxLength(7);
    AddSammelParameterMembers();
}

// The copy adds its members itself, as the main constructor does, so its parameter group refers to
// its own elements and not to those of the source.
CHBCIBPDSepaSammelAuftrag::CHBCIBPDSepaSammelAuftrag(const CHBCIBPDSepaSammelAuftrag& other)
    : CHBCIBPDSepaSammelTransfer(other)
{
    AddSammelParameterMembers();
}

CHBCIBPDSepaSammelAuftrag::~CHBCIBPDSepaSammelAuftrag() = default;

// The capacity 3 covers the common collective parameters. The defaulted copy constructor suffices
// because the base's one adds the members and these classes bring none of their own.
#define HBCI_DEFINE_SEPA_SAMMEL_PARAMETER(Class, Ueberweisung)                                                   \
    Class::Class(int32_t segmentVersion, CHBCIElement* parent)                                                   \
        : CHBCIBPDSepaSammelAuftrag(parent, kSegmentCode, segmentVersion, 3, Ueberweisung)                       \
    {                                                                                                            \
    }                                                                                                            \
    Class::Class(const Class& other) = default;                                                                  \
    HBCI_DEFINE_SEGMENT_FACTORY(Class)

HBCI_DEFINE_SEPA_SAMMEL_PARAMETER(CHBCIBPDSepaSammelUeberweisung, true)
HBCI_DEFINE_SEPA_SAMMEL_PARAMETER(CHBCIBPDSepaSammelLastschrift, false)
HBCI_DEFINE_SEPA_SAMMEL_PARAMETER(CHBCIBPDSepaSammelFirmenLastschrift, false)

CHBCIBPDSepaSammelEilUeberweisung::CHBCIBPDSepaSammelEilUeberweisung(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDSepaSammelAuftrag(parent, kSegmentCode, segmentVersion, 5, true),
      CHBCISepaPurposeCodesAndPainFormat(&fParameter)
{
    // Capacity 5 is the three common parameters plus these two. HBCI elements are read by
    // position, so these follow the members the base constructor has added, purpose codes before
    // formats. The parameter group's owner must also stay the first base class, as the second base
    // receives the group's address during construction.
    fParameter.AddElement(&fPurposeCodes);
    fParameter.AddElement(&fPainFormate);
}

CHBCIBPDSepaSammelEilUeberweisung::CHBCIBPDSepaSammelEilUeberweisung(const CHBCIBPDSepaSammelEilUeberweisung& other)
    : CHBCIBPDSepaSammelAuftrag(other), CHBCISepaPurposeCodesAndPainFormat(other, &fParameter)
{
    // Repeated for the copy: the addresses must be those of this object's elements.
    fParameter.AddElement(&fPurposeCodes);
    fParameter.AddElement(&fPainFormate);
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBPDSepaSammelEilUeberweisung)

// ---- registration

namespace {

constexpr int32_t kHBCIVersion300SammelUebLast = 300;

// For the plain credit transfer this registers HKCCM and HICCMS, then maps HKCCM to HICCMS. Both
// arguments offer the same names, so a swapped pair would still compile and map the wrong way
// round.
template <class Order, class Parameter>
void RegisterSammelPair()
{
    RegisterSegment(Order::kSegmentCode, 1, kHBCIVersion300SammelUebLast, &Order::Create);
    RegisterSegment(Parameter::kSegmentCode, 1, kHBCIVersion300SammelUebLast, &Parameter::Create);
    CHBCIBPDListElementList::GetInstance().RegisterGeschaeftsVorfallCode(CStr255_AC(Order::kSegmentCode),
                                                                         Parameter::kSegmentCode);
}

// With the single orders' steps, which register what the items and the
// parameter rules rely on.
constexpr HBCIKernelRegistration kSepaSammelRegistrations[] = {
    {"RegisterSepaKontoverbindungSegments", &RegisterSepaKontoverbindungSegments},
    {"RegisterInternSepaSegments", &RegisterInternSepaSegments},
    {"RegisterSepaEinzelSegments", &RegisterSepaEinzelSegments},
    {"RegisterSepaSammelSegments", &RegisterSepaSammelSegments},
};

} // namespace

void RegisterSepaSammelSegments()
{
    RegisterSammelPair<CHBCISepaSammelUeberweisung, CHBCIBPDSepaSammelUeberweisung>();
    RegisterSammelPair<CHBCISepaSammelEilUeberweisung, CHBCIBPDSepaSammelEilUeberweisung>();
    RegisterSammelPair<CHBCISepaSammelLastschrift, CHBCIBPDSepaSammelLastschrift>();
    RegisterSammelPair<CHBCISepaSammelFirmenLastschrift, CHBCIBPDSepaSammelFirmenLastschrift>();
}

// The span refers to a constant array with static lifetime, so it stays valid for the whole run
// and needs no copy.
std::span<const HBCIKernelRegistration> SepaSammelKernelRegistrations()
{
    return kSepaSammelRegistrations;
}

// ---- entries

int32_t HBCIAddSepaSammelItem(const char* entryName, CHBCIJob* job, void* refCon, const HBCISepaEigenkontoArgs& konto,
                              const HBCISepaZahlungArgs& zahlung, uint8_t urgent, HBCISepaLastschriftArgs* lastschrift,
                              int32_t ausfuehrungsDatum, int16_t einzelbuchung, const HBCISepaSammelRouter& route)
{
    constexpr int16_t kEinzelbuchungJa = 1;
    constexpr int16_t kEinzelbuchungOffen = 3;
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry(entryName, [&] {
        // Tested before the router runs, because the next step dereferences the job.
        if (job == nullptr)
            ThrowACMemFullError();
        // The route comes before the item: a router may change the debit kind in the arguments,
        // and the item is built from them.
        const HBCISepaSammelRoute target = route(*job, lastschrift);
        CRefCountingPtr_AC<CHBCIInternSepaTransfer> item = HBCICreateSepaItem(job, konto, zahlung, urgent, lastschrift);
        if (!item)
            ThrowACMemFullError();
        item->SetRefCon(refCon, true);
        item->SetGeschaeftsvorfallKennung(target.code);
        if (ausfuehrungsDatum != 0)
            item->SetExecutionDate(DMYLong(ausfuehrungsDatum));
        // With a permitting route, wish 1 gives 'J' and wishes 0 or 2 give 'N'. With a forbidding
        // route, wish 1 is dropped without an error and the element stays untouched.
        if (einzelbuchung != kEinzelbuchungOffen && !target.einzelbuchungVerboten)
            item->fEinzelbuchung.SetValue(einzelbuchung == kEinzelbuchungJa ? 'J' : 'N');
        // Kept last, so the job receives a completely filled item and a failure in an earlier step
        // leaves it without the payment.
        job->AddAuftragsSegment(item.Get());
    });
}

namespace {

// The debit kind is fixed by the entry called, not by an argument. The router used here leaves it
// unchanged.
constexpr int16_t kLastschriftCORESepaSammelUebLast = 1;
constexpr int16_t kLastschriftB2BSepaSammelUebLast = 2;

} // namespace

// A credit transfer passes no debit arguments and no execution date. The braces fill the structs
// by position, and most neighbouring arguments share one type, so two swapped ones would compile
// unnoticed.
#define HBCI_SEPA_SAMMEL_UEBERWEISUNG(Order, Parameter, Name, urgent)                                            \
    int32_t Name(CHBCIJob* job, void* refCon, const unsigned char* kontonummer, int32_t countryCode,             \
                 const char* bankCode, const unsigned char* unterkonto, const unsigned char* ownName,            \
                 const unsigned char* iban, const unsigned char* bic, const unsigned char* name, double amount,  \
                 const unsigned char* currency, const unsigned char* purpose, const unsigned char* endToEndId,   \
                 const unsigned char* purposeCode, int16_t einzelbuchung)                                        \
    {                                                                                                            \
        return HBCIAddSepaSammelItem(                                                                            \
            "VODARUR/UHBCISepaSammelUebLast " #Name, job, refCon, {kontonummer, countryCode, bankCode, unterkonto}, \
            {ownName, iban, bic, name, amount, currency, purpose, endToEndId, purposeCode}, urgent, nullptr, 0,  \
            einzelbuchung, &HBCISepaSammelRouteOf<Order, Parameter>);                                           \
    }

// The debit arguments are a local, modifiable struct because the router receives a pointer to it;
// a change made there ends with the call. Debits are passed as not urgent.
#define HBCI_SEPA_SAMMEL_LASTSCHRIFT(Order, Parameter, Name, kind)                                               \
    int32_t Name(CHBCIJob* job, void* refCon, const unsigned char* kontonummer, int32_t countryCode,             \
                 const char* bankCode, const unsigned char* unterkonto, const unsigned char* ownName,            \
                 const unsigned char* iban, const unsigned char* bic, const unsigned char* name, double amount,  \
                 const unsigned char* currency, const unsigned char* purpose, const unsigned char* endToEndId,   \
                 const unsigned char* purposeCode, int16_t einzelbuchung, const unsigned char* mandatsId,        \
                 int32_t mandatsDatum, int16_t sequenceType, const unsigned char* glaeubigerId,                  \
                 const unsigned char* adresse1, const unsigned char* adresse2, const unsigned char* adresseLand) \
    {                                                                                                            \
        HBCISepaLastschriftArgs lastschrift{kind,         mandatsId, mandatsDatum, sequenceType,                 \
                                            glaeubigerId, adresse1,  adresse2,     adresseLand};                 \
        return HBCIAddSepaSammelItem(                                                                            \
            "VODARUR/UHBCISepaSammelUebLast " #Name, job, refCon, {kontonummer, countryCode, bankCode, unterkonto}, \
            {ownName, iban, bic, name, amount, currency, purpose, endToEndId, purposeCode}, 0, &lastschrift, 0,  \
            einzelbuchung, &HBCISepaSammelRouteOf<Order, Parameter>);                                           \
    }

// Name and parameter list must match the header's declarations, otherwise a different function is
// defined and callers fail to link. Nothing checks that the order class, parameter class and
// urgency or debit kind in a line belong together.
HBCI_SEPA_SAMMEL_UEBERWEISUNG(CHBCISepaSammelUeberweisung, CHBCIBPDSepaSammelUeberweisung,
                              HBCIAddSepaSammelUeberweisung, 0)
HBCI_SEPA_SAMMEL_UEBERWEISUNG(CHBCISepaSammelEilUeberweisung, CHBCIBPDSepaSammelEilUeberweisung,
                              HBCIAddSepaSammelEilUeberweisung, 1)
HBCI_SEPA_SAMMEL_LASTSCHRIFT(CHBCISepaSammelLastschrift, CHBCIBPDSepaSammelLastschrift, HBCIAddSepaSammelLastschrift,
                             kLastschriftCORESepaSammelUebLast)
HBCI_SEPA_SAMMEL_LASTSCHRIFT(CHBCISepaSammelFirmenLastschrift, CHBCIBPDSepaSammelFirmenLastschrift,
                             HBCIAddSepaSammelFirmenLastschrift, kLastschriftB2BSepaSammelUebLast)
