#!/usr/bin/env python3
"""Summarises a test run for the test command.

Usage: test_report.py CTEST_JUNIT.xml[=GTEST_DIR]...

CTest's JUnit reports name each CTest entry; an entry that runs a GoogleTest
binary (a shard "test_x[2/4]", a card-rig or X11 entry) leaves its own
report in the GTEST_DIR of its build ("test_x-2.xml", "CardReaderRigPlain.xml"),
whose cases are counted in the entry's place. The entries of a build other
than the first are shown with its folder's name. An entry that failed without its
cases failing (a crash, a leak found at exit, a shard that wrote no report)
counts as one failed case of its own name.

Prints the twenty slowest test cases, the slowest CTest entries, the skipped
cases counted by their reason and a closing line "N passed, N failed,
N skipped". Exits 1 when a report cannot be read.
"""

import argparse
import os
import re
import sys
import xml.etree.ElementTree as ET
from collections import Counter

SHARD = re.compile(r'^(.*)\[(\d+)/(\d+)\]$')
CTEST_SKIP_REASON = re.compile(r'^[^\n]*: Skipped\n(.*?)\n\[  SKIPPED \]', re.S | re.M)


def short(reason):
    reason = (reason or '').strip()
    if not reason:
        return '(no reason given)'
    # GoogleTest puts "file:line" before the reason.
    lines = reason.splitlines()
    if len(lines) > 1 and re.match(r'^\S+:\d+$', lines[0]):
        lines = lines[1:]
    reason = lines[0]
    return reason if len(reason) <= 160 else reason[:157] + '...'


def gtest_report_name(entry):
    match = SHARD.match(entry)
    if match:
        return f'{match.group(1)}-{match.group(2)}.xml'
    return f'{entry}.xml'


def read_gtest(path, entry):
    """The cases of one GoogleTest report: (name, seconds, outcome, reason)."""
    cases = []
    root = ET.parse(path).getroot()
    for case in root.iter('testcase'):
        name = f"{case.get('classname', '?')}.{case.get('name', '?')}"
        seconds = float(case.get('time', '0') or 0)
        if case.find('failure') is not None or case.find('error') is not None:
            outcome, reason = 'failed', ''
        elif case.get('result') == 'skipped' or case.find('skipped') is not None:
            skipped = case.find('skipped')
            outcome, reason = 'skipped', short(skipped.get('message') if skipped is not None else '')
        elif case.get('status') == 'notrun' or case.get('result') == 'suppressed':
            continue
        else:
            outcome, reason = 'passed', ''
        cases.append((name, seconds, outcome, reason, entry))
    return cases


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument('junit', nargs='+')
    args = parser.parse_args(argv)

    cases, entries, tails = [], [], []
    first_build = None
    for argument in args.junit:
        path, _, gtest_dir = argument.partition('=')
        build = os.path.basename(os.path.dirname(os.path.abspath(gtest_dir))) if gtest_dir else ''
        first_build = build if first_build is None else first_build
        prefix = f'{build}: ' if build != first_build else ''
        try:
            root = ET.parse(path).getroot()
        except (OSError, ET.ParseError) as e:
            print(f'test report: cannot read {path}: {e}', file=sys.stderr)
            return 1
        for entry in root.iter('testcase'):
            ctest_name = entry.get('name', '?')
            name = prefix + ctest_name
            status = entry.get('status', '')
            seconds = float(entry.get('time', '0') or 0)
            entries.append((name, seconds))
            report = os.path.join(gtest_dir, gtest_report_name(ctest_name)) if gtest_dir else None
            if report is not None and not os.path.exists(report):
                report = None
            own = []
            if report is not None:
                try:
                    own = read_gtest(report, name)
                except ET.ParseError as e:
                    print(f'test report: cannot read {report}: {e}', file=sys.stderr)
            cases.extend(own)
            if status == 'fail' and not any(c[2] == 'failed' for c in own):
                why = 'ended without a report' if report is None else 'failed after its cases'
                cases.append((f'{name} ({why})', seconds, 'failed', '', name))
                # Its cases passed, so what ended it (a sanitizer's report at
                # exit, a crash in teardown) is at the end of its output.
                out = entry.find('system-out')
                tails.append((name, (out.text or '').splitlines()[-40:] if out is not None else []))
            elif report is None and status == 'run':
                cases.append((name, seconds, 'passed', '', name))
            elif report is None and status in ('notrun', 'disabled'):
                out = entry.find('system-out')
                match = CTEST_SKIP_REASON.search(out.text if out is not None and out.text else '')
                cases.append((name, seconds, 'skipped', short(match.group(1) if match else ''), name))

    passed = sum(1 for c in cases if c[2] == 'passed')
    failed = [c for c in cases if c[2] == 'failed']
    skipped = [c for c in cases if c[2] == 'skipped']

    print('Twenty slowest test cases:')
    for name, seconds, _, _, entry in sorted(cases, key=lambda c: -c[1])[:20]:
        print(f'  {seconds:8.2f} s  {name}  [{entry}]')
    print('Ten slowest CTest entries:')
    for name, seconds in sorted(entries, key=lambda e: -e[1])[:10]:
        print(f'  {seconds:8.2f} s  {name}')
    if skipped:
        print('Skipped tests by reason:')
        for reason, count in Counter(c[3] for c in skipped).most_common():
            print(f'  {count:4d}  {reason}')
    for name, lines in tails:
        print(f'End of the output of {name}:')
        for line in lines:
            print(f'  | {line}')
    if failed:
        print('Failed:')
        for name, _, _, _, entry in failed:
            print(f'  {name}  [{entry}]')
    print(f'{passed} passed, {len(failed)} failed, {len(skipped)} skipped')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
