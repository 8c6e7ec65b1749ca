"""GD signature cards (GD22, GD23 and VR-NetWorld) for the test card.

testcard.py calls attach() for every card; a profile with a "gd" object
becomes a GD card on top of the plain card's files and PINs:
  "gd": {
    "version": hex of the answer to the version query 80 F6 00 01
               (byte 2 is the card version),
    "shared_mf": true when the GD application reaches the master file's
               files (GD22 and GD23 keep their files there),
    "pool_keys": [hex key references]: keys taken from the key pool when
               the card starts (the VR-NetWorld card signs with key 01
               and makes no key pairs),
    "bank": the bank connections, put into the GD application:
      {"length": 154 or 200 (VR-NetWorld),
       "records": [...]: the EF_BNK records (short identifier 0x12), each
               "empty" (zeros), "deleted" (0xFF), a hex string as it
               stands, or {"country", "bank", "user", "service" (the byte,
               hex), "address", "suffix", "text", "extra", "keys" (hex of
               the VR-NetWorld bytes 154-169), "customer"},
       "stamps": n: product-stamp records (short identifier 0x18) of 19
               bytes, "name" and "version" blank,
       "customer_ids": hex of the customer-ID file A604; absent: no file}
  }
Served on top of the plain card: the version query; SELECT of a file by
identifier with P2 00 answers its control parameters (62 0A 80 02 <size>
82 01 01 83 02 <fid>); GENERATE ASYMMETRIC
KEY PAIR (00 46 00 <key reference>, data 03 00: 768 bits) takes the next
key from the pool and answers its modulus; MANAGE SECURITY ENVIRONMENT
(00 22 41 B6) with 84 01 r 83 01 r and, from version 0x23 on, 80 01 25;
PSO HASH (00 2A 90 81) and PSO COMPUTE DIGITAL SIGNATURE (00 2A 9E 9A),
which signs the hash with the key of r as a PKCS #1 v1.5 block (openssl
pkeyutl -sign over the hash bytes as they are).

The key pool is the folder named by ZENTAVO_GD_KEY_POOL: PEM files of
768-bit RSA test keys (made by the tests with openssl genrsa), taken in
name order. Without it key generation answers 6A 84 (no room).
"""
import os
import subprocess
import tempfile


def attach(card, profile):
    spec = profile.get("gd")
    if spec is None:
        return
    gd = GDCard(card, spec)
    plain = card.answer
    card.answer = lambda apdu: gd.answer(apdu, plain)


