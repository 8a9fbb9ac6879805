"""End-to-end tests of skarvel-cli.

Each test copies the program and its decoding helper into a fresh folder (the
settings file lives beside the program), runs it there as a user would, and
reads the results with Pillow, ImageMagick and xmllint.
"""
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from PIL import Image

SOURCE = os.environ.get("SKARVEL_SOURCE", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
SAMPLES = os.path.join(SOURCE, "samples")
MALFORMED = os.path.join(SOURCE, "tests", "decode", "malformed")
FORMATS = ["bmp", "dds", "jpg", "png", "psd", "tga"]
LOSSY = {"jpg": 48, "dds": 24}  # largest channel error accepted for the quadrant colours

# Quadrant colours of the quadrants-*.* samples, from the top row down.
TOP_LEFT, TOP_RIGHT, BOTTOM_LEFT, BOTTOM_RIGHT = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)


def sample(name):
    return os.path.join(SAMPLES, name)


def malformed_expectations():
    """name -> reason, from the table the decoder's own tests use."""
    with open(os.path.join(MALFORMED, "expected.inc")) as f:
        table = f.read()
    return {name: reason for name, reason in re.findall(r'\{"([^"]+)", IL_\w+, "([^"]+)"\}', table)}


def log_entries(path):
    """(element, text, line) of every entry, in order."""
    entries = []
    for item in ElementTree.parse(path).getroot().iter("LogItem"):
        line = item.findtext("SourceLine") or ""
        for child in item:
            if child.tag not in ("Time", "SourceFile", "SourceLine"):
                entries.append((child.tag, child.text or "", line))
    return entries


def corners(path):
    """RGB at the middle of each quadrant, top row first, as Pillow sees the file."""
    with Image.open(path) as image:
        image = image.convert("RGB")
        w, h = image.size
        return image.size, [image.getpixel((x, y)) for x, y in
                            ((w // 8, h // 8), (w * 7 // 8, h // 8), (w // 8, h * 7 // 8), (w * 7 // 8, h * 7 // 8))]


def identify(path):
    done = subprocess.run(["identify", "-format", "%m %w %h\n", path], capture_output=True, text=True)
    return done.stdout.splitlines()[0] if done.returncode == 0 and done.stdout else ""


class CliCase(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="skarvel-cli-e2e-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.bin = os.path.join(self.root, "bin")
        os.makedirs(self.bin)
        for program in (os.environ["SKARVEL_CLI"], os.environ["SKARVEL_DECODER"]):
            shutil.copy2(program, self.bin)
        self.cli = os.path.join(self.bin, "skarvel-cli")
        self.work = os.path.join(self.root, "work")
        os.makedirs(self.work)

    def run_cli(self, *arguments):
        env = dict(os.environ, HOME=self.root)
        # Under the sanitizer build, errors inside the uninstrumented DevIL are its own.
        suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "asan-devil.supp")
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "suppressions=" + suppressions]))
        return subprocess.run([self.cli, *arguments], cwd=self.work, capture_output=True, text=True, env=env,
                              timeout=240)

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def assert_log_well_formed(self, log):
        self.assertEqual(subprocess.run(["xmllint", "--noout", log]).returncode, 0, "xmllint refuses " + log)
        entries = log_entries(log)
        self.assertEqual(entries[-2][1], "Shutdown complete")
        self.assertTrue(entries[-1][1].startswith("Program termination"))
        return entries

    def assert_colours(self, path, tolerance):
        size, got = corners(path)
        self.assertEqual(size, (64, 64), path)
        for where, colour, want in zip(("top left", "top right", "bottom left", "bottom right"), got,
                                       (TOP_LEFT, TOP_RIGHT, BOTTOM_LEFT, BOTTOM_RIGHT)):
            for channel, (a, b) in zip("RGB", zip(colour, want)):
                self.assertLessEqual(abs(a - b), tolerance, f"{path} {where} {channel}: {colour} not {want}")


