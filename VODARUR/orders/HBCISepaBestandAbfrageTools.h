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
                                                       true, false, true, true);
        konto.ApplyKontonummerErlaubt(job);
        konto.SetKontonummer(hbciorderentry::Text(kontonummer).Pascal());
        konto.SetCountryCode(countryCode);
        konto.SetKreditinstitutsCode(hbciorderentry::Text(bankCode).Pascal());
        konto.SetKontountermerkmal(hbciorderentry::Text(unterkonto).Pascal());
        konto.CompleteIBANBIC(false);
        auto query = newQuery(job, konto, vonDatum, bisDatum);
        query->SetRefCon(refCon, true);
        job->AddAuftragsSegment(query.Get());
    });
}
