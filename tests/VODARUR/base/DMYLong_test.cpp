/*
 * Checks packed dates and times against fixed numbers, the C library's sscanf and gmtime_r, and a
 * data file of Gregorian results. Two helpers build a date from plain ints and turn a short string
 * into a std::string, so that the cases stay short and failures print readable text. The time zone
 * is state of the whole process: tests that depend on it set TZ through a guard object, whose
 * destructor puts the old setting back before the next zone or test runs. Checks against the
 * running clock read the time before and after the call and accept the span between.
 */
#include "DMYLong.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

using vodarur::DMYLong;
using vodarur::TimeLong;

namespace DMYLong_test {

namespace {

// The cast of the year to 16 bits picks the constructor that keeps the year as given, so Date(99,
// 12, 31) stays in the year 99. With a uint8_t year the two-digit rule would apply instead.
DMYLong Date(int year, int month, int day)
{
    return DMYLong(static_cast<int16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day));
}

std::string Text(const CStr255_AC& s)
{
    return std::string(s.View());
}

// Sets TZ for the lifetime of the object and restores it afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may not survive a change of the environment.
        if (const char* old = std::getenv("TZ")) {
            fHadOld = true;
            fOld = old;
        }
        setenv("TZ", zone, 1);
        // The C library reads TZ again here; setenv alone need not reach its zone data.
        tzset();
    }
    ~ScopedTimeZone()
    {
        // A TZ that was unset has to be removed again, since an empty TZ is a setting of its own
        // and not the same as none.
        if (fHadOld)
            setenv("TZ", fOld.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool fHadOld = false;
    std::string fOld;
};

} // namespace

TEST(DMYLong, PackedLayoutAndConstructors)
{
    // The year sits above bit 16, the month in bits 8 to 15 and the day in the low byte: 2010 *
    // 65536 + 2 * 256 + 1 = 131727873.
    EXPECT_EQ(Date(2010, 2, 1).GetLong(), 131727873);
    EXPECT_EQ(DMYLong(131727873), Date(2010, 2, 1));
    EXPECT_EQ(DMYLong().GetLong(), 0);

    SimpleDMYLong plain;
    plain.day = 1;
    plain.month = 2;
    plain.year = 2010;
    EXPECT_EQ(DMYLong(plain).GetLong(), 131727873);

    // Two-digit years, and the year that stays because a field is 0.
    EXPECT_EQ(DMYLong(uint8_t{5}, uint8_t{1}, uint8_t{1}).year, 2005);
    // Two-digit years fall into either century: 79 becomes 2079 and 85 becomes 1985. A value of
    // 200 has three digits and is kept.
    EXPECT_EQ(DMYLong(uint8_t{79}, uint8_t{1}, uint8_t{1}).year, 2079);
    EXPECT_EQ(DMYLong(uint8_t{85}, uint8_t{1}, uint8_t{1}).year, 1985);
    EXPECT_EQ(DMYLong(uint8_t{5}, uint8_t{0}, uint8_t{1}).year, 5);
    EXPECT_EQ(DMYLong(uint8_t{5}, uint8_t{1}, uint8_t{0}).year, 5);
    EXPECT_EQ(DMYLong(uint8_t{200}, uint8_t{1}, uint8_t{1}).year, 200);
}

TEST(DMYLong, ParsesGermanDateText)
{
    struct Case {
        const char* text;
        int32_t packed;
    };
    // Text keeps a short year as it stands, so "31.12.99" gives the year 99, unlike the
    // constructor from three bytes. Fields that the reading does not reach stay 0, and a sign
    // counts towards the width, which is why "+999" fills the four places of the year.
    const Case cases[] = {
        {"01.02.2010", 131727873},
        {"1.2.2010", 131727873},
        {" 1. 2. 2010", 131727873},          // blanks before each number
        {"01.02.2010 trailing", 131727873},  // the rest is ignored
        {"01.02.20101", 131727873},          // the year takes four digits
        {"abc", 0},
        {"", 0},
        {"12.05", (0 << 16) | (5 << 8) | 12},
        {"12", 12},
        {"31.12.99", (99 << 16) | (12 << 8) | 31},
        {"123.4.2010", 12},                  // a third day digit ends the reading
        {"1 .2.2010", 1},                    // no blank before a point
        {"1..2010", 1},
        {"+1.+2.+999", (999 << 16) | (2 << 8) | 1},
        {"-1.2.2010", (2010 << 16) | (2 << 8) | 0xFF}, // wraps, low byte kept
        {"99.99.9999", (9999 << 16) | (99 << 8) | 99},
        {"1.2.-1", static_cast<int32_t>(0xFFFF0201u)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DMYLong(CStr255_AC(c.text)).GetLong(), c.packed) << "'" << c.text << "'";

        // The C library's scanf is the independent reading of the same pattern.
        unsigned short d = 0, m = 0, y = 0;
        // The number of fields read is not needed: d, m and y start at 0, so a field that sscanf
        // never reaches counts as 0, just as the parser is expected to leave it.
        std::sscanf(c.text, "%2hu.%2hu.%4hu", &d, &m, &y);
        // Day and month lose their high byte before packing. "-1" is read as 65535 and leaves 0xFF
        // for the day, while a year of -1 keeps all 16 bits.
        const int32_t byScanf = static_cast<int32_t>(uint32_t{y} << 16 | uint32_t{static_cast<uint8_t>(m)} << 8 |
                                                     static_cast<uint8_t>(d));
        EXPECT_EQ(byScanf, c.packed) << "scanf of '" << c.text << "'";
    }

    // A NUL inside the short string ends the text as in a C string.
    const unsigned char withNul[] = {6, '1', '.', '2', 0, '.', '9'};
    EXPECT_EQ(DMYLong(CStr255_AC(withNul)).GetLong(), (2 << 8) | 1);
}

