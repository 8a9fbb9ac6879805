"""Writes DDS files of any header, layout and pixel format for the tests:
the header fields are set directly, the pixel data is given as bytes."""

import struct

DDPF_ALPHAPIXELS = 0x1
DDPF_ALPHA = 0x2
DDPF_FOURCC = 0x4
DDPF_RGB = 0x40
DDPF_LUMINANCE = 0x20000
DDPF_BUMPDUDV = 0x80000
CUBE_ALL_FACES = 0x200 | 0xFC00
VOLUME = 0x200000
DX10_CUBE = 0x4


def header(width, height, *, fourcc=b"", pf_flags=0, bit_count=0, masks=(0, 0, 0, 0),
           mip_count=0, depth=0, caps2=0):
    flags = 0x1007 | (0x20000 if mip_count else 0) | (0x800000 if depth else 0)
    if fourcc:
        pf_flags |= DDPF_FOURCC
    pixel_format = struct.pack("<II4sI4I", 32, pf_flags, fourcc.ljust(4, b"\0"), bit_count, *masks)
    caps = 0x1000 | (0x400008 if mip_count > 1 else 0) | (0x8 if caps2 else 0)
    body = struct.pack("<7I44x", 124, flags, height, width, 0, depth, mip_count)
    return b"DDS " + body + pixel_format + struct.pack("<5I", caps, caps2, 0, 0, 0)


def dx10_header(width, height, dxgi, *, dimension=3, misc=0, array_size=1, mip_count=0, depth=0):
    return header(width, height, fourcc=b"DX10", mip_count=mip_count, depth=depth) + struct.pack(
        "<5I", dxgi, dimension, misc, array_size, 0)


def blocks(width, height):
    return ((width + 3) // 4) * ((height + 3) // 4)


def write(path, head, data):
    with open(path, "wb") as out:
        out.write(head + data)
