"""What a SECCOS test card adds to the plain test card (testcard.py).

A profile names this module with "module": "seccos_card". It may then give
  a file "fcp": hex  the control parameters SELECT with P2 04 answers
  a file "public_key": name of a PEM key: the file's content becomes the
      key's modulus (tag 81) and public exponent (tag 82)
  "keys": {"<key reference hex>": name of a PEM key}
The PEM files are looked for in the folder ZENTAVO_CARD_KEYS names (the
tests make them with openssl genrsa). Served on top of the plain card:
MANAGE SECURITY ENVIRONMENT (22, the data objects 84 key reference and 80
algorithm reference are kept per template), INTERNAL AUTHENTICATE (88)
with the key of the authentication template: algorithm 05 signs the
command data as a PKCS #1 v1.5 block, 46 signs a SHA-256 hash with PSS; and
PERFORM SECURITY OPERATION decipher (2A 80 86, data 81 followed by the
cipher) with the key of the confidentiality template as raw RSA. The RSA
work is done by openssl.
"""
import os
import subprocess
import tempfile


def objects(data):
    """The one-byte-tag data objects of a flat TLV list."""
    found = {}
    i = 0
    while i + 2 <= len(data):
        tag, length = data[i], data[i + 1]
        found[tag] = data[i + 2:i + 2 + length]
        i += 2 + length
    return found


def key_path(name):
    return os.path.join(os.environ.get("ZENTAVO_CARD_KEYS", ""), name)


def openssl(arguments, data):
    with tempfile.NamedTemporaryFile() as source:
        source.write(data)
        source.flush()
        done = subprocess.run(["openssl"] + arguments + ["-in", source.name], capture_output=True)
    return done.stdout if done.returncode == 0 else None


def public_key_file(name):
    done = subprocess.run(["openssl", "rsa", "-in", key_path(name), "-noout", "-modulus"], capture_output=True,
                          text=True)
    if done.returncode != 0:
        return b""
    modulus = bytes.fromhex(done.stdout.strip().split("=", 1)[1])
    exponent = bytes.fromhex("010001")
    return b"\x81\x82" + len(modulus).to_bytes(2, "big") + modulus + b"\x82" + bytes([len(exponent)]) + exponent


class Seccos:
    def __init__(self, card, profile):
        self.card = card
        self.keys = {int(k, 16): v for k, v in profile.get("keys", {}).items()}
        self.environments = {}
        folders = [card.mf] + card.apps
        specs = [profile.get("mf", {}).get("files", [])] + [a.get("files", []) for a in profile.get("applications", [])]
        for folder, files in zip(folders, specs):
            for made, spec in zip(folder.files, files):
                made.fcp = bytes.fromhex(spec["fcp"]) if "fcp" in spec else None
                if "public_key" in spec:
                    made.binary = bytearray(public_key_file(spec["public_key"]))
        self.plain = card.answer
        card.answer = self.answer

    def injected(self, apdu):
        text = apdu.hex().upper()
        return any(rule.get("times", 1) > 0 and text.startswith(rule["command"].replace(" ", "").upper())
                   for rule in self.card.inject)

    def answer(self, apdu):
        if len(apdu) < 4 or self.injected(apdu):
            return self.plain(apdu)
        (cla, ins, p1, p2), data, le = self.card.parse(apdu)
        if ins == 0xA4 and p2 == 0x04 and p1 in (0x00, 0x02):
            answer = self.plain(apdu)
            fcp = getattr(self.card.current, "fcp", None)
            return fcp + answer if answer == b"\x90\x00" and fcp else answer
        if ins == 0x22 and p1 == 0x41:
            self.environments[p2] = objects(data)
            return b"\x90\x00"
        if ins == 0x88:
            return self.authenticate(data)
        if ins == 0x2A and p1 == 0x80 and p2 == 0x86:
            return self.decipher(data)
        return self.plain(apdu)

    def key_of(self, template):
        environment = self.environments.get(template)
        if environment is None or 0x84 not in environment:
            return None, None
        reference = environment[0x84][0]
        algorithm = environment.get(0x80, b"\x00")[0]
        return self.keys.get(reference), algorithm

    def authenticate(self, data):
        key, algorithm = self.key_of(0xA4)
        if key is None:
            return b"\x69\x85"
        if algorithm == 0x46:
            if len(data) != 32:
                return b"\x67\x00"
            arguments = ["pkeyutl", "-sign", "-inkey", key_path(key), "-pkeyopt", "rsa_padding_mode:pss",
                         "-pkeyopt", "digest:sha256", "-pkeyopt", "rsa_pss_saltlen:32"]
        elif algorithm == 0x05:
            # pkeyutl takes no input longer than a hash; rsautl pads any
            # DigestInfo as a PKCS #1 v1.5 block.
            arguments = ["rsautl", "-sign", "-inkey", key_path(key)]
        else:
            return b"\x6A\x80"
        signature = openssl(arguments, data)
        return signature + b"\x90\x00" if signature else b"\x69\x84"

    def decipher(self, data):
        key, _ = self.key_of(0xB8)
        if key is None:
            return b"\x69\x85"
        if len(data) < 2 or data[0] != 0x81:
            return b"\x6A\x80"
        plain = openssl(["pkeyutl", "-decrypt", "-inkey", key_path(key), "-pkeyopt", "rsa_padding_mode:none"],
                        data[1:])
        return plain + b"\x90\x00" if plain else b"\x6A\x80"


def attach(card, profile):
    return Seccos(card, profile)
