/*
 * Checks date, time and number routines: calendar arithmetic, reading and writing German texts,
 * and completing a half-typed date. Where Python can work out the answer, a test writes its cases
 * as lines to a script's input and reads the answers back in the same order, so script and test
 * must agree on one answer line per case. The other tests hold their expected values in tables or
 * single checks. Out parameters often start at a value that no right answer has, which shows
 * whether a failed call clears them or leaves them alone. The number routines are initialised
 * once, before the first test runs.
 */
#include "UNumbers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramOutput.h"
#include "PythonScripts.h"

namespace {

// GoogleTest runs this before the first test, and a fatal failure here keeps the tests from
// running at all.
class NumbersEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(InitUNumbers()); }
};
// The variable exists only so that the registration happens during static initialisation, before
// the tests are started. GoogleTest takes ownership of the object and deletes it.
const auto* const kNumbersEnvironment = ::testing::AddGlobalTestEnvironment(new NumbersEnvironment);

// Set during static initialisation, so before InitUNumbers has run. The day is a Monday.
const DMYLong k10June2024 = MakeDMYLong(2024, 6, 10);

// ---- Calendar arithmetic against Python's date arithmetic -------------

constexpr const char* kRelativeDeltaScript = R"(
import sys
from datetime import date, timedelta
from dateutil.relativedelta import relativedelta
for line in sys.stdin:
    y, m, d, days, months, years, weekend = map(int, line.split())
    r = date(y, m, d) + relativedelta(years=years, months=months, days=days)
    if weekend and r.isoweekday() > 5:
        if days < 0 or months < 0 or years < 0:
            r -= timedelta(days=r.isoweekday() - 5)
        else:
            r += timedelta(days=8 - r.isoweekday())
    print(r.year, r.month, r.day, date(y, m, d).isoweekday())
)";

// Years and months are added first, the day is then clamped to the length of the month reached,
// and the days come last: 31 January 2023 plus one month and one day goes to 28 February and on to
// 1 March. With the weekend flag, a result on Saturday or Sunday moves back to Friday if any of
// the three amounts is negative, otherwise on to Monday.
TEST(Calendar, AddToDateMatchesRelativeDeltaOverRandomDatesAndAmounts)
{
    if (!PythonHasModule("dateutil"))
        GTEST_SKIP() << "python3-dateutil is not installed";
    // The fixed seed gives the same cases on every run with the same standard library, so a
    // failure can be repeated.
    std::mt19937 random(20240610);
    std::uniform_int_distribution<int> year(1600, 2400), month(1, 12), day(1, 31), days(-3000, 3000),
        months(-40, 40), years(-12, 12), coin(0, 1);
    // Filled from a braced list, whose random draws are evaluated left to right. Reordering the
    // fields together with their draws would change every case that follows.
    struct Case {
        DMYLong date;
        int days, months, years;
        bool weekend;
    };
    std::vector<Case> cases;
    std::ostringstream input;
    // Counts the cases kept, not the draws, so dates thrown out below do not reduce the 3000.
    while (cases.size() < 3000) {
        const int y = year(random), m = month(random), d = day(random);
        if (d > 28 && (m == 2 || d > 30) && coin(random) == 0)
            continue;
        std::tm check{};
        check.tm_year = 2000 - 1900;
        check.tm_mon = m - 1;
        check.tm_mday = d;
        // Day 31 of a 30-day month, 29 to 31 February: keep only real dates
        // (the leap test on the year itself).
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        const int lengths[12] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        if (d > lengths[m - 1])
            continue;
        // The ends of months are where the unit addition clamps: weight them.
        const Case c{MakeDMYLong(y, m, coin(random) != 0 ? d : lengths[m - 1]), days(random), months(random),
                     years(random), coin(random) != 0};
        cases.push_back(c);
        // A DMYLong holds the year above bit 16, the month in bits 8 to 15 and the day in the low
        // byte: 10 June 2024 is 0x07E8060A. Packed this way, dates also compare in calendar order.
        input << (c.date >> 16) << ' ' << ((c.date >> 8) & 0xFF) << ' ' << (c.date & 0xFF) << ' ' << c.days << ' '
              << c.months << ' ' << c.years << ' ' << (c.weekend ? 1 : 0) << '\n';
    }
    std::istringstream output(RunPythonScript(kRelativeDeltaScript, input.str()));
    for (const Case& c : cases) {
        int y = 0, m = 0, d = 0, weekday = 0;
        // Stops at the first missing answer, since every later case would otherwise be compared
        // with nothing.
        ASSERT_TRUE(output >> y >> m >> d >> weekday) << "Python gave no answer";
        EXPECT_EQ(AddToDate(c.days, c.months, c.years, c.date, c.weekend), MakeDMYLong(y, m, d))
            << DateToString(c.date) << " + " << c.days << "d " << c.months << "m " << c.years << "y"
            << (c.weekend ? " (weekend)" : "");
        // The script prints the weekday of the starting date, not of the result, counted from 1
        // for Monday to 7 for Sunday.
        EXPECT_EQ(DayOfWeek(c.date), weekday) << DateToString(c.date);
    }
}

