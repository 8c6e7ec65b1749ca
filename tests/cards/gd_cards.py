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
82 01 01 83 02 <fid>); GENERATE ASYMMETRIC KEY PAIR (00 46 00 <key
reference>, data 03 00: 768 bits) takes the next key from the pool and
answers its modulus; the class-F0 command 47 (F0 47 <new key reference>
<current key reference 81+i or 86+i>, data: the 8 bytes of the key's
information) moves the new key into the current key's place, public entry
included, and writes the information into the current key's entry of the
key-information file A602 (offset 32i + 9 for a signature key, 32i + 1 for
an encryption key); MANAGE SECURITY ENVIRONMENT for signing (00 22 41 B6
with 84 01 r 83 01 r and, from version 0x23 on, 80 01 25), for checking a
bank signature (B6 with 83 01 r, 80 01 25 from 0x23 on), for deciphering
(B8 with 84 01 r 83 01 r) and enciphering (B8 with 83 01 r); PSO HASH (00
2A 90 81); PSO COMPUTE DIGITAL SIGNATURE (00 2A 9E 9A), an ISO/IEC 9796-1
signature of the hash with the key of r (the plain power, as an RDH-1
signature is); PSO VERIFY DIGITAL SIGNATURE (00 2A 00 A8), which checks
one against the bank key r of the public-key file (66 88 when it does not
hold); PSO ENCIPHER (00 2A 86 80), the message key as a number raised to
the bank key's exponent, after a padding indicator 00; PSO DECIPHER (00 2A
80 86, a padding indicator and the cryptogram), the plain number in the
key's length. The ISO encoding and the key arithmetic are the test bank's
(tests/testbank/rdhbank.py, checked against a recorded bank's signatures).

"public_keys": [hex KIDs] in the "gd" object builds the public-key file
B300 with a 121-byte entry per KID (gd_tan_store.ipf_entry); in any
public-key file the entry of a key the card holds carries the key's public
part (the modulus as it stands; the exponent least significant byte first
in a GD entry, most significant first in a VR-NetWorld one).

The key pool is the folder named by ZENTAVO_GD_KEY_POOL: PEM files of
768-bit RSA test keys (made by the tests with openssl genrsa), taken in
name order. Without it key generation answers 6A 84 (no room).
"""
import os
import sys

GD_ENTRY_SIZE = 121
ENTRY_SIZES = (GD_ENTRY_SIZE, 154)


def rdh():
    """The test bank's RSA side, loaded when a key is first used."""
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testbank")
    if folder not in sys.path:
        sys.path.insert(0, folder)
    import rdhbank
    return rdhbank


def load_key(path):
    from cryptography.hazmat.primitives import serialization
    with open(path, "rb") as source:
        numbers = serialization.load_pem_private_key(source.read(), password=None).private_numbers()
    return rdh().Key(numbers.public_numbers.n, numbers.public_numbers.e, numbers.d)


def signature_of(key, digest):
    rdhbank = rdh()
    return rdhbank.to_bytes(key.private_op(rdhbank.iso9796_1(digest, key.bits)), key.size)


def is_signature_of(key, digest, signature):
    rdhbank = rdh()
    s = int.from_bytes(signature, "big")
    if not 0 < s < key.n:
        return False
    v = key.public_op(s)
    return rdhbank.iso9796_1(digest, key.bits) in (v, key.n - v)


def attach(card, profile):
    spec = profile.get("gd")
    if spec is None:
        return
    gd = GDCard(card, spec)
    __import__("gd_tan_store").attach(card, profile)
    gd.publish_keys()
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
                self.keys[int(reference, 16)] = load_key(self.pool.pop(0))
        # (purpose, key reference): "sign", "verify", "decipher" or "encipher".
        self.environment = None
        self.hash = None
        if "bank" in spec:
            add_bank_files(card, spec["bank"])
        if "public_keys" in spec:
            from gd_tan_store import ipf_entry
            from testcard import File
            kids = [int(k, 16) for k in spec["public_keys"]]
            files = card.mf.files if spec.get("shared_mf") or not card.apps else card.apps[0].files
            files.append(File({"fid": "B300",
                               "binary": (bytes([len(kids)]) + b"".join(ipf_entry(k, False) for k in kids)).hex()}))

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
        if (cla, ins) == (0xF0, 0x47):
            return self.move_key(p1, p2, data)
        if cla == 0x00 and ins == 0x22 and p1 == 0x41 and p2 in (0xB6, 0xB8):
            return self.manage_environment(p2, data)
        if cla == 0x00 and ins == 0x2A:
            operation = {(0x90, 0x81): self.take_hash, (0x9E, 0x9A): self.sign, (0x00, 0xA8): self.verify,
                         (0x86, 0x80): self.encipher, (0x80, 0x86): self.decipher}.get((p1, p2))
            if operation is not None:
                return operation(data)
        return plain(apdu)

    def select_with_parameters(self, apdu, fid, plain):
        answer = plain(apdu)
        found = self.card.current
        if answer[-2:] != b"\x90\x00" or found is None or found.binary is None:
            return answer
        size = len(found.binary)
        return (b"\x62\x0A\x80\x02" + bytes([size >> 8, size & 0xFF]) + b"\x82\x01\x01\x83\x02" + bytes(fid)
                + b"\x90\x00")

    def public_entry(self, kid):
        """KID's entry in a public-key file B300 of the card's folders, as
        (file image, offset, entry size), or None. GD entries (121 bytes)
        carry the KID in bytes 0 and 19, VR-NetWorld entries (154 bytes) in
        byte 19."""
        for folder in [self.card.mf] + self.card.apps:
            found = folder.by_fid(b"\xB3\x00")
            image = found.binary if found is not None else None
            if not image:
                continue
            size = next((size for size in ENTRY_SIZES if len(image) == 1 + image[0] * size), None)
            if size is None:
                continue
            kid_offset = 0 if size == GD_ENTRY_SIZE else 19
            for offset in range(1, len(image), size):
                if image[offset + kid_offset] == kid:
                    return image, offset, size
        return None

    def publish_keys(self):
        for kid, key in self.keys.items():
            self.publish(kid, key)

    def publish(self, kid, key):
        """The key's public part into its entry, laid out as the kernel
        writes bank keys (format 01)."""
        found = self.public_entry(kid)
        if found is None:
            return
        image, offset, size = found
        gd = size == GD_ENTRY_SIZE
        field = 96 if gd else 128
        modulus = key.n.to_bytes(key.size, "big")[-field:]
        head = [kid if gd else 0x00, 0x00, 0x6D if gd else 0x8E, 0x9A if gd else 0x00, 0x0F if gd else 0x00,
                0x80 if gd else 0x00, 0x01, 0x08 if gd else 0x00, 0x80, 0x6D if gd else 0x8E, 0x08, 0x01, 0x01, 0x10,
                len(modulus), 0x13, 0x03 if gd else 0x04, 0x00, field - len(modulus), kid]
        exponent = key.e.to_bytes(3, "little") if gd else key.e.to_bytes(4, "big")
        entry = bytes(head) + modulus + exponent
        image[offset:offset + size] = entry + bytes(size - len(entry))

    def bank_key(self, kid):
        """The bank's public key in KID's entry: the modulus after its length
        byte 14 (least significant byte first in format 09), the exponent
        after it (GD: three bytes least significant first; VR-NetWorld: four
        bytes, reversed in format 09 only)."""
        found = self.public_entry(kid)
        if found is None:
            return None
        image, offset, size = found
        entry = image[offset:offset + size]
        length = entry[14]
        reversed_format = entry[6] == 9
        modulus = bytes(entry[20:20 + length])
        exponent = bytes(entry[20 + length:20 + length + (3 if size == GD_ENTRY_SIZE else 4)])
        if reversed_format:
            modulus = modulus[::-1]
        if reversed_format or size == GD_ENTRY_SIZE:
            exponent = exponent[::-1]
        n = int.from_bytes(modulus, "big")
        return rdh().Key(n, int.from_bytes(exponent, "big")) if n else None

    def generate(self, reference, data):
        if data != b"\x03\x00":
            return b"\x6A\x80"
        if not self.pool:
            return b"\x6A\x84"
        key = load_key(self.pool.pop(0))
        self.keys[reference] = key
        self.publish(reference, key)
        return key.n.to_bytes(key.size, "big") + b"\x90\x00"

    def move_key(self, new, current, data):
        key = self.keys.pop(new, None)
        if key is None:
            return b"\x6A\x88"
        self.keys[current] = key
        self.publish(current, key)
        info = next((folder.by_fid(b"\xA6\x02") for folder in [self.card.mf] + self.card.apps
                     if folder.by_fid(b"\xA6\x02") is not None), None)
        if info is not None and info.binary is not None and len(data) == 8:
            offset = 32 * (current - 0x81) + 9 if current < 0x86 else 32 * (current - 0x86) + 1
            info.binary[offset:offset + 8] = data
        return b"\x90\x00"

    def manage_environment(self, template, data):
        generation = self.version[2] if len(self.version) > 2 else 0
        objects, algorithm = bytes(data), b""
        if len(data) in (6, 9) and data[-3:] == b"\x80\x01\x25":
            objects, algorithm = bytes(data[:-3]), bytes(data[-3:])
        # Only signature environments of version 0x23 cards name the algorithm.
        if algorithm and (template != 0xB6 or generation < 0x23):
            return b"\x6A\x80"
        if len(objects) == 6 and objects[0:2] == b"\x84\x01" and objects[3:5] == b"\x83\x01" \
                and objects[2] == objects[5]:
            purpose = "sign" if template == 0xB6 else "decipher"
        elif len(objects) == 3 and objects[0:2] == b"\x83\x01":
            purpose = "verify" if template == 0xB6 else "encipher"
        else:
            return b"\x6A\x80"
        self.environment = (purpose, objects[-1])
        self.hash = None
        return b"\x90\x00"

    def purpose(self):
        return self.environment[0] if self.environment else None

    def take_hash(self, data):
        if self.purpose() not in ("sign", "verify"):
            return b"\x69\x85"
        self.hash = bytes(data)
        return b"\x90\x00"

    def sign(self, data):
        key = self.keys.get(self.environment[1]) if self.purpose() == "sign" else None
        if key is None or self.hash is None:
            return b"\x69\x85"
        signature = signature_of(key, self.hash)
        self.hash = None
        return signature + b"\x90\x00"

    def verify(self, data):
        key = self.bank_key(self.environment[1]) if self.purpose() == "verify" else None
        if key is None or self.hash is None:
            return b"\x69\x85"
        good = is_signature_of(key, self.hash, bytes(data))
        self.hash = None
        return b"\x90\x00" if good else b"\x66\x88"

    def encipher(self, data):
        key = self.bank_key(self.environment[1]) if self.purpose() == "encipher" else None
        if key is None:
            return b"\x69\x85"
        value = int.from_bytes(data, "big")
        if value >= key.n:
            return b"\x6A\x80"
        return b"\x00" + key.public_op(value).to_bytes(key.size, "big") + b"\x90\x00"

    def decipher(self, data):
        key = self.keys.get(self.environment[1]) if self.purpose() == "decipher" else None
        if key is None:
            return b"\x69\x85"
        if len(data) < 2 or data[0] != 0x00:
            return b"\x6A\x80"
        value = int.from_bytes(data[1:], "big")
        if value >= key.n:
            return b"\x6A\x80"
        return key.private_op(value).to_bytes(key.size, "big") + b"\x90\x00"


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

