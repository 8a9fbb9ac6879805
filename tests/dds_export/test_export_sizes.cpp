// Which texture each image size gets, and what the log says about it.
#include <gtest/gtest.h>

#include <string>

#include "dds_export/export_dds.h"
#include "export_support.h"

namespace {

// Announced once when the shared profile is filled. The two rule texts below are logged at most
// once per run, just after the first warning they explain.
const std::string kProfileReady = "DDS profile initialized";
const std::string kDxtRule = "DXTn textures must have dimensions multiples of 4";
const std::string kMipRule = "Mipmaps can only be generated from bitmaps whose dimensions are a power of 2";

// Per-image warning, logged for every affected image. The misspelt DTX3 must match the logged text
// exactly.
std::string dxt_warning(const std::string& name)
{
    return "DTX3 compression disabled for this image: \"" + name + "\"";
}
std::string mip_warning(const std::string& name)
{
    return "Mipmaps levels disabled for this image: \"" + name + "\"";
}

enum class Outcome { Dxt3, A8R8G8B8, Refused };

// chain asks for a full mip chain in the file; dxt_warning and mip_warning ask for the per-image
// warning together with its rule text.
struct SizeCase {
    uint32_t width;
    uint32_t height;
    Outcome outcome;
    bool chain;
    bool dxt_warning;
    bool mip_warning;
};

// Must build the same name as ExportRun::make_input, because the warnings quote this file name.
std::string name_of(const SizeCase& c)
{
    return "in_" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".png";
}

// An opaque image with some structure, so that every level has real content.
std::string pattern_for(uint32_t width, uint32_t height)
{
    return "-size " + std::to_string(width) + "x" + std::to_string(height) +
           " gradient:orange-navy -type TrueColor -define png:color-type=2";
}

class ExportSizes : public ExportTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ExportSizes, ChoosesTextureAndExplainsWhy)
{
    const SizeCase& c = GetParam();
    std::string input = scratch.file(name_of(c));
    make_image(pattern_for(c.width, c.height), input);
    std::string output = scratch.file("out.dds");

    // Loads the PNG and exports it with the desktop program's rules, with no caller options.
    bool written = convert(input, image::FileType::Png, output);

    EXPECT_EQ(written, c.outcome != Outcome::Refused) << log.dump();
    if (c.outcome == Outcome::Refused) {
        EXPECT_FALSE(fs::exists(output)) << "a refused image leaves no file";
    } else {
        DdsFileFacts facts = read_dds_file(output);
        ASSERT_TRUE(facts.valid);
        EXPECT_EQ(facts.width, c.width);
        EXPECT_EQ(facts.height, c.height);
        EXPECT_EQ(facts.is_dxt3(), c.outcome == Outcome::Dxt3);
        EXPECT_EQ(facts.is_a8r8g8b8(), c.outcome == Outcome::A8R8G8B8);
        // A picture without a chain must store a mip count of 0, not 1.
        EXPECT_EQ(facts.mip_count, c.chain ? chain_levels(c.width, c.height) : 0u);
        // DDS header flags: 0x1007 is caps, height, width and pixel format; 0x80000 is the linear
        // size; 0x20000, the mip-map count, is added only with a chain.
        EXPECT_EQ(facts.header_flags, c.chain ? 0x000A1007u : 0x00081007u);
        // Caps 0x1000 marks a texture. A chain adds complex (0x8) and mipmap (0x400000).
        EXPECT_EQ(facts.caps, c.chain ? 0x00401008u : 0x00001000u);
        // expected_dds_size is checked against hand-worked figures in ExpectedSizes below.
        EXPECT_EQ(facts.file_size, expected_dds_size(c.outcome == Outcome::Dxt3, c.width, c.height, c.chain));
    }
    // The scratch folder may hold only the input, plus the output when one was written.
    EXPECT_EQ(scratch.listing().size(), written ? 2u : 1u) << "no temporary file stays behind";

    std::string name = name_of(c);
    EXPECT_EQ(log.count(kWarningEvent, dxt_warning(name)), c.dxt_warning ? 1 : 0) << log.dump();
    EXPECT_EQ(log.count(kHighlightedWarningEvent, kDxtRule), c.dxt_warning ? 1 : 0) << log.dump();
    EXPECT_EQ(log.count(kWarningEvent, mip_warning(name)), c.mip_warning ? 1 : 0) << log.dump();
    EXPECT_EQ(log.count(kHighlightedWarningEvent, kMipRule), c.mip_warning ? 1 : 0) << log.dump();
    // However many warnings there are, filling the profile is announced once in this test.
    EXPECT_EQ(log.count(kPlainEvent, kProfileReady), 1) << log.dump();
    EXPECT_TRUE(bDdsProfileReady);
    // A picture that passes the multiple-of-4 test but not the power-of-two
    // one is kept whole, uncompressed, and the log says why it is not DXT3.
    const std::string kept_whole = "DXT3 needs sides that are powers of 2: \"" + name + "\" (" +
                                   std::to_string(c.width) + "x" + std::to_string(c.height) +
                                   ") is written as A8R8G8B8 without mip-maps";
    // Only the 100x100, 20x16 and 640x400 rows have a mip warning without a DXT warning, so only
    // they expect this message.
    EXPECT_EQ(log.count(kWarningEvent, kept_whole), !c.dxt_warning && c.mip_warning ? 1 : 0) << log.dump();
}

