// The DDS file as the compressor writes it: refusals, the order of the sink
// calls, header fields and level sizes.
#include <gtest/gtest.h>

#include <string>

#include "codec_test_support.h"
#include "lib/dds/dds_file.h"
#include "lib/dds/formats_table.h"

using codec_test::export_profile;
using codec_test::read_u32;
using codec_test::RecordingSink;

namespace {

// One expected file per row: the surface and chain choice, the image size, the header words the
// compressor must write, and the byte count of each level as the sink receives it.
struct LayoutCase {
    const char* name;
    int16_t surface;
    bool chain;
    int32_t width;
    int32_t height;
    uint32_t flags;
    uint32_t caps;
    uint32_t linear_size;
    uint32_t mip_count;
    // One entry per sink call after the magic and header; partial DXT3 blocks round up, so the
    // 4x2, 2x1 and 1x1 levels each take one 16-byte block.
    std::vector<int> level_bytes;
    // 128 bytes of magic plus header, then the sum of level_bytes; for DXT3 256x128 that is 128 +
    // 43728 = 43856.
    size_t file_bytes;
};

std::vector<LayoutCase> layout_cases()
{
    // Chain rows differ from top-only rows by 0x00020000 in the flags and by 0x00400008 in the
    // caps, and top-only rows record a mip count of 0 rather than 1.
    return {
        {"dxt3_256x128_chain",
         kSurfaceDxt3,
         true,
         256,
         128,
         0x000A1007,
         0x00401008,
         32768,
         9,
         {32768, 8192, 2048, 512, 128, 32, 16, 16, 16},
         43856},
        {"argb_8x8_chain", kSurfaceA8R8G8B8, true, 8, 8, 0x000A1007, 0x00401008, 256, 4, {256, 64, 16, 4}, 468},
        {"argb_100x30_top_only", kSurfaceA8R8G8B8, false, 100, 30, 0x00081007, 0x00001000, 12000, 0, {12000}, 12128},
        {"argb_1x1_chain", kSurfaceA8R8G8B8, true, 1, 1, 0x000A1007, 0x00401008, 4, 1, {4}, 132},
        {"dxt3_16x16_top_only", kSurfaceDxt3, false, 16, 16, 0x00081007, 0x00001000, 256, 0, {256}, 384},
        {"argb_100x30_chain",
         kSurfaceA8R8G8B8,
         true,
         100,
         30,
         0x000A1007,
         0x00401008,
         12000,
         7,
         {12000, 50 * 15 * 4, 25 * 7 * 4, 12 * 3 * 4, 6 * 4, 3 * 4, 4},
         128 + 12000 + 3000 + 700 + 144 + 24 + 12 + 4},
    };
}

class FileLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(FileLayout, HeaderFieldsAndLevelSizes)
{
    const LayoutCase& c = GetParam();
    const auto pixels = codec_test::textured_image(c.width, c.height, 4);
    RecordingSink rec;
    const DdsProfile profile = export_profile(c.surface, c.chain);
    // Arguments run pixels, width, height, row pitch, profile, source bytes per pixel, level
    // callback and sink; 0 means success.
    ASSERT_EQ(0, compress_dds(pixels.data(), c.width, c.height, c.width * 4, profile, 4, nullptr, rec.sink()));

    // Magic, header, then one call per level.
    ASSERT_EQ(rec.calls.size(), 2 + c.level_bytes.size());
    EXPECT_EQ(4, rec.calls[0].count);
    EXPECT_EQ(std::string("DDS "), std::string(rec.calls[0].bytes.begin(), rec.calls[0].bytes.end()));
    EXPECT_EQ(124, rec.calls[1].count);
    for (size_t level = 0; level < c.level_bytes.size(); ++level) {
        // Sink calls are compared by count only here; the bytes themselves are checked through the
        // assembled file below.
        EXPECT_EQ(c.level_bytes[level], rec.calls[2 + level].count) << "level " << level;
    }

