"""The test bank's RDH mode against the recorded RDH-1 conversation of an
independent bank (its keys, requests and answers read in place): the
signatures it makes are the recorded ones byte for byte, it opens and checks
recorded requests, its answers open and verify with the customer's keys,
and it takes new customer keys only from an accepted HKSAK."""
import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import hbci_wire as wire  # noqa: E402
import shared_data  # noqa: E402
from test_testbank import Bank, TCPClient, message  # noqa: E402

try:
    import rdhbank  # noqa: E402
except ImportError:  # python3-cryptography missing
    rdhbank = None

RECORDED = shared_data.path("rdh1-dialog")
STEPS = ["sync", "sync-end", "init", "transfer", "statement", "end", "sendkeys"]
CUSTOMER = "280:12345678:nutzer1"


def read(name):
    with open(os.path.join(RECORDED, "messages", name), "rb") as f:
        return f.read().strip()


def key_values(name):
    with open(os.path.join(RECORDED, "keys", name)) as f:
        return dict(line.strip().split("=", 1) for line in f if "=" in line and not line.startswith("#"))


def key(name, private=True):
    v = key_values(name)
    e = int(v.get("pubexponent") or v.get("exponent") or 65537)
    return rdhbank.Key(int(v["modulus"]), e, int(v["privexponent"]) if private and "privexponent" in v else None)


def key_config(file, private=True, **extra):
    k = key(file, private)
    out = {"modulus": str(k.n), "exponent": str(k.e)}
    if private:
        out["private"] = str(k.d)
    out.update(extra)
    return out


def envelope(raw):
    segs = wire.parse_segments(raw)
    return (next(s for s in segs if wire.code(s) == "HNVSK"), next(s for s in segs if wire.code(s) == "HNVSD"))


def signed_range(plain):
    segs = wire.parse_segments(plain)
    end = [wire.code(s) for s in segs].index("HNSHA")
    head = rdhbank.SignatureHead(segs[0])
    return wire.write_segments(segs[:end]), bytes(segs[end][2][0]), head


def open_message(raw, v_key):
    head, data = envelope(raw)
    mode, algorithm, cryptogram = rdhbank.CryptHead(head).values()
    return rdhbank.decrypt_body(algorithm, rdhbank.decipher_message_key(mode, algorithm, v_key, cryptogram),
                                bytes(data[1][0]))


def sealed(plain, v_key, template):
    """`plain` in the envelope of recorded message `template`, for `v_key`."""
    segs = wire.parse_segments(template)
    head, _ = envelope(template)
    session = os.urandom(16)
    head[5][3] = wire.Binary(rdhbank.encipher_message_key(2, v_key, session))
    body = rdhbank.encrypt_body(13, session, plain)
    hnhbk = segs[0]
    inner = [head, [[b"HNVSD", b"999", b"1"], [wire.Binary(body)]], segs[-1]]
    out = wire.write_segments([hnhbk] + inner)
    return out.replace(b"+" + wire.value_at(hnhbk, 1).encode() + b"+", b"+%012d+" % len(out), 1)


def resign(plain, s_key, **changes):
    """The plain message with its text replaced as `changes` say and signed
    anew with `s_key`."""
    for old, new in changes.items():
        plain = plain.replace(old.encode(), new.encode())
    data, _, head = signed_range(plain)
    segs = wire.parse_segments(plain)
    end = [wire.code(s) for s in segs].index("HNSHA")
    segs[end][2] = [wire.Binary(rdhbank.sign(head.mode(), head.hash_code(), s_key, data))]
    return wire.write_segments(segs)


