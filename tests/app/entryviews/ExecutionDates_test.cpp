// The execution-date check of scheduled orders against the bank's lead
// times, over every first date of 2024 to 2026, compared with a Python
// model of its own: the German bank holidays from dateutil's Easter, bank
// business days counted day by day, and the planning rules written out
// anew. The dates are taken, or the alert is queued with its three texts;
// a fitting date that is no business day moves only when the order does
// not repeat.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <sstream>
#include <string>

#include "BankFeiertageModell.h"
#include "PythonScripts.h"
#include "UBankHolidays.h"
#include "UKontoeintragView.h"
#include "UNumbers.h"

namespace executiondatestest {

std::string Iso(DMYLong date) {
    if (date == 0)
        return "0";
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date >> 16, (date >> 8) & 0xFF, date & 0xFF);
    return text;
}

const std::string kPlanModel = std::string(kPythonBankFeiertage) + R"PY(
BIG = 2147483647
def works(d, closing_only):
    if d.weekday() > 4: return False
    return d not in (closing_days(d.year) if closing_only else all_holidays(d.year))
# Weekdays and holidays on weekdays counted from a fixed start, so that a
# distance is a difference. The count takes the weekdays after the start up
# to the end, less the holidays on weekdays from the start itself to the
# end: a holiday on the first day counts against the distance, as the
# entries' bank-day arithmetic has it.
origin = datetime.date(2019, 1, 1)
weekdays = [0]
off = {True: [0], False: [0]}
for k in range(1, 4400):
    d = origin + k * day
    weekdays.append(weekdays[-1] + (d.weekday() < 5))
    for flag in (True, False):
        off[flag].append(off[flag][-1] + (d.weekday() < 5 and not works(d, flag)))
def business_between(closing_only, start, end):
    if end == start: return 0
    lo, hi = sorted(((start - origin).days, (end - origin).days))
    n = weekdays[hi] - weekdays[lo] - (off[closing_only][hi] - off[closing_only][lo - 1])
    return n if end > start else -n
def off_weekend(d, backwards):
    while d.weekday() > 4: d += -day if backwards else day
    return d
def bounded(n, unbounded):
    return unbounded if n == BIG else max(n, 0)
def earliest(n, debit, d):
    n = bounded(n, 365); r = off_weekend(d + n * day, n < 0)
    while debit and business_between(True, d, r) < n: r += day
    return r
def latest_first(n, debit, d):
    n = bounded(n, 365); r = off_weekend(d - n * day, n > 0)
    while debit and business_between(False, r, d) < n: r -= day
    return r
def latest_allowed(n, debit, d):
    n = bounded(n, 730); r = off_weekend(d + (1 - n) * day, 1 - n < 0)
    while debit and business_between(False, r, d) < n - 1: r -= day
    return r
def next_business(d):
    d = off_weekend(d, False)
    while not works(d, True): d = off_weekend(d + day, False)
    return d
def distance(debit, a, b):
    return business_between(True, a, b) if debit else (b - a).days
def fits(n, lo, hi): return n >= lo and (hi == BIG or n <= hi)
def parse(s): return None if s == '0' else datetime.date.fromisoformat(s)
def show(d): return '0' if d is None else d.isoformat()
def text(d): return d.strftime('%d.%m.%Y')
count = 0
bad = []
for line in sys.stdin:
    f = line.split()
    d1, d2, today = parse(f[0]), parse(f[1]), parse(f[2])
    lo, hi = int(f[3]), int(f[4])
    debit, repeating, first_left = f[5] == '1', f[6] == '1', f[7] == '1'
    if first_left or d2 is None:
        p1 = today if d1 is None or d1 < today else d1
        p2 = earliest(lo, debit, p1)
        if d2 is not None and fits(distance(debit, p1, d2), lo, hi):
            p2 = d2 if repeating else next_business(d2)
    else:
        p2 = d2
        p1 = latest_first(lo, debit, p2)
        if p1 < today:
            p1 = today; p2 = earliest(lo, debit, p1)
        elif d1 is not None and fits(distance(debit, d1, p2), lo, hi):
            p1 = d1
    if p1 == d1 and p2 == d2:
        want = 'keep'
    elif (p1 != d1 and d1 is not None) or (p2 != d2 and d2 is not None):
        latest = latest_allowed(hi, debit, p2)
        if latest < today: latest = today
        want = 'ask ' + text(p1) + ' ' + text(latest) + ' ' + text(p2)
    else:
        want = 'set ' + show(p1) + ' ' + show(p2)
    got = ' '.join(f[8:])
    count += 1
    if got != want and len(bad) < 10:
        bad.append(line.strip() + ' | want ' + want)
