#!/usr/bin/python3
"""Reads every concrete ATR of pcsc-tools' smartcard_list.txt and prints how
pyscard's ATR class takes it apart, one line per ATR:

  ATR;parsed;groups;protocols;K;historical;trailing;checksumOK

parsed is 1 when pyscard read the interface bytes without running off the
end; protocols are the low nibbles of TD1, TD2, ... separated by commas;
historical is hex; trailing counts the bytes after the historical bytes;
checksumOK is 1 when the XOR of T0 to the last byte is 0. Lines with
wildcards or masks are not concrete ATRs and are skipped.
Exit code 77 when pyscard or the list is missing.
"""
import re
import sys

try:
    from smartcard.ATR import ATR
except ImportError:
    print("pyscard is not installed", file=sys.stderr)
    sys.exit(77)

LIST = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/pcsc/smartcard_list.txt"
CONCRETE = re.compile(r"^(?:[0-9A-Fa-f]{2} )*[0-9A-Fa-f]{2}$")

try:
    lines = open(LIST, encoding="utf-8", errors="replace").read().splitlines()
except OSError:
    print("no " + LIST, file=sys.stderr)
    sys.exit(77)

for line in lines:
    text = line.strip()
    if not text or text[0] in "#\t" or not CONCRETE.match(text):
        continue
    data = [int(b, 16) for b in text.split()]
    if data[0] not in (0x3B, 0x3F) or len(data) < 2:
        continue
    try:
        atr = ATR(data)
        parsed = 1
    except Exception:
        print("%s;0;0;;0;;0;0" % text.replace(" ", ""))
        continue
    groups = len(atr.TD)
    protocols = ",".join(str(td & 0x0F) for td in atr.TD if td is not None)
    header = 1 + atr.interfaceBytesCount + 1
    historical = bytes(atr.historicalBytes)
    if len(historical) < atr.K:
        parsed = 0
    trailing = len(data) - header - atr.K
    checksum = 0
    for b in data[1:]:
        checksum ^= b
    print("%s;%d;%d;%s;%d;%s;%d;%d" % (text.replace(" ", ""), parsed, groups, protocols, atr.K,
                                         historical.hex().upper(), trailing, 1 if checksum == 0 else 0))
