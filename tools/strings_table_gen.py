#!/usr/bin/env python3
"""Compiles localized string tables (*.strings) into a C++ source.

Usage: strings_table_gen.py FUNCTION OUTPUT.cpp TABLE.strings...

Each input file is one table, named after the file without its extension.
Syntax of a table source (UTF-8, one entry per line):

    // a comment line; blank lines are ignored
    "key" = "value";

Inside the quotes a backslash starts an escape: \\" (quote), \\\\ (backslash),
\\n (line feed), \\r (carriage return), \\t (tab) or \\uXXXX (the character
U+XXXX, four hex digits, not a surrogate). Any other character stands for
itself; a raw control character is not allowed. Keys are unique within a table.

The output defines `std::span<const cf::LocalizedStringTable> FUNCTION()` in
the global namespace (the caller registers the tables with
cf::RegisterStringTables, see cf/LocalizedStrings.h), with the entries of
every table sorted by the UTF-8 bytes of their keys. Any
syntax error, bad escape, invalid UTF-8 or duplicate key stops the build with
the file name and line number.
"""

import os
import sys

ESCAPES = {'"': '"', '\\': '\\', 'n': '\n', 'r': '\r', 't': '\t'}


class TableError(Exception):
    pass


def parse_quoted(line, pos, where):
    """Parses a quoted string starting at line[pos] == '"'.

    Returns (text, position after the closing quote)."""
    if pos >= len(line) or line[pos] != '"':
        raise TableError(f'{where}: expected \'"\'')
    pos += 1
    out = []
    while True:
        if pos >= len(line):
            raise TableError(f'{where}: unterminated string')
        c = line[pos]
        if c == '"':
            return ''.join(out), pos + 1
        if ord(c) < 0x20 or ord(c) == 0x7F:
            raise TableError(f'{where}: raw control character U+{ord(c):04X}')
        if c != '\\':
            out.append(c)
            pos += 1
            continue
        if pos + 1 >= len(line):
            raise TableError(f'{where}: backslash at end of line')
        e = line[pos + 1]
        if e in ESCAPES:
            out.append(ESCAPES[e])
            pos += 2
        elif e == 'u':
            digits = line[pos + 2:pos + 6]
            if len(digits) != 4 or any(d not in '0123456789abcdefABCDEF' for d in digits):
                raise TableError(f'{where}: \\u needs four hex digits')
            code = int(digits, 16)
            if 0xD800 <= code <= 0xDFFF:
                raise TableError(f'{where}: \\u{digits} is a surrogate')
            out.append(chr(code))
            pos += 6
        else:
            raise TableError(f'{where}: unknown escape \\{e}')


def skip_blanks(line, pos):
    while pos < len(line) and line[pos] in ' \t':
        pos += 1
    return pos


def parse_table(path):
    """Returns the sorted list of (key bytes, value bytes) of one table source."""
    with open(path, 'rb') as f:
        raw = f.read()
    try:
        text = raw.decode('utf-8')
    except UnicodeDecodeError as e:
        raise TableError(f'{path}: not valid UTF-8 at byte {e.start}')
    if text.startswith('\ufeff'):
        raise TableError(f'{path}: byte-order mark not allowed')
    entries = {}
    for number, line in enumerate(text.split('\n'), start=1):
        where = f'{path}:{number}'
        line = line.rstrip('\r')
        pos = skip_blanks(line, 0)
        if pos == len(line) or line.startswith('//', pos):
            continue
        key, pos = parse_quoted(line, pos, where)
        pos = skip_blanks(line, pos)
        if pos >= len(line) or line[pos] != '=':
            raise TableError(f'{where}: expected "="')
        pos = skip_blanks(line, pos + 1)
        value, pos = parse_quoted(line, pos, where)
        pos = skip_blanks(line, pos)
        if pos >= len(line) or line[pos] != ';':
            raise TableError(f'{where}: expected ";"')
        pos = skip_blanks(line, pos + 1)
        if pos != len(line) and not line.startswith('//', pos):
            raise TableError(f'{where}: text after ";"')
        if key == '':
            raise TableError(f'{where}: empty key')
        if key in entries:
            raise TableError(f'{where}: duplicate key "{key}"')
        entries[key] = value
    return sorted((k.encode('utf-8'), v.encode('utf-8')) for k, v in entries.items())


def cpp_literal(data):
    """A C++ string literal of the bytes, octal escapes for everything but
    plain printable ASCII, so that no hex escape swallows a following digit."""
    out = ['"']
    for b in data:
        if b in (0x22, 0x5C):
            out.append('\\' + chr(b))
        elif 0x20 <= b < 0x7F and b != 0x3F:  # '?' escaped against trigraphs
            out.append(chr(b))
        else:
            out.append(f'\\{b:03o}')
    out.append('"')
    return ''.join(out)


def generate(function, output, sources):
    tables = []
    for path in sources:
        name = os.path.splitext(os.path.basename(path))[0]
        if any(name == t[0] for t in tables):
            raise TableError(f'{path}: table "{name}" given twice')
        tables.append((name, parse_table(path)))

    lines = [
        '// Generated from resources/*.strings by tools/strings_table_gen.py; do not edit.',
        '#include "cf/LocalizedStrings.h"',
        '',
        'namespace cf {',
        'namespace {',
        'using namespace std::string_view_literals;',
    ]
    for index, (name, entries) in enumerate(tables):
        lines.append(f'// {name}: {len(entries)} entries')
        lines.append(f'constexpr LocalizedStringEntry kTable{index}[] = {{')
        for key, value in entries:
            lines.append(f'    {{{cpp_literal(key)}sv, {cpp_literal(value)}sv}},')
        if not entries:
            lines.append('    {""sv, ""sv},')
        lines.append('};')
    lines.append('constexpr LocalizedStringTable kTables[] = {')
    for index, (name, entries) in enumerate(tables):
        count = len(entries)
        lines.append(f'    {{{cpp_literal(name.encode("utf-8"))}sv, std::span<const LocalizedStringEntry>(kTable{index}, {count})}},')
    if not tables:
        lines.append('    {""sv, {}},')
    lines.append('};')
    lines.append('} // namespace')
    lines.append('} // namespace cf')
    lines.append('')
    lines.append(f'std::span<const cf::LocalizedStringTable> {function}()')
    lines.append('{')
    lines.append(f'    return std::span<const cf::LocalizedStringTable>(cf::kTables, {len(tables)});')
    lines.append('}')
    content = '\n'.join(lines) + '\n'

    tmp = output + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(content)
    os.replace(tmp, output)


def main(argv):
    if len(argv) < 3 or not argv[0].isidentifier():
        print(__doc__.strip().split('\n')[2], file=sys.stderr)
        return 2
    try:
        generate(argv[0], argv[1], argv[2:])
    except TableError as e:
        print(f'error: {e}', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
