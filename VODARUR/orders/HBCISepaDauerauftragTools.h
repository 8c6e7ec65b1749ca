// What the SEPA standing orders of credit transfers and of direct debits
// share: the ordering account an entry fills, the stock query made for a
// job, the deletion's dropping of its own pain data where the bank does
// not want them, the choice of the listed order a deletion takes, the
// details in and out of host variables, and the registration of a family.
#pragma once

#include <cstdint>

#include "CException_AC.h"
#include "CHBCIBPDListElementList.h"
#include "CHBCIUser.h"
#include "HBCIOrderEntryTools.h"
#include "UHBCIDauerauftragTransfer.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCISepaBestandsAbfrage.h"
#include "UHBCIUebLast.h"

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
    const Answer* taken = nullptr;
    for (int32_t index = 1;; ++index) {
        const auto* answer = dynamic_cast<const Answer*>(abfrage.FindAntwortSegmentByIndex(index));
        if (answer == nullptr)
            break;
        bool detailsExact = false;
        bool aussetzungExact = false;
        bool exact = false;
        if (!answer->fDetails.IsSame(self.fDetails, detailsExact) ||
            !answer->fAussetzung.IsSame(self.fAussetzung, aussetzungExact) || !answer->MeansSameSepaData(self, exact))
            continue;
        if (exact && detailsExact && aussetzungExact) {
            taken = answer;
            break;
        }
        if (taken == nullptr)
            taken = answer;
    }
    if (taken == nullptr)
        return;
    if (deletion.GetAuftragsIdentifikation().IsEmpty())
        deletion.fAuftragsIdentifikation.SetValue(taken->GetAuftragsIdentifikation());
    deletion.SetPainDescriptor(taken->fPainDescriptor);
    deletion.fPainMessage.SetBlockCopy(taken->fPainMessage.GetBlock());
    deletion.fPainMessage.SetPending(false);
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

} // namespace hbcisepadauerauftrag
