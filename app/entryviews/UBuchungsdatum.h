// Booking dates as banks write them: "dd.MM.yyyy", "dd.MM.yy" or without a
// year at all ("dd.MM", "dd.MM."), the year then taken from today.
#pragma once

#include <string_view>

#include "UNumbers.h"

// The date of the text. A text without year gets this year, or the next or
// the previous one so that the date lies at most 60 days after today (the
// later year when both this and next year qualify); "29.02" without year
// gets the latest year up to this one that has that day. A day beyond its
// month's end is lowered until the date exists (31.04. is the 30th).
// `yearAdded` tells whether the year came from today. An empty text or one
// that is no date answers false with date 0.
bool CompleteBookingDate(std::string_view text, DMYLong& date, bool& yearAdded);
