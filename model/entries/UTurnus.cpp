/*
 * Moves dates by schedule periods: a code is turned into days, months or years plus an optional
 * day of the month, that day is put into the start date, and the period times n is added. Dates
 * are packed integers with the year above bit 16, the month in the next byte and the day in the
 * lowest; 0 is no date.
 */
#include "UTurnus.h"

namespace {

int32_t TageImMonat(int32_t year, int32_t month) {
    static constexpr int32_t kTage[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0))
        return 29;
    return kTage[month - 1];
}

// One period of a schedule code: days, months, years and the day of the
// month it puts into the start date (0: the start date stays as it is).
struct Periode {
    int32_t days = 0;
    int32_t months = 0;
    int32_t years = 0;
    int32_t day = 0;
};

constexpr int32_t kLetzterTag = 31;

Periode PeriodeVon(int16_t code) {
    if (code >= 1 && code <= 31)
        return {0, 1, 0, code};
    if (code >= 50 && code <= 80)
        return {0, 2, 0, code - 49};
    if (code >= 100 && code <= 130)
        return {0, 3, 0, code - 99};
    if (code >= 131 && code <= 161)
        return {0, 6, 0, code - 130};
    if (code >= 162 && code <= 192)
        return {0, 0, 1, code - 161};
    switch (code) {
    case 32:
        return {0, 1, 0, kLetzterTag};
    case 40:
        return {7, 0, 0, 0};
    case 41:
        return {14, 0, 0, 0};
    case 81:
        return {0, 2, 0, kLetzterTag};
    case 90:
        return {0, 3, 0, kLetzterTag};
    case 91:
        return {0, 6, 0, kLetzterTag};
    case 92:
        return {0, 0, 1, kLetzterTag};
    default:
        return {0, 1, 0, 0};
    }
}

} // namespace

DMYLong AddPeriodToDate(int32_t days, int32_t months, int32_t years, DMYLong date) {
    if (date == 0)
        return 0;
    if (days != 0)
        return AddToDate(days, months, years, date, false);
    const int32_t year = date >> 16;
    const int32_t month = (date >> 8) & 0xFF;
    int32_t day = date & 0xFF;
    // Months counted from year 0, so that a step back across years divides
    // without a negative remainder.
    const int64_t total = int64_t{year} * 12 + (month - 1) + months + int64_t{years} * 12;
    // Year 0 and years above 32767 give 0, no date.
    if (total < 12 || total >= int64_t{32768} * 12)
        return 0;
    const auto targetYear = static_cast<int32_t>(total / 12);
    const auto targetMonth = static_cast<int32_t>(total % 12) + 1;
    if (day < 1)
        day = 1;
    // 31 January 2023 plus one month: total 24277 gives year 2023 and month 2, so day 31 is
    // lowered to 28.
    const int32_t last = TageImMonat(targetYear, targetMonth);
    if (day > last)
        day = last;
    return MakeDMYLong(targetYear, targetMonth, day);
}

void AddTurnusToDate(int16_t n, int16_t code, DMYLong& date, DMYLong start) {
    if (start == 0)
        start = Today();
    const Periode period = PeriodeVon(code);
    // The day need not exist in the start month, such as 31 in April; AddPeriodToDate lowers it
    // after the move.
    if (period.day != 0)
        start = (start & ~0xFF) | period.day;
    // One move by n periods keeps the wanted day: code 31 from January gives 31 March for n = 2,
    // not 28.
    date = AddPeriodToDate(period.days * n, period.months * n, period.years * n, start);
}
