#!/usr/bin/env python3
"""Summarises CTest's JUnit reports for the test command.

Usage: test_report.py REPORT.xml...

Prints the ten slowest tests, the skipped tests counted by their reason (the
text a test gives GTEST_SKIP), and a closing line "N passed, N failed,
N skipped" over all reports.
"""

import re
import sys
import xml.etree.ElementTree as ET
from collections import Counter

SKIP_REASON = re.compile(r'^[^\n]*: Skipped\n(.*?)\n\[  SKIPPED \]', re.S | re.M)


def skip_reason(output):
    match = SKIP_REASON.search(output or '')
    if not match or not match.group(1).strip():
        return '(no reason given)'
    reason = match.group(1).strip().splitlines()[0]
    # Reasons name paths or values that differ per test; keep them short.
    return reason if len(reason) <= 160 else reason[:157] + '...'


def main(paths):
    cases = []
    for path in paths:
        try:
            root = ET.parse(path).getroot()
        except (OSError, ET.ParseError) as e:
            print(f'test report: cannot read {path}: {e}', file=sys.stderr)
            return 1
        for case in root.iter('testcase'):
            out = case.find('system-out')
            cases.append((case.get('name', '?'), float(case.get('time', '0') or 0),
                          case.get('status', ''), out.text if out is not None else ''))

    passed = sum(1 for c in cases if c[2] == 'run')
    failed = sum(1 for c in cases if c[2] == 'fail')
    skipped = [c for c in cases if c[2] in ('notrun', 'disabled')]

    print('Ten slowest tests:')
    for name, seconds, _, _ in sorted(cases, key=lambda c: -c[1])[:10]:
        print(f'  {seconds:8.2f} s  {name}')
    if skipped:
        print('Skipped tests by reason:')
        for reason, count in Counter(skip_reason(c[3]) for c in skipped).most_common():
            print(f'  {count:4d}  {reason}')
    print(f'{passed} passed, {failed} failed, {len(skipped)} skipped')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
