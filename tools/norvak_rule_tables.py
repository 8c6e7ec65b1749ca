#!/usr/bin/env python3
"""Generates Norvak's IBAN-rule replacement tables from the published lists.

Usage: norvak_rule_tables.py COUNTS.h ROWS.inc LIST.tsv...

Each LIST.tsv holds the account, bank-and-account, account-prefix and
bank-code replacements and the bank-code lists that the Bundesbank publishes
in the texts of its IBAN rules, one row a line, tab-separated, with the
header line

    rule<TAB>table<TAB>key<TAB>replacement

- rule: six digits, rule number (4) and rule version (2), e.g. 000503.
- table: pseudo_account_number_mapping (key: a 10-digit account, or an
  8-digit bank code, "_" and a 10-digit account; replacement: a 10-digit
  account), bank_code_mapping (key: an 8-digit bank code, or for rule 0031
  the first three digits of an account; replacement: an 8-digit bank code)
  or exception_bank_codes (key: an 8-digit bank code; no replacement).

Every table that the library's rules read (TABLES and SETS below) must get
at least one row, every row must belong to one of them, and one table takes
the rows of one rule version only. The library keeps the tables in a fixed
order in one constant area; a new edition may change their sizes.

Outputs:
- ROWS.inc: the area's rows in that order, as initialisers of AccountMapping
  ({"key", "value"},), to be included inside the area's definition.
- COUNTS.h: for every table its first row in the area (k<Name>At) and its
  row count (k<Name>Rows), the area's total (kReplacementRows), and the
  bank-code lists used as sets (arrays k<Name>Rows[] whose values are the
  sentinels of BankTable.h). Comments name the rule version of each.

Keys and accounts are written without leading zeros: the lookups compare
them that way, and the rules pass normalised accounts. A bad row stops the
build with the file name, the line number and what is wrong.
"""

import os
import re
import sys

HEADER = ['rule', 'table', 'key', 'replacement']
PSEUDO = 'pseudo_account_number_mapping'
BANK = 'bank_code_mapping'
EXCEPTIONS = 'exception_bank_codes'

# Key forms of the library's tables.
ACCOUNT = 'account'                  # account -> account
ACCOUNT_AND_BANK = 'account+bank'    # account followed by bank code -> account
BANK_CODE = 'bank code'              # bank code -> bank code
PREFIX = 'prefix'                    # first three digits of an account -> bank code

# The replacement tables in the order of the constant area:
# (name, rule number, file table, key form in the library).
TABLES = [
    ('Rule0011Accounts', '0011', PSEUDO, ACCOUNT),
    ('Rule0007Accounts', '0007', PSEUDO, ACCOUNT),
    ('Rule0052AccountsWithBankCode', '0052', PSEUDO, ACCOUNT_AND_BANK),
    ('Rule0053AccountsWithBankCode', '0053', PSEUDO, ACCOUNT_AND_BANK),
    ('Rule0044Accounts', '0044', PSEUDO, ACCOUNT),
    ('Rule0049Accounts', '0049', PSEUDO, ACCOUNT),
    ('Rule0017Accounts', '0017', PSEUDO, ACCOUNT),
    ('Rule0054Accounts', '0054', PSEUDO, ACCOUNT),
    ('Rule0051Accounts', '0051', PSEUDO, ACCOUNT),
    # Rule 0010 serves one bank under two bank codes (the second replaced by
    # the first, below); its list names that bank with each account, the
    # library keys by the account alone.
    ('Rule0010Accounts', '0010', PSEUDO, ACCOUNT),
    ('Rule0010BankCodes', '0010', BANK, BANK_CODE),
    ('Rule0020AccountsWithBankCode', '0020', PSEUDO, ACCOUNT_AND_BANK),
    ('Rule0035Accounts', '0035', PSEUDO, ACCOUNT),
    ('MortgageBankPrefixes', '0031', BANK, PREFIX),
    ('Rule0033Accounts', '0033', PSEUDO, ACCOUNT),
    ('Rule0004Accounts', '0004', PSEUDO, ACCOUNT),
    ('Rule0024Accounts', '0024', PSEUDO, ACCOUNT),
    ('Rule0022Accounts', '0022', PSEUDO, ACCOUNT),
    ('Rule0034Accounts', '0034', PSEUDO, ACCOUNT),
    # Rule 0005 keeps one pseudo-account table for versions 0 and 1 and one
    # for versions 2 and 3. The published list is that of the current
    # version; it serves both, as no other list is published alongside it.
    ('PseudoAccountsV0', '0005', PSEUDO, ACCOUNT_AND_BANK),
    ('PseudoAccountsV2', '0005', PSEUDO, ACCOUNT_AND_BANK),
    ('Rule0018Accounts', '0018', PSEUDO, ACCOUNT),
    ('Rule0006Accounts', '0006', PSEUDO, ACCOUNT),
    ('Rule0016Accounts', '0016', PSEUDO, ACCOUNT),
    # Rule 0056 publishes one account list for all of its banks (the bank
    # codes come as a list of their own, below).
    ('Rule0056Accounts', '0056', PSEUDO, ACCOUNT),
    ('Rule0015Accounts', '0015', PSEUDO, ACCOUNT),
    ('Rule0023Accounts', '0023', PSEUDO, ACCOUNT),
]

