#!/usr/bin/python3
"""Runs skarvel-cli over folders of other projects' test images and sorts
every BMP, DDS, JPEG, PNG, PSD and TGA file by how our reading compares with
Pillow's and ImageMagick's.

    scripts/suite_check.py [--cli build/bin/skarvel-cli] FOLDER...

Each file is converted to PNG twice (the two outputs must be identical) and
looked at with `info`; no run may exit above 1 or report a crash or a hang.
Each peer reads the file as the format its extension names, as we do, the
first picture only (the merged image of a PSD, the top level of a DDS), a
JPEG's EXIF orientation applied unless --keep-orientation. Pictures are compared as 8-bit RGBA; colour under fully
transparent pixels is nobody's business. Prints a table of the classes per
format, then the files to look at: where the peers agree and we do not,
where both refuse and we read, and every broken promise.

A developer's tool: needs Pillow (the script re-runs itself under
/usr/bin/python3 when the interpreter at hand has none) and ImageMagick's
`convert`."""

import argparse
import collections
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

try:
    from PIL import Image, ImageChops, ImageOps
except ImportError:
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    raise

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Extension -> (our -f name or None when the extension already says it, Pillow's name, ImageMagick's prefix).
KINDS = {
    "bmp": (None, "BMP", "BMP"),
    "dib": ("bmp", "BMP", "BMP"),
    "tga": (None, "TGA", "TGA"),
    "dds": (None, "DDS", "DDS"),
    "psd": (None, "PSD", "PSD"),
    "png": (None, "PNG", "PNG"),
    "jpg": (None, "JPEG", "JPEG"),
    "jpeg": (None, "JPEG", "JPEG"),
}
TOLERANCE = 1  # per channel, 8-bit
TIMEOUT = 120

# Classes, in the order the table shows them.
AGREE = "peers agree, we agree"
WE_DIFFER = "peers agree, we differ"
WE_REFUSE = "peers agree, we refuse"
ALL_REFUSE = "both refuse, we refuse"
WE_READ = "both refuse, we read"
ONLY_PILLOW = "only Pillow reads"
ONLY_MAGICK = "only ImageMagick reads"
DISAGREE = "peers disagree"
CLASSES = [AGREE, WE_DIFFER, WE_REFUSE, ALL_REFUSE, WE_READ, ONLY_PILLOW, ONLY_MAGICK, DISAGREE]
# Classes that mean we part from what both peers do.
TO_LOOK_AT = {WE_DIFFER, WE_REFUSE, WE_READ}


def rgba8(picture):
    """An 8-bit RGBA copy of a Pillow picture of any mode, 16-bit grey scaled
    down rather than clipped."""
    if picture.mode in ("I", "I;16", "I;16B", "I;16L", "I;16N"):
        picture = picture.convert("I").point(lambda v: v * (1 / 257) + 0.5).convert("L")
    elif picture.mode == "F":
        picture = picture.point(lambda v: v * 255 + 0.5).convert("L")
    return picture.convert("RGBA")


def pillow_decode(path, pillow_format, out, orient):
    """Child mode: decode with Pillow, save as 8-bit RGBA PNG. Any exception
    is a refusal (exit 1, the message on stderr)."""
    with Image.open(path, formats=[pillow_format]) as picture:
        picture.load()
        picture = ImageOps.exif_transpose(picture) if orient == "orient" and pillow_format == "JPEG" else picture
        rgba8(picture).save(out)


