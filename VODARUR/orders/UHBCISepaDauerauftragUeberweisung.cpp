#include "UHBCISepaDauerauftragUeberweisung.h"

#include <initializer_list>

#include "CException_AC.h"
#include "CHBCIBPDListElementList.h"
#include "HBCIOrderEntryTools.h"
#include "HBCISepaDauerauftragTools.h"
#include "KernelEntry.h"
#include "UHBCIInternSepaAuftrag.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCISepaEinzelUebLast.h"
#include "UHBCISepaKontoverbindungAnfordern.h"
#include "UHBCIUebLast.h"
#include "CHBCIUser.h"

using namespace HBCIElementArgs;
using namespace hbciorderentry;

namespace {

constexpr const char* kUnit = "VODARUR/UHBCISepaDauerauftragUeberweisung";

} // namespace

// ---- set-up and deletion

CHBCISepaDauerauftragBaseUeberweisung::CHBCISepaDauerauftragBaseUeberweisung(CHBCIElement* parent,
                                                                             const char* segmentCode,
                                                                             int32_t segmentVersion,
                                                                             int32_t memberCapacity)
    : CHBCISepaEinzelAuftragUeberweisung(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode, segmentVersion,
                                         memberCapacity + 4),
      fDetails(this, kDEG, kMandatory)
{
}

CHBCISepaDauerauftragBaseUeberweisung::CHBCISepaDauerauftragBaseUeberweisung(
    const CHBCISepaDauerauftragBaseUeberweisung& other)
    : CHBCISepaEinzelAuftragUeberweisung(other), fDetails(other.fDetails)
{
    fDetails.SetParent(this);
}

CHBCISepaDauerauftragBaseUeberweisung::~CHBCISepaDauerauftragBaseUeberweisung() = default;

CHBCISepaDauerauftragUeberweisung::CHBCISepaDauerauftragUeberweisung(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCISepaDauerauftragBaseUeberweisung(parent, kSegmentCode, segmentVersion, 0)
{
    AddElement(&fDetails);
}

CHBCISepaDauerauftragUeberweisung::CHBCISepaDauerauftragUeberweisung(const CHBCISepaDauerauftragUeberweisung& other)
    : CHBCISepaDauerauftragBaseUeberweisung(other)
{
    AddElement(&fDetails);
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCISepaDauerauftragUeberweisung)

void CHBCISepaDauerauftragUeberweisung::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitSepaDauerauftragUeberweisung(*this);
}

CHBCIAntwortSepaDauerauftragUeberweisung::CHBCIAntwortSepaDauerauftragUeberweisung(int32_t segmentVersion,
                                                                                   CHBCIElement* parent)
    : CHBCIAntwortAuftragIdentifikation(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion)
{
}

CHBCIAntwortSepaDauerauftragUeberweisung::CHBCIAntwortSepaDauerauftragUeberweisung(
    const CHBCIAntwortSepaDauerauftragUeberweisung& other) = default;
HBCI_DEFINE_SEGMENT_FACTORY(CHBCIAntwortSepaDauerauftragUeberweisung)

CHBCIBPDSepaDauerauftragUeberweisung::CHBCIBPDSepaDauerauftragUeberweisung(int32_t segmentVersion,
                                                                           CHBCIElement* parent)
    : CHBCIBPDSepaEinzelTransfer(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, true, 7,
                                 true),
      CHBCIMinMaxVorlaufzeit(&fParameter, kGE, kMandatory, 0, 4),
      CHBCIBPDDauerauftragTurnus(&fParameter, kGE, kMandatory)
{
    AddParameterMembers();
}

CHBCIBPDSepaDauerauftragUeberweisung::CHBCIBPDSepaDauerauftragUeberweisung(
    const CHBCIBPDSepaDauerauftragUeberweisung& other)
    : CHBCIBPDSepaEinzelTransfer(other),
      CHBCIMinMaxVorlaufzeit(other, &fParameter),
      CHBCIBPDDauerauftragTurnus(other, &fParameter)
{
    AddParameterMembers();
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBPDSepaDauerauftragUeberweisung)

