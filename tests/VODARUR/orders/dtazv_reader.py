#!/usr/bin/python3
"""An independent reader of DTAZV files (foreign payments), written from the
Bundesbank's public record description: one Q record (header, 256
characters), per payment one T record (768) followed by its report records
V or W (256 each), and one Z record (trailer, 256). Every record starts with
its four-digit length and its record kind.

Reads the file named on the command line (a trailing line feed is allowed),
checks the structure, the character set, the numeric and date fields, the
report count of every T record and the Z record's sum and count against
the T records, and prints one line per record for the test to compare:

  Q <bank> <customer> <created> <seq> <executed> <forward> <state> <company>
  T <bank> <currency> <account> <payment kind> <amount currency> <units>.<cents> <reports>
  V <code> <units> <flag A> <flag B> <flag C>
  W <kind> <code> <units>
  Z <sum> <count>

Any fault is printed as "ERROR <reason>" and the exit status is 1.
"""
import sys

DTA_CHARS = set(b"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ .,&-/+*$%[\\]~")


class DtazvError(Exception):
    pass


def num(record, start, length, what):
    """Positions count from 1 as in the record description."""
    text = record[start - 1:start - 1 + length].decode("ascii")
    if not text.isdigit():
        raise DtazvError("%s is not numeric: %r" % (what, text))
    return int(text)


def alpha(record, start, length):
    return record[start - 1:start - 1 + length].decode("ascii")


def date(record, start, what):
    text = alpha(record, start, 6)
    if text == "000000":
        return text
    if not text.isdigit():
        raise DtazvError("%s is not a date: %r" % (what, text))
    month, day = int(text[2:4]), int(text[4:6])
    if not (1 <= month <= 12 and 1 <= day <= 31):
        raise DtazvError("%s is not a date: %r" % (what, text))
    return text


def yes_no(record, pos, what):
    flag = alpha(record, pos, 1)
    if flag not in ("J", "N"):
        raise DtazvError("%s is neither J nor N: %r" % (what, flag))
    return flag


def read_q(q):
    if q[0:5] != b"0256Q":
        raise DtazvError("bad Q record head %r" % q[:5])
    bank = num(q, 6, 8, "Q bank code")
    customer = num(q, 14, 10, "Q customer number")
    if not alpha(q, 24, 35).strip():
        raise DtazvError("Q ordering party line 1 is empty")
    created = date(q, 164, "Q creation date")
    sequence = num(q, 170, 2, "Q sequence number")
    executed = date(q, 172, "Q execution date")
    forward = yes_no(q, 178, "Q forward flag")
    state = num(q, 179, 2, "Q federal state")
    company = num(q, 181, 8, "Q company number")
    if alpha(q, 189, 68).strip():
        raise DtazvError("Q reserve is not blank")
    return "Q %08d %010d %s %02d %s %s %02d %08d" % (bank, customer, created, sequence, executed, forward, state,
                                                     company)


def read_t(t):
    if t[0:5] != b"0768T":
        raise DtazvError("bad T record head %r" % t[:5])
    bank = num(t, 6, 8, "T bank code")
    currency = alpha(t, 14, 3)
    account = num(t, 17, 10, "T account number")
    num(t, 27, 6, "T execution date")
    num(t, 33, 8, "T fees bank code")
    num(t, 44, 10, "T fees account")
    payee_country = alpha(t, 208, 3)
    if not payee_country.strip():
        raise DtazvError("T payee country is empty")
    if not alpha(t, 211, 35).strip():
        raise DtazvError("T payee line 1 is empty")
    amount_currency = alpha(t, 456, 3)
    if not amount_currency.strip():
        raise DtazvError("T amount currency is empty")
    units = num(t, 459, 14, "T amount")
    cents = num(t, 473, 2, "T amount decimals")
    num(t, 475, 1, "T third decimal")
    for pos in (616, 618, 620, 622):
        num(t, pos, 2, "T instruction key at %d" % pos)
    num(t, 649, 2, "T charges rule")
    kind = num(t, 651, 2, "T payment kind")
    num(t, 715, 1, "T report key")
    if alpha(t, 716, 51).strip():
        raise DtazvError("T reserve is not blank")
    reports = num(t, 767, 2, "T report count")
    line = "T %08d %s %010d %02d %s %d.%02d %d" % (bank, currency, account, kind, amount_currency, units, cents,
                                                  reports)
    return line, units, reports


