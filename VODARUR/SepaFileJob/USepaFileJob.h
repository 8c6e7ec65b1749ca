// The SEPA-file job: a kernel job that stands for a folder or file of SEPA
// XML documents instead of a bank. This unit holds its writing half: the
// application hands over booking items and balances of one account and the
// job writes them as one camt.052.001.02 account report in UTF-8. Its
// reading half parses a pain file into stored SEPA orders or a camt.052
// file into booking items, with the findings of the schema check.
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
class CHBCISepaDataWithList;
class CHBCIInternSepaTransfer;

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

    // Reads the file at `path`: kind 1 credit transfers, 2 direct debits
    // (by the first order), 3 camt booking items; count of orders or of
    // account lists; valid when the schema check found nothing. Outputs
    // are set as soon as they are known. Raises 715 for a file that is no
    // readable pain or camt document, the file layer's code for a file
    // that cannot be read.
    void ReadFile(const std::string& path, int32_t& count, bool& valid, int16_t& kind);
    // The same over the bytes of a file.
    void ReadBytes(const std::string& bytes, int32_t& count, bool& valid, int16_t& kind);
    // The order at the 1-based index; null when there is none.
    CHBCIInternSepaTransfer* GetOrder(int32_t index) const;
    const std::string& GetCheckText() const { return fCheckText; }
    // The check text as the host takes it: Mac OS Roman, lines ending in
    // carriage returns.
    std::string GetHostCheckText() const;
    const std::string& GetFormatName() const { return fFormatName; }

private:
    void ReadPain(const std::string& bytes, int32_t& count, int16_t& kind);
    void ReadCamt(const std::string& bytes, int32_t& count, int16_t& kind);
    void EnsureItemList(const CStr255_AC& account, const CStr255_AC& bank, const CStr255_AC& currency);

    std::string fPath;
    std::string fFormatName;
    std::unique_ptr<CHBCISepaDataWithList> fSepaData;
    std::unique_ptr<CHBCIBookingItemsList> fBookingItems;
    bool fValid = true;
    std::string fCheckText;
    std::unique_ptr<CHBCIBookingDaysCreator> fDaysCreator;
    std::unique_ptr<CHBCIBookingItemList> fCamtItems;
};
