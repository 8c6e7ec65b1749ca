// What the SEPA standing orders of credit transfers and of direct debits
// share beyond their segment classes: the ordering account an entry fills,
// the stock query made for a job, the deletion's dropping of its own pain
// data where the bank does not want them, the choice of the listed order a
// deletion takes, the details in and out of host variables, the steps of
// the entries, the registration of a family, and the bodies of the family
// templates (instantiated once for each family by its unit).
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "CException_AC.h"
#include "CHBCIBPDListElementList.h"
#include "CHBCIUser.h"
#include "HBCIOrderEntryTools.h"
#include "HBCISepaBestandAbfrageTools.h"
#include "HBCISepaDauerauftragFamily.h"
#include "KernelEntry.h"
#include "UHBCIDauerauftragTransfer.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCISepaBestandsAbfrage.h"
#include "UHBCIUebLast.h"
#include "UHBCISepaKontoverbindungAnfordern.h"

namespace hbcisepadauerauftrag {

// The ordering account of an entry, national data as the bank allows them,
// IBAN and BIC completed by the host (its failure is the entry's).
inline void FillEigenkonto(CHBCIInternationalKontoVerbindungAuftrag& eigenkonto, CHBCIJob* job,
                           const unsigned char* kontonummer, int32_t countryCode, const unsigned char* bankCode,
                           const unsigned char* unterkonto)
{
    using hbciorderentry::Text;
    eigenkonto.ApplyKontonummerErlaubt(job);
    eigenkonto.SetKontonummer(Text(kontonummer).Pascal());
    eigenkonto.SetCountryCode(countryCode);
    eigenkonto.SetKreditinstitutsCode(Text(bankCode).Pascal());
    eigenkonto.SetKontountermerkmal(Text(unterkonto).Pascal());
    eigenkonto.CompleteIBANBIC(false);
}

// A new stock query of the job (100 when none can be made), unadopted: its
// account taken over from `konto` (national data as the bank allows), the
// order id set and the descriptors the bank offers listed.
template <class Query>
Query* NewBestandAbfrage(CHBCIJob* job, const CHBCIInternationalKontoVerbindung& konto,
                         const CStr255_AC& auftragsIdentifikation)
{
    auto* query = NewOrderOfJob<Query>(job);
    try {
        query->fEigenkonto.ApplyKontonummerErlaubt(job);
        query->fEigenkonto.Assign(konto);
        query->fAuftragsIdentifikation.SetValue(auftragsIdentifikation);
        query->SetPainFormateFromBPD(job);
    } catch (...) {
        delete query; // unadopted: nobody else holds it
        throw;
    }
    return query;
}

// While the deletion still builds its own pain data and the bank's
// deletion parameters (class Parameter) say order data are not required,
// neither descriptor nor pain message goes out.
template <class Parameter, class Deletion>
void DropOwnPainDataUnlessWanted(Deletion& deletion)
{
    const CHBCIJob* job = deletion.GetJob();
    const CHBCIUser* user = job != nullptr ? job->GetUser() : nullptr;
    if (!deletion.fPainMessage.IsPending() || user == nullptr)
        return;
    const auto* parameter =
        dynamic_cast<const Parameter*>(CHBCIBPDListElementList::GetInstance().FindGeschaeftsVorfallForJobVersion(
            user->GetCountryCode(), user->GetBankCode(), job->GetHBCIVersion(), deletion.GetSegmentCode(),
            deletion.GetSegmentVersion()));
    if (parameter != nullptr && !parameter->AreAuftragsdatenErforderlich()) {
        deletion.fPainMessage.SetPending(false);
        deletion.fPainDescriptor.SetNotAvailable();
    }
}

// The listed order (answers of class Answer) that means the same as `self`,
// the deletion as the bank would list it: the first exact one, else the
// first. Details, suspension and SEPA data are asked of the listed side,
// whose stored orders match whatever their date. With one taken: its order
// id while the deletion has none, and its descriptor and pain message,
// which then go out as the bank sent them.
template <class Answer, class Deletion>
void TakeListedOrder(Deletion& deletion, const CHBCIBestandsAbfrageSegment& abfrage, const Answer& self)
{
    const Answer* taken = HBCIFindBestandAntwort<const Answer>(
        abfrage, self, [](const Answer& answer, const Answer& own, bool& exact) {
            bool detailsExact = false;
            bool aussetzungExact = false;
            if (!answer.fDetails.IsSame(own.fDetails, detailsExact) ||
                !answer.fAussetzung.IsSame(own.fAussetzung, aussetzungExact) || !answer.MeansSameSepaData(own, exact))
                return false;
            exact = exact && detailsExact && aussetzungExact;
            return true;
        });
    if (taken != nullptr)
        HBCITakeListedSepaOrder(deletion, taken->GetAuftragsIdentifikation(), *taken);
}

// The schedule as the entries get it (dates packed, 0 for none; the unit
// taken only with exactly one character).
inline void SetDetails(CHBCIDauerauftragDetails& details, int32_t firstDate, int32_t lastDate,
                       const unsigned char* unit, int32_t interval, int32_t executionDay)
{
    hbciorderentry::SetDate(details.fErsteAusfuehrung, firstDate);
    hbciorderentry::SetDate(details.fLetzteAusfuehrung, lastDate);
    SetDauerauftragZeiteinheit(details, unit);
    details.fTurnus.SetValue(interval);
    details.fAusfuehrungstag.SetValue(executionDay);
}

// The schedule and the order id into host variables; the unit is always a
// one-character text.
inline void CopyDetailsOut(const CHBCIDauerauftragDetails& d, const CStr255_AC& auftragsIdentifikation,
                           int32_t* firstDate, int32_t* lastDate, unsigned char* unit, int32_t* interval,
                           int32_t* executionDay, unsigned char* orderId)
{
    using namespace hbciorderentry;
    *firstDate = DateOf(d.fErsteAusfuehrung);
    *lastDate = DateOf(d.fLetzteAusfuehrung);
    const unsigned char unitText[2] = {1, d.fZeiteinheit.GetValue()};
    CopyOut(unit, CStr255_AC(unitText));
    *interval = d.fTurnus.IsAvailable() ? d.fTurnus.GetValue() : 0;
    *executionDay = d.fAusfuehrungstag.IsAvailable() ? d.fAusfuehrungstag.GetValue() : 0;
    CopyOut(orderId, auftragsIdentifikation);
}

// Registers the eight segments of a family in version 1 for HBCI 3.0 and
// maps set-up, query and deletion to their parameter codes.
template <class SetUp, class SetUpAnswer, class SetUpParameter, class Query, class QueryAnswer, class QueryParameter,
          class Deletion, class DeletionParameter>
void RegisterFamily()
{
    constexpr int32_t kHBCIVersion300 = 300;
    const auto registerInVersion1 = []<class... Classes>() {
        (RegisterSegment(Classes::kSegmentCode, 1, kHBCIVersion300, &Classes::Create), ...);
    };
    registerInVersion1.template operator()<SetUp, SetUpAnswer, SetUpParameter, Query, QueryAnswer, QueryParameter,
                                           Deletion, DeletionParameter>();
    auto& store = CHBCIBPDListElementList::GetInstance();
    store.RegisterGeschaeftsVorfallCode(CStr255_AC(SetUp::kSegmentCode), SetUpParameter::kSegmentCode);
    store.RegisterGeschaeftsVorfallCode(CStr255_AC(Query::kSegmentCode), QueryParameter::kSegmentCode);
    store.RegisterGeschaeftsVorfallCode(CStr255_AC(Deletion::kSegmentCode), DeletionParameter::kSegmentCode);
}


// The ordering account of a set-up or deletion entry, as the host gave it.
struct Konto {
    const unsigned char* kontonummer;
    int32_t countryCode;
    const unsigned char* bankCode;
    const unsigned char* unterkonto;
};

// The schedule of a set-up or deletion entry (dates packed, 0 for none).
struct Schedule {
    int32_t firstDate;
    int32_t lastDate;
    const unsigned char* unit;
    int32_t interval;
    int32_t executionDay;
};

// The segment of the job's version with the bank's descriptor, the
// reference, the ordering account completed by the host, its one stored
// order made by `makeItem` (job, account number, bank code, sub-account
// feature as short strings) and the details; `finish` runs before it joins
// the job.
template <class Order, class MakeItem, class Finish>
void AddSepaDauerauftrag(CHBCIJob* job, void* refCon, const Konto& k, const Schedule& s, MakeItem makeItem,
                         Finish finish)
{
    using hbciorderentry::Text;
    hbciorderentry::RequireJob(job);
    CRefCountingPtr_AC<Order> order(NewOrderOfJob<Order>(job));
    order->PrepareFromBPD(job);
    order->SetRefCon(refCon, true);
    FillEigenkonto(order->fEigenkonto, job, k.kontonummer, k.countryCode, k.bankCode, k.unterkonto);
    const CStr255_AC number = Text(k.kontonummer);
    const CStr255_AC bankCode = Text(k.bankCode);
    const CStr255_AC unterkonto = Text(k.unterkonto);
    auto item = makeItem(job, number.Pascal(), bankCode.Pascal(), unterkonto.Pascal());
    if (!item)
        ThrowACMemFullError();
    order->SetSepaTransfer(item.Get());
    SetDetails(order->fDetails, s.firstDate, s.lastDate, s.unit, s.interval, s.executionDay);
    finish(*order);
    job->AddAuftragsSegment(order.Get());
}

// The stock entry: a free-standing account from the host's values, the
// query made by `newQuery` (job, account, order id), the reference stored
// as external, the query added to the job.
template <class NewQuery>
void AddBestandAbfrage(CHBCIJob* job, void* refCon, const unsigned char* kontonummer, int32_t countryCode,
                       const unsigned char* bankCode, const unsigned char* unterkonto, const unsigned char* orderId,
                       NewQuery newQuery)
{
    hbciorderentry::RequireJob(job);
    CHBCIInternationalKontoVerbindungAuftrag konto(nullptr, HBCIElementArgs::kDEG, HBCIElementArgs::kMandatory,
                                                   kHBCISepaKontoForm);
    FillEigenkonto(konto, job, kontonummer, countryCode, bankCode, unterkonto);
    auto* made = newQuery(job, konto, hbciorderentry::Text(orderId));
    CRefCountingPtr_AC<std::remove_pointer_t<decltype(made)>> query(made);
    query->SetRefCon(refCon, true);
    job->AddAuftragsSegment(query.Get());
}

// The stock reader: the answer of class Answer with that index, holding
// exactly one stored order of class Item (-32511 otherwise; 100 for an item
// of another class), handed to `copyItem`; then the answer's own account
// over the record, and the schedule and order id.
template <class Answer, class Item, class CopyItem>
void ReadListedOrder(CHBCIJob* job, void* refCon, int32_t index, HBCISepaKontoverbindungRecord* konto,
                     int32_t* firstDate, int32_t* lastDate, unsigned char* unit, int32_t* interval,
                     int32_t* executionDay, unsigned char* orderId, CopyItem copyItem)
{
    const auto& answer = hbciorderentry::RequireAnswer<Answer>(job, refCon, index);
    if (answer.GetAuftragsList().GetCount() != 1)
        ThrowACError(hbciorderentry::kNoSuchAnswer);
    const auto* item = dynamic_cast<const Item*>(answer.GetAuftragsList().At(1));
    if (item == nullptr)
        ThrowACMemFullError();
    copyItem(*item);
    CopyKontoverbindungRecord(*konto, answer.fEigenkonto.GetKontoData());
    CopyDetailsOut(answer.fDetails, answer.GetAuftragsIdentifikation(), firstDate, lastDate, unit, interval,
                   executionDay, orderId);
}

} // namespace hbcisepadauerauftrag

