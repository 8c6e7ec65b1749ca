#!/usr/bin/python3
"""Draws the about box's picture and its scrambled resource.

The picture is our own: a blue tile, 100 x 64 pixels, with a row of coin
stacks growing to the right and a rising line over them. It is written as
a PNG to resources/AboutPicture.png (kept beside the sources, not copied
with the images the program reads as they are) and, each byte XORed with the
byte at its position modulo 8 of the key "Zentavo!" (which only keeps the
picture from showing as a plain image in the resource file), as resource
'ZTVo' 1 in resources/AboutPicture.json. Run it again after changing the
drawing:

    tools/about_picture.py resources
"""
import json
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 100, 64
KEY = b"Zentavo!"


def draw():
    rows = []
    for y in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            # The tile: blue, lighter towards the top.
            shade = 1.0 - 0.4 * y / HEIGHT
            px = [int(30 * shade), int(90 * shade), int(200 * shade), 255]
            # Four coin stacks, each a little taller, with a darker rim
            # every third pixel row.
            for i in range(4):
                left = 12 + 20 * i
                top = HEIGHT - 10 - 9 * (i + 1)
                if left <= x < left + 14 and top <= y < HEIGHT - 8:
                    rim = (HEIGHT - 8 - y) % 3 == 0
                    px = [200, 160, 40, 255] if rim else [250, 210, 70, 255]
            # The rising line from the lower left to the upper right.
            line_y = HEIGHT - 14 - (x * (HEIGHT - 24)) // WIDTH
            if abs(y - line_y) <= 1 and 4 <= x < WIDTH - 4:
                px = [255, 255, 255, 255]
            row.append(px)
        rows.append(row)
    return rows


def png(rows):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "resources"
    picture = png(draw())
    with open(os.path.join(folder, "AboutPicture.png"), "wb") as out:
        out.write(picture)
    scrambled = bytes(b ^ KEY[i % 8] for i, b in enumerate(picture))
    entry = {"type": "ZTVo", "id": 1, "name": "Bild der Programminfo", "fields": [{"hex": scrambled.hex()}]}
    with open(os.path.join(folder, "AboutPicture.json"), "w") as out:
        json.dump({"resources": [entry]}, out, indent=1)
        out.write("\n")


if __name__ == "__main__":
    main()
