"""skarvel-cli's DDS options end to end: the real program on real files, the
textures read back by Pillow and ImageMagick."""
import math
import os
import subprocess
import tempfile
import unittest

from PIL import Image

CLI = os.environ["SKARVEL_CLI"]


def psnr(a, b, channels):
    a = a.convert("RGBA")
    b = b.convert("RGBA")
    assert a.size == b.size
    total = 0
    count = 0
    for pa, pb in zip(a.getdata(), b.getdata()):
        for c in channels:
            total += (pa[c] - pb[c]) ** 2
            count += 1
    return 99.0 if total == 0 else 10 * math.log10(255 * 255 * count / total)


class DdsOptions(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.photo = os.path.join(self.dir.name, "photo.png")
        # A natural photograph at a size that is neither a power of two nor a multiple of 4.
        subprocess.run(["convert", "rose:", "-resize", "150x98!", self.photo], check=True)

    def tearDown(self):
        self.dir.cleanup()

    def run_cli(self, *args):
        return subprocess.run([CLI, "-t", "dds", "-o", os.path.join(self.dir.name, "out"), *args, self.photo],
                              cwd=self.dir.name, capture_output=True, text=True)

    def output(self):
        return os.path.join(self.dir.name, "out", "photo.dds")

    def test_formats_reach_the_file_and_read_back(self):
        source = Image.open(self.photo)
        cases = [  # options, Pillow mode, channels compared, PSNR floor
            (["--dds-format", "dxt1"], "RGBA", (0, 1, 2), 28),
            (["--dds-format", "DXT5", "--fast"], "RGBA", (0, 1, 2), 28),
            (["--dds-format", "bc5_unorm"], "RGB", (0, 1), 38),
            (["--dds-format", "r8g8b8a8", "--srgb", "--no-mips"], "RGBA", (0, 1, 2), 99),
        ]
        for options, mode, channels, floor in cases:
            with self.subTest(options=options):
                done = self.run_cli(*options)
                self.assertEqual(done.returncode, 0, done.stderr)
                with Image.open(self.output()) as texture:
                    texture.load()
                    self.assertEqual(texture.size, (150, 98))
                    self.assertEqual(texture.mode, mode)
                    self.assertGreaterEqual(psnr(source, texture, channels), floor)

    def test_bc7_read_back_by_pillow_and_by_our_reader(self):
        source = Image.open(self.photo)
        cases = [  # options, DXGI format, mip count in the header (0: a single level)
            (["--dds-format", "bc7"], 98, 8),
            (["--dds-format", "BC7_UNORM_SRGB", "--mips", "3", "--best"], 99, 3),
            (["--dds-format", "bc7", "--srgb", "--fast", "--no-mips"], 99, 0),
        ]
        for options, dxgi, levels in cases:
            with self.subTest(options=options):
                done = self.run_cli(*options)
                self.assertEqual(done.returncode, 0, done.stderr)
                with open(self.output(), "rb") as f:
                    header = f.read(148)
                self.assertEqual(header[84:88], b"DX10")
                self.assertEqual(int.from_bytes(header[28:32], "little"), levels)
                self.assertEqual(int.from_bytes(header[128:132], "little"), dxgi)
                back = os.path.join(self.dir.name, "back")
                done = subprocess.run([CLI, "-t", "png", "-o", back, self.output()], cwd=self.dir.name,
                                      capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                with Image.open(self.output()) as texture, Image.open(os.path.join(back, "photo.png")) as ours:
                    for reader, picture in (("Pillow", texture), ("skarvel-cli", ours)):
                        self.assertEqual(picture.size, (150, 98), reader)
                        # A flipped or channel-swapped picture falls far below the floor.
                        self.assertGreaterEqual(psnr(source, picture, (0, 1, 2)), 36, reader)

    def test_bc7_files_do_not_depend_on_the_jobs(self):
        second = os.path.join(self.dir.name, "second.png")
        subprocess.run(["convert", "rose:", "-resize", "97x61!", second], check=True)
        outputs = {}
        for jobs in ("1", "2"):
            folder = os.path.join(self.dir.name, "out-" + jobs)
            done = subprocess.run([CLI, "-t", "dds", "-j", jobs, "-o", folder, "--dds-format", "bc7", self.photo,
                                   second], cwd=self.dir.name, capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            outputs[jobs] = {}
            for name in ("photo.dds", "second.dds"):
                with open(os.path.join(folder, name), "rb") as f:
                    outputs[jobs][name] = f.read()
        self.assertEqual(outputs["1"], outputs["2"])

    def test_imagemagick_reads_the_chosen_format_and_its_chain(self):
        done = self.run_cli("--dds-format", "dxt3", "--mips", "4", "--mip-filter", "kaiser")
        self.assertEqual(done.returncode, 0, done.stderr)
        sizes = subprocess.run(["identify", "-format", "%w %h\\n", "dds:" + self.output()], capture_output=True,
                               text=True, check=True).stdout.split("\n")
        self.assertEqual(sizes[0], "150 98")
        with open(self.output(), "rb") as f:
            header = f.read(128)
        self.assertEqual(header[84:88], b"DXT3")
        self.assertEqual(int.from_bytes(header[28:32], "little"), 4)

    def test_bad_combinations_are_usage_errors(self):
        for options, said in ((["--dds-format", "bc4", "--srgb"], "--srgb needs a colour format"),
                              (["--dds-format", "dxt9"], "unknown DDS format"),
                              (["--fast", "--best"], "not both")):
            with self.subTest(options=options):
                done = self.run_cli(*options)
                self.assertEqual(done.returncode, 2)
                self.assertIn(said, done.stderr)
                self.assertFalse(os.path.exists(self.output()))

    def test_a_picture_that_is_no_cube_strip_fails_alone(self):
        done = self.run_cli("--cube")
        self.assertEqual(done.returncode, 1)
        with open(os.path.join(self.dir.name, "Skarv.xml"), encoding="utf-8") as log:
            self.assertIn("A cube map needs six square faces side by side", log.read())
        self.assertFalse(os.path.exists(self.output()))


if __name__ == "__main__":
    unittest.main()
