#!/usr/bin/python3
"""A scripted FinTS/HBCI bank on 127.0.0.1 for the kernel's tests.

    testbank.py SCRIPT.json --record FILE --report FILE [--data DIR]
                [--cert PEM --key KEY]

The first line on standard output is "PORT <n>" (the port the system
chose); nothing else is written there. The bank serves until SIGTERM, then
writes its final report and exits 0.

Transport (the script's "transport"): "tcp" reads raw messages framed by
the size in their HNHBK head; "https" (needs --cert/--key) and "http" take
one message per POST body, Base64 when the request says so in
"Content-Encoding: base64" (or plainly is Base64), and answer in kind;
connections are kept alive unless a step closes them.

The script is a JSON object: {"transport": ..., "steps": [step, ...]}. Each
request is matched against the next step in order. A step:

  "name": text used in reports
  "expect": what the request must hold
      "segments": codes of the message's own segments in order (without
                  HNHBK/HNHBS and the security envelope HNVSK/HNVSD/HNSHK/HNSHA)
      "values": {"CODE:DE[:GD]": expected} - DE 0 is the segment head
                  (0:3 its version), DE 1 the first element after it; CODE
                  may carry "#k" for its k-th occurrence. Expected: a text,
                  null (absent or empty), or {"regex": r} / {"not": text}
      "new_dialog": true (dialog id "0", number 1) / false (a dialog of the bank)
      "message_number", "dialog_id", "hbci_version": exact values
      "encrypted": bool, "signatures": count of signature heads
      "connection": "new" / "same" (against the previous request)
      "content_type": the HTTP Content-Type; "base64": bool (HTTP body)
  "answer": what to send back (the bank fills HNHBK with its size, dialog
            id, message number and reference, numbers the segments, maps
            segment references and adds HNHBS)
      "file": a recorded message of the data folder (full, inner or line
              form; UTF-8 texts turned into ISO-8859-1; references mapped
              through its recorded request when there is one)
      "segments": segment texts appended (a reference in the head may be a
              request segment code, "HIRMS:3:2:HKVVB+0020::ok")
      "codes": [{"code", "segment" (request segment code; none: HIRMG),
                 "element", "text", "params": [...]}] return messages added
      "replace_codes": drop the seed's HIRMG/HIRMS first
      "dialog_id": the id the bank gives a new dialog
      "encrypt": true/false (default: as the request), "keep_signature"
      "sign": the answer goes between a signature head and end of the bank
              (made from the request's first head; the value is not real)
      "raw": exact text sent as it stands (no filling)
            Without file, segments and raw: HIRMG 0010 and a HIRMS 0020 for
            each segment of the request (0100 for a dialog end). An answer
            without HIRMG gets HIRMG 0010 unless "without_hirmg" is set.
  "drop": "before_read" (the connection is reset as the request arrives,
          unread; the step stays), "after_read" (read, then closed without
          answer), "within_answer" (closed after "drop_at" bytes, default half)
  "processed": whether the bank counts the message number as processed
          (default: true, false for an HTTP error status and before_read)
  "close_after_answer": close the connection after answering
  "reset_after_answer": reset the connection right after the answer, so
          that the client's next write fails before any byte goes out
  "hold": read the request and never answer; the connection is closed
          when the client closes it (for cancels during a receive)
  "http": {"status": 404/500, "reason", "body", "chunked": size or true,
           "continue": true (100 Continue first), "close": true
           ("Connection: close"), "base64_header": false,
           "content_length": a length declared in place of the body's own
           (the body as it is, then the connection is closed)}

Checks made on every request: HBCI syntax, HNHBK size equal to the bytes,
HNHBS number equal to the head's, segment numbers 1, 2, ... (998/999 for
HNVSK/HNVSD), signature ends matching their heads' control references in
reverse order, a readable envelope
(procedure PIN: HNVSD carries the plain message), HKEND naming the dialog of
its head, and dialogs: id "0" with number 1 opens one, any other id must be
an open dialog of this bank with the next number and the HBCI version the
dialog began with. A dialog ends with the answer to HKEND or an answer
carrying 9800.

Real RDH (the script's "rdh", module rdhbank.py, needs python3-cryptography):
      "bank": {"S": key, "V": key} the bank's key pairs; a key is
              {"modulus", "exponent", "private"} (decimal, or hex after "0x")
              or {"der": hex of a DER private key}, and may carry a "name"
      "customer": [key with "name" ("280:bank:user:S:1:1"), ...] the
              customers' public keys
      "bad_signature": "report" (default: a deviation) or "reject" (the
              answer is HIRMG 9800 with 9340, the check only recorded)
  With it the bank opens encrypted requests with its V key, checks every
  signature against the customer key its head names, signs the answers to
  signed requests for real (unless the answer says "sign": false) and
  encrypts them for the customer's current V key with the request's
  algorithms. HKSAK keys of a request become the customer's keys when the
  step's answer carries no code from 9000 up (the keys they replace count
  only for the rest of that dialog); such an answer is encrypted for the new
  V key already.

Record file: per event "<KIND> <connection> <step> <size>\\n<bytes>\\n" with
KIND HTTP (request head), MESSAGE (the HBCI request, decoded), PLAIN (in RDH
mode: an encrypted request's opened inner segments), ANSWER (the HBCI answer
before Base64) or EVENT (what the bank did). Report file: one
deviation a line, then "END" when the bank was stopped."""
import argparse
import base64
import binascii
import copy
import fcntl
import json
import os
import re
import signal
import socket
import ssl
import struct
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hbci_wire as wire  # noqa: E402

ENVELOPE = {"HNHBK", "HNHBS", "HNVSK", "HNVSD", "HNSHK", "HNSHA"}
RETURN_SEGMENTS = {"HIRMG", "HIRMS"}
MAX_MESSAGE = 64 * 1024 * 1024
SOCKET_TIMEOUT = 60

