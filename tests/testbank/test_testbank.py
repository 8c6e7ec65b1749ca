"""Tests of the test bank itself: its wire syntax against the recorded
messages, scripted dialogs over raw TCP and HTTPS with Base64, the dialog
checks it makes on its own, and each fault it can inject. Everything runs
on loopback; the clients wait on socket time-outs, never on sleeps."""
import base64
import json
import os
import re
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import hbci_wire as wire  # noqa: E402
import shared_data  # noqa: E402

DATA = shared_data.path("fints")
CHAINS = os.path.join(HERE, "..", "VODARUR", "kernel", "make_test_chains.py")
TIMEOUT = 60


def recorded(name):
    with open(os.path.join(DATA, name), "rb") as f:
        return f.read()


def message(dialog_id, number, body, version=b"300"):
    """A message with HNHBK size and HNHBS; `body` holds the segments from
    number 2 on."""
    count = len(wire.parse_segments(body)) + 2 if body else 2
    tail = b"+%s+%s+%d'" % (version, dialog_id, number) + body + b"HNHBS:%d:1+%d'" % (count, number)
    size = len(b"HNHBK:1:3+") + 12 + len(tail)
    return b"HNHBK:1:3+%012d" % size + tail


def anonymous_init():
    return message(b"0", 1, b"HKIDN:2:2+280:12030000+9999999999+0+0'HKVVB:3:3+0+0+1+Zentavo+1.0'")


def dialog_end(dialog_id, number):
    return message(dialog_id, number, b"HKEND:2:1+" + dialog_id + b"'")


def fields(msg):
    """(HNHBK size, dialog id, number, reference) and the segments of an answer."""
    segs = wire.parse_segments(msg)
    head = segs[0]
    return (wire.value_at(head, 1), wire.value_at(head, 3), wire.value_at(head, 4), wire.value_at(head, 5)), segs


class Bank:
    """testbank.py running one script; stop() answers the report lines."""

    def __init__(self, script, cert=None):
        self.folder = tempfile.TemporaryDirectory()
        path = os.path.join(self.folder.name, "script.json")
        with open(path, "w") as f:
            json.dump(script, f)
        self.record = os.path.join(self.folder.name, "record.bin")
        self.report = os.path.join(self.folder.name, "report.txt")
        args = [sys.executable, os.path.join(HERE, "testbank.py"), path, "--record", self.record, "--report",
                self.report, "--data", DATA]
        if cert:
            args += ["--cert", cert[0], "--key", cert[1]]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE)
        line = self.process.stdout.readline().decode()
        if not line.startswith("PORT "):
            raise RuntimeError(f"the bank did not start: {line!r}")
        self.port = int(line.split()[1])

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(TIMEOUT)
        self.process.stdout.close()
        with open(self.report) as f:
            lines = f.read().splitlines()
        assert lines and lines[-1] == "END", lines
        return lines[:-1]

    def events(self):
        with open(self.record, "rb") as f:
            data = f.read()
        out = []
        while data:
            line, _, data = data.partition(b"\n")
            kind, conn, step, size = line.split()
            out.append((kind.decode(), int(conn), int(step), data[:int(size)]))
            data = data[int(size) + 1:]
        return out

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(TIMEOUT)
        self.process.stdout.close()
        self.folder.cleanup()


class TCPClient:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.buffer = b""

    def send(self, data):
        self.sock.sendall(data)

    def receive(self):
        """One answer framed by its size; None when the connection ends."""
        while True:
            m = re.match(rb"HNHBK:1:\d+\+(\d{12})\+", self.buffer)
            if m and len(self.buffer) >= int(m.group(1)):
                data, self.buffer = self.buffer[:int(m.group(1))], self.buffer[int(m.group(1)):]
                return data
            try:
                chunk = self.sock.recv(65536)
            except ConnectionResetError:
                return None
            if not chunk:
                return None
            self.buffer += chunk

    def close(self):
        self.sock.close()


