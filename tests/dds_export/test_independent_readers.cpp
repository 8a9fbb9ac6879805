// Pillow and ImageMagick read the textures we write: right size, right
// channel order, and a DXT3 file close to its source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "dds_export/export_dds.h"
#include "export_support.h"

namespace {

// A photograph (ImageMagick's built-in rose) stretched to 256 x 256: DXT3 with a full chain.
const char* const kPhoto = "rose: -resize '256x256!' -type TrueColor";
// Large quadrants: red top-left, green top-right, blue bottom half.
const char* const kQuadrants256 = "-size 256x256 xc:blue -fill red -draw 'rectangle 0,0 127,127' "
                                  "-fill lime -draw 'rectangle 128,0 255,127' -type TrueColor";
// An 8x8 blue square with an alpha channel. Compose Copy replaces pixels rather than blending
// them: red top-left, and top-right green with alpha 0x80 = 128.
const char* const kAlphaQuadrants8 = "-size 8x8 xc:blue -alpha set "
                                     "\\( -size 4x4 xc:red \\) -geometry +0+0 -compose Copy -composite "
                                     "\\( -size 4x4 xc:'#00FF0080' \\) -geometry +4+0 -compose Copy -composite";

using Rgba = std::vector<int>;

// Runs the PILLOW_READER script with a subcommand (size, pixels or psnr) and its arguments. stderr
// is merged so that a failing script's message appears beside the status check.
std::string pillow(const std::string& arguments)
{
    std::string python = pillow_python();
    EXPECT_FALSE(python.empty()) << "no python3 with Pillow (Debian package python3-pil)";
    int status = 0;
    std::string output = command_output(python + " " + shell_quote(PILLOW_READER) + " " + arguments + " 2>&1", &status);
    EXPECT_EQ(status, 0) << output;
    return output;
}

// Each x,y point is answered with four integers, R G B A. Reading stops at the first token that is
// not an integer, so a short answer shows up as fewer pixels.
std::vector<Rgba> pillow_pixels(const std::string& file, const std::vector<std::pair<int, int>>& points)
{
    std::string arguments = shell_quote(file);
    for (auto [x, y] : points)
        arguments += " " + std::to_string(x) + "," + std::to_string(y);
    std::istringstream lines(pillow("pixels " + arguments));
    std::vector<Rgba> pixels;
    Rgba pixel(4);
    while (lines >> pixel[0] >> pixel[1] >> pixel[2] >> pixel[3])
        pixels.push_back(pixel);
    return pixels;
}

// The top level as ImageMagick decodes it: 8-bit R, G, B, A bytes.
std::vector<uint8_t> magick_rgba(const std::string& file)
{
    int status = 0;
    // "[0]" selects the first image in the file, the top level. stderr is discarded so that only
    // pixel bytes remain in raw.
    std::string raw = command_output("convert " + shell_quote(file + "[0]") + " -depth 8 rgba:- 2>/dev/null", &status);
    EXPECT_EQ(status, 0);
    return std::vector<uint8_t>(raw.begin(), raw.end());
}

std::string magick_size(const std::string& file)
{
    int status = 0;
    // '%w %h' adds no newline, so the answer compares directly to "256 256".
    std::string size = command_output("identify -format '%w %h' " + shell_quote(file + "[0]") + " 2>&1", &status);
    EXPECT_EQ(status, 0) << size;
    return size;
}

// Out of range, this returns an empty Rgba, which fails expect_near's size check instead of
// reading past the buffer.
Rgba magick_pixel(const std::vector<uint8_t>& rgba, int width, int x, int y)
{
    // Row-major, 4 bytes per pixel: (200,40) in a 256-wide image starts at (40 x 256 + 200) x 4 =
    // 41760.
    size_t at = (static_cast<size_t>(y) * width + x) * 4;
    if (at + 4 > rgba.size())
        return {};
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

// Passes only if every channel differs by at most tolerance.
void expect_near(const Rgba& actual, const Rgba& expected, int tolerance, const std::string& where)
{
    ASSERT_EQ(actual.size(), 4u) << where;
    for (size_t i = 0; i < 4; ++i)
        EXPECT_LE(std::abs(actual[i] - expected[i]), tolerance)
            << where << ": channel " << i << " is " << actual[i] << ", want " << expected[i];
}

// Builds inputs with an explicit ImageMagick PNG flavour and exports them with the desktop rules.
class IndependentReaders : public ExportTest {
protected:
    // `prefix` names the PNG flavour: ImageMagick would otherwise store so
    // few colours as a palette, which the export refuses.
    std::string export_image(const std::string& drawing, const std::string& prefix, const std::string& name)
    {
        std::string input = scratch.file(name + ".png");
        make_image(drawing, prefix + input);
        std::string output = scratch.file(name + ".dds");
        EXPECT_TRUE(convert(input, image::FileType::Png, output)) << log.dump();
        return output;
    }
};

// 8x8 becomes A8R8G8B8, as the size table shows. Each point lies inside its own 4x4 quadrant.
TEST_F(IndependentReaders, PillowReadsA8R8G8B8WithItsChannelsAndAlpha)
{
    std::string output = export_image(kAlphaQuadrants8, "PNG32:", "alpha8");
    ASSERT_TRUE(read_dds_file(output).is_a8r8g8b8());
    EXPECT_EQ(pillow("size " + shell_quote(output)), "8 8 RGBA\n");
    std::vector<Rgba> pixels = pillow_pixels(output, {{1, 1}, {6, 1}, {1, 6}});
    ASSERT_EQ(pixels.size(), 3u);
    EXPECT_EQ(pixels[0], (Rgba{255, 0, 0, 255}));
    // An uncompressed texture keeps the half alpha exactly, and the channels must not be swapped.
    EXPECT_EQ(pixels[1], (Rgba{0, 255, 0, 128}));
    EXPECT_EQ(pixels[2], (Rgba{0, 0, 255, 255}));
}

// PNG24: stores the rose as plain RGB, so the export accepts it.
TEST_F(IndependentReaders, PillowAndImageMagickReadAnUncompressedOddSizeExactly)
{
    // 100 x 30: A8R8G8B8 without a chain, so the whole file is one level.
    std::string input = scratch.file("odd.png");
    make_image("rose: -resize '100x30!' -type TrueColor", "PNG24:" + input);
    std::string output = scratch.file("odd.dds");
    ASSERT_TRUE(convert(input, image::FileType::Png, output)) << log.dump();
    ASSERT_TRUE(read_dds_file(output).is_a8r8g8b8());
    EXPECT_EQ(pillow("size " + shell_quote(output)), "100 30 RGBA\n");
    // A PSNR of inf means every pixel matches the source.
    EXPECT_EQ(pillow("psnr " + shell_quote(input) + " " + shell_quote(output)), "inf\n");
    EXPECT_EQ(magick_size(output), "100 30");
    // Both are decoded to 8-bit RGBA by the same tool, so any change to a byte shows up.
    EXPECT_EQ(magick_rgba(output), magick_rgba(input));
}

TEST_F(IndependentReaders, BothReadDxt3WithItsSizeAndChannels)
{
    // A 256x256 power-of-two picture gets DXT3 with a nine-level chain.
    std::string output = export_image(kQuadrants256, "PNG24:", "quadrants");
    DdsFileFacts facts = read_dds_file(output);
    ASSERT_TRUE(facts.is_dxt3());
    EXPECT_EQ(facts.mip_count, 9u);
    EXPECT_EQ(pillow("size " + shell_quote(output)), "256 256 RGBA\n");
    EXPECT_EQ(magick_size(output), "256 256");

    // Solid areas survive 5:6:5 and the dither nearly unchanged.
    const int tolerance = 8;
    // Each point lies far inside its quadrant, so the surrounding 4x4 blocks are a single solid
    // colour.
    std::vector<Rgba> pillow_view = pillow_pixels(output, {{40, 40}, {200, 40}, {40, 200}, {200, 200}});
    std::vector<uint8_t> magick_view = magick_rgba(output);
    const std::vector<std::pair<std::pair<int, int>, Rgba>> expected = {
        {{40, 40}, {255, 0, 0, 255}},
        {{200, 40}, {0, 255, 0, 255}},
        {{40, 200}, {0, 0, 255, 255}},
        {{200, 200}, {0, 0, 255, 255}},
    };
    ASSERT_EQ(pillow_view.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        auto [x, y] = expected[i].first;
        std::string where = "(" + std::to_string(x) + "," + std::to_string(y) + ")";
        expect_near(pillow_view[i], expected[i].second, tolerance, "Pillow " + where);
        expect_near(magick_pixel(magick_view, 256, x, y), expected[i].second, tolerance, "ImageMagick " + where);
    }
}

TEST_F(IndependentReaders, DecodedDxt3PhotoIsCloseToItsSource)
{
    std::string input = scratch.file("photo.png");
    make_image(kPhoto, "PNG24:" + input);
    std::string output = scratch.file("photo.dds");
    ASSERT_TRUE(convert(input, image::FileType::Png, output)) << log.dump();
    ASSERT_TRUE(read_dds_file(output).is_dxt3());

    // DXT3 keeps 5:6:5 endpoints and four colours per block: a photograph
    // comes back above 30 dB; exchanged or shifted channels fall far below.
    const double min_psnr = 30.0;
    // atof gives 0 on text that is not a number, so a script error also fails the check.
    double pillow_psnr = std::atof(pillow("psnr " + shell_quote(input) + " " + shell_quote(output)).c_str());
    EXPECT_GT(pillow_psnr, min_psnr);
    // compare prints its metric on stderr, hence 2>&1. The null: output discards the difference
    // image.
    std::string said = command_output("compare -metric PSNR " + shell_quote(input) + " " + shell_quote(output + "[0]") +
                                      " null: 2>&1");
    double magick_psnr = std::atof(said.c_str());
    EXPECT_GT(magick_psnr, min_psnr) << said;
    // Reports both figures, so the margin above 30 dB can be followed from run to run.
    std::cout << "[ figures  ] DXT3 photo PSNR: Pillow " << pillow_psnr << " dB, ImageMagick " << said << "\n";
}

} // namespace
