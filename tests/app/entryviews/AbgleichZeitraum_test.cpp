// The series search: its windows against python3-dateutil's calendar
// arithmetic, the schedule codes, the loading of its lists through a
// counting stand-in of the entry files, and which entry it finds.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AbgleichTestEintrag.h"
#include "PythonScripts.h"
#include "UAbgleichZeitraum.h"
#include "UFailure.h"
#include "UKontoeintrag.h"
#include "UZugangRecord.h"

namespace abgleich_zeitraum_test {
namespace {

using namespace abgleichtest;

// The number packs year, month and day in that order of weight (the script below does it as year *
// 65536 + month * 256 + day), so a later date is a larger number and windows can be tested with
// plain comparisons.
constexpr DMYLong D(int y, int m, int d) { return MakeDMYLong(y, m, d); }

// Offsets of the key fields in an entry record image.
constexpr int32_t kOwnAccountAt = 16;
constexpr int32_t kCollectorAt = 20;
constexpr int32_t kPositionAt = 24;
constexpr int32_t kDateAt = 528;

// One load of a list: the bounds it was given.
struct Load {
    uint32_t typeCode;
    int16_t keyNumber;
    int32_t account;
    DMYLong low;
    DMYLong high;
};

// The entry files as the search sees them: the entries of both files in
// key order, every load and every freed list counted.
struct CountingStore : PeriodenQuelle {
    // Borrowed pointers by type code. The order of each vector stands for the key order, and the
    // entries have to outlive the lists loaded from them.
    std::map<uint32_t, std::vector<TestEintrag*>> files;
    std::vector<Load> loads;
    int freed = 0;
    int failLoads = 0; // this many loads fail as a full disk would
    std::vector<std::string> boundFaults;