print(count)
for b in bad: print(b)
)PY";

// The lead-time bounds a fake account gives per kind and mandate sequence:
// a debit's first collection needs more days than a recurring one; a
// transfer has a window with or without an upper bound.
struct Bounds {
    const char* what;
    bool debit;
    int32_t minimum, maximum;
};
constexpr Bounds kBounds[] = {
    {"debit, first collection", true, 5, 30},
    {"debit, recurring", true, 2, INT32_MAX},
    {"transfer, bounded", false, 1, 20},
    {"transfer, unbounded", false, 0, INT32_MAX},
};

class ExecutionDatesOfAYear : public ::testing::TestWithParam<int32_t> {};

TEST_P(ExecutionDatesOfAYear, EveryFirstDateAgreesWithThePythonModel) {
    if (!PythonHasModule("dateutil"))
        GTEST_SKIP() << "python3-dateutil is not installed";
    InitBankHolidays();
    ASSERT_TRUE(InitUNumbers());
    std::ostringstream input;
    int rows = 0;
    const int32_t year = GetParam();
    int n = 0;
    for (DMYLong d1 = MakeDMYLong(year, 1, 1); d1 <= MakeDMYLong(year, 12, 31); d1 = AddToDate(1, 0, 0, d1, false)) {
        ++n;
        // Mostly a first date after today; every fifth one lies before it.
        const DMYLong today = AddToDate(n % 5 == 0 ? 3 : -2, 0, 0, d1, false);
        const Bounds& b = kBounds[n % 4];
        const DMYLong d2s[] = {0, AddToDate(n % 9, 0, 0, d1, false), AddToDate(25 + n % 11, 0, 0, d1, false)};
        for (DMYLong d2 : d2s)
            for (int repeating = 0; repeating <= 1; ++repeating)
                for (int firstLeft = 0; firstLeft <= 1; ++firstLeft) {
                    const ExecutionDatePlan plan = PlanExecutionDates(d1, d2, today, b.minimum, b.maximum, b.debit,
                                                                      repeating == 1, firstLeft == 1, true);
                    std::string got = "keep";
                    if (plan.ask)
                        got = "ask " + DateToString(plan.first) + ' ' + DateToString(plan.latestFirst) + ' ' +
                              DateToString(plan.execution);
                    else if (plan.change)
                        got = "set " + Iso(plan.first) + ' ' + Iso(plan.execution);
                    input << Iso(d1) << ' ' << Iso(d2) << ' ' << Iso(today) << ' ' << b.minimum << ' ' << b.maximum
                          << ' ' << b.debit << ' ' << repeating << ' ' << firstLeft << ' ' << got << '\n';
                    ++rows;
                }
    }
    EXPECT_EQ(RunPythonScript(kPlanModel, input.str()), std::to_string(rows) + "\n");
}

INSTANTIATE_TEST_SUITE_P(ThreeYears, ExecutionDatesOfAYear, ::testing::Range(2024, 2027));

// A date that already keeps the lead time but falls on a Saturday: a
// single order moves to Monday, a repeating one keeps its date.
TEST(ExecutionDates, AFittingWeekendDateMovesOnlyForASingleOrder) {
    InitBankHolidays();
    const DMYLong wednesday = MakeDMYLong(2024, 6, 5);
    const DMYLong saturday = MakeDMYLong(2024, 6, 15);
    const ExecutionDatePlan single =
        PlanExecutionDates(0, saturday, wednesday, 1, INT32_MAX, false, false, true, false);
    EXPECT_TRUE(single.change);
    EXPECT_EQ(single.execution, MakeDMYLong(2024, 6, 17));
    const ExecutionDatePlan repeating =
        PlanExecutionDates(0, saturday, wednesday, 1, INT32_MAX, false, true, true, false);
    EXPECT_EQ(repeating.execution, saturday);
    // Asking: the changed execution date is not taken but asked about.
    const ExecutionDatePlan asked =
        PlanExecutionDates(wednesday, saturday, wednesday, 1, INT32_MAX, false, false, true, true);
    EXPECT_TRUE(asked.ask);
    EXPECT_FALSE(asked.change);
}

} // namespace executiondatestest
