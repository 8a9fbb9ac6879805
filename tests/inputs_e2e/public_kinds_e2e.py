"""skarvel-cli on the kinds of TGA, BMP and DDS file that other projects'
test suites hold and that our readers once read wrong, built here byte by
byte: each is converted to PNG and checked against the pixels its bytes
describe, and against Pillow and ImageMagick where they read the kind alike.
Broken files are refused with their reason and exit status 1, never a crash."""

import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

from PIL import Image, ImageChops

SOURCE = os.environ["SKARVEL_SOURCE"]
CLI = os.environ["SKARVEL_CLI"]
sys.path.insert(0, os.path.join(SOURCE, "tests", "dds_reader"))
import dds_writer as w  # noqa: E402

WIDTH, HEIGHT = 5, 4  # odd: BMP rows need padding, TGA packets of 4 and 3 texels cross row ends
TOP_DOWN, RIGHT_TO_LEFT = 0x20, 0x10
BOTH = {"Pillow": 4, "ImageMagick": 4}
# Where a peer parts from the bytes: Pillow 9.4 reads TGA colour maps of 15
# and 16 bits as grey, refuses TGA run packets that cross a row's end, reads
# no BMP of 11:11:10 bit fields and paints a grey ramp for BMP indexes past
# the palette; ImageMagick reads a grey+alpha TGA's alpha as grey, takes the
# unused bits of 32-bit BMP bit fields as alpha and refuses DX10 headers and
# ATI1 blocks. Both are one apart from bit replication for some 5-bit values.
PILLOW, MAGICK, MAGICK_COLOUR = {"Pillow": 4}, {"ImageMagick": 4}, {"ImageMagick": 3}


def widen(value, bits):
    """`bits`-wide value to 8 bits: its bits repeated below themselves, or its top 8."""
    if bits >= 8:
        return value >> (bits - 8)
    return {1: value * 255, 2: value * 85, 4: value * 17, 5: (value << 3) | (value >> 2),
            6: (value << 2) | (value >> 4)}[bits]


def texel_values(index, bits):
    """Channel values of the index-th texel of a file, each `bits` wide: in
    every channel the extremes (where narrow channels show whether they were
    widened) and values between, different for neighbours so that a
    misplaced texel shows."""
    top = (1 << bits) - 1

    def channel(c):
        step = (index + c) % 4
        return (top, 0)[step] if step < 2 else (index * (7 + 4 * c) + c) % (top + 1)

    return tuple(channel(c) for c in range(3))


def banded(index):
    """Texel indices in runs of four and singles of three, alternately, so
    that run and raw packets both reach across the ends of 5-texel rows."""
    return index - index % 7 if index % 7 < 4 else index


def picture_order(width, height, descriptor):
    """(x, y) of each texel in the order a TGA stores them."""
    rows = range(height) if descriptor & TOP_DOWN else range(height - 1, -1, -1)
    columns = range(width - 1, -1, -1) if descriptor & RIGHT_TO_LEFT else range(width)
    return [(x, y) for y in rows for x in columns]


def run_length(texels):
    """TGA packets over the stored texels, blind to where rows end."""
    packets, i = [], 0
    while i < len(texels):
        run = 1
        while i + run < len(texels) and run < 128 and texels[i + run] == texels[i]:
            run += 1
        if run > 1:
            packets.append(bytes([0x80 | (run - 1)]) + texels[i])
            i += run
            continue
        start = i
        while i < len(texels) and i - start < 128 and (i + 1 == len(texels) or texels[i + 1] != texels[i]):
            i += 1
        packets.append(bytes([i - start - 1]) + b"".join(texels[start:i]))
    return b"".join(packets)


class Fixture:
    """A file's bytes with the RGBA rows (top first) it must read as (None
    for texels only a peer judges); `peers` the readers that read it alike,
    each with the channels compared (3 where its alpha is its own); `mode`
    the PNG's mode where the channels must stay as the file has them."""

    def __init__(self, data, rows, peers=BOTH, mode=None):
        self.data, self.rows, self.peers, self.mode = data, rows, peers, mode


def tga(kind, bits, descriptor, texel, *, rle=False, pattern=lambda i: i, colour_map=b"", map_bits=0):
    """A TGA of `kind` (1 mapped, 2 truecolour, 3 grey); texel(i) gives the
    stored bytes and the RGBA of the i-th stored texel."""
    order = picture_order(WIDTH, HEIGHT, descriptor)
    stored, expected = [], [[None] * WIDTH for _ in range(HEIGHT)]
    for i, (x, y) in enumerate(order):
        data, rgba = texel(pattern(i))
        stored.append(data)
        expected[y][x] = rgba
    pixels = run_length(stored) if rle else b"".join(stored)
    map_length = len(colour_map) // ((map_bits + 7) // 8) if map_bits else 0
    header = struct.pack("<BBBHHBHHHHBB", 0, 1 if map_bits else 0, kind | (8 if rle else 0), 0, map_length,
                         map_bits, 0, 0, WIDTH, HEIGHT, bits, descriptor)
    return header + colour_map + pixels, expected