void CHBCIBPDSepaDauerauftragUeberweisung::AddParameterMembers()
{
    fParameter.AddElement(&fMaxVerwendungszweckzeilen);
    fParameter.AddElement(&fMinVorlaufzeit);
    fParameter.AddElement(&fMaxVorlaufzeit);
    AddTo(fParameter);
}

int16_t CHBCIBPDSepaDauerauftragUeberweisung::GetMaxVerwendungszweckzeilen() const
{
    return 1;
}

// ---- HKCDB, HICDB, HICDBS

CHBCIBestandAbfrageSepaDauerauftragUeberweisung::CHBCIBestandAbfrageSepaDauerauftragUeberweisung(
    int32_t segmentVersion, CHBCIElement* parent)
    : CHBCISepaBestandsAbfrageSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 2),
      CHBCIAuftragsSegmentEigenkontoInternational(this, kDEG, kMandatory, true, false, true, true),
      fAuftragsIdentifikation(this, kDE, kOptional, 0, 99)
{
    AddMembers();
}

CHBCIBestandAbfrageSepaDauerauftragUeberweisung::CHBCIBestandAbfrageSepaDauerauftragUeberweisung(
    const CHBCIBestandAbfrageSepaDauerauftragUeberweisung& other)
    : CHBCISepaBestandsAbfrageSegment(other),
      CHBCIAuftragsSegmentEigenkontoInternational(other, this),
      fAuftragsIdentifikation(other.fAuftragsIdentifikation)
{
    fAuftragsIdentifikation.SetParent(this);
    AddMembers();
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBestandAbfrageSepaDauerauftragUeberweisung)

void CHBCIBestandAbfrageSepaDauerauftragUeberweisung::AddMembers()
{
    AddElement(&fEigenkonto);
    AddElement(&fSepaDescriptors);
    AddElement(&fAuftragsIdentifikation);
    AddAufsetzElements();
}

void CHBCIBestandAbfrageSepaDauerauftragUeberweisung::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitBestandAbfrageSepaDauerauftragUeberweisung(*this);
}

bool CHBCIBestandAbfrageSepaDauerauftragUeberweisung::IsSameAbfrage(const CHBCIBestandsAbfrageSegment& other) const
{
    const auto* same = dynamic_cast<const CHBCIBestandAbfrageSepaDauerauftragUeberweisung*>(&other);
    return same != nullptr && IsSameEigenkonto(*same);
}

void CHBCIBestandAbfrageSepaDauerauftragUeberweisung::MergeDateRange(const CHBCIBestandsAbfrageSegment& /*other*/) {}

CHBCIAntwortBestandSepaDauerauftragUeberweisung::CHBCIAntwortBestandSepaDauerauftragUeberweisung(
    int32_t segmentVersion, CHBCIElement* parent)
    : CHBCISepaAntwortSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 9),
      fAuftragsIdentifikation(this, kDE, kOptional, 0, 99),
      fDetails(this, kDEG, kMandatory),
      fAussetzung(this, kDEG, kOptional, true),
      fAenderbar(this, kDE, kOptional),
      fAussetzbar(this, kDE, kOptional),
      fLoeschbar(this, kDE, kOptional)
{
    fPainDescriptor.SetStatus(kOptional);
    AddMembers();
}

CHBCIAntwortBestandSepaDauerauftragUeberweisung::CHBCIAntwortBestandSepaDauerauftragUeberweisung(
    const CHBCIAntwortBestandSepaDauerauftragUeberweisung& other)
    : CHBCISepaAntwortSegment(other),
      fAuftragsIdentifikation(other.fAuftragsIdentifikation),
      fDetails(other.fDetails),
      fAussetzung(other.fAussetzung),
      fAenderbar(other.fAenderbar),
      fAussetzbar(other.fAussetzbar),
      fLoeschbar(other.fLoeschbar)
{
    for (CHBCIElement* member : std::initializer_list<CHBCIElement*>{
             &fAuftragsIdentifikation, &fDetails, &fAussetzung, &fAenderbar, &fAussetzbar, &fLoeschbar})
        member->SetParent(this);
    AddMembers();
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCIAntwortBestandSepaDauerauftragUeberweisung)

