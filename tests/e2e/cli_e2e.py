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
    return {name: reason for name, reason in re.findall(r'\{"([^"]+)", image::FileType::\w+, "([^"]+)"\}', table)}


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
        for out_format in ("bmp", "png", "jpg", "tga", "psd"):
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

    def test_the_desktop_programs_settings_are_neither_read_nor_changed(self):
        # A settings file the desktop program left with quality 40: the command line keeps its own default.
        with open(os.path.join(self.bin, "Skarv.dat"), "wb") as f:
            f.write(b"desktop settings, not ours")
        self.assertEqual(self.run_cli("-t", "jpg", "-q", "40", "-o", "a", sample("gradient-png.png")).returncode, 0)
        self.assertEqual(self.run_cli("-t", "jpg", "-o", "b", sample("gradient-png.png")).returncode, 0)
        with open(os.path.join(self.bin, "Skarv.dat"), "rb") as f:
            self.assertEqual(f.read(), b"desktop settings, not ours")
        self.assertFalse(os.path.exists(self.path("Skarv.dat")))
        texts = [text for _, text, _ in log_entries(self.path("Skarv.xml"))]
        self.assertIn("JPEG quality: 100%", texts, "the desktop program's default")


class Batches(CliCase):
    def test_good_and_malformed_files_mixed_good_ones_convert_bad_ones_fail_with_their_reason(self):
        expectations = malformed_expectations()
        good = [sample(f"quadrants-{fmt}.{fmt}") for fmt in FORMATS]
        bad = [os.path.join(MALFORMED, name) for name in sorted(expectations)]
        files = [f for pair in zip(good, bad) for f in pair] + bad[len(good):]
        # The files share the two workers: the crashing ones must have time to
        # crash on a busy machine before the limit takes them for hangs.
        done = self.run_cli("-t", "png", "-o", self.path("mixed"), "-j", "2", "--timeout", "8", *files)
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
        # One entry per file, in the order given.
        converted = [text for _, text, _ in entries if text.startswith("Converted ")]
        self.assertEqual(converted, [f'Converted "{name}" to "out/{name[4]}.bmp"'
                                     for name in ("one/a.jpeg", "one/b.jif", "two/c.jpg", "two/d.jpg")])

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
            (("-t", "png", "--skip-existing", "--newer", good), r"exclude each other"),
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
        for option in ("--to", "--output", "--from", "--quality", "--jobs", "--log", "--timeout", "--recursive",
                       "--keep-extension", "--skip-existing", "--newer", "--dry-run", "@LIST"):
            self.assertIn(option, done.stdout)
        done = self.run_cli("--version")
        self.assertEqual(done.returncode, 0)
        self.assertIn("1.20", done.stdout)


def failure_lines(stderr):
    """path -> reason of every "failed:" line."""
    return dict(re.findall(r"^skarvel-cli: failed: (.*?) \((.*)\)$", stderr, re.M))


