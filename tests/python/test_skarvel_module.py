"""The Python module against Pillow and NumPy: blocks, DDS files, reading, errors."""
import io
import os

import numpy
import pytest
from PIL import Image

import skarvel


def photo_like(height, width, channels, seed=7):
    """Smooth gradients with noise: blocks that every encoder must work at, yet none codes exactly."""
    rng = numpy.random.default_rng(seed)
    y, x = numpy.mgrid[0:height, 0:width]
    planes = [(x * 255 // max(width - 1, 1)), (y * 255 // max(height - 1, 1)), ((x + y) * 3) % 256, 255 - (x * y) % 200]
    pixels = numpy.stack(planes[:channels], axis=-1).astype(numpy.int32)
    pixels += rng.integers(-12, 13, pixels.shape)
    return numpy.clip(pixels, 0, 255).astype(numpy.uint8)


def dds_payload(dds):
    return dds[148:] if skarvel.info(dds)["dx10_header"] else dds[128:]


def pillow_pixels(data, mode):
    with Image.open(io.BytesIO(data)) as picture:
        return numpy.asarray(picture.convert(mode))


# (our name, the DDS format, Pillow's mode to compare in, channels given)
BLOCK_FORMATS = [("bc1", "dxt1", "RGB", 3), ("bc3", "dxt5", "RGBA", 4), ("bc5", "bc5", "RGB", 3),
                 ("bc7", "bc7", "RGBA", 4), ("bc7", "bc7", "RGB", 3)]


@pytest.mark.parametrize("block_format,dds_format,mode,channels", BLOCK_FORMATS)
@pytest.mark.parametrize("effort", ["fast", "normal"])
def test_blocks_are_the_dds_top_level_and_decode_as_pillow_reads_them(block_format, dds_format, mode, channels,
                                                                       effort):
    pixels = photo_like(40, 56, channels)
    blocks = skarvel.encode(pixels, block_format, effort=effort)
    dds = skarvel.dds_bytes(pixels, format=dds_format, mips=1, dither=False, effort=effort)
    assert blocks == dds_payload(dds)

    decoded = skarvel.decode(blocks, block_format, 56, 40)
    pillow = pillow_pixels(dds, mode)
    ours = decoded if decoded.shape[-1] == pillow.shape[-1] else decoded[..., :3]
    if block_format == "bc5":
        # Pillow reads BC5's two channels into red and green and leaves blue 0, as we do.
        assert not ours[..., 2].any()
    # Pillow 9 truncates the thirds and sevenths of BC1-BC5 palettes where Direct3D rounds them; BC7's weights agree.
    tolerance = 0 if block_format == "bc7" else 1
    assert numpy.abs(ours.astype(int) - pillow.astype(int)).max() <= tolerance
    # A real encoding, not a constant: close to the source.
    error = numpy.abs(ours[..., :2].astype(int) - pixels[..., :2].astype(int)).mean()
    assert error < 8


def test_encoding_is_the_same_on_one_thread_and_on_every_core():
    pixels = photo_like(64, 64, 4)
    assert skarvel.encode(pixels, "bc7", threads=1) == skarvel.encode(pixels, "bc7")


def test_deep_samples_are_encoded_as_their_8_bit_rounding():
    pixels = photo_like(16, 16, 3)
    for deep in (pixels.astype(numpy.uint16) * 257, pixels.astype(numpy.float32) / 255):
        assert skarvel.encode(deep, "bc7") == skarvel.encode(pixels, "bc7")


def test_grey_and_grey_alpha_arrays_are_spread_as_pictures():
    grey = photo_like(16, 16, 1)[..., 0]
    as_rgb = numpy.repeat(grey[..., None], 3, axis=-1)
    assert skarvel.encode(grey, "bc1") == skarvel.encode(as_rgb, "bc1")


def saved(picture, kind, **options):
    buffer = io.BytesIO()
    picture.save(buffer, kind, **options)
    return buffer.getvalue()


# (Pillow picture, format, dtype read back)
def pictures_to_read():
    rgba = Image.fromarray(photo_like(20, 30, 4), "RGBA")
    rgb = rgba.convert("RGB")
    grey = rgba.convert("L")
    grey16 = Image.fromarray((numpy.arange(600, dtype=numpy.uint16).reshape(20, 30) * 97).astype(numpy.uint16))
    return [(rgba, "PNG", {}), (rgb, "PNG", {}), (grey, "PNG", {}), (rgb.quantize(17), "PNG", {}),
            (grey16, "PNG", {}), (rgb, "BMP", {}), (rgba, "TGA", {}), (rgba, "TGA", {"compression": "tga_rle"}),
            (grey, "TGA", {}), (rgb, "JPEG", {"quality": 90})]


@pytest.mark.parametrize("picture,kind,options", pictures_to_read(), ids=lambda value: str(value)[:40])
def test_read_gives_what_pillow_reads(picture, kind, options, tmp_path):
    data = saved(picture, kind, **options)
    path = tmp_path / f"picture.{kind.lower()}"
    path.write_bytes(data)
    expected_mode = {"P": "RGB", "I;16": "I;16"}.get(picture.mode, picture.mode)
    with Image.open(path) as reference:
        expected = numpy.asarray(reference.convert(expected_mode) if expected_mode != "I;16" else reference)

    for source in (path, str(path), data):
        pixels, facts = skarvel.read(source)
        assert facts["type"] == kind.replace("JPEG", "JPEG")
        assert (facts["width"], facts["height"]) == (30, 20)
        numpy.testing.assert_array_equal(pixels, expected)
    assert skarvel.info(path) == facts


def test_write_dds_options_reach_the_file(tmp_path):
    pixels = photo_like(128, 128, 4)
    cases = [({"format": "bc7", "srgb": True}, "BC7_UNORM_SRGB", 8),
             ({"format": "dxt1", "mips": 1}, "DXT1", 1),
             ({}, "DXT3", 8),
             ({"format": "BC3_UNORM", "mip_filter": "kaiser", "mips": 3}, "BC3_UNORM", 3),
             ({"format": "r5g6b5", "dither": False, "mips": 2}, "R5G6B5", 2)]
    for options, surface, levels in cases:
        path = tmp_path / "out.dds"
        skarvel.write_dds(path, pixels, **options)
        facts = skarvel.info(path)
        assert (facts["surface_format"], facts["mip_levels"]) == (surface, levels), options
        assert path.read_bytes() == skarvel.dds_bytes(pixels, **options)
    # The desktop program's rule without a format: sides that are no power of two take A8R8G8B8 without a chain.
    facts = skarvel.info(skarvel.dds_bytes(pixels[:100, :60]))
    assert (facts["surface_format"], facts["mip_levels"]) == ("A8R8G8B8", 1)


def test_mip_chain_levels_are_halved_means():
    pixels = photo_like(64, 32, 3)
    chain = skarvel.mip_chain(pixels)
    assert [level.shape for level in chain] == [(64 >> i, max(32 >> i, 1), 3) for i in range(7)]
    numpy.testing.assert_array_equal(chain[0], pixels)
    means = pixels.reshape(32, 2, 16, 2, 3).astype(float).mean(axis=(1, 3))
    assert numpy.abs(chain[1].astype(float) - means).max() <= 1


def test_float_and_16_bit_arrays_are_written():
    ramp = numpy.linspace(0, 1, 16 * 16 * 3, dtype=numpy.float32).reshape(16, 16, 3)
    as_bytes = numpy.round(ramp * 255).astype(numpy.uint8)
    from_float = skarvel.dds_bytes(ramp, format="a8r8g8b8", mips=1)
    from_bytes = skarvel.dds_bytes(as_bytes, format="a8r8g8b8", mips=1)
    assert numpy.abs(skarvel.read(from_float)[0].astype(int) - skarvel.read(from_bytes)[0].astype(int)).max() <= 1
    deep = (as_bytes.astype(numpy.uint16) * 257)
    assert skarvel.dds_bytes(deep, format="a8r8g8b8", mips=1) == from_bytes


ERRORS = [
    (lambda: skarvel.encode(numpy.zeros((4, 4, 3)), "bc1"), TypeError, "float64"),
    (lambda: skarvel.encode(numpy.zeros((4, 4, 5), numpy.uint8), "bc1"), ValueError, "channels"),
    (lambda: skarvel.encode(numpy.zeros((4, 4, 3), numpy.uint8), "bc9"), ValueError, "bc9"),
    (lambda: skarvel.encode(numpy.zeros((4, 4, 3), numpy.uint8), "bc1", effort="fastest"), ValueError, "effort"),
    (lambda: skarvel.decode(b"\0" * 15, "bc7", 4, 4), ValueError, ""),
    (lambda: skarvel.dds_bytes(numpy.zeros((8, 8, 4), numpy.uint8), keep_coverage=300), ValueError, ""),
    (lambda: skarvel.dds_bytes(numpy.zeros((8, 8, 4), numpy.uint8), mips=0), ValueError, "mips"),
    (lambda: skarvel.dds_bytes(numpy.zeros((8, 8, 4), numpy.uint8), colour="red"), TypeError, "colour"),
    (lambda: skarvel.read("/nonexistent/picture.png"), OSError, "nonexistent"),
    (lambda: skarvel.read(b"not a picture at all"), skarvel.UnreadableError, ""),
    (lambda: skarvel.read(saved(Image.new("RGB", (64, 64)), "PNG")[:60]), skarvel.UnreadableError, ""),
]


@pytest.mark.parametrize("call,error,words", ERRORS)
def test_bad_input_raises_with_a_reason(call, error, words):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value)
    assert words in str(raised.value)


def test_a_failed_write_leaves_the_earlier_file(tmp_path):
    path = tmp_path / "kept.dds"
    path.write_bytes(b"earlier")
    with pytest.raises(ValueError):
        skarvel.write_dds(path, numpy.zeros((10, 10, 4), numpy.uint8), format="dxt1", cube=True)
    assert path.read_bytes() == b"earlier"
    with pytest.raises(OSError):
        skarvel.write_dds(tmp_path / "missing" / "out.dds", numpy.zeros((8, 8, 4), numpy.uint8))
    assert os.listdir(tmp_path) == ["kept.dds"]