    const std::vector<uint8_t> file = rec.file();
    ASSERT_EQ(c.file_bytes, file.size());
    // Offsets are file offsets, so each header word sits 4 bytes after its position inside the
    // 124-byte header.
    EXPECT_EQ(124u, read_u32(file, 4));
    EXPECT_EQ(c.flags, read_u32(file, 8));
    EXPECT_EQ(static_cast<uint32_t>(c.height), read_u32(file, 12));
    EXPECT_EQ(static_cast<uint32_t>(c.width), read_u32(file, 16));
    EXPECT_EQ(c.linear_size, read_u32(file, 20));
    EXPECT_EQ(0u, read_u32(file, 24));
    EXPECT_EQ(c.mip_count, read_u32(file, 28));
    // Eleven reserved words between the mip count and the pixel format must all be zero.
    for (size_t offset = 32; offset < 76; offset += 4) {
        EXPECT_EQ(0u, read_u32(file, offset)) << "reserved word at " << offset;
    }
    EXPECT_EQ(32u, read_u32(file, 76));
    const bool dxt3 = c.surface == kSurfaceDxt3;
    // DXT3 files describe their pixels by a FourCC with no masks, while A8R8G8B8 files set the RGB
    // and alpha flags with the four channel masks below.
    EXPECT_EQ(dxt3 ? 0x4u : 0x41u, read_u32(file, 80));
    EXPECT_EQ(dxt3 ? 0x33545844u : 0u, read_u32(file, 84));
    EXPECT_EQ(dxt3 ? 256u : 32u, read_u32(file, 88));
    EXPECT_EQ(dxt3 ? 0u : 0x00FF0000u, read_u32(file, 92));
    EXPECT_EQ(dxt3 ? 0u : 0x0000FF00u, read_u32(file, 96));
    EXPECT_EQ(dxt3 ? 0u : 0x000000FFu, read_u32(file, 100));
    EXPECT_EQ(dxt3 ? 0u : 0xFF000000u, read_u32(file, 104));
    EXPECT_EQ(c.caps, read_u32(file, 108));
    // The words after the caps word, up to the end of the 128 bytes, are all expected to be zero.
    for (size_t offset = 112; offset < 128; offset += 4) {
        EXPECT_EQ(0u, read_u32(file, offset)) << "word at " << offset;
    }
}

// Each instance is named after its row, so a failure names the layout case rather than an index.
INSTANTIATE_TEST_SUITE_P(Cases, FileLayout, testing::ValuesIn(layout_cases()),
                         [](const testing::TestParamInfo<LayoutCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

// With a callback given, the level data goes to it and the sink stays unused.
TEST(FileLayout, LevelCallbackTakesEveryLevelAndNothingElse)
{
    // Three bytes per source pixel here, so this also shows that 3-byte input is accepted for
    // DXT3.
    const auto pixels = codec_test::textured_image(256, 128, 3);
    const DdsProfile profile = export_profile(kSurfaceDxt3, true);
    RecordingSink plain;
    // A reference run with no callback, whose file supplies the level bytes to compare against.
    ASSERT_EQ(0, compress_dds(pixels.data(), 256, 128, 256 * 3, profile, 3, nullptr, plain.sink()));

    RecordingSink untouched;
    std::vector<int> levels;
    std::vector<uint8_t> level_data;
    const DdsLevelCallback callback = [&](int level, int count, const void* bytes) {
        levels.push_back(level);
        const auto* p = static_cast<const uint8_t*>(bytes);
        level_data.insert(level_data.end(), p, p + count);
    };
    ASSERT_EQ(0, compress_dds(pixels.data(), 256, 128, 256 * 3, profile, 3, callback, untouched.sink()));
    EXPECT_TRUE(untouched.calls.empty());
    // Levels arrive in order from the top, one call each, for the nine levels of 256x128.
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}), levels);
    // The callback receives exactly the level bytes the sink gets after the
    // magic and header.
    const std::vector<uint8_t> file = plain.file();
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 128, file.end()), level_data);
}

struct RefusalCase {
    const char* name;
    bool null_pixels;
    int bytes_per_pixel;
    int16_t surface;
    int32_t width;
    int32_t height;
    int16_t mip_mode;
    int expected;
};

class Refusals : public testing::TestWithParam<RefusalCase> {};