class TreeCase(CliCase):
    """A texture tree: two levels, names in several letter cases, a file that is no image."""

    def make_tree(self, root="tree"):
        layout = {"wall.PNG": "quadrants-png.png", "floor.Jpeg": "quadrants-jpg.jpg", "readme.txt": None,
                  "props/barrel.tga": "quadrants-tga.tga", "props/crate.bmp": "gradient-bmp.bmp",
                  "props/metal/rust.psd": "quadrants-psd.psd"}
        for name, source in layout.items():
            target = self.path(root, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            if source:
                shutil.copy(sample(source), target)
            else:
                with open(target, "w") as f:
                    f.write("notes\n")
        return self.path(root)


class Folders(TreeCase):
    def test_a_folder_converts_its_images_and_leaves_subfolders_without_r(self):
        done = self.run_cli("-t", "png", "-o", "out", self.make_tree())
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["floor.png", "wall.png"])
        self.assertIn("subfolder not entered (use -r)", done.stderr)
        self.assertIn("1 file in the folders left alone", done.stderr)
        self.assert_colours(self.path("out", "wall.png"), 0)

    def test_r_recreates_the_tree_under_the_output_folder(self):
        tree = self.make_tree()
        os.symlink("../..", os.path.join(tree, "props", "metal", "back-up"))  # a loop
        done = self.run_cli("-t", "tga", "-r", "-o", "out", tree)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("5 of 5 files converted", done.stdout)
        self.assertIn("symbolic link loop not followed", done.stderr)
        produced = sorted(os.path.relpath(os.path.join(folder, name), self.path("out"))
                          for folder, _, names in os.walk(self.path("out")) for name in names)
        self.assertEqual(produced, ["floor.tga", "props/barrel.tga", "props/crate.tga", "props/metal/rust.tga",
                                    "wall.tga"])
        self.assertEqual(identify(self.path("out", "props", "metal", "rust.tga")), "TGA 64 64")
        self.assert_colours(self.path("out", "props", "barrel.tga"), 0)
        self.assert_log_well_formed(self.path("Skarv.xml"))

    def test_colliding_names_fail_the_second_before_anything_is_overwritten(self):
        os.makedirs(self.path("in"))
        shutil.copy(sample("quadrants-png.png"), self.path("in", "a.png"))
        shutil.copy(sample("gradient-jpg.jpg"), self.path("in", "a.jpg"))
        done = self.run_cli("-t", "bmp", "-o", "out", "in")
        self.assertEqual(done.returncode, 1, done.stderr)
        failed = failure_lines(done.stderr)
        self.assertEqual(list(failed), ["in/a.png"])
        self.assertIn("is also the output of in/a.jpg", failed["in/a.png"])
        self.assertIn("--keep-extension", failed["in/a.png"])
        self.assertEqual(identify(self.path("out", "a.bmp")), "BMP3 90 70", "the first file named keeps its output")

        done = self.run_cli("-t", "bmp", "--keep-extension", "-o", "kept", "in")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(identify(self.path("kept", "a.jpg.bmp")), "BMP3 90 70")
        self.assertEqual(identify(self.path("kept", "a.png.bmp")), "BMP3 64 64")

    def test_an_output_that_would_replace_its_own_input_is_refused(self):
        shutil.copy(sample("quadrants-png.png"), self.path("self.png"))
        before = open(self.path("self.png"), "rb").read()
        done = self.run_cli("-t", "png", "-o", ".", "self.png")
        self.assertEqual(done.returncode, 1)
        self.assertIn("would replace it", failure_lines(done.stderr)["self.png"])
        self.assertEqual(open(self.path("self.png"), "rb").read(), before)


class Incremental(TreeCase):
    def outputs_and_times(self, folder):
        return {name: os.stat(os.path.join(folder, name)).st_mtime_ns for name in os.listdir(folder)}

    def test_skip_existing_and_newer_convert_only_what_is_missing_or_stale(self):
        tree = self.make_tree()
        self.assertEqual(self.run_cli("-t", "png", "-o", "out", tree).returncode, 0)
        first = self.outputs_and_times(self.path("out"))
        os.remove(self.path("out", "floor.png"))
        # wall.png is made stale: older than its input, as if wall.PNG had been edited since.
        stale = os.stat(self.path("tree", "wall.PNG")).st_mtime_ns - 3600 * 10**9
        os.utime(self.path("out", "wall.png"), ns=(stale, stale))
        first["wall.png"] = stale

        done = self.run_cli("-t", "png", "--skip-existing", "-o", "out", tree)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("1 of 2 files converted (1 skipped)", done.stdout)
        second = self.outputs_and_times(self.path("out"))
        self.assertEqual(second["wall.png"], first["wall.png"], "an existing output is left alone")

        done = self.run_cli("-t", "png", "--newer", "-o", "out", tree)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("1 of 2 files converted (1 skipped)", done.stdout)
        third = self.outputs_and_times(self.path("out"))
        self.assertNotEqual(third["wall.png"], second["wall.png"], "the stale output is made again")
        self.assertEqual(third["floor.png"], second["floor.png"], "the fresh one is not")
        skipped = [text for _, text, _ in log_entries(self.path("Skarv.xml")) if text.startswith("Skipped ")]
        self.assertEqual(len(skipped), 1)
        self.assertIn("floor.Jpeg", skipped[0])

        done = self.run_cli("-t", "png", "--newer", "-o", "out", tree)
        self.assertIn("0 of 2 files converted (2 skipped)", done.stdout)
        self.assertEqual(done.returncode, 0)

    def test_dry_run_prints_the_plan_and_writes_nothing(self):
        tree = self.make_tree()
        shutil.copy(sample("quadrants-png.png"), self.path("tree", "wall.tga"))  # collides with wall.PNG
        done = self.run_cli("-t", "tga", "-r", "--dry-run", "-o", "out", tree, "missing.bmp")
        self.assertEqual(done.returncode, 1, "the plan has refusals")
        lines = done.stdout.splitlines()
        self.assertIn(f"convert {tree}/props/metal/rust.psd -> out/props/metal/rust.tga", lines)
        self.assertTrue(any(line.startswith(f"refuse {tree}/wall.tga (") for line in lines), done.stdout)
        self.assertTrue(any(line.startswith("refuse missing.bmp (cannot read it") for line in lines), done.stdout)
        self.assertFalse(os.path.exists(self.path("out")))
        self.assertFalse(os.path.exists(self.path("Skarv.xml")))


