// The day book over a database with the application's schema: which stored
// entries of one account and day it takes, holds, keeps or skips, and what
// the deletion of the held balance entries leaves in storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "../../model/entries/EntryTestSupport.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "UKontoabgleich.h"
#include "UKontobuchDay.h"
#include "UKontoeintragArten.h"

namespace kontobuchdaytest {

using namespace entrytest;

constexpr DMYLong kDay = MakeDMYLong(2025, 6, 12);

// One stored entry: kind, booked or not, its sequence number (0: its id).
struct Stored {
    int16_t kind;
    bool booked;
    int32_t sequence;
};

class KontobuchDayTest : public EntryAccountTest {
public:
    void SetUp() override
    {
        // The database reads its schema from the application's resources,
        // which a view test before may have replaced.
        if (GetAppResFile() != 0)
            fSavedResources = UseApplicationResources();
        EntryAccountTest::SetUp();
        if (IsSkipped())
            return;
        fAccount->PrepareNew();
        fAccount->Save(nullptr, 0);
    }
    void TearDown() override
    {
        EntryAccountTest::TearDown();
        if (fSavedResources != 0)
            RestoreApplicationResources(fSavedResources);
    }
    int16_t fSavedResources = 0;
    int32_t Store(const Stored& s, DMYLong day = kDay, int32_t account = 0)
    {
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, s.kind);
        entry->PrepareNew();
        entry->fEintragsart = s.kind;
        entry->fEigenkontoID = account != 0 ? account : fAccount->GetID();
        entry->fBuchungsdatum = day;
        entry->fKontobuchDatum = day;
        entry->fValutaDatum = s.booked ? day : 0;
        entry->fPosition = s.sequence;
        entry->fBetragDM = entry->fBetragEUR = 100;
        entry->Insert(0);
        const int32_t id = entry->GetID();
        ReleaseEntity(entry);
        return id;
    }

    TKontobuchDay* Make(bool keepFirst)
    {
        auto* day = new TKontobuchDay();
        day->InitKontobuchDay(fAccount, keepFirst, kDay);
        return day;
    }

    // Whether the entry's record is still in the pending-entry file, and
    // its stored sequence number.
    static bool IsStored(int32_t id, int32_t* sequence = nullptr)
    {
        TKontoeintrag* entry = ReadEntry(kKontobuchEintragType, id, kArtUmsatz);
        if (!entry)
            return false;
        if (sequence)
            *sequence = entry->GetPosition();
        ReleaseEntity(entry);
        return true;
    }
};

