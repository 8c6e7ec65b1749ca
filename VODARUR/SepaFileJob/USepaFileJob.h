// The SEPA-file job: a kernel job that stands for a folder or file of SEPA
// XML documents instead of a bank. This unit holds its writing half: the
// application hands over booking items and balances of one account and the
// job writes them as one camt.052.001.02 account report in UTF-8.
//
// The application reaches the job only through the plain entries of
// HBCISepaFileEntries.h; the job crosses as an opaque handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "CHBCIBookingItem.h"
#include "CHBCIJob.h"
#include "HBCIBookingItemRecord.h"
#include "HBCISepaFileEntries.h"
#include "UHBCIBookingItemKontoabfrage.h"

class CHBCIBookingDaysCreator;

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