class Lists(CliCase):
    def test_a_list_file_and_missing_files_in_a_batch(self):
        shutil.copy(sample("quadrants-png.png"), self.path("a.png"))
        shutil.copy(sample("quadrants-tga.tga"), self.path("b.tga"))
        with open(self.path("list.txt"), "w") as f:
            f.write("a.png\r\n\nmissing.png\n" + sample("gradient-jpg.jpg") + "\n")
        done = self.run_cli("-t", "bmp", "-o", "out", "@list.txt", "gone.tga", "b.tga", "@nolist.txt")
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("3 of 6 files converted (3 failed)", done.stdout)
        failed = failure_lines(done.stderr)
        self.assertEqual(failed, {"missing.png": "cannot read it: No such file or directory",
                                  "gone.tga": "cannot read it: No such file or directory",
                                  "@nolist.txt": "cannot read it: No such file or directory"})
        for name, size in (("a", "64 64"), ("b", "64 64"), ("gradient-jpg", "90 70")):
            self.assertEqual(identify(self.path("out", name + ".bmp")), "BMP3 " + size)
        entries = self.assert_log_well_formed(self.path("Skarv.xml"))
        named = [re.match(r'(?:Converted|Cannot convert) "([^"]+)"', text).group(1)
                 for _, text, _ in entries if text.startswith(("Converted ", "Cannot convert "))]
        self.assertEqual(named, ["a.png", "missing.png", sample("gradient-jpg.jpg"), "gone.tga", "b.tga",
                                 "@nolist.txt"], "the log follows the order given")

    def test_a_dds_refusal_names_its_reason(self):
        # Refusals that reach the DDS export itself: a side beyond what a DDS
        # header holds, and a cube map asked of a picture that is not six
        # faces side by side. The line says why, not "see the log".
        Image.new("RGB", (33000, 2), (10, 20, 30)).save(self.path("wide.png"))
        Image.new("RGB", (64, 64), (10, 20, 30)).save(self.path("square.png"))
        cases = (((), "wide.png", "too large for a DDS texture"),
                 (("--cube",), "square.png", "six square faces side by side"))
        for options, name, expected in cases:
            with self.subTest(name=name):
                done = self.run_cli("-t", "dds", "-o", "out", *options, self.path(name))
                self.assertEqual(done.returncode, 1, done.stderr)
                failed = failure_lines(done.stderr)
                self.assertEqual(len(failed), 1, done.stderr)
                reason = next(iter(failed.values()))
                self.assertTrue(reason.startswith("refused by the DDS export: "), reason)
                self.assertIn(expected, reason)
                self.assertFalse(os.path.exists(self.path("out", os.path.splitext(name)[0] + ".dds")))


class Determinism(TreeCase):
    def test_outputs_are_byte_identical_across_runs_and_job_counts(self):
        tree = self.make_tree()

        def outputs(out):
            files = {}
            for folder, _, names in os.walk(out):
                for name in names:
                    with open(os.path.join(folder, name), "rb") as f:
                        files[os.path.relpath(os.path.join(folder, name), out)] = f.read()
            return files

        for fmt in ("dds", "png", "jpg", "tga", "bmp", "psd"):
            runs = (("a", "1"), ("b", "3"), ("c", "3")) if fmt == "dds" else (("a", "1"), ("b", "3"))
            digests = {}
            for run, jobs in runs:
                out = self.path(f"{fmt}-{run}")
                done = self.run_cli("-t", fmt, "-r", "-j", jobs, "-o", out, "--log", out + ".xml", tree)
                self.assertEqual(done.returncode, 0, done.stderr)
                digests[run] = outputs(out)
            with self.subTest(to=fmt):
                self.assertEqual(len(digests["a"]), 5)
                for run, _ in runs[1:]:
                    self.assertEqual(digests["a"], digests[run], run)


if __name__ == "__main__":
    unittest.main()
