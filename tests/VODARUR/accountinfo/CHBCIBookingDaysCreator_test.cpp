/*
 * Checks how a booking-days creator turns the reports of an account into one list per day, with
 * opening and closing balances that add up. A table of small reports gives the edge cases, random
 * reports test the general rules, and recorded MT940 files compare the result with the bank's own
 * figures. In each case an account is filled with lists first, then CreateBookingDays rewrites
 * those lists in place, so whatever is compared with the input has to be noted before the call.
 * Pending turnovers take another path: CreateSingleList merges them, and CarryPendingOpening
 * passes their opening on to the booked days.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BookingTestSupport.h"
#include "CHBCIBookingDaysCreator.h"
#include "../statements/MT940TestSupport.h"

using vodarur::DMYLong;

namespace CHBCIBookingDaysCreator_test {

namespace {

using namespace booking_test;
using Kind = CHBCIBookingBalance::Kind;

// ---- the edge cases as a table of reports and the days they become

struct ItemIn {
    int day; // 0: no booking date
    int64_t cents;
    bool booked = true;
};

// Day 0 stands for a missing date here too, as MakeAccount treats items and balances alike.
struct BalanceIn {
    int day;
    int64_t cents;
    int32_t kind;
    const char* currency = "EUR";
};

struct ReportIn {
    std::vector<ItemIn> items;
    std::vector<BalanceIn> balances;
};

// The expected balance without its currency; month and year are not compared either, since the
// tests build their dates in one month.
struct BalanceOut {
    int day;
    int64_t cents;
    int32_t kind;
    bool operator==(const BalanceOut&) const = default;
};

// One expected day. A generated item appears in both vectors: in amounts at its place in the list
// and again in generated.
struct DayOut {
    int day;
    std::vector<int64_t> amounts;  // every item, in order
    std::vector<int64_t> generated; // the generated ones among them
    std::optional<BalanceOut> opening;
    std::optional<BalanceOut> closing;
};

struct DaysCase {
    const char* name;
    std::vector<ReportIn> reports;
    std::vector<DayOut> days;
};

// Builds the state a creator starts from: one list per report, in the order given, with the
// balances still loose in fBalances and not yet assigned as opening or closing.
std::unique_ptr<CHBCIBookingItems> MakeAccount(const std::vector<ReportIn>& reports)
{
    auto account = std::make_unique<CHBCIBookingItems>(S("DE02120300000000202051"), S("BYLADEM1001"), S("EUR"));
    for (const ReportIn& report : reports) {
        CHBCIBookingItemList* list = NewList();
        account->fLists.Add(list);
        // Day 0 becomes a default DMYLong, the missing date that the undated cases rely on.
        for (const ItemIn& item : report.items)
            list->AddItem(NewItem(item.day != 0 ? Day(item.day) : DMYLong(), item.cents, item.booked));
        for (const BalanceIn& balance : report.balances)
            list->fBalances.Add(NewBalance(balance.day != 0 ? Day(balance.day) : DMYLong(), balance.cents,
                                           balance.kind, balance.currency));
    }
    return account;
}

std::optional<BalanceOut> Out(const std::unique_ptr<CHBCIBookingBalance>& balance)
{
    if (!balance)
        return std::nullopt;
    return BalanceOut{balance->fDate.day, balance->fAmount, balance->fKind};
}

// Turns a balance into text such as "4000 kind 0 on 7", so that a mismatch shows amount, kind and
// day at once. The pending tests compare with such strings literally, so a change of the format
// must be made there as well.
std::string Describe(const std::optional<BalanceOut>& balance)
{
    if (!balance)
        return "none";
    return std::to_string(balance->cents) + " kind " + std::to_string(balance->kind) + " on " +
           std::to_string(balance->day);
}

class BookingDays : public ::testing::TestWithParam<DaysCase> {};

TEST_P(BookingDays, AreSplitAndBalanced)
{
    const auto accountOwned = MakeAccount(GetParam().reports);
    CHBCIBookingItems& account = *accountOwned;
    CHBCIBookingDaysCreatorGeneric creator;
    creator.CreateBookingDays(account);
    const std::vector<DayOut>& want = GetParam().days;
    // Must be fatal: the loop below reads one list for each expected day and would run past the
    // end if there were fewer.
    ASSERT_EQ(account.fLists.GetCount(), static_cast<int32_t>(want.size()));
    for (std::size_t d = 0; d < want.size(); ++d) {
        // The lists count from 1 while the vector of expected days counts from 0.
        const CHBCIBookingItemList& day = *account.fLists.At(static_cast<int32_t>(d + 1));
        SCOPED_TRACE("day " + std::to_string(d + 1));
        EXPECT_EQ(day.fDate, Day(want[d].day));
        std::vector<int64_t> amounts;
        std::vector<int64_t> generated;
        for (int32_t i = 1; i <= day.fItems.GetCount(); ++i) {
            amounts.push_back(day.fItems.At(i)->GetAmount());
            if (day.fItems.At(i)->IsGenerated())
                generated.push_back(day.fItems.At(i)->GetAmount());
        }
        // Compares the order too, so a balancing item has to stand after the reported items of its
        // day.
        EXPECT_EQ(amounts, want[d].amounts);
        EXPECT_EQ(generated, want[d].generated);
        EXPECT_EQ(Describe(Out(day.fOpening)), Describe(want[d].opening));
        EXPECT_EQ(Describe(Out(day.fClosing)), Describe(want[d].closing));
    }
}

// Amounts are in cents. An opening of 10000 with items of 2000 and -500 gives 11500. If the bank
// states a closing of 11000, that figure is kept and an item of -500 is generated; if the 11000 is
// of kind kOther, it gives way to a derived closing of 11500. With just a closing of 1000 and an
// item of 300, the opening becomes 700 on the day before. A second opening of 2000 also closes the
// day before it: 1000 plus 100 falls short by 900, which is generated.
INSTANTIATE_TEST_SUITE_P(
    Cases, BookingDays,
    ::testing::Values(
        DaysCase{"dates_3_3_5_and_a_second_report_on_5",
                 {{{{3, 100}, {3, 200}, {5, 300}}, {}}, {{{5, 400}}, {}}},
                 {{3, {100, 200}, {}, {}, {}}, {5, {300, 400}, {}, {}, {}}}},
        DaysCase{"no_items_opening_and_closing_differ",
                 {{{}, {{1, 10000, Kind::kOpening}, {4, 12500, Kind::kClosing}}}},
                 {{4, {2500}, {2500}, BalanceOut{1, 10000, Kind::kOpening}, BalanceOut{4, 12500, Kind::kClosing}}}},
        DaysCase{"closing_that_does_not_add_up_gets_a_balancing_item",
                 {{{{5, 2000}, {5, -500}}, {{4, 10000, Kind::kOpening}, {5, 11000, Kind::kClosing}}}},
                 {{5, {2000, -500, -500}, {-500}, BalanceOut{4, 10000, Kind::kOpening},
                   BalanceOut{5, 11000, Kind::kClosing}}}},
        DaysCase{"unspecified_closing_that_does_not_add_up_is_derived_again",
                 {{{{5, 2000}, {5, -500}}, {{4, 10000, Kind::kOpening}, {5, 11000, Kind::kOther}}}},
                 {{5, {2000, -500}, {}, BalanceOut{4, 10000, Kind::kOpening}, BalanceOut{5, 11500, Kind::kClosing}}}},
        DaysCase{"unspecified_closing_that_adds_up_becomes_a_closing",
                 {{{{5, 2000}}, {{4, 10000, Kind::kOpening}, {5, 12000, Kind::kOther}}}},
                 {{5, {2000}, {}, BalanceOut{4, 10000, Kind::kOpening}, BalanceOut{5, 12000, Kind::kClosing}}}},
        DaysCase{"second_day_takes_the_first_days_derived_closing",
                 {{{{3, 100}, {4, 200}}, {{2, 10000, Kind::kOpening}}}},
                 {{3, {100}, {}, BalanceOut{2, 10000, Kind::kOpening}, BalanceOut{3, 10100, Kind::kClosing}},
                  {4, {200}, {}, BalanceOut{3, 10100, Kind::kOpening}, BalanceOut{4, 10300, Kind::kClosing}}}},
        DaysCase{"only_a_closing_gives_an_opening_the_day_before",
                 {{{{6, 300}}, {{6, 1000, Kind::kClosing}}}},
                 {{6, {300}, {}, BalanceOut{5, 700, Kind::kOpening}, BalanceOut{6, 1000, Kind::kClosing}}}},
        DaysCase{"closing_before_every_day_is_not_assigned",
                 {{{{5, 100}}, {{2, 500, Kind::kClosing}}}},
                 {{5, {100}, {}, {}, {}}}},
        DaysCase{"second_opening_of_the_same_date_goes_to_the_next_day",
                 {{{{3, 100}, {4, 200}}, {{3, 1000, Kind::kOpening}, {3, 2000, Kind::kOpening}}}},
                 {{3, {100, 900}, {900}, BalanceOut{3, 1000, Kind::kOpening}, BalanceOut{3, 2000, Kind::kClosing}},
                  {4, {200}, {}, BalanceOut{3, 2000, Kind::kOpening}, BalanceOut{4, 2200, Kind::kClosing}}}},
        // Items out of date order still give the report's opening to its
        // earliest day and its closing to its latest.
        DaysCase{"items_out_of_date_order",
                 {{{{5, 100}, {4, 200}}, {{3, 1000, Kind::kOpening}, {5, 1300, Kind::kClosing}}}},
                 {{4, {200}, {}, BalanceOut{3, 1000, Kind::kOpening}, BalanceOut{4, 1200, Kind::kClosing}},
                  {5, {100}, {}, BalanceOut{4, 1200, Kind::kOpening}, BalanceOut{5, 1300, Kind::kClosing}}}},
        DaysCase{"balances_of_another_currency_are_passed_over",
                 {{{{3, 100}}, {{2, 500, Kind::kOpening, "USD"}, {3, 700, Kind::kClosing, "USD"}}}},
                 {{3, {100}, {}, {}, {}}}},
        // The first undated item takes the day after the opening's date.
        DaysCase{"undated_booked_items_take_the_running_date",
                 {{{{0, 50}, {4, 100}, {0, 25}}, {{2, 1000, Kind::kOpening}, {4, 1175, Kind::kClosing}}}},
                 {{3, {50}, {}, BalanceOut{2, 1000, Kind::kOpening}, BalanceOut{3, 1050, Kind::kClosing}},
                  {4, {100, 25}, {}, BalanceOut{3, 1050, Kind::kOpening}, BalanceOut{4, 1175, Kind::kClosing}}}},
        DaysCase{"undated_unbooked_item_goes_with_the_next_dated_one",
                 {{{{0, 50, false}, {4, 100}}, {}}},
                 {{4, {50, 100}, {}, {}, {}}}},
        DaysCase{"unspecified_balances_alone_stay_unspecified",
                 {{{{3, 100}, {4, 200}}, {{2, 1000, Kind::kOther}, {3, 1100, Kind::kOther}, {4, 1300, Kind::kOther}}}},
                 // Unspecified balances are trusted only where a neighbour confirms them.
                 {{3, {100}, {}, BalanceOut{2, 1000, Kind::kOther}, {}},
                  {4, {200}, {}, {}, BalanceOut{4, 1300, Kind::kOther}}}}),
    [](const ::testing::TestParamInfo<DaysCase>& info) { return std::string(info.param.name); });

TEST(BookingDays, AReportWhoseItemsAllCarryItsDateStaysTheDayList)
{
    const auto accountOwned = MakeAccount({{{{7, 100}, {7, 200}}, {}}});
    CHBCIBookingItems& account = *accountOwned;
    // Keeps the address of the report's list. The test compares addresses, not contents, so a new
    // list with the same items would fail.
    const CHBCIBookingItemList* report = account.fLists.At(1);
    CHBCIBookingDaysCreatorGeneric creator;
    creator.CreateBookingDays(account);
    ASSERT_EQ(account.fLists.GetCount(), 1);
    EXPECT_EQ(account.fLists.At(1), report);
    EXPECT_FALSE(report->fTrackCommonDate);
}

TEST(BookingDays, SubItemsThatDoNotAddUpGetABalancingSubItem)
{
    const auto accountOwned = MakeAccount({{{{3, 1000}}, {}}});
    CHBCIBookingItems& account = *accountOwned;
    CHBCIBookingItem* batch = account.fLists.At(1)->fItems.At(1);
    // The name is set to see that the balancing sub-item takes it over from the batch.
    batch->fOwnName = S("Sammler");
    // The sub-items come to 900 of the batch's 1000, so a third one of 100 is expected.
    batch->fSubItems.Add(NewItem(Day(3), 300));
    batch->fSubItems.Add(NewItem(Day(3), 600));
    CHBCIBookingDaysCreatorGeneric creator;
    creator.CreateBookingDays(account);
    ASSERT_EQ(batch->fSubItems.GetCount(), 3);
    const CHBCIBookingItem* balancing = batch->fSubItems.At(3);
    EXPECT_EQ(balancing->GetAmount(), 100);
    EXPECT_TRUE(balancing->IsGenerated());
    EXPECT_TRUE(balancing->IsBooked());
    EXPECT_EQ(balancing->fBookingDate, Day(3));
    // NewItem sets no value date, yet the balancing sub-item must carry the 3rd as its value date
    // as well as its booking date.
    EXPECT_EQ(balancing->fValueDate, Day(3));
    EXPECT_EQ(balancing->fOwnName, S("Sammler"));
}

TEST(BookingDays, DataCentreCodesChooseTheItemClass)
{
    struct Case {
        int16_t code;
        bool fi, gad, haspa;
    };
    // Codes 11, 12 and 13 each lead to a class of their own; 0, 9 and -1 stand for the codes that
    // fall back to the plain generic item.
    for (const Case& c : {Case{11, true, false, false}, Case{12, false, true, false}, Case{13, false, false, true},
                          Case{0, false, false, false}, Case{9, false, false, false}, Case{-1, false, false, false}}) {
        std::unique_ptr<CHBCIBookingDaysCreator> creator(NewBookingDaysCreator(c.code));
        std::unique_ptr<CHBCIBookingItem> item(creator->NewItem());
        // Holds for every code, as the special item classes derive from the generic one. The three
        // checks below must therefore name the special class to tell them apart.
        EXPECT_NE(dynamic_cast<CHBCIBookingItemGeneric*>(item.get()), nullptr) << c.code;
        EXPECT_EQ(dynamic_cast<CHBCIBookingItemFinanzInformatik*>(item.get()) != nullptr, c.fi) << c.code;
        EXPECT_EQ(dynamic_cast<CHBCIBookingItemGAD*>(item.get()) != nullptr, c.gad) << c.code;
        EXPECT_EQ(dynamic_cast<CHBCIBookingItemHaspa*>(item.get()) != nullptr, c.haspa) << c.code;
    }
}

// ---- pending turnovers

TEST(PendingTurnovers, BecomeOneListWhoseBalancesAddUp)
{
    // Two reports with competing openings, 5000 on the 8th and 4000 on the 7th, and an unspecified
    // balance of 9999 that must leave no trace in the result.
    const auto pendingOwned = MakeAccount({{{{9, 100}}, {{8, 5000, Kind::kOpening}}},
                                             {{{10, 200}}, {{7, 4000, Kind::kOpening}, {10, 9999, Kind::kOther}}}});
    CHBCIBookingItems& pending = *pendingOwned;
    CHBCIBookingDaysCreatorGeneric creator;
    creator.CreateSingleList(pending);
    ASSERT_EQ(pending.fLists.GetCount(), 1);
    const CHBCIBookingItemList& list = *pending.fLists.At(1);
    EXPECT_EQ(list.fItems.GetCount(), 2);
    // The earlier opening wins; unspecified balances are not taken.
    EXPECT_EQ(Describe(Out(list.fOpening)), "4000 kind 0 on 7");
    // 4000 plus the items of 100 and 200 gives 4300.
    EXPECT_EQ(Describe(Out(list.fClosing)), "4300 kind 2 on 10");
}

TEST(PendingTurnovers, BalancesThatDoNotAddUpAreDropped)
{
    // 5000 plus 100 is 5100, not the stated 5200. For pending turnovers both balances are then
    // removed, whereas a booked day would keep them and get a balancing item.
    const auto pendingOwned = MakeAccount({{{{9, 100}}, {{8, 5000, Kind::kOpening}, {9, 5200, Kind::kClosing}}}});
    CHBCIBookingItems& pending = *pendingOwned;
    CHBCIBookingDaysCreatorGeneric creator;
    creator.CreateSingleList(pending);
    EXPECT_FALSE(pending.fLists.At(1)->fOpening);
    EXPECT_FALSE(pending.fLists.At(1)->fClosing);
}

TEST(PendingTurnovers, TheirOpeningClosesTheLastBookedDay)
{
    // The booked report has no balances, so every balance found on its days afterwards comes from
    // the pending opening.
    const auto bookedOwned = MakeAccount({{{{3, 100}, {4, 200}}, {}}});
    CHBCIBookingItems& booked = *bookedOwned;
    const auto pendingOwned = MakeAccount({{{{5, 50}}, {{4, 1300, Kind::kOpening}}}});
    CHBCIBookingItems& pending = *pendingOwned;
    CHBCIBookingDaysCreatorGeneric creator;
    // Both accounts must be prepared before the carry: it needs the booked items split into days
    // and the opening that CreateSingleList puts on the single pending list.
    creator.CreateBookingDays(booked);
    creator.CreateSingleList(pending);
    creator.CarryPendingOpening(booked, pending);
    ASSERT_EQ(booked.fLists.GetCount(), 2);
    // The figures run backwards from 1300: less the 200 of the 4th gives an opening of 1100, which
    // closes the 3rd, and less its 100 gives 1000 on the 2nd.
    EXPECT_EQ(Describe(Out(booked.fLists.At(2)->fClosing)), "1300 kind 2 on 4");
    EXPECT_EQ(Describe(Out(booked.fLists.At(2)->fOpening)), "1100 kind 0 on 3");
    // Linked back to the first day.
    EXPECT_EQ(Describe(Out(booked.fLists.At(1)->fClosing)), "1100 kind 2 on 3");
    EXPECT_EQ(Describe(Out(booked.fLists.At(1)->fOpening)), "1000 kind 0 on 2");
    // A closing that is there already stays.
    pending.fLists.At(1)->fOpening->fAmount = 7777;
    // The second call sees a changed pending opening of 7777, but the last day has its closing by
    // now and must keep 1300.
    creator.CarryPendingOpening(booked, pending);
    EXPECT_EQ(booked.fLists.At(2)->fClosing->fAmount, 1300);
}

// ---- properties over many random reports

struct Snapshot {
    // Count and sum belong together: a lost item changes the count, and an item whose amount was
    // altered changes the sum.
    int64_t count = 0;
    int64_t sum = 0;
};

// Leaves out generated items, so the result must be the same before and after the days are made.
// Unbooked items are counted as well.
Snapshot NonGenerated(const CHBCIBookingItems& account)
{
    Snapshot s;
    for (int32_t l = 1; l <= account.fLists.GetCount(); ++l)
        for (int32_t i = 1; i <= account.fLists.At(l)->fItems.GetCount(); ++i) {
            const CHBCIBookingItem* item = account.fLists.At(l)->fItems.At(i);
            if (!item->IsGenerated()) {
                ++s.count;
                s.sum += item->GetAmount();
            }
        }
    return s;
}

// Collects the addresses of the items. The creator must move the reported items into the days and
// not copy them, so an address missing from the earlier set marks an item it added.
std::set<const CHBCIBookingItem*> ItemsOf(const CHBCIBookingItems& account)
{
    std::set<const CHBCIBookingItem*> items;
    for (int32_t l = 1; l <= account.fLists.GetCount(); ++l)
        for (int32_t i = 1; i <= account.fLists.At(l)->fItems.GetCount(); ++i)
            items.insert(account.fLists.At(l)->fItems.At(i));
    return items;
}

// Checks what must hold after CreateBookingDays whatever the input was.
void ExpectDaysHold(const CHBCIBookingItems& account, const Snapshot& before,
                    const std::set<const CHBCIBookingItem*>& original, const std::string& where)
{
    SCOPED_TRACE(where);
    const Snapshot after = NonGenerated(account);
    EXPECT_EQ(after.count, before.count);
    EXPECT_EQ(after.sum, before.sum);
    for (int32_t l = 1; l <= account.fLists.GetCount(); ++l) {
        const CHBCIBookingItemList& day = *account.fLists.At(l);
        // Strictly rising dates also mean that no date has two lists.
        if (l > 1) {
            EXPECT_LT(account.fLists.At(l - 1)->fDate, day.fDate) << "day " << l;
        }
        // A day may lack one or both balances when the reports give too little to go by, so the
        // sum is checked where both are present.
        if (day.fOpening && day.fClosing) {
            EXPECT_EQ(day.fClosing->fAmount, day.fOpening->fAmount + day.SumAmounts(true)) << "day " << l;
        }
        for (int32_t i = 1; i <= day.fItems.GetCount(); ++i) {
            const CHBCIBookingItem* item = day.fItems.At(i);
            // An item that was not in the input must be marked as generated and count as booked.
            if (original.count(item) == 0) {
                EXPECT_TRUE(item->IsGenerated()) << "day " << l << " item " << i;
                EXPECT_TRUE(item->IsBooked()) << "day " << l << " item " << i;
            }
        }
    }
}

TEST(BookingDaysProperties, HoldOverRandomReports)
{
    // The fixed seed makes a failing run repeatable with the same standard library.
    std::mt19937 random(20240314);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int run = 0; run < 400; ++run) {
        std::vector<ReportIn> reports(static_cast<std::size_t>(pick(1, 3)));
        for (ReportIn& report : reports) {
            // The first day is at most 20 and up to 4 is added to it, so the dates stay within the
            // month.
            const int first = pick(1, 20);
            const int items = pick(0, 8);
            int64_t sum = 0;
            for (int i = 0; i < items; ++i) {
                // About one item in six has no date and one in seven is unbooked. The initializers
                // in braces are evaluated from left to right, which keeps the sequence of random
                // numbers fixed.
                const ItemIn item{pick(0, 5) == 0 ? 0 : first + pick(0, 4), pick(-50000, 50000), pick(0, 6) != 0};
                // Unbooked items are left out of the sum, and so out of the closing that is built
                // from it below.
                if (item.booked)
                    sum += item.cents;
                report.items.push_back(item);
            }
            const int64_t opening = pick(-100000, 100000);
            // The value 1 leaves out the opening and 2 the closing; the other four values give
            // both, so at least one of them is there.
            const int kinds = pick(0, 5);
            // With a first day of 1 the opening may get day 0, which MakeAccount turns into a
            // balance without a date.
            if (kinds != 1)
                report.balances.push_back({first - pick(0, 1), opening, pick(0, 3) == 0 ? Kind::kOther : Kind::kOpening});
            // A stray unspecified balance and, below, a closing in another currency: neither may
            // upset the days of the EUR account.
            if (pick(0, 4) == 0)
                report.balances.push_back({first + pick(0, 4), pick(-1000, 1000), Kind::kOther});
            if (pick(0, 6) == 0)
                report.balances.push_back({first + pick(0, 4), pick(-1000, 1000), Kind::kClosing, "USD"});
            if (kinds != 2) {
                // About one closing in three is shifted by up to 3000 cents, to make the creator
                // deal with figures that do not add up.
                const int64_t closing = pick(0, 2) == 0 ? opening + sum + pick(-3000, 3000) : opening + sum;
                report.balances.push_back({first + pick(0, 4), closing, pick(0, 3) == 0 ? Kind::kOther : Kind::kClosing});
            }
        }
        const auto accountOwned = MakeAccount(reports);
    CHBCIBookingItems& account = *accountOwned;
        // Taken before the call, as CreateBookingDays changes the account's lists in place.
        const Snapshot before = NonGenerated(account);
        const std::set<const CHBCIBookingItem*> original = ItemsOf(account);
        CHBCIBookingDaysCreatorGeneric creator;
        creator.CreateBookingDays(account);
        ExpectDaysHold(account, before, original, "run " + std::to_string(run));
        // Stops at the first failing run, so that its number in the trace is not buried under
        // later failures.
        if (::testing::Test::HasFailure())
            break;
    }
}

// ---- recorded statements

// The statements of an MT940 file as the creators get them: one list per
// statement with its items, its opening (kind 0) and closing (kind 2).
struct Statements {
    // What the bank's own figures say of one account.
    struct Figures {
        bool consistent = true; // each statement adds up, follows the one before and runs forward
        // First opening and last closing in file order; the finished days of a consistent account
        // must begin and end with these amounts.
        int64_t firstOpening = 0;
        int64_t lastClosing = 0;
        int statements = 0;
    };
    CHBCIBookingItemsList lists;
    // Filled under the key that KeyOf makes of account, bank and currency.
    std::map<std::string, Figures> figures;
};

std::string KeyOf(const CHBCIBookingItemList& list)
{
    return std::string(list.fAccount.View()) + "/" + std::string(list.fBank.View()) + "/" +
           std::string(list.fCurrency.View());
}

// Walks the fields of the file in order: 25 sets the account and bank, 60F or 60M starts a list
// with its opening, each 61 adds an item, and 62F or 62M adds the closing and hands the list over.
// The bank's figures are checked on the way, independently of the creator.
void ReadStatements(CHBCIMT940Parser& parser, Statements& out)
{
    std::string account;
    std::string bank;
    // Empty outside a statement, which is why 61 and 62 fields are passed over until an opening
    // has been read.
    std::unique_ptr<CHBCIBookingItemList> list;
    int64_t running = 0;
    DMYLong openingDate;
    for (int32_t i = 1; i <= parser.CountChildren(); ++i) {
        const CGObjectTree* field = parser.GetChild(i);
        const tGOType code = field->GetClass();
        if (code == GOType("25__")) {
            account = field->GetValAsStdString(GOType("kont"));
            bank = field->GetValAsStdString(GOType("kred"));
        } else if (code == GOType("60F_") || code == GOType("60M_")) {
            list = std::make_unique<CHBCIBookingItemList>(S(account), S(bank),
                                                          S(field->GetValAsStdString(GOType("waeh"))));
            auto* opening = new CHBCIBookingBalance();
            opening->fDate = field->GetDMYLong(GOType("buch"));
            opening->fCurrency = list->fCurrency;
            // The parser's amounts have ten units to the cent, so 1234500 becomes 123450 cents;
            // the items and closings below are converted alike.
            opening->fAmount = field->GetLongLong(GOType("betr")) / 10;
            opening->fKind = Kind::kOpening;
            list->fBalances.Add(opening);
            running = opening->fAmount;
            openingDate = opening->fDate;
            Statements::Figures& figures = out.figures[KeyOf(*list)];
            // The first statement of an account sets the first opening; each later one must open
            // with the closing of the one before, or the account counts as inconsistent.
            if (figures.statements++ == 0)
                figures.firstOpening = opening->fAmount;
            else if (figures.lastClosing != opening->fAmount)
                figures.consistent = false;
        } else if (code == GOType("61__") && list) {
            auto* item = new CHBCIBookingItemGeneric();
            item->fOwnAccount = list->fAccount;
            item->fOwnBank = list->fBank;
            item->fBookingDate = field->GetDMYLong(GOType("buch"));
            item->fValueDate = field->GetDMYLong(GOType("wert"));
            item->fAmounts[0] = {list->fCurrency, field->GetLongLong(GOType("betr")) / 10};
            item->SetBooked(true);
            list->AddItem(item);
            running += item->GetAmount();
        } else if ((code == GOType("62F_") || code == GOType("62M_")) && list) {
            auto* closing = new CHBCIBookingBalance();
            closing->fDate = field->GetDMYLong(GOType("buch"));
            closing->fCurrency = list->fCurrency;
            closing->fAmount = field->GetLongLong(GOType("betr")) / 10;
            closing->fKind = Kind::kClosing;
            list->fBalances.Add(closing);
            Statements::Figures& figures = out.figures[KeyOf(*list)];
            // With an opening of 1000 and items of 200 and -50 the closing has to be 1150, and it
            // may not be dated before the opening.
            if (closing->fAmount != running || closing->fDate < openingDate)
                figures.consistent = false;
            figures.lastClosing = closing->fAmount;
            // Gives up the list to the account it belongs to and leaves the pointer empty until
            // the next opening.
            out.lists.AddItemList(list.release());
        }
    }
}

class RecordedStatements : public mt940test::MT940Test, public ::testing::WithParamInterface<const char*> {};

TEST_P(RecordedStatements, BecomeBookingDaysWhoseBalancesAddUp)
{
    const std::filesystem::path path = mt940test::SharedMT940(GetParam());
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "outside data missing: " << path;
    auto parser = mt940test::Parse(mt940test::ReadFile(path));
    ASSERT_TRUE(parser);
    Statements statements;
    ReadStatements(*parser, statements);
    ASSERT_GT(statements.lists.GetAccountCount(), 0);
    // One creator serves all accounts of the file, so it must carry nothing over from one account
    // to the next.
    CHBCIBookingDaysCreatorGeneric creator;
    for (int32_t a = 1; a <= statements.lists.GetAccountCount(); ++a) {
        CHBCIBookingItems& account = *statements.lists.fAccounts.At(a);
        const Snapshot before = NonGenerated(account);
        const std::set<const CHBCIBookingItem*> original = ItemsOf(account);
        creator.CreateBookingDays(account);
        // Must be put together exactly like KeyOf. With a different key the map would add an empty
        // entry that counts as consistent, and the comparisons below would run against zeros.
        const std::string key = std::string(account.fAccount.View()) + "/" + std::string(account.fBank.View()) +
                                "/" + std::string(account.fCurrency.View());
        ExpectDaysHold(account, before, original, key);
        ASSERT_GT(account.fLists.GetCount(), 0);
        const Statements::Figures& figures = statements.figures[key];
        // Where the bank's own figures do not add up, the general rules checked above are all that
        // can be asked for.
        if (!figures.consistent)
            continue;
        // The bank's figures add up: nothing is generated, every day has
        // both balances, and the days run from the first opening to the
        // last closing.
        SCOPED_TRACE(key);
        // The count without generated items equals the count of all items, so nothing was
        // generated.
        EXPECT_EQ(NonGenerated(account).count, static_cast<int64_t>(ItemsOf(account).size()));
        for (int32_t l = 1; l <= account.fLists.GetCount(); ++l) {
            EXPECT_TRUE(account.fLists.At(l)->fOpening) << l;
            EXPECT_TRUE(account.fLists.At(l)->fClosing) << l;
        }
        // Fatal, because the next two checks read through both balances.
        ASSERT_TRUE(account.fLists.First()->fOpening && account.fLists.Last()->fClosing);
        EXPECT_EQ(account.fLists.First()->fOpening->fAmount, figures.firstOpening);
        EXPECT_EQ(account.fLists.Last()->fClosing->fAmount, figures.lastClosing);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RecordedStatements,
                         ::testing::Values("hbci4java/test-mt940-001.sta", "hbci4java/test-mt940-002.sta",
                                           "wolph-mt940/betterplace/sepa_mt9401.sta",
                                           "wolph-mt940/betterplace/sepa_snippet.sta",
                                           "wolph-mt940/betterplace/with_binary_character.sta",
                                           "wolph-mt940/cmxl/mt940.sta"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // The test name is the file name without folder and extension, with
                             // an underscore for each character GoogleTest does not accept:
                             // "hbci4java/test-mt940-001.sta" becomes "test_mt940_001". As the
                             // folder is dropped, two files of the same name in different folders
                             // would clash. The cast in the loop keeps bytes above 127 from
                             // reaching isalnum as negative values.
                             std::string name = std::filesystem::path(info.param).stem().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

} // namespace

}  // namespace CHBCIBookingDaysCreator_test
