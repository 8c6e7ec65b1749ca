/*
 * Holds calendar dates and times of day as separate fields and converts them to and from one
 * packed 32-bit number and text. The constructors store the fields unchecked, so impossible dates
 * such as 31.02. can exist; the calendar arithmetic first passes them through LenientDays, which
 * turns them into one definite day. Packing puts the most significant field in the top bits, so
 * Compare needs only one integer comparison. The current date, the current time and the GMT offset
 * depend on the process's local time zone, the other conversions do not.
 */
#include "DMYLong.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

bool IsScanfSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One "%<width>hu" conversion as the C library performs it in the C locale:
// leading white space is skipped (it does not count towards the width), an
// optional sign counts towards the width, at least one decimal digit must
// follow, and a negative number wraps modulo 2^16.
bool ScanUnsignedShort(std::string_view text, size_t& pos, int width, uint16_t& value)
{
    // pos moves past the white space even when the conversion then fails; the caller stops at the
    // first failure.
    while (pos < text.size() && IsScanfSpace(text[pos]))
        ++pos;
    size_t p = pos;
    // Counted from the first character after the white space and including the sign: with width 2,
    // "-12" yields -1 and leaves the "2" unread.
    const size_t end = std::min(text.size(), pos + static_cast<size_t>(width));
    bool negative = false;
    if (p < end && (text[p] == '+' || text[p] == '-')) {
        negative = text[p] == '-';
        ++p;
    }
    // Cannot overflow with the widths used here: four digits give at most 9999.
    uint32_t magnitude = 0;
    size_t digits = 0;
    while (p < end && text[p] >= '0' && text[p] <= '9') {
        magnitude = magnitude * 10 + static_cast<uint32_t>(text[p] - '0');
        ++p;
        ++digits;
    }
    if (digits == 0)
        return false;
    pos = p;
    // "-5" becomes 65531.
    value = static_cast<uint16_t>(negative ? 0u - magnitude : magnitude);
    return true;
}

// Carries months outside 1-12 into the year and counts the day from the first
// of the month, so that any field values give one definite day.
std::chrono::sys_days LenientDays(int32_t year, int32_t month, int32_t day)
{
    using namespace std::chrono;
    // Counts months from year 0, with January as 0. Month 0 of 2024 gives 24287, which is December
    // 2023.
    int64_t monthIndex = int64_t{year} * 12 + (month - 1);
    // Rounds down for negative counts too; plain division rounds towards zero and would leave m
    // negative. Index -1 gives year -1 and m 11.
    int64_t y = monthIndex >= 0 ? monthIndex / 12 : -((-monthIndex + 11) / 12);
    int64_t m = monthIndex - y * 12;
    const year_month_day first{std::chrono::year{static_cast<int>(y)}, std::chrono::month{static_cast<unsigned>(m + 1)},
                               std::chrono::day{1}};
    // Day 0 is the last day of the previous month, and 31.02.2023 becomes 03.03.2023.
    return sys_days{first} + days{day - 1};
}

struct tm LocalTimeNow()
{
    tzset(); // localtime_r need not look at TZ again by itself
    time_t now = time(nullptr);
    struct tm fields{};
    localtime_r(&now, &fields);
    return fields;
}

} // namespace

// Stops at the first part that does not match and keeps the fields read so far, with fieldsRead
// telling how many. "31.12" gives 2. The dot must follow the digits directly, text after the year
// is ignored, and a year "24" stays 24.
ScannedGermanDate ScanGermanDateText(std::string_view text)
{
    if (text.size() > 255)
        text = text.substr(0, 255);
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);

    ScannedGermanDate result;
    size_t pos = 0;
    if (!ScanUnsignedShort(text, pos, 2, result.day))
        return result;
    result.fieldsRead = 1;
    if (pos >= text.size() || text[pos] != '.')
        return result;
    ++pos;
    if (!ScanUnsignedShort(text, pos, 2, result.month))
        return result;
    result.fieldsRead = 2;
    if (pos >= text.size() || text[pos] != '.')
        return result;
    ++pos;
    if (!ScanUnsignedShort(text, pos, 4, result.year))
        return result;
    result.fieldsRead = 3;
    return result;
}

namespace vodarur {

DMYLong::DMYLong(int16_t year_, uint8_t month_, uint8_t day_)
{
    day = day_;
    month = month_;
    year = year_;
}

// Years below 100 get a century: 79 becomes 2079, 80 becomes 1980. With a zero month or day the
// year stays as given, so an all-zero date remains all zero.
DMYLong::DMYLong(unsigned char year_, unsigned char month_, unsigned char day_)
{
    day = day_;
    month = month_;
    year = year_;
    if (year < 100 && month != 0 && day != 0)
        year = static_cast<int16_t>(year < 80 ? 2000 + year : 1900 + year);
}

// Year in the upper 16 bits, then month, then day: 0x07E80C1F is 31.12.2024. GetLong is the
// inverse.
DMYLong::DMYLong(int32_t packed)
{
    const auto bits = static_cast<uint32_t>(packed);
    day = static_cast<uint8_t>(bits);
    month = static_cast<uint8_t>(bits >> 8);
    year = static_cast<int16_t>(static_cast<uint16_t>(bits >> 16));
}

DMYLong::DMYLong(const SimpleDMYLong& plain) : SimpleDMYLong(plain) {}

DMYLong::DMYLong(const CStr255_AC& text)
{
    // fieldsRead is not looked at, so incomplete text gives a partly filled date. The casts keep
    // the low 8 bits: a day "-1" is scanned as 65535 and stored as 255.
    const ScannedGermanDate scanned = ScanGermanDateText(text.View());
    day = static_cast<uint8_t>(scanned.day);
    month = static_cast<uint8_t>(scanned.month);
    year = static_cast<int16_t>(scanned.year);
}

CStr255_AC DMYLong::AsGermanString() const
{
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.2u.%.2u.%.4u", unsigned{day}, unsigned{month},
                  static_cast<unsigned>(int{year}));
    return CStr255_AC(buffer);
}

