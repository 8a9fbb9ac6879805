"""skarvel-cli on the JPEG files DevIL 1.7.8 misreads: CMYK and YCCK (print
and Photoshop exports; DevIL took the black ink for alpha), plain and
progressive, made by ImageMagick and Pillow, compared with Pillow's and
ImageMagick's reading. Progressive RGB files, which DevIL reads itself, are
checked alongside."""

import os
import subprocess
import tempfile
import unittest

from PIL import Image

CLI = os.environ["SKARVEL_CLI"]


class JpegInputs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        base = os.path.join(cls.scratch.name, "base.png")
        subprocess.run(["convert", "-size", "48x32", "-seed", "6", "plasma:khaki-purple", "-depth", "8", base],
                       check=True)
        cls.files = {}

        def path(name):
            cls.files[name] = os.path.join(cls.scratch.name, name + ".jpg")
            return cls.files[name]

        subprocess.run(["convert", base, "-colorspace", "CMYK", path("magick-cmyk")], check=True)
        subprocess.run(["convert", base, "-colorspace", "CMYK", "-interlace", "JPEG", path("magick-cmyk-progressive")],
                       check=True)
        subprocess.run(["convert", base, "-interlace", "JPEG", path("magick-progressive")], check=True)
        with Image.open(base) as picture:
            picture.convert("CMYK").save(path("pillow-cmyk"))
            picture.convert("RGB").save(path("pillow-progressive"), progressive=True)
        cut = path("magick-cmyk-cut")
        with open(cls.files["magick-cmyk"], "rb") as whole, open(cut, "wb") as out:
            out.write(whole.read()[:700])
        cls.output = os.path.join(cls.scratch.name, "out")
        cls.conversion = subprocess.run([CLI, "-t", "png", "-o", cls.output, "--log",
                                         os.path.join(cls.scratch.name, "Skarv.xml"), *cls.files.values()],
                                        capture_output=True, text=True)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_colours_as_pillow_and_imagemagick_read_them(self):
        for name, path in self.files.items():
            if name.endswith("-cut"):
                continue
            with self.subTest(name):
                with Image.open(os.path.join(self.output, name + ".png")) as png:
                    self.assertEqual(png.mode, "RGB")  # no black ink taken for alpha
                    ours = png.copy()
                with Image.open(path) as picture:
                    theirs = picture.convert("RGB")
                self.assertLessEqual(self.worst(ours, theirs), 1, "Pillow")
                reference = os.path.join(self.scratch.name, name + ".magick.png")
                subprocess.run(["convert", path, "-colorspace", "sRGB", "PNG24:" + reference], check=True)
                with Image.open(reference) as picture:
                    self.assertLessEqual(self.worst(ours, picture.convert("RGB")), 1, "ImageMagick")

    def test_a_cut_cmyk_file_fails_alone(self):
        self.assertEqual(self.conversion.returncode, 1)
        self.assertIn("magick-cmyk-cut.jpg (the file ends inside its pixels)", self.conversion.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.output, "magick-cmyk-cut.png")))

    @staticmethod
    def worst(ours, theirs):
        return max(abs(a - b) for p, q in zip(ours.getdata(), theirs.getdata()) for a, b in zip(p, q))


if __name__ == "__main__":
    unittest.main()