DEFAULT_TEXTS = {
    "0010": "Nachricht entgegengenommen.",
    "0020": "Auftrag ausgeführt.",
    "0030": "Auftrag empfangen - Sicherheitsfreigabe erforderlich.",
    "0100": "Dialog beendet.",
    "3040": "Es liegen weitere Informationen vor.",
    "3310": "INI-Brief erforderlich.",
    "3320": "Kein INI-Brief erforderlich.",
    "3920": "Zugelassene Zwei-Schritt-Verfahren für den Benutzer.",
    "9050": "Die Nachricht enthält Fehler.",
    "9120": "Nicht erwartet.",
    "9210": "Wert nicht zulässig.",
    "9800": "Dialog abgebrochen.",
}

# Linux: the bytes of a socket's send queue not yet transmitted.
SIOCOUTQNSD = 0x894B

STEP_KEYS = {"name", "expect", "answer", "drop", "drop_at", "processed", "close_after_answer", "reset_after_answer",
             "hold", "http"}
EXPECT_KEYS = {"segments", "values", "new_dialog", "message_number", "dialog_id", "hbci_version", "encrypted",
               "signatures", "connection", "content_type", "base64"}
ANSWER_KEYS = {"file", "segments", "codes", "replace_codes", "dialog_id", "encrypt", "keep_signature", "sign", "raw",
               "without_hirmg"}
HTTP_KEYS = {"status", "reason", "body", "chunked", "continue", "close", "base64_header", "content_length"}
CODE_KEYS = {"code", "segment", "element", "text", "params"}


def latin(text):
    return text.encode("latin-1")


class ScriptError(Exception):
    pass


def check_keys(where, obj, allowed):
    if not isinstance(obj, dict):
        raise ScriptError(f"{where} must be an object")
    unknown = set(obj) - allowed
    if unknown:
        raise ScriptError(f"{where}: unknown keys {sorted(unknown)}")


def load_script(path):
    with open(path, encoding="utf-8") as f:
        script = json.load(f)
    check_keys("script", script, {"transport", "steps", "rdh"})
    check_keys("script rdh", script.get("rdh", {}), {"bank", "customer", "bad_signature"})
    if script.get("transport", "tcp") not in ("tcp", "https", "http"):
        raise ScriptError("transport must be tcp, https or http")
    steps = script.get("steps", [])
    for i, step in enumerate(steps):
        where = f"step {i}"
        check_keys(where, step, STEP_KEYS)
        check_keys(where + " expect", step.get("expect", {}), EXPECT_KEYS)
        check_keys(where + " answer", step.get("answer", {}), ANSWER_KEYS)
        check_keys(where + " http", step.get("http", {}), HTTP_KEYS)
        for c in step.get("answer", {}).get("codes", []):
            check_keys(where + " code", c, CODE_KEYS)
        if step.get("drop") not in (None, "before_read", "after_read", "within_answer"):
            raise ScriptError(f"{where}: unknown drop {step.get('drop')!r}")
    return script


# ---------------------------------------------------------------- messages

class Message:
    """A received (or recorded) message: its segments on the wire, and the
    logical run with the envelope's content in place of HNVSK/HNVSD."""

    def __init__(self, raw, rdh=None):
        self.raw = raw
        self.problems = []
        self.outer = wire.parse_segments(raw)
        self.encrypted = False
        self.crypt_head = None
        self.logical = []
        for seg in self.outer:
            c = wire.code(seg)
            if c == "HNVSK":
                self.crypt_head = seg
                continue
            if c == "HNVSD":
                self.encrypted = True
                data = wire.value_at(seg, 1)
                inner = None
                refused = False
                if self.crypt_head is None:
                    self.problems.append("HNVSD without HNVSK before it")
                elif data is not None:
                    try:
                        plain = latin(data)
                        if rdh is not None and wire.value_at(self.crypt_head, 1, 1) != "PIN":
                            plain = rdh.open(self.crypt_head, bytes(seg[1][0]))
                        inner = wire.parse_segments(plain)
                    except wire.WireError:
                        inner = None
                    except rdh_errors() as e:
                        self.problems.append(f"the bank cannot open the envelope: {e}")
                        inner, refused = [], True
                if not refused and (inner is None or not inner or
                                    not all(re.fullmatch(r"[A-Z]{5,6}", wire.code(s)) for s in inner)):
                    self.problems.append("HNVSD does not carry a plain message" +
                                         (" (the bank reads only PIN-style envelopes)" if rdh is None else ""))
                    inner = []
                self.logical.extend(inner)
                continue
            self.logical.append(seg)

    def find(self, code, occurrence=1):
        seen = 0
        envelope = [s for s in self.outer if wire.code(s) in ("HNVSK", "HNVSD")]
        for seg in self.logical + envelope:
            if wire.code(seg) == code:
                seen += 1
                if seen == occurrence:
                    return seg
        return None

    def number_of(self, code):
        seg = self.find(code)
        return wire.head_field(seg, 1) if seg is not None else None

    def business(self):
        return [s for s in self.logical if wire.code(s) not in ENVELOPE]

    def head(self, de):
        hnhbk = self.find("HNHBK")
        return wire.value_at(hnhbk, de) if hnhbk is not None else None


def rdh_errors():
    """The failures of the RDH side (none while it is not loaded)."""
    module = sys.modules.get("rdhbank")
    return (module.RDHError, ValueError) if module is not None else ()