class Formats(CliCase):
    def convert_quadrants_of_every_format_to(self, out_formats):
        inputs = [sample(f"quadrants-{fmt}.{fmt}") for fmt in FORMATS]
        for out_format in out_formats:
            with self.subTest(to=out_format):
                out_dir = self.path("to-" + out_format)
                done = self.run_cli("-t", out_format, "-o", out_dir, *inputs)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn("6 of 6 files converted", done.stdout)
                for in_format in FORMATS:
                    output = os.path.join(out_dir, f"quadrants-{in_format}.{out_format}")
                    magick_name = {"jpg": "JPEG"}.get(out_format, out_format.upper())
                    self.assertRegex(identify(output), f"^{magick_name}3? 64 64$", output)
                    tolerance = max(LOSSY.get(in_format, 0), LOSSY.get(out_format, 0))
                    self.assert_colours(output, tolerance)

    def test_every_format_converts_to_every_format_with_rows_and_channels_in_place(self):
        self.convert_quadrants_of_every_format_to(FORMATS)

    def test_translucent_pictures_keep_their_alpha(self):
        for in_format in ("png", "tga", "psd"):
            with self.subTest(source=in_format):
                done = self.run_cli("-t", "png", "-o", self.path("alpha"), sample(f"translucent-{in_format}.{in_format}"))
                self.assertEqual(done.returncode, 0, done.stderr)
                with Image.open(self.path("alpha", f"translucent-{in_format}.png")) as image:
                    rgba = image.convert("RGBA")
                    # Alpha falls by 8 per row from 255 at the top.
                    self.assertEqual(rgba.getpixel((4, 0))[3], 255)
                    self.assertEqual(rgba.getpixel((4, 31))[3], 255 - 8 * 31)
                    self.assertEqual(rgba.getpixel((4, 0))[:3], TOP_LEFT)

    def test_grey_and_palette_pictures_convert_to_the_other_formats(self):
        special = [os.path.join(SAMPLES, "special", name) for name in ("gradient-grey-jpg.jpg",
                                                                        "gradient-16-colours-png.png")]
        # PSD is left out: DevIL 1.7.8 writes an indexed PSD that other readers refuse.
        for out_format in ("bmp", "png", "jpg", "tga"):
            with self.subTest(to=out_format):
                done = self.run_cli("-t", out_format, "-o", self.path(out_format), *special)
                self.assertEqual(done.returncode, 0, done.stderr)
                for path in special:
                    stem = os.path.splitext(os.path.basename(path))[0]
                    self.assertRegex(identify(self.path(out_format, f"{stem}.{out_format}")), r"^\w+ 90 70$")

    def test_dds_output_has_a_full_chain_when_the_sides_allow(self):
        done = self.run_cli("-t", "dds", "-o", self.path("dds"), sample("quadrants-png.png"))
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.path("dds", "quadrants-png.dds"), "rb") as f:
            header = f.read(128)
        self.assertEqual(header[:4], b"DDS ")
        self.assertEqual(int.from_bytes(header[28:32], "little"), 7)  # 64, 32, ... 1
        self.assertEqual(header[84:88], b"DXT3")


class Quality(CliCase):
    def test_quality_number_is_the_desktop_programs_leading_number(self):
        done = self.run_cli("-t", "jpg", "-q", "80", "-o", self.path("q"), sample("gradient-png.png"))
        self.assertEqual(done.returncode, 0, done.stderr)
        texts = [text for _, text, _ in log_entries(self.path("Skarv.xml"))]
        self.assertIn("JPEG quality: 80%", texts)
        estimate = subprocess.run(["identify", "-format", "%Q", self.path("q", "gradient-png.jpg")],
                                  capture_output=True, text=True).stdout
        self.assertLessEqual(abs(int(estimate) - 79), 1, "the library was given N - 1")

    def test_quality_is_remembered_beside_the_program_for_the_next_run(self):
        self.assertEqual(self.run_cli("-t", "jpg", "-q", "40", "-o", "a", sample("gradient-png.png")).returncode, 0)
        self.assertTrue(os.path.exists(os.path.join(self.bin, "Skarv.dat")))
        self.assertEqual(self.run_cli("-t", "jpg", "-o", "b", sample("gradient-png.png")).returncode, 0)
        texts = [text for _, text, _ in log_entries(self.path("Skarv.xml"))]
        self.assertIn("JPEG quality: 40%", texts)