@unittest.skipIf(rdhbank is None, "python3-cryptography is not installed")
class RecordedRDH1Test(unittest.TestCase):
    def setUp(self):
        shared_data.skip_without(self, "rdh1-dialog/keys/nutzer1_S.txt")

    def test_signing_a_recorded_request_gives_its_recorded_signature(self):
        customer = key("nutzer1_S.txt")
        for step in STEPS:
            with self.subTest(step=step):
                data, value, head = signed_range(read(f"rdh1-22-{step}-request.plain.txt"))
                self.assertEqual((head.mode(), head.hash_code()), (16, 999))
                self.assertEqual(rdhbank.sign(16, 999, customer, data).hex(), value.hex())
                self.assertTrue(rdhbank.verify(16, 999, key("nutzer1_S.txt", False), data, value))
                self.assertFalse(rdhbank.verify(16, 999, customer, data[:-2] + b"X'", value))

    def test_recorded_answers_verify_with_the_banks_key_and_open_with_the_customers(self):
        bank_s = key("sig_keys.pub.txt", False)
        for step in ["sync", "sync-end", "init", "transfer", "statement", "end"]:
            with self.subTest(step=step):
                plain = read(f"rdh1-22-{step}-answer.plain.txt")
                self.assertEqual(open_message(read(f"rdh1-22-{step}-answer.txt"), key("nutzer1_V.txt")), plain)
                data, value, _ = signed_range(plain)
                self.assertTrue(rdhbank.verify(16, 999, bank_s, data, value))

    def test_recorded_requests_open_with_the_banks_key(self):
        for step in STEPS:
            with self.subTest(step=step):
                self.assertEqual(open_message(read(f"rdh1-22-{step}-request.txt"), key("enc_keys.priv.txt")),
                                 read(f"rdh1-22-{step}-request.plain.txt"))

    def test_a_wrong_message_key_is_refused_not_read_as_plaintext(self):
        head, data = envelope(read("rdh1-22-init-request.txt"))
        with self.assertRaises(rdhbank.RDHError):
            rdhbank.decrypt_body(13, bytes(16), bytes(data[1][0]))
        with self.assertRaises(rdhbank.RDHError):
            rdhbank.decipher_message_key(2, 13, key("nutzer1_V.txt"), bytes(head[5][3]))


@unittest.skipIf(rdhbank is None, "python3-cryptography is not installed")
class ProfileTest(unittest.TestCase):
    """Each signature mode and hash the RDH profiles use, with the message
    keys and ciphers, through a key the library made."""

    def test_signatures_and_envelopes_round_trip_and_catch_changes(self):
        k2048 = rdhbank.Key.generate(2048)
        k768 = rdhbank.Key.generate(768)
        public = rdhbank.Key(k2048.n, k2048.e)
        for mode, hash_code, k in [(16, 999, k768), (17, 999, k2048), (18, 1, k2048), (18, 3, k2048),
                                   (19, 6, k2048)]:
            with self.subTest(mode=mode, hash=hash_code):
                value = rdhbank.sign(mode, hash_code, k, b"HNSHK:2:4+RDH:10'HKIDN:3:2'")
                check = public if k is k2048 else rdhbank.Key(k.n, k.e)
                self.assertTrue(rdhbank.verify(mode, hash_code, check, b"HNSHK:2:4+RDH:10'HKIDN:3:2'", value))
                self.assertFalse(rdhbank.verify(mode, hash_code, check, b"HNSHK:2:4+RDH:10'HKIDN:3:3'", value))
        for mode, algorithm in [(2, 13), (18, 13), (18, 14), (2, 14)]:
            with self.subTest(key_mode=mode, algorithm=algorithm):
                session = os.urandom(rdhbank.key_length(algorithm))
                cryptogram = rdhbank.encipher_message_key(mode, public, session)
                self.assertEqual(rdhbank.decipher_message_key(mode, algorithm, k2048, cryptogram), session)
                for size in (0, 7, 16, 33):
                    body = os.urandom(size)
                    self.assertEqual(rdhbank.decrypt_body(algorithm, session,
                                                          rdhbank.encrypt_body(algorithm, session, body)), body)