// Only 256x256 and 64x16 keep DXT3. 8x8, 16x8 and 1x1 keep a full chain but lose DXT3. The rest
// lose both, and are told apart by whether the DXT warning appears.
INSTANTIATE_TEST_SUITE_P(Sizes, ExportSizes,
                         ::testing::Values(SizeCase{256, 256, Outcome::Dxt3, true, false, false},
                                           SizeCase{64, 16, Outcome::Dxt3, true, false, false},
                                           SizeCase{8, 8, Outcome::A8R8G8B8, true, true, false},
                                           SizeCase{16, 8, Outcome::A8R8G8B8, true, true, false},
                                           SizeCase{1, 1, Outcome::A8R8G8B8, true, true, false},
                                           SizeCase{100, 30, Outcome::A8R8G8B8, false, true, true},
                                           SizeCase{10, 10, Outcome::A8R8G8B8, false, true, true},
                                           SizeCase{3, 5, Outcome::A8R8G8B8, false, true, true},
                                           SizeCase{100, 100, Outcome::A8R8G8B8, false, false, true},
                                           SizeCase{20, 16, Outcome::A8R8G8B8, false, false, true},
                                           SizeCase{640, 400, Outcome::A8R8G8B8, false, false, true}),
                         [](const ::testing::TestParamInfo<SizeCase>& param_info) {
                             // Gives test names such as
                             // Sizes/ExportSizes.ChoosesTextureAndExplainsWhy/100x30.
                             return std::to_string(param_info.param.width) + "x" +
                                    std::to_string(param_info.param.height);
                         });

// The figures the file layout gives for two of the sizes, as a cross-check of
// the size formula the table above relies on.
TEST(ExpectedSizes, MatchTheLayoutFigures)
{
    // A8R8G8B8 8x8 with a chain: 128 + 4 x (64 + 16 + 4 + 1) = 468.
    EXPECT_EQ(expected_dds_size(false, 8, 8, true), 468u);
    // 128 + 100 x 30 x 4 = 12128, the only level.
    EXPECT_EQ(expected_dds_size(false, 100, 30, false), 12128u);
    // DXT3 takes 16 bytes per 4x4 block, and a level smaller than 4 still takes one block. 32768 +
    // 8192 + 2048 + 512 + 128 + 32 + 3 x 16 = 43728, plus 128 for the header, gives 43856.
    EXPECT_EQ(expected_dds_size(true, 256, 128, true), 43856u);
}

// Runs several exports in one test to show what the profile and log keep across a run.
class ExportRun : public ExportTest {
protected:
    std::string make_input(uint32_t width, uint32_t height)
    {
        std::string path = scratch.file("in_" + std::to_string(width) + "x" + std::to_string(height) + ".png");
        make_image(pattern_for(width, height), path);
        return path;
    }
};

// The 8x8 logs the DXT rule. The 256x256 adds no second copy, and since neither picture loses its
// chain, the mip rule never appears.
TEST_F(ExportRun, SmallThenLargeEachExplanationOnce)
{
    ASSERT_TRUE(convert(make_input(8, 8), image::FileType::Png, scratch.file("a.dds"))) << log.dump();
    ASSERT_TRUE(convert(make_input(256, 256), image::FileType::Png, scratch.file("b.dds"))) << log.dump();
    DdsFileFacts first = read_dds_file(scratch.file("a.dds"));
    DdsFileFacts second = read_dds_file(scratch.file("b.dds"));
    EXPECT_TRUE(first.is_a8r8g8b8());
    EXPECT_EQ(first.mip_count, 4u);
    EXPECT_TRUE(second.is_dxt3());
    EXPECT_EQ(second.mip_count, 9u);
    EXPECT_EQ(log.count_text(kDxtRule), 1);
    EXPECT_EQ(log.count_text(kMipRule), 0);
    EXPECT_EQ(log.count_text(kProfileReady), 1);
}