// Each refusal must happen before anything is emitted, whether output goes to a sink or to a
// callback.
TEST_P(Refusals, ReturnTheCodeAndWriteNothing)
{
    const RefusalCase& c = GetParam();
    std::vector<uint8_t> pixels(100 * 100 * 4, 128);
    // The chain is always requested, and only the mip mode varies, so the mode alone decides the
    // chain-related refusals.
    DdsProfile profile = export_profile(c.surface, true);
    profile.nMipMode = c.mip_mode;
    RecordingSink rec;
    bool callback_called = false;
    const DdsLevelCallback callback = [&](int, int, const void*) { callback_called = true; };
    const uint8_t* data = c.null_pixels ? nullptr : pixels.data();
    // Sizes beyond the buffer are refused before any pixel is read.
    const int32_t pitch = c.width * c.bytes_per_pixel;
    EXPECT_EQ(c.expected,
              compress_dds(data, c.width, c.height, pitch, profile, c.bytes_per_pixel, nullptr, rec.sink()));
    EXPECT_TRUE(rec.calls.empty());
    // The same refusal with a callback and a null sink shows the checks do not depend on which
    // output is given.
    EXPECT_EQ(c.expected, compress_dds(data, c.width, c.height, pitch, profile, c.bytes_per_pixel, callback, nullptr));
    EXPECT_FALSE(callback_called);
}

// Row order shows precedence: null pixels win over a bad byte count, and for DXT3 a zero or
// negative width is refused as not a power of two, while A8R8G8B8 refuses the same sizes as too
// large.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    testing::Values(
        RefusalCase{"null_pixels_before_all", true, 1, kSurfaceDxt3, 100, 100, kMipGenerate, kDdsNoPixels},
        RefusalCase{"one_byte_dxt3", false, 1, kSurfaceDxt3, 100, 100, kMipGenerate, kDdsBadBytesPerPixel},
        RefusalCase{"one_byte_argb", false, 1, kSurfaceA8R8G8B8, 64, 64, kMipGenerate, kDdsBadBytesPerPixel},
        RefusalCase{"two_bytes", false, 2, kSurfaceA8R8G8B8, 64, 64, kMipGenerate, kDdsBadBytesPerPixel},
        RefusalCase{"five_bytes", false, 5, kSurfaceA8R8G8B8, 64, 64, kMipGenerate, kDdsBadBytesPerPixel},
        RefusalCase{"dxt3_100x100", false, 4, kSurfaceDxt3, 100, 100, kMipGenerate, kDdsNotPowerOfTwo},
        RefusalCase{"dxt3_64x48", false, 4, kSurfaceDxt3, 64, 48, kMipNone, kDdsNotPowerOfTwo},
        RefusalCase{"dxt3_width_0", false, 4, kSurfaceDxt3, 0, 64, kMipGenerate, kDdsNotPowerOfTwo},
        RefusalCase{"dxt1_not_power_of_two", false, 4, 10, 12, 16, kMipGenerate, kDdsNotPowerOfTwo},
        RefusalCase{"dxt3_negative", false, 4, kSurfaceDxt3, -64, 64, kMipGenerate, kDdsNotPowerOfTwo},
        RefusalCase{"argb_width_0", false, 4, kSurfaceA8R8G8B8, 0, 10, kMipGenerate, kDdsTooLarge},
        RefusalCase{"argb_height_negative", false, 4, kSurfaceA8R8G8B8, 10, -3, kMipNone, kDdsTooLarge},
        RefusalCase{"argb_32768_wide", false, 4, kSurfaceA8R8G8B8, 32768, 1, kMipNone, kDdsTooLarge},
        RefusalCase{"dxt3_32768_high", false, 4, kSurfaceDxt3, 16, 32768, kMipGenerate, kDdsTooLarge},
        RefusalCase{"dxt3_65536_wide", false, 3, kSurfaceDxt3, 65536, 16, kMipGenerate, kDdsTooLarge},
        RefusalCase{"surface_9_unknown", false, 4, 9, 16, 16, kMipGenerate, kDdsUnsupported},
        RefusalCase{"surface_20_unknown", false, 4, 20, 16, 16, kMipGenerate, kDdsUnsupported},
        RefusalCase{"mip_mode_33_unknown", false, 4, kSurfaceA8R8G8B8, 16, 16, 33, kDdsUnsupported},
        // The top level is half the source: 8 x 32 needs 8 + 4 + 2 + 1 + 1 + 1
        // texels across for its 6 levels, one more than the 16 there are.
        RefusalCase{"chain_not_in_source", false, 4, kSurfaceA8R8G8B8, 16, 32, kMipFromSource, kDdsChainNotInSource}),
    [](const testing::TestParamInfo<RefusalCase>& param_info) { return std::string(param_info.param.name); });

