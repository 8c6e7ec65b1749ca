// Schedule arithmetic of repeating and scheduled orders: dates moved by a
// number of periods of a schedule code.
#pragma once

#include <cstdint>

#include "UNumbers.h"

// The date moved by days, months and years. With days not 0 the three go
// to AddToDate (no weekend move). With days 0 the months and years are
// added to the first of the date's month and the date's own day is taken,
// lowered one by one until it lies in the target month. 0 stays 0.
DMYLong AddPeriodToDate(int32_t days, int32_t months, int32_t years, DMYLong date);

// The start date moved on by n periods of the schedule code (back for a
// negative n); a start of 0 means today. Codes naming a day of the month
// (1-31, 50-80, 100-192) or its last day (32, 81, 90, 91, 92) put that day
// into the start date first; 40 and 41 are 7 and 14 days; any other code
// is one month on the start date's own day.
void AddTurnusToDate(int16_t n, int16_t code, DMYLong& date, DMYLong start);
