// The balance query of the PayPal API (its GetBalance call): a request that
// the application adds to a PayPal job with a reference value, and the
// entry that reads the answer into the record of the kernel's own balance
// query (currency, amount, date and time of the balance).
#pragma once

#include <cstdint>

#include "UPayPalSoap.h"

struct HBCISaldoRecord;

class CPayPalSoapGetBalanceResponseSegment : public CPayPalSoapAntwortSegment {
public:
    static constexpr const char* kSegmentCode = "GetBalanceResponse";

    CPayPalSoapGetBalanceResponseSegment(CHBCIElement* parent, int32_t segmentVersion);
    ~CPayPalSoapGetBalanceResponseSegment() override;

    PayPalPayPalAPI::CPayPalGetBalanceResponse& GetGetBalanceResponse() const { return *fResponse; }

private:
    PayPalPayPalAPI::CPayPalGetBalanceResponse* fResponse;
};

class CPayPalSoapGetBalanceRequestSegment : public CPayPalSoapWithCredentialsAuftragsSegment {
public:
    static constexpr const char* kSegmentCode = "GetBalanceRequest";

    explicit CPayPalSoapGetBalanceRequestSegment(CHBCIElement* parent);
    ~CPayPalSoapGetBalanceRequestSegment() override;

    CPayPalAntwortSegment* NewAntwortSegment(CPayPalAntwortNachricht& answer) override;

    PayPalPayPalAPI::CPayPalGetBalanceReq& GetGetBalanceReq() const { return *fReq; }

private:
    PayPalPayPalAPI::CPayPalGetBalanceReq* fReq;
};

// The answer's balance into the record (zeroed first): 0; -32511 without a
// usable balance.
int32_t FillPayPalBalanceRecord(const CPayPalSoapGetBalanceResponseSegment& answer, HBCISaldoRecord& record);

extern "C" {
// Adds a balance request with `refCon` as its external reference: 0; 100
// for a null or other job; -32516 when the kernel is not open.
int32_t HBCIAddPayPalGetBalance(CHBCIJob* job, void* refCon);
// The answer to the request of `refCon` into the 1408-byte record: 0;
// -32511 without usable answer; 100 for a null or other job; -32516.
int32_t HBCIGetPayPalBalance(CHBCIJob* job, void* refCon, HBCISaldoRecord* record);
}
