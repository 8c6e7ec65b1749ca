/*
 * Searches PayPal transactions page by page and hands the results to the host as fixed records.
 * HBCIAddPayPalTransactionSearch puts a request with a start and an external reference into the
 * job; after an answer, CloneSegment derives the next request from that answer's last result.
 * HBCIGetPayPalTransaction looks up the answer with index 1 under the same reference, and that
 * answer gathers the later pages into one list. The list is built at the first read and then kept,
 * so reading has to wait until the pages of the search are in the job.
 */
#include "UPayPalTransactionSearch.h"

#include <cstring>
#include <string>

#include "CException_AC.h"
#include "KernelEntry.h"
#include "UHBCIKernel.h"

using PayPalEBLBaseComponents::CPayPalPaymentTransactions;

namespace {

constexpr const char* kSearchAddEntry = "VODARUR/PayPal/UPayPalTransactionSearch HBCIAddPayPalTransactionSearch";
constexpr const char* kSearchGetEntry = "VODARUR/PayPal/UPayPalTransactionSearch HBCIGetPayPalTransaction";
constexpr int32_t kNoTransaction = -32511;
constexpr int32_t kNotReadable = 600;
constexpr int32_t kSearchDoesNotAdvance = 601;
constexpr int32_t kNoResultToContinueFrom = 1027;

// Writes the length byte and then the text, without a terminator: "EUR" with length 3 becomes 3,
// E, U, R. The field must hold length + 1 bytes, and a longer text is cut. Bytes behind the text
// keep their old contents, so the caller zeroes the record first.
void CopyRecordText(const CStr255_AC& text, unsigned char* field, size_t length)
{
    const size_t n = std::min<size_t>(text.Length(), length);
    field[0] = static_cast<unsigned char>(n);
    std::memcpy(field + 1, text.View().data(), n);
}

// Compares the texts and not the numbers: "1.0" and "1.00" differ, while two amounts that would
// not parse can still be equal.
bool SameAmount(const PayPalCoreComponentTypes::CPayPalBasicAmountType& a,
                const PayPalCoreComponentTypes::CPayPalBasicAmountType& b)
{
    return a.GetValue() == b.GetValue() && a.GetCurrencyID()->GetValue() == b.GetCurrencyID()->GetValue();
}

// Parses an amount into `value` and the currency field; false when it does
// not parse. (The record's doubles sit on 4-byte boundaries: the caller
// assigns them, never binds them to a reference.)
bool FillAmount(const PayPalCoreComponentTypes::CPayPalBasicAmountType& amount, double& value,
                unsigned char* currencyField)
{
    std::string currency;
    // On false the currency field is left as it was, which after the zeroing in
    // FillPayPalTransactionRecord means an empty text.
    if (!CPayPalSoapAntwortSegment::ParseAmount(amount.GetValue(), amount.GetCurrencyID()->GetValue(), value,
                                                 currency))
        return false;
    CopyRecordText(CStr255_AC(currency.substr(0, 3)), currencyField, 3);
    return true;
}

} // namespace

// All ten texts have to match, so even a changed status alone makes two entries different. Two
// null pointers are not equal either.
bool ArePayPalTransactionsEqual(const CPayPalPaymentTransactions* a, const CPayPalPaymentTransactions* b)
{
    if (a == nullptr || b == nullptr)
        return false;
    return a->GetTimestamp()->GetValue() == b->GetTimestamp()->GetValue() &&
           a->GetTimezone()->GetValue() == b->GetTimezone()->GetValue() &&
           a->GetType()->GetValue() == b->GetType()->GetValue() &&
           a->GetPayer()->GetValue() == b->GetPayer()->GetValue() &&
           a->GetPayerDisplayName()->GetValue() == b->GetPayerDisplayName()->GetValue() &&
           a->GetTransactionID()->GetValue() == b->GetTransactionID()->GetValue() &&
           a->GetStatus()->GetValue() == b->GetStatus()->GetValue() &&
           SameAmount(*a->GetGrossAmount(), *b->GetGrossAmount()) &&
           SameAmount(*a->GetFeeAmount(), *b->GetFeeAmount()) && SameAmount(*a->GetNetAmount(), *b->GetNetAmount());
}

// With a first page of T5, T4, T3 each element goes to the front, giving T3, T4, T5. A second page
// of T3, T2, T1 then drops the known T3 and puts T2 and T1 in front: T1 to T5, oldest first.
void CPayPalPaymentTransactionResultList::MergePage(const std::vector<CPayPalPaymentTransactions*>& page)
{
    MergePayPalTransactionPage(fItems, page, &ArePayPalTransactionsEqual);
}

CPayPalPaymentTransactions* CPayPalPaymentTransactionResultList::At(int32_t index) const
{
    // The check comes before the shift to the zero-based vector, so index 1 is fItems[0] and an
    // empty list answers null for every index.
    if (index < 1 || index > GetCount())
        return nullptr;
    return fItems[static_cast<size_t>(index) - 1];
}