def check_message(msg):
    """The bank's own checks of any request; returns problems."""
    problems = list(msg.problems)
    if not msg.outer or wire.code(msg.outer[0]) != "HNHBK":
        return problems + ["the message does not start with HNHBK"]
    if wire.code(msg.outer[-1]) != "HNHBS":
        problems.append("the message does not end with HNHBS")
    declared = msg.head(1)
    if declared is None or not declared.isdigit() or int(declared) != len(msg.raw):
        problems.append(f"HNHBK size {declared} but the message has {len(msg.raw)} bytes")
    hnhbs = msg.find("HNHBS")
    if hnhbs is not None and wire.value_at(hnhbs, 1) != msg.head(4):
        problems.append(f"HNHBS number {wire.value_at(hnhbs, 1)} differs from HNHBK number {msg.head(4)}")
    numbers = [wire.head_field(s, 1) for s in msg.logical]
    if numbers != [str(i) for i in range(1, len(numbers) + 1)]:
        problems.append("segment numbers " + ",".join(str(n) for n in numbers) + " are not 1, 2, ...")
    for seg in msg.outer:
        expected = {"HNVSK": "998", "HNVSD": "999"}.get(wire.code(seg))
        if expected and wire.head_field(seg, 1) != expected:
            problems.append(f"{wire.code(seg)} has number {wire.head_field(seg, 1)}, not {expected}")
    # Signature heads and ends nest: the last head's control reference is
    # the first end's (head version 4 and later name the profile first).
    heads = [wire.value_at(s, 3 if (wire.head_field(s, 2) or "0").isdigit() and int(wire.head_field(s, 2)) >= 4 else 2)
             for s in msg.logical if wire.code(s) == "HNSHK"]
    ends = [wire.value_at(s, 1) for s in msg.logical if wire.code(s) == "HNSHA"]
    if len(heads) != len(ends):
        problems.append(f"{len(heads)} signature heads but {len(ends)} signature ends")
    elif heads != ends[::-1]:
        problems.append(f"signature heads {heads} do not match the ends {ends} in reverse")
    hkend = msg.find("HKEND")
    if hkend is not None and wire.value_at(hkend, 1) != msg.head(3):
        problems.append(f"HKEND names dialog {wire.value_at(hkend, 1)!r}, its head {msg.head(3)!r}")
    return problems


def parse_path(path):
    m = re.fullmatch(r"([A-Z]{5,6})(?:#(\d+))?:(\d+)(?::(\d+))?", path)
    if not m:
        raise ScriptError(f"bad value path {path!r}")
    return m.group(1), int(m.group(2) or 1), int(m.group(3)), int(m.group(4)) if m.group(4) else None


def check_expectations(expect, msg, http, same_connection):
    problems = []
    if "segments" in expect:
        codes = [wire.code(s) for s in msg.business()]
        if codes != expect["segments"]:
            problems.append(f"segments {codes}, expected {expect['segments']}")
    for path, wanted in expect.get("values", {}).items():
        code, occurrence, de, gd = parse_path(path)
        seg = msg.find(code, occurrence)
        got = wire.value_at(seg, de, gd) if seg is not None else None
        if isinstance(wanted, dict) and "regex" in wanted:
            ok = got is not None and re.fullmatch(wanted["regex"], got) is not None
        elif isinstance(wanted, dict) and "not" in wanted:
            ok = got != wanted["not"]
        elif wanted is None:
            ok = got in (None, "")
        else:
            ok = got == wanted
        if not ok:
            problems.append(f"{path} is {got!r}, expected {wanted!r}" if seg is not None
                            else f"{path}: no segment {code} (occurrence {occurrence})")
    dialog_id, number = msg.head(3), msg.head(4)
    if "new_dialog" in expect and (dialog_id == "0") != expect["new_dialog"]:
        problems.append(f"dialog id {dialog_id!r}: expected {'a new' if expect['new_dialog'] else 'a running'} dialog")
    if "message_number" in expect and number != str(expect["message_number"]):
        problems.append(f"message number {number}, expected {expect['message_number']}")
    if "dialog_id" in expect and dialog_id != expect["dialog_id"]:
        problems.append(f"dialog id {dialog_id!r}, expected {expect['dialog_id']!r}")
    if "hbci_version" in expect and msg.head(2) != str(expect["hbci_version"]):
        problems.append(f"HBCI version {msg.head(2)}, expected {expect['hbci_version']}")
    if "encrypted" in expect and msg.encrypted != expect["encrypted"]:
        problems.append("the message is " + ("" if msg.encrypted else "not ") + "encrypted")
    if "signatures" in expect:
        count = sum(1 for s in msg.logical if wire.code(s) == "HNSHK")
        if count != expect["signatures"]:
            problems.append(f"{count} signatures, expected {expect['signatures']}")
    if "connection" in expect and same_connection is not None:
        if (expect["connection"] == "same") != same_connection:
            problems.append("the request came on " + ("the same" if same_connection else "a new") + " connection")
    if http is not None:
        if "content_type" in expect and http.headers.get("content-type") != expect["content_type"]:
            problems.append(f"Content-Type {http.headers.get('content-type')!r}, expected {expect['content_type']!r}")
        if "base64" in expect and http.base64 != expect["base64"]:
            problems.append("the body is " + ("" if http.base64 else "not ") + "Base64")
    return problems


# ------------------------------------------------------- recorded messages

