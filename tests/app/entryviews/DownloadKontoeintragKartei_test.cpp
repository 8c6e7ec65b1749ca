// The reconciliation's list of downloaded bookings: its order in each of
// the popup's sort modes, the count of added bookings, the booking-date
// queries, the sum and the usability test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../model/entries/EntryTestSupport.h"
#include "UDownloadKontoeintragKartei.h"
#include "UKontoeintrag.h"

namespace downloadlisttest {

using namespace entrytest;

struct Row {
    char name;
    int32_t id;
    int16_t kind;
    int16_t state;
    int32_t day; // of April 2024
    bool preNoted;
    int32_t link;
    int64_t cents;
};

// Three bookings share a day and are told apart by link or id; one is a
// balance, one is pre-noted.
const Row kRows[] = {
    {'A', 5, 8, 1, 3, false, 0, 2500},   {'B', 3, 7, 2, 3, false, 0, 10000}, {'C', 9, 7, 1, 1, false, 0, 4000},
    {'D', 1, 20, 1, 5, false, 0, 99999}, {'E', 2, 7, 1, 2, true, 0, 700},    {'F', 7, 8, 1, 3, false, 4, 1200},
    {'G', 8, 7, 1, 4, false, 0, 300},
};

// The list holds its bookings in memory: no database is needed.
class DownloadListTest : public ::testing::Test {
public:
    void SetUp() override {
        StartEntryUnits();
        fList = new TDownloadKontoeintragKartei();
        fList->InitDownloadKontoeintragKartei();
    }
    void TearDown() override {
        if (fList)
            fList->Free();
        fList = nullptr;
    }
    void AddAll() {
        for (const Row& row : kRows) {
            TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, row.id, row.kind);
            entry->fStatus = row.state;
            entry->fGebuchtDatum = MakeDMYLong(2024, 4, row.day);
            entry->fValutaDatum = entry->fGebuchtDatum;
            entry->SetPreNoted(row.preNoted);
            entry->SetLink(row.link, kGanzerAnteil);
            entry->SetBetragInWaehrung(kWaehrungEUR, static_cast<double>(row.cents));
            fList->AddEntry(entry);
            ReleaseEntity(entry);
        }
    }
    std::string Order() {
        std::string names;
        for (int32_t i = 1; i <= fList->GetSize(); ++i)
            for (const Row& row : kRows)
                if (row.id == fList->EintragAt(i)->GetID())
                    names += row.name;
        return names;
    }
    TDownloadKontoeintragKartei* fList = nullptr;
};

TEST_F(DownloadListTest, EachSortItemOrdersTheBookingsByItsRules) {
    AddAll();
    EXPECT_EQ(Order(), "CBFAGDE") << "at start: by booking date, then link or id, the pre-noted last";
    struct Case {
        int16_t item;
        int16_t mode;
        const char* order;
    };
    const Case cases[] = {
        {1, 7, "DCGBFAE"}, // kind, then state; the balance by id
        {2, 5, "DCBGFAE"}, // kind
        {3, 3, "DCFAGBE"}, // state
        {4, 1, "CBFAGDE"}, // booking date alone: the balance keeps its date
    };
    for (const Case& c : cases) {
        fList->SetSortItem(c.item);
        EXPECT_EQ(fList->GetSortMode(), c.mode) << c.item;
        EXPECT_EQ(Order(), c.order) << "item " << c.item;
    }
}

TEST_F(DownloadListTest, QueriesCountSumAndDateTheBookings) {
    EXPECT_FALSE(fList->IsUsable()) << "an empty list";
    EXPECT_TRUE(fList->IsSortedByBookingDate());
    EXPECT_EQ(fList->GetFirstBookingDate(), 0);
    EXPECT_EQ(fList->GetLastBookingDate(), 0);
    EXPECT_EQ(fList->CountOnLastBookingDate(), 0);
    AddAll();
    EXPECT_EQ(fList->GetCount(), 6) << "the pre-noted booking is not counted";
    EXPECT_TRUE(fList->HasBookedEntries());
    EXPECT_TRUE(fList->HasBookingDate(MakeDMYLong(2024, 4, 3)));
    EXPECT_FALSE(fList->HasBookingDate(MakeDMYLong(2024, 4, 6)));
    EXPECT_EQ(fList->CountBookingDate(MakeDMYLong(2024, 4, 3)), 3);
    EXPECT_EQ(fList->GetFirstBookingDate(), MakeDMYLong(2024, 4, 1));
    // The pre-noted booking of the 2nd stands last.
    EXPECT_EQ(fList->GetLastBookingDate(), MakeDMYLong(2024, 4, 2));
    EXPECT_EQ(fList->CountOnLastBookingDate(), 1);
    EXPECT_FALSE(fList->IsSortedByBookingDate());
    EXPECT_TRUE(fList->IsUsable());
    // Credits add, debits subtract, a balance counts nothing.
    EXPECT_DOUBLE_EQ(fList->SumAmounts(), 10000 + 4000 + 700 + 300 - 2500 - 1200);
}

} // namespace downloadlisttest
