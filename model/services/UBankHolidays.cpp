/*
 * Builds a year's table from fixed dates and from distances to Easter Sunday, and answers
 * questions about one date or a range from it. Both kinds of question go through HolidayTableOf,
 * which takes the table from the shared window or, outside it, fills a scratch table owned by the
 * caller. Until InitBankHolidays sets the base year it is 0, so present-day years miss the window
 * and are computed anew for each question.
 */
#include "UBankHolidays.h"

#include <algorithm>
#include <vector>

namespace {

int16_t gHolidayBaseYear = 0;
std::array<BankHolidayTable, 2 * kBankHolidayWindow + 1> gHolidayCache{};

int16_t YearOfDate(DMYLong date)
{
    // The year fills the upper 16 bits, so dates of different years compare in order as plain
    // numbers.
    return static_cast<int16_t>(date >> 16);
}

// The table of the year: the window's, or `scratch` filled for this
// question alone.
const BankHolidayTable& HolidayTableOf(int16_t year, BankHolidayTable& scratch)
{
    if (const BankHolidayTable* cached = GetBankHolidayTable(year))
        return *cached;
    // The answered reference then points into `scratch`, which must outlive its use.
    ComputeBankHolidays(year, scratch);
    return scratch;
}

} // namespace

void InitBankHolidays()
{
    gHolidayCache = {};
    gHolidayBaseYear = YearOfDate(Today());
}

const BankHolidayTable* GetBankHolidayTable(int16_t year)
{
    // With base year 2024, the year 2014 gives position 0 and 2034 gives 20; 2035 gives 21 and is
    // refused.
    const int32_t position = year - gHolidayBaseYear + kBankHolidayWindow;
    if (position < 0 || position > 2 * kBankHolidayWindow)
        return nullptr;
    BankHolidayTable& table = gHolidayCache[static_cast<std::size_t>(position)];
    // New Year's Day is set in each computed table, so an empty first date marks a slot not filled
    // yet.
    if (table[0].date == kNoDate)
        ComputeBankHolidays(year, table);
    return &table;
}

void EasterSunday(int16_t year, DMYLong& date)
{
    // For 2024: m = 24, s = -13, a = 10, d = 4, r = 0, og = 25, sz = 3 and oe = 6, so Easter is
    // day 25 + 6 = 31 of March.
    const int32_t x = year;
    const int32_t k = x / 100;
    const int32_t m = 15 + (3 * k + 3) / 4 - (8 * k + 13) / 25;
    const int32_t s = 2 - (3 * k + 3) / 4;
    const int32_t a = x % 19;
    const int32_t d = (19 * a + m) % 30;
    // r is 1 only when d is 29, or 28 with a of at least 11; it then moves the full moon limit
    // back a day.
    const int32_t r = (d + a / 11) / 29;
    const int32_t og = 21 + d - r;
    const int32_t sz = 7 - (x + x / 4 + s) % 7;
    // og - sz may be negative; the rule wants the non-negative remainder.
    const int32_t oe = 7 - ((og - sz) % 7 + 7) % 7;
    // og + oe counts days from 1 March and may pass 31: 40 means 9 April, which adding days to 1
    // March carries over.
    date = AddToDate(og + oe - 1, 0, 0, MakeDMYLong(x, 3, 1), false);
}

void ComputeBankHolidays(int16_t year, BankHolidayTable& table)
{
    auto fixed = [&](std::size_t index, int32_t month, int32_t day, uint8_t closing) {
        const DMYLong date = MakeDMYLong(year, month, day);
        table[index] = {date, static_cast<uint8_t>(IsWeekend(date) ? 1 : 0), closing};
    };
    fixed(0, 1, 1, 1);
    fixed(4, 5, 1, 1);
    fixed(8, 10, 3, 0);
    fixed(9, 12, 24, 0);
    fixed(10, 12, 25, 1);
    fixed(11, 12, 26, 1);
    fixed(12, 12, 31, 0);
    DMYLong easter = kNoDate;
    EasterSunday(year, easter);
    auto relative = [&](std::size_t index, int32_t days, uint8_t onWeekend, uint8_t closing) {
        // The weekday at a given distance from Easter Sunday is fixed, so the callers pass the
        // weekend flag as a constant.
        table[index] = {AddToDate(days, 0, 0, easter, false), onWeekend, closing};
    };
    relative(1, -2, 0, 1);
    relative(2, 0, 1, 0);
    relative(3, 1, 0, 1);
    // Ascension is a Thursday, but the flag follows the date as for the
    // fixed holidays.
    table[5] = {AddToDate(39, 0, 0, easter, false), 0, 0};
    table[5].onWeekend = IsWeekend(table[5].date) ? 1 : 0;
    relative(6, 49, 1, 0);
    relative(7, 50, 0, 0);
}

bool IsBankHoliday(DMYLong date)
{
    BankHolidayTable scratch;
    // The first entry with the date decides. On 1 May 2008 Labour Day (closing) and Ascension Day
    // (open) coincided; Labour Day stands earlier in the table, so the answer is true.
    for (const BankHoliday& holiday : HolidayTableOf(YearOfDate(date), scratch))
        if (holiday.date == date)
            return holiday.closing != 0;
    return false;
}

int32_t CountBankHolidays(bool skipWeekend, bool closingOnly, DMYLong from, DMYLong to)
{
    const bool reversed = to < from;
    if (reversed)
        std::swap(from, to);
    int32_t count = 0;
    for (int32_t year = YearOfDate(from); year <= YearOfDate(to); ++year) {
        BankHolidayTable scratch;
        // A list per year is enough, as tables of different years share no date.
        std::vector<DMYLong> counted;
        for (const BankHoliday& holiday : HolidayTableOf(static_cast<int16_t>(year), scratch)) {
            if (skipWeekend && holiday.onWeekend != 0)
                continue;
            if (closingOnly && holiday.closing == 0)
                continue;
            if (holiday.date < from || holiday.date > to)
                continue;
            // This test comes after the filters, so a date counts once if any of its holidays
            // passes them, even when another one on the same date was left out.
            if (std::find(counted.begin(), counted.end(), holiday.date) != counted.end())
                continue;
            counted.push_back(holiday.date);
            ++count;
        }
    }
    return reversed ? -count : count;
}
