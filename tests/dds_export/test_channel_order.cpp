// Every input format reaches the texture with its colours, its alpha and its
// top row first, whatever channel order, depth and origin the file has.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dds_export/export_dds.h"
#include "export_support.h"
#include "core/run_state.h"

namespace {

// 8 x 8: top-left quadrant red, top-right quadrant green, bottom half blue.
// With alpha, the green quadrant is half transparent (alpha 128).
const char* const kOpaqueQuadrants = "-size 8x8 xc:blue -fill red -draw 'rectangle 0,0 3,3' "
                                     "-fill lime -draw 'rectangle 4,0 7,3'";
const char* const kAlphaQuadrants = "-size 8x8 xc:blue -alpha set "
                                    "\\( -size 4x4 xc:red \\) -geometry +0+0 -compose Copy -composite "
                                    "\\( -size 4x4 xc:'#00FF0080' \\) -geometry +4+0 -compose Copy -composite";

struct InputCase {
    const char* name;    // test name and file stem
    const char* options; // ImageMagick options for the writer
    const char* prefix;  // ImageMagick's output format, before the file name
    image::FileType type;
    bool alpha;
    int tolerance; // lossy formats come back near, not exact
};

std::string describe(const std::vector<int>& argb)
{
    std::string text;
    for (int v : argb)
        text += std::to_string(v) + " ";
    return text;
}

void expect_pixel(const DdsFileFacts& facts, uint32_t x, uint32_t y, const std::vector<int>& expected, int tolerance)
{
    std::vector<int> actual = facts.argb_pixel(x, y);
    ASSERT_EQ(actual.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_LE(std::abs(actual[i] - expected[i]), tolerance)
            << "pixel (" << x << "," << y << ") is " << describe(actual) << "want " << describe(expected);
    }
}

void expect_quadrants(const std::string& path, bool alpha, int tolerance)
{
    DdsFileFacts facts = read_dds_file(path);
    ASSERT_TRUE(facts.is_a8r8g8b8()) << path;
    ASSERT_EQ(facts.width, 8u);
    ASSERT_EQ(facts.height, 8u);
    expect_pixel(facts, 1, 1, {255, 0, 0, 255}, tolerance);
    expect_pixel(facts, 6, 1, {0, 255, 0, alpha ? 128 : 255}, tolerance);
    expect_pixel(facts, 1, 6, {0, 0, 255, 255}, tolerance);
    expect_pixel(facts, 6, 6, {0, 0, 255, 255}, tolerance);
}

std::string make_quadrants(const ScratchFolder& scratch, const InputCase& c)
{
    std::string path = scratch.file(c.name);
    make_image(std::string(c.alpha ? kAlphaQuadrants : kOpaqueQuadrants) + " " + c.options,
               std::string(c.prefix) + path);
    return path;
}

// The 5:6:5 colour of the upper-left texel of block (bx, by) of the top
// level, decoded from the block's endpoints and index.
int dxt3_texel_565(const DdsFileFacts& facts, uint32_t bx, uint32_t by)
{
    size_t block = static_cast<size_t>(by) * ((facts.width + 3) / 4) + bx;
    size_t at = 128 + block * 16 + 8;
    if (at + 8 > facts.bytes.size())
        return -1;
    int c0 = facts.bytes[at] | facts.bytes[at + 1] << 8;
    int c1 = facts.bytes[at + 2] | facts.bytes[at + 3] << 8;
    int index = facts.bytes[at + 4] & 3;
    if (index == 0 || c0 == c1)
        return c0;
    if (index == 1)
        return c1;
    // Interpolated entries: only meaningful for blocks of one colour, which
    // these fixtures use, so any interpolation between distinct endpoints is a fault.
    return -2;
}

class ChannelOrder : public ExportTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(ChannelOrder, ColoursAlphaAndRowsSurvive)
{
    const InputCase& c = GetParam();
    std::string input = make_quadrants(scratch, c);
    std::string output = scratch.file("out.dds");
    ASSERT_TRUE(convert(input, c.type, output)) << log.dump();
    expect_quadrants(output, c.alpha, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ChannelOrder,
    ::testing::Values(
        InputCase{"png_rgb", "-type TrueColor", "PNG24:", image::FileType::Png, false, 0},
        InputCase{"png_rgba", "-type TrueColorAlpha", "PNG32:", image::FileType::Png, true, 0},
        InputCase{"png_rgb16", "-type TrueColor -depth 16", "PNG48:", image::FileType::Png, false, 0},
        InputCase{"png_rgba16", "-type TrueColorAlpha -depth 16", "PNG64:", image::FileType::Png, true, 0},
        InputCase{"bmp_rgb", "-type TrueColor", "BMP3:", image::FileType::Bmp, false, 0},
        InputCase{"tga_rgb", "-type TrueColor -orient TopLeft", "TGA:", image::FileType::Tga, false, 0},
        InputCase{"tga_rgba", "-type TrueColorAlpha -orient TopLeft", "TGA:", image::FileType::Tga, true, 0},
        InputCase{"jpeg", "-quality 100 -sampling-factor 1x1", "JPEG:", image::FileType::Jpeg, false, 40},
        InputCase{"psd_rgb", "-type TrueColor", "PSD:", image::FileType::Psd, false, 0},
        InputCase{"psd_rgba", "-type TrueColorAlpha -depth 8 -compress RLE", "PSD:", image::FileType::Psd, true, 0},
        InputCase{"psd_rgb16", "-type TrueColor -depth 16 -compress none", "PSD:", image::FileType::Psd, false, 0},
        InputCase{"dds_rgb", "-define dds:compression=none -define dds:mipmaps=0", "DDS:", image::FileType::Dds, false,
                  0},
        InputCase{"dds_rgba", "-define dds:compression=none -define dds:mipmaps=0", "DDS:", image::FileType::Dds, true,
                  0}),
    [](const ::testing::TestParamInfo<InputCase>& param_info) { return std::string(param_info.param.name); });

class RowOrder : public ExportTest {};

TEST_F(RowOrder, DdsInputAfterAnotherFormatKeepsItsTopRow)
{
    InputCase png{"first.png", "-type TrueColor", "PNG24:", image::FileType::Png, false, 0};
    InputCase dds{
        "second.dds", "-define dds:compression=none -define dds:mipmaps=0", "DDS:", image::FileType::Dds, false, 0};
    ASSERT_TRUE(convert(make_quadrants(scratch, png), image::FileType::Png, scratch.file("a.dds")));
    ASSERT_TRUE(convert(make_quadrants(scratch, dds), image::FileType::Dds, scratch.file("b.dds")));
    expect_quadrants(scratch.file("b.dds"), false, 0);
}

TEST_F(RowOrder, DdsInputFirstInTheRunKeepsItsTopRow)
{
    InputCase dds{"only.dds", "-define dds:compression=none -define dds:mipmaps=0", "DDS:", image::FileType::Dds, false,
                  0};
    ASSERT_TRUE(load_input(make_quadrants(scratch, dds), image::FileType::Dds));
    std::string output = scratch.file("out.dds");
    ASSERT_TRUE(export_dds(output.c_str())) << log.dump();
    expect_quadrants(output, false, 0);
}

TEST_F(RowOrder, Dxt3TextureKeepsItsTopRow)
{
    std::string input = scratch.file("tall.dds");
    make_image("-size 16x16 xc:blue -fill red -draw 'rectangle 0,0 15,7' -define dds:compression=none "
               "-define dds:mipmaps=0",
               "DDS:" + input);
    ASSERT_TRUE(load_input(input, image::FileType::Dds));
    std::string output = scratch.file("out.dds");
    ASSERT_TRUE(export_dds(output.c_str()));
    DdsFileFacts facts = read_dds_file(output);
    ASSERT_TRUE(facts.is_dxt3());
    // The first block row of a DXT3 texture is the image's top: red; the
    // last block row blue. The dither may leave full channels a step short.
    int top = dxt3_texel_565(facts, 0, 0);
    int bottom = dxt3_texel_565(facts, 3, 3);
    EXPECT_GE(top >> 11, 30) << std::hex << top;
    EXPECT_EQ(top & 0x07FF, 0) << std::hex << top;
    EXPECT_GE(bottom & 0x1F, 30) << std::hex << bottom;
    EXPECT_EQ(bottom & 0xFFE0, 0) << std::hex << bottom;
}

class ChannelOrderDecision : public ExportTest {};

TEST_F(ChannelOrderDecision, FollowsEachImageNotTheInputFlags)
{
    // Inputs of different channel orders in one run, and input flags that
    // would claim otherwise: each image still keeps its colours. Every reader
    // hands over red first, so the compressor always exchanges red and blue.
    bJpegInput = true;
    bPngInput = true;
    InputCase bmp{"a.bmp", "-type TrueColor", "BMP3:", image::FileType::Bmp, false, 0};
    InputCase psd{"b.psd", "-type TrueColor", "PSD:", image::FileType::Psd, false, 0};
    InputCase tga{"c.tga", "-type TrueColor -orient TopLeft", "TGA:", image::FileType::Tga, false, 0};
    ASSERT_TRUE(convert(make_quadrants(scratch, bmp), image::FileType::Bmp, scratch.file("a.dds")));
    EXPECT_EQ(+dds_profile.bSwapRedBlue, 1);
    ASSERT_TRUE(convert(make_quadrants(scratch, psd), image::FileType::Psd, scratch.file("b.dds")));
    EXPECT_EQ(+dds_profile.bSwapRedBlue, 1);
    ASSERT_TRUE(convert(make_quadrants(scratch, tga), image::FileType::Tga, scratch.file("c.dds")));
    EXPECT_EQ(+dds_profile.bSwapRedBlue, 1);
    for (const char* name : {"a.dds", "b.dds", "c.dds"}) {
        SCOPED_TRACE(name);
        expect_quadrants(scratch.file(name), false, 0);
    }
}

TEST_F(ChannelOrderDecision, SixteenBitImageBecomesEightBitsWithItsFormat)
{
    InputCase png{"deep.png", "-type TrueColorAlpha -depth 16", "PNG64:", image::FileType::Png, true, 0};
    ASSERT_TRUE(load_input(make_quadrants(scratch, png), image::FileType::Png));
    ASSERT_EQ(picture.type, image::SampleType::U16) << "the fixture must load with 16 bits per channel";
    std::string output = scratch.file("deep.dds");
    ASSERT_TRUE(export_dds(output.c_str()));
    DdsFileFacts facts = read_dds_file(output);
    EXPECT_EQ(facts.file_size, expected_dds_size(false, 8, 8, true));
    expect_quadrants(output, true, 0);
}

} // namespace
