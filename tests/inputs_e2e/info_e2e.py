"""skarvel-cli info on files of every kind: the facts it gives, as JSON and as
text, checked against the files' own headers and Pillow's count of colours."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

SOURCE = os.environ["SKARVEL_SOURCE"]
CLI = os.environ["SKARVEL_CLI"]
sys.path.insert(0, os.path.join(SOURCE, "tests", "dds_reader"))
import dds_writer as w  # noqa: E402


def colours(path):
    with Image.open(path) as picture:
        return len(set(picture.convert("RGB").getdata()))


class Info(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.files = {}

        def path(name):
            cls.files[name] = os.path.join(cls.scratch.name, name)
            return cls.files[name]

        # A DXT1 cube map of 16x8 faces with a chain of 5 levels.
        level_bytes = [w.blocks(max(16 >> i, 1), max(8 >> i, 1)) * 8 for i in range(5)]
        w.write(path("cube.dds"), w.header(16, 8, fourcc=b"DXT1", mip_count=5, caps2=w.CUBE_ALL_FACES),
                bytes(6 * sum(level_bytes)))
        w.write(path("array-srgb.dds"), w.dx10_header(8, 4, 99, array_size=3), bytes(3 * 2 * 16))
        w.write(path("volume.dds"), w.header(4, 4, pf_flags=w.DDPF_RGB, bit_count=32,
                                             masks=(0xFF0000, 0xFF00, 0xFF, 0), depth=2, caps2=w.VOLUME),
                bytes(4 * 16 * 2))
        subprocess.run(["convert", "-size", "30x20", "gradient:red-blue", "-alpha", "set", "-channel", "A", "-fx",
                        "i/w", "+channel", path("translucent.png")], check=True)
        subprocess.run(["convert", "-size", "30x20", "gradient:red-blue", "PNG32:" + path("opaque.png")], check=True)
        subprocess.run(["convert", "-size", "30x20", "gradient:red-blue", "-colors", "7", "-type", "Palette",
                        path("palette.png")], check=True)
        with Image.open(cls.files["translucent.png"]) as picture:
            picture.convert("L").save(path("grey.tga"))
        with open(path("cut.dds"), "wb") as out:
            out.write(w.header(64, 64, fourcc=b"DXT5") + bytes(100))
        names = ["cube.dds", "array-srgb.dds", "volume.dds", "translucent.png", "opaque.png", "palette.png",
                 "grey.tga", "cut.dds"]
        cls.run_json = subprocess.run([CLI, "info", "--json", *(cls.files[n] for n in names),
                                       os.path.join(cls.scratch.name, "missing.png")],
                                      capture_output=True, text=True)
        cls.facts = {os.path.basename(f["path"]): f for f in json.loads(cls.run_json.stdout)}

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_dds_layouts_formats_and_mip_chains(self):
        cube = self.facts["cube.dds"]
        self.assertEqual((cube["width"], cube["height"], cube["format"], cube["block_bytes"]), (16, 8, "DXT1", 8))
        self.assertEqual((cube["layout"], cube["faces"], cube["dx10_header"]), ("cube map", 6, False))
        self.assertEqual(cube["mip_levels"], [[16, 8, 1], [8, 4, 1], [4, 2, 1], [2, 1, 1], [1, 1, 1]])
        array = self.facts["array-srgb.dds"]
        self.assertEqual((array["format"], array["srgb"], array["dx10_header"]), ("BC7_UNORM_SRGB", True, True))
        self.assertEqual((array["layout"], array["array_size"], array["block_bytes"]), ("array", 3, 16))
        volume = self.facts["volume.dds"]
        self.assertEqual((volume["layout"], volume["depth"], volume["format"]), ("volume", 2, "X8R8G8B8"))
        self.assertFalse(volume["alpha_present"])

    def test_alpha_colours_and_sizes(self):
        for name, present, used in (("translucent.png", True, True), ("opaque.png", True, False),
                                    ("palette.png", False, False), ("grey.tga", False, False)):
            with self.subTest(name):
                facts = self.facts[name]
                self.assertTrue(facts["ok"])
                self.assertEqual((facts["width"], facts["height"]), (30, 20))
                self.assertEqual((facts["alpha_present"], facts["alpha_used"]), (present, used))
                self.assertEqual(facts["colours"], colours(self.files[name]))
                self.assertEqual(facts["file_bytes"], os.path.getsize(self.files[name]))
        self.assertIn("palette", self.facts["palette.png"]["format"])
        self.assertIn("greyscale", self.facts["grey.tga"]["format"])

    def test_unreadable_files_are_named_with_their_reason(self):
        self.assertEqual(self.run_json.returncode, 1)
        self.assertEqual(self.facts["cut.dds"]["error"], "the file ends before its first picture")
        self.assertFalse(self.facts["missing.png"]["ok"])
        self.assertIn("cut.dds: the file ends before its first picture", self.run_json.stderr)

    def test_text_for_people(self):
        done = subprocess.run([CLI, "info", self.files["cube.dds"]], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("size:       16 x 8", done.stdout)
        self.assertIn("format:     DDS, DXT1 (legacy header), 8-byte 4x4 blocks", done.stdout)
        self.assertIn("mip levels: 5 (16x8, 8x4, 4x2, 2x1, 1x1)", done.stdout)
        self.assertIn("layout:     cube map, 6 faces", done.stdout)

    def test_usage_mistakes(self):
        for arguments in ([], ["--frobnicate", "a.dds"]):
            with self.subTest(arguments=arguments):
                done = subprocess.run([CLI, "info", *arguments], capture_output=True, text=True)
                self.assertEqual(done.returncode, 2)
                self.assertIn("Usage: skarvel-cli info", done.stderr)


if __name__ == "__main__":
    unittest.main()
