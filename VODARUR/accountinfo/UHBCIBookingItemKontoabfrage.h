// The answers that deliver turnovers as booking items (camt reports of the
// SEPA account query) and the four entries through which the application
// walks them: accounts, booking days with their balances, items as host
// records. The lists are built on first request over all answers of one
// order and kept in the first answer until it is destroyed. A file job that
// read its turnovers from a camt file answers the same entries through
// CHBCIBookingItemsFileJob.
#pragma once

#include <cstdint>
#include <memory>

#include "CHBCIBookingItem.h"
#include "CHBCISegment.h"
#include "HBCIBookingItemRecord.h"

class CHBCIJob;
class CHBCIBookingDaysCreator;

class CHBCIAntwortBookingItemKontoabfrage : public CHBCIAntwortSegment {
public:
    CHBCIAntwortBookingItemKontoabfrage(CHBCIElement* parent, int32_t elementType, int32_t status,
                                        const char* segmentCode, int32_t segmentVersion, int32_t memberCapacity);
    // Lists are never copied.
    CHBCIAntwortBookingItemKontoabfrage(const CHBCIAntwortBookingItemKontoabfrage& other);
    ~CHBCIAntwortBookingItemKontoabfrage() override;

    // The booked turnovers of this and the following answers of the order,
    // split into booking days (built once). 100 without job, order or
    // creator; a failure of the reading answers passes and nothing is kept.
    virtual CHBCIBookingItemsList* GetBookedItems();
    // The pending turnovers, one list per account (built once).
    virtual CHBCIBookingItemsList* GetPendingItems();
    virtual void AddBookedItems(CHBCIBookingItemsList& accounts, CHBCIBookingDaysCreator& creator) = 0;
    virtual void AddPendingItems(CHBCIBookingItemsList& accounts, CHBCIBookingDaysCreator& creator) = 0;
    virtual bool UsesGenericItems() = 0;
    virtual int16_t GetDataCentreCode() = 0;

protected:
    // The order this answers (GetAuftragsSegment).
    virtual CHBCISegment* FindOrderSegment() const;

private:
    using AddItems = void (CHBCIAntwortBookingItemKontoabfrage::*)(CHBCIBookingItemsList&, CHBCIBookingDaysCreator&);
    // The items of this answer and the following ones of the same order.
    std::unique_ptr<CHBCIBookingItemsList> CollectItems(AddItems add, CHBCIBookingDaysCreator& creator);
    std::unique_ptr<CHBCIBookingDaysCreator> NewCreator();
    // The booked list split into days (with the pending openings carried)
    // or the pending list, not yet kept.
    std::unique_ptr<CHBCIBookingItemsList> BuildItems(bool booked);

    std::unique_ptr<CHBCIBookingItemsList> fBookedItems;
    std::unique_ptr<CHBCIBookingItemsList> fPendingItems;
};

// A job that read booked turnovers from a file instead of a bank: the
// SEPA-file job. It has no pending turnovers.
class CHBCIBookingItemsFileJob {
public:
    virtual ~CHBCIBookingItemsFileJob() = default;
    // Its booked turnovers split into days; null when it read none.
    virtual CHBCIBookingItemsList* GetBookedBookingItems() = 0;
};

// refCon is the application's reference of the order, compared and never
// read; null for a file job. booked: non-zero for the booked list. Indexes
// count from 1. Counts are 0 and balance records zeroed first. 0, -32511
// for no such answer or index, -32516 while the kernel is not started, 100
// without job, or the code of a kernel failure.
extern "C" {
int32_t HBCIGetBookingItemAccountCount(CHBCIJob* job, void* refCon, uint8_t booked, int32_t* count);
// The key into buffers of 36, 12 and 4 bytes; a null buffer is skipped.
int32_t HBCIGetBookingItemAccount(CHBCIJob* job, void* refCon, uint8_t booked, int32_t accountIndex,
                                  int32_t* dayCount, unsigned char* account, unsigned char* bankCode,
                                  unsigned char* currency);
int32_t HBCIGetBookingItemDay(CHBCIJob* job, void* refCon, uint8_t booked, int32_t accountIndex, int32_t dayIndex,
                              int32_t* itemCount, HBCIBookingBalanceRecord* opening,
                              HBCIBookingBalanceRecord* closing);
// separator: a short string written after the lines of the item's texts.
int32_t HBCIGetBookingItem(CHBCIJob* job, void* refCon, uint8_t booked, int32_t accountIndex, int32_t dayIndex,
                           int32_t itemIndex, const unsigned char* separator, HBCIBookingItemRecord* record);
}
