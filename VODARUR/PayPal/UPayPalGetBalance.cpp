/*
 * Adds a balance query to a PayPal job and, once the job has run, hands the balance back as a
 * plain record. The request segment carries the SOAP body and creates the answer segment that will
 * take the reply. The two entry functions are tied together by the reference value: the one given
 * when the request is added must be given again to find its answer. Both need an open kernel and
 * do their work inside the kernel's entry guard.
 */
#include "UPayPalGetBalance.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "CException_AC.h"
#include "HBCIUmsatzRecords.h"
#include "KernelEntry.h"
#include "UHBCIKernel.h"

namespace {

constexpr const char* kBalanceAddEntry = "VODARUR/PayPal/UPayPalGetBalance HBCIAddPayPalGetBalance";
constexpr const char* kBalanceGetEntry = "VODARUR/PayPal/UPayPalGetBalance HBCIGetPayPalBalance";
constexpr int32_t kNoBalance = -32511;

// The short string of at most `length` characters in `field`.
void CopyCurrency(const std::string& text, unsigned char* field, size_t length)
{
    // Needs length + 1 bytes in the field: "EUR" with length 3 is stored as 3, 'E', 'U', 'R'.
    // Longer text is cut, and bytes after shorter text stay as they were.
    const size_t n = std::min(text.size(), length);
    field[0] = static_cast<unsigned char>(n);
    std::memcpy(field + 1, text.data(), n);
}

} // namespace

CPayPalSoapGetBalanceResponseSegment::CPayPalSoapGetBalanceResponseSegment(CHBCIElement* parent,
                                                                           int32_t segmentVersion)
    : CPayPalSoapAntwortSegment(parent, kSegmentCode, segmentVersion)
{
    fResponse = new PayPalPayPalAPI::CPayPalGetBalanceResponse();
    AddResponse(fResponse);
}

CPayPalSoapGetBalanceResponseSegment::~CPayPalSoapGetBalanceResponseSegment() = default;

CPayPalSoapGetBalanceRequestSegment::CPayPalSoapGetBalanceRequestSegment(CHBCIElement* parent)
    : CPayPalSoapWithCredentialsAuftragsSegment(parent, kSegmentCode)
{
    fReq = new PayPalPayPalAPI::CPayPalGetBalanceReq("GetBalanceReq");
    AddRequestBody(fReq);
    PayPalPayPalAPI::CPayPalGetBalanceRequest& request = *fReq->GetGetBalanceRequest();
    request.GetVersion()->SetValueCString(GetRequestVersionText().c_str());
    // With "0" the service reports the primary currency's balance alone, which suits the single
    // balance read from the reply.
    request.GetReturnAllCurrencies()->SetValueCString("0");
}

CPayPalSoapGetBalanceRequestSegment::~CPayPalSoapGetBalanceRequestSegment() = default;

CPayPalAntwortSegment* CPayPalSoapGetBalanceRequestSegment::NewAntwortSegment(CPayPalAntwortNachricht& answer)
{
    return new CPayPalSoapGetBalanceResponseSegment(&answer, GetSegmentVersion());
}

// Amount and currency are stored before the time stamp is read, so a reply with an unreadable time
// stamp gives -32511 with a partly filled record. Use the record only when the result is 0.
int32_t FillPayPalBalanceRecord(const CPayPalSoapGetBalanceResponseSegment& answer, HBCISaldoRecord& record)
{
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    const PayPalPayPalAPI::CPayPalGetBalanceResponse& response = answer.GetGetBalanceResponse();
    PayPalCoreComponentTypes::CPayPalBasicAmountType& balance = *response.GetBalance();
    if (!balance.IsPresent())
        return kNoBalance;
    double amount = 0;
    std::string currency;
    if (!CPayPalSoapAntwortSegment::ParseAmount(balance.GetValue(), balance.GetCurrencyID()->GetValue(), amount,
                                                 currency))
        return kNoBalance;
    record.gebuchtSaldo = amount;
    CopyCurrency(currency, record.gebuchtWaehrung, 3);
    vodarur::DMYLong date;
    vodarur::TimeLong time;
    if (!response.GetBalanceTimeStamp()->GetDateTime(date, time))
        return kNoBalance;
    record.gebuchtDatum = date.GetLong();
    record.gebuchtZeit = time.GetLong();
    return 0;
}

int32_t HBCIAddPayPalGetBalance(CHBCIJob* job, void* refCon)
{
    if (GetKernelState() == nullptr)
        return ACErr::kNotStarted;
    return GuardKernelEntry(kBalanceAddEntry, [&] {
        // The cast gives null both for a null job and for a job of another kind, so one test
        // covers both.
        auto* paypal = dynamic_cast<CPaypalAuftragsJob*>(job);
        if (paypal == nullptr)
            ThrowACMemFullError();
        // Holds a reference while the request is set up, so that an exception before the job has
        // it does not leak it.
        const CRefCountingPtr_AC<CPayPalSoapGetBalanceRequestSegment> request(
            new CPayPalSoapGetBalanceRequestSegment(paypal));
        request->SetRefCon(refCon, true);
        paypal->AddAuftragsSegment(request.Get());
    });
}

int32_t HBCIGetPayPalBalance(CHBCIJob* job, void* refCon, HBCISaldoRecord* record)
{
    // Cleared before the first check, so the caller finds zeros instead of old values even when
    // the kernel is not open.
    if (record != nullptr)
        std::memset(static_cast<void*>(record), 0, sizeof *record);
    if (GetKernelState() == nullptr)
        return ACErr::kNotStarted;
    return GuardKernelEntry(kBalanceGetEntry, [&]() -> int32_t {
        auto* paypal = dynamic_cast<CPaypalAuftragsJob*>(job);
        if (paypal == nullptr || record == nullptr)
            ThrowACMemFullError();
        // Takes the first answer; the true matches the flag the reference value was set with.
        const auto* answer =
            dynamic_cast<const CPayPalSoapGetBalanceResponseSegment*>(paypal->FindAntwortForRefCon(refCon, true, 1));
        if (answer == nullptr)
            return kNoBalance;
        return FillPayPalBalanceRecord(*answer, *record);
    });
}
