// Calendar arithmetic in the proleptic Gregorian calendar at GMT+0, so that
// a date never moves with the user's time zone or daylight saving, and the
// local clock for "today" and "now". Absolute times are seconds since
// 2001-01-01 0:00 GMT.
#pragma once

#include <cstdint>
#include <optional>

namespace cf {

struct GregorianDate {
    int32_t year = 1;
    int32_t month = 1; // 1..12
    int32_t day = 1;   // 1..31
    friend bool operator==(const GregorianDate&, const GregorianDate&) = default;
};

inline constexpr double kSecondsPerDay = 86400.0;

// Days since 2001-01-01 (negative before it). The date is taken as given;
// callers pass real dates.
int64_t DayNumber(const GregorianDate& date);
GregorianDate DateOfDayNumber(int64_t dayNumber);

// True for a date that exists (month 1..12, day within the month).
bool IsValidDate(const GregorianDate& date);

// Adds the years and months as one count of months (a day beyond the end of
// the target month becomes its last day), then the days. std::nullopt when
// the result leaves the years 1..32767.
std::optional<GregorianDate> AddGregorianUnits(const GregorianDate& date, int32_t days, int32_t months,
                                               int32_t years);

// 1 Monday .. 7 Sunday.
int DayOfWeek(const GregorianDate& date);

// 0:00 GMT of the date as an absolute time, and the date of an absolute time.
double AbsoluteTimeOfDate(const GregorianDate& date);
GregorianDate DateOfAbsoluteTime(double absoluteTime);

// The date and time of day of the system's time zone now; the seconds keep
// their fraction.
struct LocalClock {
    GregorianDate date;
    int hour = 0;
    int minute = 0;
    double second = 0;
};
LocalClock CurrentLocalClock();

} // namespace cf
