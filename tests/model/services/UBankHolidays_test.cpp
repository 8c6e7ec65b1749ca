/*
 * Checks the bank holiday table and the questions answered from it against Python's calendars and
 * against dates worked out by hand. Easter is compared first, since the moving holidays follow
 * from it; then whole years of the table are compared as sets of dates, once for the public
 * holidays and once for the days on which payments rest. The remaining tests cover the window of
 * years kept ready and the counting between two dates. The comparisons with Python are skipped
 * where its modules are missing.
 */
#include "UBankHolidays.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "PythonScripts.h"

namespace {

// Every holiday question is answered from a window centred on 2024.
class BankHolidaysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InitUNumbers());
        // Today must be fixed before InitBankHolidays, which lays the window around the current
        // year; otherwise the years tested below would move with the clock.
        SetTodayForTesting([] { return MakeDMYLong(2024, 6, 10); });
        InitBankHolidays();
    }
    // An empty function takes the fixed date away again, so that later tests see the real one.
    void TearDown() override { SetTodayForTesting({}); }
};

// Reads the year-month-day form that Python's isoformat prints, such as 2024-03-31.
DMYLong DateFromText(const std::string& text)
{
    int year = 0, month = 0, day = 0;
    std::sscanf(text.c_str(), "%d-%d-%d", &year, &month, &day);
    return MakeDMYLong(year, month, day);
}

TEST_F(BankHolidaysTest, EasterSundayAgreesWithDateutilFrom1583To4099)
{
    if (!PythonHasModule("dateutil"))
        GTEST_SKIP() << "python3-dateutil is not installed";
    // Python's range leaves out its end, so the last line is for 4099 and the counter stands at
    // 4100 after it.
    const std::string output = RunPythonScript(
        "from dateutil.easter import easter\nfor y in range(1583, 4100): print(easter(y).isoformat())\n", "");
    std::istringstream lines(output);
    std::string line;
    int16_t year = 1583;
    while (std::getline(lines, line)) {
        // Reset for each year, so that a year left uncomputed cannot pass with the date of the one
        // before.
        DMYLong easter = kNoDate;
        EasterSunday(year, easter);
        EXPECT_EQ(easter, DateFromText(line)) << year;
        ++year;
    }
    EXPECT_EQ(year, 4100) << "dateutil gave too few years";
}

// The public holidays among the table's 13 days are the nationwide ones of
// python3-holidays (DE), and the closing days are exactly TARGET's: New
// Year, Good Friday, Easter Monday, 1 May, 25 and 26 December.
TEST_F(BankHolidaysTest, TablesAgreeWithTheHolidaysPackageAndTheTargetCalendar)
{
    if (!PythonHasModule("holidays") || !PythonHasModule("dateutil"))
        GTEST_SKIP() << "python3-holidays or python3-dateutil is not installed";
    // Prints a line for each year: the year, the public holidays, a bar, then the closing days.
    const std::string output = RunPythonScript(R"(
import datetime, holidays
from dateutil.easter import easter
for y in range(2000, 2041):
    public = sorted(d for d, name in holidays.DE(years=y).items() if d.year == y)
    # A one-off nationwide holiday (the Reformation's 500th year) is no
    # bank holiday of the table.
    public = [d for d in public if not (d.month == 10 and d.day == 31)]
    e = easter(y)
    target = sorted({datetime.date(y, 1, 1), e - datetime.timedelta(days=2), e + datetime.timedelta(days=1),
                     datetime.date(y, 5, 1), datetime.date(y, 12, 25), datetime.date(y, 12, 26)})
    print(y, ' '.join(d.isoformat() for d in public), '|', ' '.join(d.isoformat() for d in target))
)",
                                                 "");
    std::istringstream lines(output);
    std::string line;
    int checked = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        int year = 0;
        words >> year;
        // Sets hold a date once, which matters in 2008, when Ascension and 1 May are the same day.
        std::set<DMYLong> publicDays, targetDays;
        std::string word;
        bool target = false;
        while (words >> word) {
            if (word == "|")
                target = true;
            else
                (target ? targetDays : publicDays).insert(DateFromText(word));
        }
        BankHolidayTable table;
        // Computes the table directly, since the years 2000 to 2040 reach beyond the window on
        // both sides.
        ComputeBankHolidays(static_cast<int16_t>(year), table);
        // New Year, Good Friday, Easter Monday, 1 May, Ascension, Whit
        // Monday, 3 October, 25 and 26 December.
        std::set<DMYLong> ours;
        // The entries left out, 2, 6, 9 and 12, are Easter Sunday, Whit Sunday, 24 December and 31
        // December, which are not nationwide public holidays.
        for (std::size_t index : {0, 1, 3, 4, 5, 7, 8, 10, 11})
            ours.insert(table[index].date);
        EXPECT_EQ(ours, publicDays) << year;
        std::set<DMYLong> closing;
        // Asks about every day of the year, so a closing day too many shows as well as one
        // missing.
        for (DMYLong day = MakeDMYLong(year, 1, 1); day <= MakeDMYLong(year, 12, 31);
             day = AddToDate(1, 0, 0, day, false))
            if (IsBankHoliday(day))
                closing.insert(day);
        EXPECT_EQ(closing, targetDays) << year;
        for (const BankHoliday& holiday : table)
            EXPECT_EQ(holiday.onWeekend != 0, IsWeekend(holiday.date)) << year << ' ' << holiday.date;
        ++checked;
    }
    // The loop passes without a check if Python prints nothing; 41 is the number of years from
    // 2000 to 2040.
    EXPECT_EQ(checked, 41);
}

