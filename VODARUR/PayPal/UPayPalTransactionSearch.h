// The transaction search of the PayPal API (its TransactionSearch call):
// the balance-affecting transactions since a start time, handed to the
// application one by one, oldest first. The service answers newest first
// and truncates a long result; the kernel's continuation then asks again
// with the end set to the oldest time stamp of the page before, and the
// pages are merged into one list. The boundary second is asked for again,
// so a page repeats transactions already in the list; no transaction is
// ever handed out twice.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "HBCIPayPalRecords.h"
#include "UPayPalSoap.h"

// Merges a page of a search (newest first) into `list` (oldest first): an
// element equal to one already in the list is left out, every other one is
// put at the front in page order. The first page is merged into the empty
// list the same way.
template <class T, class Equal>
void MergePayPalTransactionPage(std::vector<T>& list, const std::vector<T>& page, Equal equal)
{
    for (const T& element : page) {
        const bool known =
            std::any_of(list.begin(), list.end(), [&](const T& listed) { return equal(listed, element); });
        if (!known)
            list.insert(list.begin(), element);
    }
}

// The ten texts compared: time stamp, zone, type, payer, display name,
// transaction id, status, and the values and currencies of the three
// amounts. Null equals nothing.
bool ArePayPalTransactionsEqual(const PayPalEBLBaseComponents::CPayPalPaymentTransactions* a,
                                const PayPalEBLBaseComponents::CPayPalPaymentTransactions* b);

// The transactions of all pages of one search, oldest first; references to
// elements of the answers' documents, which own them.
class CPayPalPaymentTransactionResultList {
public:
    void MergePage(const std::vector<PayPalEBLBaseComponents::CPayPalPaymentTransactions*>& page);
    int32_t GetCount() const { return static_cast<int32_t>(fItems.size()); }
    // Counted from 1; null outside 1 to the count.
    PayPalEBLBaseComponents::CPayPalPaymentTransactions* At(int32_t index) const;

private:
    std::vector<PayPalEBLBaseComponents::CPayPalPaymentTransactions*> fItems;
};

class CPayPalSoapTransactionSearchResponseSegment : public CPayPalSoapAntwortSegment {
public:
    static constexpr const char* kSegmentCode = "TransactionSearchResponse";

    CPayPalSoapTransactionSearchResponseSegment(CHBCIElement* parent, int32_t segmentVersion);
    ~CPayPalSoapTransactionSearchResponseSegment() override;

    PayPalPayPalAPI::CPayPalTransactionSearchResponse& GetTransactionSearchResponse() const { return *fResponse; }
    // The results of this page in reply order.
    std::vector<PayPalEBLBaseComponents::CPayPalPaymentTransactions*> GetPage() const;

    // Built on the first call from this answer (index 1) and the job's
    // later pages of the same request; kept from then on.
    CPayPalPaymentTransactionResultList& GetResultList(const CHBCIJob& job);

private:
    PayPalPayPalAPI::CPayPalTransactionSearchResponse* fResponse;
    std::unique_ptr<CPayPalPaymentTransactionResultList> fResults;
};

class CPayPalSoapTransactionSearchRequestSegment : public CPayPalSoapAufsetzSegment {
public:
    static constexpr const char* kSegmentCode = "TransactionSearchRequest";

    explicit CPayPalSoapTransactionSearchRequestSegment(CHBCIElement* parent);
    ~CPayPalSoapTransactionSearchRequestSegment() override;

    // StartDate from the local date and time, with the zone's offset.
    void SetStart(const vodarur::DMYLong& date, const vodarur::TimeLong& time);
    // The follow-up request: StartDate as here, EndDate the time stamp of
    // the last result of this request's answer. 100 without such an answer,
    // 1027 for an answer without results, 601 when the end would not move.
    CHBCISegment* CloneSegment() const override;
    CPayPalAntwortSegment* NewAntwortSegment(CPayPalAntwortNachricht& answer) override;

    PayPalPayPalAPI::CPayPalTransactionSearchReq& GetTransactionSearchReq() const { return *fReq; }
    PayPalPayPalAPI::CPayPalTransactionSearchRequest& GetRequest() const { return *fReq->GetTransactionSearchRequest(); }

private:
    PayPalPayPalAPI::CPayPalTransactionSearchReq* fReq;
};

// The `index`-th transaction (from 1) of the list into the record (zeroed
// first): 0; 600 when a date or amount does not read (the rest filled);
// -32511 without such a transaction.
int32_t FillPayPalTransactionRecord(const CPayPalPaymentTransactionResultList& list, int32_t index,
                                    HBCIPayPalTransactionRecord& record);

extern "C" {
// Adds a search from the start (packed DMYLong and TimeLong, local time)
// with `refCon` as its external reference: 0; 100 for a null or other job;
// -32516 when the kernel is not open.
int32_t HBCIAddPayPalTransactionSearch(CHBCIJob* job, void* refCon, int32_t startDate, int32_t startTime);
// The `index`-th transaction (from 1, oldest first) of the search of
// `refCon`: 0; 600; -32511 without it or without answer; 100; -32516.
int32_t HBCIGetPayPalTransaction(CHBCIJob* job, void* refCon, int32_t index, HBCIPayPalTransactionRecord* record);
}