class Batches(CliCase):
    def test_good_and_malformed_files_mixed_good_ones_convert_bad_ones_fail_with_their_reason(self):
        expectations = malformed_expectations()
        good = [sample(f"quadrants-{fmt}.{fmt}") for fmt in FORMATS]
        bad = [os.path.join(MALFORMED, name) for name in sorted(expectations)]
        files = [f for pair in zip(good, bad) for f in pair] + bad[len(good):]
        done = self.run_cli("-t", "png", "-o", self.path("mixed"), "-j", "2", "--timeout", "3", *files)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn(f"{len(good)} of {len(files)} files converted", done.stdout)
        for path in good:
            self.assertEqual(identify(self.path("mixed", os.path.basename(path).rsplit(".", 1)[0] + ".png")),
                             "PNG 64 64")
        for path in bad:
            reason = expectations[os.path.basename(path)]
            self.assertIn(f"failed: {path} ({reason})", done.stderr)
        entries = self.assert_log_well_formed(self.path("Skarv.xml"))
        failures = [text for _, text, _ in entries if text.startswith("Load of ")]
        self.assertEqual(failures, [f'Load of "{p}" failed: {expectations[os.path.basename(p)]}'
                                    for p in files if p in bad])

    def test_jpeg_named_files_from_several_folders_all_convert(self):
        os.makedirs(self.path("one"))
        os.makedirs(self.path("two"))
        shutil.copy(sample("quadrants-jpg.jpg"), self.path("one", "a.jpeg"))
        shutil.copy(sample("gradient-jpg.jpg"), self.path("one", "b.jif"))
        shutil.copy(sample("quadrants-jpg.jpg"), self.path("two", "c.jpg"))
        shutil.copy(sample("gradient-jpg.jpg"), self.path("two", "d.jpg"))
        done = self.run_cli("-t", "bmp", "-o", "out", "one/a.jpeg", "one/b.jif", "two/c.jpg", "two/d.jpg")
        self.assertEqual(done.returncode, 0, done.stderr)
        for stem, size in (("a", "64 64"), ("b", "90 70"), ("c", "64 64"), ("d", "90 70")):
            self.assertEqual(identify(self.path("out", stem + ".bmp")), "BMP3 " + size)
        entries = self.assert_log_well_formed(self.path("Skarv.xml"))
        # Every file had its pass, in the order given.
        texts = [text for _, text, _ in entries]
        self.assertEqual(texts.count("Shutdown complete"), 3)

    def test_a_failed_conversion_into_the_input_folder_keeps_the_input(self):
        shutil.copy(sample("quadrants-png.png"), self.path("keep.png"))
        before = open(self.path("keep.png"), "rb").read()
        # Another extension under -f png: the file is read as PNG and written over itself.
        done = self.run_cli("-t", "png", "-f", "png", "-o", ".", "keep.png", os.path.join(MALFORMED, "png-huge-dimensions.png"))
        self.assertEqual(done.returncode, 1)
        self.assertEqual(identify(self.path("keep.png")), "PNG 64 64")
        self.assert_colours(self.path("keep.png"), 0)
        self.assertNotEqual(len(before), 0)

    def test_no_progress_bar_when_stderr_is_not_a_terminal(self):
        done = self.run_cli("-t", "tga", "-o", "out", sample("quadrants-png.png"), sample("gradient-png.png"))
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stderr, "")
        self.assertRegex(done.stdout, r"^skarvel-cli: 2 of 2 files converted to tga in .*/out; log: .*/Skarv\.xml\n$")