// Counts the weekdays from the earlier to the later date with both ends included, takes one off
// but never goes below zero, and gives the result the direction's sign. Monday to the next Monday
// holds six weekdays and gives 5; Saturday to Monday holds one and gives 0.
constexpr const char* kDayDifferenceScript = R"(
import sys
from datetime import date, timedelta
for line in sys.stdin:
    y1, m1, d1, y2, m2, d2 = map(int, line.split())
    a, b = date(y1, m1, d1), date(y2, m2, d2)
    lo, hi = min(a, b), max(a, b)
    weekdays = sum(1 for n in range((hi - lo).days + 1) if (lo + timedelta(days=n)).isoweekday() <= 5)
    working = max(0, weekdays - 1)
    print((b - a).days, -working if b < a else working)
)";

TEST(Calendar, DaysAndWorkingDaysBetweenMatchPythonsDateArithmetic)
{
    std::mt19937 random(611);
    // Starting dates run from 1 January 1900 into January 2119, and the second date lies up to 400
    // days either side.
    std::uniform_int_distribution<int> start(0, 80000), span(-400, 400);
    std::vector<std::pair<DMYLong, DMYLong>> cases;
    std::ostringstream input;
    const DMYLong base = MakeDMYLong(1900, 1, 1);
    // Every third case takes the remainder by 8, which keeps its sign in C++, so its span lies
    // between -7 and 7 days.
    for (int i = 0; i < 2000; ++i) {
        // AddToDate only picks the dates here. Python receives the dates it returned, so the
        // comparison does not depend on its being right.
        const DMYLong first = AddToDate(start(random), 0, 0, base, false);
        // Short spans too, where both ends lie in one week.
        const DMYLong second = AddToDate(i % 3 == 0 ? span(random) % 8 : span(random), 0, 0, first, false);
        cases.emplace_back(first, second);
        input << (first >> 16) << ' ' << ((first >> 8) & 0xFF) << ' ' << (first & 0xFF) << ' ' << (second >> 16)
              << ' ' << ((second >> 8) & 0xFF) << ' ' << (second & 0xFF) << '\n';
    }
    std::istringstream output(RunPythonScript(kDayDifferenceScript, input.str()));
    for (const auto& [first, second] : cases) {
        int days = 0, working = 0;
        ASSERT_TRUE(output >> days >> working) << "Python gave no answer";
        EXPECT_EQ(DaysBetween(first, second), days) << DateToString(first) << " to " << DateToString(second);
        EXPECT_EQ(WorkingDaysBetween(first, second), working) << DateToString(first) << " to " << DateToString(second);
    }
}