class RecordedData:
    """The folder of recorded messages, read in place."""

    def __init__(self, folder):
        self.folder = folder
        self.index = {}
        path = os.path.join(folder, "index.tsv") if folder else ""
        if path and os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                columns = f.readline().rstrip("\n").split("\t")
                for line in f:
                    row = dict(zip(columns, line.rstrip("\n").split("\t")))
                    self.index[row.get("file")] = row

    def read(self, name):
        """The logical segments of a recorded message (without HNHBK and
        HNHBS, the envelope opened) and the codes of its recorded request by
        segment number, when there is one."""
        if not self.folder or os.sep in name or name.startswith("."):
            raise ScriptError(f"no recorded message {name!r}")
        with open(os.path.join(self.folder, name), "rb") as f:
            raw = f.read()
        row = self.index.get(name, {})
        if row.get("form") == "lines" or (b"\n" in raw.strip() and raw.lstrip().startswith(b"HNHBK")):
            raw = b"".join(line.strip() for line in raw.splitlines())
        raw = raw.strip()
        if not raw.endswith(b"'"):
            raw += b"'"
        segments = wire.parse_segments(raw)
        if row.get("charset") == "UTF-8" or (not row and not raw.isascii()):
            segments = [to_latin1(s) for s in segments]
        logical = Message(wire.write_segments(segments)).logical
        logical = [s for s in logical if wire.code(s) not in ("HNHBK", "HNHBS")]
        paired = {}
        request = name.replace("-response", "-request")
        if request != name and os.path.exists(os.path.join(self.folder, request)):
            with open(os.path.join(self.folder, request), "rb") as f:
                for seg in Message(f.read().strip()).logical:
                    paired[wire.head_field(seg, 1)] = wire.code(seg)
        return logical, paired


def to_latin1(segment):
    """Text elements of a UTF-8 recording as ISO-8859-1; binary data stay."""
    def convert(g):
        if isinstance(g, wire.Binary):
            return g
        try:
            return g.decode("utf-8").encode("latin-1", errors="replace")
        except UnicodeDecodeError:
            return g
    return [[convert(g) for g in element] for element in segment]


# ------------------------------------------------------------ answers

def return_group(code, element="", text=None, params=()):
    # The text is mandatory on the wire and a client refuses a return message
    # without one: a code without a usual text gets one naming the code, so
    # that only a script's explicit empty text sends a faulty message.
    if text is None:
        text = DEFAULT_TEXTS.get(code, "Rückmeldung %s." % code)
    return [latin(code), latin(element), latin(text)] + [latin(p) for p in params]


def build_answer(answer, request, data, dialog_id, problems, rdh=None):
    """The answer message's bytes for a request; problems of the script or
    the request found on the way are appended to `problems`."""
    if "raw" in answer:
        return latin(answer["raw"]), False
    seed, paired = [], {}
    if "file" in answer:
        seed, paired = data.read(answer["file"])
        if not answer.get("keep_signature"):
            seed = [s for s in seed if wire.code(s) not in ("HNSHK", "HNSHA")]
    for text in answer.get("segments", []):
        seed.append(wire.parse_one(text))
    business = request.business()
    if "file" not in answer and "segments" not in answer:
        ends = request.find("HKEND") is not None
        seed = [[[b"HIRMG", b"2", b"2"], return_group("0010")] + ([return_group("0100")] if ends else [])]
        for seg in business:
            seed.append([[b"HIRMS", b"0", b"2", latin(wire.head_field(seg, 1))], return_group("0020")])
    else:
        map_references(seed, paired, request, problems)
    if answer.get("replace_codes"):
        seed = [s for s in seed if wire.code(s) not in RETURN_SEGMENTS]
    for c in answer.get("codes", []):
        add_return_code(seed, c, request, problems)
    if not answer.get("without_hirmg") and not any(wire.code(s) == "HIRMG" for s in seed):
        seed.insert(0, [[b"HIRMG", b"2", b"2"], return_group("0010")])
    signed = request.find("HNSHK") is not None
    if answer.get("sign", rdh is not None and signed):
        seed = sign_answer(seed, request, problems)
    encrypt = answer.get("encrypt", request.encrypted)
    version = request.head(2) or "300"
    number = request.head(4) or "1"
    return assemble(seed, request, encrypt, version, dialog_id, number, rdh), any(
        g[0] == b"9800" for s in seed if wire.code(s) in RETURN_SEGMENTS for g in s[1:])


def sign_answer(seed, request, problems):
    """The answer between a signature head and end of the bank: the request's
    first head with the bank as sender (security party "2") and an end with
    its control reference and a signature value nobody checks."""
    head = request.find("HNSHK")
    if head is None:
        head = own_signature_head(request)
    if head is None:
        problems.append("the script signs an answer to an unsigned request")
        return seed
    head = copy.deepcopy(head)
    modern = (wire.head_field(head, 2) or "0").isdigit() and int(wire.head_field(head, 2)) >= 4
    reference = wire.value_at(head, 3 if modern else 2) or "1"
    identification = head[6 if modern else 5]
    if identification:
        identification[0] = b"2"
    end = [[b"HNSHA", b"0", b"2" if modern else b"1"], [latin(reference)], [wire.Binary(b"BANKSIGN")]]
    return [head] + seed + [end]


# Signature algorithm and hash of the RDH profiles the bank signs with by
# itself: version -> (operation mode, hash algorithm).
RDH_SIGNING = {"1": ("16", "999"), "2": ("17", "999"), "6": ("18", "3"), "7": ("19", "6"), "10": ("19", "6")}


