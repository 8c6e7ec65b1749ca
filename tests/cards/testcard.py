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
A file is {"fid": hex, "sfi": n, "records": [hex, ...]} or
{"fid": hex, "sfi": n, "binary": hex}. SEARCH RECORD (A2) looks for the
command data after its first two bytes in the records of the current file
and answers the record number followed by the record.

Served: SELECT (MF, by file id below the current folder, parent, by AID),
READ/UPDATE RECORD and READ/UPDATE BINARY with short file identifiers,
GET CHALLENGE, VERIFY with retry counters, SEARCH RECORD. Every command and
answer is appended to the log file ("> command", "< answer", in hex).
"""
import argparse
import json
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
        self.challenge = 0
        self.reset()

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
        handler = {0xA4: self.select, 0xB2: self.read_record, 0xDC: self.update_record,
                   0xB0: self.read_binary, 0xD6: self.update_binary, 0x84: self.get_challenge,
                   0x20: self.verify, 0xA2: self.search_record}.get(ins)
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


def serve(card, sock, log):
    while True:
        head = receive(sock, 2)
        if head is None:
            return
        (length,) = struct.unpack(">H", head)
        payload = receive(sock, length)
        if payload is None:
            return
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
    with connect(args.host, args.port) as sock:
        serve(card, sock, log)
    return 0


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