// ---- the bodies of the family templates

template <class EinzelAuftrag>
TemplateSepaDauerauftragBase<EinzelAuftrag>::TemplateSepaDauerauftragBase(CHBCIElement* parent,
                                                                         const char* segmentCode,
                                                                         int32_t segmentVersion,
                                                                         int32_t memberCapacity)
    : EinzelAuftrag(parent, HBCISyntax::kSegmentEnd, HBCIElementArgs::kMandatory, segmentCode, segmentVersion,
                    memberCapacity + 4),
      fDetails(this, HBCIElementArgs::kDEG, HBCIElementArgs::kMandatory)
{
}

template <class EinzelAuftrag>
TemplateSepaDauerauftragBase<EinzelAuftrag>::TemplateSepaDauerauftragBase(const TemplateSepaDauerauftragBase& other)
    : EinzelAuftrag(other), fDetails(other.fDetails)
{
    fDetails.SetParent(this);
}

template <class Base, class Family>
TemplateLoeschungSepaDauerauftrag<Base, Family>::TemplateLoeschungSepaDauerauftrag(CHBCIElement* parent,
                                                                                 const char* segmentCode,
                                                                                 int32_t segmentVersion)
    : Base(parent, segmentCode, segmentVersion, 2),
      fDatum(this, HBCIElementArgs::kDE, HBCIElementArgs::kOptional),
      fAuftragsIdentifikation(this, HBCIElementArgs::kDE, HBCIElementArgs::kOptional, 0, 99)
{
    this->fPainDescriptor.SetStatus(HBCIElementArgs::kOptional);
    this->fPainMessage.SetStatus(HBCIElementArgs::kOptional);
    this->AddElement(&fDatum);
    this->AddElement(&fAuftragsIdentifikation);
    this->AddElement(&this->fDetails);
}