    // Each list writes its loads, faults and its own end into the store it came from, so the store
    // must live longer than its lists.
    struct List : PeriodenListe {
        CountingStore* store;
        uint32_t typeCode;
        std::vector<TestEintrag*> loaded;
        List(CountingStore* s, uint32_t t) : store(s), typeCode(t) {}
        ~List() override { ++store->freed; }
        // Takes the bounds as two record images, checks them, notes the load and then fills the
        // list from the file of its type. The account is noted but does not filter: a test's
        // entries are handed out for whichever account is asked.
        void SetBounds(int16_t keyNumber, std::span<const uint8_t> low, std::span<const uint8_t> high) override
        {
            // The scan below walks both images by the length of the low one, so it relies on the
            // two being equally long.
            EXPECT_EQ(low.size(), 1754u);
            EXPECT_EQ(high.size(), 1754u);
            // Zeroed records with only the account and the date set.
            for (const auto* bound : {low.data(), high.data()})
                for (size_t i = 0; i < low.size(); ++i) {
                    // The account takes up bytes 16 to 19 and the date bytes 528 to 531; a value
                    // anywhere else is noted with its offset, for example "byte 20".
                    const bool keyField = (i >= kOwnAccountAt && i < kOwnAccountAt + 4) ||
                                          (i >= kDateAt && i < kDateAt + 4);
                    if (!keyField && bound[i] != 0)
                        store->boundFaults.push_back("byte " + std::to_string(i));
                }
            // Account and low date come from the low image, the high date from the high one. The
            // next check makes sure that both images name the same account.
            Load load{typeCode, keyNumber, GetRecordInt32(low.data(), kOwnAccountAt),
                      GetRecordInt32(low.data(), kDateAt), GetRecordInt32(high.data(), kDateAt)};
            EXPECT_EQ(GetRecordInt32(high.data(), kOwnAccountAt), load.account);
            EXPECT_EQ(GetRecordInt32(low.data(), kCollectorAt), 0);
            EXPECT_EQ(GetRecordInt32(low.data(), kPositionAt), 0);
            // Noted before the load can fail, so a failed attempt counts as a load too.
            store->loads.push_back(load);
            // Emptied before the failure as well: after a failed load the list holds nothing, and
            // whoever took it for loaded would find no entry.
            loaded.clear();
            if (store->failLoads > 0) {
                // Counted down first, because Failure leaves by an exception and nothing after it
                // runs.
                --store->failLoads;
                Failure(-34, 0);
            }
            // Both ends belong to the window, and the due date is what is compared.
            for (TestEintrag* e : store->files[typeCode])
                if (e->dueDate >= load.low && e->dueDate <= load.high)
                    loaded.push_back(e);
        }
        void ForEachWithAmount(int64_t cents, Besuch visit, void* context) override
        {
            // Amounts are compared in whole cents: -700.01 becomes -70001 and is passed over for
            // -70000, while rounding absorbs the small errors of the multiplication. Only entries
            // of the right amount reach the visitor, and its false ends the walk.
            for (TestEintrag* e : loaded)
                if (std::llround(e->amount * 100) == cents && !visit(*e, context))
                    return;
        }
        std::shared_ptr<AbgleichEintrag> Keep(AbgleichEintrag& entry) override
        {
            // A shared pointer with an empty owner: it points to the entry and tests as true, but
            // deletes nothing, since the entry belongs to the test.
            return std::shared_ptr<AbgleichEintrag>(std::shared_ptr<AbgleichEintrag>(), &entry);
        }
    };
    std::unique_ptr<PeriodenListe> NewList(uint32_t typeCode) override
    {
        return std::make_unique<List>(this, typeCode);
    }
    int LoadsOf(uint32_t typeCode) const
    {
        int n = 0;
        for (const Load& l : loads)
            n += l.typeCode == typeCode;
        return n;
    }
};

class PeriodSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no search works on numbers
        // that were not set up.
        ASSERT_TRUE(InitUNumbers());
        fHelper.InitAbgleichHelper();
        fHelper.SetPeriodenQuelle(&fStore);
        fHelper.SetAccount(7);
        // The date from which the lists of modes 3 and 4 take their range; the bounds expected in
        // the tests below follow from it.
        fHelper.SetRunDate(D(2024, 3, 15));
    }
    void TearDown() override
    {
        // The lists go while the store is still there. fStore is declared after fHelper and so is
        // destroyed before it, and a list that ended later would count itself in a store already
        // gone.
        fHelper.FreePeriodLists();
        fHelper.SetPeriodenQuelle(nullptr);
        fHelper.ClearTextCaches();
    }
    // A counter-party both sides name alike, so that the name mode fits.
    static TestEintrag Miete(TestEintrag e)
    {
        e.hasFremdkonto = true;
        e.format = 2;
        e.bank = "COBADEFFXXX";
        e.konto = "DE89370400440532013000";
        e.name = "HAUSVERWALTUNG MUELLER";
        e.zweck = "MIETE WOHNUNG 3";
        return e;
    }
    // The booking of 1 February in the account book and the order due on
    // 1 March, with the monthly window one period before the order.
    struct RentOfFebruary {
        explicit RentOfFebruary(PeriodSearch& test)
        {
            // The file points at this object's own booking, so the object has to stay where it was
            // made; the tests bind references to its members instead of copying it.
            test.fStore.files[kKontobuchEintragType] = {&booking};
            // Type 3 is a month with 5 days either way. One month back from 1 March 2024 the
            // expected date is 1 February and the window 27 January to 6 February.
            test.fHelper.GetPeriodWindow(3, -1, D(2024, 3, 1), upper, lower, expected);
        }
        // The order of these members matters: the tests take them apart by position. They are
        // initialised before the constructor's body runs, so the zeros do not overwrite the window
        // computed there.
        TestEintrag booking = Miete(Buchung(1, -700, D(2024, 2, 1)));
        TestEintrag order = Miete(Auftrag(2, -700, D(2024, 2, 20), D(2024, 3, 1)));
        int32_t examined = 0;
        DMYLong upper = 0, lower = 0, expected = 0;
    };
    TAbgleichHelper fHelper;
    CountingStore fStore;
};

