// The stored entries of one own account on one day, as the merge of a
// download sees them: the booked turnovers that can be matched, in their
// stored order, the unbooked balance entries of the day held apart for
// deletion, and what is neither counted as skipped.
#pragma once

#include <cstdint>

#include "UKontoeintragListen.h"
#include "UNumbers.h"
#include "UUnsortedKontoeintragList.h"

class TEigenkonto;

// The pending-entry file bounded to the account and the day, by key 12
// (account, collective id 0, booking date), in stored order.
class TKontobuchDayKartei : public TSubKontoeintragKartei {
    MA_DECLARE_CLASS(TKontobuchDayKartei)
public:
    virtual void InitKontobuchDayKartei(TEigenkonto* account, DMYLong date);
    // The list keeps its entries in memory; they are held in the order the
    // key gives them (sequence number, then id), not in the base's order.
    int16_t Compare(TMAObject* a, TMAObject* b) override;
};

// The elements are the day's booked turnovers; the day book and its held
// list each hold one use of their entries.
class TKontobuchDay : public TUnsortedKontoeintragList {
    MA_DECLARE_CLASS(TKontobuchDay)
public:
    void Free() override;
    virtual void InitKontobuchDay(TEigenkonto* account, bool keepFirstBalance, DMYLong date);
    // Deletes the held balance entries from storage and drops the list.
    virtual void DeleteHeldBalanceEntries();

    TKontoeintrag* EntryAt(int32_t index);

    DMYLong fDay = 0;
    int32_t fBookedCount = 0;
    int32_t fSkippedCount = 0;
    TUnsortedKontoeintragList* fHeldBalances = nullptr;
    bool fNoCorrections = true;
    int32_t fHighestSequence = 0;
};