// ---------------------------------------------------------------------------

CPayPalSoapTransactionSearchResponseSegment::CPayPalSoapTransactionSearchResponseSegment(CHBCIElement* parent,
                                                                                         int32_t segmentVersion)
    : CPayPalSoapAntwortSegment(parent, kSegmentCode, segmentVersion)
{
    // The pointer is kept for typed access only. The element becomes part of the envelope's Body,
    // and this class does not delete it.
    fResponse = new PayPalPayPalAPI::CPayPalTransactionSearchResponse();
    AddResponse(fResponse);
}

CPayPalSoapTransactionSearchResponseSegment::~CPayPalSoapTransactionSearchResponseSegment() = default;

// The pointers are borrowed from this answer's document and must not be used after the answer is
// gone.
std::vector<CPayPalPaymentTransactions*> CPayPalSoapTransactionSearchResponseSegment::GetPage() const
{
    std::vector<CPayPalPaymentTransactions*> page;
    for (int32_t i = 1; i <= fResponse->GetPaymentTransactionsCount(); ++i)
        page.push_back(fResponse->GetPaymentTransactionsAt(i));
    return page;
}

CPayPalPaymentTransactionResultList& CPayPalSoapTransactionSearchResponseSegment::GetResultList(const CHBCIJob& job)
{
    if (fResults)
        return *fResults;
    auto results = std::make_unique<CPayPalPaymentTransactionResultList>();
    // This answer's own page goes in first because it is the newest; each later page is older and
    // must land in front of it.
    results->MergePage(GetPage());
    const CHBCISegment* request = GetAuftragsSegment();
    if (request != nullptr) {
        // The pages are taken in index order until one is missing. A gap, or an answer of another
        // type under that index, ends the list there.
        for (int32_t index = 2;; ++index) {
            const auto* page = dynamic_cast<const CPayPalSoapTransactionSearchResponseSegment*>(
                job.FindAntwortForRefCon(request->GetRefCon(), request->IsExternRefCon(), index));
            if (page == nullptr)
                break;
            results->MergePage(page->GetPage());
        }
    }
    // Stored only when complete: if a merge throws, fResults stays empty and the next call builds
    // the list from the start.
    fResults = std::move(results);
    return *fResults;
}

// ---------------------------------------------------------------------------

CPayPalSoapTransactionSearchRequestSegment::CPayPalSoapTransactionSearchRequestSegment(CHBCIElement* parent)
    : CPayPalSoapAufsetzSegment(parent, kSegmentCode)
{
    // Follow-up requests are made by this constructor as well, so every page is asked for with the
    // same version and transaction class.
    fReq = new PayPalPayPalAPI::CPayPalTransactionSearchReq("TransactionSearchReq");
    AddRequestBody(fReq);
    PayPalPayPalAPI::CPayPalTransactionSearchRequest& request = GetRequest();
    request.GetVersion()->SetValueCString(GetRequestVersionText().c_str());
    request.GetTransactionClass()->SetValueCString("BalanceAffecting");
}

CPayPalSoapTransactionSearchRequestSegment::~CPayPalSoapTransactionSearchRequestSegment() = default;

void CPayPalSoapTransactionSearchRequestSegment::SetStart(const vodarur::DMYLong& date, const vodarur::TimeLong& time)
{
    GetRequest().GetStartDate()->SetDateTime(date, time);
}

CHBCISegment* CPayPalSoapTransactionSearchRequestSegment::CloneSegment() const
{
    // Held by a smart pointer because the checks below can throw after the request has been made.
    std::unique_ptr<CPayPalSoapTransactionSearchRequestSegment> next(
        new CPayPalSoapTransactionSearchRequestSegment(GetParent()));
    next->SetSegmentNumber(GetSegmentNumber());
    next->SetBezugsSegmentNumber(GetBezugsSegmentNumber());
    // The reference must be carried over, since GetResultList finds the later pages by the
    // reference of the first request.
    next->SetRefCon(GetRefCon(), IsExternRefCon());
    // The start is copied as text, not converted again, so its zone offset stays exactly that of
    // the first request.
    const std::string start = GetRequest().GetStartDate()->GetValue();
    next->GetRequest().GetStartDate()->SetValue(start.data(), static_cast<int32_t>(start.size()));

    const auto* answer = dynamic_cast<const CPayPalSoapTransactionSearchResponseSegment*>(FindAntwortSegment());
    if (answer == nullptr)
        ThrowACMemFullError();
    const PayPalPayPalAPI::CPayPalTransactionSearchResponse& response = answer->GetTransactionSearchResponse();
    const int32_t count = response.GetPaymentTransactionsCount();
    if (count < 1)
        ThrowACError(kNoResultToContinueFrom);
    // The service lists the newest first, so the last element is the oldest and its time becomes
    // the new upper end.
    const std::string end = response.GetPaymentTransactionsAt(count)->GetTimestamp()->GetValue();
    // An unchanged end would send the same question again and again: if this request ended at
    // 10:00:00 and its last result is also from 10:00:00, the next page would be the same one.
    if (end == GetRequest().GetEndDate()->GetValue())
        ThrowACError(kSearchDoesNotAdvance);
    next->GetRequest().GetEndDate()->SetValue(end.data(), static_cast<int32_t>(end.size()));
    return next.release();
}

