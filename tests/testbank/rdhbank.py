"""The test bank's RDH side: real RSA signatures and encryption.

The bank holds its own key pairs (S signs its answers, V deciphers the
message keys of requests) and the public keys of its customers by key name
("country:bank:user:S|V:number:version"). It opens an encrypted request with
its V key, checks every customer signature against the key the signature
head names, and signs and encrypts answers for the customer with the
algorithms of the request's heads, so that one bank serves every profile the
request uses:

  signatures (HNSHK signature algorithm, last group): 16 ISO/IEC 9796-1,
      17 ISO/IEC 9796-2 (scheme 1, eight random bytes as recoverable part),
      18 PKCS #1 v1.5, 19 PSS (MGF1 and salt of the hash's length)
  hashes (HNSHK hash algorithm, second group): 999 RIPEMD-160, 1 SHA-1,
      3 SHA-256, 6 SHA-256 of SHA-256 (the signature's hash is SHA-256)
  message keys (HNVSK, operation mode): 2 the key as a number, raw RSA;
      18 PKCS #1 v1.5 type 2
  message bodies (HNVSK, algorithm): 13 two-key triple DES, 14 AES-256, both
      CBC with a zero IV; padding zero bytes and a count byte (13) or 0x80
      and zero bytes (14)

The signature covers the bytes from the start of its head to the end of the
segment before the first signature end. Keys are given as objects with
"modulus", "exponent" and (own keys) "private" as decimal text or hex text
starting "0x", or "der": the hex of a DER PKCS #8 or PKCS #1 private key.
RSA padding, PKCS #1 and PSS come from python3-cryptography; the two ISO
encodings are written out here."""
import hashlib
import os

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa, utils
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
except ImportError:  # the library before version 43 (Debian 12)
    from cryptography.hazmat.primitives.ciphers.algorithms import TripleDES

import hbci_wire as wire


class RDHError(Exception):
    pass


# ------------------------------------------------------------------- keys

def number(value):
    if isinstance(value, int):
        return value
    text = str(value).strip()
    return int(text[2:], 16) if text.lower().startswith("0x") else int(text)


