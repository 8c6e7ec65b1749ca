#!/usr/bin/python3
"""Recomputes crypto_known_answers.txt from the documented steps alone, with
hashlib and the openssl tool, and reports every case that differs.

Run: /usr/bin/python3 tests/data/crypto_known_answers_check.py
"""
import hashlib
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def rol(x, n):
    return ((x << n) | (x >> (32 - n))) & 0xFFFFFFFF


def sha1_compress(chaining, block):
    """The SHA-1 compression function with its final addition: 20-byte
    chaining value, 64-byte block. As a block cipher (block = chaining value,
    key = message block) it is the pool's cipher."""
    h = list(struct.unpack(">5I", chaining))
    w = list(struct.unpack(">16I", block))
    for t in range(16, 80):
        w.append(rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1))
    a, b, c, d, e = h
    for t in range(80):
        if t < 20:
            f, k = (b & c) | (~b & d), 0x5A827999
        elif t < 40:
            f, k = b ^ c ^ d, 0x6ED9EBA1
        elif t < 60:
            f, k = (b & c) | (b & d) | (c & d), 0x8F1BBCDC
        else:
            f, k = b ^ c ^ d, 0xCA62C1D6
        a, b, c, d, e = (rol(a, 5) + (f & 0xFFFFFFFF) + e + k + w[t]) & 0xFFFFFFFF, a, rol(b, 30), c, d
    return struct.pack(">5I", *[(x + y) & 0xFFFFFFFF for x, y in zip(h, (a, b, c, d, e))])


def cfb_encrypt(key, iv, data):
    """CFB mode with full 20-byte feedback; the last block may be partial."""
    out = bytearray()
    register = iv
    for start in range(0, len(data), 20):
        stream = sha1_compress(register, key)
        chunk = bytes(x ^ y for x, y in zip(data[start:start + 20], stream))
        out += chunk
        register = chunk
    return bytes(out)


class OldPool:
    def __init__(self, size=384):
        self.pool = bytearray(size)
        self.key = bytes(64)
        self.add = 0
        self.get = size

    def stir(self):
        for _ in range(2):
            self.pool = bytearray(cfb_encrypt(self.key, bytes(self.pool[-20:]), bytes(self.pool)))
            self.key = bytes(self.pool[:64])
        self.add = 0
        self.get = 64

    def incorporate(self, data):
        data = bytes(data)
        while len(data) > len(self.pool) - self.add:
            room = len(self.pool) - self.add
            for i in range(room):
                self.pool[self.add + i] ^= data[i]
            data = data[room:]
            self.stir()
        if data:
            for i, byte in enumerate(data):
                self.pool[self.add + i] ^= byte
            self.add += len(data)
            self.get = len(self.pool)

    def generate(self, n):
        out = bytearray()
        while n > 0:
            if self.get == len(self.pool):
                self.stir()
            take = min(n, len(self.pool) - self.get)
            out += self.pool[self.get:self.get + take]
            self.get += take
            n -= take
        return bytes(out)


WEAK_DES_KEYS = {bytes.fromhex(k) for k in (
    "0101010101010101", "fefefefefefefefe", "e0e0e0e0f1f1f1f1", "1f1f1f1f0e0e0e0e",
    "011f011f010e010e", "1f011f010e010e01", "01e001e001f101f1", "e001e001f101f101",
    "01fe01fe01fe01fe", "fe01fe01fe01fe01", "1fe01fe00ef10ef1", "e01fe01ff10ef10e",
    "1ffe1ffe0efe0efe", "fe1ffe1ffe0efe0e", "e0fee0fef1fef1fe", "fee0fee0fef1fef1")}


def odd_parity(half):
    return bytes((b & 0xFE) | (0 if bin(b & 0xFE).count("1") % 2 else 1) for b in half)


def des_key(pool):
    while True:
        halves = []
        for _ in range(2):
            half = odd_parity(pool.generate(8))
            while half in WEAK_DES_KEYS:
                half = odd_parity(pool.generate(8))
            halves.append(half)
        if halves[0] != halves[1]:
            return halves[0] + halves[1]


def derive_key(password, counter):
    digest = hashlib.new("ripemd160", password + struct.pack(">I", counter)).digest()
    pool = OldPool(384)
    pool.incorporate(digest)
    return des_key(pool)


def openssl(cipher, key, data, iv=None):
    command = ["openssl", "enc", "-" + cipher, "-nopad", "-K", key.hex()]
    if iv is not None:
        command += ["-iv", iv.hex()]
    return subprocess.run(command, input=data, capture_output=True, check=True).stdout


def seeded_random(seed, n):
    key = hashlib.sha256(bytes(32) + seed).digest()
    block = bytes(16)
    out = b""
    while len(out) < n:
        block = openssl("aes-256-ecb", key, block)
        out += block
    return out[:n]


def encrypt_record(key, plain):
    pad = 8 - len(plain) % 8
    return openssl("des-ede-cbc", key, plain + bytes(pad - 1) + bytes([pad]), iv=bytes(8))


def cases(path):
    section, case = None, {}
    with open(path) as lines:
        for line in lines:
            line = line.strip()
            if line.startswith("#"):
                continue
            if line.startswith("["):
                section = line.strip("[]")
            elif not line:
                if case:
                    yield section, case
                case = {}
            else:
                name, _, value = line.partition("=")
                case[name.strip()] = value.strip()
    if case:
        yield section, case


def check(section, case):
    hexed = lambda name: bytes.fromhex(case[name])
    if section == "DeriveKeyFromPassword":
        return [("Key", derive_key(hexed("Password"), int(case["Counter"])).hex())]
    if section == "OldRandomPool":
        pool = OldPool(384)
        pool.incorporate(hexed("Input"))
        return [("Output", pool.generate(len(hexed("Output"))).hex())]
    if section == "SeededRandom":
        return [("Output", seeded_random(hexed("Seed"), len(hexed("Output"))).hex())]
    if section == "InstallationKeys":
        file = hexed("File")
        assert file[:4] == b"ZVK1" and len(file) == 192
        material = file[4:176]
        results = [("Constant%d" % i, str(struct.unpack(">I", file[176 + 4 * i:180 + 4 * i])[0])) for i in range(4)]
        for name in case:
            if name.startswith("Key"):
                results.append((name, derive_key(material, int(name[3:])).hex()))
        results.append(("Cipher", encrypt_record(derive_key(material, 12), hexed("Plain")).hex()))
        return results
    raise ValueError("unknown section " + section)


def main():
    failures = checked = 0
    for section, case in cases(os.path.join(HERE, "crypto_known_answers.txt")):
        for name, value in check(section, case):
            checked += 1
            if case[name] != value:
                failures += 1
                print("%s %s: file %s, computed %s" % (section, name, case[name], value))
    print("%d values checked, %d differ" % (checked, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
