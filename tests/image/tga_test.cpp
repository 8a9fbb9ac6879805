#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "lib/image/picture.h"
#include "lib/image/tga.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Building small TGA files byte by byte.

struct Header {
    uint8_t map_type = 0;
    uint8_t image_type = 2;
    uint16_t map_first = 0;
    uint16_t map_length = 0;
    uint8_t map_bits = 0;
    uint16_t width = 2;
    uint16_t height = 2;
    uint8_t bits = 24;
    uint8_t descriptor = 0x20;
};

void put16(Bytes& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value & 0xff));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xff));
}

void put32(Bytes& out, uint32_t value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

struct TgaFile {
    Header header;
    std::string id;
    Bytes map;
    Bytes pixels;
    std::optional<uint8_t> alpha_type; // a TGA 2.0 extension area and footer when set
};

Bytes build(const TgaFile& file)
{
    const Header& h = file.header;
    Bytes out;
    out.push_back(static_cast<uint8_t>(file.id.size()));
    out.push_back(h.map_type);
    out.push_back(h.image_type);
    put16(out, h.map_first);
    put16(out, h.map_length);
    out.push_back(h.map_bits);
    put16(out, 0);
    put16(out, 0);
    put16(out, h.width);
    put16(out, h.height);
    out.push_back(h.bits);
    out.push_back(h.descriptor);
    out.insert(out.end(), file.id.begin(), file.id.end());
    out.insert(out.end(), file.map.begin(), file.map.end());
    out.insert(out.end(), file.pixels.begin(), file.pixels.end());
    if (file.alpha_type) {
        const size_t extension = out.size();
        Bytes area(495, 0);
        area[0] = 495 & 0xff;
        area[1] = 495 >> 8;
        area[494] = *file.alpha_type;
        out.insert(out.end(), area.begin(), area.end());
        put32(out, static_cast<uint32_t>(extension));
        put32(out, 0);
        const char signature[] = "TRUEVISION-XFILE.";
        out.insert(out.end(), signature, signature + sizeof signature); // with its terminating zero
    }
    return out;
}

Bytes words(std::initializer_list<uint16_t> values)
{
    Bytes out;
    for (const uint16_t value : values)
        put16(out, value);
    return out;
}

// 5-5-5 pixels: red, green with the attribute bit, blue, and 20/20/20 grey
// (20 widens to 165 by bit replication).
const Bytes kPixels555 = words({0x7c00, 0x83e0, 0x001f, 0x5294});

// ---------------------------------------------------------------------------
// Reading hand-built files.

struct ReadCase {
    const char* name;
    TgaFile file;
    uint32_t width;
    uint32_t height;
    uint32_t channels;
    Bytes samples; // rows top first
};

std::ostream& operator<<(std::ostream& out, const ReadCase& c)
{
    return out << c.name;
}

class TgaReadCase : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TgaReadCase, DecodesToTheExpectedPicture)
{
    const ReadCase& c = GetParam();
    const image::ReadResult result = image::tga::read(build(c.file));
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.picture.width, c.width);
    EXPECT_EQ(result.picture.height, c.height);
    EXPECT_EQ(result.picture.channels, c.channels);
    EXPECT_EQ(result.picture.type, image::SampleType::U8);
    EXPECT_EQ(result.picture.samples, c.samples);
}

// Four BGR pixels in file order; their RGB forms are A, B, C, D.
const Bytes kBgr = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
#define A 3, 2, 1
#define B 6, 5, 4
#define C 9, 8, 7
#define D 12, 11, 10

const ReadCase kOriginCases[] = {
    {"top_left", {{.descriptor = 0x20}, "", {}, kBgr, {}}, 2, 2, 3, {A, B, C, D}},
    {"bottom_left", {{.descriptor = 0x00}, "", {}, kBgr, {}}, 2, 2, 3, {C, D, A, B}},
    {"bottom_right", {{.descriptor = 0x10}, "", {}, kBgr, {}}, 2, 2, 3, {D, C, B, A}},
    {"top_right", {{.descriptor = 0x30}, "", {}, kBgr, {}}, 2, 2, 3, {B, A, D, C}},
    // Run-length packets of a right-to-left, bottom-up picture: a run of three
    // across both lines, then one literal pixel.
    {"rle_bottom_right_across_lines",
     {{.image_type = 10, .descriptor = 0x10}, "", {}, {0x82, 1, 2, 3, 0x00, 10, 11, 12}, {}},
     2,
     2,
     3,
     {D, A, A, A}},
    // The image ID sits between header and pixels.
    {"id_field_skipped", {{}, "some words", {}, kBgr, {}}, 2, 2, 3, {A, B, C, D}},
};
#undef A
#undef B
#undef C
#undef D
INSTANTIATE_TEST_SUITE_P(Origins, TgaReadCase, ::testing::ValuesIn(kOriginCases));

