// Whole files through the reader: layouts, pixel formats of both headers,
// the older tools' conventions, and files that lie or end early.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/dds/dds_reader.h"
#include "tests/dds_reader/dds_builder.h"

namespace {

using dds_reader::Error;
using dds_reader::Layout;
using dds_test::Dx10;
using dds_test::Legacy;
using Texel = std::array<int, 4>;

Error read(const std::vector<uint8_t>& bytes, dds_reader::Picture& picture)
{
    return dds_reader::read_picture(bytes.data(), bytes.size(), picture);
}

Texel texel(const dds_reader::Picture& picture, uint32_t x, uint32_t y)
{
    const uint8_t* p = &picture.rgba[(size_t{y} * picture.info.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

Legacy argb8888(uint32_t width, uint32_t height)
{
    Legacy h;
    h.width = width;
    h.height = height;
    h.pf_flags = 0x41; // RGB, alpha pixels
    h.bit_count = 32;
    h.masks[0] = 0xff0000;
    h.masks[1] = 0xff00;
    h.masks[2] = 0xff;
    h.masks[3] = 0xff000000;
    return h;
}

// A BGRA pixel of an A8R8G8B8 file.
std::vector<uint8_t> bgra(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return {b, g, r, a};
}

TEST(DdsLayouts, TheFirstFaceOrSliceIsThePictureAndTheRestIsDescribed)
{
    // Every surface is filled with its own colour: the first one must come out.
    const std::vector<uint8_t> first = dds_test::repeat(bgra(10, 20, 30, 40), 16);
    const std::vector<uint8_t> other = dds_test::repeat(bgra(200, 200, 200, 200), 16 * 64);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        Layout layout;
        uint32_t faces, array_size, depth;
    };
    Legacy cube = argb8888(4, 4);
    cube.caps2 = 0x200 | 0xfc00;
    Legacy partial_cube = cube;
    partial_cube.caps2 = 0x200 | 0x400 | 0x1000; // +X and +Y only
    Legacy volume = argb8888(4, 4);
    volume.depth = 3;
    volume.caps2 = 0x200000;
    Legacy dx10_base = argb8888(4, 4);
    Dx10 array{28, 3, 0, 5};
    Dx10 cube_array{28, 3, 0x4, 2};
    Dx10 dx10_volume{28, 4, 0, 1};
    Legacy deep = dx10_base;
    deep.depth = 2;
    auto with_first = [&](const std::vector<uint8_t>& rgba_first) {
        std::vector<uint8_t> data = rgba_first;
        data.insert(data.end(), other.begin(), other.end());
        return data;
    };
    // DX10 data is R8G8B8A8.
    const std::vector<uint8_t> first_rgba = dds_test::repeat({10, 20, 30, 40}, 16);
    const Case cases[] = {
        {"plain", dds_test::file(argb8888(4, 4), first), Layout::Texture2D, 1, 1, 1},
        {"cube map", dds_test::file(cube, with_first(first)), Layout::CubeMap, 6, 1, 1},
        {"cube map of two faces", dds_test::file(partial_cube, with_first(first)), Layout::CubeMap, 2, 1, 1},
        {"volume", dds_test::file(volume, with_first(first)), Layout::Volume, 1, 1, 3},
        {"DX10 array", dds_test::file(dx10_base, array, with_first(first_rgba)), Layout::Array, 1, 5, 1},
        {"DX10 cube array", dds_test::file(dx10_base, cube_array, with_first(first_rgba)), Layout::CubeMap, 6, 2, 1},
        {"DX10 volume", dds_test::file(deep, dx10_volume, with_first(first_rgba)), Layout::Volume, 1, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dds_reader::Picture picture;
        ASSERT_EQ(read(c.file, picture), Error::None);
        EXPECT_EQ(picture.info.layout, c.layout);
        EXPECT_EQ(picture.info.faces, c.faces);
        EXPECT_EQ(picture.info.array_size, c.array_size);
        EXPECT_EQ(picture.info.depth, c.depth);
        EXPECT_EQ(picture.info.first_of_many(), c.faces * c.array_size * c.depth > 1);
        EXPECT_EQ(texel(picture, 0, 0), (Texel{10, 20, 30, 40}));
        EXPECT_EQ(texel(picture, 3, 3), (Texel{10, 20, 30, 40}));
    }
}

TEST(DdsLayouts, MipChainSizesAndAShortFileThatStillHoldsItsPicture)
{
    Legacy h;
    h.width = 8;
    h.height = 4;
    h.mip_count = 4;
    h.fourcc = "DXT1";
    const std::vector<uint8_t> whole = dds_test::file(h, std::vector<uint8_t>(16 + 8 + 8 + 8));
    dds_reader::Info info;
    ASSERT_EQ(dds_reader::read_info(whole.data(), whole.size(), info), Error::None);
    ASSERT_EQ(info.levels.size(), 4u);
    const uint32_t sizes[4][3] = {{8, 4, 16}, {4, 2, 8}, {2, 1, 8}, {1, 1, 8}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(info.levels[i].width, sizes[i][0]);
        EXPECT_EQ(info.levels[i].height, sizes[i][1]);
        EXPECT_EQ(info.levels[i].bytes, sizes[i][2]);
    }
    EXPECT_EQ(info.data_bytes, 40u);
    EXPECT_FALSE(info.data_short);
    EXPECT_EQ(info.format.name, "DXT1");
    EXPECT_EQ(info.format.block_bytes, 8u);

    // Its mip levels missing, the top level is still a picture.
    const std::vector<uint8_t> top_only = dds_test::file(h, std::vector<uint8_t>(16));
    dds_reader::Picture picture;
    ASSERT_EQ(read(top_only, picture), Error::None);
    EXPECT_TRUE(picture.info.data_short);
}

TEST(DdsLayouts, EdgeBlocksAreCroppedToThePicture)
{
    // 5 x 3: two blocks across, one down; the second block is blue.
    Legacy h;
    h.width = 5;
    h.height = 3;
    h.fourcc = "DXT1";
    const std::vector<uint8_t> red = {0x00, 0xf8, 0x00, 0xf8, 0, 0, 0, 0};
    const std::vector<uint8_t> blue = {0x1f, 0x00, 0x1f, 0x00, 0, 0, 0, 0};
    std::vector<uint8_t> data = red;
    data.insert(data.end(), blue.begin(), blue.end());
    dds_reader::Picture picture;
    ASSERT_EQ(read(dds_test::file(h, data), picture), Error::None);
    ASSERT_EQ(picture.rgba.size(), 5u * 3 * 4);
    EXPECT_EQ(texel(picture, 3, 2), (Texel{255, 0, 0, 255}));
    EXPECT_EQ(texel(picture, 4, 0), (Texel{0, 0, 255, 255}));
    EXPECT_EQ(texel(picture, 4, 2), (Texel{0, 0, 255, 255}));
}

struct MaskCase {
    const char* name;
    uint32_t pf_flags;
    uint32_t bit_count;
    std::array<uint32_t, 4> masks;
    std::vector<uint8_t> pixel;
    Texel rgba;
};

TEST(DdsMaskFormats, EveryChannelLayoutWidensExactly)
{
    const uint32_t rgb = 0x40, alpha_pixels = 0x1, alpha_only = 0x2, luminance = 0x20000, bump = 0x80000;
    const MaskCase cases[] = {
        {"A8R8G8B8", rgb | alpha_pixels, 32, {0xff0000, 0xff00, 0xff, 0xff000000}, {3, 2, 1, 4}, {1, 2, 3, 4}},
        {"X8R8G8B8", rgb, 32, {0xff0000, 0xff00, 0xff, 0}, {3, 2, 1, 4}, {1, 2, 3, 255}},
        {"A8B8G8R8", rgb | alpha_pixels, 32, {0xff, 0xff00, 0xff0000, 0xff000000}, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"R8G8B8", rgb, 24, {0xff0000, 0xff00, 0xff, 0}, {3, 2, 1}, {1, 2, 3, 255}},
        // 0xf81f: red and blue full, green 0.
        {"R5G6B5", rgb, 16, {0xf800, 0x7e0, 0x1f, 0}, {0x1f, 0xf8}, {255, 0, 255, 255}},
        // 0x8010 | 1 << 5: alpha set, red 0, green 1/31, blue 16/31.
        {"A1R5G5B5", rgb | alpha_pixels, 16, {0x7c00, 0x3e0, 0x1f, 0x8000}, {0x30, 0x80}, {0, 8, 132, 255}},
        {"X1R5G5B5", rgb, 16, {0x7c00, 0x3e0, 0x1f, 0}, {0xff, 0xff}, {255, 255, 255, 255}},
        {"A4R4G4B4", rgb | alpha_pixels, 16, {0xf00, 0xf0, 0xf, 0xf000}, {0x21, 0x43}, {51, 34, 17, 68}},
        {"X4R4G4B4", rgb, 16, {0xf00, 0xf0, 0xf, 0}, {0x21, 0x43}, {51, 34, 17, 255}},
        {"R3G3B2", rgb, 8, {0xe0, 0x1c, 0x3, 0}, {0xe3}, {255, 0, 255, 255}},
        {"A8R3G3B2", rgb | alpha_pixels, 16, {0xe0, 0x1c, 0x3, 0xff00}, {0x1c, 0x80}, {0, 255, 0, 128}},
        {"A2R10G10B10",
         rgb | alpha_pixels,
         32,
         {0x3ff00000, 0xffc00, 0x3ff, 0xc0000000},
         {0xff, 0x03, 0x00, 0x80},
         {0, 0, 255, 170}},
        {"A2B10G10R10",
         rgb | alpha_pixels,
         32,
         {0x3ff, 0xffc00, 0x3ff00000, 0xc0000000},
         {0xff, 0x03, 0x00, 0x40},
         {255, 0, 0, 85}},
        {"G16R16", rgb, 32, {0xffff, 0xffff0000, 0, 0}, {0xff, 0xff, 0x00, 0x80}, {255, 128, 0, 255}},
        {"L8", luminance, 8, {0xff, 0, 0, 0}, {77}, {77, 77, 77, 255}},
        {"A8L8", luminance | alpha_pixels, 16, {0xff, 0, 0, 0xff00}, {77, 99}, {77, 77, 77, 99}},
        {"A4L4", luminance | alpha_pixels, 8, {0xf, 0, 0, 0xf0}, {0x3f}, {255, 255, 255, 51}},
        {"L16", luminance, 16, {0xffff, 0, 0, 0}, {0x00, 0x80}, {128, 128, 128, 255}},
        {"A8", alpha_only, 8, {0, 0, 0, 0xff}, {200}, {0, 0, 0, 200}},
        // Signed du/dv: -128 and -127 are -1, 0 is the middle, 127 is +1; the
        // missing third channel is the signed zero.
        {"V8U8", bump, 16, {0xff, 0xff00, 0, 0}, {0x80, 0x7f}, {0, 255, 128, 255}},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        Legacy h;
        h.width = 1;
        h.height = 1;
        h.pf_flags = c.pf_flags;
        h.bit_count = c.bit_count;
        for (int i = 0; i < 4; ++i)
            h.masks[i] = c.masks[i];
        dds_reader::Picture picture;
        ASSERT_EQ(read(dds_test::file(h, c.pixel), picture), Error::None);
        EXPECT_EQ(texel(picture, 0, 0), c.rgba);
        if (c.pf_flags != bump) {
            EXPECT_EQ(picture.info.format.name, c.name);
        }
    }
}

struct DxgiCase {
    uint32_t dxgi;
    const char* name;
    std::vector<uint8_t> texel;
    Texel rgba;
    bool srgb;
};

TEST(DdsDxgiFormats, UncompressedFormatsOfTheDx10Header)
{
    const DxgiCase cases[] = {
        {28, "R8G8B8A8_UNORM", {1, 2, 3, 4}, {1, 2, 3, 4}, false},
        {29, "R8G8B8A8_UNORM_SRGB", {1, 2, 3, 4}, {1, 2, 3, 4}, true},
        {31, "R8G8B8A8_SNORM", {0x7f, 0x81, 0, 0x80}, {255, 0, 128, 0}, false},
        {87, "B8G8R8A8_UNORM", {1, 2, 3, 4}, {3, 2, 1, 4}, false},
        {88, "B8G8R8X8_UNORM", {1, 2, 3, 4}, {3, 2, 1, 255}, false},
        {91, "B8G8R8A8_UNORM_SRGB", {1, 2, 3, 4}, {3, 2, 1, 4}, true},
        {24, "R10G10B10A2_UNORM", {0xff, 0x03, 0x00, 0xc0}, {255, 0, 0, 255}, false},
        {85, "B5G6R5_UNORM", {0x1f, 0x00}, {0, 0, 255, 255}, false},
        {86, "B5G5R5A1_UNORM", {0x00, 0xfc}, {255, 0, 0, 255}, false},
        {115, "B4G4R4A4_UNORM", {0x00, 0x1f}, {255, 0, 0, 17}, false},
        {11, "R16G16B16A16_UNORM", {0xff, 0xff, 0, 0x80, 0, 0, 0xff, 0xff}, {255, 128, 0, 255}, false},
        // 1.0, 0.5, -2 and 0 in half floats.
        {10, "R16G16B16A16_FLOAT", {0x00, 0x3c, 0x00, 0x38, 0x00, 0xc0, 0, 0}, {255, 128, 0, 0}, false},
        {2,
         "R32G32B32A32_FLOAT",
         {0, 0, 0x80, 0x3f, 0, 0, 0, 0x3f, 0, 0, 0x80, 0x40, 0, 0, 0, 0xc0},
         {255, 128, 255, 0},
         false},
        {6, "R32G32B32_FLOAT", {0, 0, 0x80, 0x3e, 0, 0, 0, 0, 0, 0, 0, 0}, {64, 0, 0, 255}, false},
        {61, "R8_UNORM", {77}, {77, 0, 0, 255}, false},
        {49, "R8G8_UNORM", {77, 99}, {77, 99, 0, 255}, false},
        // The missing blue of a signed format is the signed zero, not -1.
        {51, "R8G8_SNORM", {0x7f, 0x81}, {255, 0, 128, 255}, false},
        {37, "R16G16_SNORM", {0, 0, 0xff, 0x7f}, {128, 255, 128, 255}, false},
        {65, "A8_UNORM", {77}, {0, 0, 0, 77}, false},
        {56, "R16_UNORM", {0xff, 0xff}, {255, 0, 0, 255}, false},
        {54, "R16_FLOAT", {0x00, 0x3c}, {255, 0, 0, 255}, false},
        {41, "R32_FLOAT", {0, 0, 0, 0x3f}, {128, 0, 0, 255}, false},
        // 1.0 in each of R11G11B10_FLOAT's channels: exponent 15, no mantissa.
        {26, "R11G11B10_FLOAT", {0xc0, 0x03, 0x1e, 0x00}, {255, 255, 0, 255}, false},
        // 256 * 2^(16 - 15 - 9) = 1.0 in red.
        {67, "R9G9B9E5_SHAREDEXP", {0x00, 0x01, 0x00, 0x80}, {255, 0, 0, 255}, false},
    };
    for (const DxgiCase& c : cases) {
        SCOPED_TRACE(c.name);
        Legacy h;
        h.width = 1;
        h.height = 1;
        dds_reader::Picture picture;
        ASSERT_EQ(read(dds_test::file(h, Dx10{c.dxgi}, c.texel), picture), Error::None);
        EXPECT_EQ(texel(picture, 0, 0), c.rgba);
        EXPECT_EQ(picture.info.format.name, c.name);
        EXPECT_EQ(picture.info.format.srgb, c.srgb);
        EXPECT_TRUE(picture.info.dx10_header);
    }
}

TEST(DdsConventions, OlderToolsFourCCsAreUndone)
{
    struct Case {
        const char* name;
        std::string fourcc;
        uint32_t pf_flags;
        std::vector<uint8_t> block;
        Texel rgba;
    } cases[] = {
        // Colour 132 red stored multiplied by alpha 136.
        {"DXT2",
         "DXT2",
         0,
         {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x00, 0x80, 0x00, 0x80, 0, 0, 0, 0},
         {248, 0, 0, 136}},
        {"DXT4", "DXT4", 0, {136, 136, 0, 0, 0, 0, 0, 0, 0x00, 0x80, 0x00, 0x80, 0, 0, 0, 0}, {248, 0, 0, 136}},
        // Red lives in the alpha block.
        {"RXGB", "RXGB", 0, {200, 200, 0, 0, 0, 0, 0, 0, 0xe0, 0x07, 0xe0, 0x07, 0, 0, 0, 0}, {200, 255, 0, 255}},
        // x in alpha (128), y in green (130): z rebuilt near 1.
        {"DXT5nm",
         "DXT5",
         0x80000000u,
         {128, 128, 0, 0, 0, 0, 0, 0, 0x00, 0x04, 0x00, 0x04, 0, 0, 0, 0},
         {128, 130, 255, 255}},
        {"A2XY", "A2XY", 0, {10, 10, 0, 0, 0, 0, 0, 0, 200, 200, 0, 0, 0, 0, 0, 0}, {200, 10, 0, 255}},
        {"ATI2", "ATI2", 0, {10, 10, 0, 0, 0, 0, 0, 0, 200, 200, 0, 0, 0, 0, 0, 0}, {10, 200, 0, 255}},
        {"BC5S", "BC5S", 0, {0x81, 0x81, 0, 0, 0, 0, 0, 0, 0x7f, 0x7f, 0, 0, 0, 0, 0, 0}, {0, 255, 128, 255}},
        {"ATI1", "ATI1", 0, {10, 10, 0, 0, 0, 0, 0, 0}, {10, 0, 0, 255}},
        {"BC4S", "BC4S", 0, {0, 0, 0, 0, 0, 0, 0, 0}, {128, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Legacy h;
        h.fourcc = c.fourcc;
        h.pf_flags = c.pf_flags;
        dds_reader::Picture picture;
        ASSERT_EQ(read(dds_test::file(h, c.block), picture), Error::None);
        EXPECT_EQ(texel(picture, 2, 1), c.rgba);
    }
}

TEST(DdsWriterQuirks, FilesThatOtherWritersBendAreStillRead)
{
    // An 8-bit luminance file whose masks sit in the top byte of a 32-bit word.
    Legacy top_byte_luminance;
    top_byte_luminance.width = 2;
    top_byte_luminance.height = 1;
    top_byte_luminance.pf_flags = 0x20000;
    top_byte_luminance.bit_count = 8;
    top_byte_luminance.masks[0] = top_byte_luminance.masks[1] = top_byte_luminance.masks[2] = 0xff000000;
    // Luminance in the top byte of a 32-bit pixel, the rest unused.
    Legacy luminance_in_top_byte;
    luminance_in_top_byte.width = 2;
    luminance_in_top_byte.height = 1;
    luminance_in_top_byte.pf_flags = 0x20000;
    luminance_in_top_byte.bit_count = 32;
    luminance_in_top_byte.masks[0] = 0xff000000;
    // 8-bit indices into the 256 red, green, blue, alpha entries after the header.
    Legacy palette;
    palette.width = 2;
    palette.height = 1;
    palette.pf_flags = 0x20;
    palette.bit_count = 24; // the entries' bits, as some writers give it
    std::vector<uint8_t> palette_data(1024);
    const uint8_t entry_7[] = {200, 100, 50, 25};
    std::copy(std::begin(entry_7), std::end(entry_7), palette_data.begin() + 7 * 4);
    const uint8_t entry_255[] = {1, 2, 3, 255};
    std::copy(std::begin(entry_255), std::end(entry_255), palette_data.begin() + 255 * 4);
    palette_data.push_back(7);
    palette_data.push_back(255);
    // A BC1 block of pure red (565 0xf800 in both endpoints).
    const std::vector<uint8_t> red_block = {0x00, 0xf8, 0x00, 0xf8, 0, 0, 0, 0};
    Legacy bc1;
    bc1.width = 2;
    bc1.height = 1;
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        Texel first, second;
        uint32_t palette_colours;
    } cases[] = {
        {"array size and dimension of zero",
         dds_test::file(bc1, Dx10{71, 0, 0, 0}, red_block),
         {255, 0, 0, 255},
         {255, 0, 0, 255},
         0},
        {"array size of zero",
         dds_test::file(bc1, Dx10{71, 3, 0, 0}, red_block),
         {255, 0, 0, 255},
         {255, 0, 0, 255},
         0},
        {"8-bit luminance masked in a top byte",
         dds_test::file(top_byte_luminance, {40, 220}),
         {40, 40, 40, 255},
         {220, 220, 220, 255},
         0},
        {"luminance in the top byte of 32 bits",
         dds_test::file(luminance_in_top_byte, {9, 9, 9, 40, 9, 9, 9, 220}),
         {40, 40, 40, 255},
         {220, 220, 220, 255},
         0},
        {"palette", dds_test::file(palette, palette_data), {200, 100, 50, 25}, {1, 2, 3, 255}, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dds_reader::Picture picture;
        ASSERT_EQ(read(c.file, picture), Error::None);
        EXPECT_EQ(picture.info.layout, Layout::Texture2D);
        EXPECT_FALSE(picture.info.first_of_many());
        EXPECT_EQ(picture.info.palette_colours, c.palette_colours);
        EXPECT_EQ(texel(picture, 0, 0), c.first);
        EXPECT_EQ(texel(picture, 1, 0), c.second);
    }
}

TEST(DdsWriterQuirks, SingleChannelFormatsSayTheyAreGrey)
{
    using dds_reader::Content;
    auto legacy = [](uint32_t pf_flags, uint32_t bit_count, std::array<uint32_t, 4> masks, std::string fourcc) {
        Legacy h;
        h.pf_flags = pf_flags;
        h.bit_count = bit_count;
        for (int i = 0; i < 4; ++i)
            h.masks[i] = masks[i];
        h.fourcc = std::move(fourcc);
        return dds_test::file(h, std::vector<uint8_t>(64));
    };
    auto dx10 = [](uint32_t dxgi) { return dds_test::file(Legacy{}, Dx10{dxgi}, std::vector<uint8_t>(64)); };
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        Content content;
    } cases[] = {
        {"ATI1", legacy(0, 0, {}, "ATI1"), Content::Grey},
        {"BC4S", legacy(0, 0, {}, "BC4S"), Content::Grey},
        {"BC4_UNORM", dx10(80), Content::Grey},
        {"R8_UNORM", dx10(61), Content::Grey},
        {"R8_SNORM", dx10(63), Content::Grey},
        {"R16_UNORM", dx10(56), Content::Grey},
        {"L8", legacy(0x20000, 8, {0xff, 0, 0, 0}, ""), Content::Grey},
        {"L16", legacy(0x20000, 16, {0xffff, 0, 0, 0}, ""), Content::Grey},
        {"A8L8", legacy(0x20001, 16, {0xff, 0, 0, 0xff00}, ""), Content::GreyAlpha},
        {"BC5", legacy(0, 0, {}, "ATI2"), Content::Colour},
        {"R8G8_UNORM", dx10(49), Content::Colour},
        {"A8", legacy(0x2, 8, {0, 0, 0, 0xff}, ""), Content::Colour},
        {"X8R8G8B8", legacy(0x40, 32, {0xff0000, 0xff00, 0xff, 0}, ""), Content::Colour},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dds_reader::Info info;
        ASSERT_EQ(dds_reader::read_info(c.file.data(), c.file.size(), info), Error::None);
        EXPECT_EQ(info.content, c.content);
    }
}

TEST(DdsErrors, LyingOrUnknownHeadersFailWithTheirReason)
{
    Legacy dxt1;
    dxt1.fourcc = "DXT1";
    const std::vector<uint8_t> block(8);
    auto legacy = [&](auto change) {
        Legacy h = dxt1;
        change(h);
        return dds_test::file(h, block);
    };
    auto dx10 = [&](auto change, auto change_legacy) {
        Dx10 x{71};
        change(x);
        Legacy h = dxt1;
        change_legacy(h);
        return dds_test::file(h, x, block);
    };
    Legacy palette;
    palette.pf_flags = 0x20; // indexed by 8-bit indices into a palette after the header
    palette.bit_count = 8;
    const std::vector<uint8_t> palette_cut = dds_test::file(palette, std::vector<uint8_t>(1000));
    std::vector<uint8_t> not_dds = dds_test::file(dxt1, block);
    not_dds[0] = 'X';
    const auto same = [](auto&) {};
    std::vector<uint8_t> cut_dx10 = dx10([](Dx10&) {}, same);
    cut_dx10.resize(140);
    std::vector<uint8_t> cut_data = dds_test::file(dxt1, block);
    cut_data.pop_back();
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        Error error;
    } cases[] = {
        {"no magic", not_dds, Error::NotDds},
        {"empty", {}, Error::NotDds},
        {"magic only", {'D', 'D', 'S', ' '}, Error::TruncatedHeader},
        {"header size", legacy([](Legacy& h) { h.header_size = 100; }), Error::BadHeaderSize},
        {"zero width", legacy([](Legacy& h) { h.width = 0; }), Error::ZeroSize},
        {"wide", legacy([](Legacy& h) { h.width = 70000; }), Error::TooLarge},
        {"huge area", legacy([](Legacy& h) { h.width = h.height = 40000; }), Error::TooLarge},
        {"mip count", legacy([](Legacy& h) { h.mip_count = 4; }), Error::BadMipCount},
        {"unknown FourCC", legacy([](Legacy& h) { h.fourcc = "ABCD"; }), Error::UnsupportedFourCC},
        {"odd bit count", legacy([](Legacy& h) {
             h = Legacy{};
             h.pf_flags = 0x40;
             h.bit_count = 12;
             h.masks[0] = 0xf00;
         }),
         Error::UnsupportedMasks},
        {"mask past the pixel", legacy([](Legacy& h) {
             h = Legacy{};
             h.pf_flags = 0x40;
             h.bit_count = 16;
             h.masks[0] = 0xff0000;
         }),
         Error::UnsupportedMasks},
        {"overlapping masks", legacy([](Legacy& h) {
             h = Legacy{};
             h.pf_flags = 0x40;
             h.bit_count = 16;
             h.masks[0] = 0xff;
             h.masks[1] = 0xf0;
         }),
         Error::UnsupportedMasks},
        {"no format at all", legacy([](Legacy& h) { h.fourcc.clear(); }), Error::UnsupportedMasks},
        {"cut DX10 header", cut_dx10, Error::TruncatedHeader},
        {"unknown DXGI", dx10([](Dx10& x) { x.dxgi = 999; }, same), Error::UnsupportedDxgi},
        {"volume of no dimension", dx10([](Dx10& x) { x.dimension = 0; }, [](Legacy& h) { h.depth = 2; }),
         Error::BadLayout},
        {"palette cut", palette_cut, Error::TruncatedHeader},
        {"dimension", dx10([](Dx10& x) { x.dimension = 9; }, same), Error::BadLayout},
        {"cube volume",
         dx10(
             [](Dx10& x) {
                 x.dimension = 4;
                 x.misc = 4;
             },
             same),
         Error::BadLayout},
        {"cut data", cut_data, Error::TruncatedData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dds_reader::Picture picture;
        EXPECT_EQ(read(c.file, picture), c.error);
        EXPECT_TRUE(picture.rgba.empty());
        EXPECT_STRNE(dds_reader::error_text(c.error), "unknown error");
    }
}

TEST(DdsErrors, EveryCutOfAFileFailsCleanly)
{
    // Under the sanitizers, a read past the end of any of these is a crash.
    Legacy h;
    h.width = 9;
    h.height = 7;
    h.fourcc = "DXT5";
    const std::vector<uint8_t> legacy_file = dds_test::file(h, std::vector<uint8_t>(3 * 2 * 16, 0x5a));
    const std::vector<uint8_t> dx10_file = dds_test::file(h, Dx10{98}, std::vector<uint8_t>(3 * 2 * 16, 0x5a));
    for (const std::vector<uint8_t>* whole : {&legacy_file, &dx10_file}) {
        dds_reader::Picture picture;
        ASSERT_EQ(read(*whole, picture), Error::None);
        for (size_t size = 0; size < whole->size(); ++size) {
            // A copy of exactly `size` bytes, so that the sanitizer sees its end.
            const std::vector<uint8_t> cut(whole->begin(), whole->begin() + static_cast<std::ptrdiff_t>(size));
            EXPECT_NE(read(cut, picture), Error::None) << size;
        }
    }
}

} // namespace