def tga_fixture(*arguments, peers=BOTH, mode=None, **options):
    data, rows = tga(*arguments, **options)
    return Fixture(data, rows, peers=peers, mode=mode)


def bgr24(i):
    r, g, b = texel_values(i, 8)
    return bytes([b, g, r]), (r, g, b, 255)


def bgra32(i):
    r, g, b = texel_values(i, 8)
    alpha = (i * 53 + 17) % 256
    return bytes([b, g, r, alpha]), (r, g, b, alpha)


def grey_alpha(i):
    grey, alpha = texel_values(i, 8)[:2]
    return bytes([grey, alpha]), (grey, grey, grey, alpha)


def x555(i):
    r, g, b = texel_values(i, 5)
    # The top bit set on some: without an alpha bit in the header it is no alpha.
    return struct.pack("<H", (i % 2) << 15 | r << 10 | g << 5 | b), (widen(r, 5), widen(g, 5), widen(b, 5), 255)


def colour_map_555(top_bit):
    """16 entries of 5:5:5, the top bit as given; their RGBA in order."""
    entries, colours = b"", []
    for i in range(16):
        r, g, b = texel_values(i + 3, 5)
        entries += struct.pack("<H", top_bit(i) << 15 | r << 10 | g << 5 | b)
        colours.append((widen(r, 5), widen(g, 5), widen(b, 5), 255))
    return entries, colours


def tga_mapped(map_bits, rle=False):
    entries, colours = colour_map_555(lambda i: i % 2 if map_bits == 16 else 0)
    data, rows = tga(1, 8, TOP_DOWN, lambda i: (bytes([i % 16]), colours[i % 16]), rle=rle,
                     colour_map=entries, map_bits=map_bits)
    return Fixture(data, rows, peers=MAGICK)


def bmp(bits, rows, *, compression=0, masks=(), palette=()):
    """A bottom-up BMP with the 40-byte header; `rows` top first, as stored bytes."""
    stride = (WIDTH * bits + 31) // 32 * 4
    pixels = b"".join(row.ljust(stride, b"\0") for row in rows[::-1])
    palette_bytes = b"".join(bytes([b, g, r, 0]) for r, g, b in palette)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, bits, compression, len(pixels), 2835, 2835,
                       len(palette), 0)
    extra = b"".join(struct.pack("<I", mask) for mask in masks)
    offset = 14 + len(info) + len(extra) + len(palette_bytes)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + extra + palette_bytes + pixels


def texel_grid(texel):
    """(stored rows, expected rows) of a picture whose texel(i) gives the
    stored bytes and RGBA of the i-th texel, top row first."""
    cells = [[texel(y * WIDTH + x) for x in range(WIDTH)] for y in range(HEIGHT)]
    return [b"".join(c[0] for c in row) for row in cells], [[c[1] for c in row] for row in cells]


def bmp_16(masks):
    """5:5:5 without bit fields, or the masks' layout with them."""
    widths = [bin(m).count("1") for m in masks] or [5, 5, 5]
    shifts = [(m & -m).bit_length() - 1 for m in masks] or [10, 5, 0]

    def texel(i):
        values = texel_values(i, 5)
        values = [v if width == 5 else (v * 2 + i % 2) for v, width in zip(values, widths)]
        stored = sum(v << s for v, s in zip(values, shifts))
        return struct.pack("<H", stored), tuple(widen(v, width) for v, width in zip(values, widths)) + (255,)

    stored, expected = texel_grid(texel)
    return Fixture(bmp(16, stored, compression=3 if masks else 0, masks=masks), expected)


def bmp_32_bit_fields_11_11_10():
    def texel(i):
        r, g, b = texel_values(i, 11)
        b >>= 1
        return struct.pack("<I", r << 21 | g << 10 | b), (r >> 3, g >> 3, b >> 2, 255)

    stored, expected = texel_grid(texel)
    return Fixture(bmp(32, stored, compression=3, masks=(0xFFE00000, 0x001FFC00, 0x3FF)), expected,
                   peers=MAGICK_COLOUR)


def palette_of(count):
    return [((i * 37) % 256, (i * 91 + 40) % 256, 255 - (i * 13) % 256) for i in range(count)]


