"""Decodes a picture file with Pillow, as a user's own tools would, and
writes its pixels as raw RGBA bytes, rows top first.

  pillow_rgba.py FILE OUT   prints "WIDTH HEIGHT" and writes OUT
"""
import sys

from PIL import Image


def main(source, target):
    with Image.open(source) as image:
        rgba = image.convert("RGBA")
        with open(target, "wb") as out:
            out.write(rgba.tobytes())
        print(rgba.size[0], rgba.size[1])


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