template <class Base, class Family>
TemplateLoeschungSepaDauerauftrag<Base, Family>::TemplateLoeschungSepaDauerauftrag(
    const TemplateLoeschungSepaDauerauftrag& other)
    : Base(other),
      CHBCIDeletionWithBestandAbfrageAuftrag(other),
      fDatum(other.fDatum),
      fAuftragsIdentifikation(other.fAuftragsIdentifikation)
{
    fDatum.SetParent(this);
    fAuftragsIdentifikation.SetParent(this);
    this->AddElement(&fDatum);
    this->AddElement(&fAuftragsIdentifikation);
    this->AddElement(&this->fDetails);
}

template <class Base, class Family>
void TemplateLoeschungSepaDauerauftrag<Base, Family>::Prepare()
{
    hbcisepadauerauftrag::DropOwnPainDataUnlessWanted<typename Family::Parameter>(*this);
    Base::Prepare();
}

template <class Base, class Family>
bool TemplateLoeschungSepaDauerauftrag<Base, Family>::NeedsBestandAbfrage() const
{
    return GetAuftragsIdentifikation().IsEmpty();
}

template <class Base, class Family>
CHBCIBestandsAbfrageSegment* TemplateLoeschungSepaDauerauftrag<Base, Family>::CreateBestandAbfrage()
{
    CHBCIJob& job = hbciorderentry::RequireJobOf(*this);
    return HBCIHandOverDeletionQuery(hbcisepadauerauftrag::NewBestandAbfrage<typename Family::Query>(
        &job, this->fEigenkonto, GetAuftragsIdentifikation()));
}