void CHBCIAntwortBestandSepaDauerauftragUeberweisung::AddMembers()
{
    for (CHBCIElement* member : std::initializer_list<CHBCIElement*>{
             &fEigenkonto, &fPainDescriptor, &fPainMessage, &fAuftragsIdentifikation, &fDetails, &fAussetzung,
             &fAenderbar, &fAussetzbar, &fLoeschbar})
        AddElement(member);
}

void CHBCIAntwortBestandSepaDauerauftragUeberweisung::ReadPainDocument()
{
    CHBCISepaAntwortSegment::ReadPainDocument();
    for (int32_t i = 1; i <= GetAuftragsList().GetCount(); ++i)
        GetSepaAuftragAt(i)->fIgnoreExecutionDate = 1;
}

bool CHBCIAntwortBestandSepaDauerauftragUeberweisung::MeansSameSepaData(
    const CHBCIAntwortBestandSepaDauerauftragUeberweisung& other, bool& exact) const
{
    return HBCIMeansSameSepaData(GetAuftragsIdentifikation(), *this, other.GetAuftragsIdentifikation(), other, exact);
}

CHBCIBPDBestandAbfrageSepaDauerauftragUeberweisung::CHBCIBPDBestandAbfrageSepaDauerauftragUeberweisung(
    int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDSepaGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, true, 1,
                                    true),
      fFlag(&fParameter, kGE, kMandatory)
{
    fParameter.AddElement(&fFlag);
}

CHBCIBPDBestandAbfrageSepaDauerauftragUeberweisung::CHBCIBPDBestandAbfrageSepaDauerauftragUeberweisung(
    const CHBCIBPDBestandAbfrageSepaDauerauftragUeberweisung& other)
    : CHBCIBPDSepaGeschaeftsVorfall(other), fFlag(other.fFlag)
{
    fFlag.SetParent(&fParameter);
    fParameter.AddElement(&fFlag);
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBPDBestandAbfrageSepaDauerauftragUeberweisung)

CHBCIBestandAbfrageSepaDauerauftragUeberweisung* NewSepaDauerauftragBestandAbfrage(
    CHBCIJob* job, const CHBCIInternationalKontoVerbindung& konto, const CStr255_AC& auftragsIdentifikation)
{
    return hbcisepadauerauftrag::NewBestandAbfrage<CHBCIBestandAbfrageSepaDauerauftragUeberweisung>(
        job, konto, auftragsIdentifikation);
}

// ---- HKCDL, HICDLS

CHBCILoeschungSepaDauerauftragUeberweisung::CHBCILoeschungSepaDauerauftragUeberweisung(int32_t segmentVersion,
                                                                                       CHBCIElement* parent)
    : CHBCISepaDauerauftragBaseUeberweisung(parent, kSegmentCode, segmentVersion, 2),
      fDatum(this, kDE, kOptional),
      fAuftragsIdentifikation(this, kDE, kOptional, 0, 99)
{
    fPainDescriptor.SetStatus(kOptional);
    fPainMessage.SetStatus(kOptional);
    AddElement(&fDatum);
    AddElement(&fAuftragsIdentifikation);
    AddElement(&fDetails);
}

CHBCILoeschungSepaDauerauftragUeberweisung::CHBCILoeschungSepaDauerauftragUeberweisung(
    const CHBCILoeschungSepaDauerauftragUeberweisung& other)
    : CHBCISepaDauerauftragBaseUeberweisung(other),
      CHBCIDeletionWithBestandAbfrageAuftrag(other),
      fDatum(other.fDatum),
      fAuftragsIdentifikation(other.fAuftragsIdentifikation)
{
    fDatum.SetParent(this);
    fAuftragsIdentifikation.SetParent(this);
    AddElement(&fDatum);
    AddElement(&fAuftragsIdentifikation);
    AddElement(&fDetails);
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCILoeschungSepaDauerauftragUeberweisung)

void CHBCILoeschungSepaDauerauftragUeberweisung::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitLoeschungSepaDauerauftragUeberweisung(*this);
}

void CHBCILoeschungSepaDauerauftragUeberweisung::Prepare()
{
    hbcisepadauerauftrag::DropOwnPainDataUnlessWanted<CHBCIBPDLoeschungSepaDauerauftragUeberweisung>(*this);
    CHBCISepaDauerauftragBaseUeberweisung::Prepare();
}

