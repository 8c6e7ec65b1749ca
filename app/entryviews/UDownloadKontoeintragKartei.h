// The downloaded bookings of one reconciliation: the pending entries a
// retrieval or import handed over, held in memory in the order the
// reconciliation shows them, with the queries the retrieval asks of them.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "UKontoeintragListen.h"
#include "UNumbers.h"

class TKontoeintrag;

// Sort modes the popup sets: by kind and state, by kind, by state, plain.
inline constexpr int16_t kDownloadSortArtUndStatus = 7;
inline constexpr int16_t kDownloadSortArt = 5;
inline constexpr int16_t kDownloadSortStatus = 3;
inline constexpr int16_t kDownloadSortDatum = 1;

class TDownloadKontoeintragKartei : public TSubKontoeintragKartei {
    MA_DECLARE_CLASS(TDownloadKontoeintragKartei)
public:
    virtual void InitDownloadKontoeintragKartei();
    int16_t Compare(TMAObject* a, TMAObject* b) override;
    void Refresh() override;

    // Negative when a sorts before b.
    virtual int16_t CompareEntries(TKontoeintrag* a, TKontoeintrag* b);
    // The popup's item (1 to 4) as the sort mode; sorts again.
    virtual void SetSortItem(int16_t item);
    virtual void SetSortMode(int16_t mode);
    int16_t GetSortMode() const { return fSortMode; }

    // Takes one more use of the entry, which the list then owns.
    virtual void AddEntry(TKontoeintrag* entry);
    int32_t GetCount() const { return fCount; }

    virtual bool HasBookedEntries();
    // Each entry's signed amount in its own currency.
    virtual double SumAmounts();
    virtual bool HasBookingDate(DMYLong date);
    virtual int32_t CountBookingDate(DMYLong date);
    virtual int32_t CountOnLastBookingDate();
    virtual bool IsSortedByBookingDate();
    virtual bool IsUsable();
    virtual DMYLong GetFirstBookingDate();
    virtual DMYLong GetLastBookingDate();

    // The entry at a 1-based position, no use given; nil outside.
    TKontoeintrag* EintragAt(int32_t index);

    // The stored balance entries of its day that a filed opening balance
    // (by its id) replaces. They go when it is taken over, not when it is
    // filed: a review closed without it leaves the book as it was.
    virtual void ReplaceOnTakeOver(int32_t openingID, const std::vector<int32_t>& storedIDs);
    virtual std::vector<int32_t> ReplacedBy(int32_t openingID);

    int16_t fSortMode = kDownloadSortDatum;
    int32_t fCount = 0;
    std::map<int32_t, std::vector<int32_t>> fReplacedOnTakeOver;
};

// The booking date the reconciliation reads: the booked date, else the
// entry's own date.
DMYLong DownloadBuchungsdatum(TKontoeintrag* entry);
// A booking carries its value date and is not pre-noted.
bool IsDownloadValueDated(TKontoeintrag* entry);
