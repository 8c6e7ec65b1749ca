/*
 * Converts numbers, dates and times between text and packed integers, and does the calendar
 * arithmetic on them. Text for the formatters is decoded from Mac Roman and their output encoded
 * back, while dates and times pass through an absolute time in seconds on the way to or from their
 * packed form. InitUNumbers has to run before the functions with fixed patterns: without its
 * formatters they refuse any text that is not empty and format everything as empty text. A missing
 * date or time has a value of its own, which stands for empty text in both directions.
 */
#include "UNumbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "cf/Calendar.h"
#include "cf/TextEncoding.h"

namespace {

// The unit's formatters, made once by InitUNumbers and kept for the life of
// the program.
std::unique_ptr<cf::DateFormatter> gLongDateFormatter;
std::unique_ptr<cf::DateFormatter> gShortDateFormatter;
std::unique_ptr<cf::DateFormatter> gLongTimeFormatter;
std::unique_ptr<cf::DateFormatter> gShortTimeFormatter;

constexpr int32_t kSecondsPerDay = 86400;

std::u16string NumbersDecode(std::string_view text)
{
    // Mac Roman decoding is total.
    return cf::DecodeText(text.substr(0, 255), cf::Encoding::MacRoman).value_or(u"");
}

// Gives empty text when a character has no Mac Roman form or the result passes 255 bytes. It does
// not shorten, since a number cut short would read as another number.
std::string NumbersEncode(std::u16string_view text)
{
    std::optional<std::string> bytes = cf::EncodeText(text, cf::Encoding::MacRoman);
    if (!bytes || bytes->size() > 255)
        return {};
    return *bytes;
}

// The year sits above bit 16, the month in bits 8 to 15 and the day in the low byte. Comparing two
// dates as integers therefore orders them in time, which WorkingDaysBetween relies on.
cf::GregorianDate GregorianOf(DMYLong date) { return {date >> 16, (date >> 8) & 0xFF, date & 0xFF}; }

DMYLong DMYLongOf(const cf::GregorianDate& date) { return MakeDMYLong(date.year, date.month, date.day); }

// Rounding comes first and the remainder is taken with floor, so the result stays within 0 to
// 86399 even before the reference date: -1 gives 86399, and 86399.6 rounds to 86400 and gives 0.
int32_t SecondsOfDay(double absoluteTime)
{
    const double rounded = std::round(absoluteTime);
    const double ofDay = rounded - std::floor(rounded / kSecondsPerDay) * kSecondsPerDay;
    return static_cast<int32_t>(ofDay);
}

TimeLong TimeLongOfSeconds(int32_t seconds) { return MakeTimeLong(seconds / 3600, seconds / 60 % 60, seconds % 60); }

// The date formatters read every date at 0:00 GMT and every time on some
// day at GMT; only the time of day counts for a time.
bool ParseWith(const cf::DateFormatter* formatter, std::string_view text, double& absoluteTime)
{
    return formatter != nullptr && formatter->Parse(NumbersDecode(text), absoluteTime);
}

} // namespace

bool InitUNumbers()
{
    gLongDateFormatter.reset();
    gShortDateFormatter.reset();
    gLongTimeFormatter.reset();
    gShortTimeFormatter.reset();
    gLongDateFormatter = CreateDateFormatter("dd.MM.yyyy");
    gShortDateFormatter = CreateDateFormatter("dd.MM.yy");
    gLongTimeFormatter = CreateDateFormatter("HH:mm:ss");
    gShortTimeFormatter = CreateDateFormatter("HH:mm");
    return gLongDateFormatter && gShortDateFormatter && gLongTimeFormatter && gShortTimeFormatter;
}

std::unique_ptr<cf::DateFormatter> CreateDateFormatter(std::string_view pattern)
{
    return cf::DateFormatter::Create(NumbersDecode(pattern));
}

// Null when the pattern is refused. The functions taking a formatter accept null: formatting gives
// empty text, and parsing fails unless the text is empty.
std::unique_ptr<cf::NumberFormatter> CreateNumberFormatter(std::string_view pattern)
{
    auto formatter = std::make_unique<cf::NumberFormatter>("de_DE");
    if (!formatter->SetFormat(NumbersDecode(pattern)))
        return nullptr;
    return formatter;
}

// The whole text must be one decimal number that fits 32 bits; otherwise the answer is false and
// the value is left as it was. Empty text counts as 0.
bool StringToLongint(std::string_view text, int32_t& value)
{
    if (text.empty()) {
        value = 0;
        return true;
    }
    // from_chars takes '-' but not '+', and nothing of the process locale.
    std::string_view digits = text;
    // "+5" is read as 5. The test for '-' refuses "+-5", which would otherwise pass as -5 once the
    // plus is gone.
    if (digits.front() == '+') {
        digits.remove_prefix(1);
        if (digits.empty() || digits.front() == '-')
            return false;
    }
    int32_t scanned = 0;
    const auto read = std::from_chars(digits.data(), digits.data() + digits.size(), scanned, 10);
    // An overflow shows in ec, and characters left over, as in "12a", show in ptr.
    if (read.ec != std::errc() || read.ptr != digits.data() + digits.size())
        return false;
    value = scanned;
    return true;
}

