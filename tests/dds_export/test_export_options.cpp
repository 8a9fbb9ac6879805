// The export with the caller's options: a chosen format is written at any
// size without the desktop program's size rules, the options reach the
// file, and what only the picture can reveal fails that file with a reason.
#include <gtest/gtest.h>

#include <string>

#include "dds_export/export_dds.h"
#include "export_support.h"

namespace {

// Fixture adding two helpers to ExportTest, whose scratch folder, log, shared picture and loader
// every test here uses.
class ExportOptions : public ExportTest {
protected:
    // Writes the built-in rose photograph stretched to exactly width x height (the '!' ignores the
    // aspect ratio) as a PNG of colour type 2, plain RGB with no palette, and returns its path.
    std::string photo(uint32_t width, uint32_t height, const std::string& name)
    {
        std::string path = scratch.file(name);
        make_image("rose: -resize '" + std::to_string(width) + "x" + std::to_string(height) +
                       "!' -type TrueColor -define png:color-type=2",
                   path);
        return path;
    }
    // A failed load is only recorded, and the export still runs, so the returned value is
    // export_dds's answer alone.
    bool export_with(const std::string& input, const std::string& output, const DdsOptions& options)
    {
        EXPECT_TRUE(load_input(input, image::FileType::Png));
        return export_dds(output.c_str(), options);
    }
};

// Under the desktop rules, 100x30 would become uncompressed A8R8G8B8 without mip-maps. With DXT5
// chosen, neither warning may appear and the chain must be full.
TEST_F(ExportOptions, ChosenFormatAtAnySizeWithoutTheDesktopRules)
{
    const std::string input = photo(100, 30, "odd.png");
    const std::string output = scratch.file("odd.dds");
    DdsOptions options;
    options.format = DdsFormat::kDxt5;
    ASSERT_TRUE(export_with(input, output, options)) << log.dump();
    const DdsFileFacts facts = read_dds_file(output);
    ASSERT_TRUE(facts.valid);
    EXPECT_EQ(facts.four_cc, 0x35545844u) << "DXT5";
    EXPECT_EQ(facts.width, 100u);
    // Halving and rounding down gives 100, 50, 25, 12, 6, 3, 1, which is seven levels.
    EXPECT_EQ(facts.mip_count, 7u) << "a full chain for sides that are not powers of two";
    EXPECT_EQ(log.count_text("DTX3 compression disabled for this image: \"odd.png\""), 0) << log.dump();
    EXPECT_EQ(log.count_text("Mipmaps levels disabled for this image: \"odd.png\""), 0) << log.dump();
    // Pillow reads it at its size, the right way up.
    const std::string size = command_output(pillow_python() + " -c " +
                                            shell_quote("from PIL import Image; import sys; "
                                                        "print(*Image.open(sys.argv[1]).size)") +
                                            " " + shell_quote(output));
    EXPECT_EQ(size, "100 30\n");
}

// No format is set, so the 64x64 power-of-two picture gets the desktop DXT3. sRGB and DX10 then
// turn it into BC2_UNORM_SRGB in the extended header.
TEST_F(ExportOptions, UnchosenFormatKeepsTheDesktopChoiceWithTheOtherOptions)
{
    const std::string input = photo(64, 64, "square.png");
    const std::string output = scratch.file("square.dds");
    DdsOptions options;
    options.srgb = true;
    options.dx10 = true;
    options.mip_levels = 2;
    ASSERT_TRUE(export_with(input, output, options)) << log.dump();
    const std::vector<uint8_t> bytes = read_bytes(output);
    // 128 bytes of magic and header, plus the 20-byte DX10 header that follows them.
    ASSERT_GE(bytes.size(), 148u);
    // File bytes 84 to 87 hold the pixel format's fourCC. "DX10" means the extended header starts
    // at byte 128, and its first field is the DXGI format read below.
    EXPECT_EQ(std::string(bytes.begin() + 84, bytes.begin() + 88), "DX10");
    EXPECT_EQ(bytes[128], 75) << "BC2_UNORM_SRGB: the desktop program's DXT3";
    // Byte 28 is the low byte of the header's mip-map count, so a count of 2 shows here as 2.
    EXPECT_EQ(bytes[28], 2) << "two levels";
}

// Calls export_dds_file directly on the loaded picture to get the structured result: a failure
// kind plus the library's own text in detail.
TEST_F(ExportOptions, ARefusalOfTheLibraryIsLoggedAndReportedWithItsReason)
{
    const std::string input = photo(16, 16, "in.png");
    const std::string output = scratch.file("in.dds");
    ASSERT_TRUE(load_input(input, image::FileType::Png));
    DdsOptions options;
    options.format = DdsFormat::kR5G6B5; // DXGI has no sRGB form of it
    options.srgb = true;
    const DdsExportResult result = export_dds_file(picture, output.c_str(), "in.png", options);
    EXPECT_EQ(result.failure, DdsExportFailure::kCompressorRefused);
    // The refusal must come before anything is written, so not even a partial file exists.
    EXPECT_FALSE(fs::exists(output));
    const std::string reason = describe_dds_failure(result);
    EXPECT_NE(reason.find("the texture compressor refused it: srgb needs a colour format with an sRGB form"),
              std::string::npos)
        << reason;
    // The critical entry must quote result.detail verbatim and must be logged exactly once.
    EXPECT_EQ(log.count(kCriticalEvent, "The texture compressor refused \"in.png\": " + result.detail), 1)
        << log.dump();
}

// One case in which an explicitly chosen DXT1 export is refused; what names the test, and reason
// is the critical log text expected.
struct PerFileFailure {
    const char* what;
    uint32_t width;
    uint32_t height;
    bool cube;
    int mips;
    const char* reason;
};

// Reuses the photo and export_with helpers with one PerFileFailure per test.
class PerFileFailures : public ExportOptions, public ::testing::WithParamInterface<PerFileFailure> {};

TEST_P(PerFileFailures, FailThatFileWithItsReasonAndWriteNothing)
{
    const PerFileFailure& c = GetParam();
    const std::string input = photo(c.width, c.height, "in.png");
    const std::string output = scratch.file("in.dds");
    DdsOptions options;
    options.format = DdsFormat::kDxt1;
    options.cube = c.cube;
    options.mip_levels = c.mips;
    EXPECT_FALSE(export_with(input, output, options));
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(log.count(kCriticalEvent, c.reason), 1) << log.dump();
}

// 80x16 fails because six square 16x16 faces need 96x16. For 40x20, the chain 40, 20, 10, 5, 2, 1
// has six levels, so 7 is too many. Each test is named after its case's what field.
INSTANTIATE_TEST_SUITE_P(
    Cases, PerFileFailures,
    ::testing::Values(PerFileFailure{"cube_not_six_to_one", 80, 16, true, 0,
                                     "A cube map needs six square faces side by side: \"in.png\" is 80x16, not six "
                                     "times as wide as high"},
                      PerFileFailure{"more_levels_than_the_chain", 40, 20, false, 7,
                                     "\"in.png\" (40x20) has at most 6 mip-map levels, not 7"}),
    [](const ::testing::TestParamInfo<PerFileFailure>& param_info) { return std::string(param_info.param.what); });

} // namespace
