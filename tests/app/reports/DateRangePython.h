// The search date ranges computed a second time in Python (datetime,
// calendar, dateutil's relativedelta), for the tests that compare with it.
#pragma once

// range(code, today, reference, from, to) -> (from, to), dates as DMYLong.
inline constexpr const char* kPythonDateRange = R"(
import sys, datetime, calendar
from dateutil.relativedelta import relativedelta
OPEN = 2147483647
def enc(d): return d.year * 65536 + d.month * 256 + d.day
def dec(v): return datetime.date(v >> 16, (v >> 8) & 255, v & 255)
def last(d): return d.replace(day=calendar.monthrange(d.year, d.month)[1])
def date_range(code, today, ref, f0, t0):
    t, r = dec(today), dec(ref)
    if code == 1: return 0, enc(t)
    if code == 2: return enc(t + datetime.timedelta(days=1)), OPEN
    if 3 <= code <= 5:
        m = t.replace(day=1) + relativedelta(months={3: 0, 4: -1, 5: 1}[code])
        return enc(m), enc(last(m))
    if 6 <= code <= 8:
        q = datetime.date(t.year, (t.month - 1) // 3 * 3 + 1, 1) + relativedelta(months={6: 0, 7: -3, 8: 3}[code])
        return enc(q), enc(last(q + relativedelta(months=2)))
    if 9 <= code <= 11:
        y = t.year + {9: 0, 10: -1, 11: 1}[code]
        return enc(datetime.date(y, 1, 1)), enc(datetime.date(y, 12, 31))
    if code == 12: return f0, t0
    if 13 <= code <= 20:
        f = enc(r - datetime.timedelta(days=[30, 90, 180, 360][(code - 13) % 4]))
        return f, (ref if code <= 16 else OPEN)
    return 0, OPEN
)";

// Reads "code today reference from to" lines and prints "from to" lines.
inline constexpr const char* kPythonRangeLines = R"(
out = []
for line in sys.stdin:
    out.append("%d %d" % date_range(*map(int, line.split())))
print("\n".join(out))
)";
