#include "UBuchungsdatum.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

bool IsBookingLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t BookingDaysInMonth(int32_t year, int32_t month)
{
    static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsBookingLeapYear(year) ? 29 : kDays[month - 1];
}

// One or two digits at `at`, moving past them; -1 when there are none.
int32_t ReadDateNumber(std::string_view text, size_t& at, size_t maxDigits)
{
    int32_t value = 0;
    size_t n = 0;
    while (at < text.size() && n < maxDigits && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at] - '0');
        ++at;
        ++n;
    }
    return n == 0 ? -1 : value;
}

struct BookingDateParts {
    int32_t day = 0;
    int32_t month = 0;
    int32_t year = -1; // -1: the text has none
};

// "d.M", "d.M.", "d.M.yy" or "d.M.yyyy" and nothing else.
bool SplitBookingDate(std::string_view text, BookingDateParts& parts)
{
    size_t at = 0;
    parts.day = ReadDateNumber(text, at, 2);
    if (parts.day < 0 || at >= text.size() || text[at] != '.')
        return false;
    ++at;
    parts.month = ReadDateNumber(text, at, 2);
    if (parts.month < 0)
        return false;
    if (at == text.size())
        return true;
    if (text[at] != '.')
        return false;
    ++at;
    if (at == text.size())
        return true;
    const size_t start = at;
    parts.year = ReadDateNumber(text, at, 4);
    if (at != text.size() || (at - start != 2 && at - start != 4))
        return false;
    if (at - start == 2) // two-digit years are read as 1980 to 2079
        parts.year += parts.year < 80 ? 2000 : 1900;
    return true;
}

bool IsValidBookingDate(int32_t year, int32_t day, int32_t month)
{
    return year >= 1000 && month >= 1 && month <= 12 && day >= 1 && day <= BookingDaysInMonth(year, month);
}

// The year for a day and month without one: at most 60 days after today,
// the later year when both this and next year qualify.
int32_t BookingYearFor(int32_t day, int32_t month, DMYLong today)
{
    const int32_t year = today >> 16;
    const auto daysAhead = [&](int32_t y) {
        const int32_t d = std::min(day, BookingDaysInMonth(y, month));
        return DaysBetween(today, MakeDMYLong(y, month, d));
    };
    if (daysAhead(year + 1) <= 60)
        return year + 1;
    if (daysAhead(year) > 60)
        return year - 1;
    return year;
}

} // namespace

bool CompleteBookingDate(std::string_view text, DMYLong& date, bool& yearAdded)
{
    date = kNoDate;
    yearAdded = false;
    if (text.empty())
        return false;
    BookingDateParts parts;
    // A month outside 1 to 12 or day 0 is no date, however the day is
    // lowered.
    if (!SplitBookingDate(text, parts) || parts.month < 1 || parts.month > 12 || parts.day < 1)
        return false;
    const DMYLong today = Today();
    if (parts.year < 0 && parts.day == 29 && parts.month == 2) {
        int32_t year = today >> 16;
        while (!IsBookingLeapYear(year))
            --year;
        date = MakeDMYLong(year, 2, 29);
        yearAdded = true;
        return true;
    }
    for (;;) {
        int32_t year = parts.year;
        if (year < 0) {
            year = BookingYearFor(parts.day, parts.month, today);
            yearAdded = true;
        }
        if (IsValidBookingDate(year, parts.day, parts.month)) {
            date = MakeDMYLong(year, parts.month, parts.day);
            return true;
        }
        if (parts.day <= 28)
            return false;
        --parts.day;
    }
}
