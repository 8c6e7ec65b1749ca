// The SEPA-file job's entries for reading pain and camt files and for
// writing a camt report, with the host records they take, in plain types only so that the application's units
// need none of the kernel's element classes to call them.
//
// Every entry answers -32516 while the kernel is not open, 100 for a handle
// that is no SEPA-file job (or none), 0 on success and the code of a caught
// failure otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "HBCIBookingItemRecord.h"
#include "HBCICallbackRecord.h"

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

// What a read file held.
inline constexpr int16_t kSepaFileTransfers = 1;
inline constexpr int16_t kSepaFileDebits = 2;
inline constexpr int16_t kSepaFileCamt = 3;
// A file that is neither a readable pain nor a camt document.
inline constexpr int32_t kSepaFileUnknownFormat = 715;
// A camt report without a single booking: no file is written.
inline constexpr int32_t kSepaFileNothingToWrite = 716;
// A camt report that its schema would refuse: no file is written, and the
// check text (HBCISepaFileGetCheckText) says why.
inline constexpr int32_t kSepaFileInvalidReport = 717;

extern "C" {
// A new job without a path, added to the kernel's created jobs; null on
// failure or while the kernel is not open.
CHBCIJob* HBCINewSepaFileJob();
// Reads the file at `path` (UTF-8) into the job: its orders or booking
// items replace what it read before. The outputs are 0 before anything is
// read. kind 1 credit transfers, 2 direct debits (by the first order), 3
// camt booking items; count of orders or of account lists; valid 1 when the
// schema check found nothing. 715 for a file that is neither.
int32_t HBCISepaFileReadFile(CHBCIJob* job, const char* path, int32_t* count, uint8_t* valid, int16_t* kind);
// The data of the credit transfer at `index` (1-based) into host buffers
// (texts 256 bytes, null buffers skipped) and its urgency; -32511 without
// orders, for an index outside them or an order of the other kind.
int32_t HBCISepaFileGetUeberweisung(CHBCIJob* job, int32_t index, HBCISepaKontoverbindungRecord* konto,
                                    unsigned char* ownName, unsigned char* iban, unsigned char* bic,
                                    unsigned char* name, double* amount, unsigned char* currency,
                                    unsigned char* purpose, unsigned char* endToEndId, unsigned char* purposeCode,
                                    int32_t* executionDate, uint8_t* urgent);
// The same for a direct debit: the transfer's data, then mandate, its date,
// debit kind (1 CORE, 2 B2B, 3 COR1), sequence type (1 FRST, 2 RCUR,
// 3 FNAL, 4 any other), creditor id and the debtor's address.
int32_t HBCISepaFileGetLastschrift(CHBCIJob* job, int32_t index, HBCISepaKontoverbindungRecord* konto,
                                   unsigned char* ownName, unsigned char* iban, unsigned char* bic,
                                   unsigned char* name, double* amount, unsigned char* currency,
                                   unsigned char* purpose, unsigned char* endToEndId, unsigned char* purposeCode,
                                   int32_t* executionDate, unsigned char* mandatsId, int32_t* mandatsDatum,
                                   int16_t* lastschriftArt, int16_t* sequenceType, unsigned char* glaeubigerId,
                                   unsigned char* adresse1, unsigned char* adresse2, unsigned char* adresseLand);
// The check text of the last read file or of the last camt report that
// failed its check, lines ending in carriage returns,
// in Mac OS Roman (a character it lacks becomes "?"). Copies at most
// `length` bytes without terminator (none when `buffer` is null) and
// answers the full length in `fullLength`.
int32_t HBCISepaFileGetCheckText(CHBCIJob* job, unsigned char* buffer, uint32_t length, uint32_t* fullLength);
// A new job that writes to `path` (UTF-8), added to the kernel's created
// jobs; null on failure or while the kernel is not open.
CHBCIJob* HBCINewSepaFileJobWithPath(const char* path);
int32_t HBCISepaFileAddBookingItem(CHBCIJob* job, uint8_t separator, const HBCIBookingItemRecord* record);
int32_t HBCISepaFileAddBalance(CHBCIJob* job, const HBCISepaFileBalanceRecord* record, uint8_t opening,
                               uint8_t closing);
// Checks the report against its schema and writes it beside the job's path,
// putting it in place only when whole. 716 when no booking was added, 717
// when the check failed (its findings are the check text); no file is
// written in either case.
int32_t HBCISepaFileWriteCamt(CHBCIJob* job);
}