const ReadCase kTruecolourCases[] = {
    {"bgra32",
     {{.bits = 32, .descriptor = 0x28}, "", {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {}},
     2,
     2,
     4,
     {3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16}},
    // Without any word on alpha the fourth byte is alpha, even all zero: both
    // Pillow and ImageMagick show such a file transparent.
    {"bgra32_zero_alpha_unstated",
     {{.width = 1, .height = 1, .bits = 32, .descriptor = 0x20}, "", {}, {1, 2, 3, 0}, {}},
     1,
     1,
     4,
     {3, 2, 1, 0}},
    {"rgb16_without_alpha_bits",
     {{.bits = 16, .descriptor = 0x20}, "", {}, kPixels555, {}},
     2,
     2,
     3,
     {255, 0, 0, 0, 255, 0, 0, 0, 255, 165, 165, 165}},
    {"rgb16_one_alpha_bit",
     {{.bits = 16, .descriptor = 0x21}, "", {}, kPixels555, {}},
     2,
     2,
     4,
     {255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 255, 0, 165, 165, 165, 0}},
    {"rgb16_one_alpha_bit_said_none",
     {{.bits = 16, .descriptor = 0x21}, "", {}, kPixels555, 0},
     2,
     2,
     3,
     {255, 0, 0, 0, 255, 0, 0, 0, 255, 165, 165, 165}},
    {"rgb16_one_alpha_bit_said_ignore",
     {{.bits = 16, .descriptor = 0x21}, "", {}, kPixels555, 1},
     2,
     2,
     3,
     {255, 0, 0, 0, 255, 0, 0, 0, 255, 165, 165, 165}},
    {"rgb16_one_alpha_bit_said_retain",
     {{.bits = 16, .descriptor = 0x21}, "", {}, kPixels555, 2},
     2,
     2,
     4,
     {255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 255, 0, 165, 165, 165, 0}},
    // Eight alpha bits cannot fit a 16-bit pixel; the header is not believed.
    {"rgb16_eight_alpha_bits",
     {{.bits = 16, .descriptor = 0x28}, "", {}, kPixels555, {}},
     2,
     2,
     3,
     {255, 0, 0, 0, 255, 0, 0, 0, 255, 165, 165, 165}},
    {"rgb15_top_bit_not_alpha",
     {{.bits = 15, .descriptor = 0x21}, "", {}, kPixels555, {}},
     2,
     2,
     3,
     {255, 0, 0, 0, 255, 0, 0, 0, 255, 165, 165, 165}},
    // A colour map in a truecolour file is skipped, whatever its entry size.
    {"unused_colour_map",
     {{.map_type = 1, .map_length = 2, .map_bits = 15, .width = 1, .height = 1}, "", {9, 9, 9, 9}, {1, 2, 3}, {}},
     1,
     1,
     3,
     {3, 2, 1}},
    // An overlong last packet is cut at the picture's end, as ImageMagick does.
    {"rle_last_packet_overshoots",
     {{.image_type = 10, .width = 1, .height = 2}, "", {}, {0x85, 1, 2, 3}, {}},
     1,
     2,
     3,
     {3, 2, 1, 3, 2, 1}},
};
INSTANTIATE_TEST_SUITE_P(Truecolour, TgaReadCase, ::testing::ValuesIn(kTruecolourCases));

const ReadCase kAlphaTypeCases[] = {
    {"no_alpha_and_all_zero_dropped",
     {{.bits = 32, .descriptor = 0x28}, "", {}, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0}, 0},
     2,
     2,
     3,
     {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
    {"ignore_and_all_zero_dropped",
     {{.bits = 32, .descriptor = 0x20}, "", {}, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0}, 1},
     2,
     2,
     3,
     {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
    // Writers that mark real alpha as none exist; both peers show it.
    {"no_alpha_but_varying_kept",
     {{.bits = 32, .descriptor = 0x20}, "", {}, {1, 2, 3, 0, 4, 5, 6, 99, 7, 8, 9, 255, 10, 11, 12, 0}, 0},
     2,
     2,
     4,
     {3, 2, 1, 0, 6, 5, 4, 99, 9, 8, 7, 255, 12, 11, 10, 0}},
    {"retain_keeps_zero_alpha",
     {{.width = 1, .height = 1, .bits = 32, .descriptor = 0x28}, "", {}, {1, 2, 3, 0}, 2},
     1,
     1,
     4,
     {3, 2, 1, 0}},
    {"straight_alpha",
     {{.width = 1, .height = 1, .bits = 32, .descriptor = 0x28}, "", {}, {1, 2, 3, 77}, 3},
     1,
     1,
     4,
     {3, 2, 1, 77}},
    // Colour over alpha: 64/128 -> 128, 32/128 -> 64, 128/128 -> 255;
    // opaque and fully transparent pixels are left alone.
    {"premultiplied_undone",
     {{.width = 3, .height = 1, .bits = 32, .descriptor = 0x28},
      "",
      {},
      {128, 32, 64, 128, 7, 8, 9, 255, 0, 0, 0, 0},
      4},
     3,
     1,
     4,
     {128, 64, 255, 128, 9, 8, 7, 255, 0, 0, 0, 0}},
    {"premultiplied_grey_alpha",
     {{.image_type = 3, .width = 1, .height = 1, .bits = 16, .descriptor = 0x28}, "", {}, {50, 100}, 4},
     1,
     1,
     2,
     {128, 100}},
};
INSTANTIATE_TEST_SUITE_P(AlphaType, TgaReadCase, ::testing::ValuesIn(kAlphaTypeCases));

const ReadCase kGreyCases[] = {
    // Pixels missing before the areas that close a TGA 2.0 file are read from
    // those areas, as both peers do: here the extension area's first byte.
    {"pixels_run_on_into_extension",
     {{.image_type = 3, .width = 1, .height = 1, .bits = 8}, "", {}, {}, 3},
     1,
     1,
     1,
     {0xef}},
    {"grey8",
     {{.image_type = 3, .bits = 8, .descriptor = 0x00}, "", {}, {10, 20, 30, 40}, {}},
     2,
     2,
     1,
     {30, 40, 10, 20}},
    {"grey_alpha16",
     {{.image_type = 3, .bits = 16, .descriptor = 0x28}, "", {}, {10, 0, 20, 128, 30, 255, 40, 7}, {}},
     2,
     2,
     2,
     {10, 0, 20, 128, 30, 255, 40, 7}},
    // Runs and literals running on from one 3-pixel line into the next.
    {"grey8_rle_across_lines",
     {{.image_type = 11, .width = 3, .bits = 8}, "", {}, {0x83, 50, 0x01, 60, 70}, {}},
     3,
     2,
     1,
     {50, 50, 50, 50, 60, 70}},
    {"grey_alpha16_rle_bottom_up",
     {{.image_type = 11, .width = 1, .bits = 16, .descriptor = 0x08}, "", {}, {0x01, 1, 2, 3, 4}, {}},
     1,
     2,
     2,
     {3, 4, 1, 2}},
};
INSTANTIATE_TEST_SUITE_P(Grey, TgaReadCase, ::testing::ValuesIn(kGreyCases));

const Bytes kMap24 = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};

const ReadCase kColourMapCases[] = {
    {"map24",
     {{.map_type = 1, .image_type = 1, .map_length = 4, .map_bits = 24, .bits = 8}, "", kMap24, {3, 2, 1, 0}, {}},
     2,
     2,
     3,
     {120, 110, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10}},
    // Indices count from the first entry; one below it reads black as both
    // peers read it, and so does one beyond the map.
    {"map24_first_entry_offset",
     {{.map_type = 1, .image_type = 1, .map_first = 5, .map_length = 4, .map_bits = 24, .bits = 8},
      "",
      kMap24,
      {5, 8, 2, 9},
      {}},
     2,
     2,
     3,
     {30, 20, 10, 120, 110, 100, 0, 0, 0, 0, 0, 0}},
    // The top bit of a 16-bit entry is never alpha, whatever the header says.
    {"map16",
     {{.map_type = 1, .image_type = 1, .map_length = 4, .map_bits = 16, .bits = 8, .descriptor = 0x21},
      "",
      kPixels555,
      {0, 1, 2, 3},
      {}},
     2,
     2,
     3,
     {255, 0, 0, 0, 255, 0, 0, 0, 255, 165, 165, 165}},
    {"map15",
     {{.map_type = 1, .image_type = 1, .map_length = 4, .map_bits = 15, .bits = 8}, "", kPixels555, {3, 2, 1, 0}, {}},
     2,
     2,
     3,
     {165, 165, 165, 0, 0, 255, 0, 255, 0, 255, 0, 0}},
    {"map32_with_alpha",
     {{.map_type = 1, .image_type = 1, .map_length = 2, .map_bits = 32, .bits = 8, .descriptor = 0x28},
      "",
      {1, 2, 3, 0, 4, 5, 6, 200},
      {0, 1, 1, 0},
      {}},
     2,
     2,
     4,
     {3, 2, 1, 0, 6, 5, 4, 200, 6, 5, 4, 200, 3, 2, 1, 0}},
    {"map24_rle_across_lines",
     {{.map_type = 1, .image_type = 9, .map_length = 4, .map_bits = 24, .width = 3, .bits = 8},
      "",
      kMap24,
      {0x83, 1, 0x01, 2, 3},
      {}},
     3,
     2,
     3,
     {60, 50, 40, 60, 50, 40, 60, 50, 40, 60, 50, 40, 90, 80, 70, 120, 110, 100}},
    {"map24_sixteen_bit_indices",
     {{.map_type = 1, .image_type = 1, .map_first = 256, .map_length = 4, .map_bits = 24, .width = 1, .bits = 16},
      "",
      kMap24,
      {0x03, 0x01, 0x00, 0x01},
      {}},
     1,
     2,
     3,
     {120, 110, 100, 30, 20, 10}},
};
INSTANTIATE_TEST_SUITE_P(ColourMap, TgaReadCase, ::testing::ValuesIn(kColourMapCases));

// ---------------------------------------------------------------------------
// Files refused, each with its reason.

struct RefusalCase {
    const char* name;
    Bytes bytes;
    std::string reason;
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c)
{
    return out << c.name;
}

Bytes without_last(Bytes bytes, size_t count)
{
    bytes.resize(bytes.size() - count);
    return bytes;
}

Bytes with_type(uint8_t type)
{
    return build({{.image_type = type}, "", {}, kBgr, {}});
}

const std::string kEnds = "the file ends inside its pixels";

class TgaRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TgaRefusal, FailsWithItsReason)
{
    const image::ReadResult result = image::tga::read(GetParam().bytes);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error, GetParam().reason);
    EXPECT_TRUE(result.picture.samples.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, TgaRefusal,
    ::testing::Values(
        RefusalCase{"type_0_no_image", with_type(0), "TGA image type 0 is not supported"},
        RefusalCase{"type_32_huffman", with_type(32), "TGA image type 32 is not supported"},
        RefusalCase{"type_33_huffman", with_type(33), "TGA image type 33 is not supported"},
        RefusalCase{"type_4", with_type(4), "TGA image type 4 is not supported"},
        RefusalCase{"header_cut", Bytes(17, 0), "the file ends inside its header"},
        RefusalCase{"raw_last_pixel_cut", without_last(build({{}, "", {}, kBgr, {}}), 1), kEnds},
        RefusalCase{"raw_pixels_missing", without_last(build({{}, "", {}, kBgr, {}}), 12), kEnds},
        RefusalCase{"rle_packet_missing", build({{.image_type = 10}, "", {}, {0x82, 1, 2, 3}, {}}), kEnds},
        RefusalCase{"rle_run_value_cut", build({{.image_type = 10}, "", {}, {0x83, 1, 2}, {}}), kEnds},
        RefusalCase{"rle_literal_cut", build({{.image_type = 10}, "", {}, {0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}}),
                    kEnds},
        RefusalCase{
            "colour_map_cut",
            build({{.map_type = 1, .image_type = 1, .map_length = 8, .map_bits = 24, .bits = 8}, "", kMap24, {}, {}}),
            "the file ends inside its colour map"},
        RefusalCase{"id_cut", without_last(build({{}, "identity", {}, {}, {}}), 3),
                    "the file ends inside its image id"},
        RefusalCase{"zero_width", build({{.width = 0}, "", {}, kBgr, {}}), "the picture has no pixels"},
        RefusalCase{"zero_height", build({{.height = 0}, "", {}, kBgr, {}}), "the picture has no pixels"},
        RefusalCase{"sides_beyond_limit", build({{.width = 65535, .height = 65535}, "", {}, kBgr, {}}),
                    image::kTooLargeReason},
        // A short file that claims a gigabyte of pixels.
        RefusalCase{
            "huge_sides_few_packets",
            build({{.image_type = 10, .width = 16384, .height = 16384, .bits = 32}, "", {}, Bytes(5000, 0x7f), {}}),
            kEnds},
        RefusalCase{"truecolour_8_bits", build({{.bits = 8}, "", {}, kBgr, {}}),
                    "TGA truecolour of 8 bits per pixel is not supported"},
        RefusalCase{"grey_32_bits", build({{.image_type = 3, .bits = 32}, "", {}, Bytes(16, 0), {}}),
                    "TGA grey of 32 bits per pixel is not supported"},
        RefusalCase{"mapped_without_map", build({{.image_type = 1, .bits = 8}, "", {}, {0, 1, 2, 3}, {}}),
                    "the colour-mapped file has no colour map"},
        RefusalCase{"map_of_8_bit_entries",
                    build({{.map_type = 1, .image_type = 1, .map_length = 4, .map_bits = 8, .bits = 8},
                           "",
                           {1, 2, 3, 4},
                           {0, 1, 2, 3},
                           {}}),
                    "TGA colour map entries of 8 bits are not supported"},
        RefusalCase{"colour_map_type_2", build({{.map_type = 2}, "", {}, kBgr, {}}),
                    "TGA colour map type 2 is not supported"}),
    [](const auto& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------
// What the reader reports about the file itself.

TEST(TgaFacts, ReportDepthPaletteAndStoredAlpha)
{
    struct Case {
        const char* name;
        TgaFile file;
        uint32_t bits;
        uint32_t palette;
        bool alpha;
    };
    const Case cases[] = {
        {"bgr24", {{}, "", {}, kBgr, {}}, 24, 0, false},
        {"bgra32 with alpha said none", {{.bits = 32}, "", {}, Bytes(16, 0), 0}, 32, 0, true},
        {"rgb16 with attribute alpha", {{.bits = 16, .descriptor = 0x21}, "", {}, kPixels555, {}}, 16, 0, true},
        {"rgb15", {{.bits = 15}, "", {}, kPixels555, {}}, 15, 0, false},
        {"map24",
         {{.map_type = 1, .image_type = 1, .map_length = 4, .map_bits = 24, .bits = 8}, "", kMap24, {0, 1, 2, 3}, {}},
         8,
         4,
         false},
        {"map32",
         {{.map_type = 1, .image_type = 9, .map_length = 1, .map_bits = 32, .bits = 8},
          "",
          {1, 2, 3, 4},
          {0x83, 0},
          {}},
         8,
         1,
         true},
        {"grey alpha", {{.image_type = 3, .bits = 16}, "", {}, Bytes(8, 0), {}}, 16, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const image::ReadResult result = image::tga::read(build(c.file));
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(result.facts.bits_per_pixel, c.bits);
        EXPECT_EQ(result.facts.palette_colours, c.palette);
        EXPECT_EQ(result.facts.alpha_in_file, c.alpha);
    }
}

// ---------------------------------------------------------------------------
// Writing.

// A picture with long runs (more than one packet's worth), short runs and
// noise, so that both packet kinds and their limits are exercised.
image::Picture pattern(uint32_t width, uint32_t height, uint32_t channels,
                       image::SampleType type = image::SampleType::U8)
{
    image::Picture picture = *image::make_picture(width, height, channels, type);
    const size_t bytes_per_sample = image::sample_bytes(type);
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < channels; ++c) {
                noise = noise * 1103515245u + 12345u;
                const bool flat = (y % 3 == 0) || (x / 7) % 2 == 0;
                const uint32_t value = flat ? (y * 40 + c * 60) % 256 : (noise >> 16) % 256;
                uint8_t* at = picture.samples.data() + ((size_t{y} * width + x) * channels + c) * bytes_per_sample;
                if (type == image::SampleType::U8) {
                    at[0] = static_cast<uint8_t>(value);
                } else if (type == image::SampleType::U16) {
                    const uint16_t wide = static_cast<uint16_t>(value * 257 + (x % 3));
                    std::memcpy(at, &wide, 2);
                } else {
                    const float light = static_cast<float>(value) / 255.0f * 1.2f - 0.1f; // some out of range
                    std::memcpy(at, &light, 4);
                }
            }
    return picture;
}

// What a picture should read back as: 8-bit, grey+alpha widened to RGBA.
image::Picture expected_back(const image::Picture& written)
{
    image::Picture expected = image::to_8bit(written);
    if (expected.channels == 2)
        expected = image::with_channels(expected, 4);
    return expected;
}

struct RoundTripCase {
    const char* name;
    uint32_t width;
    uint32_t height;
    uint32_t channels;
    image::SampleType type;
};

std::ostream& operator<<(std::ostream& out, const RoundTripCase& c)
{
    return out << c.name;
}

const RoundTripCase kRoundTrips[] = {
    {"grey", 300, 7, 1, image::SampleType::U8},       {"grey_alpha", 37, 9, 2, image::SampleType::U8},
    {"rgb", 300, 7, 3, image::SampleType::U8},        {"rgba", 129, 5, 4, image::SampleType::U8},
    {"one_pixel", 1, 1, 3, image::SampleType::U8},    {"one_column", 1, 40, 4, image::SampleType::U8},
    {"rgb16", 50, 6, 3, image::SampleType::U16},      {"grey16", 50, 6, 1, image::SampleType::U16},
    {"rgba_float", 33, 4, 4, image::SampleType::F32},
};

class TgaRoundTrip : public ::testing::TestWithParam<std::tuple<RoundTripCase, bool>> {};

TEST_P(TgaRoundTrip, ReadsBackWhatWasWritten)
{
    const auto& [c, rle] = GetParam();
    const image::Picture picture = pattern(c.width, c.height, c.channels, c.type);
    image::tga::WriteOptions options;
    options.rle = rle;
    const image::WriteResult written = image::tga::write(picture, options);
    ASSERT_TRUE(written.ok()) << written.error;
    EXPECT_EQ(written.bytes[2], (c.channels == 1 ? 3 : 2) + (rle ? 8 : 0));

    const image::ReadResult back = image::tga::read(written.bytes);
    ASSERT_TRUE(back.ok()) << back.error;
    const image::Picture expected = expected_back(picture);
    EXPECT_EQ(back.picture.width, expected.width);
    EXPECT_EQ(back.picture.height, expected.height);
    EXPECT_EQ(back.picture.channels, expected.channels);
    EXPECT_EQ(back.picture.samples, expected.samples);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TgaRoundTrip, ::testing::Combine(::testing::ValuesIn(kRoundTrips), ::testing::Bool()),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).name) +
                                    (std::get<1>(test.param) ? "_rle" : "_raw");
                         });

