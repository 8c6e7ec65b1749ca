# Writes the resource sources of the standard form files: each layout of
# resources/forms/ (its 'vers' and 'view') together with the picture the form
# editor shows, 'PICT' 2900, a PNG drawn here from the layout: the paper, and
# a frame for every text of the form where the bank's printed form has its
# box.
#
#   python3 form_files.py OUTPUT_FOLDER LAYOUT.json...
#
# OUTPUT_FOLDER/<name>.json is written for LAYOUT <name>.json.
import json
import os
import struct
import sys
import zlib


def png(width, height, pixels):
    """A greyscale PNG of rows of bytes."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes(row) for row in pixels)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def picture(views):
    """The paper with a frame for each field text, at half size."""
    root = views[0]
    height, width = root["size"]
    scale = 2
    w, h = max(1, width // scale), max(1, height // scale)
    pixels = [[255] * w for _ in range(h)]
    origins = {root["id"]: (0, 0)}
    for view in views[1:]:
        sv, sh = origins.get(view.get("super", "    "), (0, 0))
        v, hh = view["location"]
        origins[view["id"]] = (sv + v, sh + hh)
        if view.get("viewType") != "stat":
            continue
        top, left = (sv + v) // scale, (sh + hh) // scale
        bottom = min(h - 1, top + view["size"][0] // scale)
        right = min(w - 1, left + view["size"][1] // scale)
        shade = 120 if view["id"][0] in "oO" else 160
        for x in range(max(0, left), right + 1):
            for y in (top, bottom):
                if 0 <= y < h:
                    pixels[y][x] = shade
        for y in range(max(0, top), bottom + 1):
            for x in (left, right):
                if 0 <= x < w:
                    pixels[y][x] = shade
    for x in range(w):
        pixels[0][x] = pixels[h - 1][x] = 0
    for y in range(h):
        pixels[y][0] = pixels[y][w - 1] = 0
    return png(w, h, pixels)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for source in sys.argv[2:]:
        with open(source, encoding="utf-8") as f:
            document = json.load(f)
        layout = next(r for r in document["resources"] if r["type"] == "view" and r["id"] == 2911)
        document["resources"].append({"type": "PICT", "id": 2900, "name": "Bild des Formulars",
                                      "fields": [{"hex": picture(layout["views"]).hex()}]})
        target = os.path.join(out, os.path.basename(source))
        text = json.dumps(document, ensure_ascii=False, indent=1)
        try:
            with open(target, encoding="utf-8") as f:
                if f.read() == text:
                    continue
        except OSError:
            pass
        with open(target + ".new", "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(target + ".new", target)


main()
