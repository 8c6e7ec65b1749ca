#!/usr/bin/env python3
"""Prints the slowest steps of the last build from a ninja log.

Usage: build_report.py BUILD_DIR [COUNT]

Reads BUILD_DIR/.ninja_log (each output's newest entry) and prints the COUNT
(default ten) slowest translation units, naming the sources of a unity batch,
then the slowest links, and the sum of compile and link seconds.
"""

import os
import re
import sys


def newest_entries(log_path):
    entries = {}
    with open(log_path) as log:
        for line in log:
            if line.startswith('#'):
                continue
            fields = line.rstrip('\n').split('\t')
            if len(fields) < 4:
                continue
            start, end, output = int(fields[0]), int(fields[1]), fields[3]
            entries[output] = (end - start) / 1000.0
    return entries


def describe(build_dir, output):
    """A unity batch by its sources' names; any other object by its path."""
    unity = re.match(r'(.*/Unity/unity_\d+_cxx\.cxx)\.o$', output)
    if not unity:
        return output
    try:
        with open(os.path.join(build_dir, unity.group(1))) as batch:
            sources = re.findall(r'#include "([^"]+)"', batch.read())
    except OSError:
        return output
    names = [os.path.basename(s) for s in sources]
    target = re.search(r'CMakeFiles/([^/]+)\.dir/', output)
    shown = ', '.join(names[:3]) + (f' and {len(names) - 3} more' if len(names) > 3 else '')
    return f'{target.group(1) if target else "?"}: {shown}'


def main(argv):
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    build_dir = argv[0]
    count = int(argv[1]) if len(argv) > 1 else 10
    try:
        entries = newest_entries(os.path.join(build_dir, '.ninja_log'))
    except OSError as e:
        print(f'build report: {e}', file=sys.stderr)
        return 1
    objects = {o: s for o, s in entries.items() if o.endswith('.o')}
    links = {o: s for o, s in entries.items()
             if not o.endswith(('.o', '.a', '.pch', '.gch')) and '/' in o and 'CMakeFiles' not in o}
    print(f'The {count} slowest translation units ({len(objects)} compiled, {sum(objects.values()):.0f} s in all):')
    for output, seconds in sorted(objects.items(), key=lambda e: -e[1])[:count]:
        print(f'  {seconds:7.1f} s  {describe(build_dir, output)}')
    print(f'Slowest links and generated files ({sum(links.values()):.0f} s in all):')
    for output, seconds in sorted(links.items(), key=lambda e: -e[1])[:5]:
        print(f'  {seconds:7.1f} s  {output}')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