def bmp_4_bit():
    palette = palette_of(16)
    indices = [[(x * 3 + y * 5) % 16 for x in range(WIDTH)] for y in range(HEIGHT)]
    stored = [bytes((row + [0])[i] << 4 | (row + [0])[i + 1] for i in range(0, WIDTH, 2)) for row in indices]
    return Fixture(bmp(4, stored, palette=palette), [[palette[i] + (255,) for i in row] for row in indices])


def bmp_indexes_past_the_palette():
    # Four colours, indexes to 255: those past the palette take entry 0, as
    # ImageMagick gives them (Pillow paints a grey ramp there).
    palette = palette_of(4)
    indices = [[(x * 61 + y * 17) % 256 if (x + y) % 2 else (x + y) % 4 for x in range(WIDTH)]
               for y in range(HEIGHT)]
    expected = [[(palette[i] if i < 4 else palette[0]) + (255,) for i in row] for row in indices]
    return Fixture(bmp(8, [bytes(row) for row in indices], palette=palette), expected, peers=MAGICK)


def dds_rgba_array_size_zero():
    texels = bytes((i * 29 + c * 71) % 256 for i in range(16) for c in range(4))
    rows = [[tuple(texels[(y * 4 + x) * 4:(y * 4 + x) * 4 + 4]) for x in range(4)] for y in range(4)]
    # DXGI_FORMAT_R8G8B8A8_UNORM with an array size of zero (some writers leave it so): one picture.
    return Fixture(w.dx10_header(4, 4, 28, array_size=0) + texels, rows, peers=PILLOW)


