#!/usr/bin/python3
"""Decoding speed of our DDS reader against Pillow's decoder on the same
files: BC1 (from ImageMagick) and BC7 (blocks of every mode) at 2048x2048.
Prints the median of several decodes of each and the ratio; not a test.
   dds_read_bench.py PATH/TO/dds_read_bench [RUNS]"""

import os
import random
import statistics
import struct
import subprocess
import sys
import tempfile
import time

from PIL import Image

SIDE = 2048


def dx10_bc7(path, rng):
    blocks = bytearray(rng.getrandbits(8) for _ in range((SIDE // 4) ** 2 * 16))
    for b in range(0, len(blocks), 16):
        blocks[b] |= 1 << rng.randrange(8)  # no reserved-mode blocks
    head = b"DDS " + struct.pack("<7I44x", 124, 0x1007, SIDE, SIDE, 0, 0, 0)
    head += struct.pack("<II4sI4I", 32, 4, b"DX10", 0, 0, 0, 0, 0) + struct.pack("<5I", 0x1000, 0, 0, 0, 0)
    head += struct.pack("<5I", 98, 3, 0, 1, 0)
    with open(path, "wb") as out:
        out.write(head + bytes(blocks))


def pillow_median(path, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        with Image.open(path) as picture:
            picture.load()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    program = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    rng = random.Random(11)
    with tempfile.TemporaryDirectory() as scratch:
        bc1 = os.path.join(scratch, "bc1.dds")
        subprocess.run(["convert", "-size", "%dx%d" % (SIDE, SIDE), "-seed", "3", "plasma:", "-define",
                        "dds:compression=dxt1", "-define", "dds:mipmaps=0", bc1], check=True)
        bc7 = os.path.join(scratch, "bc7.dds")
        dx10_bc7(bc7, rng)
        print("DDS decoding, %dx%d, median of %d runs" % (SIDE, SIDE, runs))
        print("%-6s %14s %14s %8s" % ("format", "ours MPix/s", "Pillow MPix/s", "ratio"))
        for name, path in (("BC1", bc1), ("BC7", bc7)):
            ours_seconds, megapixels = map(float, subprocess.run(
                [program, path, str(runs)], check=True, capture_output=True, text=True).stdout.split())
            pillow_seconds = pillow_median(path, runs)
            ours, theirs = megapixels / ours_seconds, megapixels / pillow_seconds
            print("%-6s %14.1f %14.1f %7.2fx" % (name, ours, theirs, ours / theirs))


if __name__ == "__main__":
    main()
