#!/usr/bin/python3
"""A chip card for tests: one process per inserted card.

It connects to a reader that plays the part of vpcd (the virtual reader of
pcsc-lite's vsmartcard driver) and speaks its socket protocol: every message
is a two-byte big-endian length followed by the payload. A one-byte payload is
a control: 0 power off, 1 power on, 2 reset, 4 answer with the ATR. Any other
payload is a command APDU, answered with the response data and status word.

The card's contents come from a JSON profile (tests/data/cards/):
  "atr": hex of the answer to reset
  "mf": {"files": [...]}                 files of the master file 3F00
  "applications": [{"aid": hex, "files": [...]}, ...]
  "pins": [{"reference": hex byte, "value": hex of the expected VERIFY data,
            "tries": n}]
  "inject": [{"command": hex prefix, "sw": hex, "data": hex, "times": n}]
  "puks": {"<pin reference>": {"value": hex, "tries": n}}
  "mac": hex of 8 bytes: the DDV MAC the card computes (any hash)
  "typed": {"<pin reference>": hex of the PIN the card's "reader" types}
  "module": a module beside this one whose attach(card, profile) adds to the
            card (seccos_card.py, gd_cards.py)
A file is {"fid": hex, "sfi": n, "records": [hex, ...]} or
{"fid": hex, "sfi": n, "binary": hex}. SEARCH RECORD (A2) looks for the
command data after its first two bytes in the records of the current file
and answers the record number followed by the record.

Served: SELECT (MF, by file id below the current folder, parent, by AID),
READ/UPDATE RECORD and READ/UPDATE BINARY with short file identifiers,
GET CHALLENGE, VERIFY with retry counters (63 Cx, 69 83 when blocked),
CHANGE REFERENCE DATA (the characters after the current PIN are the new
one), RESET RETRY COUNTER with a PUK, SEARCH RECORD, the DDV MAC (PUT DATA
and READ RECORD of the MAC file with class 04, 20 bytes; or the
secure-messaging READ RECORD with class 08, 24 bytes) and, for a card that
also plays a reader with a keypad, the CT-BCS commands 20 18 and 20 19 and
their boxed form FF 91: the data objects are checked (80 time-out, 52 the
command to perform) and the PIN of "typed" is put into the command. Every
command and answer is appended to the log file ("> command", "< answer", in
hex).

SIGUSR1 takes the card out of the reader (the connection closes) and SIGUSR2
puts it back in (it connects again): the card keeps its files, keys and
counters meanwhile, as a real card does, and starts a new session (nothing
verified) when the reader powers it up again.
"""
import argparse
import json
import select
import signal
import socket
import struct
import sys
import time


def unhex(text):
    return bytes.fromhex(text.replace(" ", ""))


class File:
    def __init__(self, spec):
        self.fid = unhex(spec["fid"]) if "fid" in spec else None
        self.sfi = spec.get("sfi")
        self.records = [bytearray(unhex(r)) for r in spec.get("records", [])]
        self.binary = bytearray(unhex(spec["binary"])) if "binary" in spec else None


class Folder:
    def __init__(self, aid, files):
        self.aid = aid
        self.files = [File(f) for f in files]

    def by_fid(self, fid):
        return next((f for f in self.files if f.fid == fid), None)

    def by_sfi(self, sfi):
        return next((f for f in self.files if f.sfi == sfi), None)