def dds_bc4():
    # Two blocks: the endpoints' eight-value palette and the six-value one
    # (whose last two indexes are 0 and 255); every texel is checked against
    # Pillow, the endpoints and fixed values exactly.
    def block(first, second, indices):
        bits = sum(index << (3 * i) for i, index in enumerate(indices))
        return bytes([first, second]) + bits.to_bytes(6, "little")

    indices = ([i % 8 for i in range(16)], [7 - i % 8 for i in range(16)])
    blocks = block(200, 40, indices[0]) + block(30, 220, indices[1])
    exact = ({0: 200, 1: 40}, {0: 30, 1: 220, 6: 0, 7: 255})
    rows = [[None] * 8 for _ in range(4)]
    for b in range(2):
        for i, index in enumerate(indices[b]):
            if index in exact[b]:
                rows[i // 4][4 * b + i % 4] = (exact[b][index],) * 3 + (255,)
    return Fixture(w.header(8, 4, fourcc=b"ATI1") + blocks, rows, peers=PILLOW, mode="L")


def good_fixtures():
    across_rows = dict(rle=True, pattern=banded)
    return {
        "tga-grey-alpha.tga": tga_fixture(3, 16, TOP_DOWN | 8, grey_alpha, peers=PILLOW, mode="LA"),
        "tga-grey-alpha-rle.tga": tga_fixture(3, 16, 8, grey_alpha, peers={}, mode="LA", **across_rows),
        "tga-map-15.tga": tga_mapped(15),
        "tga-map-16.tga": tga_mapped(16),
        "tga-map-16-rle.tga": tga_mapped(16, rle=True),
        "tga-top-right.tga": tga_fixture(2, 24, TOP_DOWN | RIGHT_TO_LEFT, bgr24),
        "tga-bottom-right.tga": tga_fixture(2, 32, RIGHT_TO_LEFT | 8, bgra32),
        "tga-top-right-rle.tga": tga_fixture(2, 24, TOP_DOWN | RIGHT_TO_LEFT, bgr24, peers=MAGICK, **across_rows),
        "tga-bottom-right-rle.tga": tga_fixture(2, 32, RIGHT_TO_LEFT | 8, bgra32, peers=MAGICK, **across_rows),
        "tga-rle-across-rows.tga": tga_fixture(2, 24, 0, bgr24, peers=MAGICK, **across_rows),
        "tga-16-bit.tga": tga_fixture(2, 16, TOP_DOWN, x555),
        "tga-16-bit-rle.tga": tga_fixture(2, 16, 0, x555, peers=MAGICK, **across_rows),
        "bmp-16-bit-555.bmp": bmp_16(()),
        "bmp-16-bit-565.bmp": bmp_16((0xF800, 0x07E0, 0x001F)),
        "bmp-4-bit.bmp": bmp_4_bit(),
        "bmp-32-bit-11-11-10.bmp": bmp_32_bit_fields_11_11_10(),
        "bmp-indexes-past-palette.bmp": bmp_indexes_past_the_palette(),
        "dds-array-size-0.dds": dds_rgba_array_size_zero(),
        "dds-bc4.dds": dds_bc4(),
    }


def bad_fixtures():
    whole_tga, _ = tga(2, 24, 0, bgr24)
    rle_tga, _ = tga(2, 24, 0, bgr24, rle=True, pattern=banded)
    stored, _ = texel_grid(bgr24)
    return {
        "tga-cut-pixels.tga": (whole_tga[:-4], "the file ends"),
        "tga-cut-packets.tga": (rle_tga[:-5], "the file ends"),
        "bmp-cut-pixels.bmp": (bmp(24, stored)[:-7], "the file ends"),
        "bmp-palette-past-bit-count.bmp": (bmp(8, [bytes(WIDTH)] * HEIGHT, palette=palette_of(300)), "palette"),
    }


def failure_lines(stderr):
    return dict(re.findall(r"^skarvel-cli: failed: (.*?) \((.*)\)$", stderr, re.M))


def rgba(path):
    with Image.open(path) as picture:
        return picture.convert("RGBA")


def largest_difference(ours, theirs, channels):
    return max(high for _, high in ImageChops.difference(ours, theirs).getextrema()[:channels])


class PublicKinds(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.folder = os.path.join(cls.scratch.name, "in")
        cls.output = os.path.join(cls.scratch.name, "out")
        os.makedirs(cls.folder)
        cls.good = good_fixtures()
        cls.bad = bad_fixtures()
        for name, data in [(n, f.data) for n, f in cls.good.items()] + [(n, d) for n, (d, _) in cls.bad.items()]:
            with open(cls.path(name), "wb") as out:
                out.write(data)
        cls.conversion = subprocess.run([CLI, "-t", "png", "-j", "2", "-o", cls.output, "--log",
                                         os.path.join(cls.scratch.name, "log.xml"),
                                         *(cls.path(n) for n in cls.good)], capture_output=True, text=True)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    @classmethod
    def path(cls, name):
        return os.path.join(cls.folder, name)

    def ours(self, name):
        return os.path.join(self.output, os.path.splitext(name)[0] + ".png")

    def peer_reading(self, peer, name):
        if peer == "Pillow":
            return rgba(self.path(name))
        # ImageMagick keeps a TGA's rows as stored and only notes where they
        # start; it exits 1 after a warning (indexes past the palette) with
        # its picture written all the same.
        png = os.path.join(self.scratch.name, name + ".magick.png")
        subprocess.run(["convert", self.path(name), "-auto-orient", "PNG32:" + png], capture_output=True)
        return rgba(png)

    def test_every_kind_converts(self):
        self.assertEqual(self.conversion.returncode, 0, self.conversion.stderr)
        self.assertEqual(sorted(os.listdir(self.output)), sorted(os.path.splitext(n)[0] + ".png" for n in self.good))

    def test_pixels_are_what_the_bytes_say(self):
        for name, fixture in self.good.items():
            with self.subTest(name):
                ours = rgba(self.ours(name))
                self.assertEqual(ours.size, (len(fixture.rows[0]), len(fixture.rows)))
                got = [[ours.getpixel((x, y)) for x in range(ours.width)] for y in range(ours.height)]
                want = [[g if e is None else e for g, e in zip(got_row, row)] for got_row, row in
                        zip(got, fixture.rows)]
                self.assertEqual(got, want)
                if fixture.mode:
                    with Image.open(self.ours(name)) as png:
                        self.assertEqual(png.mode, fixture.mode)

    def test_pixels_are_what_pillow_and_imagemagick_read(self):
        for name, fixture in self.good.items():
            for peer, channels in fixture.peers.items():
                with self.subTest(name, peer=peer):
                    theirs = self.peer_reading(peer, name)
                    ours = rgba(self.ours(name))
                    self.assertEqual(ours.size, theirs.size)
                    self.assertLessEqual(largest_difference(ours, theirs, channels), 1)

    def test_broken_files_are_refused_with_their_reason(self):
        for name, (_, phrase) in self.bad.items():
            with self.subTest(name):
                # Both peers refuse these too (ImageMagick with exit status 1).
                with self.assertRaises((OSError, ValueError, SyntaxError)), Image.open(self.path(name)) as picture:
                    picture.load()
                magick_png = "PNG32:" + os.path.join(self.scratch.name, "refused.magick.png")
                magick = subprocess.run(["convert", self.path(name), magick_png], capture_output=True)
                self.assertNotEqual(magick.returncode, 0)

                out = os.path.join(self.scratch.name, "refused")
                done = subprocess.run([CLI, "-t", "png", "-o", out, "--log", out + ".xml", self.path(name)],
                                      capture_output=True, text=True)
                self.assertEqual(done.returncode, 1, done.stderr)
                reason = failure_lines(done.stderr).get(self.path(name), "")
                self.assertIn(phrase, reason, done.stderr)
                self.assertNotIn(reason, ("crashed", "timed out"))
                self.assertFalse(os.path.exists(os.path.join(out, os.path.splitext(name)[0] + ".png")))


if __name__ == "__main__":
    unittest.main()
