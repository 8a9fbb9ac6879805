#!/usr/bin/env python3
"""The desktop program worked as a user would, with keys, on a real X server.

Run under tests/gtk/run_with_xvfb.sh --wm --asound null (a private Xvfb, an
openbox window manager, a scratch HOME and a sound device that plays into
nothing), or with --asound broken and --sound-fails (no sound device). The preview pane and the information panel are checked from
screenshot pixels; the outputs with Pillow; the log with xmllint; Skarv.dat
byte by byte. Screenshots of both dialogs stay in the artefact folder.

    desktop_e2e.py --program skarvel --decoder skarvel-decode --res res/ --artefacts DIR
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

from PIL import Image

STEP = 0.4  # between two user actions, as a person would leave
PANEL_LINES = 6
RED, YELLOW, BLUE, GREY, BLACK = (255, 0, 0), (255, 255, 0), (0, 0, 255), (128, 128, 128), (0, 0, 0)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# ---------------------------------------------------------------- fixtures

def write_bmp(path, width, height, colour_of_row):
    row_size = (width * 3 + 3) & ~3
    rows = []
    for y in reversed(range(height)):
        r, g, b = colour_of_row(y)
        row = bytes((b, g, r)) * width
        rows.append(row + b"\0" * (row_size - len(row)))
    pixels = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def make_inputs(folder):
    os.makedirs(folder)
    # Top half red, bottom half yellow: shows which way up things are.
    write_bmp(os.path.join(folder, "a_red.bmp"), 200, 100, lambda y: RED if y < 50 else YELLOW)
    write_bmp(os.path.join(folder, "b_blue.bmp"), 100, 300, lambda y: BLUE)
    write_bmp(os.path.join(folder, "c_grey.bmp"), 64, 64, lambda y: GREY)
    # A bitmap header over junk: it must not take the program down.
    with open(os.path.join(folder, "z_broken.bmp"), "wb") as f:
        f.write(b"BM" + struct.pack("<I", 9999) + bytes(range(7, 250, 3)) * 3)
    # Another format, hidden by the bitmap filter.
    with open(os.path.join(folder, "d_hidden.png"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")


def write_settings(path, open_folder, open_index, preview_disabled, save_index, quality):
    data = struct.pack("<I", len(open_folder)) + open_folder.encode() + struct.pack("<i", open_index)
    data += b"vrai" if preview_disabled else b"faux"
    data += struct.pack("<ii", save_index, quality)
    with open(path, "wb") as f:
        f.write(data)


# ------------------------------------------------------------------- X side

def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.split()


def wait_for(what, condition, limit=30.0):
    """Polls until the condition holds; the limit only guards against a hang."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    raise Failure("never happened: " + what)


def window_named(title):
    # Only a mapped window can take the focus: one found before the window
    # manager has shown it makes X refuse the focus with BadMatch.
    return wait_for("a window titled " + title,
                    lambda: (xdotool("search", "--onlyvisible", "--name", title) or [None])[0])


def focus(window):
    def focused():
        try:
            subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True, timeout=10)
            done = subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True, timeout=10)
        except subprocess.TimeoutExpired:
            return False
        return done.returncode == 0
    wait_for("the focus on window " + window, focused)
    time.sleep(STEP)


def keys(*names):
    for name in names:
        subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)
        time.sleep(STEP)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)
    time.sleep(STEP)


def screenshot(path=None):
    target = path or os.path.join(tempfile.gettempdir(), "skarvel-shot-%d.png" % os.getpid())
    subprocess.run(["import", "-window", "root", target], check=True)
    image = Image.open(target).convert("RGB")
    image.load()
    return image


# ------------------------------------------------------- pane and panel