TEST(FileLayout, LargestSideIsWritten)
{
    // 32767 x 1 and 1 x 32767: the largest sides accepted, with a 15-level
    // chain and every level one texel across.
    const std::vector<uint8_t> pixels(32767 * 4, 77);
    // One buffer of 32767 pixels serves both orientations, since the pitch is w * 4 and w * h is
    // 32767 either way.
    for (const bool wide : {true, false}) {
        const int32_t w = wide ? 32767 : 1;
        const int32_t h = wide ? 1 : 32767;
        RecordingSink rec;
        ASSERT_EQ(0, compress_dds(pixels.data(), w, h, w * 4, export_profile(kSurfaceA8R8G8B8, true), 4, nullptr,
                                  rec.sink()));
        const std::vector<uint8_t> file = rec.file();
        EXPECT_EQ(15u, read_u32(file, 28));
        EXPECT_EQ(static_cast<uint32_t>(w), read_u32(file, 16));
        EXPECT_EQ(static_cast<uint32_t>(h), read_u32(file, 12));
        // Magic and header plus one call for each of the 15 levels.
        EXPECT_EQ(17u, rec.calls.size());
        EXPECT_EQ(4, rec.calls.back().count);
        // The source is uniform, so even the 1x1 level carries the fill value 77 in its first
        // byte.
        EXPECT_EQ(77, rec.calls.back().bytes[0]);
    }
}

TEST(FileLayout, SinkResultIsIgnored)
{
    const auto pixels = codec_test::textured_image(16, 16, 4);
    int calls = 0;
    // Returns -1 on every call to show a failing sink neither stops the writes nor changes the
    // result.
    const DdsSink failing = [&](int, const void*) {
        ++calls;
        return -1;
    };
    EXPECT_EQ(0, compress_dds(pixels.data(), 16, 16, 64, export_profile(kSurfaceDxt3, true), 4, nullptr, failing));
    // 16x16 with a chain has five levels: 16, 8, 4, 2 and 1.
    EXPECT_EQ(2 + 5, calls);
}

TEST(FileLayout, LevelCountIsBitLengthOfLargerSide)
{
    struct Case {
        int32_t w, h;
        int levels;
    };
    // The count is the bit length of the larger side: 1000 lies in 512..1023, so 3x1000 has 10
    // levels, and 16384 is 2^14, so 16384x1 has 15.
    for (const Case& c : {Case{1, 1, 1}, Case{2, 1, 2}, Case{256, 128, 9}, Case{100, 30, 7}, Case{3, 1000, 10},
                          Case{32767, 32767, 15}, Case{16384, 1, 15}}) {
        EXPECT_EQ(c.levels, dds_file::level_count(c.w, c.h, true)) << c.w << "x" << c.h;
        // Without a chain only the top level is counted, whatever the size.
        EXPECT_EQ(1, dds_file::level_count(c.w, c.h, false));
    }
    // The largest A8R8G8B8 level still has its size in the header's 32 bits.
    const dds_format::BlockFormat& argb = *dds_format::find_format(DdsFormat::kA8R8G8B8);
    // 32767 * 32767 * 4 = 4294705156, just under 2^32; the 64-bit literal keeps the expected value
    // from wrapping.
    EXPECT_EQ(32767ull * 32767 * 4, dds_file::level_bytes(argb, 32767, 32767));
    dds_file::HeaderChoice largest;
    largest.format = &argb;
    largest.width = 32767;
    largest.height = 32767;
    // The same product taken in 32-bit unsigned arithmetic still fits, so the header's linear size
    // holds the exact top-level size.
    EXPECT_EQ(32767u * 32767u * 4u, dds_file::make_header(largest).dwPitchOrLinearSize);
}

} // namespace