// A date of 0 means no date. It counts as endlessly earlier than any real one, so the distance is
// the largest 32-bit number, positive when the start is missing and negative when the end is. Two
// missing dates are 0 apart.
TEST(Calendar, MissingDatesAndTheWeekendMoves)
{
    const DMYLong saturday = MakeDMYLong(2024, 6, 15);
    const DMYLong monday = MakeDMYLong(2024, 6, 17);
    EXPECT_EQ(DaysBetween(0, monday), 2147483647);
    EXPECT_EQ(DaysBetween(monday, 0), -2147483647);
    EXPECT_EQ(DaysBetween(0, 0), 0);
    EXPECT_EQ(WorkingDaysBetween(0, monday), 2147483647);
    EXPECT_EQ(WorkingDaysBetween(monday, 0), -2147483647);
    EXPECT_EQ(WorkingDaysBetween(saturday, monday), 0);
    EXPECT_EQ(WorkingDaysBetween(monday, MakeDMYLong(2024, 6, 24)), 5);
    EXPECT_EQ(WorkingDaysBetween(monday, MakeDMYLong(2024, 6, 21)), 4);
    // No date has no weekday: 0 lies outside 1 to 7, and so it is no weekend either.
    EXPECT_EQ(DayOfWeek(0), 0);
    EXPECT_FALSE(IsWeekend(0));
    EXPECT_TRUE(IsWeekend(saturday));
    // Adding to a missing date leaves it missing, even with the weekend move asked for.
    EXPECT_EQ(AddToDate(5, 0, 0, 0, true), 0);
    // Friday + 1 is a Saturday: on to Monday; Monday - 2 is a Saturday: back to Friday.
    EXPECT_EQ(AddToDate(1, 0, 0, MakeDMYLong(2024, 6, 14), true), monday);
    EXPECT_EQ(AddToDate(-2, 0, 0, monday, true), MakeDMYLong(2024, 6, 14));
    EXPECT_EQ(AddToDate(1, 0, 0, MakeDMYLong(2024, 6, 14), false), saturday);
    // Beyond the years a date holds there is no date.
    EXPECT_EQ(AddToDate(0, 0, 40000, monday, false), 0);
}

// A day is 86400 seconds, counted from midnight GMT on 1 January 2001, and days before that are
// negative.
TEST(Calendar, AbsoluteTimesCountFrom2001AtGMT)
{
    EXPECT_EQ(DateToAbsoluteTime(MakeDMYLong(2001, 1, 1)), 0.0);
    EXPECT_EQ(DateToAbsoluteTime(MakeDMYLong(2001, 1, 2)), 86400.0);
    EXPECT_EQ(DateToAbsoluteTime(MakeDMYLong(2000, 12, 31)), -86400.0);
    EXPECT_EQ(CFDateFromYMD(2024, 6, 10), DateToCFDate(k10June2024));
    // The date is cut down to the day, so a tenth of a second before midnight still belongs to 10
    // June.
    EXPECT_EQ(AbsoluteTimeToDate(DateToAbsoluteTime(k10June2024) + 86399.9), k10June2024);
    // Times, unlike dates, are rounded to the nearest second: 3661.6 is 1:01:01.6 and becomes
    // 1:01:02.
    EXPECT_EQ(AbsoluteTimeToTime(3661.6), MakeTimeLong(1, 1, 2));
    EXPECT_EQ(AbsoluteTimeToTime(-0.4), MakeTimeLong(0, 0, 0));
    // Rounds up to 86400, a full day, which must come out as midnight and not as hour 24.
    EXPECT_EQ(AbsoluteTimeToTime(86399.6), MakeTimeLong(0, 0, 0));
    EXPECT_EQ(TimeToAbsoluteTime(MakeTimeLong(23, 59, 59)), 86399.0);
}