bool CHBCILoeschungSepaDauerauftragUeberweisung::NeedsBestandAbfrage() const
{
    return GetAuftragsIdentifikation().IsEmpty();
}

CHBCIBestandsAbfrageSegment* CHBCILoeschungSepaDauerauftragUeberweisung::CreateBestandAbfrage()
{
    CHBCIJob& job = RequireJobOf(*this);
    CHBCIBestandAbfrageSepaDauerauftragUeberweisung* query =
        NewSepaDauerauftragBestandAbfrage(&job, fEigenkonto, GetAuftragsIdentifikation());
    query->SetRefCon(query, false);
    return query;
}

void CHBCILoeschungSepaDauerauftragUeberweisung::ApplyBestandAbfrage(CHBCIBestandsAbfrageSegment& abfrage)
{
    // This deletion as the bank would list it. A bank's listing dates its
    // transfer with the first execution; ours carry no date of their own.
    CHBCIAntwortBestandSepaDauerauftragUeberweisung self(abfrage.GetSegmentVersion(), nullptr);
    for (int32_t i = 1; i <= GetAuftragsList().GetCount(); ++i) {
        CRefCountingPtr_AC<CHBCISegment> copy(GetSepaAuftragAt(i)->Clone());
        auto* item = static_cast<CHBCIInternSepaTransfer*>(copy.Get());
        if (fDetails.fErsteAusfuehrung.IsAvailable())
            item->SetExecutionDate(fDetails.fErsteAusfuehrung.GetDate());
        self.GetAuftragsList().Add(item);
    }
    self.fDetails = fDetails;
    self.fAuftragsIdentifikation.SetValue(GetAuftragsIdentifikation());
    // Without the account no listed order could match by its data.
    self.fEigenkonto.Assign(fEigenkonto);
    hbcisepadauerauftrag::TakeListedOrder(*this, abfrage, self);
}

CHBCIBPDLoeschungSepaDauerauftragUeberweisung::CHBCIBPDLoeschungSepaDauerauftragUeberweisung(int32_t segmentVersion,
                                                                                             CHBCIElement* parent)
    : CHBCIBPDSepaEinzelTransfer(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, true, 4,
                                 true),
      CHBCIMinMaxVorlaufzeit(&fParameter, kGE, kMandatory, 0, 4),
      fFlag(&fParameter, kGE, kMandatory),
      fAuftragsdatenErforderlich(&fParameter, kGE, kMandatory)
{
    AddParameterMembers();
}

CHBCIBPDLoeschungSepaDauerauftragUeberweisung::CHBCIBPDLoeschungSepaDauerauftragUeberweisung(
    const CHBCIBPDLoeschungSepaDauerauftragUeberweisung& other)
    : CHBCIBPDSepaEinzelTransfer(other),
      CHBCIMinMaxVorlaufzeit(other, &fParameter),
      fFlag(other.fFlag),
      fAuftragsdatenErforderlich(other.fAuftragsdatenErforderlich)
{
    fFlag.SetParent(&fParameter);
    fAuftragsdatenErforderlich.SetParent(&fParameter);
    AddParameterMembers();
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBPDLoeschungSepaDauerauftragUeberweisung)

void CHBCIBPDLoeschungSepaDauerauftragUeberweisung::AddParameterMembers()
{
    fParameter.AddElement(&fMinVorlaufzeit);
    fParameter.AddElement(&fMaxVorlaufzeit);
    fParameter.AddElement(&fFlag);
    fParameter.AddElement(&fAuftragsdatenErforderlich);
}

// ---- registration

namespace {

// With the single orders' steps, which register what the items and the
// parameter rules rely on.
constexpr HBCIKernelRegistration kSepaDauerauftragRegistrations[] = {
    {"RegisterSepaKontoverbindungSegments", &RegisterSepaKontoverbindungSegments},
    {"RegisterInternSepaSegments", &RegisterInternSepaSegments},
    {"RegisterSepaEinzelSegments", &RegisterSepaEinzelSegments},
    {"RegisterSepaDauerauftragSegments", &RegisterSepaDauerauftragSegments},
};

} // namespace

