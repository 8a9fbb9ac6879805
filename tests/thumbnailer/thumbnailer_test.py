"""skarvel-thumbnailer as a file manager calls it: the installed .thumbnailer
entry's Exec line with %s, %i and %o filled in, on DDS and TGA pictures made by
ImageMagick, the results read back with Pillow."""

import os
import shlex
import subprocess
import tempfile
import unittest

from PIL import Image

BUILD = os.environ["SKARVEL_BUILD"]
# What a file manager allows a thumbnailer before it gives up on it.
FILE_MANAGER_LIMIT_SECONDS = 30


def magick(*arguments):
    subprocess.run(["convert", *arguments], check=True)


class Thumbnailer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.prefix = os.path.join(cls.scratch.name, "usr")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix], check=True,
                       stdout=subprocess.DEVNULL)
        entry = os.path.join(cls.prefix, "share", "thumbnailers", "skarvel.thumbnailer")
        with open(entry) as text:
            lines = dict(line.rstrip("\n").split("=", 1) for line in text if "=" in line)
        cls.exec_line = lines["Exec"]
        cls.mime_types = lines["MimeType"].rstrip(";").split(";")
        cls.env = dict(os.environ, PATH=os.path.join(cls.prefix, "bin") + os.pathsep + os.environ["PATH"])

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def path(self, name):
        return os.path.join(self.scratch.name, name)

    def thumbnail(self, source, size):
        output = self.path("thumb-%d-%s.png" % (size, os.path.basename(source)))
        command = [part.replace("%s", str(size)).replace("%i", source).replace("%o", output)
                   for part in shlex.split(self.exec_line)]
        done = subprocess.run(command, env=self.env, capture_output=True, text=True,
                              timeout=FILE_MANAGER_LIMIT_SECONDS)
        return done, output

    def test_entry_names_the_dds_and_tga_types(self):
        self.assertIn("image/x-dds", self.mime_types)
        self.assertIn("image/x-tga", self.mime_types)

    def test_sizes_aspect_and_alpha(self):
        dds = self.path("wide.dds")
        magick("-size", "600x300", "gradient:red-blue", "-alpha", "set", "-channel", "A", "-fx", "i/w",
               "+channel", "-define", "dds:compression=dxt5", dds)
        # Pillow writes the TGA: ImageMagick 6 stores TGA rows in the order
        # Pillow and our reader read as upside down.
        tga = self.path("tall.tga")
        magick("-size", "200x500", "gradient:yellow-navy", self.path("tall.png"))
        Image.open(self.path("tall.png")).convert("RGB").save(tga)
        small = self.path("small.dds")
        magick("-size", "40x30", "xc:green", "-define", "dds:compression=none", small)
        cases = [(dds, 128, (128, 64), True), (dds, 256, (256, 128), True),
                 (tga, 128, (51, 128), False), (tga, 256, (102, 256), False),
                 (small, 128, (40, 30), False)]
        for source, size, expected, translucent in cases:
            with self.subTest(source=os.path.basename(source), size=size):
                done, output = self.thumbnail(source, size)
                self.assertEqual(done.returncode, 0, done.stderr)
                with Image.open(output) as picture:
                    self.assertEqual(picture.format, "PNG")
                    self.assertEqual(picture.size, expected)
                    rgba = picture.convert("RGBA")
                    width, height = rgba.size
                    if translucent:
                        # Alpha rises from left to right: transparent on the left, opaque on the right.
                        self.assertLess(rgba.getpixel((0, height // 2))[3], 16)
                        self.assertGreater(rgba.getpixel((width - 1, height // 2))[3], 239)
                    else:
                        self.assertEqual(rgba.getchannel("A").getextrema(), (255, 255))
                # Not upside down: the gradients' first colour is at the top.
                top = rgba.getpixel((width // 2, 0))
                bottom = rgba.getpixel((width // 2, height - 1))
                if source == dds:
                    self.assertGreater(top[0], 200)
                    self.assertGreater(bottom[2], 200)
                if source == tga:
                    self.assertGreater(top[1], 200)
                    self.assertLess(bottom[1], 80)

    def test_unreadable_files_give_a_failure_and_no_output(self):
        cut = self.path("cut.dds")
        magick("-size", "64x64", "xc:red", "-define", "dds:compression=dxt1", cut)
        with open(cut, "r+b") as data:
            data.truncate(300)
        text = self.path("text.tga")
        with open(text, "w") as data:
            data.write("not a picture")
        for source in (cut, text, self.path("missing.dds")):
            with self.subTest(source=os.path.basename(source)):
                done, output = self.thumbnail(source, 128)
                self.assertNotEqual(done.returncode, 0)
                self.assertFalse(os.path.exists(output))
                self.assertEqual([name for name in os.listdir(self.scratch.name) if ".tmp" in name], [])


if __name__ == "__main__":
    unittest.main()
