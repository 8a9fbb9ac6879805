#!/usr/bin/python3
"""Rebuilds the fuzzing seeds: small real DDS, BMP and PSD files from
ImageMagick, Pillow, our own writer's samples and hand-set headers of the
other layouts and formats. Run from this folder; the output is committed."""

import os
import random
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "dds_reader"))
import dds_writer as w  # noqa: E402
from PIL import Image  # noqa: E402

random.seed(7)
seeds = "seeds"
os.makedirs(seeds, exist_ok=True)


def noise(count):
    return bytes(random.getrandbits(8) for _ in range(count))


def magick(name, compression, size="8x8", mipmaps=0):
    subprocess.run(["convert", "-size", size, "plasma:red-blue", "-alpha", "set", "-channel", "A", "-fx", "i/w",
                    "+channel", "-define", "dds:compression=" + compression, "-define",
                    "dds:mipmaps=%d" % mipmaps, os.path.join(seeds, name)], check=True)


magick("magick-dxt1-mips.dds", "dxt1", "8x8", 3)
magick("magick-dxt3.dds", "dxt3", "5x7")
magick("magick-dxt5.dds", "dxt5", "8x4")
magick("magick-none.dds", "none", "3x3")
Image.new("RGBA", (4, 3), (10, 200, 30, 128)).save(os.path.join(seeds, "pillow-rgba.dds"))
shutil.copy("../../samples/translucent-dds.dds", os.path.join(seeds, "skarvel-dxt3.dds"))

w.write(os.path.join(seeds, "dx10-bc7.dds"), w.dx10_header(8, 8, 98, mip_count=2), noise(4 * 16 + 16))
w.write(os.path.join(seeds, "dx10-bc6h.dds"), w.dx10_header(4, 8, 95), noise(2 * 16))
w.write(os.path.join(seeds, "dx10-bc6h-signed.dds"), w.dx10_header(4, 4, 96), noise(16))
w.write(os.path.join(seeds, "dx10-bc5-array.dds"), w.dx10_header(4, 4, 83, array_size=3), noise(3 * 16))
w.write(os.path.join(seeds, "dx10-cube-rgba.dds"), w.dx10_header(2, 2, 28, misc=w.DX10_CUBE), noise(6 * 16))
w.write(os.path.join(seeds, "dx10-volume-half.dds"), w.dx10_header(2, 2, 10, dimension=4, depth=2), noise(64))
w.write(os.path.join(seeds, "dx10-r10g10b10a2.dds"), w.dx10_header(3, 2, 24), noise(24))
w.write(os.path.join(seeds, "ati1.dds"), w.header(4, 4, fourcc=b"ATI1"), noise(8))
w.write(os.path.join(seeds, "ati2.dds"), w.header(8, 4, fourcc=b"ATI2"), noise(32))
w.write(os.path.join(seeds, "bc4s.dds"), w.header(4, 4, fourcc=b"BC4S"), noise(8))
w.write(os.path.join(seeds, "dxt2.dds"), w.header(4, 4, fourcc=b"DXT2"), noise(16))
w.write(os.path.join(seeds, "rxgb.dds"), w.header(4, 4, fourcc=b"RXGB"), noise(16))
w.write(os.path.join(seeds, "half-d3d9.dds"), w.header(2, 2, fourcc=b"q\0\0\0"), noise(32))
w.write(os.path.join(seeds, "r5g6b5.dds"), w.header(3, 3, pf_flags=w.DDPF_RGB, bit_count=16,
                                                    masks=(0xF800, 0x7E0, 0x1F, 0)), noise(18))
w.write(os.path.join(seeds, "a8l8.dds"), w.header(2, 2, pf_flags=w.DDPF_LUMINANCE | w.DDPF_ALPHAPIXELS,
                                                  bit_count=16, masks=(0xFF, 0, 0, 0xFF00)), noise(8))
w.write(os.path.join(seeds, "cube-x8r8g8b8.dds"),
        w.header(2, 2, pf_flags=w.DDPF_RGB, bit_count=32, masks=(0xFF0000, 0xFF00, 0xFF, 0),
                 caps2=w.CUBE_ALL_FACES), noise(6 * 16))
w.write(os.path.join(seeds, "volume-a8.dds"),
        w.header(2, 2, pf_flags=w.DDPF_ALPHA, bit_count=8, masks=(0, 0, 0, 0xFF), depth=3, caps2=w.VOLUME),
        noise(12))


def magick_other(name, *arguments):
    subprocess.run(["convert", "-size", "8x6", "plasma:gold-navy", *arguments, os.path.join(seeds, name)],
                   check=True)


magick_other("magick-v5-24.bmp")
magick_other("magick-v4-24.bmp", "-define", "bmp:format=bmp4")
magick_other("magick-v5-32-alpha.bmp", "-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel")
magick_other("magick-v5-565.bmp", "-define", "bmp:subtype=RGB565")
magick_other("magick-v5-rle8.bmp", "-colors", "6", "-type", "Palette")
magick_other("magick-layers.psd", "(", "+clone", "-negate", ")")
magick_other("magick-16bit.psd", "-depth", "16")
magick_other("magick-grey.psd", "-type", "Grayscale", "-depth", "8")
magick_other("magick-cmyk.psd", "-colorspace", "CMYK", "-depth", "8")
magick_other("magick-raw.psd", "-depth", "8", "-compress", "None")