// After the odd picture, the per-image profile fields still hold its choice: no mip-maps and
// A8R8G8B8.
TEST_F(ExportRun, LargeThenOddBothWrittenProfileOnce)
{
    ASSERT_TRUE(convert(make_input(256, 256), image::FileType::Png, scratch.file("a.dds"))) << log.dump();
    ASSERT_TRUE(convert(make_input(100, 30), image::FileType::Png, scratch.file("b.dds"))) << log.dump();
    DdsFileFacts first = read_dds_file(scratch.file("a.dds"));
    DdsFileFacts second = read_dds_file(scratch.file("b.dds"));
    EXPECT_TRUE(first.is_dxt3());
    EXPECT_EQ(first.mip_count, 9u);
    EXPECT_TRUE(second.is_a8r8g8b8());
    EXPECT_EQ(second.mip_count, 0u);
    EXPECT_EQ(second.file_size, 12128u);
    EXPECT_EQ(log.count_text(kProfileReady), 1);
    // Unary plus yields a plain int value, which EXPECT_EQ can take even if the field is a char or
    // a bit-field.
    EXPECT_EQ(+dds_profile.nMipMode, kMipNone);
    EXPECT_EQ(+dds_profile.nSurfaceFormat, kSurfaceA8R8G8B8);
}

// Both pictures break both rules, so each gets its own warnings, while each rule text appears only
// once.
TEST_F(ExportRun, WarningsForEveryImageExplanationsOnceInTheRun)
{
    ASSERT_TRUE(convert(make_input(10, 10), image::FileType::Png, scratch.file("a.dds")));
    ASSERT_TRUE(convert(make_input(100, 30), image::FileType::Png, scratch.file("b.dds")));
    EXPECT_EQ(log.count(kWarningEvent, dxt_warning("in_10x10.png")), 1);
    EXPECT_EQ(log.count(kWarningEvent, dxt_warning("in_100x30.png")), 1);
    EXPECT_EQ(log.count(kWarningEvent, mip_warning("in_10x10.png")), 1);
    EXPECT_EQ(log.count(kWarningEvent, mip_warning("in_100x30.png")), 1);
    EXPECT_EQ(log.count_text(kDxtRule), 1);
    EXPECT_EQ(log.count_text(kMipRule), 1);
    // Each explanation follows the first warning it explains.
    EXPECT_EQ(log.index_of(kDxtRule), log.index_of(dxt_warning("in_10x10.png")) + 1);
    EXPECT_EQ(log.index_of(kMipRule), log.index_of(mip_warning("in_10x10.png")) + 1);
}

// The first export fills the run-wide fields. The second export changes only the per-image surface
// format and leaves the rest.
TEST_F(ExportRun, ProfileFieldsForTheRunAndForEachImage)
{
    ASSERT_TRUE(convert(make_input(256, 256), image::FileType::Png, scratch.file("a.dds")));
    EXPECT_EQ(+dds_profile.nMipMode, kMipGenerate);
    EXPECT_EQ(+dds_profile.nSurfaceFormat, kSurfaceDxt3);
    EXPECT_EQ(+dds_profile.nTextureKind, kTexture2D);
    EXPECT_EQ(+dds_profile.bDither, 1);
    EXPECT_EQ(+dds_profile.nMipFilter, 0);
    EXPECT_EQ(+dds_profile.bAlphaThreshold, 0);
    EXPECT_EQ(+dds_profile.bRenormalise, 0);
    EXPECT_EQ(+dds_profile.bFadeLevels, 0);
    EXPECT_EQ(+dds_profile.nFadePercent, 0);
    EXPECT_EQ(+dds_profile.bPaintBorder, 0);
    EXPECT_EQ(+dds_profile.bClearBorderAlpha, 0);
    // 8x8 keeps generated mip-maps but moves to A8R8G8B8; dither and texture kind are unchanged.
    ASSERT_TRUE(convert(make_input(8, 8), image::FileType::Png, scratch.file("b.dds")));
    EXPECT_EQ(+dds_profile.nMipMode, kMipGenerate);
    EXPECT_EQ(+dds_profile.nSurfaceFormat, kSurfaceA8R8G8B8);
    EXPECT_EQ(+dds_profile.bDither, 1);
    EXPECT_EQ(+dds_profile.nTextureKind, kTexture2D);
}

// clear_dds_profile empties the fields and the ready flag, so the next export fills the profile
// again and announces it a second time.
TEST_F(ExportRun, ClearingTheProfileMakesTheNextExportFillItAgain)
{
    ASSERT_TRUE(convert(make_input(8, 8), image::FileType::Png, scratch.file("a.dds")));
    clear_dds_profile();
    EXPECT_FALSE(bDdsProfileReady);
    EXPECT_EQ(+dds_profile.bDither, 0);
    ASSERT_TRUE(convert(make_input(8, 8), image::FileType::Png, scratch.file("b.dds")));
    EXPECT_EQ(+dds_profile.bDither, 1);
    EXPECT_EQ(+dds_profile.nTextureKind, kTexture2D);
    EXPECT_EQ(log.count_text(kProfileReady), 2);
    // Refilling the profile must give byte-identical output for the same input.
    EXPECT_EQ(read_bytes(scratch.file("a.dds")), read_bytes(scratch.file("b.dds")));
}

} // namespace