class WireSyntaxTest(unittest.TestCase):
    def test_recorded_messages_read_and_write_back_byte_for_byte(self):
        shared_data.skip_without(self, "fints/index.tsv")
        count = 0
        for name in sorted(os.listdir(DATA)):
            if not name.startswith("phpfints-"):
                continue
            raw = recorded(name)
            with self.subTest(name=name):
                written = wire.write_segments(wire.parse_segments(raw))
                # A few recordings escape letters (an umlaut lost to "?"),
                # which a writer never does.
                if re.search(rb"\?[^?+:'@]", raw) is None:
                    self.assertEqual(written, raw)
                    count += 1
        self.assertGreater(count, 100)

    def test_escapes_binary_data_and_errors(self):
        segs = wire.parse_segments(b"AB:1:2+x?+y?:z?'?@?'+@3@a'b:c+'")
        self.assertEqual(segs[0][1], [b"x+y:z'@'"])
        self.assertEqual(segs[0][2], [wire.Binary(b"a'b"), b"c"])
        self.assertIsInstance(segs[0][2][0], wire.Binary)
        self.assertEqual(segs[0][3], [b""])
        cases = [(b"AB:1:2+x?", 8), (b"AB:1:2+@9@ab'", 7), (b"AB:1:2+@x@ab'", 7), (b"AB:1:2+@1@ab'", 11),
                 (b"AB:1:2+x", 8)]
        for data, offset in cases:
            with self.subTest(data=data):
                with self.assertRaises(wire.WireError) as caught:
                    wire.parse_segments(data)
                self.assertEqual(caught.exception.offset, offset)