class Screen:
    """Where the pane and the panel are, found from the title picture."""

    def __init__(self, title_picture):
        self.title = title_picture
        self.samples = [((x * 37) % 256, (y * 53) % 256) for x in range(16) for y in range(16)]
        self.pane = None
        self.panel = None

    def shows_title(self, shot):
        return self.matches(shot, self.title, self.pane)

    def matches(self, shot, picture, origin):
        px, py = origin
        for x, y in self.samples:
            a = shot.getpixel((px + x, py + y))
            b = picture.getpixel((x, y))
            if max(abs(a[i] - b[i]) for i in range(3)) > 12:
                return False
        return True

    def locate(self, shot):
        width, height = shot.size
        first = self.title.getpixel((0, 0))
        pixels = shot.load()
        for py in range(height - 256):
            for px in range(width - 256):
                if pixels[px, py] == first and self.matches(shot, self.title, (px, py)):
                    self.pane = (px, py)
                    self.panel = self.find_panel(shot)
                    return True
        return False

    def find_panel(self, shot):
        px, py = self.pane
        y = py + 2
        x = px + 260
        while x < shot.size[0] and shot.getpixel((x, y)) != BLACK:
            x += 1
        left = x
        while x < shot.size[0] and shot.getpixel((x, y)) == BLACK:
            x += 1
        check(x - left > 200, "no information panel beside the pane")
        return (left, py, x - left)

    def pane_pixel(self, shot, x, y):
        return shot.getpixel((self.pane[0] + x, self.pane[1] + y))

    def line_ink(self, shot, line):
        """Light grey text pixels in one of the panel's six lines."""
        left, top, width = self.panel
        count = 0
        signature = []
        for y in range(top + 5 + 20 * line, top + 5 + 20 * line + 19):
            for x in range(left + 2, left + width - 2):
                r, g, b = shot.getpixel((x, y))
                if r == g == b and r >= 64:
                    count += 1
                    signature.append((x - left, y - top))
        return count, tuple(signature)

    def lines_with_text(self, shot):
        return [line for line in range(PANEL_LINES) if self.line_ink(shot, line)[0] > 0]


def near(a, b, tolerance=6):
    return max(abs(a[i] - b[i]) for i in range(3)) <= tolerance


def spans_like(actual, expected, slack=1):
    """Edges may blend over one pixel where the picture is scaled."""
    return actual is not None and all(abs(a - e) <= slack for a, e in zip(actual, expected))


def span(screen, shot, colour, horizontal, at):
    """First and last pane coordinate along a row or column with the colour."""
    hits = [i for i in range(256)
            if near(screen.pane_pixel(shot, i, at) if horizontal else screen.pane_pixel(shot, at, i), colour)]
    return (hits[0], hits[-1]) if hits else None


# --------------------------------------------------------------- the run

def run(args):
    scratch = tempfile.mkdtemp(prefix="skarvel-desktop-")
    inputs = os.path.join(scratch, "in")
    outputs = os.path.join(scratch, "out")
    program_dir = os.path.join(scratch, "prog")
    start_dir = os.path.join(scratch, "run")
    for folder in (outputs, program_dir, start_dir):
        os.makedirs(folder)
    make_inputs(inputs)
    program = os.path.join(program_dir, "skarvel")
    shutil.copy(args.program, program)
    shutil.copy(args.decoder, os.path.join(program_dir, "skarvel-decode"))
    data_file = os.path.join(program_dir, "Skarv.dat")
    # Last time: bitmaps from the input folder, PNG output, quality 79.
    write_settings(data_file, inputs, 1, False, 4, 79)
    os.makedirs(args.artefacts, exist_ok=True)

    title = Image.open(os.path.join(args.res, "title-112.bmp")).convert("RGB")
    no_preview = Image.open(os.path.join(args.res, "no-preview-110.bmp")).convert("RGB")
    screen = Screen(title)
    stderr_path = os.path.join(scratch, "stderr.txt")
    process = subprocess.Popen([program], cwd=start_dir, stdout=subprocess.DEVNULL, stderr=open(stderr_path, "w"))
    try:
        work_open_dialog(screen, no_preview, args.artefacts, process)
        work_save_dialog(outputs, args.artefacts)
        status = process.wait(timeout=120)
    except BaseException:
        screenshot(os.path.join(args.artefacts, "failure.png"))
        process.kill()
        process.wait()
        raise
    finally:
        shutil.copy(stderr_path, os.path.join(args.artefacts, "skarvel-stderr.txt"))
        if os.path.exists(os.path.join(start_dir, "Skarv.xml")):
            shutil.copy(os.path.join(start_dir, "Skarv.xml"), os.path.join(args.artefacts, "Skarv.xml"))
    check(status == 0, "skarvel ended with status %d" % status)
    check_outputs(outputs)
    check_log(os.path.join(start_dir, "Skarv.xml"), args.sound_fails)
    check_settings(data_file, inputs)
    shutil.rmtree(scratch)