@unittest.skipIf(rdhbank is None, "python3-cryptography is not installed")
class RDHBankTest(unittest.TestCase):
    """The bank with the recorded keys, answering recorded requests."""

    def setUp(self):
        shared_data.skip_without(self, "rdh1-dialog/keys/nutzer1_S.txt")

    def script(self, steps, bad_signature="report"):
        return {"rdh": {"bank": {"S": key_config("sig_keys.priv.txt"), "V": key_config("enc_keys.priv.txt")},
                        "customer": [key_config("nutzer1_S.txt", False, name=CUSTOMER + ":S:1:1"),
                                     key_config("nutzer1_V.txt", False, name=CUSTOMER + ":V:1:1")],
                        "bad_signature": bad_signature},
                "steps": steps}

    def exchange(self, script, requests):
        bank = Bank(script)
        try:
            answers = []
            for request in requests:
                client = TCPClient(bank.port)
                client.send(request)
                answers.append(client.receive())
                client.close()
            return answers, bank.stop(), bank.events()
        finally:
            bank.close()

    def check_answer(self, answer, v_key=None):
        """The answer's plain message; its signature verified."""
        plain = open_message(answer, v_key or key("nutzer1_V.txt"))
        data, value, head = signed_range(plain)
        self.assertTrue(rdhbank.verify(head.mode(), head.hash_code(), key("sig_keys.pub.txt", False), data, value))
        self.assertEqual(head.key_name(), "280:12345678:12345678:S:1:1")
        return plain

    def test_opens_checks_and_answers_a_recorded_request(self):
        answers, report, _ = self.exchange(self.script([{"expect": {"segments": ["HKIDN", "HKVVB", "HKSYN"],
                                                                    "signatures": 1}}]),
                                           [read("rdh1-22-sync-request.txt")])
        self.assertEqual(report, [])
        self.assertIn(b"HIRMS:", self.check_answer(answers[0]))

    def test_a_changed_request_is_reported_or_refused(self):
        plain = read("rdh1-22-sync-request.plain.txt").replace(b"HKSYN:5:2+0'", b"HKSYN:5:2+1'")
        changed = sealed(plain, key("enc_keys.pub.txt", False), read("rdh1-22-sync-request.txt"))
        answers, report, _ = self.exchange(self.script([{}]), [changed])
        self.assertEqual(len(report), 1)
        self.assertIn(f"signature 1 by {CUSTOMER}:S:1:1 does not verify", report[0])
        answers, report, events = self.exchange(self.script([{}], "reject"), [changed])
        self.assertEqual(report, [])
        self.assertIn(b"9340", open_message(answers[0], key("nutzer1_V.txt")))
        self.assertTrue(any(b"refused: signature 1" in e[3] for e in events))

    def test_an_unsigned_request_is_answered_for_the_user_it_names_and_signed_when_asked(self):
        # Its encryption head names the bank's key (as some clients' heads
        # do); the answer is for the encryption key of the user HKIDN names.
        segs = [s for s in wire.parse_segments(read("rdh1-22-sync-request.plain.txt"))
                if wire.code(s) not in ("HNSHK", "HNSHA")]
        for number, seg in enumerate(segs, 2):
            wire.set_head_field(seg, 1, str(number))
        template = read("rdh1-22-sync-request.txt").replace(b"+280:12345678:nutzer1:V:1:1+",
                                                           b"+280:12345678:12345678:V:1:1+", 1)
        request = sealed(wire.write_segments(segs), key("enc_keys.pub.txt", False), template)
        request = request.replace(b"HNHBS:7:1", b"HNHBS:%d:1" % (len(segs) + 2))
        for sign in (False, True):
            with self.subTest(sign=sign):
                answers, report, _ = self.exchange(
                    self.script([{"expect": {"signatures": 0}, "answer": {"sign": sign}}]), [request])
                self.assertEqual(report, [])
                # Signed at the script's wish with a head of the bank's own.
                plain = self.check_answer(answers[0]) if sign else open_message(answers[0], key("nutzer1_V.txt"))
                self.assertIn(b"HIRMG:", plain)

    def test_new_keys_count_only_after_an_accepted_key_change(self):
        new_s, new_v = rdhbank.Key.generate(768), rdhbank.Key.generate(768)
        change = read("rdh1-22-sendkeys-request.plain.txt")
        segs = wire.parse_segments(change)
        for seg, k, kind in [(s, new_s if wire.value_at(s, 3, 4) == "S" else new_v, wire.value_at(s, 3, 4))
                             for s in segs if wire.code(s) == "HKSAK"]:
            seg[3][4] = b"2"  # key number 2
            seg[4][3] = wire.Binary(k.n.to_bytes(96, "big"))
        change = resign(wire.write_segments(segs), key("nutzer1_S.txt"))
        request = sealed(change, key("enc_keys.pub.txt", False), read("rdh1-22-sendkeys-request.txt"))
        # Signed with the new key: the bank holds it only when it accepted the change.
        later = read("rdh1-22-sync-request.plain.txt").replace(b":S:1:1'", b":S:2:1'")
        later = sealed(resign(later, new_s), key("enc_keys.pub.txt", False), read("rdh1-22-sync-request.txt"))
        for refused in (False, True):
            with self.subTest(refused=refused):
                first = {"answer": {"codes": [{"code": "9010", "text": "abgelehnt"}]}} if refused else {}
                # The old key in a dialog after the change.
                old = read("rdh1-22-sync-request.txt")
                answers, report, _ = self.exchange(self.script([first, {}, {}]), [request, later, old])
                if refused:
                    self.check_answer(answers[0])
                    self.assertEqual(len(report), 1, report)
                    self.assertIn("names key 280:12345678:nutzer1:S:2:1, which the bank does not hold", report[0])
                else:
                    self.assertEqual(len(report), 1, report)
                    self.assertIn("names key 280:12345678:nutzer1:S:1:1, which the bank does not hold", report[0])
                    # The answer to the change is already for the new encryption key.
                    self.check_answer(answers[0], new_v)
                    self.check_answer(answers[1], new_v)


if __name__ == "__main__":
    unittest.main()