class Jobs(CliCase):
    def test_workers_write_the_same_log_and_files_as_one_process(self):
        # One folder, one pass. The first file explains no rule; the next two
        # both meet the once-per-run explanations (sides that take neither DXT
        # blocks nor a chain) while running side by side in workers, so the
        # later one must be done again for the log to read as in one process.
        folder = self.path("in")
        os.makedirs(folder)
        for name, source in (("a.png", sample("quadrants-png.png")), ("b.png", sample("gradient-png.png")),
                             ("c.png", sample("gradient-png.png")), ("d.png", sample("translucent-png.png")),
                             ("e.png", os.path.join(MALFORMED, "png-huge-dimensions.png")),
                             ("f.png", sample("gradient-png.png"))):
            shutil.copy(source, os.path.join(folder, name))
        files = [os.path.join(folder, name) for name in sorted(os.listdir(folder))]
        runs = {}
        for jobs in ("1", "3"):
            # Both runs start without settings, as a first run does.
            if os.path.exists(os.path.join(self.bin, "Skarv.dat")):
                os.remove(os.path.join(self.bin, "Skarv.dat"))
            log = self.path(f"log-{jobs}.xml")
            done = self.run_cli("-t", "dds", "-j", jobs, "-o", "out-" + jobs, "--log", log, *files)
            self.assertEqual(done.returncode, 1, done.stderr)
            entries = self.assert_log_well_formed(log)
            runs[jobs] = [(element, text.replace("out-" + jobs, "OUT"), line) for element, text, line in entries[:-1]]
        self.assertEqual(runs["1"], runs["3"])
        texts = [text for _, text, _ in runs["1"]]
        self.assertEqual(sum("Mipmaps levels disabled" in t for t in texts), 3, "one warning per 90 x 70 file")
        for once in ("DDS profile initialized", "DXTn textures must have dimensions multiples of 4",
                     "Mipmaps can only be generated from bitmaps whose dimensions are a power of 2"):
            self.assertEqual(texts.count(once), 1, once)
        produced = sorted(os.listdir(self.path("out-1")))
        self.assertEqual(produced, sorted(os.listdir(self.path("out-3"))))
        self.assertEqual(produced, ["a.dds", "b.dds", "c.dds", "d.dds", "f.dds"])
        for name in produced:
            with open(self.path("out-1", name), "rb") as one, open(self.path("out-3", name), "rb") as three:
                self.assertEqual(one.read(), three.read(), name)


class Usage(CliCase):
    def assert_usage_error(self, done, pattern):
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertEqual(len(done.stderr.strip().splitlines()), 1, done.stderr)
        self.assertRegex(done.stderr, pattern)
        self.assertFalse(os.path.exists(self.path("Skarv.xml")), "nothing runs after a usage error")

    def test_bad_arguments_give_one_line_and_status_2(self):
        good = sample("quadrants-png.png")
        cases = [
            (("-t", "gif", good), r"unknown output format \"gif\""),
            (("-t", "png", "-f", "webp", good), r"unknown input format \"webp\""),
            (("-t", "png", self.path("missing.png")), r"no such file: .*missing\.png"),
            (("-t", "png", os.path.join(SAMPLES, "make_samples.py")), r"unknown input format of .*make_samples\.py"),
            (("-t", "png", "-q", "0", good), r"JPEG quality must be 1 to 100"),
            (("-t", "png", "-q", "abc", good), r"skarvel-cli: .*abc"),
            (("-t", "png", "-j", "0", good), r"at least one job"),
            (("-t", "png", "--timeout", "0", good), r"time limit must be 1 to 3600 seconds"),
            (("-t", "png"), r"skarvel-cli: .*files"),
            ((good,), r"skarvel-cli: .*--to"),
            (("-t", "png", "--bogus", good), r"skarvel-cli: .*--bogus"),
        ]
        for arguments, pattern in cases:
            with self.subTest(arguments=arguments):
                self.assert_usage_error(self.run_cli(*arguments), pattern)

    def test_help_and_version(self):
        done = self.run_cli("--help")
        self.assertEqual(done.returncode, 0)
        for option in ("--to", "--output", "--from", "--quality", "--jobs", "--log", "--timeout"):
            self.assertIn(option, done.stdout)
        done = self.run_cli("--version")
        self.assertEqual(done.returncode, 0)
        self.assertIn("1.20", done.stdout)


if __name__ == "__main__":
    unittest.main()