def work_open_dialog(screen, no_preview, artefacts, process):
    window = window_named("Select the file.s. you wish to convert")
    focus(window)
    shot = wait_for("the title picture in the pane", lambda: screen.locate(screenshot()) and screenshot())
    check(screen.lines_with_text(shot) == [], "the panel starts empty")

    # The last file is malformed: the no-preview picture, an empty panel,
    # and the program carries on.
    # The folder may still be loading: End is pressed again until it lands.
    def no_preview_after_end():
        keys("End")
        shot = screenshot()
        return screen.matches(shot, no_preview, screen.pane) and shot

    shot = wait_for("the no-preview picture", no_preview_after_end)
    check(screen.lines_with_text(shot) == [], "no facts for a file that cannot be previewed")
    check(process.poll() is None, "the malformed file took the program down")

    # The first file: 200 x 100 is drawn 256 x 128 at y = 64, upright.
    keys("Home")
    shot = wait_for("the red and yellow picture", lambda: (lambda s: near(screen.pane_pixel(s, 128, 80), RED) and s)(
        screenshot()))
    check(spans_like(span(screen, shot, RED, False, 128), (64, 127)), "red rows %s" % (span(screen, shot, RED, False, 128),))
    check(spans_like(span(screen, shot, YELLOW, False, 128), (128, 191)),
          "yellow rows %s" % (span(screen, shot, YELLOW, False, 128),))
    check(near(screen.pane_pixel(shot, 128, 20), BLACK) and near(screen.pane_pixel(shot, 128, 235), BLACK),
          "black above and below the picture")
    check(screen.lines_with_text(shot) == [0, 1, 2, 3, 4], "five lines of facts for a bitmap without mip-maps")
    red_size_line = screen.line_ink(shot, 0)[1]
    shot.save(os.path.join(artefacts, "open-dialog-preview-red.png"))

    # The second: 100 x 300 is drawn 85 x 256 at x = 85.
    keys("Down")
    shot = wait_for("the blue picture", lambda: (lambda s: near(screen.pane_pixel(s, 128, 128), BLUE) and s)(
        screenshot()))
    check(spans_like(span(screen, shot, BLUE, True, 128), (85, 169)),
          "blue columns %s" % (span(screen, shot, BLUE, True, 128),))
    check(screen.lines_with_text(shot) == [0, 1, 2, 3, 4], "five lines of facts")
    check(screen.line_ink(shot, 0)[1] != red_size_line, "the size line follows the selected file")
    shot.save(os.path.join(artefacts, "open-dialog-preview-blue.png"))

    # The toggle: title picture and the single note; selections are ignored.
    keys("alt+p")
    shot = wait_for("the preview switched off", lambda: (lambda s: screen.shows_title(s) and s)(screenshot()))
    check(screen.lines_with_text(shot) == [0], "only the note is shown while the preview is off")
    note = screen.line_ink(shot, 0)[1]
    shot.save(os.path.join(artefacts, "open-dialog-preview-disabled.png"))
    keys("Down")
    shot = screenshot()
    check(screen.shows_title(shot) and screen.line_ink(shot, 0)[1] == note, "a selection changed the pane while off")
    keys("alt+p")
    shot = wait_for("the preview switched on", lambda: (lambda s: screen.lines_with_text(s) == [] and s)(screenshot()))
    check(screen.shows_title(shot), "the title picture stays until the next selection")

    # Three files; the last one selected is previewed.
    keys("Home", "shift+Down", "shift+Down")
    shot = wait_for("the grey picture", lambda: (lambda s: near(screen.pane_pixel(s, 128, 128), GREY) and s)(
        screenshot()))
    for x, y in ((0, 0), (255, 0), (0, 255), (255, 255)):
        check(near(screen.pane_pixel(shot, x, y), GREY), "a square picture fills the pane")
    shot.save(os.path.join(artefacts, "open-dialog.png"))
    keys("Return")