def run(command, cwd=None):
    try:
        return subprocess.run(command, cwd=cwd, capture_output=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None


def last_line(data):
    lines = data.decode("utf-8", "replace").strip().splitlines()
    return lines[-1] if lines else ""


def magick_message(data, path):
    """ImageMagick's own complaint, not its closing "no images defined"."""
    lines = [line for line in data.decode("utf-8", "replace").strip().splitlines() if "no images defined" not in line]
    return lines[0].replace(path, "FILE") if lines else ""


class Peer:
    """What one reader made of a file: a picture, or the reason it refused."""

    def __init__(self, picture=None, reason="", complaint=""):
        self.picture = picture
        self.reason = reason
        self.complaint = complaint  # read, but the reader called the file broken

    @property
    def reads(self):
        return self.picture is not None


def load_png(path):
    with Image.open(path) as picture:
        picture.load()
        return rgba8(picture)


def pillow_peer(path, pillow_format, scratch, orient):
    out = os.path.join(scratch, "pillow.png")
    done = run([sys.executable, os.path.abspath(__file__), "--pillow-decode", path, pillow_format, out,
                "orient" if orient else "keep"])
    if done is None:
        return Peer(reason="timed out")
    if done.returncode != 0 or not os.path.exists(out):
        return Peer(reason=last_line(done.stderr).replace(path, "FILE") or f"exit {done.returncode}")
    return Peer(load_png(out))


def magick_peer(path, prefix, scratch, orient):
    # convert exits 1 after a warning as after an error, and writes what it
    # made of the file in both cases (a short file filled in with grey, a
    # palette index out of range taken as 0): a picture with a complaint.
    out = os.path.join(scratch, "magick.png")
    turn = ["-auto-orient"] if orient else []
    done = run(["convert", f"{prefix}:{path}[0]", *turn, "-strip", "PNG32:" + out])
    if done is None:
        return Peer(reason="timed out")
    message = magick_message(done.stderr, path) or f"exit {done.returncode}"
    if not os.path.exists(out):
        return Peer(reason=message)
    return Peer(load_png(out), complaint=message if done.returncode != 0 else "")


def failure_reason(stderr, path):
    match = re.search(r"failed: " + re.escape(path) + r" \((.*)\)$", stderr, re.M)
    return match.group(1) if match else ""


def our_conversion(cli, path, forced, scratch, run_name, problems):
    """Converts `path` to PNG in a folder of its own; (exit status, reason or "", png bytes or None)."""
    out = os.path.join(scratch, run_name)
    command = [cli, "-t", "png", "-j", "1", "--timeout", "60", "-o", out, "--log", out + ".xml"]
    done = run(command + (["-f", forced] if forced else []) + [path], cwd=scratch)
    if done is None:
        problems.append(f"{run_name}: skarvel-cli hung")
        return None, "hung", None
    stderr = done.stderr.decode("utf-8", "replace")
    if done.returncode not in (0, 1):
        problems.append(f"{run_name}: skarvel-cli exited {done.returncode}: {last_line(done.stderr)}")
    reason = failure_reason(stderr, path)
    if done.returncode == 1 and not reason:
        problems.append(f"{run_name}: refused without a reason: {stderr.strip()[:200]}")
    if reason in ("crashed", "timed out", "sent a corrupt reply"):
        problems.append(f"{run_name}: the decoder {reason}")
    if reason == "could not start the decoder":
        problems.append(f"{run_name}: the decoder could not start (a build under way?)")
    outputs = os.listdir(out) if os.path.isdir(out) else []
    if done.returncode == 0 and len(outputs) != 1:
        problems.append(f"{run_name}: exit 0 with outputs {outputs}")
    if done.returncode != 0 and outputs:
        problems.append(f"{run_name}: a failed conversion left {outputs}")
    png = None
    if done.returncode == 0 and len(outputs) == 1:
        with open(os.path.join(out, outputs[0]), "rb") as f:
            png = f.read()
    return done.returncode, reason, png


def our_info(cli, path, problems):
    done = run([cli, "info", "--json", path])
    if done is None:
        problems.append("info hung")
        return None
    if done.returncode not in (0, 1):
        problems.append(f"info exited {done.returncode}: {last_line(done.stderr)}")
        return None
    try:
        return json.loads(done.stdout)[0]
    except (ValueError, IndexError):
        problems.append("info printed no JSON")
        return None


def settled(picture):
    """The picture with colour under fully transparent pixels blanked."""
    opaque_enough = picture.getchannel("A").point(lambda v: 255 if v else 0)
    return Image.composite(picture, Image.new("RGBA", picture.size, (0, 0, 0, 0)), opaque_enough)


def difference(one, other):
    """Largest channel difference, or None when the sides differ."""
    if one.size != other.size:
        return None
    return max(high for _, high in ImageChops.difference(settled(one), settled(other)).getextrema())


def describe_difference(ours, theirs):
    if ours.size != theirs.size:
        return f"size {ours.size[0]}x{ours.size[1]}, theirs {theirs.size[0]}x{theirs.size[1]}"
    delta = ImageChops.difference(settled(ours), settled(theirs))
    worst = [high for _, high in delta.getextrema()]
    red, green, blue, alpha = delta.split()
    largest = ImageChops.lighter(ImageChops.lighter(red, green), ImageChops.lighter(blue, alpha))
    where = largest.point(lambda v: 255 if v > TOLERANCE else 0).getbbox()
    return f"largest difference {max(worst)} (R G B A: {' '.join(map(str, worst))}) within box {where}"


def classify(ours, pillow, magick):
    """(class, note). ImageMagick's picture of a file it called broken counts
    as a reading only where Pillow reads the file too."""
    if magick.complaint and not pillow.reads:
        magick = Peer(reason=magick.complaint)
    complaint = f" (ImageMagick: {magick.complaint})" if magick.complaint else ""
    kind, note = classify_readings(ours, pillow, magick)
    return kind, note + complaint


def classify_readings(ours, pillow, magick):
    def near(peer):
        return ours.reads and peer.reads and difference(ours.picture, peer.picture) is not None and \
            difference(ours.picture, peer.picture) <= TOLERANCE

    if pillow.reads and magick.reads:
        peers = difference(pillow.picture, magick.picture)
        if peers is not None and peers <= TOLERANCE:
            if not ours.reads:
                return WE_REFUSE, ours.reason
            if near(pillow) or near(magick):
                return AGREE, ""
            return WE_DIFFER, describe_difference(ours.picture, magick.picture)
        side = "same size" if peers is not None else "sizes differ"
        which = "we refuse" if not ours.reads else "we match Pillow" if near(pillow) else \
            "we match ImageMagick" if near(magick) else "we match neither"
        return DISAGREE, f"{which} ({side}, Pillow vs ImageMagick {peers})"
    if not pillow.reads and not magick.reads:
        if ours.reads:
            return WE_READ, f"Pillow: {pillow.reason}; ImageMagick: {magick.reason}"
        return ALL_REFUSE, ours.reason
    reader, name = (pillow, ONLY_PILLOW) if pillow.reads else (magick, ONLY_MAGICK)
    refuser = magick if pillow.reads else pillow
    which = "we refuse: " + ours.reason if not ours.reads else "we match it" if near(reader) else \
        "we differ: " + describe_difference(ours.picture, reader.picture)
    return name, f"{which}; the other: {refuser.reason}"


def rendering_of(path, renderings):
    """A suite's own rendering of `path` (image-rs keeps one beside its test
    images: tests/reference/<the path under tests/images>.png), or None."""
    for images, reference in renderings:
        relative = os.path.relpath(path, images)
        if not relative.startswith(".."):
            candidate = os.path.join(reference, relative + ".png")
            if os.path.exists(candidate):
                return candidate
    return None


def rendering_note(ours, path, renderings):
    rendering = rendering_of(path, renderings)
    if rendering is None or not ours.reads:
        return ""
    theirs = load_png(rendering)
    delta = difference(ours.picture, theirs)
    return "; the suite's rendering: " + ("we match it" if delta is not None and delta <= TOLERANCE else
                                          "we differ, " + describe_difference(ours.picture, theirs))


def check_file(cli, path, renderings=(), orient=True):
    extension = os.path.splitext(path)[1][1:].lower()
    forced, pillow_format, magick_prefix = KINDS[extension]
    problems = []
    scratch = tempfile.mkdtemp(prefix="suite-check-")
    try:
        first = our_conversion(cli, path, forced, scratch, "first", problems)
        second = our_conversion(cli, path, forced, scratch, "second", problems)
        if first != second:
            problems.append("two conversions differ: " + ("in their bytes" if first[:2] == second[:2] else
                                                          f"{first[:2]} then {second[:2]}"))
        ours = Peer(reason=first[1])
        if first[2] is not None:
            png = os.path.join(scratch, "ours.png")
            with open(png, "wb") as f:
                f.write(first[2])
            ours = Peer(load_png(png))
        facts = our_info(cli, path, problems)
        if facts is not None:
            if facts.get("ok") != ours.reads:
                done = "read" if ours.reads else "refused"
                problems.append(f"info says ok={facts.get('ok')} where the conversion {done} it")
            elif ours.reads and (facts["width"], facts["height"]) != ours.picture.size:
                problems.append(f"info says {facts['width']}x{facts['height']}, the PNG is {ours.picture.size}")
        pillow = pillow_peer(path, pillow_format, scratch, orient)
        magick = magick_peer(path, magick_prefix, scratch, orient)
        kind, note = classify(ours, pillow, magick)
        if kind != AGREE:
            note += rendering_note(ours, path, renderings)
        return {"path": path, "format": pillow_format, "class": kind, "note": note, "problems": problems}
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def suite_files(folders):
    for folder in folders:
        if os.path.isfile(folder):
            yield folder
        for root, dirs, names in os.walk(folder):
            dirs.sort()
            for name in sorted(names):
                if os.path.splitext(name)[1][1:].lower() in KINDS:
                    yield os.path.join(root, name)


def print_table(results):
    formats = sorted({r["format"] for r in results})
    counts = collections.Counter((r["class"], r["format"]) for r in results)
    width = max(len(c) for c in CLASSES) + 2
    print("| class".ljust(width + 2) + "| " + " | ".join(f"{f:>4}" for f in formats) + " | total |")
    print("|" + "-" * (width + 1) + "|" + "|".join("-" * 6 for _ in formats) + "|-------|")
    for kind in CLASSES:
        row = [counts[(kind, f)] for f in formats]
        print(f"| {kind}".ljust(width + 2) + "| " + " | ".join(f"{n:>4}" for n in row) + f" | {sum(row):>5} |")
    row = [sum(1 for r in results if r["format"] == f) for f in formats]
    print("| all files".ljust(width + 2) + "| " + " | ".join(f"{n:>4}" for n in row) + f" | {sum(row):>5} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folders", nargs="+", help="folders of test images (searched through), or files")
    parser.add_argument("--cli", default=os.path.join(REPO, "build", "bin", "skarvel-cli"))
    parser.add_argument("-j", "--jobs", type=int, default=2, help="files checked at once (default 2)")
    parser.add_argument("--json", help="also write every file's result to this file")
    parser.add_argument("--all", action="store_true", help="list every file that is not in full agreement")
    parser.add_argument("--renderings", action="append", default=[], metavar="IMAGES=REFERENCE",
                        help="a folder of test images and the folder of the suite's own renderings of them, "
                             "REFERENCE/<path under IMAGES>.png, compared where we part from a peer "
                             "(image-rs: tests/images=tests/reference)")
    parser.add_argument("--keep-orientation", action="store_true",
                        help="peers leave a JPEG's EXIF orientation alone, as both do by default")
    if len(sys.argv) == 6 and sys.argv[1] == "--pillow-decode":
        pillow_decode(*sys.argv[2:])
        return 0
    options = parser.parse_args()
    cli = os.path.abspath(options.cli)
    renderings = [tuple(os.path.abspath(p) for p in pair.split("=", 1)) for pair in options.renderings]
    files = list(suite_files(options.folders))
    results = []
    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        orient = not options.keep_orientation
        for result in pool.map(lambda path: check_file(cli, path, renderings, orient), files):
            results.append(result)
            if len(results) % 100 == 0:
                print(f"{len(results)} of {len(files)} files checked", file=sys.stderr)
    if options.json:
        with open(options.json, "w") as f:
            json.dump(results, f, indent=1)

    print_table(results)
    broken = [r for r in results if r["problems"]]
    print(f"\nbroken promises (exit above 1, crash, hang, outputs differing between runs, info at odds): {len(broken)}")
    for r in broken:
        print(f"  {r['path']}: {'; '.join(r['problems'])}")
    listed = [r for r in results if r["class"] in TO_LOOK_AT or (options.all and r["class"] != AGREE)]
    print(f"\nfiles where we part from both peers: {sum(r['class'] in TO_LOOK_AT for r in results)}")
    for r in listed:
        print(f"  [{r['class']}] {r['path']}: {r['note']}")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