def own_signature_head(request):
    """For an RDH request that came encrypted but unsigned (the lock of a
    replaced medium's keys, first keys): a signature head of the bank's own
    with the profile of the request's encryption head; for a plain request
    of the bank's keys (HKISA, version 3 and up) one with the profile it
    asks the keys for; None otherwise."""
    crypt = request.crypt_head
    asked = request.find("HKISA")
    if crypt is None and asked is not None and int(wire.head_field(asked, 2) or "0") >= 3:
        name = rdh_request_key_name(request) or "280:0:0:S:0:0"
        profile, version = wire.value_at(asked, 3, 1) or "RDH", wire.value_at(asked, 3, 2) or "1"
        mode, hash_code = RDH_SIGNING.get(version, RDH_SIGNING["1"])
        text = f"HNSHK:2:4+{profile}:{version}+1+BANKREF+1+1+2::0+1+1:20260101:000000+1:{hash_code}:1+6:10:{mode}+{name}"
        return wire.parse_one(text.encode("latin-1"))
    if crypt is None or wire.value_at(crypt, 1, 1) == "PIN":
        return None
    # The bank's key name is put in when it signs; until then the user's.
    name = rdh_request_key_name(request) or "280:0:0:S:0:0"
    if wire.head_field(crypt, 2) == "3":
        profile, version = wire.value_at(crypt, 1, 1) or "RDH", wire.value_at(crypt, 1, 2) or "1"
        mode, hash_code = RDH_SIGNING.get(version, RDH_SIGNING["1"])
        text = f"HNSHK:2:4+{profile}:{version}+1+BANKREF+1+1+2::0+1+1:20260101:000000+1:{hash_code}:1+6:10:{mode}+{name}"
    else:
        text = f"HNSHK:2:3+1+BANKREF+1+1+2::0+1+1:20260101:000000+1:999:1+6:10:16+{name}"
    return wire.parse_one(text.encode("latin-1"))


def map_references(seed, paired, request, problems):
    business = request.business()
    numbers = {wire.head_field(s, 1) for s in business}
    fallback = wire.head_field(business[-1], 1) if business else "1"
    for seg in seed:
        ref = wire.head_field(seg, 3)
        if not ref:
            continue
        if not ref.isdigit():
            found = request.number_of(ref)
            if found is None:
                problems.append(f"the answer refers to {ref}, which the request lacks")
            wire.set_head_field(seg, 3, found or fallback)
        elif ref in paired and request.number_of(paired[ref]) is not None:
            wire.set_head_field(seg, 3, request.number_of(paired[ref]))
        elif ref not in numbers:
            wire.set_head_field(seg, 3, fallback)


def add_return_code(seed, c, request, problems):
    group = return_group(c["code"], c.get("element", ""), c.get("text"), c.get("params", []))
    if not c.get("segment"):
        target = next((s for s in seed if wire.code(s) == "HIRMG"), None)
        if target is None:
            target = [[b"HIRMG", b"0", b"2"]]
            seed.insert(0, target)
        target.append(group)
        return
    ref = request.number_of(c["segment"])
    if ref is None:
        problems.append(f"the answer carries {c['code']} for {c['segment']}, which the request lacks")
        ref = "0"
    target = next((s for s in seed if wire.code(s) == "HIRMS" and wire.head_field(s, 3) == ref), None)
    if target is None:
        target = [[b"HIRMS", b"0", b"2", latin(ref)]]
        after = [i for i, s in enumerate(seed) if wire.code(s) in RETURN_SEGMENTS]
        seed.insert(after[-1] + 1 if after else 0, target)
    target.append(group)


def assemble(inner, request, encrypt, version, dialog_id, number, rdh=None):
    """HNHBK, the inner segments (in an envelope when asked), HNHBS; segment
    numbers and the size filled in."""
    inner = [copy.deepcopy(s) for s in inner]
    for i, seg in enumerate(inner):
        wire.set_head_field(seg, 1, str(i + 2))
    if rdh is not None and inner and wire.code(inner[0]) == "HNSHK" and wire.code(inner[-1]) == "HNSHA":
        rdh.sign_answer(inner[0], inner)
    hnhbk_version = wire.head_field(request.find("HNHBK"), 2) if request.find("HNHBK") else "3"
    head = [[b"HNHBK", b"1", latin(hnhbk_version)], [b"0" * 12], [latin(version)], [latin(dialog_id)],
            [latin(number)], [latin(dialog_id), latin(number)]]
    end = [[b"HNHBS", latin(str(len(inner) + 2)), b"1"], [latin(number)]]
    body = inner
    if encrypt:
        crypt_head = copy.deepcopy(request.crypt_head) if request.crypt_head is not None else wire.parse_one(
            "HNVSK:998:3+PIN:1+998+1+2::0+1:20190102:030405+2:2:13:@8@00000000:5:1+280:0:0:V:0:0+0")
        if wire.head_field(crypt_head, 2) == "3" and len(crypt_head) > 4 and crypt_head[4]:
            crypt_head[4][0] = b"2"  # the bank is the sender of the answer
        elif wire.head_field(crypt_head, 2) == "2" and len(crypt_head) > 3 and crypt_head[3]:
            crypt_head[3][0] = b"2"
        data = wire.write_segments(inner)
        if rdh is not None and request.crypt_head is not None and wire.value_at(crypt_head, 1, 1) != "PIN":
            name = rdh_request_key_name(request)
            data = rdh.encrypt_answer(crypt_head, name, data)
        body = [crypt_head, [[b"HNVSD", b"999", b"1"], [wire.Binary(data)]]]
    message = wire.write_segments([head] + body + [end])
    return message.replace(b"+" + b"0" * 12 + b"+", b"+%012d+" % len(message), 1)


def rdh_request_key_name(request):
    """The key name that names the customer of a request: its signature
    head's; in an unsigned request (first keys, the lock of a replaced
    medium's keys) the user HKIDN names, since the encryption head names the
    bank's own key."""
    head = request.find("HNSHK")
    if head is not None:
        modern = (wire.head_field(head, 2) or "0").isdigit() and int(wire.head_field(head, 2)) >= 4
        return wire.value_at(head, 11 if modern else 10) or ""
    idn = request.find("HKIDN")
    if idn is not None and wire.value_at(idn, 2):
        return f"{wire.value_at(idn, 1, 1)}:{wire.value_at(idn, 1, 2)}:{wire.value_at(idn, 2)}:V:0:0"
    if getattr(request, "dialog_customer", None):
        return request.dialog_customer
    crypt = request.crypt_head
    if crypt is None:
        return ""
    return wire.value_at(crypt, 7 if wire.head_field(crypt, 2) == "3" else 6) or ""