void RegisterSepaDauerauftragSegments()
{
    hbcisepadauerauftrag::RegisterFamily<
        CHBCISepaDauerauftragUeberweisung, CHBCIAntwortSepaDauerauftragUeberweisung,
        CHBCIBPDSepaDauerauftragUeberweisung, CHBCIBestandAbfrageSepaDauerauftragUeberweisung,
        CHBCIAntwortBestandSepaDauerauftragUeberweisung, CHBCIBPDBestandAbfrageSepaDauerauftragUeberweisung,
        CHBCILoeschungSepaDauerauftragUeberweisung, CHBCIBPDLoeschungSepaDauerauftragUeberweisung>();
}

std::span<const HBCIKernelRegistration> SepaDauerauftragKernelRegistrations()
{
    return kSepaDauerauftragRegistrations;
}

// ---- entries

namespace {

std::string EntryName(const char* entry)
{
    return std::string(kUnit) + " " + entry;
}

// The standing order's data as the set-up and deletion entries get them.
struct SepaDauerauftragArgs {
    const unsigned char* kontonummer;
    int32_t countryCode;
    const unsigned char* bankCode;
    const unsigned char* unterkonto;
    const unsigned char* ownName;
    const unsigned char* iban;
    const unsigned char* bic;
    const unsigned char* name;
    double amount;
    const unsigned char* currency;
    const unsigned char* purpose;
    const unsigned char* endToEndId;
    const unsigned char* purposeCode;
    int32_t firstDate;
    int32_t lastDate;
    const unsigned char* unit;
    int32_t interval;
    int32_t executionDay;
};

// The segment of the job's version with the bank's descriptor, the
// reference, the ordering account completed by the host, its one stored
// transfer and the details; `finish` runs before it joins the job.
template <class Order, class Finish>
void AddSepaDauerauftrag(CHBCIJob* job, void* refCon, const SepaDauerauftragArgs& a, Finish finish)
{
    RequireJob(job);
    CRefCountingPtr_AC<Order> order(NewOrderOfJob<Order>(job));
    order->PrepareFromBPD(job);
    order->SetRefCon(refCon, true);
    const CStr255_AC number = Text(a.kontonummer);
    const CStr255_AC bankCode = Text(a.bankCode);
    const CStr255_AC unterkonto = Text(a.unterkonto);
    hbcisepadauerauftrag::FillEigenkonto(order->fEigenkonto, job, a.kontonummer, a.countryCode, a.bankCode,
                                         a.unterkonto);
    CRefCountingPtr_AC<CHBCIInternSepaUeberweisung> item(CHBCIInternSepaUeberweisung::Create(
        job, number.Pascal(), a.countryCode, bankCode.Pascal(), unterkonto.Pascal(), a.ownName, a.iban, a.bic, a.name,
        a.amount, a.currency, a.purpose, a.endToEndId, a.purposeCode, 0));
    if (!item)
        ThrowACMemFullError();
    order->SetSepaTransfer(item.Get());
    hbcisepadauerauftrag::SetDetails(order->fDetails, a.firstDate, a.lastDate, a.unit, a.interval, a.executionDay);
    finish(*order);
    job->AddAuftragsSegment(order.Get());
}

} // namespace

#define HBCI_SEPA_DAUERAUFTRAG_ARGS                                                                              \
    SepaDauerauftragArgs{kontonummer, countryCode, bankCode,   unterkonto, ownName,  iban,                        \
                         bic,         name,        amount,     currency,   purpose,  endToEndId,                  \
                         purposeCode, firstDate,   lastDate,   unit,       interval, executionDay}

int32_t HBCIAddSepaDauerauftrag(CHBCIJob* job, void* refCon, const unsigned char* kontonummer, int32_t countryCode,
                                const unsigned char* bankCode, const unsigned char* unterkonto,
                                const unsigned char* ownName, const unsigned char* iban, const unsigned char* bic,
                                const unsigned char* name, double amount, const unsigned char* currency,
                                const unsigned char* purpose, const unsigned char* endToEndId,
                                const unsigned char* purposeCode, int32_t firstDate, int32_t lastDate,
                                const unsigned char* unit, int32_t interval, int32_t executionDay)
{
    return RunOrderEntry(EntryName("HBCIAddSepaDauerauftrag").c_str(), [&] {
        AddSepaDauerauftrag<CHBCISepaDauerauftragUeberweisung>(job, refCon, HBCI_SEPA_DAUERAUFTRAG_ARGS,
                                                                [](CHBCISepaDauerauftragUeberweisung&) {});
    });
}

