"""TAN storage on the GD test cards: gd_cards.py hands every GD card here.

A profile with a "tan_store" object gets, in the folder where the card's
application finds its files (the master file when the GD application
shares it, otherwise the first application's own):
  "tan_store": {
    "store": hex of the header of the TAN store A605: "058080808080" is the
             standard form, "03203010" an older one with three items. The
             items follow from offset 6, item j as long as its header byte
             says and made of the bytes 0x10 * (j + 1) counting up; the file
             is 646 bytes, zero-filled.
    "ipf": [hex KIDs]: the public-key file B300, an entry per KID in this
             order, in place of the profile's. Entry bytes 0-19 count up from
             E0, the payload from byte 20 counts up from the KID; the KID
             stands in bytes 0 and 19 of a 121-byte entry, or with "vr": true
             in byte 19 of a 154-byte entry (KID 00 and other non-standard
             ones make free entries).
    "vr": true for the VR-NetWorld card's entry layout.
  }
The card tests build the same bytes to compare with (UHBCISmartCardAppGD
TAN-store tests).
"""
import sys

STORE_SIZE = 646


def store_image(header):
    image = bytearray(header)
    if len(image) < 6:
        image += b"\xEE" * (6 - len(image))
    count = header[0] if header else 0
    for j in range(min(count, len(header) - 1)):
        image += bytes((0x10 * (j + 1) + i) & 0xFF for i in range(header[1 + j]))
    image = image[:STORE_SIZE]
    return image + bytes(STORE_SIZE - len(image))


def ipf_entry(kid, vr):
    entry = bytearray((0xE0 + i) & 0xFF for i in range(20))
    entry[19] = kid
    if not vr:
        entry[0] = kid
    size = 154 if vr else 121
    return entry + bytes((kid + i) & 0xFF for i in range(size - 20))


def attach(card, profile):
    wanted = profile.get("tan_store")
    if wanted is None:
        return
    make_file = sys.modules[type(card).__module__].File
    shared = profile.get("gd", {}).get("shared_mf")
    files = card.mf.files if shared or not card.apps else card.apps[0].files
    made = {}
    if "store" in wanted:
        made["A605"] = store_image(bytes.fromhex(wanted["store"])).hex()
    if "ipf" in wanted:
        kids = [int(k, 16) for k in wanted["ipf"]]
        made["B300"] = (bytes([len(kids)]) + b"".join(ipf_entry(k, wanted.get("vr", False)) for k in kids)).hex()
    for fid, binary in made.items():
        files[:] = [f for f in files if f.fid != bytes.fromhex(fid)]
        files.append(make_file({"fid": fid, "binary": binary}))
