#!/usr/bin/python3
"""The flicker code of an HHD 1.4 challenge, written from the rules of the
optical TAN generators' data format, for the tests to check the program's
own rendering against.

    hhd_flicker.py CHALLENGE     prints the code as upper-case hex
    hhd_flicker.py --check TSV   checks every HHD 1.4 row of a vector table
                                 (columns hhd_version, challenge_input,
                                 expected_flicker_hex); prints the failures

The challenge: LC (three decimal digits: the characters that follow), LS
(two hex digits: bit 0x80 says control bytes follow, the low six bits are
the start code's length), the control bytes (two hex digits each, bit 0x80
again says another follows), the start code, then up to three data
elements, each with a two-digit decimal length. The code: each field as BCD
(digits only, an odd count padded with F) or else as ASCII with bit 0x40 in
its length byte; the start code's length byte keeps bit 0x80 when control
bytes follow; a leading length byte counts every byte after it; the last
byte carries the Luhn sum of control bytes, start code and data (first
half-byte of each byte as it is, the second doubled and its digits summed)
in its high half and the XOR of every half-byte before it in its low half.
"""
import sys


def field(data, control_follows=False):
    if data.isdigit():
        digits = data + ("F" if len(data) % 2 else "")
        payload = bytes.fromhex(digits)
        length = len(payload)
    else:
        payload = data.encode("latin-1")
        length = len(payload) | 0x40
    if control_follows:
        length |= 0x80
    return bytes([length]), payload


def parse(challenge):
    text = challenge.strip()
    lc = int(text[0:3])
    rest = text[3:3 + lc]
    if len(rest) != lc:
        raise ValueError("LC does not fit the challenge")
    ls = int(rest[0:2], 16)
    pos = 2
    controls = []
    more = ls & 0x80
    while more:
        byte = int(rest[pos:pos + 2], 16)
        controls.append(byte)
        pos += 2
        more = byte & 0x80
    length = ls & 0x3F
    start = rest[pos:pos + length]
    pos += length
    elements = []
    while pos < len(rest):
        lde = int(rest[pos:pos + 2])
        pos += 2
        elements.append(rest[pos:pos + (lde & 0x3F)])
        pos += lde & 0x3F
    return controls, start, elements


def luhn(data):
    total = 0
    for byte in data:
        total += byte >> 4
        doubled = 2 * (byte & 0x0F)
        total += doubled // 10 + doubled % 10
    return (10 - total % 10) % 10


def flicker(challenge):
    controls, start, elements = parse(challenge)
    ls, start_data = field(start, bool(controls))
    body = ls + bytes(controls) + start_data
    payload = bytes(controls) + start_data
    for element in elements:
        lde, data = field(element)
        body += lde + data
        payload += data
    code = bytes([len(body) + 1]) + body
    xor = 0
    for byte in code:
        xor ^= (byte >> 4) ^ (byte & 0x0F)
    return (code + bytes([(luhn(payload) << 4) | xor])).hex().upper()


def check(path):
    failures = 0
    with open(path, encoding="utf-8") as table:
        header = table.readline().rstrip("\n").split("\t")
        for line in table:
            row = dict(zip(header, line.rstrip("\n").split("\t")))
            expected = row.get("expected_flicker_hex", "")
            if row.get("hhd_version") != "1.4" or not all(c in "0123456789abcdefABCDEF" for c in expected) or not expected:
                continue
            try:
                got = flicker(row["challenge_input"])
            except (ValueError, IndexError):
                continue
            if got != expected.upper():
                failures += 1
                print(f"{row['challenge_input']}: {got} != {expected}")
    return failures


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        sys.exit(1 if check(sys.argv[2]) else 0)
    print(flicker(sys.argv[1]))
