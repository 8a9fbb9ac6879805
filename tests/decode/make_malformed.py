#!/usr/bin/python3
"""Writes the hand-made malformed fixtures: headers that claim huge sizes,
sizes whose 32-bit product wraps, and run-length data that runs past the
picture. Files that the fuzzer (fuzz_malformed.py) found are committed as
they were found; these are rebuilt from the samples by this script.

  make_malformed.py SAMPLES_DIR OUT_DIR
"""
import os
import struct
import sys
import zlib


def tga(width, height, bits, image_type, body, descriptor=0x20):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, image_type, 0, 0, 0, 0, 0, width, height, bits, descriptor)
    return header + body


def bmp(width, height, bits, compression, palette, body):
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(body), 2835, 2835,
                       len(palette) // 4, 0)
    offset = 14 + len(info) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(body), 0, 0, offset) + info + palette + body


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, rows):
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", zlib.compress(rows)) +
            png_chunk(b"IEND", b""))


def jpeg_with_size(jpeg, width, height):
    data = bytearray(jpeg)
    at = 2
    while at < len(data):
        marker, length = data[at + 1], struct.unpack(">H", data[at + 2 : at + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            data[at + 5 : at + 9] = struct.pack(">HH", height, width)
            return bytes(data)
        at += 2 + length
    raise ValueError("no frame header")


def psd(width, height, channels, body):
    header = b"8BPS" + struct.pack(">H6xHIIHH", 1, channels, height, width, 8, 3)
    return header + struct.pack(">III", 0, 0, 0) + struct.pack(">H", 0) + body


def dds(width, height, fourcc, body):
    pixel_format = struct.pack("<II4sIIIII", 32, 0x4, fourcc, 0, 0, 0, 0, 0)
    header = struct.pack("<IIIIIII44x", 124, 0x1007, height, width, 0, 0, 0) + pixel_format
    header += struct.pack("<IIII4x", 0x1000, 0, 0, 0)
    return b"DDS " + header + body


def main():
    samples, out = sys.argv[1:3]
    os.makedirs(out, exist_ok=True)
    jpeg = open(os.path.join(samples, "quadrants-jpg.jpg"), "rb").read()
    tga_rows = open(os.path.join(samples, "quadrants-tga.tga"), "rb").read()
    files = {
        "tga-huge-dimensions.tga": tga(65535, 65535, 32, 2, bytes(64)),
        "tga-cut-rows.tga": tga_rows[: len(tga_rows) // 2],
        "jpg-cut-scan.jpg": jpeg[: len(jpeg) // 2],
        "bmp-size-wraps.bmp": bmp(46341, 46341, 32, 0, b"", bytes(256)),
        "bmp-huge-dimensions.bmp": bmp(30000, 30000, 24, 0, b"", bytes(256)),
        "jpg-size-wraps.jpg": jpeg_with_size(jpeg, 65535, 21846),
        "jpg-huge-dimensions.jpg": jpeg_with_size(jpeg, 30000, 30000),
        "png-huge-dimensions.png": png(100000, 100000, bytes(64)),
        "psd-huge-dimensions.psd": psd(30000, 30000, 4, bytes(64)),
        "dds-huge-dimensions.dds": dds(65536, 65536, b"DXT5", bytes(64)),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