class Card:
    def __init__(self, profile):
        self.atr = unhex(profile["atr"])
        self.mf = Folder(b"", profile.get("mf", {}).get("files", []))
        self.apps = [Folder(unhex(a["aid"]), a.get("files", [])) for a in profile.get("applications", [])]
        self.pins = {int(p["reference"], 16): {"value": unhex(p["value"]), "tries": p.get("tries", 3),
                                               "max": p.get("tries", 3)} for p in profile.get("pins", [])}
        self.inject = [dict(rule) for rule in profile.get("inject", [])]
        self.puks = {int(k, 16): {"value": unhex(v["value"]), "tries": v.get("tries", 3)}
                     for k, v in profile.get("puks", {}).items()}
        self.mac = unhex(profile.get("mac", "0102030405060708"))
        self.typed = {int(k, 16): unhex(v) for k, v in profile.get("typed", {}).items()}
        self.put_data = b""
        self.challenge = 0
        self.reset()
        self.extension = __import__(profile["module"]).attach(self, profile) if "module" in profile else None

    def reset(self):
        self.folder = self.mf
        self.current = None
        self.verified = set()

    # APDU parsing after ISO/IEC 7816-4 (short and extended cases).
    @staticmethod
    def parse(apdu):
        header = apdu[:4]
        body = apdu[4:]
        data = b""
        le = None
        if len(body) == 0:
            pass
        elif len(body) == 1:
            le = body[0] or 256
        elif body[0] == 0 and len(body) >= 3:
            if len(body) == 3:
                le = struct.unpack(">H", body[1:3])[0] or 65536
            else:
                lc = struct.unpack(">H", body[1:3])[0]
                data = body[3:3 + lc]
                rest = body[3 + lc:]
                if len(rest) == 2:
                    le = struct.unpack(">H", rest)[0] or 65536
        else:
            lc = body[0]
            data = body[1:1 + lc]
            rest = body[1 + lc:]
            if len(rest) == 1:
                le = rest[0] or 256
        return header, data, le

    def answer(self, apdu):
        text = apdu.hex().upper()
        for rule in self.inject:
            if rule.get("times", 1) > 0 and text.startswith(rule["command"].replace(" ", "").upper()):
                rule["times"] = rule.get("times", 1) - 1
                return unhex(rule.get("data", "")) + unhex(rule["sw"])
        if len(apdu) < 4:
            return b"\x67\x00"
        (cla, ins, p1, p2), data, le = self.parse(apdu)
        if cla == 0x20 and ins in (0x18, 0x19):
            return self.ctbcs(ins, data)
        if cla == 0xFF and ins == 0x91 and p1 in (0x00, 0x01) and p2 == 0x01:
            return self.ctbcs(0x18 if p1 == 0 else 0x19, data)
        if ins == 0xB2 and cla in (0x04, 0x08) and p2 == 0xDC:
            return self.ddv_mac(cla, data, le)
        handler = {0xA4: self.select, 0xB2: self.read_record, 0xDC: self.update_record,
                   0xB0: self.read_binary, 0xD6: self.update_binary, 0x84: self.get_challenge,
                   0x20: self.verify, 0xA2: self.search_record, 0x24: self.change,
                   0x2C: self.reset_retry_counter, 0xDA: self.store_put_data}.get(ins)
        if handler is None:
            return b"\x6D\x00"
        return handler(p1, p2, data, le)

    def select(self, p1, p2, data, le):
        if p1 == 0x04:
            app = next((a for a in self.apps if a.aid == data), None)
            if app is None:
                return b"\x6A\x82"
            self.folder, self.current = app, None
            return b"\x90\x00"
        if p1 == 0x03:
            self.folder, self.current = self.mf, None
            return b"\x90\x00"
        if p1 == 0x00 and (len(data) == 0 or data == b"\x3F\x00"):
            self.folder, self.current = self.mf, None
            return b"\x90\x00"
        if p1 in (0x00, 0x02) and len(data) == 2:
            found = self.folder.by_fid(data)
            if found is None:
                return b"\x6A\x82"
            self.current = found
            return b"\x90\x00"
        return b"\x6A\x86"

    def file_for(self, sfi):
        if sfi == 0:
            return self.current
        found = self.folder.by_sfi(sfi)
        if found is not None:
            self.current = found
        return found

    def read_record(self, p1, p2, data, le):
        if (p2 & 7) != 4:
            return b"\x6A\x86"
        found = self.file_for(p2 >> 3)
        if found is None:
            return b"\x6A\x82"
        if p1 < 1 or p1 > len(found.records):
            return b"\x6A\x83"
        record = bytes(found.records[p1 - 1])
        if le is not None and le < len(record):
            record = record[:le]
        return record + b"\x90\x00"

    def update_record(self, p1, p2, data, le):
        found = self.file_for(p2 >> 3)
        if found is None:
            return b"\x6A\x82"
        if p1 < 1 or p1 > len(found.records):
            return b"\x6A\x83"
        found.records[p1 - 1] = bytearray(data)
        return b"\x90\x00"

    def binary_target(self, p1, p2):
        if p1 & 0x80:
            return self.file_for(p1 & 0x1F), p2
        return self.current, (p1 << 8) | p2

    def read_binary(self, p1, p2, data, le):
        found, offset = self.binary_target(p1, p2)
        if found is None or found.binary is None:
            return b"\x69\x86"
        if offset >= len(found.binary):
            return b"\x6B\x00"
        wanted = le if le is not None else 256
        part = bytes(found.binary[offset:offset + wanted])
        if len(part) < wanted:
            return part + b"\x62\x82"
        return part + b"\x90\x00"

    def update_binary(self, p1, p2, data, le):
        found, offset = self.binary_target(p1, p2)
        if found is None or found.binary is None:
            return b"\x69\x86"
        if offset + len(data) > len(found.binary):
            return b"\x6B\x00"
        found.binary[offset:offset + len(data)] = data
        return b"\x90\x00"

    def get_challenge(self, p1, p2, data, le):
        count = le if le is not None and le != 256 else 8
        self.challenge += 1
        return bytes((self.challenge + i) & 0xFF for i in range(count)) + b"\x90\x00"

    def verify(self, p1, p2, data, le):
        pin = self.pins.get(p2)
        if pin is None:
            return b"\x6A\x88"
        if pin["tries"] == 0:
            return b"\x69\x83"
        if len(data) == 0:
            if p2 in self.verified:
                return b"\x90\x00"
            return bytes([0x63, 0xC0 | pin["tries"]])
        if data == pin["value"]:
            pin["tries"] = pin["max"]
            self.verified.add(p2)
            return b"\x90\x00"
        pin["tries"] -= 1
        self.verified.discard(p2)
        return bytes([0x63, 0xC0 | pin["tries"]])

    def change(self, p1, p2, data, le):
        pin = self.pins.get(p2)
        if pin is None:
            return b"\x6A\x88"
        if pin["tries"] == 0:
            return b"\x69\x83"
        old = pin["value"]
        if data[:len(old)] != old or len(data) <= len(old):
            pin["tries"] -= 1
            return bytes([0x63, 0xC0 | pin["tries"]])
        pin["value"] = bytes(data[len(old):])
        pin["tries"] = pin["max"]
        self.verified.add(p2)
        return b"\x90\x00"

    def reset_retry_counter(self, p1, p2, data, le):
        pin = self.pins.get(p2)
        puk = self.puks.get(p2)
        if pin is None or puk is None:
            return b"\x6A\x88"
        if puk["tries"] == 0:
            return b"\x69\x83"
        if data[:len(puk["value"])] != puk["value"] or len(data) <= len(puk["value"]):
            puk["tries"] -= 1
            return bytes([0x63, 0xC0 | puk["tries"]])
        pin["value"] = bytes(data[len(puk["value"]):])
        pin["tries"] = pin["max"]
        return b"\x90\x00"

    def store_put_data(self, p1, p2, data, le):
        self.put_data = bytes(data)
        return b"\x90\x00"

    def ddv_mac(self, cla, data, le):
        if cla == 0x08:
            # Secure messaging: a checksum template with 8 hash bytes.
            if len(data) != 17 or data[:6] != b"\xBA\x0C\xB4\x0A\x87\x08" or data[14:] != b"\x96\x01\x00":
                return b"\x69\x88"
            return bytes(16) + self.mac + b"\x90\x00"
        if len(self.put_data) != 8:
            return b"\x69\x85"
        return bytes(12) + self.mac + b"\x90\x00"

    @staticmethod
    def objects(data):
        found = {}
        i = 0
        while i + 1 < len(data):
            tag, length = data[i], data[i + 1]
            found[tag] = bytes(data[i + 2:i + 2 + length])
            i += 2 + length
        return found

    def ctbcs(self, ins, data):
        """The reader's part: checks the CT-BCS data objects, types the PIN
        into the command to perform and sends it to the card."""
        found = self.objects(data)
        perform = found.get(0x52)
        if 0x80 not in found or perform is None or len(perform) < 6:
            return b"\x6A\x80"
        control, new_at = perform[0], perform[1]
        command = perform[2:] if ins == 0x18 else perform[3:]
        if command[1] != (0x20 if ins == 0x18 else 0x24):
            return b"\x6A\x80"
        reference = command[3]
        typed = self.typed.get(reference)
        if typed is None:
            return b"\x64\x01"
        if control == 2:
            digits = typed.decode()
            block = bytes([0x20 + len(digits)]) + bytes.fromhex((digits + "F" * (14 - len(digits)))[:14])
            typed = block
        rest = bytes(command[5:]) if len(command) > 4 else b""
        if ins == 0x18:
            template = rest
            pin = typed + template[len(typed):] if template else typed
            return self.verify(0, reference, pin, None)
        old = rest[:new_at - 6]
        return self.change(0, reference, old + typed, None)

    def search_record(self, p1, p2, data, le):
        if self.current is None:
            return b"\x69\x86"
        pattern = bytes(data[2:])
        for number, record in enumerate(self.current.records, start=1):
            if number >= p1 and pattern in record:
                return bytes([number]) + bytes(record) + b"\x90\x00"
        return b"\x6A\x83"


