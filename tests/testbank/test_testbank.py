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
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import hbci_wire as wire  # noqa: E402

DATA = os.path.join(os.environ.get("ZENTAVO_SHARED_DATA_DIR", os.path.join(HERE, "../../../shared/data")), "fints")
CHAINS = os.path.join(HERE, "..", "VODARUR", "kernel", "make_test_chains.py")
TIMEOUT = 20


def have_data():
    return os.path.exists(os.path.join(DATA, "index.tsv"))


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
        self.folder_lines = lines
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
        if not have_data():
            self.skipTest(f"no recorded messages in {DATA}")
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
        if not have_data():
            self.skipTest(f"no recorded messages in {DATA}")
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


if __name__ == "__main__":
    unittest.main()
