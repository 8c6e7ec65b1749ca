// Calendar dates and times of day packed into 32-bit values that compare as
// plain integers. This packed form is what crosses the interface between the
// application and the kernel and what the HBCI date and time elements hold.
//
//   date: year << 16 | month << 8 | day      (0 = no date)
//   time: hour << 16 | minute << 8 | second  (-1 = no time)
//
// Nothing here validates fields or throws: a date holds whatever it was given
// and the caller decides whether it is usable.
#pragma once

#include <cstdint>
#include <string_view>

#include "CStr255_AC.h"

struct SimpleDMYLong {
    uint8_t day = 0;
    uint8_t month = 0;
    int16_t year = 0;
};

struct SimpleTimeLong {
    uint8_t second = 0;
    uint8_t minute = 0;
    uint16_t hour = 0;
};

static_assert(sizeof(SimpleDMYLong) == 4 && sizeof(SimpleTimeLong) == 4);

// Result of reading "%2hu.%2hu.%4hu" (blanks before each number, at most two
// digits for day and month, four for the year, single points between them).
// Fields that were not read stay 0; a read number keeps its low 16 bits.
struct ScannedGermanDate {
    uint16_t day = 0;
    uint16_t month = 0;
    uint16_t year = 0;
    int fieldsRead = 0;
};

// Reads a German date text. Any bytes are accepted; reading stops at the first
// NUL, at the first character that does not fit the pattern, or after 255
// characters. Never fails: text without a leading number gives all zeros.
ScannedGermanDate ScanGermanDateText(std::string_view text);

// The classes live in namespace vodarur: the application's toolkit calls its
// packed int32 date and time DMYLong and TimeLong too, and a source that sees
// both headers names the kernel's classes vodarur::DMYLong and
// vodarur::TimeLong.
namespace vodarur {

class DMYLong : public SimpleDMYLong {
public:
    DMYLong() = default;
    DMYLong(int16_t year, uint8_t month, uint8_t day);
    // Two-digit years: with month and day not 0, 0-79 become 2000-2079 and
    // 80-99 become 1980-1999; every other year stays as given.
    DMYLong(unsigned char year, unsigned char month, unsigned char day);
    DMYLong(int32_t packed);
    DMYLong(const SimpleDMYLong& plain);
    // Parses a German date "DD.MM.YYYY" (see ScanGermanDateText): day and month
    // keep their low 8 bits, the year its 16 bits, unread fields stay 0, so
    // "1.2.2010" is 1 February 2010, "31.12.99" keeps the year 99, "abc" and
    // the empty text give the zero date.
    explicit DMYLong(const CStr255_AC& text);
    DMYLong(const DMYLong&) = default;
    DMYLong& operator=(const DMYLong&) = default;
    virtual ~DMYLong() = default;

    // "%.2u.%.2u.%.4u" of day, month, year.
    CStr255_AC AsGermanString() const;
    // "%.4u-%.2u-%.2u" of year, month, day.
    CStr255_AC AsISOString() const;

    int32_t GetLong() const;

    bool operator==(const DMYLong& other) const { return GetLong() == other.GetLong(); }
    bool operator!=(const DMYLong& other) const { return GetLong() != other.GetLong(); }
    bool operator<(const DMYLong& other) const { return GetLong() < other.GetLong(); }
    bool operator<=(const DMYLong& other) const { return GetLong() <= other.GetLong(); }
    bool operator>(const DMYLong& other) const { return GetLong() > other.GetLong(); }
    bool operator>=(const DMYLong& other) const { return GetLong() >= other.GetLong(); }
    int16_t Compare(const DMYLong& other) const;

    // Proleptic Gregorian arithmetic in GMT: years and months first (a day
    // beyond the end of the resulting month becomes its last day), then days.
    // Fields outside their ranges are carried over first (day 0 is the last
    // day of the month before). With workingDay a Saturday moves on to the
    // Monday, a Sunday too; public holidays are not considered.
    void AddGregorianUnits(int16_t days, int16_t months, int16_t years, bool workingDay);
    // Whole days from other to this date (this minus other).
    int64_t DaysBetween(const DMYLong& other) const;

    // Today in the system time zone (TZ is honoured on every call).
    static DMYLong Today();
    // Offset from GMT in seconds of the system time zone at this date and the
    // given time, both read as local time of that zone.
    double GetGMTOffset(const SimpleTimeLong& time) const;
};

class TimeLong : public SimpleTimeLong {
public:
    TimeLong() = default;
    TimeLong(unsigned char hour, unsigned char minute, unsigned char second);
    TimeLong(int32_t packed);
    TimeLong(const SimpleTimeLong& plain);
    TimeLong(const TimeLong&) = default;
    TimeLong& operator=(const TimeLong&) = default;
    virtual ~TimeLong() = default;

    // The current time of day in the system time zone, whole seconds.
    static TimeLong Now();
    // "%.2u:%.2u:%.2u" of hour, minute, second.
    CStr255_AC AsString() const;

    int32_t GetLong() const;

    bool operator==(const TimeLong& other) const { return GetLong() == other.GetLong(); }
    bool operator!=(const TimeLong& other) const { return GetLong() != other.GetLong(); }
    bool operator<(const TimeLong& other) const { return GetLong() < other.GetLong(); }
    bool operator<=(const TimeLong& other) const { return GetLong() <= other.GetLong(); }
    bool operator>(const TimeLong& other) const { return GetLong() > other.GetLong(); }
};

} // namespace vodarur
