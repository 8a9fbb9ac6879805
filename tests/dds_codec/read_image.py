#!/usr/bin/env python3
"""Decodes an image with Pillow, as a user's own tools would, and writes its
pixels as raw RGBA. Prints the width, height and mode Pillow reports."""
import sys

from PIL import Image


def main():
    source, raw_out = sys.argv[1], sys.argv[2]
    with Image.open(source) as image:
        image.load()
        print(image.size[0], image.size[1], image.mode)
        with open(raw_out, "wb") as out:
            out.write(image.convert("RGBA").tobytes())


if __name__ == "__main__":
    main()