bool StringToInteger(std::string_view text, int16_t& value)
{
    int32_t wide = 0;
    // The range is symmetric, so -32768 is refused although 16 bits could hold it.
    if (!StringToLongint(text, wide) || wide < -32767 || wide > 32767)
        return false;
    value = static_cast<int16_t>(wide);
    return true;
}

bool FormattedStringToInteger(std::string_view text, const cf::NumberFormatter* formatter, int32_t& value)
{
    value = 0;
    if (text.empty())
        return true;
    double parsed = 0;
    if (!StringToReal(text, formatter, parsed))
        return false;
    // Checked while still a double, because casting one outside the range of int32_t is undefined.
    // 2.5 is refused rather than cut to 2, and NaN fails as well, being unequal to itself.
    if (parsed != std::trunc(parsed) || parsed < std::numeric_limits<int32_t>::min() ||
        parsed > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

bool StringToReal(std::string_view text, const cf::NumberFormatter* formatter, double& value)
{
    value = 0;
    // Tested before the formatter, so empty text is 0 even when there is none.
    if (text.empty())
        return true;
    if (formatter == nullptr)
        return false;
    const std::u16string wide = NumbersDecode(text);
    double parsed = 0;
    // Parse answers how many characters it took. Fewer than all means that something follows the
    // number, and the text is refused with the value at 0.
    if (formatter->Parse(wide, parsed) != wide.size())
        return false;
    value = parsed;
    return true;
}

std::string IntegerToFormattedString(int32_t value, const cf::NumberFormatter* formatter)
{
    return formatter == nullptr ? std::string() : NumbersEncode(formatter->Format(value));
}

std::string RealToString(const cf::NumberFormatter* formatter, double value)
{
    if (formatter == nullptr)
        return {};
    // Negative zero equals 0 too, so it is replaced by plain 0.0 and cannot show a minus sign.
    return NumbersEncode(formatter->Format(value == 0 ? 0.0 : value));
}

bool StringToDate(std::string_view text, DMYLong& date)
{
    date = kNoDate;
    if (text.empty())
        return true;
    double absoluteTime = 0;
    if (!ParseWith(gLongDateFormatter.get(), text, absoluteTime))
        return false;
    cf::GregorianDate parsed = cf::DateOfAbsoluteTime(absoluteTime);
    // The long pattern can read "05.03.24" as the year 24, so a year below 100 is read again with
    // the two-digit pattern, which picks the century. If that fails, the small year stays and the
    // range check below refuses it.
    if (parsed.year < 100 && ParseWith(gShortDateFormatter.get(), text, absoluteTime))
        parsed = cf::DateOfAbsoluteTime(absoluteTime);
    // A date keeps its year in 16 signed bits.
    if (parsed.year < 1000 || parsed.year > 32767)
        return false;
    date = DMYLongOf(parsed);
    return true;
}

namespace {

// The seconds of the day a time text names: std::nullopt when it does not
// parse; 0 for the empty text, which the callers answer with "no time".
std::optional<int32_t> ParseTimeOfDay(const cf::DateFormatter* formatter, std::string_view text)
{
    double absoluteTime = 0;
    if (!text.empty() && !ParseWith(formatter, text, absoluteTime))
        return std::nullopt;
    return SecondsOfDay(absoluteTime);
}

} // namespace

// Empty text and unreadable text both leave kNoTime; only the return value, true for the empty
// one, tells them apart.
bool StringToTime(std::string_view text, TimeLong& time)
{
    time = kNoTime;
    const std::optional<int32_t> seconds = ParseTimeOfDay(gLongTimeFormatter.get(), text);
    if (seconds && !text.empty())
        time = TimeLongOfSeconds(*seconds);
    return seconds.has_value();
}

bool StringToShortTime(std::string_view text, ShortTime& time)
{
    time = kNoShortTime;
    const std::optional<int32_t> seconds = ParseTimeOfDay(gShortTimeFormatter.get(), text);
    // The hour goes in the high byte and the minute in the low one: 14:30 is 52200 seconds, giving
    // 14 * 256 + 30 = 3614. ShortTimeToString takes it apart the same way.
    if (seconds && !text.empty())
        time = static_cast<ShortTime>(*seconds / 3600 * 256 + *seconds / 60 % 60);
    return seconds.has_value();
}

std::string FormatDate(const cf::DateFormatter* formatter, DMYLong date)
{
    if (date == kNoDate || formatter == nullptr)
        return {};
    return NumbersEncode(formatter->Format(DateToAbsoluteTime(date)));
}

std::string FormatTime(const cf::DateFormatter* formatter, TimeLong time)
{
    if (time == kNoTime || formatter == nullptr)
        return {};
    return NumbersEncode(formatter->Format(TimeToAbsoluteTime(time)));
}

std::string FormatDateWithPattern(std::string_view pattern, DMYLong date)
{
    if (date == kNoDate)
        return {};
    // The temporary formatter lives until the end of the full expression, so the pointer stays
    // valid during the call.
    return FormatDate(CreateDateFormatter(pattern).get(), date);
}

std::string FormatTimeWithPattern(std::string_view pattern, TimeLong time)
{
    if (time == kNoTime)
        return {};
    return FormatTime(CreateDateFormatter(pattern).get(), time);
}

std::string DateToString(DMYLong date) { return FormatDate(gLongDateFormatter.get(), date); }
std::string DateToShortString(DMYLong date) { return FormatDate(gShortDateFormatter.get(), date); }
std::string TimeToString(TimeLong time) { return FormatTime(gLongTimeFormatter.get(), time); }

std::string ShortTimeToString(ShortTime time)
{
    if (time == kNoShortTime)
        return {};
    return FormatTime(gShortTimeFormatter.get(), MakeTimeLong(time >> 8, time & 0xFF, 0));
}

namespace {
// A static inside the function is built on first use, so the source can be set at any point of
// startup.
std::function<DMYLong()>& TodaySource()
{
    static std::function<DMYLong()> source;
    return source;
}
} // namespace

// A source that has been set replaces the clock; setting an empty function brings the local clock
// back.
DMYLong Today() { return TodaySource() ? TodaySource()() : DMYLongOf(cf::CurrentLocalClock().date); }

void SetTodayForTesting(std::function<DMYLong()> today) { TodaySource() = std::move(today); }

TimeLong CurrentTime()
{
    const cf::LocalClock clock = cf::CurrentLocalClock();
    return TimeLongOfSeconds(SecondsOfDay(clock.hour * 3600.0 + clock.minute * 60.0 + clock.second));
}

double DateToAbsoluteTime(DMYLong date) { return cf::AbsoluteTimeOfDate(GregorianOf(date)); }

// The seconds since midnight, which as an absolute time fall on the reference day: 14:30:05 gives
// 52205.
double TimeToAbsoluteTime(TimeLong time)
{
    return (time >> 16) * 3600.0 + ((time >> 8) & 0xFF) * 60.0 + (time & 0xFF);
}

DMYLong AbsoluteTimeToDate(double absoluteTime) { return DMYLongOf(cf::DateOfAbsoluteTime(absoluteTime)); }

TimeLong AbsoluteTimeToTime(double absoluteTime) { return TimeLongOfSeconds(SecondsOfDay(absoluteTime)); }

double DateToCFDate(DMYLong date) { return DateToAbsoluteTime(date); }

double CFDateFromYMD(int32_t year, int32_t month, int32_t day) { return cf::AbsoluteTimeOfDate({year, month, day}); }

// Answers kNoDate for a missing date and for a sum the calendar refuses. With weekend set, a
// result on a Saturday or Sunday moves to a working day.
DMYLong AddToDate(int32_t days, int32_t months, int32_t years, DMYLong date, bool weekend)
{
    if (date == kNoDate)
        return kNoDate;
    const std::optional<cf::GregorianDate> sum = cf::AddGregorianUnits(GregorianOf(date), days, months, years);
    if (!sum)
        return kNoDate;
    DMYLong result = DMYLongOf(*sum);
    if (weekend && IsWeekend(result)) {
        // One negative part is enough to move back to Friday: Saturday (6) shifts by -1, Sunday
        // (7) by -2. Otherwise the date moves on to Monday, by 2 or 1. The inner call passes false
        // for weekend, so it goes no deeper.
        const bool backwards = days < 0 || months < 0 || years < 0;
        const int16_t weekday = DayOfWeek(result);
        const int32_t shift = backwards ? 5 - weekday : 8 - weekday;
        result = AddToDate(shift, 0, 0, result, false);
    }
    return result;
}

TimeLong AddToTime(int16_t seconds, int16_t minutes, int16_t hours, TimeLong time)
{
    if (time == kNoTime)
        return kNoTime;
    // Only the time of day is kept, so the sum wraps at midnight: 23:30 plus 45 minutes is 0:15,
    // and 0:10 less 20 minutes is 23:50.
    const double moved = TimeToAbsoluteTime(time) + seconds + minutes * 60.0 + hours * 3600.0;
    return AbsoluteTimeToTime(moved);
}

// Positive when the second date is the later one. Equality is tested first, so two missing dates
// are 0 days apart; if just one is missing, the sign of kDaysToMissingDate tells which.
int32_t DaysBetween(DMYLong first, DMYLong second)
{
    if (first == second)
        return 0;
    if (first == kNoDate)
        return kDaysToMissingDate;
    if (second == kNoDate)
        return -kDaysToMissingDate;
    const double seconds = std::round(DateToAbsoluteTime(second)) - std::round(DateToAbsoluteTime(first));
    return static_cast<int32_t>(std::trunc(seconds / kSecondsPerDay));
}

// Monday is 1 and Sunday 7. A missing date gives 0, so IsWeekend is false for it.
int16_t DayOfWeek(DMYLong date)
{
    if (date == kNoDate)
        return 0;
    return static_cast<int16_t>(cf::DayOfWeek(GregorianOf(date)));
}

bool IsWeekend(DMYLong date) { return DayOfWeek(date) > 5; }

// Counts the days from Monday to Friday between the two dates, both ends included, less one; the
// result is negative when the first date is the later. Holidays are not considered.
int32_t WorkingDaysBetween(DMYLong first, DMYLong second)
{
    if (first == second)
        return 0;
    if (first == kNoDate || second == kNoDate)
        return DaysBetween(first, second);
    const DMYLong earlier = first < second ? first : second;
    const DMYLong later = first < second ? second : first;
    const int32_t e = DayOfWeek(earlier);
    const int32_t l = DayOfWeek(later);
    // The head counts working days from the earlier date to its Friday, the tail those from the
    // later date's Monday up to that date. A weekend day gives a head of 0 or a tail of 5.
    const int32_t head = std::max(0, 6 - e);
    const int32_t tail = std::min(5, l);
    const DMYLong mondayAfter = AddToDate(8 - e, 0, 0, earlier, false);
    const DMYLong mondayOfLater = AddToDate(1 - l, 0, 0, later, false);
    // Within one week the Mondays lie -7 days apart, which takes off the 5 days counted twice:
    // Wednesday to Friday is 3 - 5 + 5 - 1 = 2. Friday to the next Monday is 1 + 0 + 1 - 1 = 1.
    // Saturday to Sunday would come to -1, hence the lower bound of 0.
    const int32_t n = std::max(0, head + DaysBetween(mondayAfter, mondayOfLater) / 7 * 5 + tail - 1);
    return first < second ? n : -n;
}

namespace {

// A format with a single number simply ignores the second argument.
std::string FormatDigits(const char* format, int value, int value2 = 0)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value, value2);
    return text;
}

// StringToInteger reads empty text as 0, which the range then refuses.
bool IsDayText(std::string_view text)
{
    int16_t day = 0;
    return StringToInteger(text, day) && day >= 1 && day <= 31;
}

} // namespace

