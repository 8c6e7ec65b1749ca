#include "UHBCISepaSammelUebLast.h"

#include "CException_AC.h"
#include "CHBCIBPDListElementList.h"
#include "KernelEntry.h"
#include "UHBCIInternSepaAuftrag.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCISepaEinzelUebLast.h"
#include "UHBCISepaKontoverbindungAnfordern.h"

using namespace HBCIElementArgs;

// ---- order segments

// Every member takes the first item's data, then the bank's parameters.
#define HBCI_DEFINE_SEPA_SAMMEL_ORDER(Class, Base, VisitOperation)                                               \
    HBCI_DEFINE_SEPA_ORDER(Class, Base, VisitOperation)                                                          \
    void Class::TakeOverFromSepaTransfer(CHBCIJob* job, CHBCIAuftragsSegment* item)                              \
    {                                                                                                            \
        CHBCISepaSammelAuftrag::TakeOverFromSepaTransfer(job, item);                                             \
        CHBCISepaSammelAuftrag::PrepareFromBPD(job);                                                             \
    }

HBCI_DEFINE_SEPA_SAMMEL_ORDER(CHBCISepaSammelUeberweisung, CHBCISepaSammelAuftragUeberweisung,
                              VisitSepaSammelUeberweisung)
HBCI_DEFINE_SEPA_SAMMEL_ORDER(CHBCISepaSammelEilUeberweisung, CHBCISepaSammelAuftragUeberweisung,
                              VisitSepaSammelEilUeberweisung)
HBCI_DEFINE_SEPA_SAMMEL_ORDER(CHBCISepaSammelLastschrift, CHBCISepaBaseSammelLastschrift, VisitSepaSammelLastschrift)
HBCI_DEFINE_SEPA_SAMMEL_ORDER(CHBCISepaSammelFirmenLastschrift, CHBCISepaBaseSammelLastschrift,
                              VisitSepaSammelFirmenLastschrift)

bool CHBCISepaBaseSammelLastschrift::FitsSepaTransfer(const CHBCIAuftragsSegment* item) const
{
    if (!CHBCISepaSammelAuftrag::FitsSepaTransfer(item))
        return false;
    if (GetEinzelPostenCount() == 0)
        return true;
    const auto* candidate = dynamic_cast<const CHBCIInternSepaLastschrift*>(item);
    const auto* first = dynamic_cast<const CHBCIInternSepaLastschrift*>(GetEinzelPostenAt(1));
    if (candidate == nullptr || first == nullptr)
        return false;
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

CHBCIBPDSepaSammelAuftrag::CHBCIBPDSepaSammelAuftrag(const CHBCIBPDSepaSammelAuftrag& other)
    : CHBCIBPDSepaSammelTransfer(other)
{
    AddSammelParameterMembers();
}

CHBCIBPDSepaSammelAuftrag::~CHBCIBPDSepaSammelAuftrag() = default;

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
    fParameter.AddElement(&fPurposeCodes);
    fParameter.AddElement(&fPainFormate);
}

CHBCIBPDSepaSammelEilUeberweisung::CHBCIBPDSepaSammelEilUeberweisung(const CHBCIBPDSepaSammelEilUeberweisung& other)
    : CHBCIBPDSepaSammelAuftrag(other), CHBCISepaPurposeCodesAndPainFormat(other, &fParameter)
{
    fParameter.AddElement(&fPurposeCodes);
    fParameter.AddElement(&fPainFormate);
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBPDSepaSammelEilUeberweisung)

// ---- registration

