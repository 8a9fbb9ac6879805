#!/usr/bin/env python3
"""Draws the program's pictures: icon 102 and the two 256 x 256 preview pictures.

Pure Python (no imaging library) so that anyone can re-run it:
    python3 res/make_pictures.py res/
writes skarvel-102.ico, skarvel-32.png, title-112.bmp and no-preview-110.bmp.
The output is deterministic; the files are committed next to this script.
"""

import struct
import sys
import zlib
from pathlib import Path

# 5 x 7 glyphs, one string of five '#'/'.' cells per row.
GLYPHS = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "I": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "W": ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"],
    "0": [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    ".": [".....", ".....", ".....", ".....", ".....", ".##..", ".##.."],
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
}

# 3 x 5 digits for the background rain of zeros and ones.
SMALL = {
    "0": ["###", "#.#", "#.#", "#.#", "###"],
    "1": [".#.", "##.", ".#.", ".#.", "###"],
}

BACKGROUND = (6, 14, 8)
RAIN = (0, 96, 24)
RAIN_BRIGHT = (0, 150, 40)
LETTERING = (40, 255, 90)
PLATE = (0, 24, 6)


class Canvas:
    def __init__(self, width, height, colour):
        self.width = width
        self.height = height
        self.pixels = [[colour] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def box(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.put(x, y, colour)

    def glyph(self, rows, x, y, scale, colour):
        for gy, row in enumerate(rows):
            for gx, cell in enumerate(row):
                if cell == "#":
                    self.box(x + gx * scale, y + gy * scale, x + (gx + 1) * scale, y + (gy + 1) * scale, colour)

    def text(self, text, y, scale, colour):
        """Draws text centred horizontally; returns the text's bounding box."""
        advance = 6 * scale
        width = advance * len(text) - scale
        x = (self.width - width) // 2
        for i, ch in enumerate(text):
            self.glyph(GLYPHS[ch], x + i * advance, y, scale, colour)
        return x, y, x + width, y + 7 * scale


def lcg(seed):
    state = seed
    while True:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        yield state >> 16


def digital_rain(canvas, seed):
    rnd = lcg(seed)
    for row_y in range(2, canvas.height - 5, 8):
        for col_x in range(2, canvas.width - 3, 5):
            r = next(rnd)
            if r % 7 == 0:
                continue  # gaps make the rows look like streams, not a grid
            digit = SMALL["1" if r & 1 else "0"]
            colour = RAIN_BRIGHT if r % 11 == 0 else RAIN
            canvas.glyph(digit, col_x, row_y, 1, colour)


def plate_text(canvas, lines):
    """Lettering on a dark plate so that it stays legible over the rain."""
    boxes = []
    for text, y, scale in lines:
        width = 6 * scale * len(text) - scale
        x = (canvas.width - width) // 2
        boxes.append((x, y, x + width, y + 7 * scale))
    pad = 6
    x0 = min(b[0] for b in boxes) - pad
    y0 = min(b[1] for b in boxes) - pad
    x1 = max(b[2] for b in boxes) + pad
    y1 = max(b[3] for b in boxes) + pad
    canvas.box(x0, y0, x1, y1, PLATE)
    for x in range(x0, x1):
        canvas.put(x, y0, LETTERING)
        canvas.put(x, y1 - 1, LETTERING)
    for y in range(y0, y1):
        canvas.put(x0, y, LETTERING)
        canvas.put(x1 - 1, y, LETTERING)
    for text, y, scale in lines:
        canvas.text(text, y, scale, LETTERING)


def bmp_bytes(canvas):
    """A complete bottom-up, uncompressed 24-bit BMP file."""
    row_size = (canvas.width * 3 + 3) & ~3
    image_size = row_size * canvas.height
    header = struct.pack("<2sIHHI", b"BM", 54 + image_size, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, 24, 0, image_size, 3780, 3780, 0, 0)
    rows = []
    for y in reversed(range(canvas.height)):
        row = bytearray()
        for r, g, b in canvas.pixels[y]:
            row += bytes((b, g, r))
        row += b"\0" * (row_size - len(row))
        rows.append(bytes(row))
    return header + info + b"".join(rows)


def ico_bytes(canvas):
    """An icon file holding one 24-bit image with an all-opaque mask."""
    xor = bmp_bytes(canvas)[54:]
    mask_row = ((canvas.width + 31) // 32) * 4
    mask = b"\0" * (mask_row * canvas.height)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height * 2, 1, 24, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = info + xor + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", canvas.width, canvas.height, 0, 0, 1, 24, len(image), 6 + 16)
    return directory + entry + image


def png_bytes(canvas):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in canvas.pixels)
    ihdr = struct.pack(">IIBBBBB", canvas.width, canvas.height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def title_picture():
    canvas = Canvas(256, 256, BACKGROUND)
    digital_rain(canvas, 112)
    plate_text(canvas, [("SKARVEL", 78, 5), ("PREVIEWER", 136, 3), ("1.20", 166, 2)])
    return canvas


def no_preview_picture():
    canvas = Canvas(256, 256, BACKGROUND)
    digital_rain(canvas, 110)
    plate_text(canvas, [("NO PREVIEW", 96, 3), ("AVAILABLE", 134, 3)])
    return canvas


def icon_picture():
    canvas = Canvas(32, 32, BACKGROUND)
    digital_rain(canvas, 102)
    canvas.box(6, 5, 26, 27, PLATE)
    canvas.glyph(GLYPHS["S"], 9, 6, 3, LETTERING)
    return canvas


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent)
    icon = icon_picture()
    (out / "skarvel-102.ico").write_bytes(ico_bytes(icon))
    (out / "skarvel-32.png").write_bytes(png_bytes(icon))
    (out / "title-112.bmp").write_bytes(bmp_bytes(title_picture()))
    (out / "no-preview-110.bmp").write_bytes(bmp_bytes(no_preview_picture()))


if __name__ == "__main__":
    main()