uint32_t u16_at(const Bytes& bytes, size_t at)
{
    return bytes[at] | (uint32_t{bytes[at + 1]} << 8);
}

uint32_t u32_at(const Bytes& bytes, size_t at)
{
    return u16_at(bytes, at) | (u16_at(bytes, at + 2) << 16);
}

std::string text_at(const Bytes& bytes, size_t at, size_t width)
{
    std::string text(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(at + width));
    return text.substr(0, text.find('\0'));
}

TEST(TgaWrite, HeaderIdExtensionAndFooterLaidOut)
{
    image::tga::WriteOptions options;
    options.id = std::string(300, 'i');
    options.author = std::string(45, 'a'); // cut to 40
    options.comment = "first line of the comment\nsecond line, left out";
    options.stamp = 1614834367; // 2021-03-04 05:06:07 UTC
    const image::WriteResult written = image::tga::write(pattern(3, 2, 4), options);
    ASSERT_TRUE(written.ok()) << written.error;
    const Bytes& bytes = written.bytes;

    EXPECT_EQ(bytes[0], 255);         // id length, cut
    EXPECT_EQ(bytes[1], 0);           // no colour map
    EXPECT_EQ(bytes[2], 10);          // run-length truecolour
    EXPECT_EQ(u16_at(bytes, 12), 3u); // width
    EXPECT_EQ(u16_at(bytes, 14), 2u); // height
    EXPECT_EQ(bytes[16], 32);         // bits per pixel
    EXPECT_EQ(bytes[17], 0x28);       // top-left, 8 alpha bits
    EXPECT_EQ(text_at(bytes, 18, 255), std::string(255, 'i'));

    ASSERT_GE(bytes.size(), 26u + 495u);
    const size_t footer = bytes.size() - 26;
    EXPECT_EQ(text_at(bytes, footer + 8, 18), "TRUEVISION-XFILE.");
    EXPECT_EQ(bytes.back(), 0);
    EXPECT_EQ(u32_at(bytes, footer + 4), 0u); // no developer area
    const size_t ext = u32_at(bytes, footer);
    ASSERT_EQ(ext + 495, footer);
    EXPECT_EQ(u16_at(bytes, ext), 495u);
    EXPECT_EQ(text_at(bytes, ext + 2, 41), std::string(40, 'a'));
    EXPECT_EQ(bytes[ext + 42], 0);
    EXPECT_EQ(text_at(bytes, ext + 43, 81), "first line of the comment");
    for (size_t i = ext + 43 + 81; i < ext + 367; ++i)
        ASSERT_EQ(bytes[i], 0) << "comment lines 2 to 4 stay empty";
    const uint32_t date[] = {3, 4, 2021, 5, 6, 7}; // month, day, year, hour, minute, second
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(u16_at(bytes, ext + 367 + 2 * i), date[i]) << "date field " << i;
    EXPECT_EQ(text_at(bytes, ext + 426, 41), "Skarvel");
    EXPECT_EQ(u16_at(bytes, ext + 467), 120u);
    EXPECT_EQ(bytes[ext + 494], 3); // straight alpha
}