// Kinds: 7 credit, 6 other turnover, 20 balance, 22 statement, 17 collective.
TEST_F(KontobuchDayTest, TheDaysEntriesAreSplitByKindBookingAndPlace)
{
    struct Case {
        const char* name;
        std::vector<Stored> stored; // in stored order (their sequence numbers rise)
        bool keepFirst;
        int32_t booked, skipped, held;
        bool noCorrections;
        int32_t highest;
        int kept; // index into stored of the balance renumbered to 1, -1 none
    };
    const std::vector<Case> cases = {
        {"an empty day", {}, true, 0, 0, 0, true, 0, -1},
        {"a leading balance is kept and renumbered, a second one held",
         {{20, false, 10}, {20, false, 11}, {7, true, 12}}, true, 1, 0, 1, true, 12, 0},
        {"a balance after a booked turnover is held, not renumbered",
         {{7, true, 10}, {20, false, 11}}, true, 1, 0, 1, true, 11, -1},
        {"without the flag every balance is held", {{20, false, 10}, {7, true, 11}, {20, false, 12}}, false, 1, 0, 2,
         true, 12, -1},
        {"kinds 17 and 22 clear the flag and count as skipped",
         {{17, true, 10}, {22, true, 11}, {7, true, 12}}, false, 1, 2, 0, false, 12, -1},
        {"an unbooked turnover is skipped", {{6, false, 10}, {8, true, 11}}, true, 1, 1, 0, true, 11, -1},
        {"the largest sequence number never counts", {{7, true, 5}, {7, true, INT32_MAX}}, true, 2, 0, 0, true, 5, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> ids;
        for (const Stored& s : c.stored)
            ids.push_back(Store(s));
        // Another account's entry and another day's entry stay outside.
        Store({7, true, 1}, kDay, fAccount->GetID() + 100);
        Store({7, true, 1}, kDay + 1);

        TKontobuchDay* day = Make(c.keepFirst);
        EXPECT_EQ(day->fDay, kDay);
        EXPECT_EQ(day->GetSize(), c.booked);
        EXPECT_EQ(day->fBookedCount, c.booked);
        EXPECT_EQ(day->fSkippedCount, c.skipped);
        EXPECT_EQ(day->fHeldBalances ? day->fHeldBalances->GetSize() : 0, c.held);
        EXPECT_EQ(day->fHeldBalances != nullptr, c.held > 0);
        EXPECT_EQ(day->fNoCorrections, c.noCorrections);
        EXPECT_EQ(day->fHighestSequence, c.highest);
        // The booked turnovers in stored order.
        std::vector<int32_t> booked, wanted;
        for (int32_t i = 1; i <= day->GetSize(); ++i)
            booked.push_back(day->EntryAt(i)->GetID());
        for (size_t i = 0; i < c.stored.size(); ++i)
            if (c.stored[i].booked && c.stored[i].kind != 17 && c.stored[i].kind != 20 && c.stored[i].kind != 22)
                wanted.push_back(ids[i]);
        EXPECT_EQ(booked, wanted);
        day->Free();
        for (size_t i = 0; i < c.stored.size(); ++i) {
            int32_t sequence = 0;
            ASSERT_TRUE(IsStored(ids[i], &sequence)) << "freeing deletes nothing";
            EXPECT_EQ(sequence, static_cast<int>(i) == c.kept ? 1 : c.stored[i].sequence) << "entry " << i;
        }
        gCurrentDatabase->DeleteAllRecords(kKontobuchEintragFile);
    }
}

// The day's entries are still held (by an open window, the take-over) when
// the day book is made, so the list reads these very objects. Their places
// in memory run against their stored order: the day book still takes them
// in stored order, and the bank's opening balance behind the correction is
// held, not moved to the front of its day.
TEST_F(KontobuchDayTest, TheStoredOrderHoldsWhateverTheEntriesPlacesInMemory)
{
    const std::vector<Stored> day = {
        {7, true, 10},   // the correction to the bank's opening balance
        {20, false, 11}, // the bank's opening balance
        {7, true, 12},   // the day's turnover
        {20, false, 13}, // the bank's closing balance
    };
    std::vector<TKontoeintrag*> objects;
    for (size_t i = 0; i < day.size(); ++i)
        objects.push_back(NewKontoeintrag(kKontobuchEintragType, 0, kArtUmsatz));
    // The first stored entry is the object highest in memory.
    std::sort(objects.begin(), objects.end(), std::greater<>());
    std::vector<int32_t> ids;
    for (size_t i = 0; i < day.size(); ++i) {
        TKontoeintrag* entry = objects[i];
        entry->PrepareNew();
        entry->fEintragsart = day[i].kind;
        entry->fEigenkontoID = fAccount->GetID();
        entry->fBuchungsdatum = entry->fKontobuchDatum = kDay;
        entry->fValutaDatum = day[i].booked ? kDay : 0;
        entry->fPosition = day[i].sequence;
        entry->fBetragDM = entry->fBetragEUR = 100;
        entry->Insert(0);
        ids.push_back(entry->GetID());
    }

    TKontobuchDay* book = Make(true);
    std::vector<int32_t> booked, held;
    for (int32_t i = 1; i <= book->GetSize(); ++i)
        booked.push_back(book->EntryAt(i)->GetID());
    for (int32_t i = 1; book->fHeldBalances && i <= book->fHeldBalances->GetSize(); ++i)
        held.push_back(static_cast<TKontoeintrag*>(book->fHeldBalances->At(i))->GetID());
    EXPECT_EQ(booked, (std::vector<int32_t>{ids[0], ids[2]}));
    EXPECT_EQ(held, (std::vector<int32_t>{ids[1], ids[3]}));
    book->Free();
    for (TKontoeintrag* entry : objects)
        ReleaseEntity(entry);
    for (size_t i = 0; i < day.size(); ++i) {
        int32_t sequence = 0;
        ASSERT_TRUE(IsStored(ids[i], &sequence));
        EXPECT_EQ(sequence, day[i].sequence) << "entry " << i << " keeps its place";
    }
}

TEST_F(KontobuchDayTest, DeletingTheHeldBalancesRemovesEveryUnbookedBalanceOfTheDay)
{
    const int32_t first = Store({20, false, 1});
    const int32_t booked = Store({7, true, 2});
    const int32_t second = Store({20, false, 3});
    TKontobuchDay* day = Make(false);
    day->DeleteHeldBalanceEntries();
    EXPECT_EQ(day->fHeldBalances, nullptr);
    day->DeleteHeldBalanceEntries(); // nothing held: nothing happens
    EXPECT_EQ(day->GetSize(), 1);
    day->Free(); // only the booked turnover is left to release
    EXPECT_FALSE(IsStored(first));
    EXPECT_FALSE(IsStored(second));
    EXPECT_TRUE(IsStored(booked));
}

} // namespace kontobuchdaytest