TEST(DMYLong, FormatsAndCompares)
{
    EXPECT_EQ(Text(Date(2010, 2, 1).AsGermanString()), "01.02.2010");
    EXPECT_EQ(Text(Date(2010, 2, 1).AsISOString()), "2010-02-01");
    EXPECT_EQ(Text(DMYLong().AsGermanString()), "00.00.0000");
    EXPECT_EQ(Text(DMYLong().AsISOString()), "0000-00-00");
    EXPECT_EQ(Text(Date(99, 12, 31).AsGermanString()), "31.12.0099");

    // The year outweighs month and day, so 31.12.2009 comes before 1.1.2010 although its day and
    // month are larger.
    EXPECT_LT(Date(2009, 12, 31), Date(2010, 1, 1));
    EXPECT_GT(Date(1, 1, 1), DMYLong());
    EXPECT_EQ(Date(2009, 12, 31).Compare(Date(2010, 1, 1)), -1);
    EXPECT_EQ(Date(2010, 1, 1).Compare(Date(2010, 1, 1)), 0);
    EXPECT_EQ(Date(2010, 1, 2).Compare(Date(2010, 1, 1)), 1);
    EXPECT_GE(Date(2010, 1, 1), Date(2010, 1, 1));
    EXPECT_NE(Date(2010, 1, 1), Date(2010, 1, 2));
}

TEST(DMYLong, GregorianArithmeticMatchesPythonDatetime)
{
    const std::string path = std::string(ZENTAVO_TEST_DATA_DIR) + "/gregorian_reference.txt";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    int adds = 0;
    int diffs = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "add") {
            // An "add" line holds the start date, the days, months and years to add, the working
            // day flag and the resulting date, in this order.
            int y, m, d, days, months, years, working, ry, rm, rd;
            fields >> y >> m >> d >> days >> months >> years >> working >> ry >> rm >> rd;
            DMYLong date = Date(y, m, d);
            date.AddGregorianUnits(static_cast<int16_t>(days), static_cast<int16_t>(months),
                                   static_cast<int16_t>(years), working != 0);
            EXPECT_EQ(date, Date(ry, rm, rd)) << line;
            ++adds;
        } else if (kind == "diff") {
            int y1, m1, d1, y2, m2, d2;
            long long expected;
            fields >> y1 >> m1 >> d1 >> y2 >> m2 >> d2 >> expected;
            // The result counts from the argument to the object, so it is positive when the object
            // is the later date.
            EXPECT_EQ(Date(y1, m1, d1).DaysBetween(Date(y2, m2, d2)), expected) << line;
            ++diffs;
        }
    }
    // Without these counts a shortened data file, or one whose lines start with other words, would
    // pass with few checks or none.
    EXPECT_EQ(adds, 1500);
    EXPECT_EQ(diffs, 1000);
}

