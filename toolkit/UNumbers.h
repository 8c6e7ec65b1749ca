// Calendar dates, times of day and number texts as the user sees and types
// them: German, "dd.MM.yyyy" and "HH:mm:ss", with the calendar arithmetic
// done at GMT+0 so that a date never shifts with the user's time zone or
// daylight saving. Texts are Mac Roman, at most 255 characters; a result
// that does not fit or does not convert is the empty text. Nothing here
// raises a failure: parse routines answer false, format routines "".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "cf/DateFormatter.h"
#include "cf/NumberFormatter.h"

// year * 65536 + month * 256 + day; 0 is no date. Compares as an integer.
using DMYLong = int32_t;
// hour * 65536 + minute * 256 + second; -1 is no time.
using TimeLong = int32_t;
// hour * 256 + minute; -1 is no time.
using ShortTime = int16_t;

inline constexpr DMYLong kNoDate = 0;
inline constexpr TimeLong kNoTime = -1;
inline constexpr ShortTime kNoShortTime = -1;
// What DaysBetween answers when only the first (second) date is missing.
inline constexpr int32_t kDaysToMissingDate = 2147483647;

constexpr DMYLong MakeDMYLong(int32_t year, int32_t month, int32_t day) { return year * 65536 + month * 256 + day; }
constexpr TimeLong MakeTimeLong(int32_t hour, int32_t minute, int32_t second)
{
    return hour * 65536 + minute * 256 + second;
}

// Makes the unit's calendar and its four formatters (long and short date,
// long and short time). False when one of them is missing; the routines
// that need it then fail or answer "".
bool InitUNumbers();

// A formatter of the German locale at GMT+0 with the pattern, two-digit
// years read as 1980 to 2079; nullptr when the pattern is refused.
std::unique_ptr<cf::DateFormatter> CreateDateFormatter(std::string_view pattern);
// A German number formatter with the pattern, reading leniently; nullptr
// when the pattern is refused.
std::unique_ptr<cf::NumberFormatter> CreateNumberFormatter(std::string_view pattern);

// Decimal integers. Empty text is 0. The whole text must be an optional
// sign and digits within 32 bits; on failure `value` is left as it was.
bool StringToLongint(std::string_view text, int32_t& value);
// The same within -32767..32767.
bool StringToInteger(std::string_view text, int16_t& value);

// Through a formatter: `value` is 0 first; empty text is 0 and success; the
// formatter must read the whole text (and, for the integer, an integral
// value within 32 bits).
bool FormattedStringToInteger(std::string_view text, const cf::NumberFormatter* formatter, int32_t& value);
bool StringToReal(std::string_view text, const cf::NumberFormatter* formatter, double& value);
std::string IntegerToFormattedString(int32_t value, const cf::NumberFormatter* formatter);
// A negative zero is shown as 0.
std::string RealToString(const cf::NumberFormatter* formatter, double value);

// "dd.MM.yyyy" text to a date: `date` is 0 first, empty text is 0 and
// success. A year below 100 is read again as a two-digit year (1.2.24 is
// 01.02.2024); a final year below 1000 fails.
bool StringToDate(std::string_view text, DMYLong& date);
// "HH:mm:ss" and "HH:mm": `time` is -1 first and stays so on failure;
// empty text is -1 and success.
bool StringToTime(std::string_view text, TimeLong& time);
bool StringToShortTime(std::string_view text, ShortTime& time);

std::string FormatDate(const cf::DateFormatter* formatter, DMYLong date);
std::string FormatTime(const cf::DateFormatter* formatter, TimeLong time);
std::string FormatDateWithPattern(std::string_view pattern, DMYLong date);
std::string FormatTimeWithPattern(std::string_view pattern, TimeLong time);
std::string DateToString(DMYLong date);      // dd.MM.yyyy
std::string DateToShortString(DMYLong date); // dd.MM.yy
std::string TimeToString(TimeLong time);     // HH:mm:ss
std::string ShortTimeToString(ShortTime time); // HH:mm

// The date and time of day in the system's time zone.
DMYLong Today();
// Test seam: the date Today answers; an empty function restores the clock.
void SetTodayForTesting(std::function<DMYLong()> today);
TimeLong CurrentTime();

// Absolute times: seconds since 2001-01-01 0:00 GMT. A date is its 0:00
// GMT, a time that time on 2001-01-01; seconds round to the nearest.
double DateToAbsoluteTime(DMYLong date);
double TimeToAbsoluteTime(TimeLong time);
DMYLong AbsoluteTimeToDate(double absoluteTime);
TimeLong AbsoluteTimeToTime(double absoluteTime);
// The platform's date of 0:00 GMT of the day (an absolute time).
double DateToCFDate(DMYLong date);
double CFDateFromYMD(int32_t year, int32_t month, int32_t day);

// Adds the amounts (any sign) as Gregorian units in one step: the years
// and months together, a day beyond the target month's end becoming its
// last day, then the days. With `weekend`, a Saturday or Sunday result
// moves on to Monday, or back to Friday when any amount is negative. 0
// stays 0, and so does a result outside the years 1..32767.
DMYLong AddToDate(int32_t days, int32_t months, int32_t years, DMYLong date, bool weekend);
// Adds to the time of day, wrapping round midnight both ways; -1 stays -1.
TimeLong AddToTime(int16_t seconds, int16_t minutes, int16_t hours, TimeLong time);
// Whole days from first to second; +kDaysToMissingDate when only the first
// is 0, the negation when only the second is.
int32_t DaysBetween(DMYLong first, DMYLong second);
// 1 Monday .. 7 Sunday, 0 for no date.
int16_t DayOfWeek(DMYLong date);
bool IsWeekend(DMYLong date);
// Weekdays strictly between, plus one of the ends (Monday to Friday of one
// week is 4), never below 0; negative when second comes first.
int32_t WorkingDaysBetween(DMYLong first, DMYLong second);

// What to append to a partly typed date so that it reads as a full
// "d.MM.yyyy" date in the month and year of `reference`; "" when nothing
// fits (typed 7 on 10.06.2024 gives ".06.2024", 15.06.20 gives "24").
std::string CompleteDateText(std::string_view typed, DMYLong reference);
