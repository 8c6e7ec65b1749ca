/*
 * Tests the functions that walk booking items step by step: the number of accounts behind an order
 * reference, then one account's days, one day's items and balances, and finally a single item. The
 * tests put made-up answers into a job in memory, pass the address of the job's reference as the
 * key, and check the returned values as well as how often an answer was read. The flag after the
 * reference selects booked items (1) or pending ones (0). A job whose items come from a file is
 * walked by the same functions without a reference. They refuse to work unless the kernel is
 * marked as started, so the tests set that mark first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BookingTestSupport.h"
#include "CException_AC.h"
#include "CHBCIBookingDaysCreator.h"
#include "CHBCIJob.h"
#include "KernelEntry.h"
#include "UHBCIBookingItemKontoabfrage.h"

namespace UHBCIBookingItemKontoabfrage_test {

namespace {

using namespace booking_test;
using Kind = CHBCIBookingBalance::Kind;

// A file job: its booked days come from a file, it has no pending ones.
class FakeFileJob : public CHBCIJob, public CHBCIBookingItemsFileJob {
public:
    // Both items fall on the same day, so the walk has to find one account with one day of two
    // items.
    FakeFileJob() : CHBCIJob(300)
    {
        CHBCIBookingItemList* list = NewList();
        list->AddItem(NewItem(Day(2), 500));
        list->AddItem(NewItem(Day(2), 700));
        booked.AddItemList(list);
    }
    CHBCIBookingItemsList* GetBookedBookingItems() override { return &booked; }
    // Any lookup by reference fails the test: for a file job the functions have to go straight to
    // the booked list.
    CHBCISegment* FindAntwortForRefCon(void*, bool, int32_t) const override
    {
        ADD_FAILURE() << "a file job has no answers to look for";
        return nullptr;
    }
    CHBCIBookingItemsList booked;
};

// The address of job.reference is the key that ties the order to its answers. The kernel mark is
// shared by the whole program, so TearDown clears it for the tests that follow.
class BookingItemEntries : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetKernelStarted(true);
        order = &job.order;
        order->SetRefCon(&job.reference, true);
    }
    void TearDown() override { SetKernelStarted(false); }

    FakeJob job;
    CHBCIAuftragsSegment* order = nullptr;
};

TEST_F(BookingItemEntries, ThreeAnswersOfOneOrderMakeOneList)
{
    // Day 4 occurs in two answers. Merged by day, the list has three days with 1, 2 and 1 items,
    // instead of four days.
    job.AddAnswer().booked = {{3, 100}, {4, 200}};
    job.AddAnswer().booked = {{4, 300}};
    job.AddAnswer().booked = {{5, 400}};
    int32_t accounts = -1;
    ASSERT_EQ(HBCIGetBookingItemAccountCount(&job, &job.reference, 1, &accounts), 0);
    EXPECT_EQ(accounts, 1);
    int32_t days = 0;
    unsigned char account[36];
    unsigned char bank[12];
    unsigned char currency[4];
    ASSERT_EQ(HBCIGetBookingItemAccount(&job, &job.reference, 1, 1, &days, account, bank, currency), 0);
    EXPECT_EQ(days, 3);
    EXPECT_EQ(Field(account), "DE02120300000000202051");
    EXPECT_EQ(Field(bank), "BYLADEM1001");
    EXPECT_EQ(Field(currency), "EUR");
    const std::vector<int32_t> itemsPerDay = {1, 2, 1};
    for (int32_t d = 1; d <= days; ++d) {
        int32_t items = 0;
        ASSERT_EQ(HBCIGetBookingItemDay(&job, &job.reference, 1, 1, d, &items, nullptr, nullptr), 0);
        EXPECT_EQ(items, itemsPerDay[static_cast<std::size_t>(d - 1)]) << d;
    }
    // The data centre chose GAD items: the TAN left the purpose.
    RecordWithTexts texts;
    const CStr255_AC separator = S("\n");
    // Day 2 of the list is the 4th, and its second item is the 300 from the second answer, hence
    // 3.0 below: items of one day keep the order of their answers.
    ASSERT_EQ(HBCIGetBookingItem(&job, &job.reference, 1, 1, 2, 2, separator, &texts.record), 0);
    EXPECT_EQ(Units(texts.record.amounts[0].amount), 3.0);
    EXPECT_EQ(texts.Purpose(), "Karte");
    EXPECT_EQ(Field(texts.record.codes[CHBCIBookingItem::kTANCode]), "123456");
    for (const auto& answer : job.answers)
        EXPECT_EQ(answer->bookedReads, 1);
    // The walk can be repeated: the lists are kept in the first answer.
    ASSERT_EQ(HBCIGetBookingItemAccountCount(&job, &job.reference, 1, &accounts), 0);
    EXPECT_EQ(job.answers[0]->bookedReads, 1);
}

TEST_F(BookingItemEntries, PendingListIsBuiltOnceAndCarriesItsOpening)
{
    FakeAnswer& answer = job.AddAnswer();
    answer.booked = {{3, 100}, {4, 200}};
    answer.pending = {{5, 50}};
    // The balance is worked back from here: 1300 closes the last booked day with 13.00, and taking
    // off that day's 200 gives the opening of 11.00 checked at the end.
    answer.pendingOpening = 1300;
    int32_t accounts = 0;
    ASSERT_EQ(HBCIGetBookingItemAccountCount(&job, &job.reference, 0, &accounts), 0);
    EXPECT_EQ(accounts, 1);
    EXPECT_EQ(answer.pendingReads, 1);
    ASSERT_EQ(HBCIGetBookingItemAccountCount(&job, &job.reference, 1, &accounts), 0);
    EXPECT_EQ(answer.pendingReads, 1);
    EXPECT_EQ(answer.bookedReads, 1);

    // The last booked day closes with the pending opening: the 20-byte
    // record byte for byte.
    int32_t items = 0;
    HBCIBookingBalanceRecord opening;
    HBCIBookingBalanceRecord closing;
    ASSERT_EQ(HBCIGetBookingItemDay(&job, &job.reference, 1, 1, 2, &items, &opening, &closing), 0);
    EXPECT_EQ(items, 1);
    // The layout has no gaps: a length byte and three letters, the amount at offset 4, the date at
    // 12 and the time at 16. The values are copied with memcpy because offset 4 need not be
    // aligned for a double.
    unsigned char expected[20] = {3, 'E', 'U', 'R'};
    const double amount = 13.0;
    std::memcpy(expected + 4, &amount, 8);
    const int32_t date = Day(4).GetLong();
    std::memcpy(expected + 12, &date, 4);
    const int32_t time = 0;
    std::memcpy(expected + 16, &time, 4);
    EXPECT_EQ(std::memcmp(&closing, expected, sizeof expected), 0);
    EXPECT_EQ(Units(opening.amount), 11.0);
}

TEST_F(BookingItemEntries, IndexesOutsideTheirRangeAnswerNoSuchItem)
{
    // One account, one day, two items. Index 2 is therefore out of range for accounts and days but
    // valid for items, whose loop tries 3 instead.
    job.AddAnswer().booked = {{3, 100}, {3, 200}};
    HBCIBookingItemRecord record{};
    int32_t count = 7;
    for (int32_t bad : {0, 2, -1}) {
        EXPECT_EQ(HBCIGetBookingItemAccount(&job, &job.reference, 1, bad, &count, nullptr, nullptr, nullptr),
                  HBCIBookingErr::kNoSuchItem)
            << bad;
        EXPECT_EQ(count, 0);
        // Set again before the next call, so that the zero expected afterwards must come from that
        // call and not from the one before.
        count = 7;
        EXPECT_EQ(HBCIGetBookingItemDay(&job, &job.reference, 1, 1, bad, &count, nullptr, nullptr),
                  HBCIBookingErr::kNoSuchItem)
            << bad;
        EXPECT_EQ(count, 0);
        EXPECT_EQ(HBCIGetBookingItemDay(&job, &job.reference, 1, bad, 1, &count, nullptr, nullptr),
                  HBCIBookingErr::kNoSuchItem)
            << bad;
    }
    for (int32_t bad : {0, 3})
        EXPECT_EQ(HBCIGetBookingItem(&job, &job.reference, 1, 1, 1, bad, nullptr, &record),
                  HBCIBookingErr::kNoSuchItem)
            << bad;
    EXPECT_EQ(HBCIGetBookingItem(&job, &job.reference, 1, 1, 1, 2, nullptr, &record), 0);
}

TEST_F(BookingItemEntries, WithoutAnAnswerOrKernel)
{
    int other = 0;
    int32_t count = 5;
    // No answer for that reference.
    EXPECT_EQ(HBCIGetBookingItemAccountCount(&job, &other, 1, &count), HBCIBookingErr::kNoSuchItem);
    EXPECT_EQ(count, 0);
    // A null reference is no order's and is not looked up.
    job.lookups = 0;
    EXPECT_EQ(HBCIGetBookingItemAccountCount(&job, nullptr, 1, &count), HBCIBookingErr::kNoSuchItem);
    EXPECT_EQ(job.lookups, 0);
    EXPECT_EQ(HBCIGetBookingItemAccountCount(nullptr, &other, 1, &count), ACErr::kMemFull);
    SetKernelStarted(false);
    EXPECT_EQ(HBCIGetBookingItemAccountCount(&job, &job.reference, 1, &count), ACErr::kNotStarted);
    HBCIBookingBalanceRecord opening;
    // Filled with a pattern to show that the balance is cleared even when the call is refused; a
    // date left alone would not be 0.
    std::memset(&opening, 0x77, sizeof opening);
    EXPECT_EQ(HBCIGetBookingItemDay(&job, &job.reference, 1, 1, 1, &count, &opening, nullptr), ACErr::kNotStarted);
    EXPECT_EQ(opening.date, 0);
}

TEST_F(BookingItemEntries, AFailedReadIsPassedOnAndTriedAgain)
{
    FakeAnswer& answer = job.AddAnswer();
    answer.booked = {{3, 100}};
    answer.failWith = -32545;
    int32_t count = 0;
    EXPECT_EQ(HBCIGetBookingItemAccountCount(&job, &job.reference, 1, &count), -32545);
    answer.failWith = 0;
    EXPECT_EQ(HBCIGetBookingItemAccountCount(&job, &job.reference, 1, &count), 0);
    EXPECT_EQ(count, 1);
    // The failed read counts as well. Its result was not kept, so the second call read the answer
    // again.
    EXPECT_EQ(answer.bookedReads, 2);
}

// Without the fixture the test sets and clears the kernel mark itself. It uses only EXPECT, so a
// failed check does not skip the clearing at the end.
TEST(BookingItemFileJob, ReadsItsBookedListAndHasNoPending)
{
    SetKernelStarted(true);
    FakeFileJob job;
    int32_t count = -1;
    EXPECT_EQ(HBCIGetBookingItemAccountCount(&job, nullptr, 1, &count), 0);
    EXPECT_EQ(count, 1);
    int32_t items = 0;
    EXPECT_EQ(HBCIGetBookingItemDay(&job, nullptr, 1, 1, 1, &items, nullptr, nullptr), 0);
    EXPECT_EQ(items, 2);
    count = -1;
    // Having no pending items is no error at this level: the count is 0 and the call succeeds.
    // Only going on to an account, day or item answers kNoSuchItem.
    EXPECT_EQ(HBCIGetBookingItemAccountCount(&job, nullptr, 0, &count), 0);
    EXPECT_EQ(count, 0);
    int32_t days = -1;
    EXPECT_EQ(HBCIGetBookingItemAccount(&job, nullptr, 0, 1, &days, nullptr, nullptr, nullptr),
              HBCIBookingErr::kNoSuchItem);
    EXPECT_EQ(days, 0);
    EXPECT_EQ(HBCIGetBookingItemDay(&job, nullptr, 0, 1, 1, &items, nullptr, nullptr), HBCIBookingErr::kNoSuchItem);
    HBCIBookingItemRecord record{};
    EXPECT_EQ(HBCIGetBookingItem(&job, nullptr, 0, 1, 1, 1, nullptr, &record), HBCIBookingErr::kNoSuchItem);
    SetKernelStarted(false);
}

} // namespace

}  // namespace UHBCIBookingItemKontoabfrage_test
