// The SEPA-file job's entries for writing a camt report, with the host
// record they take, in plain types only so that the application's units
// need none of the kernel's element classes to call them.
//
// Every entry answers -32516 while the kernel is not open, 100 for a handle
// that is no SEPA-file job (or none), 0 on success and the code of a caught
// failure otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "HBCIBookingItemRecord.h"

class CHBCIJob;

#pragma pack(push, 4)

// One balance as the application hands it over (1408 bytes, zero-filled by
// the caller). Texts are length-prefixed; the amount is in currency units,
// the date packed (year << 16 | month << 8 | day), the time packed likewise.
struct HBCISepaFileBalanceRecord {
    unsigned char accountIBAN[256];
    unsigned char spare1[4];
    unsigned char accountBIC[256];
    unsigned char spare2[800];
    unsigned char accountCurrency[4];
    unsigned char balanceCurrency[4];
    double amount;
    int32_t date;
    int32_t time;
    unsigned char spare3[68];
};

#pragma pack(pop)

static_assert(sizeof(HBCISepaFileBalanceRecord) == 1408);
static_assert(offsetof(HBCISepaFileBalanceRecord, accountBIC) == 260);
static_assert(offsetof(HBCISepaFileBalanceRecord, accountCurrency) == 1316);
static_assert(offsetof(HBCISepaFileBalanceRecord, balanceCurrency) == 1320);
static_assert(offsetof(HBCISepaFileBalanceRecord, amount) == 1324);
static_assert(offsetof(HBCISepaFileBalanceRecord, date) == 1332);
static_assert(offsetof(HBCISepaFileBalanceRecord, time) == 1336);

extern "C" {
// A new job that writes to `path` (UTF-8), added to the kernel's created
// jobs; null on failure or while the kernel is not open.
CHBCIJob* HBCINewSepaFileJobWithPath(const char* path);
int32_t HBCISepaFileAddBookingItem(CHBCIJob* job, uint8_t separator, const HBCIBookingItemRecord* record);
int32_t HBCISepaFileAddBalance(CHBCIJob* job, const HBCISepaFileBalanceRecord* record, uint8_t opening,
                               uint8_t closing);
int32_t HBCISepaFileWriteCamt(CHBCIJob* job);
}