namespace {

constexpr int32_t kHBCIVersion300 = 300;

template <class Order, class Parameter>
void RegisterSammelPair()
{
    RegisterSegment(Order::kSegmentCode, 1, kHBCIVersion300, &Order::Create);
    RegisterSegment(Parameter::kSegmentCode, 1, kHBCIVersion300, &Parameter::Create);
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

std::span<const HBCIKernelRegistration> SepaSammelKernelRegistrations()
{
    return kSepaSammelRegistrations;
}

// ---- entries

namespace {

constexpr int16_t kEinzelbuchungJa = 1;
constexpr int16_t kEinzelbuchungOffen = 3;
constexpr int16_t kLastschriftCORE = 1;
constexpr int16_t kLastschriftB2B = 2;

// The single-booking element: unset for "not stated" and where the bank
// forbids single booking; otherwise 'J' for yes and 'N' for anything else.
template <class Parameter>
void ApplyEinzelbuchung(CHBCIJob* job, CHBCIInternSepaTransfer& item, const char* orderCode, int16_t wish)
{
    if (wish == kEinzelbuchungOffen)
        return;
    const auto* parameter = dynamic_cast<const Parameter*>(FindBPDParameterForJob(job, CStr255_AC(orderCode)));
    if (parameter != nullptr && !parameter->IsEinzelbuchungErlaubt())
        return;
    item.fEinzelbuchung.SetValue(wish == kEinzelbuchungJa ? 'J' : 'N');
}

// Steps 2 to 7 of every entry: the item made by `makeItem`, the caller's
// reference, the order's code, the single-booking wish, the item to the job.
template <class Order, class Parameter, class MakeItem>
int32_t AddSepaSammelItem(const char* entryName, CHBCIJob* job, void* refCon, int16_t einzelbuchung,
                          MakeItem makeItem)
{
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry(entryName, [&] {
        if (job == nullptr)
            ThrowACMemFullError();
        CRefCountingPtr_AC<CHBCIAuftragsSegment> created(makeItem());
        auto* item = dynamic_cast<CHBCIInternSepaTransfer*>(created.Get());
        if (item == nullptr)
            ThrowACMemFullError();
        item->SetRefCon(refCon, true);
        item->SetGeschaeftsvorfallKennung(CStr255_AC(Order::kSegmentCode));
        ApplyEinzelbuchung<Parameter>(job, *item, Order::kSegmentCode, einzelbuchung);
        job->AddAuftragsSegment(item);
    });
}

const unsigned char* BankCodeText(const char* bankCode, CStr255_AC& holder)
{
    holder = CStr255_AC(bankCode != nullptr ? bankCode : "");
    return holder.Pascal();
}

} // namespace

#define HBCI_SEPA_SAMMEL_UEBERWEISUNG(Order, Parameter, Name, urgent)                                            \
    int32_t Name(CHBCIJob* job, void* refCon, const unsigned char* kontonummer, int32_t countryCode,             \
                 const char* bankCode, const unsigned char* unterkonto, const unsigned char* ownName,            \
                 const unsigned char* iban, const unsigned char* bic, const unsigned char* name, double amount,  \
                 const unsigned char* currency, const unsigned char* purpose, const unsigned char* endToEndId,   \
                 const unsigned char* purposeCode, int16_t einzelbuchung)                                        \
    {                                                                                                            \
        return AddSepaSammelItem<Order, Parameter>("VODARUR/UHBCISepaSammelUebLast " #Name, job, refCon,         \
                                                   einzelbuchung, [&] {                                          \
            CStr255_AC bank;                                                                                     \
            return CHBCIInternSepaUeberweisung::Create(job, kontonummer, countryCode, BankCodeText(bankCode, bank), \
                                                       unterkonto, ownName, iban, bic, name, amount, currency,   \
                                                       purpose, endToEndId, purposeCode, urgent);                \
        });                                                                                                      \
    }

#define HBCI_SEPA_SAMMEL_LASTSCHRIFT(Order, Parameter, Name, kind)                                               \
    int32_t Name(CHBCIJob* job, void* refCon, const unsigned char* kontonummer, int32_t countryCode,             \
                 const char* bankCode, const unsigned char* unterkonto, const unsigned char* ownName,            \
                 const unsigned char* iban, const unsigned char* bic, const unsigned char* name, double amount,  \
                 const unsigned char* currency, const unsigned char* purpose, const unsigned char* endToEndId,   \
                 const unsigned char* purposeCode, int16_t einzelbuchung, const unsigned char* mandatsId,        \
                 int32_t mandatsDatum, int16_t sequenceType, const unsigned char* glaeubigerId,                  \
                 const unsigned char* adresse1, const unsigned char* adresse2, const unsigned char* adresseLand) \
    {                                                                                                            \
        return AddSepaSammelItem<Order, Parameter>("VODARUR/UHBCISepaSammelUebLast " #Name, job, refCon,         \
                                                   einzelbuchung, [&] {                                          \
            CStr255_AC bank;                                                                                     \
            return CHBCIInternSepaLastschrift::Create(                                                           \
                job, kontonummer, countryCode, BankCodeText(bankCode, bank), unterkonto, ownName, iban, bic,     \
                name, amount, currency, purpose, endToEndId, purposeCode, kind, mandatsId, mandatsDatum,         \
                sequenceType, glaeubigerId, adresse1, adresse2, adresseLand);                                    \
        });                                                                                                      \
    }

HBCI_SEPA_SAMMEL_UEBERWEISUNG(CHBCISepaSammelUeberweisung, CHBCIBPDSepaSammelUeberweisung,
                              HBCIAddSepaSammelUeberweisung, 0)
HBCI_SEPA_SAMMEL_UEBERWEISUNG(CHBCISepaSammelEilUeberweisung, CHBCIBPDSepaSammelEilUeberweisung,
                              HBCIAddSepaSammelEilUeberweisung, 1)
HBCI_SEPA_SAMMEL_LASTSCHRIFT(CHBCISepaSammelLastschrift, CHBCIBPDSepaSammelLastschrift, HBCIAddSepaSammelLastschrift,
                             kLastschriftCORE)
HBCI_SEPA_SAMMEL_LASTSCHRIFT(CHBCISepaSammelFirmenLastschrift, CHBCIBPDSepaSammelFirmenLastschrift,
                             HBCIAddSepaSammelFirmenLastschrift, kLastschriftB2B)