def read_v(v):
    code = num(v, 33, 2, "V code number")
    units = num(v, 52, 12, "V amount")
    flag_a = yes_no(v, 64, "V flag A")
    flag_b = yes_no(v, 65, "V flag B")
    flag_c = yes_no(v, 67, "V flag C")
    num(v, 95, 2, "V number 2a")
    num(v, 118, 12, "V second amount")
    if alpha(v, 170, 87).strip():
        raise DtazvError("V reserve is not blank")
    return "V %02d %d %s %s %s" % (code, units, flag_a, flag_b, flag_c)


def read_w(w):
    kind = num(w, 6, 1, "W kind")
    code = num(w, 7, 3, "W code number")
    units = num(w, 30, 12, "W amount")
    if alpha(w, 182, 75).strip():
        raise DtazvError("W reserve is not blank")
    return "W %d %03d %d" % (kind, code, units)


def read(data):
    if data.endswith(b"\n"):
        data = data[:-1]
    for i, byte in enumerate(data):
        if byte not in DTA_CHARS:
            raise DtazvError("byte %d (0x%02X) is outside the DTA character set" % (i, byte))
    lines = []
    pos = 0
    if len(data) < 512:
        raise DtazvError("file of %d bytes is too short" % len(data))
    lines.append(read_q(data[0:256]))
    pos = 256
    units_sum = 0
    t_count = 0
    while True:
        head = data[pos:pos + 5]
        if len(head) < 5:
            raise DtazvError("file ends without Z record")
        length = int(head[0:4]) if head[0:4].isdigit() else -1
        kind = head[4:5]
        if kind == b"T":
            if length != 768:
                raise DtazvError("T record length %d" % length)
            record = data[pos:pos + 768]
            if len(record) != 768:
                raise DtazvError("T record cut short")
            line, units, reports = read_t(record)
            lines.append(line)
            units_sum += units
            t_count += 1
            pos += 768
            for _ in range(reports):
                report = data[pos:pos + 256]
                if len(report) != 256 or report[0:4] != b"0256" or report[4:5] not in (b"V", b"W"):
                    raise DtazvError("T announces %d report records, found %r at %d" % (reports, report[:5], pos))
                lines.append(read_v(report) if report[4:5] == b"V" else read_w(report))
                pos += 256
        elif kind == b"Z":
            if length != 256:
                raise DtazvError("Z record length %d" % length)
            z = data[pos:pos + 256]
            if len(z) != 256:
                raise DtazvError("Z record cut short")
            total = num(z, 6, 15, "Z amount sum")
            count = num(z, 21, 15, "Z record count")
            if alpha(z, 36, 221).strip():
                raise DtazvError("Z reserve is not blank")
            if total != units_sum:
                raise DtazvError("Z sum %d, T records sum to %d" % (total, units_sum))
            if count != t_count:
                raise DtazvError("Z count %d, %d T records" % (count, t_count))
            lines.append("Z %d %d" % (total, count))
            pos += 256
            break
        else:
            raise DtazvError("unexpected record %r at %d" % (head, pos))
    if pos != len(data):
        raise DtazvError("%d bytes after the Z record" % (len(data) - pos))
    if t_count == 0:
        raise DtazvError("no T record")
    return lines


def main():
    try:
        with open(sys.argv[1], "rb") as f:
            data = f.read()
        for line in read(data):
            print(line)
    except (DtazvError, ValueError) as error:
        print("ERROR %s" % error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