# Bank-code lists used as sets: (name, rule number, sentinel).
SETS = [
    # Banks at which accounts 998000000..999499999 get no IBAN (rule 0005).
    ('BankCodesOfAccountsWithoutIBAN', '0005', 'kSentinelNoRule'),
    # The banks rule 0056's account list applies to.
    ('Rule0056BankCodes', '0056', 'kSentinelValid'),
]

MAX_LIST_BYTES = 4 * 1024 * 1024


class ListError(Exception):
    pass


def bank_code(text, where, what):
    if not re.fullmatch(r'[1-8][0-9]{7}', text):
        raise ListError(f'{where}: {what} "{text}" is not an 8-digit bank code beginning with 1 to 8')
    return text


def account(text, where, what):
    if not re.fullmatch(r'[0-9]{10}', text):
        raise ListError(f'{where}: {what} "{text}" is not a 10-digit account number')
    stripped = text.lstrip('0')
    if not stripped:
        raise ListError(f'{where}: {what} is all zeros')
    return stripped


def read_list(path):
    """Returns the rows of one list as (where, rule, table, key, replacement)."""
    try:
        with open(path, 'rb') as f:
            data = f.read(MAX_LIST_BYTES + 1)
    except OSError as e:
        raise ListError(f'{path}: cannot read: {e.strerror}')
    if len(data) > MAX_LIST_BYTES:
        raise ListError(f'{path}: larger than {MAX_LIST_BYTES} bytes, not a replacement list')
    try:
        text = data.decode('ascii')
    except UnicodeDecodeError as e:
        line = data[:e.start].count(b'\n') + 1
        raise ListError(f'{path}:{line}: byte 0x{data[e.start]:02X} is not ASCII')
    lines = text.split('\n')
    if lines and lines[-1] == '':
        lines.pop()
    if not lines:
        raise ListError(f'{path}: empty file')
    rows = []
    for number, line in enumerate(lines, 1):
        where = f'{path}:{number}'
        if line.endswith('\r'):
            line = line[:-1]
        fields = line.split('\t')
        if number == 1:
            if fields != HEADER:
                raise ListError(f'{where}: header is not "{chr(9).join(HEADER)}" (tab-separated)')
            continue
        if len(fields) != 4:
            raise ListError(f'{where}: {len(fields)} fields, expected 4 separated by tabs')
        rule, table, key, replacement = fields
        if not re.fullmatch(r'[0-9]{6}', rule):
            raise ListError(f'{where}: rule "{rule}" is not six digits')
        if table not in (PSEUDO, BANK, EXCEPTIONS):
            raise ListError(f'{where}: unknown table "{table}"')
        rows.append((where, rule, table, key, replacement))
    return rows


def converted(row, form):
    """The row's key and value in the library's form."""
    where, rule, table, key, replacement = row
    if table == EXCEPTIONS:
        if replacement != '':
            raise ListError(f'{where}: a bank-code list row has a replacement')
        return bank_code(key, where, 'bank code'), None
    if table == BANK:
        value = bank_code(replacement, where, 'replacement')
        if form == PREFIX:
            if not re.fullmatch(r'[1-9][0-9]{2}', key):
                raise ListError(f'{where}: account prefix "{key}" is not three digits beginning with 1 to 9')
            return key, value
        return bank_code(key, where, 'bank code'), value
    value = account(replacement, where, 'replacement')
    if '_' in key:
        bank, _, number = key.partition('_')
        bank = bank_code(bank, where, 'bank code of the key')
        number = account(number, where, 'account of the key')
        if form == ACCOUNT_AND_BANK:
            return number + bank, value
        return number, value
    number = account(key, where, 'account')
    if form == ACCOUNT_AND_BANK:
        raise ListError(f'{where}: rule {rule[:4]} keys its accounts by bank code, '
                        f'but the key "{key}" names no bank code (expected BANKCODE_ACCOUNT)')
    return number, value


