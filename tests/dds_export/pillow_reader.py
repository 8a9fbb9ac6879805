"""Reads image files with Pillow, as a user's own tools would.

  size FILE                 prints "WIDTH HEIGHT MODE"
  pixels FILE X,Y [X,Y...]  prints "R G B A" for each point, one per line
  psnr FILE_A FILE_B        prints the PSNR of B against A over R, G and B in dB
"""
import math
import sys

from PIL import Image


def open_rgba(path):
    image = Image.open(path)
    image.load()
    return image, image.convert("RGBA")


def main(args):
    command = args[0]
    if command == "size":
        image, _ = open_rgba(args[1])
        print(image.size[0], image.size[1], image.mode)
    elif command == "pixels":
        _, rgba = open_rgba(args[1])
        for point in args[2:]:
            x, y = (int(v) for v in point.split(","))
            print(*rgba.getpixel((x, y)))
    elif command == "psnr":
        _, a = open_rgba(args[1])
        _, b = open_rgba(args[2])
        if a.size != b.size:
            print("size differs", file=sys.stderr)
            return 2
        total = 0
        count = 0
        for pa, pb in zip(a.getdata(), b.getdata()):
            for c in range(3):
                total += (pa[c] - pb[c]) ** 2
                count += 1
        mse = total / count
        print("inf" if mse == 0 else "%.3f" % (10 * math.log10(255 * 255 / mse)))
    else:
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
