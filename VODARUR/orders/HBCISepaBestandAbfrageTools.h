// What the stock queries of dated SEPA orders share: making a query for an
// ordering account with the date range the bank accepts, and the adding
// entry that completes the account through the host first.
#pragma once

#include <cstdint>

#include "CException_AC.h"
#include "CHBCIJob.h"
#include "CHBCITransfer.h"
#include "HBCIOrderEntryTools.h"
#include "KernelEntry.h"
#include "UHBCIInternationalKontoVerbindung.h"

// A new query of class Query for the ordering account `konto`, parented to
// the job and holding one reference for the caller: the bank's "national
// account allowed" rule applied, the account taken over, the query's pain
// formats filled where it sends them, and the dates (packed; 0 none) set
// only when the bank's parameters of class Parameter accept a date range.
// Failure 100 without job or when no query of the class can be made.
template <class Query, class Parameter>
CRefCountingPtr_AC<Query> HBCINewSepaTerminBestandAbfrage(CHBCIJob* job, const CHBCIInternationalKontoVerbindung& konto,
                                                          int32_t vonDatum, int32_t bisDatum)
{
    if (job == nullptr)
        ThrowACMemFullError();
    const CStr255_AC code(Query::kSegmentCode);
    CRefCountingPtr_AC<CHBCIAuftragsSegment> created(job->NewAuftragsSegment(code));
    CRefCountingPtr_AC<Query> query(dynamic_cast<Query*>(created.Get()));
    if (!query)
        ThrowACMemFullError();
    query->fEigenkonto.ApplyKontonummerErlaubt(job);
    query->fEigenkonto.Assign(konto);
    if constexpr (requires { query->SetPainFormateFromBPD(job); })
        query->SetPainFormateFromBPD(job);
    const auto* parameter = dynamic_cast<const Parameter*>(FindBPDParameterForJob(job, code));
    if (parameter != nullptr && parameter->IsZeitraumErlaubt()) {
        hbciorderentry::SetDate(query->fVonDatum, vonDatum);
        hbciorderentry::SetDate(query->fBisDatum, bisDatum);
    }
    return query;
}

// The ordering account from the host's texts (account number and bank code
// normalised, the bank's "national account allowed" rule applied),
// completed with IBAN and BIC by the host; the host's code (or -32532)
// without them.
inline void HBCISetEigenkontoFromHost(CHBCIInternationalKontoVerbindungAuftrag& konto, CHBCIJob* job,
                                      const unsigned char* kontonummer, int32_t countryCode,
                                      const unsigned char* bankCode, const unsigned char* unterkonto)
{
    konto.ApplyKontonummerErlaubt(job);
    konto.SetKontonummer(hbciorderentry::Text(kontonummer).Pascal());
    konto.SetCountryCode(countryCode);
    konto.SetKreditinstitutsCode(hbciorderentry::Text(bankCode).Pascal());
    konto.SetKontountermerkmal(hbciorderentry::Text(unterkonto).Pascal());
    konto.CompleteIBANBIC(false);
}

// The adding entry of a stock query: the account from the host's texts
// (account number and bank code normalised) completed with IBAN and BIC by
// the host, the query made by `newQuery` (job, account, dates), the host's
// reference stored, the query handed to the job. 0; -32516 without started
// kernel; 100 without job or query; the host's code (or -32532) without
// IBAN and BIC.
template <class NewQuery>
int32_t HBCIAddSepaTerminBestandAbfrage(const char* entryName, CHBCIJob* job, void* refCon,
                                        const unsigned char* kontonummer, int32_t countryCode,
                                        const unsigned char* bankCode, const unsigned char* unterkonto,
                                        int32_t vonDatum, int32_t bisDatum, NewQuery newQuery)
{
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry(entryName, [&] {
        if (job == nullptr)
            ThrowACMemFullError();
        CHBCIInternationalKontoVerbindungAuftrag konto(nullptr, HBCIElementArgs::kDEG, HBCIElementArgs::kMandatory,
                                                       kHBCISepaKontoForm);
        HBCISetEigenkontoFromHost(konto, job, kontonummer, countryCode, bankCode, unterkonto);
        auto query = newQuery(job, konto, vonDatum, bisDatum);
        query->SetRefCon(refCon, true);
        job->AddAuftragsSegment(query.Get());
    });
}

// A deletion's stock query held by the caller, handed over unadopted as the
// command takes the first reference of what a deletion gives it.
template <class Query>
Query* HBCIHandOverDeletionQuery(CRefCountingPtr_AC<Query> query)
{
    if (!query)
        ThrowACMemFullError();
    Query* raw = HBCIHandOverDeletionQuery(query.Get());
    // Gives up the creator's reference without destroying the query.
    raw->SetDeleteWhenUnreferenced(false);
    query.Reset();
    raw->SetDeleteWhenUnreferenced(true);
    return raw;
}

// A deletion that takes the listed order it stands for: the listed order id
// while the deletion has none, and the listed descriptor and pain message,
// which then go out as the bank sent them.
template <class Deletion>
void HBCITakeListedSepaOrder(Deletion& deletion, const CStr255_AC& auftragsIdentifikation,
                             const CHBCIBaseSepaData& listed)
{
    if (deletion.GetAuftragsIdentifikation().IsEmpty())
        deletion.fAuftragsIdentifikation.SetValue(auftragsIdentifikation);
    deletion.SetPainDescriptor(listed.fPainDescriptor);
    deletion.fPainMessage.SetBlockCopy(listed.fPainMessage.GetBlock());
    deletion.fPainMessage.SetPending(false);
}
