// The SEPA-file job: a kernel job that stands for a folder or file of SEPA
// XML documents instead of a bank. This unit holds its writing half: the
// application hands over booking items and balances of one account and the
// job writes them as one camt.052.001.02 account report in UTF-8.
//
// The application reaches the job only through the plain entries below; the
// job crosses as an opaque handle. Every entry answers -32516 while the
// kernel is not open, 100 for a handle that is no SEPA-file job (or none),
// 0 on success and the code of a caught failure otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "CHBCIBookingItem.h"
#include "CHBCIJob.h"
#include "HBCIBookingItemRecord.h"
#include "UHBCIBookingItemKontoabfrage.h"

class CHBCIBookingDaysCreator;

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

class CSepaFileAuftragsJob : public CHBCIAuftragsJob, public CHBCIBookingItemsFileJob {
public:
    // A job for HBCI version 300 without bank text; `path` is the file the
    // camt report goes to (empty for jobs made without one).
    explicit CSepaFileAuftragsJob(std::string path);
    ~CSepaFileAuftragsJob() override;

    const std::string& GetPath() const { return fPath; }
    CHBCIBookingItemsList* GetBookedBookingItems() override { return fBookingItems.get(); }

    // One booking item filled from the record; the first record handed over
    // (item or balance) fixes the report's account, bank and currency.
    // `separator` splits the purpose text into lines.
    void AddBookingItem(char separator, const HBCIBookingItemRecord& record);
    // One balance: opening when `opening`, else closing when `closing`,
    // else intermediate.
    void AddBalance(const HBCISepaFileBalanceRecord& record, bool opening, bool closing);
    // The report as the bytes of the file; empty when nothing was added.
    std::string BuildCamt();
    // Writes the report beside the target and puts it in place only when
    // whole, so that a failed write keeps the file that was there. Nothing
    // is written when nothing was added.
    void WriteCamt();

private:
    void EnsureItemList(const CStr255_AC& account, const CStr255_AC& bank, const CStr255_AC& currency);

    std::string fPath;
    std::unique_ptr<CHBCIBookingItemsList> fBookingItems;
    std::unique_ptr<CHBCIBookingDaysCreator> fDaysCreator;
    std::unique_ptr<CHBCIBookingItemList> fCamtItems;
};

extern "C" {
// A new job that writes to `path` (UTF-8), added to the kernel's created
// jobs; null on failure or while the kernel is not open.
CHBCIJob* HBCINewSepaFileJobWithPath(const char* path);
int32_t HBCISepaFileAddBookingItem(CHBCIJob* job, uint8_t separator, const HBCIBookingItemRecord* record);
int32_t HBCISepaFileAddBalance(CHBCIJob* job, const HBCISepaFileBalanceRecord* record, uint8_t opening,
                               uint8_t closing);
int32_t HBCISepaFileWriteCamt(CHBCIJob* job);
}
