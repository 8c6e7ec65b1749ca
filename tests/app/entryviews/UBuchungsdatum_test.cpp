// Booking dates with and without a year, completed against a fixed today.
#include <gtest/gtest.h>

#include "UBuchungsdatum.h"

namespace buchungsdatum_test {
namespace {

struct Row {
    DMYLong today;
    const char* text;
    bool ok;
    DMYLong date;
    bool yearAdded;
};

TEST(CompleteBookingDate, TextsWithAndWithoutYear)
{
    const Row rows[] = {
        {MakeDMYLong(2017, 3, 1), "01.02.2017", true, MakeDMYLong(2017, 2, 1), false},
        {MakeDMYLong(2017, 3, 1), "1.2.17", true, MakeDMYLong(2017, 2, 1), false},
        {MakeDMYLong(2017, 3, 1), "1.2.", true, MakeDMYLong(2017, 2, 1), true},
        {MakeDMYLong(2017, 3, 1), "01.02", true, MakeDMYLong(2017, 2, 1), true},
        // At most 60 days ahead: 30 April is 60 days after 1 March, 1 May
        // is not and so lies in the year before.
        {MakeDMYLong(2017, 3, 1), "30.04.", true, MakeDMYLong(2017, 4, 30), true},
        {MakeDMYLong(2017, 3, 1), "01.05.", true, MakeDMYLong(2016, 5, 1), true},
        // Late in December a January date belongs to the next year.
        {MakeDMYLong(2017, 12, 28), "03.01.", true, MakeDMYLong(2018, 1, 3), true},
        {MakeDMYLong(2017, 12, 28), "27.12.", true, MakeDMYLong(2017, 12, 27), true},
        // A day beyond the month's end is lowered.
        {MakeDMYLong(2017, 3, 1), "31.04.2016", true, MakeDMYLong(2016, 4, 30), false},
        {MakeDMYLong(2017, 3, 1), "30.02.2016", true, MakeDMYLong(2016, 2, 29), false},
        // 29 February without year: the latest leap year up to this one.
        {MakeDMYLong(2017, 3, 1), "29.02", true, MakeDMYLong(2016, 2, 29), true},
        {MakeDMYLong(2016, 1, 10), "29.02.", true, MakeDMYLong(2016, 2, 29), true},
        {MakeDMYLong(2017, 3, 1), "", false, 0, false},
        {MakeDMYLong(2017, 3, 1), "1.13.2017", false, 0, false},
        {MakeDMYLong(2017, 3, 1), "02.92", false, 0, false},
        {MakeDMYLong(2017, 3, 1), "31.00.", false, 0, false},
        {MakeDMYLong(2017, 3, 1), "0.1.2017", false, 0, false},
        {MakeDMYLong(2017, 3, 1), "1.2.201", false, 0, false},
        {MakeDMYLong(2017, 3, 1), "AB.CD", false, 0, false},
        {MakeDMYLong(2017, 3, 1), "12345", false, 0, false},
        {MakeDMYLong(2017, 3, 1), "1.2.2017x", false, 0, false},
    };
    for (const Row& r : rows) {
        SetTodayForTesting([&] { return r.today; });
        DMYLong date = -1;
        bool added = true;
        EXPECT_EQ(CompleteBookingDate(r.text, date, added), r.ok) << r.text;
        EXPECT_EQ(date, r.date) << r.text;
        EXPECT_EQ(added, r.yearAdded) << r.text;
    }
    SetTodayForTesting({});
}

} // namespace
} // namespace buchungsdatum_test
