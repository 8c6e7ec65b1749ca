#!/usr/bin/python3
"""Writes gregorian_reference.txt: calendar arithmetic cases computed with
Python's datetime, as an independent reference for DMYLong.

Line kinds (all numbers decimal, separated by blanks):
  add  Y M D  days months years workingday  ->  Y M D
  diff Y1 M1 D1  Y2 M2 D2  ->  days from the second date to the first

Months are added first with the day clamped to the end of the target month,
then days; with workingday 1 a Saturday or Sunday moves on to the Monday.
Run: /usr/bin/python3 tests/data/gregorian_reference.py > tests/data/gregorian_reference.txt
"""
import calendar
import datetime
import random

rng = random.Random(20240611)


def random_date():
    y = rng.randint(1601, 2399)
    m = rng.randint(1, 12)
    d = rng.randint(1, calendar.monthrange(y, m)[1])
    return datetime.date(y, m, d)


def add_units(date, days, months, years, working):
    index = date.year * 12 + (date.month - 1) + years * 12 + months
    y, m0 = divmod(index, 12)
    last = calendar.monthrange(y, m0 + 1)[1]
    result = datetime.date(y, m0 + 1, min(date.day, last)) + datetime.timedelta(days=days)
    if working and result.weekday() == 5:
        result += datetime.timedelta(days=2)
    elif working and result.weekday() == 6:
        result += datetime.timedelta(days=1)
    return result


for _ in range(1500):
    date = random_date()
    days = rng.choice([0, 1, -1, rng.randint(-40, 40), rng.randint(-30000, 30000)])
    months = rng.choice([0, 0, 1, -1, rng.randint(-30, 30), rng.randint(-900, 900)])
    years = rng.choice([0, 0, 1, -1, rng.randint(-150, 150)])
    working = rng.randint(0, 1)
    r = add_units(date, days, months, years, working)
    print(f"add {date.year} {date.month} {date.day} {days} {months} {years} {working} {r.year} {r.month} {r.day}")

for _ in range(1000):
    a = random_date()
    b = a + datetime.timedelta(days=rng.randint(-800, 800)) if rng.randint(0, 1) else random_date()
    print(f"diff {a.year} {a.month} {a.day} {b.year} {b.month} {b.day} {(a - b).days}")