TEST(TgaWrite, TenByteIdGetsATrailingZeroSoPillowDoesNotTakeItForPcx)
{
    image::tga::WriteOptions options;
    options.id = "0123456789";
    const image::WriteResult written = image::tga::write(pattern(2, 2, 3), options);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(written.bytes[0], 11);
    EXPECT_EQ(std::string(written.bytes.begin() + 18, written.bytes.begin() + 29), std::string("0123456789\0", 11));
    const image::ReadResult back = image::tga::read(written.bytes);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(back.picture.samples, pattern(2, 2, 3).samples);
}

TEST(TgaWrite, DateStampsInUtc)
{
    struct Case {
        int64_t stamp;
        uint32_t date[6]; // month, day, year, hour, minute, second
    };
    const Case cases[] = {
        {0, {0, 0, 0, 0, 0, 0}},
        {951868799, {2, 29, 2000, 23, 59, 59}},
        {-2, {12, 31, 1969, 23, 59, 58}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        image::tga::WriteOptions options;
        options.stamp = c.stamp;
        const image::WriteResult written = image::tga::write(pattern(2, 2, 3), options);
        ASSERT_TRUE(written.ok());
        const size_t ext = u32_at(written.bytes, written.bytes.size() - 26);
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(u16_at(written.bytes, ext + 367 + 2 * i), c.date[i]) << "date field " << i;
        EXPECT_EQ(written.bytes[ext + 494], 0) << "no alpha";
        EXPECT_EQ(written.bytes[17], 0x20) << "top-left without alpha bits";
    }
}

TEST(TgaWrite, PacketsStayWithinScanLinesAndHoldAtMost128Pixels)
{
    for (const uint32_t channels : {1u, 3u, 4u}) {
        SCOPED_TRACE(channels);
        const image::Picture picture = pattern(300, 7, channels);
        const image::WriteResult written = image::tga::write(picture, {});
        ASSERT_TRUE(written.ok());
        const Bytes& bytes = written.bytes;
        const size_t pixel_bytes = bytes[16] / 8;
        size_t cursor = 18 + bytes[0];
        bool saw_full_run = false;
        for (uint32_t y = 0; y < picture.height; ++y) {
            uint32_t x = 0;
            while (x < picture.width) {
                const uint8_t packet = bytes.at(cursor++);
                const uint32_t count = (packet & 0x7f) + 1u;
                ASSERT_LE(x + count, picture.width) << "a packet crosses into line " << y + 1;
                if (packet & 0x80) {
                    saw_full_run = saw_full_run || count == 128;
                    cursor += pixel_bytes;
                } else {
                    cursor += count * pixel_bytes;
                }
                x += count;
            }
        }
        EXPECT_TRUE(saw_full_run) << "the long flat lines should give runs of 128";
        EXPECT_EQ(u32_at(bytes, bytes.size() - 26), cursor) << "the extension area follows the pixels";
    }
}

TEST(TgaWrite, SameInputGivesSameBytes)
{
    image::tga::WriteOptions options;
    options.id = "id";
    options.author = "someone";
    options.comment = "note";
    options.stamp = 1700000000;
    const image::Picture picture = pattern(40, 3, 4);
    const image::WriteResult first = image::tga::write(picture, options);
    const image::WriteResult second = image::tga::write(picture, options);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.bytes, second.bytes);
}