int32_t HBCIAddSepaDauerauftragLoeschung(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                         int32_t countryCode, const unsigned char* bankCode,
                                         const unsigned char* unterkonto, const unsigned char* ownName,
                                         const unsigned char* iban, const unsigned char* bic,
                                         const unsigned char* name, double amount, const unsigned char* currency,
                                         const unsigned char* purpose, const unsigned char* endToEndId,
                                         const unsigned char* purposeCode, int32_t firstDate, int32_t lastDate,
                                         const unsigned char* unit, int32_t interval, int32_t executionDay,
                                         const unsigned char* orderId)
{
    return RunOrderEntry(EntryName("HBCIAddSepaDauerauftragLoeschung").c_str(), [&] {
        AddSepaDauerauftrag<CHBCILoeschungSepaDauerauftragUeberweisung>(
            job, refCon, HBCI_SEPA_DAUERAUFTRAG_ARGS,
            [&](CHBCILoeschungSepaDauerauftragUeberweisung& order) {
                order.fAuftragsIdentifikation.SetValue(Text(orderId));
            });
    });
}

int32_t HBCIAddSepaDauerauftragBestand(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                       int32_t countryCode, const unsigned char* bankCode,
                                       const unsigned char* unterkonto, const unsigned char* orderId)
{
    return RunOrderEntry(EntryName("HBCIAddSepaDauerauftragBestand").c_str(), [&] {
        RequireJob(job);
        CHBCIInternationalKontoVerbindungAuftrag konto(nullptr, kDEG, kMandatory, true, false, true, true);
        hbcisepadauerauftrag::FillEigenkonto(konto, job, kontonummer, countryCode, bankCode, unterkonto);
        CRefCountingPtr_AC<CHBCIBestandAbfrageSepaDauerauftragUeberweisung> query(
            NewSepaDauerauftragBestandAbfrage(job, konto, Text(orderId)));
        query->SetRefCon(refCon, true);
        job->AddAuftragsSegment(query.Get());
    });
}

int32_t HBCIGetSepaDauerauftragBestand(CHBCIJob* job, void* refCon, int32_t index, HBCISepaKontoverbindungRecord* konto,
                                       unsigned char* ownName, unsigned char* iban, unsigned char* bic,
                                       unsigned char* name, double* amount, unsigned char* currency,
                                       unsigned char* purpose, unsigned char* endToEndId,
                                       unsigned char* purposeCode, int32_t* executionDate, int32_t* firstDate,
                                       int32_t* lastDate, unsigned char* unit, int32_t* interval,
                                       int32_t* executionDay, unsigned char* orderId)
{
    return RunOrderEntry(EntryName("HBCIGetSepaDauerauftragBestand").c_str(), [&] {
        RequireJob(job);
        RequireOutputs(konto, amount, executionDate, firstDate, lastDate, interval, executionDay);
        const auto& answer = RequireAnswer<CHBCIAntwortBestandSepaDauerauftragUeberweisung>(job, refCon, index);
        if (answer.GetAuftragsList().GetCount() != 1)
            ThrowACError(kNoSuchAnswer);
        const auto* item = dynamic_cast<const CHBCIInternSepaUeberweisung*>(answer.GetAuftragsList().At(1));
        if (item == nullptr)
            ThrowACMemFullError();
        item->GetDaten(konto, ownName, iban, bic, name, amount, currency, purpose, endToEndId, purposeCode,
                       executionDate, nullptr);
        CopyKontoverbindungRecord(*konto, answer.fEigenkonto.GetKontoData());
        hbcisepadauerauftrag::CopyDetailsOut(answer.fDetails, answer.GetAuftragsIdentifikation(), firstDate, lastDate,
                                             unit, interval, executionDay, orderId);
    });
}
