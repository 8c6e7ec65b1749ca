#!/usr/bin/python3
"""Draws the source list's row icons as 32 x 32 RGBA TIFF files.

Each icon is a plain picture of our own: a coloured tile with a simple
white sign on it (lines, bars, a pie, a magnifier). Run once when an icon
changes; the files are kept in resources/images/.

    tools/source_list_icons.py resources/images
"""
import math
import struct
import sys

SIZE = 32


def tiff(pixels):
    """An uncompressed baseline TIFF (little-endian) of RGBA rows."""
    data = bytes(b for row in pixels for px in row for b in px)
    entries = [
        (256, 3, 1, SIZE),          # width
        (257, 3, 1, SIZE),          # height
        (258, 3, 4, None),          # bits per sample: 8, 8, 8, 8
        (259, 3, 1, 1),             # no compression
        (262, 3, 1, 2),             # RGB
        (273, 4, 1, None),          # strip offset
        (277, 3, 1, 4),             # samples per pixel
        (278, 3, 1, SIZE),          # rows per strip
        (279, 4, 1, len(data)),     # strip byte count
        (284, 3, 1, 1),             # contiguous
        (338, 3, 1, 2),             # extra sample: unassociated alpha
    ]
    ifd_offset = 8
    ifd_size = 2 + 12 * len(entries) + 4
    bits_offset = ifd_offset + ifd_size
    strip_offset = bits_offset + 8
    out = bytearray(b'II*\x00' + struct.pack('<I', ifd_offset))
    out += struct.pack('<H', len(entries))
    for tag, kind, count, value in entries:
        if tag == 258:
            value = bits_offset
        elif tag == 273:
            value = strip_offset
        if kind == 3 and count == 1:
            out += struct.pack('<HHIHH', tag, kind, count, value, 0)
        else:
            out += struct.pack('<HHII', tag, kind, count, value)
    out += struct.pack('<I', 0)
    out += struct.pack('<HHHH', 8, 8, 8, 8)
    out += data
    return bytes(out)


def canvas(colour):
    """A rounded tile of the colour on a transparent ground."""
    pixels = [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]
    r = 6
    for y in range(1, SIZE - 1):
        for x in range(1, SIZE - 1):
            cx = min(max(x, 1 + r), SIZE - 2 - r)
            cy = min(max(y, 1 + r), SIZE - 2 - r)
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                pixels[y][x] = colour + (255,)
    return pixels


WHITE = (255, 255, 255, 255)


def rect(p, x0, y0, x1, y1, colour=WHITE):
    for y in range(y0, y1):
        for x in range(x0, x1):
            p[y][x] = colour


def disc(p, cx, cy, radius, colour=WHITE, inner=0):
    for y in range(SIZE):
        for x in range(SIZE):
            d = (x - cx) ** 2 + (y - cy) ** 2
            if inner * inner <= d <= radius * radius:
                p[y][x] = colour


def lines(p, count):
    for i in range(count):
        rect(p, 8, 9 + 5 * i, 24, 11 + 5 * i)


def bars(p):
    for i, h in enumerate((8, 14, 10, 18)):
        rect(p, 7 + 5 * i, 25 - h, 10 + 5 * i, 25)


def pie(p):
    for y in range(SIZE):
        for x in range(SIZE):
            dx, dy = x - 16, y - 16
            if dx * dx + dy * dy <= 81 and not (dx > 0 and dy < 0):
                p[y][x] = WHITE


def magnifier(p):
    disc(p, 14, 14, 7, inner=4)
    for i in range(7):
        rect(p, 18 + i, 18 + i, 21 + i, 21 + i)


def person(p):
    disc(p, 16, 11, 5)
    for y in range(18, 26):
        half = 4 + (y - 18)
        rect(p, 16 - half, y, 16 + half, y + 1)


def columns(p):
    rect(p, 7, 8, 25, 11)
    for x in (9, 15, 21):
        rect(p, x, 12, x + 2, 22)
    rect(p, 7, 23, 25, 25)


def tree(p):
    rect(p, 14, 7, 19, 12)
    rect(p, 16, 12, 17, 17)
    rect(p, 9, 16, 24, 17)
    rect(p, 7, 20, 12, 25)
    rect(p, 21, 20, 26, 25)
    rect(p, 9, 17, 10, 20)
    rect(p, 23, 17, 24, 20)


def card(p):
    rect(p, 6, 10, 26, 23)
    rect(p, 6, 13, 26, 16, (40, 40, 40, 255))


def history(p):
    for x in range(7, 26):
        y = int(18 - 6 * math.sin((x - 7) / 3.0))
        rect(p, x, y, x + 1, y + 3)


def overview(p):
    for i, j in ((0, 0), (1, 0), (0, 1), (1, 1)):
        rect(p, 8 + 9 * i, 8 + 9 * j, 15 + 9 * i, 15 + 9 * j)


ICONS = {
    'Overview.tiff': ((60, 110, 200), overview),
    'EAccount.tiff': ((40, 140, 80), card),
    'EBAccount.tiff': ((40, 120, 140), lambda p: lines(p, 3)),
    'FAccount.tiff': ((150, 110, 50), card),
    'FSearch.tiff': ((200, 120, 40), magnifier),
    'USearch.tiff': ((90, 90, 170), magnifier),
    'Search.tiff': ((110, 110, 110), magnifier),
    'AccHistory.tiff': ((60, 140, 170), history),
    'AccEvaluationBar.tiff': ((170, 80, 60), bars),
    'AccEvaluationPie.tiff': ((140, 60, 150), pie),
    'Bank.tiff': ((80, 90, 110), columns),
    'Template.tiff': ((170, 150, 40), lambda p: lines(p, 2)),
    'Category.tiff': ((60, 150, 130), tree),
    'User.tiff': ((100, 100, 160), person),
    'Protocol.tiff': ((120, 120, 90), lambda p: lines(p, 4)),
}


def main(folder):
    for name, (colour, sign) in ICONS.items():
        pixels = canvas(colour)
        sign(pixels)
        with open(f'{folder}/{name}', 'wb') as out:
            out.write(tiff(pixels))


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'resources/images')
