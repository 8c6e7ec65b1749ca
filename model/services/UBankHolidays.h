// The 13 holidays per year that count for German banks, with the days on
// which the euro interbank payment system is closed marked among them. A
// window of 21 years around the year of the program's start is kept once
// computed; other years are computed for each question.
#pragma once

#include <array>
#include <cstdint>

#include "UNumbers.h"

struct BankHoliday {
    DMYLong date = kNoDate;
    uint8_t onWeekend = 0; // 1 on a Saturday or Sunday
    uint8_t closing = 0;   // 1 when the interbank payment system is closed
};

// In this order: New Year's Day, Good Friday, Easter Sunday, Easter Monday,
// Labour Day, Ascension Day, Whit Sunday, Whit Monday, Day of German Unity,
// Christmas Eve, Christmas Day, Boxing Day, New Year's Eve.
using BankHolidayTable = std::array<BankHoliday, 13>;

inline constexpr int32_t kBankHolidayWindow = 10;

// Empties the window and centres it on the year of today.
void InitBankHolidays();
// The window's table of the year, filled on first use; nil for a year more
// than 10 years from the window's centre.
const BankHolidayTable* GetBankHolidayTable(int16_t year);
void ComputeBankHolidays(int16_t year, BankHolidayTable& table);
// Gregorian Easter Sunday (Gauss's rule in Lichtenberg's form).
void EasterSunday(int16_t year, DMYLong& date);
// Whether the interbank payment system is closed on the date.
bool IsBankHoliday(DMYLong date);
// The holidays between the two dates, both included, each date once;
// negative when `to` comes before `from`. `skipWeekend` leaves out those on
// a Saturday or Sunday, `closingOnly` those on which the payment system is
// open.
int32_t CountBankHolidays(bool skipWeekend, bool closingOnly, DMYLong from, DMYLong to);
