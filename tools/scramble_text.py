#!/usr/bin/python3
"""Scrambles plain texts as the program reads shipped scripts and profiles.

Each plain byte p is stored as c = p XOR k, where k = (MULTIPLIER * s +
ADDEND) mod 256 and s is the byte stored before it (SEED at the start).
The constants are the format's and match app/retrieval/UInStreams.h.
Files whose names end in "_P" are read plain and need no scrambling.

    scramble_text.py INPUT OUTPUT     (either may be "-" for stdin/stdout)
    scramble_text.py --unscramble INPUT OUTPUT
"""
import sys

SEED = 0x5A
MULTIPLIER = 0x25
ADDEND = 0x3B


def scramble(plain: bytes) -> bytes:
    state = SEED
    out = bytearray()
    for p in plain:
        c = p ^ ((MULTIPLIER * state + ADDEND) & 0xFF)
        out.append(c)
        state = c
    return bytes(out)


def unscramble(stored: bytes) -> bytes:
    state = SEED
    out = bytearray()
    for c in stored:
        out.append(c ^ ((MULTIPLIER * state + ADDEND) & 0xFF))
        state = c
    return bytes(out)


def main(argv):
    backwards = len(argv) > 1 and argv[1] == "--unscramble"
    args = argv[2:] if backwards else argv[1:]
    if len(args) != 2:
        sys.stderr.write(__doc__)
        return 2
    source, target = args
    data = sys.stdin.buffer.read() if source == "-" else open(source, "rb").read()
    result = unscramble(data) if backwards else scramble(data)
    if target == "-":
        sys.stdout.buffer.write(result)
    else:
        with open(target, "wb") as out:
            out.write(result)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
