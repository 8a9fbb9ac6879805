#!/usr/bin/python3
"""Makes the bundled sample images: a few small files of each of the six formats.

Pillow writes BMP, JPEG, PNG and TGA; ImageMagick writes PSD and DDS (Pillow
writes neither). Every picture is drawn here, so the folder can be rebuilt
from nothing:  /usr/bin/python3 samples/make_samples.py [FOLDER]

The quadrant pictures have a known layout that tests read back:
red at the top left, green at the top right, blue at the bottom left,
white at the bottom right. Files are named STEM-FORMAT.FORMAT.
"""
import os
import subprocess
import sys
import tempfile

from PIL import Image

QUADRANT_COLOURS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]


def quadrants(width, height, alpha=None):
    mode = "RGBA" if alpha is not None else "RGB"
    image = Image.new(mode, (width, height))
    pixels = image.load()
    for y in range(height):
        for x in range(width):
            colour = QUADRANT_COLOURS[(2 if y >= height // 2 else 0) + (1 if x >= width // 2 else 0)]
            pixels[x, y] = colour + ((alpha(x, y),) if alpha else ())
    return image


def gradient(width, height):
    image = Image.new("RGB", (width, height))
    pixels = image.load()
    for y in range(height):
        for x in range(width):
            pixels[x, y] = (x * 255 // (width - 1), y * 255 // (height - 1), (x + y) * 255 // (width + height - 2))
    return image


def magick(source, target, *options):
    subprocess.run(["convert", source, *options, target], check=True)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(folder, exist_ok=True)

    def out(name):
        # Each stem names its format too, so that all samples convert into
        # one folder without two of them writing the same output file.
        stem, extension = os.path.splitext(name)
        return os.path.join(folder, f"{stem}-{extension[1:]}{extension}")

    square = quadrants(64, 64)
    odd = gradient(90, 70)  # sides no DXT block fits: 32-bit DDS without a chain
    translucent = quadrants(32, 32, alpha=lambda x, y: 255 - 8 * y)

    square.save(out("quadrants.bmp"))
    square.save(out("quadrants.png"))
    square.save(out("quadrants.tga"))
    square.save(out("quadrants.jpg"), quality=95)
    odd.save(out("gradient.bmp"))
    odd.save(out("gradient.jpg"), quality=90)
    odd.save(out("gradient.png"))
    odd.save(out("gradient.tga"), compression="tga_rle")
    # One channel and a palette: every format but DDS takes them (the DDS
    # export wants 3 or 4 bytes a pixel), so they live apart from the rest.
    special = os.path.join(folder, "special")
    os.makedirs(special, exist_ok=True)
    odd.convert("P", palette=Image.ADAPTIVE, colors=16).save(os.path.join(special, "gradient-16-colours-png.png"))
    odd.convert("L").save(os.path.join(special, "gradient-grey-jpg.jpg"), quality=90)
    translucent.save(out("translucent.png"))
    translucent.save(out("translucent.tga"))

    with tempfile.TemporaryDirectory() as scratch:
        square_png = os.path.join(scratch, "square.png")
        odd_png = os.path.join(scratch, "odd.png")
        translucent_png = os.path.join(scratch, "translucent.png")
        square.save(square_png)
        odd.save(odd_png)
        translucent.save(translucent_png)
        magick(square_png, out("quadrants.psd"))
        magick(odd_png, out("gradient.psd"))
        magick(translucent_png, out("translucent.psd"))
        magick(square_png, out("quadrants.dds"), "-define", "dds:compression=dxt5")
        magick(odd_png, out("gradient.dds"), "-define", "dds:compression=none", "-define", "dds:mipmaps=0")
        magick(translucent_png, out("translucent.dds"), "-define", "dds:compression=dxt5")


if __name__ == "__main__":
    main()