CStr255_AC DMYLong::AsISOString() const
{
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.4u-%.2u-%.2u", static_cast<unsigned>(int{year}), unsigned{month},
                  unsigned{day});
    return CStr255_AC(buffer);
}

int32_t DMYLong::GetLong() const
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(year)) << 16 |
                                static_cast<uint32_t>(month) << 8 | day);
}

// Compares the fields as stored, not the days they stand for: 31.02. sorts before 01.03., although
// LenientDays places it later.
int16_t DMYLong::Compare(const DMYLong& other) const
{
    const int32_t a = GetLong();
    const int32_t b = other.GetLong();
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The order of steps matters: months and years first, then the clamp, then days, then the weekend
// shift. 31.01.2024 plus one month and one day goes to 29.02.2024 and ends at 01.03.2024.
void DMYLong::AddGregorianUnits(int16_t days, int16_t months, int16_t years, bool workingDay)
{
    using namespace std::chrono;
    const year_month_day start{LenientDays(year, month, day)};

    // Whole months first, the day clamped to the length of the target month.
    const int64_t monthIndex = int64_t{static_cast<int>(start.year())} * 12 +
                               (static_cast<unsigned>(start.month()) - 1) + int64_t{years} * 12 + months;
    const int64_t y = monthIndex >= 0 ? monthIndex / 12 : -((-monthIndex + 11) / 12);
    const auto m = static_cast<unsigned>(monthIndex - y * 12 + 1);
    const year_month targetMonth{std::chrono::year{static_cast<int>(y)}, std::chrono::month{m}};
    const unsigned lastDay = static_cast<unsigned>(year_month_day_last{targetMonth.year(),
                                                                       month_day_last{targetMonth.month()}}
                                                       .day());
    const unsigned d = std::min(static_cast<unsigned>(start.day()), lastDay);
    sys_days result = sys_days{year_month_day{targetMonth.year(), targetMonth.month(), std::chrono::day{d}}} +
                      std::chrono::days{days};

    if (workingDay) {
        // Moves forward only, even when units were subtracted: Saturday 01.06.2024 becomes Monday
        // 03.06.2024. Public holidays are not considered.
        const weekday wd{result};
        if (wd == Saturday)
            result += std::chrono::days{2};
        else if (wd == Sunday)
            result += std::chrono::days{1};
    }

    const year_month_day out{result};
    day = static_cast<uint8_t>(static_cast<unsigned>(out.day()));
    month = static_cast<uint8_t>(static_cast<unsigned>(out.month()));
    year = static_cast<int16_t>(static_cast<int>(out.year()));
}

// Positive when this date is the later one: 01.03.2024 against 28.02.2024 gives 2.
int64_t DMYLong::DaysBetween(const DMYLong& other) const
{
    return (LenientDays(year, month, day) - LenientDays(other.year, other.month, other.day)).count();
}

DMYLong DMYLong::Today()
{
    const struct tm now = LocalTimeNow();
    // The int16_t cast selects the constructor that takes the year as it is, without adding a
    // century.
    return DMYLong(static_cast<int16_t>(now.tm_year + 1900), static_cast<uint8_t>(now.tm_mon + 1),
                   static_cast<uint8_t>(now.tm_mday));
}

// Takes the date and time as local time and returns the offset in seconds, positive east of
// Greenwich: 3600 for Central European winter time.
double DMYLong::GetGMTOffset(const SimpleTimeLong& time) const
{
    tzset();
    struct tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = time.hour;
    fields.tm_min = time.minute;
    fields.tm_sec = time.second;
    // A negative value lets mktime decide whether daylight saving time applies at that moment.
    fields.tm_isdst = -1;
    const time_t instant = mktime(&fields);
    struct tm local{};
    if (localtime_r(&instant, &local) == nullptr)
        return 0.0;
    return static_cast<double>(local.tm_gmtoff);
}

TimeLong::TimeLong(unsigned char hour_, unsigned char minute_, unsigned char second_)
{
    second = second_;
    minute = minute_;
    hour = hour_;
}

// The hour takes the upper 16 bits: 0x000C1E0F is 12:30:15.
TimeLong::TimeLong(int32_t packed)
{
    const auto bits = static_cast<uint32_t>(packed);
    second = static_cast<uint8_t>(bits);
    minute = static_cast<uint8_t>(bits >> 8);
    hour = static_cast<uint16_t>(bits >> 16);
}

TimeLong::TimeLong(const SimpleTimeLong& plain) : SimpleTimeLong(plain) {}

TimeLong TimeLong::Now()
{
    const struct tm now = LocalTimeNow();
    return TimeLong(static_cast<unsigned char>(now.tm_hour), static_cast<unsigned char>(now.tm_min),
                    static_cast<unsigned char>(now.tm_sec));
}

CStr255_AC TimeLong::AsString() const
{
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.2u:%.2u:%.2u", unsigned{hour}, unsigned{minute}, unsigned{second});
    return CStr255_AC(buffer);
}

int32_t TimeLong::GetLong() const
{
    return static_cast<int32_t>(static_cast<uint32_t>(hour) << 16 | static_cast<uint32_t>(minute) << 8 | second);
}

} // namespace vodarur
