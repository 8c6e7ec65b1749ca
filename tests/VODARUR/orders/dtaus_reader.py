#!/usr/bin/python3
"""An independent reader of DTAUS files, written from the public record
description (A, C and E records in 128-byte blocks; C records of a
187-byte basic part and 29-byte extension parts, the first block of 256
bytes holding two of them, every further 128-byte block four).

Reads the file named on the command line, checks its structure and the E
record's counts and sums against the C records it read, and prints one
line per record ("A ...", "C ...", "E ...") for the test to compare. Any
fault is printed as "ERROR <reason>" and the exit status is 1.
"""
import sys

DTA_CHARS = set(b"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ .,&-/+*$%[\\]~")


class DtausError(Exception):
    pass


def digits(field, what):
    text = field.decode("ascii")
    if not text.isdigit():
        raise DtausError("%s is not numeric: %r" % (what, text))
    return int(text)


def read(data):
    lines = []
    for i, byte in enumerate(data):
        if byte not in DTA_CHARS:
            raise DtausError("byte %d (0x%02X) is outside the DTA character set" % (i, byte))
    if len(data) < 256 or (len(data) - 256) % 128 != 0:
        raise DtausError("file length %d is not 256 + 128k" % len(data))
    a = data[:128]
    if a[0:4] != b"0128" or a[4:5] != b"A" or a[5:6] not in (b"G", b"L") or a[6:7] != b"K":
        raise DtausError("bad A record head %r" % a[:7])
    execution = a[95:103].decode()
    if execution.strip() and not execution.isdigit():
        raise DtausError("bad execution date %r" % execution)
    lines.append("A %s blz=%d konto=%d ref=%s created=%s exec=%s euro=%s name=%s" % (
        a[5:6].decode(), digits(a[7:15], "A bank code"), digits(a[60:70], "A account"),
        a[70:80].decode(), a[50:56].decode(), execution.strip() or "-", a[127:128].decode() == "1",
        a[23:50].decode().rstrip()))
    pos = 128
    count = 0
    sums = {"dem": 0, "konto": 0, "blz": 0, "other": 0}
    while pos < len(data) and data[pos + 4:pos + 5] == b"C":
        length = digits(data[pos:pos + 4], "C length")
        parts = digits(data[pos + 185:pos + 187], "C extension count")
        if length != 187 + 29 * parts:
            raise DtausError("C length %d does not fit %d extension parts" % (length, parts))
        blocks = 1 + (max(parts - 2, 0) + 3) // 4
        record = data[pos:pos + 256 + 128 * (blocks - 1)]
        if len(record) != 256 + 128 * (blocks - 1):
            raise DtausError("C record cut short at %d" % pos)
        # Extension parts: two in the first block after the basic part,
        # four in each further block.
        extensions = []
        offsets = [187, 216] + [256 + 128 * b + 29 * k for b in range(blocks - 1) for k in range(4)]
        for k in range(parts):
            part = record[offsets[k]:offsets[k] + 29]
            kind = part[:2].decode()
            if kind not in ("01", "02", "03"):
                raise DtausError("unknown extension type %r" % kind)
            extensions.append("%s:%s" % (kind, part[2:].decode().rstrip()))
        used = set()
        for k in range(parts):
            used.update(range(offsets[k], offsets[k] + 29))
        for i in range(187, len(record)):
            if i not in used and record[i:i + 1] != b" ":
                raise DtausError("C record filler at %d is not blank" % i)
        dem = digits(record[50:61], "C DEM amount")
        euro = digits(record[79:90], "C EUR amount")
        flag = record[182:183].decode()
        if flag == "1" and dem != 0:
            raise DtausError("euro record with a DEM amount")
        cents = euro if flag == "1" else dem
        sums["dem" if flag != "1" else "other"] += cents
        sums["konto"] += digits(record[21:31], "C payee account")
        sums["blz"] += digits(record[13:21], "C payee bank code")
        lines.append("C len=%d blz=%d konto=%d key=%s%s cents=%d euro=%s ownblz=%d ownkonto=%d name=%s own=%s "
                     "purpose=%s ext=%s" % (
                         length, digits(record[13:21], "C bank"), digits(record[21:31], "C account"),
                         record[44:46].decode(), record[46:49].decode(), cents, flag == "1",
                         digits(record[61:69], "C own bank"), digits(record[69:79], "C own account"),
                         record[93:120].decode().rstrip(), record[128:155].decode().rstrip(),
                         record[155:182].decode().rstrip(), "|".join(extensions)))
        pos += len(record)
        count += 1
    e = data[pos:pos + 128]
    if len(e) != 128 or e[0:4] != b"0128" or e[4:5] != b"E":
        raise DtausError("no E record at %d" % pos)
    if pos + 128 != len(data):
        raise DtausError("%d bytes after the E record" % (len(data) - pos - 128))
    checks = [(digits(e[10:17], "E count"), count, "count"),
              (digits(e[17:30], "E DEM sum"), sums["dem"], "DEM sum"),
              (digits(e[30:47], "E account sum"), sums["konto"], "account sum"),
              (digits(e[47:64], "E bank code sum"), sums["blz"], "bank code sum"),
              (digits(e[64:77], "E other sum"), sums["other"], "other sum")]
    for written, computed, what in checks:
        if written != computed:
            raise DtausError("E %s %d, records give %d" % (what, written, computed))
    if e[77:128] != b" " * 51 or e[5:10] != b" " * 5:
        raise DtausError("E record filler is not blank")
    lines.append("E count=%d dem=%d konto=%d blz=%d other=%d" % (
        count, sums["dem"], sums["konto"], sums["blz"], sums["other"]))
    return lines


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    try:
        for line in read(data):
            print(line)
    except DtausError as error:
        print("ERROR %s" % error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