TEST(PeriodWindows, MatchDateutilForEveryTypeDirectionAndDay)
{
    ASSERT_TRUE(InitUNumbers());
    if (!PythonHasModule("dateutil"))
        GTEST_SKIP() << "python3-dateutil is not installed";
    // Each table row holds days, months, years and the tolerance in days. A line of output is the
    // start date and then 14 groups of expected, low and high: types 1 to 7, each forward and then
    // back. relativedelta cuts to the month's end, so a month after 31 January 2024 is 29
    // February.
    const std::string script = R"(
from datetime import date, timedelta
from dateutil.relativedelta import relativedelta
table = {1: (7, 0, 0, 2), 2: (14, 0, 0, 3), 3: (0, 1, 0, 5), 4: (0, 3, 0, 7),
         5: (0, 6, 0, 10), 6: (0, 0, 1, 14), 7: (0, 1, 0, 5)}
def n(d): return d.year * 65536 + d.month * 256 + d.day
d = date(2000, 1, 1)
while d <= date(2030, 12, 31):
    out = []
    for k, (days, months, years, tol) in table.items():
        for s in (1, -1):
            e = d + relativedelta(days=s * days, months=s * months, years=s * years)
            out.append('%d %d %d' % (n(e), n(e - timedelta(days=tol)), n(e + timedelta(days=tol))))
    print(n(d), ' '.join(out))
    d += timedelta(days=1)
)";
    const std::string output = RunPythonScript(script, "");
    ASSERT_FALSE(output.empty()) << "dateutil gave no answer";
    TAbgleichHelper helper;
    std::istringstream lines(output);
    int days = 0;
    int faults = 0;
    DMYLong date = 0;
    while (lines >> date) {
        ++days;
        // Types outside, directions inside, 1 before -1: the numbers are read in the order the
        // script prints them, and another nesting would compare the wrong windows.
        for (int16_t k = 1; k <= 7; ++k)
            for (const int16_t direction : {1, -1}) {
                DMYLong e = 0, lo = 0, hi = 0;
                lines >> e >> lo >> hi;
                DMYLong upper = 0, lower = 0, expected = 0;
                helper.GetPeriodWindow(k, direction, date, upper, lower, expected);
                // The counter goes up only on a mismatch, as && stops before it otherwise. The
                // first ten are reported one by one, the rest only add to the total checked at the
                // end.
                if ((expected != e || lower != lo || upper != hi) && ++faults <= 10)
                    ADD_FAILURE() << "type " << k << " direction " << direction << " from " << date << ": "
                                  << expected << " " << lower << " " << upper << ", dateutil " << e << " " << lo
                                  << " " << hi;
            }
    }
    // 31 years of 365 days are 11315, and the 8 leap years from 2000 to 2028 add one day each. The
    // count catches output that broke off early, which would show no mismatch.
    EXPECT_EQ(days, 11323);
    EXPECT_EQ(faults, 0);
}

TEST(PeriodWindows, MonthlyFromTheTenthOfJanuary)
{
    ASSERT_TRUE(InitUNumbers());
    TAbgleichHelper helper;
    DMYLong upper = 0, lower = 0, expected = 0;
    helper.GetPeriodWindow(3, 1, D(2024, 1, 10), upper, lower, expected);
    EXPECT_EQ(expected, D(2024, 2, 10));
    EXPECT_EQ(lower, D(2024, 2, 5));
    EXPECT_EQ(upper, D(2024, 2, 15));
    // A type the table does not hold stays on the date.
    helper.GetPeriodWindow(9, 1, D(2024, 1, 10), upper, lower, expected);
    EXPECT_EQ(expected, D(2024, 1, 10));
    EXPECT_EQ(lower, expected);
    EXPECT_EQ(upper, expected);
}

TEST(IntervalCodes, TypesAndCodesBothWays)
{
    TAbgleichHelper helper;
    struct ToType {
        int16_t code;
        int16_t type; // 0: none
    } const toType[] = {
        {1, 3},   {15, 3},  {31, 3},  {32, 7},  {40, 1},  {41, 2},  {42, 0},  {50, 0},  {0, 0},   {33, 0},
        {90, 4},  {100, 4}, {114, 4}, {130, 4}, {91, 5},  {131, 5}, {161, 5}, {92, 6},  {162, 6}, {175, 6},
        {192, 6}, {193, 0}, {81, 0},  {-1, 0},
    };
    for (const ToType& row : toType) {
        // Starts at a value no row expects, so a call that fails without setting the type to 0 is
        // noticed.
        int16_t type = -5;
        EXPECT_EQ(helper.IntervalCodeToType(row.code, type), row.type != 0) << row.code;
        EXPECT_EQ(type, row.type) << row.code;
    }
    struct ToCode {
        // In these rows types 1 and 2 ignore the day. Type 3 gives the day itself, type 4 99 + day
        // (day 15 is 114), type 5 130 + day and type 6 161 + day (day 30 is 191). Day 31 has codes
        // of its own: 32, 90, 91 and 92.
        int16_t type, day, code;
    } const toCode[] = {
        {1, 1, 40},  {1, 17, 40},  {2, 31, 41},  {3, 15, 15},  {3, 31, 32},  {4, 15, 114}, {4, 31, 90},
        {4, 1, 100}, {5, 1, 131},  {5, 31, 91},  {6, 1, 162},  {6, 30, 191}, {6, 31, 92},  {7, 12, 32},
        {0, 12, 0},  {8, 12, 0},
    };
    for (const ToCode& row : toCode) {
        const int16_t code = helper.MakeIntervalCode(row.type, row.day);
        EXPECT_EQ(code, row.code) << "type " << row.type << " day " << row.day;
        // Each code made for a day names its type again.
        int16_t back = 0;
        // Type 3 on day 31 gives 32, which reads back as type 7, so that pair cannot come back as
        // itself. Code 0 names no type at all.
        if (row.code != 0 && row.type != 7 && !(row.type == 3 && row.day == 31)) {
            EXPECT_TRUE(helper.IntervalCodeToType(code, back));
            EXPECT_EQ(back, row.type) << code;
        }
    }
}

