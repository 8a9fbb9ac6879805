#!/usr/bin/env python3
"""Draws the desktop icon at the sizes desktops ask for, from the 32 x 32
picture: each pixel becomes a square block, so the drawing stays sharp.

    make_icons.py SOURCE.png OUT_DIR SIZE...   (writes OUT_DIR/SIZE.png)
"""
import os
import sys

from PIL import Image


def main(argv):
    source, out_dir, sizes = argv[1], argv[2], [int(s) for s in argv[3:]]
    picture = Image.open(source).convert("RGBA")
    os.makedirs(out_dir, exist_ok=True)
    for size in sizes:
        icon = picture.resize((size, size), Image.NEAREST)
        icon.save(os.path.join(out_dir, "%d.png" % size), optimize=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
