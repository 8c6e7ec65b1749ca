#!/usr/bin/python3
"""A small MT940 reader after the SWIFT field formats, written for the tests
as an independent view of a statement file (ISO 8859-1, any line ends).

Prints one line per booking, fields separated by TAB, texts in Mac Roman:
value date (dd.MM.yyyy), entry date (dd.MM. or empty), mark (C, D, RC, RD),
amount (as written), currency of the opening balance, booking key,
customer reference, bank reference, supplementary details, the sub-fields
of field 86 as NN=text joined by 0x1f, the SEPA tags of the purpose as
TAG=value joined by 0x1f.

With --frame before the file it prints instead the balances and bookings in
the file's order, one a line: the field (60F, 60M, 61, 62M, 62F) and the
signed amount in cents, TAB-separated; and after each closing balance the
line "unbalanced" with the difference in cents when the statement's opening
balance plus its bookings does not reach it."""
import re
import sys

SEPA_TAGS = ["EREF", "KREF", "MREF", "CRED", "DEBT", "COAM", "OAMT", "SVWZ", "ABWA", "ABWE", "BREF", "RREF",
             "IBAN", "BIC"]


def fields(text):
    text = text.replace("\r\n", "\n").replace("@@", "\n").replace("\xa4\xa4", "\n")
    current = None
    for line in text.split("\n"):
        m = re.match(r"^:([0-9]{2}[A-Z]?|NS):(.*)$", line)
        if m:
            if current:
                yield current
            current = [m.group(1), [m.group(2)]]
        elif current and line not in ("-", ""):
            current[1].append(line)
    if current:
        yield current


def date6(text):
    year = int(text[0:2])
    return "%s.%s.%d" % (text[4:6], text[2:4], (2000 if year < 80 else 1900) + year)


def field61(lines):
    first = lines[0]
    m = re.match(r"^(\d{6})(\d{4})?(RC|RD|C|D)([A-Z])?([0-9,]+)([NFS])(...)(.*)$", first)
    if not m:
        raise ValueError(first)
    value, entry, mark, _funds, amount, _kind, key, rest = m.groups()
    customer, _, bank = rest.partition("//")
    return {
        "value": date6(value), "entry": "%s.%s." % (entry[2:4], entry[0:2]) if entry else "",
        "mark": mark, "amount": amount, "key": key, "customer": customer, "bank": bank,
        "supplementary": "|".join(lines[1:]),
    }


def field86(lines):
    text = "".join(lines)
    m = re.match(r"^(\d{3})(.)(.*)$", text)
    if not m or m.group(1) == "999":
        return [("01", text)], []
    sep = m.group(2)
    parts = re.split(re.escape(sep) + r"(\d\d)", sep + m.group(3))
    subs = [(parts[i], parts[i + 1]) for i in range(1, len(parts) - 1, 2)]
    purpose = "".join(t for n, t in subs if 20 <= int(n) <= 29 or 60 <= int(n) <= 63)
    tags = []
    pattern = re.compile(r"(%s)\+" % "|".join(SEPA_TAGS))
    found = list(pattern.finditer(purpose))
    if found and found[0].start() == 0:
        for i, f in enumerate(found):
            end = found[i + 1].start() if i + 1 < len(found) else len(purpose)
            tags.append((f.group(1), purpose[f.end():end]))
    return subs, tags


def cents(mark, amount):
    whole, _, part = amount.partition(",")
    value = int(whole or "0") * 100 + int((part + "00")[:2])
    return -value if mark in ("D", "RC") else value


def frame(path):
    data = open(path, "rb").read().decode("latin-1")
    running = None
    for tag, lines in fields(data):
        if tag in ("60F", "60M", "62F", "62M"):
            m = re.match(r"^([CD])(\d{6})([A-Z]{3})([0-9,]+)", lines[0])
            if not m:
                raise ValueError(lines[0])
            amount = cents(m.group(1), m.group(4))
            print("%s\t%d" % (tag, amount))
            if tag.startswith("60"):
                running = amount
            elif running is not None and running != amount:
                print("unbalanced\t%d" % (amount - running))
        elif tag == "61":
            booking = field61(lines)
            amount = cents(booking["mark"], booking["amount"])
            print("61\t%d" % amount)
            if running is not None:
                running += amount


def main():
    if sys.argv[1] == "--frame":
        frame(sys.argv[2])
        return
    data = open(sys.argv[1], "rb").read().decode("latin-1")
    currency = ""
    booking = None
    out = []
    for tag, lines in fields(data):
        if tag in ("60F", "60M"):
            currency = lines[0][7:10]
        if tag == "61":
            booking = field61(lines)
            booking["currency"] = currency
            booking["subs"], booking["tags"] = [], []
            out.append(booking)
        elif tag == "86" and booking is not None:
            booking["subs"], booking["tags"] = field86(lines)
        elif tag != "86":
            booking = None
    for b in out:
        row = [b["value"], b["entry"], b["mark"], b["amount"], b["currency"], b["key"], b["customer"], b["bank"],
               b["supplementary"], "\x1f".join("%s=%s" % s for s in b["subs"]),
               "\x1f".join("%s=%s" % t for t in b["tags"])]
        # Control characters become blanks, as the program's character
        # conversion makes them.
        def plain(text):
            return "".join(" " if ord(c) < 32 and c != "\x1f" or 127 <= ord(c) < 160 else c for c in text)
        line = "\t".join(plain(field) for field in row)
        sys.stdout.buffer.write(line.encode("mac_roman", "replace") + b"\n")

main()