def collect(rows):
    """Groups the rows by (rule number, table); one rule version each."""
    groups = {}
    for row in rows:
        where, rule, table = row[0], row[1], row[2]
        group = groups.setdefault((rule[:4], table), {'version': rule[4:], 'rows': [], 'first': where})
        if group['version'] != rule[4:]:
            raise ListError(f'{where}: rule {rule[:4]} {table} in version {rule[4:]}, but '
                            f'{group["first"]} gave version {group["version"]}; a table takes one version')
        group['rows'].append(row)
    return groups


def unique(entries, what, where_of):
    seen = {}
    for index, (key, _) in enumerate(entries):
        if key in seen:
            raise ListError(f'{where_of[index]}: {what}: key "{key}" listed twice (first at {seen[key]})')
        seen[key] = where_of[index]


def generate(paths):
    rows = []
    for path in paths:
        rows.extend(read_list(path))
    groups = collect(rows)

    used = set()
    tables = []
    for name, rule, table, form in TABLES:
        group = groups.get((rule, table))
        if group is None:
            raise ListError(f'{", ".join(paths)}: no rows for the {table} of rule {rule} ({name})')
        used.add((rule, table))
        entries = [converted(row, form) for row in group['rows']]
        unique(entries, name, [row[0] for row in group['rows']])
        tables.append((name, rule + group['version'], entries))
    sets = []
    for name, rule, sentinel in SETS:
        group = groups.get((rule, EXCEPTIONS))
        if group is None:
            raise ListError(f'{", ".join(paths)}: no rows for the {EXCEPTIONS} of rule {rule} ({name})')
        used.add((rule, EXCEPTIONS))
        entries = [converted(row, None) for row in group['rows']]
        unique(entries, name, [row[0] for row in group['rows']])
        sets.append((name, rule + group['version'], sentinel, entries))
    for (rule, table), group in sorted(groups.items()):
        if (rule, table) not in used:
            raise ListError(f'{group["first"]}: the library reads no {table} of rule {rule}; '
                            'a new table needs a rule that reads it')
    return tables, sets


def write_outputs(tables, sets, counts_path, rows_path, sources):
    note = ', '.join(os.path.basename(p) for p in sources)
    rows = [f'// Generated at build time by norvak_rule_tables.py from {note}. Do not edit.\n']
    counts = [f'// Generated at build time by norvak_rule_tables.py from {note}. Do not edit.\n',
              '#pragma once\n\n#include <cstdint>\n\n#include "BankTable.h"\n\n',
              'namespace norvak::rule_tables {\n\n']
    at = 0
    for name, rule, entries in tables:
        rows.append(f'// {name}: rule {rule[:4]} version {rule[4:]}, {len(entries)} rows\n')
        rows.extend(f'{{"{key}", "{value}"}},\n' for key, value in entries)
        counts.append(f'inline constexpr int32_t k{name}At = {at};\n')
        counts.append(f'inline constexpr int32_t k{name}Rows = {len(entries)};\n')
        at += len(entries)
    counts.append(f'inline constexpr int32_t kReplacementRows = {at};\n\n')
    for name, rule, sentinel, entries in sets:
        counts.append(f'// rule {rule[:4]} version {rule[4:]}, {len(entries)} bank codes\n')
        counts.append(f'inline constexpr AccountMapping k{name}Rows[] = {{\n')
        counts.extend(f'    {{"{key}", {sentinel}}},\n' for key, _ in entries)
        counts.append('};\n\n')
    counts.append('} // namespace norvak::rule_tables\n')
    for path, parts in ((rows_path, rows), (counts_path, counts)):
        # Written beside and renamed, so a failed run leaves no half file.
        temporary = path + '.tmp'
        with open(temporary, 'w', encoding='ascii', newline='\n') as f:
            f.write(''.join(parts))
        os.replace(temporary, path)


def main(argv):
    if len(argv) < 4:
        print('usage: norvak_rule_tables.py COUNTS.h ROWS.inc LIST.tsv...', file=sys.stderr)
        return 2
    counts_path, rows_path, sources = argv[1], argv[2], argv[3:]
    try:
        tables, sets = generate(sources)
    except ListError as e:
        print(f'norvak_rule_tables: {e}', file=sys.stderr)
        return 1
    write_outputs(tables, sets, counts_path, rows_path, sources)
    total = sum(len(entries) for _, _, entries in tables)
    print(f'norvak_rule_tables: {len(tables)} replacement tables ({total} rows) and {len(sets)} bank-code lists')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