template <class Base, class Family>
void TemplateLoeschungSepaDauerauftrag<Base, Family>::ApplyBestandAbfrage(CHBCIBestandsAbfrageSegment& abfrage)
{
    // This deletion as the bank would list it.
    typename Family::Answer self(abfrage.GetSegmentVersion(), nullptr);
    for (int32_t i = 1; i <= this->GetAuftragsList().GetCount(); ++i) {
        if constexpr (Family::kDatesListedOrders) {
            // A bank's listing dates its transfer with the first execution;
            // ours carry no date of their own.
            CRefCountingPtr_AC<CHBCISegment> copy(this->GetSepaAuftragAt(i)->Clone());
            auto* item = static_cast<CHBCIInternSepaTransfer*>(copy.Get());
            if (this->fDetails.fErsteAusfuehrung.IsAvailable())
                item->SetExecutionDate(this->fDetails.fErsteAusfuehrung.GetDate());
            self.GetAuftragsList().Add(item);
        } else {
            // The stored orders shared: a listed one ignores its date.
            self.GetAuftragsList().Add(this->GetSepaAuftragAt(i));
        }
    }
    self.fDetails = this->fDetails;
    self.fAuftragsIdentifikation.SetValue(GetAuftragsIdentifikation());
    // Without the account no listed order could match by its data.
    self.fEigenkonto.Assign(this->fEigenkonto);
    hbcisepadauerauftrag::TakeListedOrder(*this, abfrage, self);
}
