/*
 * Date arithmetic runs through a day count: a date becomes days since 1970, is shifted to days
 * since 2001, and is turned back by the inverse calculation. Adding units, weekdays and absolute
 * times all build on that pair, so the constants in both directions must agree. The local clock
 * stands apart: it asks the system and keeps its last conversion per thread.
 */
#include "cf/Calendar.h"

#include <sys/time.h>

#include <cmath>
#include <ctime>

namespace cf {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (the era method:
// 400-year cycles of 146097 days).
int64_t DaysSinceUnixEpoch(int64_t year, int64_t month, int64_t day)
{
    // Years are counted from March, so a leap day falls at the end of its year and January and
    // February belong to the year before.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // Days from 1 March to the date. January gives (153 * 10 + 2) / 5 = 306, so 2001-01-01 has era
    // 5, year of era 0 and day 306: 730485 + 306 - 719468 = 11323, which is kReferenceDay.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// 2001-01-01 counted from 1970-01-01.
constexpr int64_t kReferenceDay = 11323;

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int64_t year, int64_t month)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

} // namespace

int64_t DayNumber(const GregorianDate& date)
{
    return DaysSinceUnixEpoch(date.year, date.month, date.day) - kReferenceDay;
}

GregorianDate DateOfDayNumber(int64_t dayNumber)
{
    const int64_t z = dayNumber + kReferenceDay + 719468;
    // Division truncates toward zero; the offset makes it round down, so that dayOfEra stays
    // within 0..146096 for early dates too.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    // Takes out the leap days before dividing by 365. The last day of an era, 146096, gives
    // (146096 - 100 + 4 - 1) / 365 = 399 and not a year 400.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {static_cast<int32_t>(year), static_cast<int32_t>(month), static_cast<int32_t>(day)};
}

bool IsValidDate(const GregorianDate& date)
{
    // The month is tested first because DaysInMonth uses it as an array index.
    return date.month >= 1 && date.month <= 12 && date.day >= 1 && date.day <= DaysInMonth(date.year, date.month);
}

std::optional<GregorianDate> AddGregorianUnits(const GregorianDate& date, int32_t days, int32_t months,
                                               int32_t years)
{
    // In 64 bits: twelve times a 32-bit year count does not fit in 32.
    const int64_t monthIndex = int64_t{date.year} * 12 + (date.month - 1) + int64_t{years} * 12 + months;
    // Rounds down for negative counts, which keeps the month below within 1..12.
    const int64_t year = monthIndex >= 0 ? monthIndex / 12 : (monthIndex - 11) / 12;
    const int64_t month = monthIndex - year * 12 + 1;
    // Tested before the days are added: a month step that leaves the range is refused even if the
    // days would lead back into it.
    if (year < 1 || year > 32767)
        return std::nullopt;
    // 2024-01-31 plus one month becomes 2024-02-29; one day more then gives 2024-03-01.
    const int64_t day = date.day > DaysInMonth(year, month) ? DaysInMonth(year, month) : date.day;
    const GregorianDate moved = DateOfDayNumber(DaysSinceUnixEpoch(year, month, day) - kReferenceDay + days);
    if (moved.year < 1 || moved.year > 32767)
        return std::nullopt;
    return moved;
}

int DayOfWeek(const GregorianDate& date)
{
    // 1970-01-01 was a Thursday (4).
    const int64_t days = DaysSinceUnixEpoch(date.year, date.month, date.day);
    // The second remainder lifts negative ones: 1969-12-28 is day -4, giving -1, then 6, and so 7
    // for Sunday.
    const int64_t fromMonday = ((days + 3) % 7 + 7) % 7;
    return static_cast<int>(fromMonday) + 1;
}

double AbsoluteTimeOfDate(const GregorianDate& date) { return static_cast<double>(DayNumber(date)) * kSecondsPerDay; }

GregorianDate DateOfAbsoluteTime(double absoluteTime)
{
    // Rounding down puts one second before the reference on 2000-12-31; a plain cast would give
    // 2001-01-01.
    return DateOfDayNumber(static_cast<int64_t>(std::floor(absoluteTime / kSecondsPerDay)));
}

LocalClock CurrentLocalClock()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    const time_t seconds = now.tv_sec;
    // A save stamps several dates within one second: the local time of that
    // second is worked out once, and again when the time zone was set anew
    // (tzset changes its names or offset).
    struct LocalSecond {
        time_t seconds = -1;
        long zone = 0;
        int daylight = 0;
        const char* names[2] = {nullptr, nullptr};
        tm local{};
    };
    thread_local LocalSecond last;
    const bool same = last.seconds == seconds && last.zone == ::timezone && last.daylight == ::daylight &&
                      last.names[0] == ::tzname[0] && last.names[1] == ::tzname[1];
    if (!same) {
        localtime_r(&seconds, &last.local);
        last.seconds = seconds;
        // Read after the conversion, which may itself set these globals.
        last.zone = ::timezone;
        last.daylight = ::daylight;
        last.names[0] = ::tzname[0];
        last.names[1] = ::tzname[1];
    }
    const tm& local = last.local;
    LocalClock clock;
    clock.date = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    clock.hour = local.tm_hour;
    clock.minute = local.tm_min;
    // The fraction comes from this call and not from the kept second, so calls within one second
    // still differ.
    clock.second = local.tm_sec + now.tv_usec / 1e6;
    return clock;
}

} // namespace cf