TEST(TgaWrite, RefusesPicturesTgaCannotHold)
{
    image::Picture empty;
    EXPECT_EQ(image::tga::write(empty, {}).error, "the picture has no pixels");
    const image::Picture wide = *image::make_picture(65536, 1, 1);
    EXPECT_EQ(image::tga::write(wide, {}).error, "the picture is too large for TGA");
    const image::Picture highest = *image::make_picture(1, 65535, 1);
    EXPECT_TRUE(image::tga::write(highest, {}).ok());
}

// ---------------------------------------------------------------------------
// Peers read what we write: Pillow and ImageMagick, where installed.

struct TempFile {
    std::filesystem::path path;
    explicit TempFile(const std::string& name)
        : path(std::filesystem::temp_directory_path() /
               ("skarvel_tga_" + std::to_string(::getpid()) + "_" + name + ".tga"))
    {
    }
    ~TempFile() { std::filesystem::remove(path); }
};

std::optional<std::string> run(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string out;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    if (::pclose(pipe) != 0)
        return std::nullopt;
    return out;
}

std::optional<std::string> python_with_pillow()
{
    for (const char* python : {"/usr/bin/python3", "python3"})
        if (run(std::string(python) + " -c 'import PIL' 2>/dev/null"))
            return python;
    return std::nullopt;
}