class TCPDialogTest(unittest.TestCase):
    def run_bank(self, script):
        bank = Bank(script)
        self.addCleanup(bank.close)
        return bank

    def connect(self, bank):
        client = TCPClient(bank.port)
        self.addCleanup(client.close)
        return client

    def test_anonymous_dialog_from_a_recorded_request(self):
        shared_data.skip_without(self, "fints/index.tsv")
        bank = self.run_bank({"transport": "tcp", "steps": [
            {"name": "init", "expect": {"segments": ["HKIDN", "HKVVB", "HKTAN"], "new_dialog": True,
                                        "values": {"HKIDN:2": "9999999999", "HKIDN:3": "0", "HKIDN:4": "0",
                                                   "HKVVB:0:3": "3", "HKVVB:3": "0"}},
             "answer": {"file": "phpfints-dkb-01-response.txt", "dialog_id": "BANKDIALOG7"}},
            {"name": "end", "expect": {"segments": ["HKEND"], "message_number": 2, "dialog_id": "BANKDIALOG7"}}]})
        client = self.connect(bank)
        client.send(recorded("phpfints-dkb-01-request.txt"))
        answer = client.receive()
        (size, dialog_id, number, reference), segs = fields(answer)
        self.assertEqual((int(size), dialog_id, number, reference), (len(answer), "BANKDIALOG7", "1", "BANKDIALOG7:1"))
        # The recorded HIRMS referred to HKTAN (segment 4 of its request).
        hirms = [s for s in segs if wire.code(s) == "HIRMS"]
        self.assertEqual([wire.head_field(s, 3) for s in hirms], ["4"])
        self.assertEqual([wire.head_field(s, 1) for s in segs], [str(i) for i in range(1, len(segs) + 1)])
        self.assertEqual(wire.code(segs[-1]), "HNHBS")
        client.send(dialog_end(b"BANKDIALOG7", 2))
        (size, dialog_id, number, reference), segs = fields(client.receive())
        self.assertEqual((dialog_id, number, reference), ("BANKDIALOG7", "2", "BANKDIALOG7:2"))
        self.assertEqual(bank.stop(), [])
        kinds = [e[0] for e in bank.events()]
        self.assertEqual(kinds, ["MESSAGE", "ANSWER", "MESSAGE", "ANSWER"])


    def open_dialog(self, client):
        client.send(anonymous_init())
        return fields(client.receive())[0][1].encode()

    def test_the_bank_checks_dialog_ids_and_message_numbers(self):
        hkvvb = b"HKVVB:2:3+0+0+1+Zentavo+1.0'"
        cases = [
            ("number skipped", lambda d: [message(d, 3, hkvvb)], "message number 3 in dialog 'TESTBANK0001', expected 2"),
            ("number repeated", lambda d: [message(d, 1, hkvvb)], "message number 1 in dialog 'TESTBANK0001', expected 2"),
            ("foreign dialog", lambda d: [message(b"OTHER", 2, hkvvb)], "dialog id 'OTHER' was never given by the bank"),
            ("new dialog at 2", lambda d: [message(b"0", 2, hkvvb)], "a new dialog (id \"0\") with message number 2, not 1"),
            ("after its end", lambda d: [dialog_end(d, 2), message(d, 3, hkvvb)], "dialog 'TESTBANK0001' has already ended"),
            ("HKEND of another dialog", lambda d: [message(d, 2, b"HKEND:2:1+OTHER'")],
             "HKEND names dialog 'OTHER', its head 'TESTBANK0001'"),
            ("bad segment numbers", lambda d: [message(d, 2, b"HKVVB:3:3+0+0+1+Zentavo+1.0'")],
             "segment numbers 1,3,3 are not 1, 2, ..."),
            ("version changed", lambda d: [message(d, 2, hkvvb, version=b"220")],
             "HBCI version 220 in dialog 'TESTBANK0001', which began with 300"),
            ("signature end missing", lambda d: [message(d, 2, b"HNSHK:2:4+PIN:1+999+123'HKVVB:3:3+0+0+1+Z+1'")],
             "1 signature heads but 0 signature ends"),
            ("signatures crossed", lambda d: [message(d, 2, b"HNSHK:2:4+PIN:1+999+1'HNSHK:3:3+1+2'HKVVB:4:3+0'"
                                                            b"HNSHA:5:2+1'HNSHA:6:2+2'")],
             "signature heads ['1', '2'] do not match the ends ['1', '2'] in reverse"),
            ("HNHBS number", lambda d: [message(d, 2, hkvvb).replace(b"HNHBS:3:1+2", b"HNHBS:3:1+7")],
             "HNHBS number 7 differs from HNHBK number 2"),
        ]
        for name, requests, expected in cases:
            with self.subTest(name=name):
                bank = self.run_bank({"transport": "tcp", "steps": [{"name": "init"}] + [
                    {"name": f"request {i}"} for i in range(1, 3)]})
                client = self.connect(bank)
                dialog_id = self.open_dialog(client)
                for request in requests(dialog_id):
                    client.send(request)
                    self.assertIsNotNone(client.receive())
                report = bank.stop()
                self.assertIn(expected, "\n".join(report))
                self.assertEqual(len(report), 2 if len(requests(dialog_id)) == 1 else 1, report)

    def test_extra_requests_steps_left_over_and_unframed_bytes_are_reported(self):
        bank = self.run_bank({"transport": "tcp", "steps": [{"name": "init"}, {"name": "end", "expect": {
            "segments": ["HKEND"]}}]})
        client = self.connect(bank)
        self.open_dialog(client)
        client.send(b"GARBAGE" * 20)
        self.assertIsNone(client.receive())
        self.assertEqual(bank.stop(), [
            "step 1 (end): no HNHBK head with a size: b'GARBAGEGARBAGEGARBAGEGARBAGEGARBAGEGARBA'",
            "step 1 (end): no request came for this step"])

        bank = self.run_bank({"transport": "tcp", "steps": [{"name": "init"}]})
        client = self.connect(bank)
        self.open_dialog(client)
        client.send(anonymous_init())
        self.assertIsNone(client.receive())
        self.assertEqual(bank.stop(), ["after the last step: an unexpected extra request: "
                                       + anonymous_init().decode()])

    def test_step_expectations_are_checked(self):
        bank = self.run_bank({"transport": "tcp", "steps": [{"name": "init", "expect": {
            "segments": ["HKIDN", "HKVVB", "HKTAN"], "message_number": 2, "new_dialog": False,
            "hbci_version": "220", "encrypted": True, "signatures": 1, "dialog_id": "X",
            "values": {"HKIDN:2": "123", "HKIDN:1:2": {"regex": "9+"}, "HKVVB:5": {"not": "1.0"},
                       "HKVVB:6": None, "HKVVB:3": None, "HKSYN:1": "0", "HKIDN#2:1": "x"}}}]})
        client = self.connect(bank)
        client.send(anonymous_init())
        client.receive()
        self.assertEqual(bank.stop(), [
            "step 0 (init): segments ['HKIDN', 'HKVVB'], expected ['HKIDN', 'HKVVB', 'HKTAN']",
            "step 0 (init): HKIDN:2 is '9999999999', expected '123'",
            "step 0 (init): HKIDN:1:2 is '12030000', expected {'regex': '9+'}",
            "step 0 (init): HKVVB:5 is '1.0', expected {'not': '1.0'}",
            "step 0 (init): HKVVB:3 is '1', expected None",
            "step 0 (init): HKSYN:1: no segment HKSYN (occurrence 1)",
            "step 0 (init): HKIDN#2:1: no segment HKIDN (occurrence 2)",
            "step 0 (init): dialog id '0': expected a running dialog",
            "step 0 (init): message number 1, expected 2",
            "step 0 (init): dialog id '0', expected 'X'",
            "step 0 (init): HBCI version 300, expected 220",
            "step 0 (init): the message is not encrypted",
            "step 0 (init): 0 signatures, expected 1"])

    def test_return_codes_are_added_where_the_script_says(self):
        codes = [{"code": "0030", "segment": "HKVVB"},
                 {"code": "3040", "segment": "HKIDN", "params": ["PUNKT:17"]},
                 {"code": "3920", "segment": "HKVVB", "params": ["942", "921"]},
                 {"code": "9050"},
                 {"code": "9120", "segment": "HKIDN", "element": "2"},
                 {"code": "9210", "segment": "HKVVB", "element": "1,3", "text": "Version?"},
                 {"code": "9800", "text": "Ende"},
                 # No usual text: one naming the code, since a return message
                 # needs its text; only an explicit empty text stays empty.
                 {"code": "3310", "segment": "HKVVB"},
                 {"code": "9931", "segment": "HKIDN"},
                 {"code": "9955", "text": ""}]
        bank = self.run_bank({"transport": "tcp", "steps": [
            {"name": "init", "answer": {"codes": codes}}, {"name": "end"}]})
        client = self.connect(bank)
        client.send(anonymous_init())
        _, segs = fields(client.receive())
        written = [wire.write_segment(s).decode("latin-1") for s in segs[1:-1]]
        self.assertEqual(written, [
            "HIRMG:2:2+0010::Nachricht entgegengenommen.+9050::Die Nachricht enthält Fehler.+9800::Ende+9955::'",
            "HIRMS:3:2:2+0020::Auftrag ausgeführt.+3040::Es liegen weitere Informationen vor.:PUNKT?:17"
            "+9120:2:Nicht erwartet.+9931::Rückmeldung 9931.'",
            "HIRMS:4:2:3+0020::Auftrag ausgeführt.+0030::Auftrag empfangen - Sicherheitsfreigabe erforderlich."
            "+3920::Zugelassene Zwei-Schritt-Verfahren für den Benutzer.:942:921+9210:1,3:Version??"
            "+3310::INI-Brief erforderlich.'"])
        # 9800 ended the dialog: a dialog end is one message too many.
        client.send(dialog_end(b"TESTBANK0001", 2))
        client.receive()
        self.assertEqual(bank.stop(), ["step 1 (end): dialog 'TESTBANK0001' has already ended"])

    def test_dropped_connections(self):
        steps = {
            "before_read": [{"name": "init", "drop": "before_read"}],
            "after_read": [{"name": "init", "drop": "after_read"}, {"name": "sync", "expect": {"new_dialog": True}}],
            "within_answer": [{"name": "init", "drop": "within_answer", "drop_at": 30},
                              {"name": "again", "expect": {"new_dialog": True}}],
        }
        for mode, script in steps.items():
            with self.subTest(mode=mode):
                bank = self.run_bank({"transport": "tcp", "steps": script})
                first = self.connect(bank)
                first.send(anonymous_init())
                self.assertIsNone(first.receive())
                if mode == "within_answer":
                    self.assertEqual(len(first.buffer), 30)
                    self.assertTrue(first.buffer.startswith(b"HNHBK:1:3+"))
                second = self.connect(bank)
                second.send(anonymous_init())
                self.assertEqual(fields(second.receive())[0][1], "TESTBANK0001" if mode == "before_read" else
                                 "TESTBANK0002")
                self.assertEqual(bank.stop(), [])
                events = [(e[0], e[1], e[2]) for e in bank.events() if e[0] != "ANSWER"]
                messages = [e for e in events if e[0] == "MESSAGE"]
                # Unread before the drop, so recorded once; read after it, so twice.
                self.assertEqual(len(messages), 1 if mode == "before_read" else 2)
                self.assertEqual(events[0][:2], ("EVENT" if mode == "before_read" else "MESSAGE", 1))

    def test_a_dropped_message_counts_as_processed_unless_the_script_says_not(self):
        for processed, expected_next in ((True, 3), (False, 2)):
            with self.subTest(processed=processed):
                bank = self.run_bank({"transport": "tcp", "steps": [
                    {"name": "init"}, {"name": "order", "drop": "after_read", "processed": processed},
                    {"name": "next", "expect": {"message_number": expected_next}}]})
                client = self.connect(bank)
                dialog_id = self.open_dialog(client)
                client.send(message(dialog_id, 2, b"HKVVB:2:3+0+0+1+Zentavo+1.0'"))
                self.assertIsNone(client.receive())
                other = self.connect(bank)
                other.send(message(dialog_id, expected_next, b"HKVVB:2:3+0+0+1+Zentavo+1.0'"))
                self.assertIsNotNone(other.receive())
                self.assertEqual(bank.stop(), [])

    def test_a_held_answer_never_comes(self):
        bank = self.run_bank({"transport": "tcp", "steps": [{"name": "init", "hold": True}]})
        held = self.connect(bank)
        held.send(anonymous_init())
        # The bank reads the whole request before it sees the end of the
        # client's side, and only closes when it does.
        held.sock.shutdown(socket.SHUT_WR)
        self.assertIsNone(held.receive())
        self.assertEqual(held.buffer, b"")
        self.assertEqual(bank.stop(), [])
        self.assertIn(("EVENT", 1, 0, b"holding the answer until the client closes"), bank.events())
        self.assertEqual([e for e in bank.events() if e[0] == "ANSWER"], [])

    def test_encrypted_requests_get_encrypted_answers(self):
        shared_data.skip_without(self, "fints/index.tsv")
        bank = self.run_bank({"transport": "tcp", "steps": [
            {"name": "sync", "expect": {"segments": ["HKIDN", "HKVVB", "HKSYN"], "encrypted": True,
                                        "signatures": 1, "values": {"HKSYN:1": "0", "HNVSK:1:1": "PIN"}},
             "answer": {"file": "phpfints-dkb-03-response.txt"}}]})
        client = self.connect(bank)
        client.send(recorded("phpfints-dkb-03-request.txt"))
        answer = client.receive()
        (size, dialog_id, number, reference), segs = fields(answer)
        self.assertEqual([wire.code(s) for s in segs], ["HNHBK", "HNVSK", "HNVSD", "HNHBS"])
        self.assertEqual(int(size), len(answer))
        self.assertEqual(wire.value_at(segs[1], 4, 1), "2")
        inner = wire.parse_segments(bytes(segs[2][1][0]))
        self.assertEqual([(wire.code(s), wire.head_field(s, 1), wire.head_field(s, 3)) for s in inner],
                         [("HIRMG", "2", None), ("HIRMS", "3", "5"), ("HIRMS", "4", "4"), ("HISYN", "5", "5")])
        self.assertEqual(wire.head_field(segs[3], 1), "6")
        self.assertEqual(bank.stop(), [])

    def test_signed_answers_carry_a_head_and_end_of_the_bank(self):
        signed = (b"HNSHK:2:4+RDH:10+2+4711+1+1+1::SYSID+1+1:20261214:120000+1:999:1+6:10:16+"
                  b"280:12030000:kunde:S:1:1'HKIDN:3:2+280:12030000+kunde+SYSID+1'HKVVB:4:3+0+0+1+Zentavo+1.0'"
                  b"HNSHA:5:2+4711+@4@abcd'")
        old = signed.replace(b"HNSHK:2:4+RDH:10+", b"HNSHK:2:3+").replace(b"HNSHA:5:2", b"HNSHA:5:1")
        bank = self.run_bank({"transport": "tcp", "steps": [
            {"name": "fints", "answer": {"sign": True}},
            {"name": "hbci", "answer": {"sign": True}},
            {"name": "unsigned request", "answer": {"sign": True}}]})
        for body, version, end in ((signed, b"300", b"2"), (old, b"220", b"1")):
            client = self.connect(bank)
            client.send(message(b"0", 1, body, version))
            _, segs = fields(client.receive())
            self.assertEqual([wire.code(s) for s in segs], ["HNHBK", "HNSHK", "HIRMG", "HIRMS", "HIRMS", "HNSHA",
                                                            "HNHBS"])
            modern = version == b"300"
            self.assertEqual(wire.value_at(segs[1], 6 if modern else 5, 1), "2")  # the bank signs
            self.assertEqual(wire.value_at(segs[1], 3 if modern else 2), "4711")
            self.assertEqual(wire.head_field(segs[5], 2), end.decode())
            self.assertEqual(wire.value_at(segs[5], 1), "4711")
            client.close()
        client = self.connect(bank)
        client.send(anonymous_init())
        self.assertIsNotNone(client.receive())
        client.close()
        self.assertEqual(bank.stop(), ["step 2 (unsigned request): the script signs an answer to an unsigned request"])

    def test_a_recorded_hbci22_answer_is_converted_to_iso_8859_1(self):
        shared_data.skip_without(self, "fints/index.tsv")
        bank = self.run_bank({"transport": "tcp", "steps": [
            {"name": "init", "expect": {"hbci_version": "220"},
             "answer": {"file": "hbci4java-spk-neumarkt-01-response.txt"}}]})
        client = self.connect(bank)
        client.send(message(b"0", 1, b"HKIDN:2:2+280:76052080+9999999999+0+0'HKVVB:3:2+0+0+1+Zentavo+1.0'",
                            version=b"220"))
        answer = client.receive()
        (size, dialog_id, number, reference), segs = fields(answer)
        self.assertEqual(int(size), len(answer))
        self.assertIn("Europa Länder".encode("latin-1"), answer)
        self.assertEqual(wire.value_at(segs[0], 2), "220")
        hibpa = next(s for s in segs if wire.code(s) == "HIBPA")
        self.assertEqual(wire.value_at(hibpa, 2, 2), "76052080")
        self.assertEqual(bank.stop(), [])

