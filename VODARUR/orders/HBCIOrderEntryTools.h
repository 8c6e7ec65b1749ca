// What the kernel entries of held orders (dated orders, standing orders)
// share: texts and dates in and out of host variables, the answer an entry
// reads, and the completion of stock answers with the queried bank code.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "CException_AC.h"
#include "CHBCIBaseElements.h"
#include "CHBCIDEGs.h"
#include "CHBCIJob.h"
#include "CKreditinstitutsCode.h"
#include "CStr255_AC.h"

namespace hbciorderentry {

// The wanted answer or order does not exist.
inline constexpr int32_t kNoSuchAnswer = -32511;

inline CStr255_AC Text(const unsigned char* shortString)
{
    return shortString != nullptr ? CStr255_AC(shortString) : CStr255_AC();
}

// A short string as the NUL-terminated text the purpose insertion reads.
inline std::string CText(const unsigned char* shortString)
{
    return std::string(Text(shortString).View());
}

// Copies a text into a host buffer of 256 bytes; a missing buffer is
// skipped.
inline void CopyOut(unsigned char* out, const CStr255_AC& text)
{
    if (out != nullptr)
        std::memcpy(out, text.Pascal(), static_cast<std::size_t>(text.Length()) + 1);
}

// A packed date from the host; 0 leaves the element without date.
inline void SetDate(CHBCIVirtualDate& element, int32_t packed)
{
    if (packed != 0)
        element.SetDate(vodarur::DMYLong(packed));
}

// The packed date for the host; 0 without date.
inline int32_t DateOf(const CHBCIVirtualDate& element)
{
    return element.IsAvailable() ? element.GetLong() : 0;
}

inline void RequireJob(const CHBCIJob* job)
{
    if (job == nullptr)
        ThrowACMemFullError();
}

// Numbers, amounts and dates must have a host variable.
template <class... Outputs>
void RequireOutputs(const Outputs*... outputs)
{
    if (((outputs == nullptr) || ...))
        ThrowACMemFullError();
}

// The answer `index` of the order with the host reference, as class
// Answer; -32511 when there is none of that class.
template <class Answer>
Answer& RequireAnswer(const CHBCIJob* job, void* refCon, int32_t index)
{
    auto* answer = dynamic_cast<Answer*>(job->FindAntwortForRefCon(refCon, true, index));
    if (answer == nullptr)
        ThrowACError(kNoSuchAnswer);
    return *answer;
}

// Account number, country code, bank code and sub-account feature into
// host variables (null text buffers skipped).
inline void CopyKontoOut(const CHBCIKontoVerbindungElement& konto, unsigned char* kontonummer, int32_t* countryCode,
                         unsigned char* bankCode, unsigned char* unterkonto)
{
    CopyOut(kontonummer, CKontonummer(konto.fKontonummer.GetValue()).AsStr255());
    *countryCode = konto.fKreditInstitut.fCountryCode.IsAvailable() ? konto.fKreditInstitut.fCountryCode.GetValue() : 0;
    CopyOut(bankCode, konto.fKreditInstitut.GetKreditinstitutsCode().AsStr255());
    CopyOut(unterkonto, konto.fUnterkontomerkmal.GetValue());
}

// The queried account's bank code into every answer of class Answer that
// has none, in answer order while the answers are of that class. Banks may
// leave it out because the query named it.
template <class Answer, class KontoOf>
void CompleteBankCodes(const CHBCIAuftragsSegment& abfrage, const CHBCIKontoVerbindungElement& konto,
                       KontoOf kontoOf)
{
    for (int32_t index = 1;; ++index) {
        auto* answer = dynamic_cast<Answer*>(abfrage.FindAntwortSegmentByIndex(index));
        if (answer == nullptr)
            return;
        CHBCIKontoVerbindungElement& answerKonto = kontoOf(*answer);
        if (answerKonto.fKreditInstitut.fBankCode.GetValue().IsEmpty())
            answerKonto.fKreditInstitut.fBankCode.SetValue(konto.fKreditInstitut.fBankCode.GetValue());
    }
}

// The job of an order that makes its own stock query; 100 without.
inline CHBCIJob& RequireJobOf(CHBCIElement& order)
{
    CHBCIJob* job = order.GetJob();
    RequireJob(job);
    return *job;
}

} // namespace hbciorderentry

// The deletions that find the bank's order first share one flow: their
// stock query, made for the deletion command, and the pick of the listed
// order they stand for.

// A deletion's stock query for the deletion command: its own reference
// object, not external, handed over unadopted as made.
template <class Query>
Query* HBCIHandOverDeletionQuery(Query* query)
{
    query->SetRefCon(query, false);
    return query;
}

// The answer of class Answer to `abfrage` that an order standing as `self`
// takes: the first that `meansSame` (answer, self, exact) accepts exactly,
// else the first it accepts at all; null without. The answers are walked
// in order while they are of class Answer; `exact` says whether the one
// returned was accepted exactly.
template <class Answer, class MeansSame>
Answer* HBCIFindBestandAntwort(const CHBCIAuftragsSegment& abfrage, const Answer& self, MeansSame meansSame,
                               bool& exact)
{
    exact = false;
    Answer* first = nullptr;
    for (int32_t index = 1;; ++index) {
        auto* answer = dynamic_cast<Answer*>(abfrage.FindAntwortSegmentByIndex(index));
        if (answer == nullptr)
            return first;
        bool answerExact = false;
        if (!meansSame(*answer, self, answerExact))
            continue;
        if (answerExact) {
            exact = true;
            return answer;
        }
        if (first == nullptr)
            first = answer;
    }
}

template <class Answer, class MeansSame>
Answer* HBCIFindBestandAntwort(const CHBCIAuftragsSegment& abfrage, const Answer& self, MeansSame meansSame)
{
    bool exact = false;
    return HBCIFindBestandAntwort<Answer>(abfrage, self, meansSame, exact);
}