std::string hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

struct PeerCase {
    const char* name;
    uint32_t channels;
    bool rle;
    const char* pillow_mode;
};

const PeerCase kPeerCases[] = {
    {"grey", 1, true, "L"},  {"grey_raw", 1, false, "L"}, {"grey_alpha", 2, true, "RGBA"},
    {"rgb", 3, true, "RGB"}, {"rgba", 4, true, "RGBA"},   {"rgba_raw", 4, false, "RGBA"},
};

TEST(TgaPeers, PillowReadsOurFilesAlike)
{
    const std::optional<std::string> python = python_with_pillow();
    if (!python)
        GTEST_SKIP() << "python3 with Pillow is not installed";
    for (const PeerCase& c : kPeerCases) {
        SCOPED_TRACE(c.name);
        const image::Picture picture = pattern(150, 5, c.channels);
        image::tga::WriteOptions options;
        options.rle = c.rle;
        options.id = "peer check"; // 10 bytes, the length Pillow might take for PCX
        const image::WriteResult written = image::tga::write(picture, options);
        ASSERT_TRUE(written.ok());
        TempFile file(c.name);
        std::ofstream(file.path, std::ios::binary)
            .write(reinterpret_cast<const char*>(written.bytes.data()),
                   static_cast<std::streamsize>(written.bytes.size()));
        const std::optional<std::string> out =
            run(*python +
                " -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                "print(im.mode, im.convert(\"RGBA\").tobytes().hex())' " +
                file.path.string());
        ASSERT_TRUE(out) << "Pillow failed to read the file";
        EXPECT_EQ(*out, std::string(c.pillow_mode) + " " + hex(image::to_rgba8(picture).samples) + "\n");
    }
}

TEST(TgaPeers, ImageMagickReadsOurFilesAlike)
{
    if (!run("convert -version >/dev/null 2>&1"))
        GTEST_SKIP() << "ImageMagick is not installed";
    for (const PeerCase& c : kPeerCases) {
        SCOPED_TRACE(c.name);
        const image::Picture picture = pattern(150, 5, c.channels);
        image::tga::WriteOptions options;
        options.rle = c.rle;
        const image::WriteResult written = image::tga::write(picture, options);
        ASSERT_TRUE(written.ok());
        TempFile file(std::string("im_") + c.name);
        std::ofstream(file.path, std::ios::binary)
            .write(reinterpret_cast<const char*>(written.bytes.data()),
                   static_cast<std::streamsize>(written.bytes.size()));
        const std::optional<std::string> out = run("convert " + file.path.string() + " -depth 8 rgba:- 2>/dev/null");
        ASSERT_TRUE(out) << "ImageMagick failed to read the file";
        const Bytes expected = image::to_rgba8(picture).samples;
        EXPECT_EQ(hex(Bytes(out->begin(), out->end())), hex(expected));
    }
}

} // namespace