TEST(DMYLong, WorkingDayShiftAndDayCounts)
{
    struct Case {
        DMYLong from;
        int16_t days, months, years;
        bool workingDay;
        DMYLong expected;
    };
    // Month ends and impossible days are treated differently. One month after 31.1.2010 clamps to
    // 28.2., while a start of 31.2.2010 carries its three surplus days on to 3.3.2010.
    const Case cases[] = {
        {Date(2010, 1, 1), 1, 0, 0, true, Date(2010, 1, 4)},    // Friday + 1 -> Monday
        {Date(2010, 1, 1), 1, 0, 0, false, Date(2010, 1, 2)},   // Saturday without the shift
        {Date(2010, 1, 3), 0, 0, 0, true, Date(2010, 1, 4)},    // Sunday + 0 -> Monday
        {Date(2010, 1, 4), 0, 0, 0, true, Date(2010, 1, 4)},    // a Monday stays
        {Date(2009, 12, 31), 1, 0, 0, true, Date(2010, 1, 1)},  // over the year end onto a Friday
        {Date(2012, 2, 28), 1, 0, 0, false, Date(2012, 2, 29)}, // leap day
        {Date(2000, 2, 29), 0, 0, 1, false, Date(2001, 2, 28)}, // leap day plus a year
        {Date(2010, 1, 31), 0, 1, 0, false, Date(2010, 2, 28)}, // month end clamps
        {Date(2010, 3, 31), 0, -1, 0, false, Date(2010, 2, 28)},
        {Date(2010, 1, 15), 0, -13, 0, false, Date(2008, 12, 15)},
        {Date(2010, 2, 31), 0, 0, 0, false, Date(2010, 3, 3)},  // overflowing day carried
        {Date(2010, 3, 0), 0, 0, 0, false, Date(2010, 2, 28)},  // day 0 = last of previous month
    };
    for (const Case& c : cases) {
        DMYLong date = c.from;
        date.AddGregorianUnits(c.days, c.months, c.years, c.workingDay);
        EXPECT_EQ(date, c.expected) << Text(c.from.AsGermanString()) << " +" << c.days << "d " << c.months << "m "
                                    << c.years << "y -> " << Text(date.AsGermanString());
    }

    EXPECT_EQ(Date(2012, 3, 1).DaysBetween(Date(2012, 2, 28)), 2);
    EXPECT_EQ(Date(2012, 2, 28).DaysBetween(Date(2012, 3, 1)), -2);
    EXPECT_EQ(Date(2010, 1, 1).DaysBetween(Date(2010, 1, 1)), 0);
}

TEST(DMYLong, TodayAndOffsetFollowTheSystemTimeZone)
{
    // Far east of GMT the local date is a day ahead for half of every day, so
    // the date must come from the zone and not from GMT.
    // Both zones keep one offset all year (+14:00 and -11:00).
    struct Zone {
        const char* name;
        long offset;
    };
    for (const Zone& z : {Zone{"UTC", 0}, Zone{"Pacific/Kiritimati", 14 * 3600}, Zone{"Pacific/Pago_Pago", -11 * 3600}}) {
        ScopedTimeZone zone(z.name);
        // Adding the offset to the clock and splitting the sum with gmtime_r gives the local date
        // without the zone data under test. Midnight may pass between the two readings, so either
        // date is accepted.
        const time_t before = time(nullptr) + z.offset;
        const DMYLong today = DMYLong::Today();
        const time_t after = time(nullptr) + z.offset;
        struct tm a{}, b{};
        gmtime_r(&before, &a);
        gmtime_r(&after, &b);
        EXPECT_TRUE(today == Date(a.tm_year + 1900, a.tm_mon + 1, a.tm_mday) ||
                    today == Date(b.tm_year + 1900, b.tm_mon + 1, b.tm_mday))
            << z.name << " " << Text(today.AsGermanString());
    }
    {
        ScopedTimeZone zone("Europe/Berlin");
        // The offset is in seconds, positive east of GMT, and includes summer time: one hour in
        // January, two in July.
        EXPECT_EQ(Date(2010, 1, 15).GetGMTOffset(TimeLong(12, 0, 0)), 3600.0);
        EXPECT_EQ(Date(2010, 7, 15).GetGMTOffset(TimeLong(12, 0, 0)), 7200.0);
    }
    {
        ScopedTimeZone zone("UTC");
        EXPECT_EQ(Date(2010, 7, 15).GetGMTOffset(TimeLong(12, 0, 0)), 0.0);
    }
}

TEST(TimeLong, PackedLayoutFormattingAndNow)
{
    EXPECT_EQ(Text(TimeLong(9, 5, 3).AsString()), "09:05:03");
    // 23 * 65536 + 59 * 256 + 59 = 1522491, so the hour has the upper 16 bits.
    const TimeLong late(1522491);
    EXPECT_EQ(late.hour, 23);
    EXPECT_EQ(late.minute, 59);
    EXPECT_EQ(late.second, 59);
    EXPECT_EQ(TimeLong(23, 59, 59).GetLong(), 1522491);
    EXPECT_EQ(TimeLong().GetLong(), 0);

    // -1 is the "no time" value: all bits set, and it survives the round trip.
    const TimeLong none(-1);
    EXPECT_EQ(none.hour, 0xFFFF);
    EXPECT_EQ(none.GetLong(), -1);

    EXPECT_LT(TimeLong(9, 5, 3), TimeLong(9, 5, 4));
    EXPECT_GT(TimeLong(10, 0, 0), TimeLong(9, 59, 59));
    EXPECT_NE(TimeLong(10, 0, 0), TimeLong());

    ScopedTimeZone zone("UTC");
    const time_t before = time(nullptr);
    const TimeLong now = TimeLong::Now();
    const time_t after = time(nullptr);
    const int seconds = now.hour * 3600 + now.minute * 60 + now.second;
    const int lo = static_cast<int>(before % 86400);
    const int hi = static_cast<int>(after % 86400);
    // When midnight falls between the readings, lo is larger than hi and the range means nothing,
    // so the check is left out.
    if (lo <= hi) {
        EXPECT_GE(seconds, lo);
        EXPECT_LE(seconds, hi);
    }
}

}  // namespace DMYLong_test
