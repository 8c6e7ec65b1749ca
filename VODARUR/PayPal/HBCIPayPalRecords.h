// The fixed record in which the kernel hands one PayPal transaction to the
// application. Both sides include this one header. Short strings are a
// length byte and the characters; dates and times are packed DMYLong and
// TimeLong; doubles in host byte order at 4-byte packing, so the offsets
// stay those of the stored layout.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 4)

struct HBCIPayPalTransactionRecord {
    int32_t datum; // of the time stamp, as written
    int32_t zeit;
    unsigned char timezone[256];
    unsigned char type[256];
    unsigned char payer[256];
    unsigned char payerDisplayName[256];
    unsigned char transactionID[256];
    unsigned char status[256];
    double grossAmount;
    unsigned char grossCurrency[4];
    double feeAmount;
    unsigned char feeCurrency[4];
    double netAmount;
    unsigned char netCurrency[4];
};

#pragma pack(pop)

static_assert(offsetof(HBCIPayPalTransactionRecord, zeit) == 4);
static_assert(offsetof(HBCIPayPalTransactionRecord, timezone) == 8);
static_assert(offsetof(HBCIPayPalTransactionRecord, type) == 264);
static_assert(offsetof(HBCIPayPalTransactionRecord, payer) == 520);
static_assert(offsetof(HBCIPayPalTransactionRecord, payerDisplayName) == 776);
static_assert(offsetof(HBCIPayPalTransactionRecord, transactionID) == 1032);
static_assert(offsetof(HBCIPayPalTransactionRecord, status) == 1288);
static_assert(offsetof(HBCIPayPalTransactionRecord, grossAmount) == 1544);
static_assert(offsetof(HBCIPayPalTransactionRecord, grossCurrency) == 1552);
static_assert(offsetof(HBCIPayPalTransactionRecord, feeAmount) == 1556);
static_assert(offsetof(HBCIPayPalTransactionRecord, feeCurrency) == 1564);
static_assert(offsetof(HBCIPayPalTransactionRecord, netAmount) == 1568);
static_assert(offsetof(HBCIPayPalTransactionRecord, netCurrency) == 1576);
static_assert(sizeof(HBCIPayPalTransactionRecord) == 1580);
