"""No byte of an output depends on what memory held before: every sample,
fuzzing seed, malformed file and hand-built fixture is converted to every
output format twice, each run with freshly allocated memory filled with a
different byte and with another number of workers, and the two runs must
write the same bytes and refuse the same files for the same reasons.

glibc fills new allocations with the complement of the byte MALLOC_PERTURB_
names (and freed ones with the byte itself), but not those it hands out
from its per-thread cache, which GLIBC_TUNABLES turns off here. Under AddressSanitizer's
allocator MALLOC_PERTURB_ means nothing; its malloc_fill_byte does the same
there. Both are set: each allocator reads its own. The decoding helper and
the writing processes inherit the environment."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("SKARVEL_SOURCE", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
CLI = os.environ["SKARVEL_CLI"]
sys.path.insert(0, os.path.join(SOURCE, "tests", "inputs_e2e"))
import public_kinds_e2e as kinds  # noqa: E402

FOLDERS = {"sample": "samples", "special": os.path.join("samples", "special"),
           "seed": os.path.join("tests", "fuzz", "seeds"), "malformed": os.path.join("tests", "decode", "malformed")}
READERS = {".bmp", ".dds", ".jpg", ".png", ".psd", ".tga"}
OUTPUTS = {
    "bmp": [], "jpg": [], "png": [], "psd": [], "tga": [],
    "dds": [], "dds-bc7-fast": ["--dds-format", "bc7", "--fast"], "dds-dxt1": ["--dds-format", "dxt1"],
}
# (fill byte, workers) of the two runs.
RUNS = ((165, "1"), (90, "2"))


def gather_inputs(folder):
    """Copies every input into one folder, named after where it came from so
    that no two share an output name; returns their paths."""
    paths = []
    for prefix, relative in FOLDERS.items():
        source = os.path.join(SOURCE, relative)
        for name in sorted(os.listdir(source)):
            if os.path.splitext(name)[1].lower() in READERS:
                paths.append(shutil.copy(os.path.join(source, name), os.path.join(folder, f"{prefix}-{name}")))
    fixtures = {name: f.data for name, f in kinds.good_fixtures().items()}
    fixtures.update({name: data for name, (data, _) in kinds.bad_fixtures().items()})
    for name, data in fixtures.items():
        paths.append(os.path.join(folder, "fixture-" + name))
        with open(paths[-1], "wb") as out:
            out.write(data)
    return paths


def environment(fill):
    env = dict(os.environ, MALLOC_PERTURB_=str(fill), GLIBC_TUNABLES="glibc.malloc.tcache_count=0")
    asan = [option for option in os.environ.get("ASAN_OPTIONS", "").split(":") if option]
    env["ASAN_OPTIONS"] = ":".join(asan + [f"malloc_fill_byte={fill}", "max_malloc_fill_size=2147483647"])
    return env


def failure_lines(stderr):
    return dict(re.findall(r"^skarvel-cli: failed: (.*?) \((.*)\)$", stderr, re.M))


def outputs_in(folder):
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            with open(os.path.join(root, name), "rb") as f:
                files[os.path.relpath(os.path.join(root, name), folder)] = f.read()
    return files


class DeterministicOutputs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.inputs_folder = os.path.join(cls.scratch.name, "in")
        os.makedirs(cls.inputs_folder)
        cls.inputs = gather_inputs(cls.inputs_folder)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def convert(self, target, options, fill, jobs):
        out = os.path.join(self.scratch.name, f"{target}-{fill}")
        fmt = target.split("-")[0]
        done = subprocess.run([CLI, "-t", fmt, *options, "-j", jobs, "--keep-extension", "-o", out,
                               "--log", out + ".xml", *self.inputs],
                              capture_output=True, text=True, env=environment(fill), cwd=self.scratch.name,
                              timeout=240)
        self.assertIn(done.returncode, (0, 1), done.stderr)
        return done.returncode, failure_lines(done.stderr), outputs_in(out)

    def test_two_runs_over_different_memory_write_the_same_bytes(self):
        for target, options in OUTPUTS.items():
            with self.subTest(to=target):
                (status, failed, files), *others = [self.convert(target, options, fill, jobs)
                                                    for fill, jobs in RUNS]
                # Every input is either converted or refused, and every
                # reader has converted something.
                converted = {name.rsplit(".", 1)[0] for name in files}
                self.assertEqual(len(converted) + len(failed), len(self.inputs), failed)
                self.assertEqual({os.path.splitext(name)[1] for name in converted}, READERS)
                self.assertFalse({"crashed", "timed out"} & set(failed.values()), failed)
                for other_status, other_failed, other_files in others:
                    self.assertEqual(other_status, status)
                    self.assertEqual(other_failed, failed)
                    self.assertEqual(sorted(other_files), sorted(files))
                    differing = [name for name in files if files[name] != other_files[name]]
                    self.assertEqual(differing, [], "outputs that differ between the runs")


if __name__ == "__main__":
    unittest.main()