# -------------------------------------------------------------- transport

class Connection:
    """A socket with a read buffer."""

    def __init__(self, sock, number):
        self.sock = sock
        self.number = number
        self.buffer = b""
        self.requests = 0

    def fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            return False
        self.buffer += chunk
        return True

    def read_until(self, marker, limit=65536):
        while marker not in self.buffer:
            if len(self.buffer) > limit or not self.fill():
                return None
        head, _, self.buffer = self.buffer.partition(marker)
        return head

    def read_exact(self, n):
        while len(self.buffer) < n:
            if not self.fill():
                return None
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def reset(self):
        try:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
        self.sock.close()

    def reset_when_transmitted(self):
        """Resets the connection as soon as every byte sent so far has left
        (a reset discards what is still queued), before the peer can answer."""
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                unsent = struct.unpack("i", fcntl.ioctl(self.sock.fileno(), SIOCOUTQNSD, b"\0\0\0\0"))[0]
            except OSError:
                break
            if unsent == 0:
                break
        self.reset()

    def close(self):
        if isinstance(self.sock, ssl.SSLSocket):
            try:  # close_notify first, without waiting for the peer's
                self.sock.setblocking(False)
                self.sock.unwrap()
            except (OSError, ValueError):
                pass
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


def read_tcp_message(conn):
    """One message framed by its HNHBK size; None at the end of the
    connection; raises ValueError for bytes that cannot be framed."""
    while True:
        m = re.match(rb"HNHBK:\d+:\d+(?::\d+)?\+(\d{1,12})\+", conn.buffer)
        if m:
            break
        if len(conn.buffer) >= 64 or (conn.buffer and not b"HNHBK:".startswith(conn.buffer[:6])):
            raise ValueError(f"no HNHBK head with a size: {conn.buffer[:40]!r}")
        if not conn.fill():
            if conn.buffer:
                raise ValueError(f"connection ended inside a message head: {conn.buffer!r}")
            return None
    size = int(m.group(1))
    if size < len(m.group(0)) or size > MAX_MESSAGE:
        raise ValueError(f"HNHBK size {size} cannot frame a message")
    data = conn.read_exact(size)
    if data is None:
        raise ValueError(f"connection ended before the {size} bytes of the message")
    return data


class HTTPRequest:
    def __init__(self, head, body):
        self.head = head
        lines = head.split(b"\r\n")
        self.request_line = lines[0].decode("latin-1")
        self.headers = {}
        for line in lines[1:]:
            name, _, value = line.decode("latin-1").partition(":")
            self.headers[name.strip().lower()] = value.strip()
        self.body = body
        self.base64 = False
        self.problems = []
        if not self.request_line.startswith("POST "):
            self.problems.append(f"request line {self.request_line!r}, not a POST")
        declared = self.headers.get("content-encoding", "").lower() == "base64"
        if declared or not body.startswith(b"HNHBK"):
            try:
                decoded = base64.b64decode(re.sub(rb"\s+", b"", body), validate=True)
            except binascii.Error:
                decoded = None
            if decoded is not None and (declared or decoded.startswith(b"HNHBK")):
                self.base64 = True
                self.message = decoded
                if not declared:
                    self.problems.append("Base64 body without \"Content-Encoding: base64\"")
                return
            if declared:
                self.problems.append("\"Content-Encoding: base64\" but the body is not Base64")
        self.message = body


def read_http_request(conn):
    head = conn.read_until(b"\r\n\r\n")
    if head is None:
        return None
    while head.startswith(b"\r\n"):
        head = head[2:]
    probe = HTTPRequest(head, b"")
    if probe.headers.get("transfer-encoding", "").lower() == "chunked":
        body = b""
        while True:
            line = conn.read_until(b"\r\n")
            if line is None:
                return None
            size = int(line.split(b";")[0].strip() or b"0", 16)
            if size == 0:
                conn.read_until(b"\r\n")
                break
            body += conn.read_exact(size) or b""
            conn.read_until(b"\r\n")
    else:
        length = int(probe.headers.get("content-length", "0") or "0")
        if length > MAX_MESSAGE:
            raise ValueError(f"Content-Length {length} too large")
        body = conn.read_exact(length)
        if body is None:
            return None
    return HTTPRequest(head, body)


def http_response(status, reason, body, headers, chunked, declared_length=None):
    lines = [f"HTTP/1.1 {status} {reason}"] + [f"{k}: {v}" for k, v in headers]
    if declared_length is not None:
        lines.append(f"Content-Length: {declared_length}")
        payload = body
    elif chunked:
        size = chunked if isinstance(chunked, int) and not isinstance(chunked, bool) and chunked > 0 else 64
        lines.append("Transfer-Encoding: chunked")
        parts = b"".join(b"%x\r\n" % len(body[i:i + size]) + body[i:i + size] + b"\r\n"
                         for i in range(0, len(body), size))
        payload = parts + b"0\r\n\r\n"
    else:
        lines.append(f"Content-Length: {len(body)}")
        payload = body
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + payload


# ------------------------------------------------------------------ bank

