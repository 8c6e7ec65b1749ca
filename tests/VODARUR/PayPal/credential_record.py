#!/usr/bin/python3
"""Reads the decrypted contents of a PayPal credential file on its own.

Argument: the file openssl decrypted without removing the padding. The
last byte counts the padding bytes. The rest is one segment in HBCI
syntax: head "code:number:version", then data elements separated by "+",
each binary element written "@length@bytes", the segment closed by "'".
Prints JSON: code, version, the elements' bytes in hex (null when empty)
and whether anything followed the segment.
"""
import json
import sys


def main():
    data = open(sys.argv[1], "rb").read()
    pad = data[-1]
    if not 1 <= pad <= 8 or len(data) < pad:
        raise SystemExit("bad padding")
    data = data[:-pad]
    head_end = data.index(b"+")
    code, _number, version = data[:head_end].decode("ascii").split(":")
    elements = []
    at = head_end + 1
    while True:
        if data[at:at + 1] == b"@":
            close = data.index(b"@", at + 1)
            length = int(data[at + 1:close])
            value = data[close + 1:close + 1 + length]
            if len(value) != length:
                raise SystemExit("element cut short")
            elements.append(value.hex())
            at = close + 1 + length
        else:
            elements.append(None)
        separator = data[at:at + 1]
        at += 1
        if separator == b"'":
            break
        if separator != b"+":
            raise SystemExit("unexpected byte %r at %d" % (separator, at - 1))
    print(json.dumps({"code": code, "version": int(version), "elements": elements,
                      "trailing": len(data) - at}))


if __name__ == "__main__":
    main()