// Answers only the characters still to be added to a partly typed date, taking month and year from
// the reference; empty when nothing fits. With a reference in March 2024, "5" gives ".03.2024",
// "5." gives "03.2024", "5.0" gives "3.2024" and "5.3" gives ".2024".
std::string CompleteDateText(std::string_view typed, DMYLong reference)
{
    if (typed.empty() || typed.front() == '+' || typed.front() == '-')
        return {};
    std::vector<std::string_view> parts;
    // A trailing dot yields an empty last part, which is how "5." is told from "5" below.
    for (std::size_t start = 0;;) {
        const std::size_t dot = typed.find('.', start);
        parts.push_back(typed.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    if (parts.size() > 3)
        return {};
    const int month = (reference >> 8) & 0xFF;
    const int year = reference >> 16;

    if (parts.size() == 1) {
        if (parts[0].size() > 2 || !IsDayText(parts[0]))
            return {};
        return FormatDigits(".%.2d.%.4d", month, year);
    }
    if (!IsDayText(parts[0]))
        return {};
    int16_t typedMonth = 0;
    if (!StringToInteger(parts[1], typedMonth) || typedMonth > 12)
        return {};
    const std::string_view monthText = parts[1];
    if (parts.size() == 2) {
        if (monthText.empty())
            return FormatDigits("%.2d.%.4d", month, year);
        if (monthText == "0")
            // In October to December no one-digit month follows the 0.
            return month < 10 ? FormatDigits("%.1d.%.4d", month, year) : std::string();
        if (monthText.size() <= 2 && typedMonth >= 1)
            return FormatDigits(".%.4d", year);
        return {};
    }
    // A year of four characters is complete, so there is nothing left to add.
    if (typedMonth < 1 || parts[2].size() > 3)
        return {};
    const std::string yearText = FormatDigits("%.4d", year);
    // The typed digits must begin the reference year: for 2024, "5.3.20" is completed with "24",
    // while "5.3.19" gets nothing.
    if (yearText.compare(0, parts[2].size(), parts[2]) != 0)
        return {};
    return yearText.substr(parts[2].size());
}