class HTTPClient:
    """HTTP/1.1 over TLS (or plain) with keep-alive; answers are read by
    hand so that interim answers and chunks can be checked."""

    def __init__(self, port, trust=None):
        sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        if trust:
            context = ssl.create_default_context(cafile=trust)
            sock = context.wrap_socket(sock, server_hostname="localhost")
        self.sock = sock
        self.buffer = b""

    def post(self, body, base64_body=True, header=True):
        data = base64.b64encode(body) if base64_body else body
        head = b"POST /fints HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/octet-stream\r\n"
        if base64_body and header:
            head += b"Content-Encoding: base64\r\n"
        self.sock.sendall(head + b"Content-Length: %d\r\n\r\n" % len(data) + data)

    def fill(self):
        try:
            chunk = self.sock.recv(65536)
        except (ConnectionResetError, ssl.SSLError):
            chunk = b""
        self.buffer += chunk
        return bool(chunk)

    def line(self):
        while b"\r\n" not in self.buffer:
            if not self.fill():
                return None
        line, _, self.buffer = self.buffer.partition(b"\r\n")
        return line

    def exact(self, n):
        while len(self.buffer) < n:
            if not self.fill():
                return None
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def response(self):
        """(statuses of every head read, headers of the last, body, chunk
        sizes); None when the connection ends before a whole answer."""
        statuses = []
        while True:
            status = self.line()
            if status is None:
                return None
            headers = {}
            while True:
                line = self.line()
                if line is None:
                    return None
                if not line:
                    break
                name, _, value = line.decode().partition(":")
                headers[name.strip().lower()] = value.strip()
            statuses.append(int(status.split()[1]))
            if statuses[-1] != 100:
                break
        chunks = []
        if headers.get("transfer-encoding") == "chunked":
            body = b""
            while True:
                size = int(self.line(), 16)
                chunks.append(size)
                if size == 0:
                    self.line()
                    break
                body += self.exact(size)
                self.line()
        else:
            body = self.exact(int(headers["content-length"]))
            if body is None:
                return None
        return statuses, headers, body, chunks

    def at_end(self):
        return not self.buffer and not self.fill()

    def close(self):
        self.sock.close()