TEST_F(PeriodSearch, AWindowIsLoadedOnceAndAnotherExpectedDateReloads)
{
    RentOfFebruary r(*this);
    auto& [booking, order, examined, upper, lower, expected] = r;
    // The second round asks for the very same window and has to be served from the list already
    // loaded.
    for (int i = 0; i < 2; ++i) {
        const auto found = fHelper.FindPeriodEntry(order, 2, examined, upper, lower, expected, 3);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->GetID(), 1);
    }
    ASSERT_EQ(fStore.loads.size(), 1u) << "the same window twice loads once";
    EXPECT_EQ(fStore.loads[0].typeCode, kKontobuchEintragType);
    EXPECT_EQ(fStore.loads[0].account, 7);
    EXPECT_EQ(fStore.loads[0].low, D(2024, 1, 27));
    EXPECT_EQ(fStore.loads[0].high, D(2024, 2, 6));
    EXPECT_EQ(fHelper.GetWindowDate(3), D(2024, 2, 1));
    EXPECT_TRUE(fStore.boundFaults.empty()) << fStore.boundFaults.front();

    // The same list for another type is a list of its own.
    fHelper.FindPeriodEntry(order, 1, examined, upper, lower, expected, 7);
    EXPECT_EQ(fStore.loads.size(), 2u);
    // A month back from 1 February is 1 January, with a window from 27 December to 6 January. The
    // booking of 1 February lies outside it, so the reloaded list yields nothing.
    fHelper.GetPeriodWindow(3, -1, D(2024, 2, 1), upper, lower, expected);
    EXPECT_FALSE(fHelper.FindPeriodEntry(order, 2, examined, upper, lower, expected, 3));
    ASSERT_EQ(fStore.loads.size(), 3u) << "another expected date reloads";
    EXPECT_EQ(fStore.loads[2].low, D(2023, 12, 27));
    EXPECT_EQ(fHelper.GetWindowDate(3), D(2024, 1, 1));
}

TEST_F(PeriodSearch, AFailedLoadIsTriedAgainForTheSameWindow)
{
    RentOfFebruary r(*this);
    auto& [booking, order, examined, upper, lower, expected] = r;
    fStore.failLoads = 1;
    EXPECT_ANY_THROW(fHelper.FindPeriodEntry(order, 2, examined, upper, lower, expected, 3));
    // The window's date may be noted only after a load succeeded. Noted earlier, it would make the
    // next search trust the empty list and miss the booking.
    EXPECT_EQ(fHelper.GetWindowDate(3), 0) << "the list does not hold the window";
    const auto found = fHelper.FindPeriodEntry(order, 2, examined, upper, lower, expected, 3);
    EXPECT_EQ(fStore.loads.size(), 2u);
    ASSERT_TRUE(found) << "the window is loaded by the next search";
    EXPECT_EQ(found->GetID(), 1);
}

