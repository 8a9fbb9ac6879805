"""skarvel-cli on PSD files DevIL 1.7.8 refuses or misreads (layers, 16 bits,
greyscale, CMYK, bitmap), made by ImageMagick, converted to PNG and compared
with ImageMagick's and Pillow's reading of the merged picture."""

import os
import subprocess
import tempfile
import unittest

from PIL import Image

CLI = os.environ["SKARVEL_CLI"]


class PsdInputs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        base = os.path.join(cls.scratch.name, "base.png")
        subprocess.run(["convert", "-size", "40x24", "-seed", "4", "plasma:tomato-steelblue", "-depth", "8", base],
                       check=True)
        kinds = {
            "layers": [base, "(", base, "-negate", ")"],
            "sixteen-bit": [base, "-depth", "16"],
            "greyscale": [base, "-type", "Grayscale"],
            "cmyk": [base, "-colorspace", "CMYK"],
            "bitmap": [base, "-monochrome"],
            "uncompressed": [base, "-compress", "None"],
            "translucent": [base, "-alpha", "set", "-channel", "A", "-fx", "0.25+0.5*i/w", "+channel", "-depth", "8"],
        }
        cls.files = {}
        for name, arguments in kinds.items():
            cls.files[name] = os.path.join(cls.scratch.name, name + ".psd")
            subprocess.run(["convert", *arguments, cls.files[name]], check=True)
        cls.output = os.path.join(cls.scratch.name, "out")
        cls.conversion = subprocess.run([CLI, "-t", "png", "-o", cls.output, "--log",
                                         os.path.join(cls.scratch.name, "Skarv.xml"), *cls.files.values()],
                                        capture_output=True, text=True)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def ours(self, name):
        with Image.open(os.path.join(self.output, name + ".png")) as png:
            return png.convert("RGBA")

    def worst(self, ours, theirs):
        self.assertEqual(ours.size, theirs.size)
        return max(abs(a - b) for p, q in zip(ours.getdata(), theirs.getdata()) for a, b in zip(p, q))

    def test_every_file_converts(self):
        self.assertEqual(self.conversion.returncode, 0, self.conversion.stdout + self.conversion.stderr)

    def test_merged_picture_as_imagemagick_reads_it(self):
        # ImageMagick 6 mis-mattes the merged picture of translucent files; Pillow judges that one.
        for name, path in self.files.items():
            if name == "translucent":
                continue
            with self.subTest(name):
                reference = os.path.join(self.scratch.name, name + ".magick.png")
                subprocess.run(["convert", path + "[0]", "PNG32:" + reference], check=True)
                with Image.open(reference) as picture:
                    self.assertLessEqual(self.worst(self.ours(name), picture.convert("RGBA")), 1)

    def test_translucent_picture_as_pillow_reads_it(self):
        with Image.open(self.files["translucent"]) as picture:
            self.assertEqual(picture.mode, "RGBA")
            self.assertEqual(self.worst(self.ours("translucent"), picture.convert("RGBA")), 0)


if __name__ == "__main__":
    unittest.main()
