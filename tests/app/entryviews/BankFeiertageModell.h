// The German bank holidays as a Python model of the tests' own: the days
// the interbank payment system is closed (from dateutil's Easter) and all
// the holidays of the bank-day arithmetic. Scripts append their own lines.
#pragma once

inline constexpr const char* kPythonBankFeiertage = R"PY(
import sys, datetime
from dateutil.easter import easter
day = datetime.timedelta(days=1)
def closing_days(y):
    e = easter(y)
    return {datetime.date(y, 1, 1), e - 2 * day, e + day, datetime.date(y, 5, 1),
            datetime.date(y, 12, 25), datetime.date(y, 12, 26)}
def all_holidays(y):
    e = easter(y)
    return closing_days(y) | {e, e + 39 * day, e + 49 * day, e + 50 * day, datetime.date(y, 10, 3),
                              datetime.date(y, 12, 24), datetime.date(y, 12, 31)}
)PY";