class Key:
    """An RSA key: modulus n, public exponent e, private exponent d (None
    for a public key)."""

    def __init__(self, n, e, d=None):
        self.n, self.e, self.d = n, e, d

    @staticmethod
    def from_config(cfg):
        if "der" in cfg:
            private = serialization.load_der_private_key(bytes.fromhex(cfg["der"]), password=None)
            numbers = private.private_numbers()
            return Key(numbers.public_numbers.n, numbers.public_numbers.e, numbers.d)
        d = cfg.get("private")
        return Key(number(cfg["modulus"]), number(cfg["exponent"]), number(d) if d is not None else None)

    @staticmethod
    def generate(bits):
        if bits >= 1024:
            numbers = rsa.generate_private_key(public_exponent=65537, key_size=bits).private_numbers()
            return Key(numbers.public_numbers.n, numbers.public_numbers.e, numbers.d)
        # The library makes no keys below 1024 bits, which RDH-1 needs.
        while True:
            p, q = _prime(bits - bits // 2), _prime(bits // 2)
            n, phi = p * q, (p - 1) * (q - 1)
            if p != q and n.bit_length() == bits and phi % 65537:
                return Key(n, 65537, pow(65537, -1, phi))

    @property
    def bits(self):
        return self.n.bit_length()

    @property
    def size(self):
        return (self.bits + 7) // 8

    def public_op(self, x):
        return pow(x, self.e, self.n)

    def private_op(self, x):
        if self.d is None:
            raise RDHError("a public key cannot sign or decipher")
        return pow(x, self.d, self.n)

    def library_public(self):
        return rsa.RSAPublicNumbers(self.e, self.n).public_key()

    def library_private(self):
        p, q = rsa.rsa_recover_prime_factors(self.n, self.e, self.d)
        public = rsa.RSAPublicNumbers(self.e, self.n)
        return rsa.RSAPrivateNumbers(p, q, self.d, rsa.rsa_crt_dmp1(self.d, p), rsa.rsa_crt_dmq1(self.d, q),
                                     rsa.rsa_crt_iqmp(p, q), public).private_key()


def _probably_prime(n):
    if n % 2 == 0:
        return n == 2
    d, r = n - 1, 0
    while d % 2 == 0:
        d, r = d // 2, r + 1
    for _ in range(40):
        x = pow(int.from_bytes(os.urandom(len(str(n))), "big") % (n - 3) + 2, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(r - 1):
            x = pow(x, 2, n)
            if x == n - 1:
                break
        else:
            return False
    return True


def _prime(bits):
    """A random prime of `bits` bits whose top two bits are set."""
    while True:
        candidate = int.from_bytes(os.urandom((bits + 7) // 8), "big") >> (8 * ((bits + 7) // 8) - bits)
        candidate |= (3 << (bits - 2)) | 1
        if _probably_prime(candidate):
            return candidate


def to_bytes(value, length):
    return value.to_bytes(length, "big")


# ----------------------------------------------------------------- hashes

HASHES = {999: "ripemd160", 1: "sha1", 3: "sha256", 6: "sha256"}
LIBRARY_HASHES = {1: hashes.SHA1, 3: hashes.SHA256, 6: hashes.SHA256}


def signature_hash(code, data):
    """The hash a signature of head hash code `code` signs."""
    if code not in HASHES:
        raise RDHError(f"unknown hash algorithm {code}")
    digest = hashlib.new(HASHES[code], data).digest()
    return hashlib.sha256(digest).digest() if code == 6 else digest


# ------------------------------------------------------------ ISO encodings

_PERMUTATION = [14, 3, 5, 8, 9, 4, 2, 15, 0, 13, 11, 6, 7, 10, 12, 1]


def iso9796_1(message, k):
    """The representative of ISO/IEC 9796-1 for `message` and a k-bit key."""
    z, t = len(message), (k + 13) // 16
    if not 0 < z <= t:
        raise RDHError("message too long for ISO 9796-1")
    extended = bytearray()
    for j in range(t, 0, -1):  # the message repeated to t bytes, each byte after its shadow
        b = message[z - 1 - (j - 1) % z]
        extended += bytes([_PERMUTATION[b >> 4] << 4 | _PERMUTATION[b & 15], b])
    extended[2 * t - 2 * z] ^= 1  # marks where the message begins
    value = int.from_bytes(extended, "big") & ((1 << (k - 1)) - 1)
    value = (value & ~0xFF) | ((value & 0x0F) << 4) | 0x06  # the last nibble swapped, 6 after it
    value |= 1 << (k - 2)
    return value


def iso9796_2(digest, k, m1=None):
    """ISO/IEC 9796-2 scheme 1, partial recovery of an 8-byte part M1 (random
    unless given): 01 1 0..0 1 M1 H BC in k-1 bits."""
    h = len(digest)
    if k < 8 * h + 76:
        raise RDHError("key too short for ISO 9796-2")
    m1 = os.urandom(8) if m1 is None else m1
    value = (1 << (k - 2)) | (1 << (k - 3)) | (1 << (8 * h + 72))
    value |= int.from_bytes(m1 + digest + b"\xbc", "big")
    return value


def check_iso9796_2(v, k, digest):
    h = len(digest)
    if v >> (k - 2) != 1 or v & 0xFF != 0xBC or not (v >> (8 * h + 72)) & 1:
        return False
    if (v >> (8 * h + 73)) & ((1 << (k - 3 - (8 * h + 73))) - 1):
        return False
    return to_bytes(v, (k + 7) // 8)[-1 - h:-1] == digest


# ------------------------------------------------------------- signatures

def sign(mode, hash_code, key, data):
    digest = signature_hash(hash_code, data)
    if mode == 16:
        # The plain power, as the recorded RDH-1 bank signs: a checker takes
        # it and its complement alike.
        return to_bytes(key.private_op(iso9796_1(digest, key.bits)), max(key.size, 96))
    if mode == 17:
        s = key.private_op(iso9796_2(digest, key.bits))
        return to_bytes(min(s, key.n - s), key.size)
    if mode in (18, 19):
        algorithm = LIBRARY_HASHES.get(hash_code)
        if algorithm is None:
            raise RDHError(f"hash {hash_code} with signature mode {mode}")
        pad = padding.PKCS1v15() if mode == 18 else padding.PSS(mgf=padding.MGF1(algorithm()),
                                                                 salt_length=algorithm.digest_size)
        return key.library_private().sign(digest, pad, utils.Prehashed(algorithm()))
    raise RDHError(f"unknown signature mode {mode}")


def verify(mode, hash_code, key, data, signature):
    """Whether `signature` by `key` covers `data`."""
    digest = signature_hash(hash_code, data)
    s = int.from_bytes(signature, "big")
    if not 0 < s < key.n:
        return False
    if mode == 16:
        v = key.public_op(s)
        wanted = iso9796_1(digest, key.bits)
        return wanted in (v, key.n - v)
    if mode == 17:
        v = key.public_op(s)
        return check_iso9796_2(v, key.bits, digest) or check_iso9796_2(key.n - v, key.bits, digest)
    if mode in (18, 19):
        algorithm = LIBRARY_HASHES.get(hash_code)
        if algorithm is None:
            return False
        pad = padding.PKCS1v15() if mode == 18 else padding.PSS(mgf=padding.MGF1(algorithm()),
                                                                 salt_length=algorithm.digest_size)
        try:
            key.library_public().verify(signature, digest, pad, utils.Prehashed(algorithm()))
            return True
        except Exception:  # noqa: BLE001 - the library's InvalidSignature and size errors alike
            return False
    raise RDHError(f"unknown signature mode {mode}")


# ------------------------------------------------------------ encryption

def key_length(algorithm):
    if algorithm == 13:
        return 16
    if algorithm == 14:
        return 32
    raise RDHError(f"unknown encryption algorithm {algorithm}")


def encipher_message_key(mode, key, session_key):
    if mode == 2:
        return to_bytes(key.public_op(int.from_bytes(session_key, "big")), max(key.size, 96))
    if mode == 18:
        return key.library_public().encrypt(session_key, padding.PKCS1v15())
    raise RDHError(f"unknown key encryption mode {mode}")


def decipher_message_key(mode, algorithm, key, cryptogram):
    length = key_length(algorithm)
    m = key.private_op(int.from_bytes(cryptogram, "big"))
    if mode == 2:
        if m >> (8 * length):
            raise RDHError("the deciphered message key is longer than the algorithm's key")
        return to_bytes(m, length)
    if mode == 18:
        block = to_bytes(m, key.size)
        end = block.find(b"\x00", 2)
        if block[:2] != b"\x00\x02" or end < 10 or len(block) - end - 1 != length:
            raise RDHError("the message key is not a PKCS #1 type 2 block of the algorithm's key")
        return block[end + 1:]
    raise RDHError(f"unknown key encryption mode {mode}")


def _cipher(algorithm, session_key):
    if algorithm == 13:
        return Cipher(TripleDES(session_key + session_key[:8]), modes.CBC(bytes(8))), 8
    if algorithm == 14:
        return Cipher(algorithms.AES(session_key), modes.CBC(bytes(16))), 16
    raise RDHError(f"unknown encryption algorithm {algorithm}")


def encrypt_body(algorithm, session_key, data):
    cipher, block = _cipher(algorithm, session_key)
    pad = block - len(data) % block
    tail = bytes(pad - 1) + bytes([pad]) if algorithm == 13 else b"\x80" + bytes(pad - 1)
    enc = cipher.encryptor()
    return enc.update(data + tail) + enc.finalize()


def decrypt_body(algorithm, session_key, data):
    cipher, block = _cipher(algorithm, session_key)
    if not data or len(data) % block:
        raise RDHError("the encrypted data are not whole cipher blocks")
    dec = cipher.decryptor()
    plain = dec.update(data) + dec.finalize()
    if algorithm == 13:
        pad = plain[-1]
        if not 0 < pad <= block:
            raise RDHError("bad padding: wrong message key or damaged data")
        return plain[:-pad]
    end = plain.rstrip(b"\x00")
    if not end.endswith(b"\x80") or len(plain) - len(end) >= block:
        raise RDHError("bad padding: wrong message key or damaged data")
    return end[:-1]


# ------------------------------------------------------------------ the bank

def _text(group):
    return bytes(group).decode("latin-1")


def key_name(element):
    """A key name data element as "country:bank:user:kind:number:version"."""
    return ":".join(_text(g) for g in element[:6])


def _is_modern(head):
    """Signature head version 4 and encryption head version 3 (HBCI 3.0)
    name the security profile first, which moves every element by one."""
    version = _text(head[0][2]) if len(head[0]) > 2 else "0"
    return version.isdigit() and int(version) >= (4 if _text(head[0][0]) == "HNSHK" else 3)


class SignatureHead:
    """Where the elements of a HNSHK are for its version."""

    def __init__(self, head):
        shift = 1 if _is_modern(head) else 0
        self.head = head
        self.identification = 5 + shift
        self.hash = 8 + shift
        self.algorithm = 9 + shift
        self.name = 10 + shift

    def group(self, de, gd):
        element = self.head[de] if de < len(self.head) else []
        return _text(element[gd]) if gd < len(element) else ""

    def hash_code(self):
        return int(self.group(self.hash, 1) or 0)

    def mode(self):
        return int(self.group(self.algorithm, 2) or 0)

    def key_name(self):
        return key_name(self.head[self.name]) if self.name < len(self.head) else ""


class CryptHead:
    def __init__(self, head):
        shift = 1 if _is_modern(head) else 0
        self.head = head
        self.identification = 3 + shift
        self.algorithm = 5 + shift
        self.name = 6 + shift

    def values(self):
        groups = self.head[self.algorithm]
        return int(_text(groups[1])), int(_text(groups[2])), bytes(groups[3])


class RDHParty:
    """The keys of the bank and its customers, and what it does with them.

    Config ("rdh" in the script): {"bank": {"S": key, "V": key},
    "customer": [key with "name", ...], "bad_signature": "report" (a
    deviation, the default) or "reject" (answered with 9800/9340 and only
    recorded)}. The bank's keys may carry "name"; without one the bank signs
    as "country:bank:bank:S:1:1" of the customer's key. A key replaced by an
    HKSAK still counts for the rest of the dialog that replaced it (the
    customer's medium may sign that dialog's end with it), in no other."""

    def __init__(self, cfg):
        bank = cfg.get("bank", {})
        self.bank = {kind: Key.from_config(bank[kind]) for kind in ("S", "V") if kind in bank}
        self.bank_names = {kind: bank[kind].get("name") for kind in ("S", "V") if kind in bank}
        self.customers = {}
        self.retired = {}  # name -> (key, the dialog that replaced it)
        for entry in cfg.get("customer", []):
            self.add_customer_key(entry["name"], Key.from_config(entry))
        self.reject_bad_signature = cfg.get("bad_signature", "report") == "reject"

    def add_customer_key(self, name, key, dialog=None):
        """The key becomes the customer's only key of its kind; the one it
        replaces is still taken in `dialog`."""
        user = name.split(":")[:4]
        for other in [n for n in self.customers if n.split(":")[:4] == user]:
            self.retired[other] = (self.customers.pop(other), dialog)
        self.retired.pop(name, None)
        self.customers[name] = key

    def customer_key(self, name, kind):
        """The customer's current key of `kind` for the user of key name
        `name`: (its name, the key) or (None, None)."""
        user = name.split(":")[:3] + [kind]
        for n, key in self.customers.items():
            if n.split(":")[:4] == user:
                return n, key
        return None, None

    # A request

    def open(self, crypt_head, data):
        """The plain inner message of an encrypted request."""
        if "V" not in self.bank:
            raise RDHError("the bank has no encryption key")
        mode, algorithm, cryptogram = CryptHead(crypt_head).values()
        session_key = decipher_message_key(mode, algorithm, self.bank["V"], cryptogram)
        return decrypt_body(algorithm, session_key, data)

    def signing_key(self, name, dialog):
        if name in self.customers:
            return self.customers[name]
        key, replaced_in = self.retired.get(name, (None, None))
        return key if replaced_in is not None and replaced_in == dialog else None

    def bad_signatures(self, logical, dialog=None):
        """A text for each signature of the request that does not verify
        (or names a key the bank does not hold). A key the request's HKSAK
        carries under the name the signature gives verifies it too: first
        keys come signed with the signature key they send."""
        codes = [_text(s[0][0]) for s in logical]
        heads = [i for i, c in enumerate(codes) if c == "HNSHK"]
        ends = [i for i, c in enumerate(codes) if c == "HNSHA"]
        if not heads or len(heads) != len(ends):
            return []
        signed_end = ends[0]
        bad = []
        for number, (start, end) in enumerate(zip(heads, reversed(ends)), 1):
            head = SignatureHead(logical[start])
            name = head.key_name()
            key = self.signing_key(name, dialog)
            if key is None:
                key = dict(self.new_keys(logical)).get(name)
            if key is None:
                bad.append(f"signature {number} names key {name}, which the bank does not hold")
                continue
            value = bytes(logical[end][2][0]) if len(logical[end]) > 2 and logical[end][2] else b""
            try:
                good = verify(head.mode(), head.hash_code(), key, wire.write_segments(logical[start:signed_end]),
                              value)
            except RDHError as e:
                bad.append(f"signature {number} by {name}: {e}")
                continue
            if not good:
                bad.append(f"signature {number} by {name} does not verify")
        return bad

    def new_keys(self, business):
        """The customer keys a request's HKSAK segments carry: [(name, Key)]."""
        found = []
        for seg in business:
            if _text(seg[0][0]) != "HKSAK" or len(seg) < 5:
                continue
            shift = 1 if seg[3] and _text(seg[3][0]).isalpha() else 0
            name_element, key_element = seg[3 + shift], seg[4 + shift] if len(seg) > 4 + shift else []
            if len(key_element) < 6:
                continue
            found.append((key_name(name_element),
                          Key(int.from_bytes(bytes(key_element[3]), "big"), int.from_bytes(bytes(key_element[5]), "big"))))
        return found

    # An answer

    def sign_answer(self, head, inner):
        """Puts the bank's signature into the answer's HNSHA (the last
        segment of `inner`, whose first is the signature head)."""
        if "S" not in self.bank:
            raise RDHError("the bank has no signature key")
        info = SignatureHead(head)
        customer = info.key_name().split(":")
        name = self.bank_names.get("S") or ":".join([customer[0], customer[1], customer[1], "S", "1", "1"])
        head[info.name] = wire.parse_one(b"X:1:1+" + name.encode("latin-1"))[1]
        signature = sign(info.mode(), info.hash_code(), self.bank["S"], wire.write_segments(inner[:-1]))
        inner[-1][2] = [wire.Binary(signature)]

    def encrypt_answer(self, crypt_head, request_key_name, body):
        """Fills the answer's encryption head for the customer's current V
        key and answers the encrypted body."""
        info = CryptHead(crypt_head)
        mode, algorithm, _ = info.values()
        name, key = self.customer_key(request_key_name, "V")
        if key is None:
            raise RDHError(f"no customer encryption key for {request_key_name}")
        session_key = os.urandom(key_length(algorithm))
        crypt_head[info.algorithm][3] = wire.Binary(encipher_message_key(mode, key, session_key))
        crypt_head[info.name] = wire.parse_one(b"X:1:1+" + name.encode("latin-1"))[1]
        return encrypt_body(algorithm, session_key, body)