TEST_F(BankHolidaysTest, TheMovingHolidaysOf2024)
{
    // Easter falls on 31 March, and the others lie at fixed distances from it: Good Friday 2 days
    // before, Easter Monday 1 day after, Ascension 39 days after on 9 May and Whit Monday 50 days
    // after on 20 May.
    const BankHolidayTable* table = GetBankHolidayTable(2024);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ((*table)[1].date, MakeDMYLong(2024, 3, 29));
    EXPECT_EQ((*table)[2].date, MakeDMYLong(2024, 3, 31));
    EXPECT_EQ((*table)[3].date, MakeDMYLong(2024, 4, 1));
    EXPECT_EQ((*table)[5].date, MakeDMYLong(2024, 5, 9));
    EXPECT_EQ((*table)[7].date, MakeDMYLong(2024, 5, 20));
}

TEST_F(BankHolidaysTest, TheWindowHoldsTenYearsEachSideAndOtherYearsStillAnswer)
{
    // Ten years either side of 2024 gives 2014 to 2034, both ends included.
    EXPECT_NE(GetBankHolidayTable(2014), nullptr);
    EXPECT_NE(GetBankHolidayTable(2034), nullptr);
    EXPECT_EQ(GetBankHolidayTable(2013), nullptr);
    EXPECT_EQ(GetBankHolidayTable(2035), nullptr);
    // Outside the window: 1 May 2035 and Good Friday 1990 (13 April).
    EXPECT_TRUE(IsBankHoliday(MakeDMYLong(2035, 5, 1)));
    EXPECT_TRUE(IsBankHoliday(MakeDMYLong(1990, 4, 13)));
    EXPECT_FALSE(IsBankHoliday(MakeDMYLong(1990, 4, 12)));
    // Counting needs the whole table of a year outside the window; the check after it shows that
    // the table was not added to the window.
    EXPECT_EQ(CountBankHolidays(false, false, MakeDMYLong(2035, 1, 1), MakeDMYLong(2035, 12, 31)), 13);
    EXPECT_EQ(GetBankHolidayTable(2035), nullptr) << "a year outside the window was kept";
}

TEST_F(BankHolidaysTest, CountsHolidaysBetweenTwoDates)
{
    // Both end dates count, and a range given backwards gives the same number negated. skipWeekend
    // leaves out holidays on a Saturday or Sunday: in 2022 two Sundays and five fixed days drop
    // from 13, which leaves 6. closingOnly keeps the days for which IsBankHoliday is true, so from
    // 26 December 2024 to 1 January 2025 it counts 2, without 31 December.
    const struct {
        bool skipWeekend;
        bool closingOnly;
        DMYLong from;
        DMYLong to;
        int32_t count;
    } cases[] = {
        // 2008: Ascension falls on 1 May; the day counts once.
        {false, false, MakeDMYLong(2008, 4, 28), MakeDMYLong(2008, 5, 4), 1},
        {false, true, MakeDMYLong(2008, 4, 28), MakeDMYLong(2008, 5, 4), 1},
        {false, false, MakeDMYLong(2008, 1, 1), MakeDMYLong(2008, 12, 31), 12},
        {false, false, MakeDMYLong(2024, 1, 1), MakeDMYLong(2024, 12, 31), 13},
        {false, true, MakeDMYLong(2024, 1, 1), MakeDMYLong(2024, 12, 31), 6},
        // 2024: Easter and Whit Sunday, and none of the fixed days on a weekend.
        {true, false, MakeDMYLong(2024, 1, 1), MakeDMYLong(2024, 12, 31), 11},
        // 2022: New Year (Sat), 1 May (Sun), 24 (Sat), 25 (Sun) and 31 (Sat) December too.
        {true, false, MakeDMYLong(2022, 1, 1), MakeDMYLong(2022, 12, 31), 6},
        {false, false, MakeDMYLong(2024, 12, 31), MakeDMYLong(2024, 1, 1), -13},
        {false, false, MakeDMYLong(2024, 12, 25), MakeDMYLong(2024, 12, 25), 1},
        {false, false, MakeDMYLong(2024, 12, 27), MakeDMYLong(2024, 12, 30), 0},
        // Across a year's end, both ends included.
        {false, true, MakeDMYLong(2024, 12, 26), MakeDMYLong(2025, 1, 1), 2},
        {false, true, MakeDMYLong(2025, 1, 1), MakeDMYLong(2024, 12, 26), -2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CountBankHolidays(c.skipWeekend, c.closingOnly, c.from, c.to), c.count)
            << c.from << ".." << c.to << ' ' << c.skipWeekend << c.closingOnly;
}

TEST_F(BankHolidaysTest, HolidaysOnWhichThePaymentSystemRunsAreNoClosingDays)
{
    // In 2008 this day is Ascension as well, and 1 May still makes it a closing day. Ascension
    // alone does not, as 9 May 2024 shows.
    EXPECT_TRUE(IsBankHoliday(MakeDMYLong(2008, 5, 1)));
    for (DMYLong day : {MakeDMYLong(2024, 5, 9), MakeDMYLong(2024, 5, 20), MakeDMYLong(2024, 10, 3),
                        MakeDMYLong(2024, 12, 24), MakeDMYLong(2024, 12, 31), MakeDMYLong(2024, 3, 31)})
        EXPECT_FALSE(IsBankHoliday(day)) << day;
}

} // namespace