TEST(Calendar, TodayAndNowAreTheLocalClocks)
{
    // The C library's local clock read before and after: ours must match one.
    const auto local = [] {
        const time_t now = time(nullptr);
        std::tm parts{};
        localtime_r(&now, &parts);
        return std::pair{MakeDMYLong(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                         MakeTimeLong(parts.tm_hour, parts.tm_min, 0)};
    };
    // Reading the clock on both sides of the calls lets the test pass when the minute or the day
    // changes in between.
    const auto before = local();
    const DMYLong today = Today();
    const TimeLong current = CurrentTime();
    const auto after = local();
    EXPECT_TRUE(today == before.first || today == after.first) << DateToString(today);
    // The low byte of a TimeLong holds the seconds. Clearing it leaves hour and minute, the form
    // in which the lambda returns its time.
    const TimeLong minute = current & ~0xFF;
    EXPECT_TRUE(minute == before.second || minute == after.second || (current & 0xFF) == 0) << TimeToString(current);
    EXPECT_LT(current & 0xFF, 60);
}

// ---- Texts ---------------------------------------------------------------

struct DateTextCase {
    const char* text;
    bool ok;
    DMYLong date;
};

// Two-digit years below 80 belong to the 2000s and the rest to the 1900s, so 79 is 2079 and 80 is
// 1980. An empty text is accepted and means no date, while years such as 999 and 0999 are refused.
TEST(DateTexts, StringToDateReadsLongAndTwoDigitYears)
{
    const DateTextCase cases[] = {
        {"", true, 0},
        {"01.02.2024", true, MakeDMYLong(2024, 2, 1)},
        {"1.2.24", true, MakeDMYLong(2024, 2, 1)},
        {"1.2.79", true, MakeDMYLong(2079, 2, 1)},
        {"1.2.80", true, MakeDMYLong(1980, 2, 1)},
        {"31.12.1999", true, MakeDMYLong(1999, 12, 31)},
        {"29.02.2024", true, MakeDMYLong(2024, 2, 29)},
        {"1.2.999", false, 0},
        {"1.2.0999", false, 0},
        {"29.02.2023", false, 0},
        {"32.01.2024", false, 0},
        {"1.13.2024", false, 0},
        {"01.02.2024x", false, 0},
        {"heute", false, 0},
    };
    for (const DateTextCase& c : cases) {
        // Starts at a value no row expects, so a refused text must be seen to set the date to 0.
        DMYLong date = 123;
        EXPECT_EQ(StringToDate(c.text, date), c.ok) << c.text;
        EXPECT_EQ(date, c.date) << c.text;
    }
}

TEST(DateTexts, FormatsAndTimes)
{
    EXPECT_EQ(DateToString(k10June2024), "10.06.2024");
    EXPECT_EQ(DateToShortString(MakeDMYLong(1985, 1, 2)), "02.01.85");
    EXPECT_EQ(DateToString(MakeDMYLong(1582, 10, 10)), "10.10.1582"); // Gregorian before its introduction too
    EXPECT_EQ(DateToString(0), "");
    EXPECT_EQ(FormatDateWithPattern("EEEE, d. MMMM yyyy", k10June2024), "Montag, 10. Juni 2024");
    EXPECT_EQ(FormatDateWithPattern("MMMM", MakeDMYLong(2024, 3, 1)), "M\x8Arz"); // Mac Roman ä
    // Without a formatter the result is an empty text, not a failure.
    EXPECT_EQ(FormatDate(nullptr, k10June2024), "");
    EXPECT_EQ(TimeToString(MakeTimeLong(7, 5, 3)), "07:05:03");
    // No time is -1, because 0 is midnight and therefore a real time.
    EXPECT_EQ(TimeToString(-1), "");
    // A ShortTime is the hour times 256 plus the minute, here 13 * 256 + 4 = 3332.
    EXPECT_EQ(ShortTimeToString(static_cast<ShortTime>(13 * 256 + 4)), "13:04");
    EXPECT_EQ(ShortTimeToString(-1), "");
    EXPECT_EQ(FormatTimeWithPattern("H 'Uhr' mm", MakeTimeLong(9, 30, 0)), "9 Uhr 30");

    TimeLong time = 0;
    EXPECT_TRUE(StringToTime("23:59:58", time));
    EXPECT_EQ(time, MakeTimeLong(23, 59, 58));
    // An empty text succeeds and yields no time, just as an empty date text yields no date.
    EXPECT_TRUE(StringToTime("", time));
    EXPECT_EQ(time, -1);
    // Set back to 0 so that the -1 below can only come from the refused call.
    time = 0;
    EXPECT_FALSE(StringToTime("25:00:00", time));
    EXPECT_EQ(time, -1);
    ShortTime shortTime = 0;
    EXPECT_TRUE(StringToShortTime("08:15", shortTime));
    EXPECT_EQ(shortTime, 8 * 256 + 15);
    EXPECT_FALSE(StringToShortTime("8:75", shortTime));
    EXPECT_EQ(shortTime, -1);
}

// Only the time of day is kept, so 25 hours after 10:00 is 11:00. The largest 16-bit amount, 32767
// seconds, is 9 * 3600 + 6 * 60 + 7, or 9:06:07. A missing time stays missing whatever is added.
TEST(DateTexts, AddToTimeWrapsRoundMidnight)
{
    const struct {
        int16_t seconds, minutes, hours;
        TimeLong from, to;
    } cases[] = {
        {0, 45, 0, MakeTimeLong(23, 30, 0), MakeTimeLong(0, 15, 0)},
        {0, -45, 0, MakeTimeLong(0, 15, 0), MakeTimeLong(23, 30, 0)},
        {1, 0, 0, MakeTimeLong(23, 59, 59), MakeTimeLong(0, 0, 0)},
        {0, 0, 25, MakeTimeLong(10, 0, 0), MakeTimeLong(11, 0, 0)},
        {32767, 0, 0, MakeTimeLong(0, 0, 0), MakeTimeLong(9, 6, 7)},
        {5, 5, 5, -1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AddToTime(c.seconds, c.minutes, c.hours, c.from), c.to) << c.from;
}

// A refused text leaves the variable as it was, here at 7, whereas an empty one succeeds and sets
// 0. Blanks on either side, a lone sign and an exponent are all refused.
TEST(NumberTexts, StringToLongintAndInteger)
{
    const struct {
        const char* text;
        bool ok;
        int32_t value;
    } longs[] = {
        {"", true, 0},          {"42", true, 42},       {"-17", true, -17},
        {"+8", true, 8},        {"12.5", false, 7},     {"2147483647", true, 2147483647},
        {"2147483648", false, 7}, {"1e3", false, 7},    {" 5", false, 7},
        {"-", false, 7},        {"+-5", false, 7},      {"5 ", false, 7},
    };
    for (const auto& c : longs) {
        int32_t value = 7;
        EXPECT_EQ(StringToLongint(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    // The range is the same on both sides of zero: -32768 is refused although an int16_t could
    // hold it.
    const struct {
        const char* text;
        bool ok;
        int16_t value;
    } shorts[] = {
        {"32767", true, 32767}, {"-32767", true, -32767}, {"-32768", false, 7}, {"32768", false, 7}, {"x", false, 7},
    };
    for (const auto& c : shorts) {
        int16_t value = 7;
        EXPECT_EQ(StringToInteger(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

// The pattern is written with a comma for groups and a point for decimals, but the texts follow
// German use, the other way round: 1.234 reads as one thousand two hundred and thirty-four. These
// readers set the value to 0 on failure, unlike StringToLongint, which leaves it alone.
TEST(NumberTexts, FormattedIntegersAndReals)
{
    const auto formatter = CreateNumberFormatter("#,##0.###");
    ASSERT_NE(formatter, nullptr);
    const struct {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"", true, 0},        {"1.234", true, 1234},  {"-12", true, -12},
        {"1234", true, 1234}, {"1,5", false, 0},      {"12a", false, 0},
        {"abc", false, 0},    {"3.000.000.000", false, 0},
    };
    for (const auto& c : cases) {
        int32_t value = 7;
        EXPECT_EQ(FormattedStringToInteger(c.text, formatter.get(), value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    int32_t value = 7;
    // A missing formatter counts as a failed reading and clears the value too.
    EXPECT_FALSE(FormattedStringToInteger("5", nullptr, value));
    EXPECT_EQ(value, 0);
    double real = 7;
    EXPECT_FALSE(StringToReal("5", nullptr, real));
    EXPECT_EQ(real, 0);
    EXPECT_TRUE(StringToReal("-1.234,25", formatter.get(), real));
    EXPECT_EQ(real, -1234.25);

    // Negative zero must lose its sign, or a text of -0 would appear.
    EXPECT_EQ(RealToString(formatter.get(), -0.0), "0");
    EXPECT_EQ(RealToString(formatter.get(), 0.0), "0");
    EXPECT_EQ(RealToString(formatter.get(), -2.5), "-2,5");
    EXPECT_EQ(RealToString(nullptr, 1.0), "");
    EXPECT_EQ(IntegerToFormattedString(-1234567, formatter.get()), "-1.234.567");
    EXPECT_EQ(IntegerToFormattedString(1, nullptr), "");
    EXPECT_EQ(CreateNumberFormatter("abc"), nullptr);
}

// Patterns and values as German users see them, against babel's CLDR
// formatting and reading of de_DE, in several process locales: neither
// side may depend on them.
constexpr const char* kBabelScript = R"(
import sys
from babel.numbers import format_decimal, parse_decimal, NumberFormatError
from decimal import Decimal
for line in sys.stdin:
    kind, pattern, text = line.rstrip('\n').split('\t')
    if kind == 'format':
        print(format_decimal(Decimal(text), format=pattern, locale='de_DE'))
    else:
        try:
            print(parse_decimal(text, locale='de_DE'))
        except NumberFormatError:
            print('-')
)";

TEST(NumberTexts, PatternsAgreeWithBabelInEveryProcessLocale)
{
    if (!PythonHasModule("babel"))
        GTEST_SKIP() << "python3-babel is not installed";
    // Covers grouping, fixed and optional decimals, a currency sign, a separate form for negative
    // numbers and leading zeros.
    const char* const patterns[] = {"#,##0.00", "#,##0", "0.###", "#,##0.00 \xDB", "#,##0.00;(#,##0.00)",
                                    "00000"};
    std::mt19937 random(99);
    std::uniform_int_distribution<long> cents(-100000000, 100000000);
    std::vector<std::pair<std::string, double>> formats;
    std::ostringstream input;
    for (const char* pattern : patterns) {
        for (int i = 0; i < 40; ++i) {
            // The first three values of each pattern are -1, 0 and 1. After that odd rounds draw
            // amounts up to a million either way, and even rounds divide by 1000 to stay within a
            // thousand.
            const long n = i < 3 ? (i - 1) * 100 : cents(random) / (i % 2 != 0 ? 1 : 1000);
            char decimal[32];
            std::snprintf(decimal, sizeof decimal, "%ld.%02ld", n / 100, labs(n % 100));
            // Between -99 and -1 cents the whole part n / 100 is 0 and the sign is lost: -50 would
            // be written as 0.50. This case writes the minus itself.
            if (n < 0 && n > -100)
                std::snprintf(decimal, sizeof decimal, "-0.%02ld", labs(n));
            formats.emplace_back(pattern, static_cast<double>(n) / 100);
            // babel takes the pattern in UTF-8; ours is Mac Roman (0xDB the euro sign).
            std::string utf8 = pattern;
            if (const auto euro = utf8.find('\xDB'); euro != std::string::npos)
                utf8.replace(euro, 1, "\u20AC");
            input << "format\t" << utf8 << '\t' << decimal << '\n';
        }
    }
    const char* const texts[] = {"1.234,56", "1234,5", "-12", "0,5", "12.345.678", "1.2.3", "-1.234,5",
                                 "1,2,3",    "abc",    "7,",  "1.000.000,001", "+3"};
    // These lines follow all the format lines, and the answers below are read in that order. The
    // script ignores the pattern here but needs the column, since it splits each line into three
    // fields.
    for (const char* text : texts)
        input << "parse\t#,##0.###\t" << text << '\n';
    // The script runs once, and the same answers then serve every process locale.
    const std::string output = RunPythonScript(kBabelScript, input.str());
    ASSERT_FALSE(output.empty()) << "babel gave no answer";

    const char* const locales[] = {"C", "en_US.UTF-8", "de_DE.UTF-8"};
    // Copied into a string because the text setlocale returns may be overwritten by the next call.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : locales) {
        // setlocale returns null for a locale that is not installed and leaves the current one in
        // force, so the round would only repeat the previous one.
        if (std::setlocale(LC_ALL, locale) == nullptr) {
            std::printf("process locale %s is not installed; left out\n", locale);
            continue;
        }
        // Reads the answers from the start again for each locale.
        std::istringstream lines(output);
        std::string expected;
        for (const auto& [pattern, value] : formats) {
            ASSERT_TRUE(std::getline(lines, expected));
            // babel writes UTF-8; the euro sign is 0xDB in Mac Roman.
            if (const auto euro = expected.find("\u20AC"); euro != std::string::npos)
                expected.replace(euro, 3, "\xDB");
            EXPECT_EQ(RealToString(CreateNumberFormatter(pattern).get(), value), expected)
                << locale << ' ' << pattern << ' ' << value;
        }
        const auto reader = CreateNumberFormatter("#,##0.###");
        for (const char* text : texts) {
            ASSERT_TRUE(std::getline(lines, expected));
            double value = 0;
            const bool ok = StringToReal(text, reader.get(), value);
            // The script prints a lone minus where babel refuses the text; a negative number
            // always has digits after it.
            if (expected == "-") {
                EXPECT_FALSE(ok) << locale << ' ' << text;
            } else {
                EXPECT_TRUE(ok) << locale << ' ' << text;
                double truth = 0;
                // from_chars ignores the process locale. strtod would expect a decimal comma under
                // de_DE and stop at the point.
                std::from_chars(expected.data(), expected.data() + expected.size(), truth);
                EXPECT_EQ(value, truth) << locale << ' ' << text;
            }
        }
    }
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_ALL, previous.c_str());
}

// The completion is only the text to append, not the whole date: 15.06.2 gives 024. A missing
// month and year come from the reference date, padded to two and four digits. Nothing is offered
// when the typed part cannot begin a date or does not fit the reference, as with 15.06.19 against
// 2024.
TEST(DateCompletion, CompletesTheTypedPartOnTenthOfJune2024)
{
    // The reference date is passed in, so the results do not depend on the day the test runs. With
    // 15.0 the month has been begun with a zero, and May can finish it as 05, which leaves 5.2024
    // to add.
    const struct {
        const char* typed;
        DMYLong reference;
        const char* completion;
    } cases[] = {
        {"7", k10June2024, ".06.2024"},
        {"15.", k10June2024, "06.2024"},
        {"15.1", k10June2024, ".2024"},
        {"15.12", k10June2024, ".2024"},
        {"15.06.20", k10June2024, "24"},
        {"15.06.", k10June2024, "2024"},
        {"15.06.2", k10June2024, "024"},
        {"15.06.19", k10June2024, ""},
        {"15.06.2024", k10June2024, ""},
        {"123", k10June2024, ""},
        {"", k10June2024, ""},
        {"-5", k10June2024, ""},
        {"+5", k10June2024, ""},
        {"32", k10June2024, ""},
        {"0", k10June2024, ""},
        {"15.13", k10June2024, ""},
        {"15.123", k10June2024, ""},
        {"15..2", k10June2024, ""},
        {"1.2.3.4", k10June2024, ""},
        {"x.", k10June2024, ""},
        {"15.0", MakeDMYLong(2024, 5, 3), "5.2024"},
        {"15.0", MakeDMYLong(2024, 10, 3), ""}, // no month 010
        {"15.0", MakeDMYLong(2024, 12, 3), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompleteDateText(c.typed, c.reference), c.completion) << c.typed;
}

} // namespace
