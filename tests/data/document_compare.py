#!/usr/bin/python3
"""Compares whole-database documents element by element.

Usage: document_compare.py [--ignore NAME]... FIRST SECOND [MORE...]

Every document is parsed on its own (Mac OS Roman, as the program writes
it) and compared with the first: the same elements in the same order with
the same texts. The texts of elements named with --ignore (identifiers,
the program's version) are left out of the comparison. Prints one line per
difference and exits with 1 when there is one, 0 when the documents agree.
"""

import sys
import xml.etree.ElementTree as ET


def parse(path):
    with open(path, "rb") as f:
        data = f.read()
    text = data.decode("mac_roman")
    # The parser knows the encoding only by another name; the text is
    # decoded already, so the declaration goes.
    if text.startswith("<?xml"):
        text = text[text.index("?>") + 2:]
    return ET.fromstring(text)


def strip(text):
    return (text or "").strip()


def compare(a, b, ignore, path, out):
    here = path + "/" + a.tag
    if a.tag != b.tag:
        out.append("%s: element %s against %s" % (path, a.tag, b.tag))
        return
    if a.tag not in ignore and strip(a.text) != strip(b.text):
        out.append("%s: text %r against %r" % (here, strip(a.text), strip(b.text)))
    if strip(a.tail) != strip(b.tail):
        out.append("%s: text after it %r against %r" % (here, strip(a.tail), strip(b.tail)))
    ca, cb = list(a), list(b)
    if len(ca) != len(cb):
        out.append("%s: %d children against %d" % (here, len(ca), len(cb)))
    for i, (x, y) in enumerate(zip(ca, cb)):
        compare(x, y, ignore, "%s[%d]" % (here, i + 1), out)


def main(argv):
    ignore = set()
    paths = []
    i = 1
    while i < len(argv):
        if argv[i] == "--ignore" and i + 1 < len(argv):
            ignore.add(argv[i + 1])
            i += 2
        else:
            paths.append(argv[i])
            i += 1
    if len(paths) < 2:
        print(__doc__)
        return 2
    try:
        trees = [parse(p) for p in paths]
    except (OSError, ET.ParseError, UnicodeDecodeError) as e:
        print("unreadable: %s" % e)
        return 1
    differences = []
    for path, tree in zip(paths[1:], trees[1:]):
        found = []
        compare(trees[0], tree, ignore, "", found)
        differences += ["%s: %s" % (path, d) for d in found]
    for d in differences[:50]:
        print(d)
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