// The type made here is the one that CloneSegment and GetResultList cast to; an answer of another
// type would not be found by them.
CPayPalAntwortSegment* CPayPalSoapTransactionSearchRequestSegment::NewAntwortSegment(CPayPalAntwortNachricht& answer)
{
    return new CPayPalSoapTransactionSearchResponseSegment(&answer, GetSegmentVersion());
}

// ---------------------------------------------------------------------------

int32_t FillPayPalTransactionRecord(const CPayPalPaymentTransactionResultList& list, int32_t index,
                                    HBCIPayPalTransactionRecord& record)
{
    // Zeroed before the lookup, so that the record is empty and not stale when there is no such
    // transaction.
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    const CPayPalPaymentTransactions* item = list.At(index);
    if (item == nullptr)
        return kNoTransaction;
    int32_t result = 0;
    vodarur::DMYLong date;
    vodarur::TimeLong time;
    // An unreadable time stamp only sets the result; the remaining fields are still filled.
    if (!item->GetTimestamp()->GetDateTime(date, time))
        result = kNotReadable;
    record.datum = date.GetLong();
    record.zeit = time.GetLong();
    CopyRecordText(item->GetTimezone()->GetValueStr255(), record.timezone, 255);
    CopyRecordText(item->GetType()->GetValueStr255(), record.type, 255);
    CopyRecordText(item->GetPayer()->GetValueStr255(), record.payer, 255);
    CopyRecordText(item->GetPayerDisplayName()->GetValueStr255(), record.payerDisplayName, 255);
    CopyRecordText(item->GetTransactionID()->GetValueStr255(), record.transactionID, 255);
    CopyRecordText(item->GetStatus()->GetValueStr255(), record.status, 255);
    double amount = 0;
    // An amount that does not parse leaves its field at zero. The result is never set back to 0,
    // so one bad field is reported even when later ones read well.
    if (FillAmount(*item->GetGrossAmount(), amount, record.grossCurrency))
        record.grossAmount = amount;
    else
        result = kNotReadable;
    if (FillAmount(*item->GetFeeAmount(), amount, record.feeCurrency))
        record.feeAmount = amount;
    else
        result = kNotReadable;
    // The net amount is the last field, so nothing is skipped by returning here.
    if (!FillAmount(*item->GetNetAmount(), amount, record.netCurrency))
        return kNotReadable;
    record.netAmount = amount;
    return result;
}

int32_t HBCIAddPayPalTransactionSearch(CHBCIJob* job, void* refCon, int32_t startDate, int32_t startTime)
{
    if (GetKernelState() == nullptr)
        return ACErr::kNotStarted;
    return GuardKernelEntry(kSearchAddEntry, [&] {
        // The cast yields null for a null job as well as for a job of another kind, so both end in
        // the same error.
        auto* paypal = dynamic_cast<CPaypalAuftragsJob*>(job);
        if (paypal == nullptr)
            ThrowACMemFullError();
        // The counted pointer holds the segment during setup and releases it when a step before
        // the adding fails.
        const CRefCountingPtr_AC<CPayPalSoapTransactionSearchRequestSegment> request(
            new CPayPalSoapTransactionSearchRequestSegment(paypal));
        request->SetStart(vodarur::DMYLong(startDate), vodarur::TimeLong(startTime));
        // Marked as external; HBCIGetPayPalTransaction searches with the same mark, and without it
        // the answer would not be found.
        request->SetRefCon(refCon, true);
        paypal->AddAuftragsSegment(request.Get());
    });
}

int32_t HBCIGetPayPalTransaction(CHBCIJob* job, void* refCon, int32_t index, HBCIPayPalTransactionRecord* record)
{
    // Done before any check, so the host never reads old data after an error, not even while the
    // kernel is closed.
    if (record != nullptr)
        std::memset(static_cast<void*>(record), 0, sizeof *record);
    if (GetKernelState() == nullptr)
        return ACErr::kNotStarted;
    return GuardKernelEntry(kSearchGetEntry, [&]() -> int32_t {
        auto* paypal = dynamic_cast<CPaypalAuftragsJob*>(job);
        if (paypal == nullptr || record == nullptr)
            ThrowACMemFullError();
        // Index 1 is the first page, whose list holds the results of all later pages too; the
        // host's index counts across the whole search.
        auto* first =
            dynamic_cast<CPayPalSoapTransactionSearchResponseSegment*>(paypal->FindAntwortForRefCon(refCon, true, 1));
        if (first == nullptr)
            return kNoTransaction;
        return FillPayPalTransactionRecord(first->GetResultList(*paypal), index, *record);
    });
}
