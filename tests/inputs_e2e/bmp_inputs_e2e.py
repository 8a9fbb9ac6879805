"""skarvel-cli on BMP files with V4 and V5 headers (what ImageMagick, GIMP and
Windows tools write), which DevIL 1.7.8 refuses: made by ImageMagick, by
Pillow and by hand, converted to PNG and compared with what Pillow and
ImageMagick read from the same files."""

import os
import struct
import subprocess
import tempfile
import unittest

from PIL import Image

CLI = os.environ["SKARVEL_CLI"]


# Where the two readers part from the format and each other. Pillow 9.4 reads
# no 4-bit bit fields at all and drops the alpha mask of 16-bit ones; for a
# 32-bit picture whose alpha mask is zero, ImageMagick takes the fourth byte
# as alpha anyway, where Pillow and the format's definition say there is none.
# ImageMagick widens 4-bit channels by shifting (15 becomes 240), where we
# scale exactly (15 becomes 255).
PILLOW_CANNOT_READ = {"magick-v5-argb4444"}
COLOUR_ONLY = {("Pillow", "magick-v5-argb1555"), ("ImageMagick", "hand-v5-32-bitfields-no-alpha")}


def v5_bmp(width, height, bits, compression, masks, rows, info_size=124):
    """A BMP with a V4 (108) or V5 (124) header; rows as stored, each padded."""
    stride = (width * bits + 31) // 32 * 4
    pixels = b"".join(row.ljust(stride, b"\0") for row in rows)
    info = struct.pack("<IiiHHIIiiII4I", info_size, width, height, 1, bits, compression, len(pixels), 2835, 2835,
                       0, 0, *masks).ljust(info_size, b"\0")
    offset = 14 + len(info)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + pixels


def texel_rows(width, height, bytes_per_texel, texel):
    return [b"".join(texel(x, y) for x in range(width)) for y in range(height)]


class BmpInputs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        folder = os.path.join(cls.scratch.name, "in")
        os.makedirs(folder)
        cls.files = {}

        def path(name):
            cls.files[name] = os.path.join(folder, name + ".bmp")
            return cls.files[name]

        photo = os.path.join(cls.scratch.name, "photo.png")
        subprocess.run(["convert", "-size", "37x23", "-seed", "9", "plasma:gold-teal", photo], check=True)
        alpha = os.path.join(cls.scratch.name, "alpha.png")
        subprocess.run(["convert", photo, "-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel", alpha],
                       check=True)
        magick = [
            ("magick-v5-24", [photo]),
            ("magick-v4-24", [photo, "-define", "bmp:format=bmp4"]),
            ("magick-v5-32-alpha", [alpha]),
            ("magick-v5-565", [photo, "-define", "bmp:subtype=RGB565"]),
            ("magick-v5-555", [photo, "-define", "bmp:subtype=RGB555"]),
            ("magick-v5-argb4444", [alpha, "-define", "bmp:subtype=ARGB4444"]),
            ("magick-v5-argb1555", [alpha, "-define", "bmp:subtype=ARGB1555"]),
            ("magick-v5-palette", [photo, "-colors", "50", "-type", "Palette"]),
            ("magick-v5-grey", [photo, "-type", "Grayscale"]),
        ]
        for name, arguments in magick:
            subprocess.run(["convert", *arguments, path(name)], check=True)
        Image.open(photo).save(path("pillow-24"))
        Image.open(photo).convert("P").save(path("pillow-palette"))

        w, h = 5, 3
        bgr = lambda x, y: bytes([40 * x, 80 * y, 200 - 30 * x])  # noqa: E731
        bgra = lambda x, y: bytes([40 * x, 80 * y, 200 - 30 * x, 60 * x + y])  # noqa: E731
        rgb565 = lambda x, y: struct.pack("<H", (6 * x) << 11 | (20 * y) << 5 | (31 - 5 * x))  # noqa: E731
        argb = (0xFF0000, 0xFF00, 0xFF, 0xFF000000)
        xrgb = (0xFF0000, 0xFF00, 0xFF, 0)
        hand = [
            ("hand-v5-24-bottom-up", w, h, 24, 0, (0, 0, 0, 0), bgr, 3),
            ("hand-v5-24-top-down", w, -h, 24, 0, (0, 0, 0, 0), bgr, 3),
            ("hand-v4-24", w, h, 24, 0, (0, 0, 0, 0), bgr, 3),
            ("hand-v5-32-bitfields-alpha", w, h, 32, 3, argb, bgra, 4),
            ("hand-v5-32-bitfields-alpha-top-down", w, -h, 32, 3, argb, bgra, 4),
            ("hand-v5-32-bitfields-no-alpha", w, h, 32, 3, xrgb, bgra, 4),
            ("hand-v4-32-bitfields-alpha", w, h, 32, 3, argb, bgra, 4),
            ("hand-v5-16-565", w, h, 16, 3, (0xF800, 0x7E0, 0x1F, 0), rgb565, 2),
            ("hand-v5-16-565-top-down", w, -h, 16, 3, (0xF800, 0x7E0, 0x1F, 0), rgb565, 2),
        ]
        for name, width, height, bits, compression, masks, texel, size in hand:
            rows = texel_rows(width, abs(height), size, texel)
            info_size = 108 if "-v4-" in name else 124
            with open(path(name), "wb") as out:
                out.write(v5_bmp(width, height, bits, compression, masks, rows, info_size))

        cls.output = os.path.join(cls.scratch.name, "out")
        cls.log = os.path.join(cls.scratch.name, "Skarv.xml")
        cls.conversion = subprocess.run([CLI, "-t", "png", "-o", cls.output, "--log", cls.log,
                                         *cls.files.values()], capture_output=True, text=True)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def ours(self, name):
        with Image.open(os.path.join(self.output, name + ".png")) as png:
            return png.convert("RGBA")

    def assert_close(self, name, ours, theirs, tolerance, who):
        self.assertEqual(ours.size, theirs.size, who)
        channels = 3 if (who, name) in COLOUR_ONLY else 4
        worst = max(abs(a - b) for p, q in zip(ours.getdata(), theirs.getdata()) for a, b in list(zip(p, q))[:channels])
        self.assertLessEqual(worst, tolerance, who)

    def test_every_file_converts(self):
        self.assertEqual(self.conversion.returncode, 0, self.conversion.stdout + self.conversion.stderr)

    def test_colours_and_alpha_as_pillow_and_imagemagick_read_them(self):
        # Pillow widens 4- and 5-bit channels by truncating; ImageMagick and
        # we round: one apart at most there, equal elsewhere.
        for name, path in self.files.items():
            with self.subTest(name):
                tolerance = 1 if any(key in name for key in ("565", "555", "1555")) else 0
                if name not in PILLOW_CANNOT_READ:
                    with Image.open(path) as picture:
                        self.assert_close(name, self.ours(name), picture.convert("RGBA"), tolerance, "Pillow")
                magick_png = os.path.join(self.scratch.name, name + ".magick.png")
                subprocess.run(["convert", path, "PNG32:" + magick_png], check=True)
                with Image.open(magick_png) as picture:
                    shifted = 15 if "4444" in name else tolerance
                    self.assert_close(name, self.ours(name), picture.convert("RGBA"), shifted, "ImageMagick")


if __name__ == "__main__":
    unittest.main()