def work_save_dialog(outputs, artefacts):
    window = window_named("Choose the destination folder and the output file format")
    focus(window)
    screenshot(os.path.join(artefacts, "save-dialog.png"))
    # From the name box back to the file type list, then three types up:
    # from Portable Network Graphics to Windows or OS/2 Bitmap.
    keys("shift+Tab", "shift+Tab", "shift+Tab", "Up", "Up", "Up")
    keys("alt+n", "ctrl+a")
    type_text(os.path.join(outputs, "UNUSED FIELD"))
    screenshot(os.path.join(artefacts, "save-dialog-confirming.png"))
    keys("Return")


def check_outputs(outputs):
    names = sorted(os.listdir(outputs))
    check(names == ["a_red.bmp", "b_blue.bmp", "c_grey.bmp"], "outputs %s" % names)
    expected = {"a_red.bmp": (200, 100), "b_blue.bmp": (100, 300), "c_grey.bmp": (64, 64)}
    for name, size in expected.items():
        image = Image.open(os.path.join(outputs, name)).convert("RGB")
        check(image.size == size, "%s is %s" % (name, image.size))
    red = Image.open(os.path.join(outputs, "a_red.bmp")).convert("RGB")
    check(red.getpixel((10, 10)) == RED and red.getpixel((10, 90)) == YELLOW, "a_red.bmp upright, colours kept")
    check(Image.open(os.path.join(outputs, "b_blue.bmp")).convert("RGB").getpixel((50, 150)) == BLUE, "blue kept")
    check(Image.open(os.path.join(outputs, "c_grey.bmp")).convert("RGB").getpixel((3, 60)) == GREY, "grey kept")


def check_log(log_path, sound_fails):
    if shutil.which("xmllint"):
        lint = subprocess.run(["xmllint", "--noout", log_path], capture_output=True, text=True)
        check(lint.returncode == 0, "the log is not well-formed: " + lint.stderr)
    text = open(log_path, encoding="latin-1").read()
    in_order = [
        '"Open" dialog settings initialized',
        'Selected input file format saved: ".bmp"',
        "Number of files to convert: 3",
        '"Save As" dialog settings initialized',
        'Selected output file format saved: ".bmp"',
        "Requested conversions accomplished (3)",
        "Shutdown complete",
        "Program termination.",
    ]
    position = 0
    for entry in in_order:
        found = text.find(entry, position)
        check(found >= 0, "log entry missing or out of order: " + entry)
        position = found
    unable = 'Unable to play the sound associated to this system event: "SystemExclamation"'
    if sound_fails:
        # The one failure of the run: its entry, with its line, and the run
        # still ends normally.
        check(text.count("<CriticalEvent>") == 1 and unable in text, "no entry for the sound that could not play")
        check("<SourceLine>line 1138</SourceLine>" in text, "the sound entry's line")
        check(text.find(unable) < text.find("Shutdown complete"), "the sound entry comes before the shutdown")
    else:
        check("Unable to play" not in text, "the sound did not play")
        check("CriticalEvent" not in text, "a failure was logged")


def check_settings(data_file, inputs):
    data = open(data_file, "rb").read()
    folder = inputs.encode()
    expected = struct.pack("<I", len(folder)) + folder + struct.pack("<i", 1) + b"faux" + struct.pack("<ii", 1, 79)
    check(data == expected, "Skarv.dat holds %r" % data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--decoder", required=True)
    parser.add_argument("--res", required=True)
    parser.add_argument("--artefacts", required=True)
    parser.add_argument("--sound-fails", action="store_true", help="the sound device is missing on purpose")
    args = parser.parse_args()
    try:
        run(args)
    except Failure as failure:
        print("FAILED:", failure, file=sys.stderr)
        return 1
    print("desktop end-to-end run passed; screenshots in", args.artefacts)
    return 0


if __name__ == "__main__":
    sys.exit(main())