class GDCard:
    def __init__(self, card, spec):
        self.card = card
        self.version = bytes.fromhex(spec["version"])
        if spec.get("shared_mf"):
            for app in card.apps:
                app.files = card.mf.files
        folder = os.environ.get("ZENTAVO_GD_KEY_POOL", "")
        self.pool = sorted(os.path.join(folder, name) for name in os.listdir(folder)
                           if name.endswith(".pem")) if folder and os.path.isdir(folder) else []
        self.keys = {}
        for reference in spec.get("pool_keys", []):
            if self.pool:
                self.keys[int(reference, 16)] = self.pool.pop(0)
        self.environment = None
        self.hash = None
        if "bank" in spec:
            add_bank_files(card, spec["bank"])

    def answer(self, apdu, plain):
        if len(apdu) < 4:
            return plain(apdu)
        (cla, ins, p1, p2), data, le = self.card.parse(apdu)
        if ins == 0xA4 and (p1, p2) == (0x00, 0x00) and len(data) == 2 and data != b"\x3F\x00":
            return self.select_with_parameters(apdu, data, plain)
        if (cla, ins, p1, p2) == (0x80, 0xF6, 0x00, 0x01):
            return self.version + b"\x90\x00"
        if cla == 0x00 and ins == 0x46 and p1 == 0x00:
            return self.generate(p2, data)
        if cla == 0x00 and ins == 0x22 and (p1, p2) == (0x41, 0xB6):
            return self.manage_environment(data)
        if cla == 0x00 and ins == 0x2A and (p1, p2) == (0x90, 0x81):
            if self.environment is None:
                return b"\x69\x85"
            self.hash = bytes(data)
            return b"\x90\x00"
        if cla == 0x00 and ins == 0x2A and (p1, p2) == (0x9E, 0x9A):
            return self.sign()
        return plain(apdu)

    def select_with_parameters(self, apdu, fid, plain):
        answer = plain(apdu)
        found = self.card.current
        if answer[-2:] != b"\x90\x00" or found is None or found.binary is None:
            return answer
        size = len(found.binary)
        return (b"\x62\x0A\x80\x02" + bytes([size >> 8, size & 0xFF]) + b"\x82\x01\x01\x83\x02" + bytes(fid)
                + b"\x90\x00")

    def generate(self, reference, data):
        if data != b"\x03\x00":
            return b"\x6A\x80"
        if not self.pool:
            return b"\x6A\x84"
        key = self.pool.pop(0)
        self.keys[reference] = key
        text = subprocess.run(["openssl", "rsa", "-in", key, "-noout", "-modulus"], check=True,
                              capture_output=True, text=True).stdout
        modulus = bytes.fromhex(text.strip().split("=", 1)[1])
        return modulus + b"\x90\x00"

    def manage_environment(self, data):
        generation = self.version[2] if len(self.version) > 2 else 0
        wanted = 9 if generation >= 0x23 else 6
        if len(data) not in (6, 9) or len(data) > wanted:
            return b"\x6A\x80"
        if data[0:2] != b"\x84\x01" or data[3:5] != b"\x83\x01" or data[2] != data[5]:
            return b"\x6A\x80"
        if len(data) == 9 and data[6:] != b"\x80\x01\x25":
            return b"\x6A\x80"
        self.environment = data[2]
        self.hash = None
        return b"\x90\x00"

    def sign(self):
        key = self.keys.get(self.environment)
        if key is None or self.hash is None:
            return b"\x69\x85"
        with tempfile.NamedTemporaryFile() as source:
            source.write(self.hash)
            source.flush()
            signature = subprocess.run(["openssl", "pkeyutl", "-sign", "-inkey", key, "-in", source.name],
                                       check=True, capture_output=True).stdout
        self.hash = None
        return signature + b"\x90\x00"


def text_field(value, length):
    return value.encode("latin-1").ljust(length, b" ")[:length]


def bank_record(spec, length):
    if spec == "empty":
        return bytes(length)
    if spec == "deleted":
        return b"\xFF" * length
    if isinstance(spec, str):
        return bytes.fromhex(spec)
    record = (text_field(spec.get("country", "280"), 3) + text_field(spec.get("bank", ""), 30)
              + text_field(spec.get("user", ""), 30) + bytes.fromhex(spec.get("service", "02"))
              + text_field(spec.get("address", ""), 28) + text_field(spec.get("suffix", ""), 2)
              + text_field(spec.get("text", ""), 30) + text_field(spec.get("extra", ""), 30))
    if length == 200:
        record += bytes.fromhex(spec.get("keys", "06083939393939390608393939393939"))
        record += text_field(spec.get("customer", ""), 30)
    return record


def add_bank_files(card, bank):
    from testcard import File
    length = bank.get("length", 154)
    folder = card.apps[0] if card.apps else card.mf
    records = [bank_record(r, length).hex() for r in bank.get("records", [])]
    folder.files.append(File({"fid": "A603", "sfi": 0x12, "records": records}))
    stamps = [(b"\x00" * 4 + b" " * 15).hex()] * bank.get("stamps", 0)
    if stamps:
        folder.files.append(File({"fid": "A606", "sfi": 0x18, "records": stamps}))
    if "customer_ids" in bank:
        folder.files.append(File({"fid": "A604", "binary": bank["customer_ids"]}))