TEST_F(PeriodSearch, TheFixedListsLoadOncePerAccountAroundTheRunDate)
{
    TestEintrag entry = Miete(Auftrag(2, -700, D(2024, 3, 1), D(2024, 4, 1)));
    int32_t examined = 0;
    // Modes 3 and 4 each have a list that does not depend on the window passed in, so six searches
    // make two loads.
    for (int i = 0; i < 3; ++i) {
        fHelper.FindPeriodEntry(entry, 3, examined, D(2024, 4, 6), D(2024, 3, 27), D(2024, 4, 1), 3);
        fHelper.FindPeriodEntry(entry, 4, examined, D(2024, 4, 6), D(2024, 3, 27), D(2024, 4, 1), 3);
    }
    ASSERT_EQ(fStore.loads.size(), 2u);
    EXPECT_EQ(fStore.loads[0].typeCode, kKontoeintragType);
    // The stored entries start the day after the run date of 15 March 2024 and end one year and 14
    // days after it, on 29 March 2025.
    EXPECT_EQ(fStore.loads[0].low, D(2024, 3, 16));
    EXPECT_EQ(fStore.loads[0].high, D(2025, 3, 29));
    EXPECT_EQ(fStore.loads[1].typeCode, kKontobuchEintragType);
    // The account book starts 14 days before the run date instead and ends on the same day as the
    // other list.
    EXPECT_EQ(fStore.loads[1].low, D(2024, 3, 1));
    EXPECT_EQ(fStore.loads[1].high, D(2025, 3, 29));

    fHelper.SetAccount(7);
    EXPECT_EQ(fStore.freed, 0) << "the same account keeps its lists";
    // The lists are dropped by the change of account itself, not by the next search: both are
    // counted as freed before anything is searched again.
    fHelper.SetAccount(8);
    EXPECT_EQ(fStore.freed, 2) << "another account drops them";
    EXPECT_EQ(fHelper.GetAccount(), 8);
    fHelper.FindPeriodEntry(entry, 3, examined, D(2024, 4, 6), D(2024, 3, 27), D(2024, 4, 1), 3);
    ASSERT_EQ(fStore.loads.size(), 3u);
    EXPECT_EQ(fStore.loads[2].account, 8);
    // Other modes load nothing and find nothing.
    EXPECT_FALSE(fHelper.FindPeriodEntry(entry, 5, examined, D(2024, 4, 6), D(2024, 3, 27), D(2024, 4, 1), 3));
    EXPECT_FALSE(fHelper.FindPeriodEntry(entry, 1, examined, D(2024, 4, 6), D(2024, 3, 27), D(2024, 4, 1), 0));
    EXPECT_EQ(fStore.loads.size(), 3u);
}

TEST_F(PeriodSearch, WhichEntryIsFound)
{
    // The window is given by hand, 1 March with 5 days either way; 2024 has a 29 February, so the
    // low end is 25 February.
    const DMYLong lower = D(2024, 2, 25), upper = D(2024, 3, 6), expected = D(2024, 3, 1);
    TestEintrag entry = Miete(Auftrag(100, -700, D(2024, 3, 20), D(2024, 4, 1)));
    struct Row {
        const char* what;
        TestEintrag candidate;
        // Modes 1, 2 and 4 look in the account book, mode 3 in the stored entries. The rows show
        // that mode 1 also asks for a value date and that an order of kind 9 is refused in mode 2
        // but taken in mode 4.
        int16_t mode;
        bool found;
    };
    auto booking = [&](int16_t kind, bool valueDated, DMYLong date, double amount = -700) {
        TestEintrag e = Miete(Buchung(1, amount, date, kind));
        e.valueDated = valueDated;
        return e;
    };
    TestEintrag other = booking(6, true, D(2024, 3, 1));
    other.id = 2; // the engine keeps a text signature per entry
    other.name = "STADTWERKE";
    other.konto = "DE02120300000000202051";
    other.bank = "BYLADEM1001";
    other.zweck = "STROM ABSCHLAG";
    const Row rows[] = {
        {"a booking in the window", booking(6, true, D(2024, 3, 1)), 1, true},
        {"kind 7", booking(7, true, D(2024, 3, 1)), 1, true},
        {"kind 8", booking(8, true, D(2024, 3, 1)), 2, true},
        {"balance kind 20", booking(20, true, D(2024, 3, 1)), 3, false},
        {"kind 17", booking(17, true, D(2024, 3, 1)), 4, false},
        {"statement kind 22", booking(22, true, D(2024, 3, 1)), 4, false},
        {"mode 1 without value date", booking(6, false, D(2024, 3, 1)), 1, false},
        {"mode 2 without value date", booking(6, false, D(2024, 3, 1)), 2, true},
        {"an order in mode 2", booking(9, true, D(2024, 3, 1)), 2, false},
        {"an order in mode 4", booking(9, false, D(2024, 3, 1)), 4, true},
        {"on the lower end", booking(6, true, lower), 1, true},
        {"on the upper end", booking(6, true, upper), 1, true},
        // The year's list holds them; the window leaves them out.
        {"a day before", booking(6, true, D(2024, 2, 24)), 4, false},
        {"a day after", booking(6, true, D(2024, 3, 7)), 4, false},
        {"a day before, list of the stored entries", booking(9, true, D(2024, 2, 24)), 3, false},
        {"another amount", booking(6, true, D(2024, 3, 1), -700.01), 1, false},
        {"another counter-party", other, 1, false},
    };
    for (const Row& row : rows) {
        // A copy, because the rows are const and the file holds pointers to entries that can be
        // changed.
        TestEintrag candidate = row.candidate;
        // Lists -1 and 0 are loaded over the whole year; the window decides.
        fStore.files[kKontobuchEintragType] = {&candidate};
        fStore.files[kKontoeintragType] = {&candidate};
        // The lists still point at the candidate of the row before, which no longer exists, and
        // the unchanged window would not be loaded again by itself.
        fHelper.FreePeriodLists();
        // With this run date the list of mode 3 starts on 21 February and that of mode 4 on 6
        // February, so an entry of 24 February is loaded and it is the window that refuses it.
        // From 15 March on neither list would hold it.
        fHelper.SetRunDate(D(2024, 2, 20));
        int32_t examined = 0;
        const auto found = fHelper.FindPeriodEntry(entry, row.mode, examined, upper, lower, expected, 3);
        EXPECT_EQ(found != nullptr, row.found) << row.what;
        // An entry counts as examined once the list hands it over, whether it is then taken or
        // refused. Only another amount keeps it from being handed over.
        const bool visited = row.candidate.amount == entry.amount;
        EXPECT_EQ(examined, visited ? 1 : 0) << row.what;
    }
}