CERT_FOLDER = None


def certificate_folder():
    """The test chains: made once per run of the whole suite when the build
    names a folder it prepared (TESTBANK_CHAINS_DIR), else made here."""
    global CERT_FOLDER
    if CERT_FOLDER is None:
        prepared = os.environ.get("TESTBANK_CHAINS_DIR")
        if prepared and os.path.exists(os.path.join(prepared, "trust.pem")):
            CERT_FOLDER = prepared
        else:
            made = tempfile.TemporaryDirectory()
            unittest.addModuleCleanup(made.cleanup)
            subprocess.run(["/usr/bin/python3", CHAINS, made.name], check=True)
            CERT_FOLDER = made.name
    return CERT_FOLDER


def chain():
    return os.path.join(certificate_folder(), "good.crt"), os.path.join(certificate_folder(), "good.key")


class HTTPSDialogTest(unittest.TestCase):
    def start(self, steps, transport="https"):
        bank = Bank({"transport": transport, "steps": steps}, cert=chain() if transport == "https" else None)
        self.addCleanup(bank.close)
        client = HTTPClient(bank.port, os.path.join(certificate_folder(), "trust.pem") if transport == "https" else None)
        self.addCleanup(client.close)
        return bank, client

    def test_anonymous_dialog_with_base64_bodies_on_one_connection(self):
        shared_data.skip_without(self, "fints/index.tsv")
        bank, client = self.start([
            {"name": "init", "expect": {"segments": ["HKIDN", "HKVVB", "HKTAN"], "base64": True,
                                        "content_type": "application/octet-stream", "connection": "new"},
             "answer": {"file": "phpfints-dkb-01-response.txt"}},
            {"name": "end", "expect": {"segments": ["HKEND"], "connection": "same"},
             "http": {"continue": True, "chunked": 100, "close": True}}])
        client.post(recorded("phpfints-dkb-01-request.txt"))
        statuses, headers, body, chunks = client.response()
        self.assertEqual((statuses, headers.get("content-encoding")), ([200], "base64"))
        answer = base64.b64decode(body)
        (size, dialog_id, number, reference), _ = fields(answer)
        self.assertEqual((int(size), number, reference), (len(answer), "1", dialog_id + ":1"))
        self.assertEqual(dialog_id, "TESTBANK0001")

        client.post(dialog_end(dialog_id.encode(), 2))
        statuses, headers, body, chunks = client.response()
        self.assertEqual(statuses, [100, 200])
        self.assertEqual(headers.get("connection"), "close")
        self.assertEqual(chunks[:-1], [100] * (len(body) // 100) + ([len(body) % 100] if len(body) % 100 else []))
        self.assertEqual(chunks[-1], 0)
        self.assertEqual(fields(base64.b64decode(body))[0][2], "2")
        self.assertTrue(client.at_end())
        self.assertEqual(bank.stop(), [])

    def test_a_plain_body_is_answered_plain(self):
        bank, client = self.start([{"name": "init", "expect": {"base64": False}}])
        client.post(anonymous_init(), base64_body=False)
        statuses, headers, body, _ = client.response()
        self.assertNotIn("content-encoding", headers)
        self.assertEqual(fields(body)[0][1], "TESTBANK0001")
        self.assertEqual(bank.stop(), [])

    def test_http_errors_carry_their_body_and_leave_the_message_unprocessed(self):
        for status in (404, 500):
            with self.subTest(status=status):
                bank, client = self.start([
                    {"name": "init"},
                    {"name": "refused", "http": {"status": status, "body": "kaputt"}},
                    {"name": "again", "expect": {"message_number": 2}}])
                client.post(anonymous_init())
                dialog_id = fields(base64.b64decode(client.response()[2]))[0][1].encode()
                client.post(dialog_end(dialog_id, 2))
                statuses, headers, body, _ = client.response()
                self.assertEqual((statuses, body), ([status], b"kaputt"))
                # The same number again: the bank did not count the refused one.
                client.post(dialog_end(dialog_id, 2))
                self.assertEqual(client.response()[0], [200])
                self.assertEqual(bank.stop(), [])

    def test_reset_after_the_answer_fails_the_next_write_and_the_dialog_goes_on_elsewhere(self):
        bank, client = self.start([{"name": "init", "reset_after_answer": True},
                                   {"name": "end", "expect": {"connection": "new", "message_number": 2}}])
        client.post(anonymous_init())
        dialog_id = fields(base64.b64decode(client.response()[2]))[0][1].encode()
        deadline = time.monotonic() + TIMEOUT
        while b"reset after the answer" not in [e[3] for e in bank.events() if e[0] == "EVENT"]:
            self.assertLess(time.monotonic(), deadline, "the bank never reset the connection")
            time.sleep(0.01)
        # The reset came right after the answer: the next request cannot go out.
        with self.assertRaises(OSError):
            client.post(dialog_end(dialog_id, 2))
        second = HTTPClient(bank.port, os.path.join(certificate_folder(), "trust.pem"))
        self.addCleanup(second.close)
        second.post(dialog_end(dialog_id, 2))
        self.assertEqual(second.response()[0], [200])
        self.assertEqual(bank.stop(), [])
        self.assertIn(b"reset after the answer", [e[3] for e in bank.events() if e[0] == "EVENT"])

    def test_a_declared_length_beyond_the_body_ends_with_the_connection(self):
        bank, client = self.start([{"name": "init", "http": {"content_length": 2000000000}}])
        client.post(anonymous_init())
        self.assertIsNone(client.response())  # the body never reaches its length
        self.assertFalse(client.fill())
        self.assertEqual(bank.stop(), [])

    def test_base64_is_detected_and_its_header_checked(self):
        bank, client = self.start([{"name": "no header"}, {"name": "header, plain body"}], transport="http")
        client.post(anonymous_init(), header=False)
        self.assertEqual(client.response()[1].get("content-encoding"), "base64")
        client.sock.sendall(b"PUT / HTTP/1.1\r\nContent-Encoding: base64\r\nContent-Length: 3\r\n\r\n!!!")
        self.assertIsNotNone(client.response())
        report = bank.stop()
        self.assertEqual(report[0], 'step 0 (no header): Base64 body without "Content-Encoding: base64"')
        self.assertIn('step 1 (header, plain body): "Content-Encoding: base64" but the body is not Base64', report)
        self.assertIn("step 1 (header, plain body): request line 'PUT / HTTP/1.1', not a POST", report)


if __name__ == "__main__":
    unittest.main()