def receive(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def serve(card, sock, log, signals):
    """Answers the reader until it goes away (False) or the card is taken
    out (True)."""
    while True:
        ready, _, _ = select.select([sock, signals], [], [])
        if signals in ready and next_signal(signals) == signal.SIGUSR1:
            return True
        if sock not in ready:
            continue
        head = receive(sock, 2)
        if head is None:
            return False
        (length,) = struct.unpack(">H", head)
        payload = receive(sock, length)
        if payload is None:
            return False
        if length == 1:
            if payload[0] in (1, 2):
                card.reset()
            elif payload[0] == 4:
                sock.sendall(struct.pack(">H", len(card.atr)) + card.atr)
            continue
        answer = card.answer(payload)
        if log:
            log.write("> %s\n< %s\n" % (payload.hex().upper(), answer.hex().upper()))
            log.flush()
        sock.sendall(struct.pack(">H", len(answer)) + answer)


def next_signal(signals):
    """The number of the next signal that arrived (the wake-up socket gets
    one byte per signal)."""
    return signals.recv(1)[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--profile", required=True)
    parser.add_argument("--log")
    args = parser.parse_args()
    with open(args.profile, encoding="utf-8") as f:
        card = Card(json.load(f))
    log = open(args.log, "a", encoding="ascii") if args.log else None
    # The signals reach the loop through a socket it selects on, so that one
    # arriving between two commands is never lost.
    signals, wakeup = socket.socketpair()
    wakeup.setblocking(False)
    for number in (signal.SIGUSR1, signal.SIGUSR2):
        signal.signal(number, lambda *_: None)
    signal.set_wakeup_fd(wakeup.fileno())
    while True:
        with connect(args.host, args.port) as sock:
            if not serve(card, sock, log, signals):
                return 0
        # Out of the reader until it is put back.
        while next_signal(signals) != signal.SIGUSR2:
            pass


def connect(host, port):
    """Connects to the reader, waiting up to ten seconds: after the card
    before was pulled, the reader listens again only once it noticed."""
    deadline = time.monotonic() + 10
    while True:
        try:
            return socket.create_connection((host, port))
        except ConnectionRefusedError:
            if time.monotonic() >= deadline:
                raise
            time.sleep(0.05)


if __name__ == "__main__":
    sys.exit(main())
