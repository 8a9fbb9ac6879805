"""skarvel-cli on DDS inputs of every header, format and layout, converted to
PNG and compared with an independent decoder where one exists (Pillow reads
DXT1/3/5, ATI1/ATI2, BC5, BC6H, BC7 and R8G8B8A8), exactly with the values
written where the format is uncompressed. Files come from ImageMagick, Pillow
and the small writer beside the reader's tests."""

import math
import os
import random
import re
import struct
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

SOURCE = os.environ["SKARVEL_SOURCE"]
CLI = os.environ["SKARVEL_CLI"]
sys.path.insert(0, os.path.join(SOURCE, "tests", "dds_reader"))
import dds_writer as w  # noqa: E402

RGB = (0, 1, 2)
RGBA = (0, 1, 2, 3)


def noise(rng, count):
    return bytes(rng.getrandbits(8) for _ in range(count))


def unorm(value, bits):
    top = (1 << bits) - 1
    return (value * 255 + top // 2) // top


def tone_map(half):
    value = struct.unpack("<e", half.to_bytes(2, "little"))[0]
    if not value > 0:
        return 0
    return 255 if value >= 1 else int(value * 255 + 0.5)


def psnr(ours, theirs, channels):
    total = count = 0
    for a, b in zip(ours.getdata(), theirs.getdata()):
        for c in channels:
            total += (a[c] - b[c]) ** 2
            count += 1
    return math.inf if total == 0 else 10 * math.log10(255 ** 2 * count / total)


class Case:
    """One input file and how its PNG is judged: against an image decoded by
    Pillow (`reference` a file Pillow reads) or against exact texels."""

    def __init__(self, name, size, *, reference=None, exact=None, channels=RGBA, min_psnr=40.0,
                 several=False, reference_map=None):
        self.name = name
        self.size = size
        self.reference = reference
        self.exact = exact
        self.channels = channels
        self.min_psnr = min_psnr
        self.several = several
        self.reference_map = reference_map


class DdsInputs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.folder = os.path.join(cls.scratch.name, "in")
        cls.output = os.path.join(cls.scratch.name, "out")
        os.makedirs(cls.folder)
        cls.rng = random.Random(2026)
        cls.cases = []
        cls.make_magick_files()
        cls.make_block_files()
        cls.make_mask_files()
        cls.make_dxgi_files()
        cls.make_layout_files()
        files = [os.path.join(cls.folder, case.name + ".dds") for case in cls.cases]
        cls.log = os.path.join(cls.scratch.name, "Skarv.xml")
        cls.conversion = subprocess.run([CLI, "-t", "png", "-o", cls.output, "--log", cls.log, *files],
                                 capture_output=True, text=True)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    @classmethod
    def path(cls, name, extension=".dds"):
        return os.path.join(cls.folder, name + extension)

    @classmethod
    def add(cls, case, head=None, data=None):
        if head is not None:
            w.write(cls.path(case.name), head, data)
        cls.cases.append(case)

    @classmethod
    def twin(cls, name, head, data):
        """The same blocks under a header Pillow reads, as the reference."""
        path = cls.path(name, ".pillow.dds")
        w.write(path, head, data)
        return path

    @classmethod
    def make_magick_files(cls):
        source = os.path.join(cls.scratch.name, "photo.png")
        subprocess.run(["convert", "-size", "70x45", "-seed", "5", "plasma:orange-navy", "-alpha", "set",
                        "-channel", "A", "-fx", "0.2+0.8*i/w", "+channel", source], check=True)
        for compression, mipmaps in (("dxt1", 0), ("dxt3", 0), ("dxt5", 0), ("dxt1", 4)):
            name = "magick-%s%s" % (compression, "-mips" if mipmaps else "")
            subprocess.run(["convert", source, "-define", "dds:compression=" + compression, "-define",
                            "dds:mipmaps=%d" % mipmaps, cls.path(name)], check=True)
            channels = RGB if compression == "dxt1" else RGBA
            cls.add(Case(name, (70, 45), reference=cls.path(name), channels=channels))
        subprocess.run(["convert", source, "-define", "dds:compression=none", cls.path("magick-none")], check=True)
        cls.add(Case("magick-none", (70, 45), reference=cls.path("magick-none"), min_psnr=math.inf))
        Image.open(source).save(cls.path("pillow-rgba"))
        cls.add(Case("pillow-rgba", (70, 45), reference=source, min_psnr=math.inf))

    @classmethod
    def make_block_files(cls):
        rng = cls.rng
        for fourcc, size, block, channels in ((b"DXT1", (13, 7), 8, RGBA), (b"DXT3", (16, 8), 16, RGBA),
                                              (b"DXT5", (9, 9), 16, RGBA), (b"ATI1", (8, 8), 8, (0,)),
                                              (b"ATI2", (12, 4), 16, (0, 1))):
            name = "random-" + fourcc.decode().lower()
            data = noise(rng, w.blocks(*size) * block)
            cls.add(Case(name, size, reference=cls.path(name), channels=channels), w.header(*size, fourcc=fourcc),
                    data)
        # FourCCs Pillow does not know, judged by the same blocks under one it does.
        for fourcc, known, block, channels in ((b"BC4U", b"ATI1", 8, (0,)), (b"BC5U", b"ATI2", 16, (0, 1))):
            data = noise(rng, 4 * block)
            name = "random-" + fourcc.decode().lower()
            twin = cls.twin(name, w.header(8, 8, fourcc=known), data)
            cls.add(Case(name, (8, 8), reference=twin, channels=channels), w.header(8, 8, fourcc=fourcc), data)
        for dxgi, name, size, channels, twin_fourcc in (
                (98, "dx10-bc7", (20, 12), RGBA, None), (99, "dx10-bc7-srgb", (1, 1), RGBA, None),
                (83, "dx10-bc5", (8, 8), (0, 1), None), (95, "dx10-bc6h-uf16", (8, 4), RGB, None),
                (71, "dx10-bc1", (10, 6), RGBA, b"DXT1"),
                (78, "dx10-bc3-srgb", (8, 8), RGBA, b"DXT5"), (80, "dx10-bc4", (4, 4), (0,), b"ATI1")):
            count = w.blocks(*size)
            block = 8 if dxgi in (71, 80) else 16
            data = bytearray(noise(rng, count * block))
            if dxgi in (98, 99):
                for b in range(count):  # no reserved-mode blocks
                    data[b * 16] |= 1 << rng.randrange(8)
            if dxgi in (95, 96):
                for b in range(count):  # no reserved-mode blocks
                    data[b * 16] = (data[b * 16] & ~31 & 0xFF) | rng.choice([0, 1, 2, 6, 10, 14, 18, 22, 26, 30,
                                                                              3, 7, 11, 15])
            data = bytes(data)
            head = w.dx10_header(*size, dxgi)
            reference = cls.twin(name, w.header(*size, fourcc=twin_fourcc), data) if twin_fourcc else cls.path(name)
            cls.add(Case(name, size, reference=reference, channels=channels), head, data)

        cls.make_signed_files()

    @classmethod
    def make_signed_files(cls):
        """Signed formats, where Pillow 9.4 is no reference: its BC5S maps
        [-1, 1] to [64, 191], and its BC6H SF16 decoder disagrees with bcdec
        and with ours. BC4/BC5 blocks here use only their two endpoints,
        whose values the format defines exactly; BC6H SF16 blocks are those
        whose half floats the bcdec library gave (tests/dds_reader), brought
        to 8 bits by the documented clamp."""
        rng = cls.rng

        def snorm_block():
            e0, e1 = rng.getrandbits(8), rng.getrandbits(8)
            indices = sum(rng.getrandbits(1) << (3 * t) for t in range(16))
            value = {0: struct.unpack("b", bytes([e0]))[0], 1: struct.unpack("b", bytes([e1]))[0]}
            texels = [max(value[(indices >> (3 * t)) & 7], -127) for t in range(16)]
            return bytes([e0, e1]) + indices.to_bytes(6, "little"), [((v + 127) * 255 + 127) // 254 for v in texels]

        for name, head, channels in (("bc5s", w.header(8, 4, fourcc=b"BC5S"), 2),
                                     ("dx10-bc5-snorm", w.dx10_header(8, 4, 84), 2),
                                     ("bc4s", w.header(8, 4, fourcc=b"BC4S"), 1),
                                     ("dx10-bc4-snorm", w.dx10_header(8, 4, 81), 1)):
            data = b""
            texels = [[0, 0, 0, 255] for _ in range(32)]
            for block in range(2):
                for channel in range(channels):
                    packed, values = snorm_block()
                    data += packed
                    for t, v in enumerate(values):
                        texels[(t // 4) * 8 + block * 4 + t % 4][channel] = v
            # One channel is grey, as viewers show it; two leave blue at
            # signed zero.
            for texel in texels:
                if channels == 1:
                    texel[1] = texel[2] = texel[0]
                else:
                    texel[2] = 128
            cls.add(Case("signed-" + name, (8, 4), exact=texels), head, data)

        with open(os.path.join(SOURCE, "tests", "dds_reader", "bc6h_known_blocks.inc")) as known:
            rows = re.findall(r"\{(\d+), (true|false), \{([^}]*)\},\s*\{([^}]*)\}\}", known.read())
        chosen = {}
        for mode, signed, block, halves in rows:
            if signed == "true":
                chosen.setdefault(int(mode), (block, halves))
        data = b""
        texels = [None] * (4 * 4 * len(chosen))
        width = 4 * len(chosen)
        for b, mode in enumerate(sorted(chosen)):
            block, halves = chosen[mode]
            data += bytes(int(v, 16) for v in block.split(", "))
            values = [int(v, 16) for v in halves.split(", ")]
            for t in range(16):
                rgb = [tone_map(values[3 * t + c]) for c in range(3)]
                texels[(t // 4) * width + b * 4 + t % 4] = (*rgb, 255)
        cls.add(Case("dx10-bc6h-sf16", (width, 4), exact=texels), w.dx10_header(width, 4, 96), data)

    @classmethod
    def make_mask_files(cls):
        rng = cls.rng
        rgb, alpha, lum, alpha_only = w.DDPF_RGB, w.DDPF_ALPHAPIXELS, w.DDPF_LUMINANCE, w.DDPF_ALPHA
        formats = (
            ("r5g6b5", rgb, 16, (0xF800, 0x7E0, 0x1F, 0)),
            ("a1r5g5b5", rgb | alpha, 16, (0x7C00, 0x3E0, 0x1F, 0x8000)),
            ("a4r4g4b4", rgb | alpha, 16, (0xF00, 0xF0, 0xF, 0xF000)),
            ("r3g3b2", rgb, 8, (0xE0, 0x1C, 0x3, 0)),
            ("x8r8g8b8", rgb, 32, (0xFF0000, 0xFF00, 0xFF, 0)),
            ("r8g8b8", rgb, 24, (0xFF0000, 0xFF00, 0xFF, 0)),
            ("a2b10g10r10", rgb | alpha, 32, (0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000)),
            ("l8", lum, 8, (0xFF, 0, 0, 0)),
            ("a8l8", lum | alpha, 16, (0xFF, 0, 0, 0xFF00)),
            ("a8", alpha_only, 8, (0, 0, 0, 0xFF)),
        )
        for name, flags, bits, masks in formats:
            size = (7, 5)
            values = [rng.getrandbits(bits) for _ in range(size[0] * size[1])]
            data = b"".join(v.to_bytes(bits // 8, "little") for v in values)
            texels = [cls.expected_mask_texel(v, masks, flags) for v in values]
            cls.add(Case("mask-" + name, size, exact=texels),
                    w.header(*size, pf_flags=flags, bit_count=bits, masks=masks), data)

    @staticmethod
    def expected_mask_texel(value, masks, flags):
        def channel(mask, absent):
            if mask == 0:
                return absent
            shift = (mask & -mask).bit_length() - 1
            return unorm((value & mask) >> shift, bin(mask).count("1"))
        red = channel(masks[0], 0)
        if flags & w.DDPF_LUMINANCE:
            return (red, red, red, channel(masks[3], 255))
        return (red, channel(masks[1], 0), channel(masks[2], 0), channel(masks[3], 255))

    @classmethod
    def make_dxgi_files(cls):
        rng = cls.rng
        size = (6, 3)
        count = size[0] * size[1]

        def add(name, dxgi, packed, texels, reference=None):
            cls.add(Case(name, size, exact=texels, reference=reference), w.dx10_header(*size, dxgi), packed)

        bytes4 = [tuple(rng.getrandbits(8) for _ in range(4)) for _ in range(count)]
        add("dx10-r8g8b8a8", 28, b"".join(bytes(t) for t in bytes4), bytes4)
        add("dx10-b8g8r8a8", 87, b"".join(bytes(t) for t in bytes4), [(b, g, r, a) for r, g, b, a in bytes4])
        add("dx10-r8", 61, bytes(t[0] for t in bytes4), [(t[0], t[0], t[0], 255) for t in bytes4])
        add("dx10-r8g8", 49, b"".join(bytes(t[:2]) for t in bytes4), [(t[0], t[1], 0, 255) for t in bytes4])
        add("dx10-a8", 65, bytes(t[3] for t in bytes4), [(0, 0, 0, t[3]) for t in bytes4])
        tens = [[rng.getrandbits(10) for _ in range(3)] + [rng.getrandbits(2)] for _ in range(count)]
        add("dx10-r10g10b10a2", 24,
            b"".join(struct.pack("<I", r | g << 10 | b << 20 | a << 30) for r, g, b, a in tens),
            [(unorm(r, 10), unorm(g, 10), unorm(b, 10), unorm(a, 2)) for r, g, b, a in tens])
        sixteens = [[rng.getrandbits(16) for _ in range(4)] for _ in range(count)]
        add("dx10-r16g16b16a16-unorm", 11, b"".join(struct.pack("<4H", *t) for t in sixteens),
            [tuple(unorm(v, 16) for v in t) for t in sixteens])
        # Float texels at exact multiples of 1/255, so the expected bytes are exact.
        floats = [[rng.randrange(256) for _ in range(4)] for _ in range(count)]
        add("dx10-r32g32b32a32-float", 2, b"".join(struct.pack("<4f", *(v / 255 for v in t)) for t in floats),
            [tuple(t) for t in floats])

    @classmethod
    def make_layout_files(cls):
        rng = cls.rng
        # Legacy cube map of DXT1 faces: Pillow reads the data's first surface, the first face.
        faces = noise(rng, 6 * 4 * 8)
        name = "cube-dxt1"
        cls.add(Case(name, (8, 8), reference=cls.path(name), channels=RGBA, several=True),
                w.header(8, 8, fourcc=b"DXT1", caps2=w.CUBE_ALL_FACES), faces)
        slices = bytearray(noise(rng, 3 * 4 * 16))
        for b in range(12):
            slices[b * 16] |= 1 << rng.randrange(8)
        name = "dx10-bc7-array"
        twin = cls.twin(name, w.dx10_header(8, 8, 98), bytes(slices[:64]))
        cls.add(Case(name, (8, 8), reference=twin, several=True), w.dx10_header(8, 8, 98, array_size=3),
                bytes(slices))
        texels = [tuple(rng.getrandbits(8) for _ in range(4)) for _ in range(2 * 2 * 6)]
        cls.add(Case("dx10-cube-r8g8b8a8", (2, 2), exact=texels[:4], several=True),
                w.dx10_header(2, 2, 28, misc=w.DX10_CUBE), b"".join(bytes(t) for t in texels))
        cls.add(Case("volume-a8r8g8b8", (2, 2), exact=[(r, g, b, a) for b, g, r, a in texels[:4]], several=True),
                w.header(2, 2, pf_flags=w.DDPF_RGB | w.DDPF_ALPHAPIXELS, bit_count=32,
                         masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000), depth=6, caps2=w.VOLUME),
                b"".join(bytes(t) for t in texels))

    def test_every_kind_converts(self):
        self.assertGreaterEqual(len(self.cases), 30)
        self.assertEqual(self.conversion.returncode, 0, self.conversion.stdout + self.conversion.stderr)

    def test_size_orientation_and_pixels(self):
        for case in self.cases:
            with self.subTest(case.name):
                with Image.open(os.path.join(self.output, case.name + ".png")) as png:
                    ours = png.convert("RGBA")
                self.assertEqual(ours.size, case.size)
                if case.exact is not None:
                    self.assertEqual(list(ours.getdata()), [tuple(t) for t in case.exact])
                if case.reference is not None:
                    with Image.open(case.reference) as reference:
                        theirs = self.as_rgba(reference)
                    self.assertEqual(theirs.size, case.size)
                    self.assertGreaterEqual(psnr(ours, theirs, case.channels), case.min_psnr)

    @staticmethod
    def as_rgba(picture):
        """Pillow's image in our channel layout: its single-channel decodes
        are the red channel."""
        if picture.mode == "L":
            return Image.merge("RGBA", (picture, *(Image.new("L", picture.size, v) for v in (0, 0, 255))))
        return picture.convert("RGBA")

    def test_the_log_says_once_which_picture_was_taken(self):
        with open(self.log, encoding="utf-8") as log:
            text = log.read()
        for case in self.cases:
            with self.subTest(case.name):
                lines = [line for line in text.splitlines()
                         if case.name + ".dds" in line and "holds several pictures" in line]
                self.assertEqual(len(lines), 1 if case.several else 0)


if __name__ == "__main__":
    unittest.main()