class Bank:
    def __init__(self, script, data, record_path, report_path):
        self.steps = script.get("steps", [])
        self.transport = script.get("transport", "tcp")
        self.data = data
        self.record_path = record_path
        self.report_path = report_path
        self.lock = threading.Lock()
        self.next_step = 0
        self.used_drops = set()
        self.dialogs = {}
        self.dialog_count = 0
        self.connection_count = 0
        self.last_connection = None
        self.rdh = None
        if "rdh" in script:
            import rdhbank  # only RDH scripts need python3-cryptography
            self.rdh = rdhbank.RDHParty(script["rdh"])
        open(record_path, "wb").close()
        open(report_path, "w").close()

    def record(self, kind, conn, step, data):
        with open(self.record_path, "ab") as f:
            f.write(b"%s %d %d %d\n" % (kind.encode(), conn, step, len(data)) + data + b"\n")

    def deviation(self, step, text):
        name = self.steps[step].get("name", "") if 0 <= step < len(self.steps) else ""
        where = f"step {step} ({name})" if step >= 0 else "after the last step"
        with open(self.report_path, "a", encoding="utf-8") as f:
            f.write(f"{where}: {text}\n".replace("\r", " "))

    def finish(self):
        with self.lock:
            for i in range(self.next_step, len(self.steps)):
                self.deviation(i, "no request came for this step")
            with open(self.report_path, "a", encoding="utf-8") as f:
                f.write("END\n")

    def pending_drop_before_read(self):
        with self.lock:
            i = self.next_step
            if i < len(self.steps) and self.steps[i].get("drop") == "before_read" and i not in self.used_drops:
                self.used_drops.add(i)
                return i
            return None

    def handle(self, conn, raw, http):
        """Matches one request against the next step (the step's index, -1
        for an extra request) and builds its answer (None when there is
        none to send)."""
        with self.lock:
            index = self.next_step if self.next_step < len(self.steps) else -1
            if http is not None:
                self.record("HTTP", conn.number, index, http.head)
            self.record("MESSAGE", conn.number, index, raw)
            same = None if self.last_connection is None else self.last_connection == conn.number
            self.last_connection = conn.number
            conn.requests += 1
            problems = list(http.problems) if http is not None else []
            try:
                msg = Message(raw, self.rdh)
            except wire.WireError as e:
                msg = None
                problems.append(f"not HBCI syntax: {e}")
            if msg is not None:
                problems += check_message(msg)
                if self.rdh is not None and msg.encrypted:
                    self.record("PLAIN", conn.number, index, wire.write_segments(msg.logical))
            if index < 0:
                self.deviation(-1, "an unexpected extra request: " + raw[:200].decode("latin-1"))
                for p in problems:
                    self.deviation(-1, p)
                return index, None
            self.next_step += 1
            step = self.steps[index]
            if msg is None:
                for p in problems:
                    self.deviation(index, p)
                return index, None
            try:
                problems += check_expectations(step.get("expect", {}), msg, http, same)
            except ScriptError as e:
                problems.append(f"script error: {e}")
            answer = step.get("answer", {})
            dialog_id = self.dialog_for(msg, answer, problems)
            if self.rdh is not None:
                # The user who opened the dialog names the customer of its
                # unsigned messages that carry no HKIDN.
                dialog = self.dialogs.get(dialog_id, {})
                dialog.setdefault("customer", rdh_request_key_name(msg))
                msg.dialog_customer = dialog.get("customer")
                answer = self.rdh_checks(index, msg, answer, problems, dialog_id)
            status = step.get("http", {}).get("status", 200)
            processed = step.get("processed", status == 200)
            if processed and dialog_id in self.dialogs and msg.head(4) and msg.head(4).isdigit():
                self.dialogs[dialog_id]["last"] = int(msg.head(4))
            reply = None
            if step.get("drop") != "after_read" and not step.get("hold") and status == 200:
                try:
                    reply, ended = build_answer(answer, msg, self.data, dialog_id, problems, self.rdh)
                except (ScriptError, OSError, wire.WireError) + rdh_errors() as e:
                    problems.append(f"the answer cannot be built: {e}")
                    reply, ended = None, False
                if reply is not None:
                    self.record("ANSWER", conn.number, index, reply)
                if (ended or msg.find("HKEND") is not None) and dialog_id in self.dialogs:
                    self.dialogs[dialog_id]["open"] = False
            for p in problems:
                self.deviation(index, p)
            return index, reply

    def rdh_checks(self, index, msg, answer, problems, dialog_id):
        """Checks the request's signatures and takes the keys of its HKSAK
        when the answer accepts them; answers the answer to send."""
        bad = self.rdh.bad_signatures(msg.logical, dialog_id)
        if bad and self.rdh.reject_bad_signature:
            for text in bad:
                self.record("EVENT", 0, index, f"refused: {text}".encode("latin-1", "replace"))
            return {"segments": ["HIRMG:2:2+9800::Dialog abgebrochen.+9340::Signatur falsch."], "sign": False}
        problems.extend(bad)
        refused = any(str(c.get("code", "")).startswith("9") for c in answer.get("codes", []))
        if not refused and "raw" not in answer:
            for name, key in self.rdh.new_keys(msg.business()):
                self.rdh.add_customer_key(name, key, dialog_id)
                self.record("EVENT", 0, index, f"took the customer key {name}".encode("latin-1"))
        return answer

    def dialog_for(self, msg, answer, problems):
        dialog_id, number = msg.head(3), msg.head(4)
        if dialog_id == "0":
            if number != "1":
                problems.append(f"a new dialog (id \"0\") with message number {number}, not 1")
            self.dialog_count += 1
            new_id = answer.get("dialog_id", f"TESTBANK{self.dialog_count:04d}")
            self.dialogs[new_id] = {"last": 0, "open": True, "version": msg.head(2)}
            return new_id
        dialog = self.dialogs.get(dialog_id)
        if dialog is None:
            problems.append(f"dialog id {dialog_id!r} was never given by the bank")
        elif not dialog["open"]:
            problems.append(f"dialog {dialog_id!r} has already ended")
        elif number != str(dialog["last"] + 1):
            problems.append(f"message number {number} in dialog {dialog_id!r}, expected {dialog['last'] + 1}")
        if dialog is not None and msg.head(2) != dialog["version"]:
            problems.append(f"HBCI version {msg.head(2)} in dialog {dialog_id!r}, which began with {dialog['version']}")
        return dialog_id or "0"

    # ---------------------------------------------------------- serving

    def serve(self, sock, context):
        with self.lock:
            self.connection_count += 1
            number = self.connection_count
        try:
            sock.settimeout(SOCKET_TIMEOUT)
            if context is not None:
                sock = context.wrap_socket(sock, server_side=True)
            conn = Connection(sock, number)
            while self.serve_one(conn):
                pass
        except (OSError, ssl.SSLError, ValueError) as e:
            with self.lock:
                self.record("EVENT", number, -1, f"connection ended: {e}".encode("latin-1", "replace"))
            try:
                sock.close()
            except OSError:
                pass

    def serve_one(self, conn):
        """Serves one request of a connection; False when it is closed."""
        # A drop before reading waits for the request's first bytes, so that
        # it hits the connection the client really sends on.
        if not conn.buffer and not conn.fill():
            conn.close()
            return False
        dropping = self.pending_drop_before_read()
        if dropping is not None:
            with self.lock:
                self.record("EVENT", conn.number, dropping, b"reset before reading the request")
            conn.reset()
            return False
        http = None
        if self.transport == "tcp":
            try:
                raw = read_tcp_message(conn)
            except ValueError as e:
                with self.lock:
                    self.record("EVENT", conn.number, self.next_step, str(e).encode("latin-1", "replace"))
                    self.deviation(self.next_step if self.next_step < len(self.steps) else -1, str(e))
                conn.close()
                return False
            if raw is None:
                conn.close()
                return False
        else:
            http = read_http_request(conn)
            if http is None:
                conn.close()
                return False
            raw = http.message
        index, reply = self.handle(conn, raw, http)
        step = self.steps[index] if index >= 0 else {}
        if step.get("hold"):
            with self.lock:
                self.record("EVENT", conn.number, index, b"holding the answer until the client closes")
            while conn.fill():
                pass
            conn.close()
            return False
        if index < 0 or step.get("drop") == "after_read" or (reply is None and http is None):
            with self.lock:
                self.record("EVENT", conn.number, index, b"closed without an answer")
            conn.close()
            return False
        spec = step.get("http", {})
        # A declared length the body does not reach: only closing ends it.
        close = (spec.get("close", False) or step.get("close_after_answer", False) or
                 "content_length" in spec)
        if http is not None:
            data = self.http_answer(reply, http, spec, close)
        else:
            data = reply
        if step.get("drop") == "within_answer":
            cut = step.get("drop_at", len(data) // 2)
            conn.sock.sendall(data[:cut])
            with self.lock:
                self.record("EVENT", conn.number, index, b"closed within the answer after %d bytes" % cut)
            conn.close()
            return False
        conn.sock.sendall(data)
        if step.get("reset_after_answer"):
            conn.reset_when_transmitted()
            with self.lock:
                self.record("EVENT", conn.number, index, b"reset after the answer")
            return False
        if close or (http is not None and http.headers.get("connection", "").lower() == "close"):
            conn.close()
            return False
        return True

    def http_answer(self, reply, http, spec, close):
        status = spec.get("status", 200)
        headers = [("Content-Type", "application/octet-stream")]
        if close:
            headers.append(("Connection", "close"))
        if status != 200 or reply is None:
            status = 500 if status == 200 else status
            reason = spec.get("reason", {404: "Not Found", 500: "Internal Server Error"}.get(status, "Error"))
            body = latin(spec.get("body", f"<html><body>{status} {reason}</body></html>"))
            headers[0] = ("Content-Type", "text/html")
        else:
            reason = spec.get("reason", "OK")
            body = reply
            if http.base64:
                body = base64.b64encode(reply)
                if spec.get("base64_header", True):
                    headers.append(("Content-Encoding", "base64"))
        prefix = b"HTTP/1.1 100 Continue\r\n\r\n" if spec.get("continue") else b""
        return prefix + http_response(status, reason, body, headers, spec.get("chunked", False),
                                      spec.get("content_length"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("script")
    parser.add_argument("--record", required=True)
    parser.add_argument("--report", required=True)
    parser.add_argument("--data", default="")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    # A bank that must be found where an earlier one was (an access set up
    # against it keeps its address) listens on that port.
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    try:
        script = load_script(args.script)
    except (OSError, ValueError, ScriptError) as e:
        print(f"testbank: {e}", file=sys.stderr)
        return 2
    context = None
    if script.get("transport") == "https":
        if not args.cert or not args.key:
            print("testbank: https needs --cert and --key", file=sys.stderr)
            return 2
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
    bank = Bank(script, RecordedData(args.data), args.record, args.report)

    def stop(signum, frame):
        bank.finish()
        os._exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    listener = socket.socket()
    if args.port:
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(16)
    print("PORT", listener.getsockname()[1], flush=True)
    stops = {signal.SIGTERM, signal.SIGINT}
    # The accept wakes up now and then: a stop signal the kernel hands to a
    # connection's thread is only run by the main thread's next bytecode.
    listener.settimeout(0.2)
    while True:
        try:
            sock, _ = listener.accept()
        except socket.timeout:
            continue
        sock.settimeout(None)
        # Only the main thread may take the stop signal: one taken by a
        # connection's thread would leave the main thread waiting in accept.
        signal.pthread_sigmask(signal.SIG_BLOCK, stops)
        threading.Thread(target=bank.serve, args=(sock, context), daemon=True).start()
        signal.pthread_sigmask(signal.SIG_UNBLOCK, stops)


if __name__ == "__main__":
    sys.exit(main())