TEST_F(PeriodSearch, TheFirstFitInKeyOrderAndTheExaminedLimit)
{
    const DMYLong lower = D(2024, 2, 25), upper = D(2024, 3, 6), expected = D(2024, 3, 1);
    TestEintrag entry = Miete(Auftrag(100, -700, D(2024, 3, 20), D(2024, 4, 1)));
    // Four entries of the same amount inside the window: the first is refused for its kind, the
    // second in mode 1 for the missing value date, and the last two would both fit.
    std::vector<TestEintrag> list;
    list.push_back(Miete(Buchung(1, -700, D(2024, 2, 26), 20)));
    list.push_back(Miete(Buchung(2, -700, D(2024, 2, 28), 6)));
    list.back().valueDated = false;
    list.push_back(Miete(Buchung(3, -700, D(2024, 3, 1), 6)));
    list.push_back(Miete(Buchung(4, -700, D(2024, 3, 2), 6)));
    // The pointers are taken after the last push_back, since a growing vector moves its elements.
    std::vector<TestEintrag*> file;
    for (TestEintrag& e : list)
        file.push_back(&e);
    fStore.files[kKontobuchEintragType] = file;

    int32_t examined = 0;
    auto found = fHelper.FindPeriodEntry(entry, 1, examined, upper, lower, expected, 3);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetID(), 3) << "the first that passes, in the list's order";
    EXPECT_EQ(examined, 3);
    // Mode 2 does without the value date and stops at the second entry: 3 examined before and 2
    // now make 5.
    found = fHelper.FindPeriodEntry(entry, 2, examined, upper, lower, expected, 3);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetID(), 2);
    EXPECT_EQ(examined, 5) << "the count goes on over the caller's searches";

    examined = 9999;
    EXPECT_FALSE(fHelper.FindPeriodEntry(entry, 1, examined, upper, lower, expected, 3))
        << "one more entry ends the search";
    EXPECT_EQ(examined, 10000);
    // Entry 1 makes it 9999 and entry 2 makes it 10000, which ends the search just before entry 3,
    // the one that fits.
    examined = 9998;
    found = fHelper.FindPeriodEntry(entry, 1, examined, upper, lower, expected, 3);
    EXPECT_FALSE(found);
    EXPECT_EQ(examined, 10000);
    // One lower and entry 3 is the one that brings the count to 10000. It is still judged, so the
    // limit ends the search after that entry, not before it.
    examined = 9997;
    found = fHelper.FindPeriodEntry(entry, 1, examined, upper, lower, expected, 3);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetID(), 3);
}

} // namespace
} // namespace abgleich_zeitraum_test
