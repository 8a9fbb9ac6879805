// Every surface format as written, read back by Pillow and ImageMagick where
// they read it and by the reference decoder always: the header's format
// fields and level count, the file's size, the picture's size, channels and
// orientation (a PSNR floor against a photograph fails a flipped or swapped
// file), and the smallest level's colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "codec_test_support.h"
#include "lib/dds/dxgi_formats.h"
#include "lib/dds/formats_table.h"
#include "reference_decoder.h"

using codec_test::export_profile;
namespace fs = std::filesystem;

namespace {

enum Reader : unsigned { kPillow = 1, kMagick = 2 };

struct FormatCase {
    const char* name;
    DdsFormat format;
    bool dx10;
    bool srgb;
    int32_t width;
    int32_t height;
    unsigned readers;
    const char* fourcc;        // "" for a DX10 file
    uint32_t dxgi;             // 0 for a legacy file
    int colour_channels;       // red, green, blue compared: 3; BC5: 2; BC4: 1
    double colour_floor;       // dB against the source
    double alpha_floor;        // dB; 0: the format keeps no alpha (read as 255)
    bool binary_alpha = false; // DXT1a: transparent below 128, colour compared where opaque
};

std::string describe(const FormatCase& c)
{
    return std::string(c.name);
}

class Formats : public testing::TestWithParam<FormatCase> {
protected:
    void SetUp() override
    {
        dir = fs::path(testing::TempDir()) / (std::string("dds_formats_") + describe(GetParam()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string run(const std::string& command, bool must_succeed = true)
    {
        const std::string full = "HOME='" + dir.string() + "' " + command + " 2>&1";
        std::string output;
        FILE* pipe = popen(full.c_str(), "r");
        char buffer[512];
        while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        const int status = pipe != nullptr ? pclose(pipe) : -1;
        if (must_succeed) {
            EXPECT_EQ(0, status) << command << "\n" << output;
        }
        return output;
    }

    static std::vector<uint8_t> read_all(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    // ImageMagick's rose, a small natural photograph, at the case's size,
    // as blue, green, red bytes, with an alpha of a soft disc and a hard
    // cut-out so that both kinds of alpha block are met.
    std::vector<uint8_t> photograph(int32_t w, int32_t h)
    {
        const fs::path raw = dir / "source.rgb";
        run("convert rose: -resize '" + std::to_string(w) + "x" + std::to_string(h) +
            "!' -depth 8 'rgb:" + raw.string() + "'");
        const std::vector<uint8_t> rgb = read_all(raw);
        std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4);
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                if (3 * i + 2 >= rgb.size()) {
                    continue;
                }
                bgra[4 * i] = rgb[3 * i + 2];
                bgra[4 * i + 1] = rgb[3 * i + 1];
                bgra[4 * i + 2] = rgb[3 * i];
                const double dx = (x - w / 2.0) / w;
                const double dy = (y - h / 2.0) / h;
                const double r = std::sqrt(dx * dx + dy * dy);
                const bool cut = x < w / 8;
                bgra[4 * i + 3] = cut ? 0 : static_cast<uint8_t>(std::clamp(255.0 * (1.2 - 1.6 * r), 0.0, 255.0));
            }
        }
        return bgra;
    }

    fs::path write(const std::string& name, const std::vector<uint8_t>& bgra, int32_t w, int32_t h,
                   const DdsOptions& options)
    {
        const fs::path path = dir / name;
        FILE* file = std::fopen(path.c_str(), "wb");
        const DdsSink sink = [file](int count, const void* bytes) {
            return static_cast<int>(std::fwrite(bytes, 1, static_cast<size_t>(count), file));
        };
        EXPECT_EQ(0, compress_dds(bgra.data(), w, h, w * 4, export_profile(kSurfaceA8R8G8B8, true), 4, nullptr, sink,
                                  options));
        std::fclose(file);
        return path;
    }

    std::vector<uint8_t> pillow_rgba(const fs::path& dds, std::string* report)
    {
        const fs::path raw = dds.string() + ".pillow";
        *report =
            run("'" DDS_CODEC_PYTHON "' '" DDS_CODEC_READER_SCRIPT "' '" + dds.string() + "' '" + raw.string() + "'");
        return read_all(raw);
    }

    std::vector<uint8_t> magick_rgba(const fs::path& dds, std::string* size)
    {
        const fs::path raw = dds.string() + ".magick";
        *size = run("identify -format '%w %h' 'dds:" + dds.string() + "[0]'");
        run("convert 'dds:" + dds.string() + "[0]' -depth 8 'rgba:" + raw.string() + "'");
        return read_all(raw);
    }

    fs::path dir;
};

// PSNR over the channels of a decoded RGBA picture against the BGRA source;
// `first` and `count` choose red (0), green (1), blue (2), alpha (3). With
// `opaque_only`, texels the source has transparent are left out.
double psnr(const std::vector<uint8_t>& rgba, const std::vector<uint8_t>& bgra, int first, int count,
            bool opaque_only = false)
{
    if (rgba.size() != bgra.size()) {
        return 0.0;
    }
    static constexpr int kSourceByte[4] = {2, 1, 0, 3};
    double sum = 0;
    size_t texels = 0;
    for (size_t t = 0; t < rgba.size(); t += 4) {
        if (opaque_only && bgra[t + 3] < 128) {
            continue;
        }
        ++texels;
        for (int c = first; c < first + count; ++c) {
            const double d = double(rgba[t + c]) - double(bgra[t + kSourceByte[c]]);
            sum += d * d;
        }
    }
    const double mse = sum / (static_cast<double>(texels) * count);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

void expect_quality(const std::vector<uint8_t>& rgba, const std::vector<uint8_t>& source, const FormatCase& c,
                    const char* reader)
{
    ASSERT_EQ(source.size(), rgba.size()) << reader << " decoded another size";
    EXPECT_GE(psnr(rgba, source, 0, c.colour_channels, c.binary_alpha), c.colour_floor) << reader;
    if (c.binary_alpha) {
        for (size_t t = 3; t < rgba.size(); t += 4) {
            ASSERT_EQ(source[t] < 128 ? 0 : 255, rgba[t]) << reader << ": one-bit alpha of texel " << t / 4;
        }
    } else if (c.alpha_floor > 0) {
        EXPECT_GE(psnr(rgba, source, 3, 1), c.alpha_floor) << reader << ": alpha";
    } else {
        for (size_t t = 3; t < rgba.size(); t += 4) {
            ASSERT_EQ(255, rgba[t]) << reader << ": a format without alpha reads opaque";
        }
    }
}

TEST_P(Formats, WrittenAndReadBack)
{
    const FormatCase& c = GetParam();
    const std::vector<uint8_t> source = photograph(c.width, c.height);
    DdsOptions options;
    options.format = c.format;
    options.dx10 = c.dx10;
    options.srgb = c.srgb;
    const fs::path path = write(std::string(c.name) + ".dds", source, c.width, c.height, options);
    const std::vector<uint8_t> file = read_all(path);

    const reference::FileInfo info = reference::read_info(file);
    ASSERT_TRUE(info.valid) << info.problem;
    EXPECT_EQ(static_cast<uint32_t>(c.width), info.width);
    EXPECT_EQ(static_cast<uint32_t>(c.height), info.height);
    EXPECT_EQ(c.dx10 || c.srgb, info.dx10);
    if (info.dx10) {
        EXPECT_EQ(c.dxgi, info.dxgi);
        EXPECT_EQ(3u, codec_test::read_u32(file, 132)) << "a 2D texture";
        EXPECT_EQ(1u, info.array_size);
    } else {
        const std::string fourcc(reinterpret_cast<const char*>(&file[84]), 4);
        if (*c.fourcc != '\0') {
            EXPECT_EQ(c.fourcc, fourcc);
        } else {
            EXPECT_EQ(0x40u, info.pixel_flags & 0x40u) << "an RGB pixel format with masks";
        }
    }
    // A full chain of max(1, side >> k) levels, whatever the sides.
    const int larger = std::max(c.width, c.height);
    EXPECT_EQ(static_cast<uint32_t>(std::bit_width(static_cast<unsigned>(larger))), info.mip_count);
    EXPECT_EQ(reference::expected_file_size(info), file.size());

    const reference::Image top = reference::decode(file, info, 0, 0);
    expect_quality(top.rgba, source, c, "reference decoder");
    // The 1x1 level is the picture's mean, near enough, in the kept channels.
    const reference::Image last = reference::decode(file, info, 0, info.levels - 1);
    ASSERT_EQ(4u, last.rgba.size());
    // sRGB levels are averaged in linear light, which comes out brighter.
    const auto to_linear = [&](double v) { return c.srgb ? std::pow(v / 255.0, 2.2) : v; };
    const auto from_linear = [&](double v) { return c.srgb ? 255.0 * std::pow(v, 1 / 2.2) : v; };
    double mean[3] = {0, 0, 0};
    for (size_t t = 0; t < source.size(); t += 4) {
        for (int ch = 0; ch < 3; ++ch) {
            mean[ch] += to_linear(source[t + 2 - ch]);
        }
    }
    for (int ch = 0; ch < c.colour_channels; ++ch) {
        EXPECT_NEAR(from_linear(mean[ch] / static_cast<double>(source.size() / 4)), last.rgba[static_cast<size_t>(ch)],
                    10)
            << "channel " << ch << " of the last level";
    }

    if (c.readers & kPillow) {
        std::string report;
        const std::vector<uint8_t> rgba = pillow_rgba(path, &report);
        EXPECT_EQ(std::to_string(c.width) + " " + std::to_string(c.height), report.substr(0, report.rfind(' ')));
        FormatCase pillow_case = c;
        if (c.colour_channels == 1) {
            pillow_case.alpha_floor = 0; // BC4 reads as grey
        }
        expect_quality(rgba, source, pillow_case, "Pillow");
    }
    if (c.readers & kMagick) {
        std::string size;
        const std::vector<uint8_t> rgba = magick_rgba(path, &size);
        EXPECT_EQ(std::to_string(c.width) + " " + std::to_string(c.height), size);
        expect_quality(rgba, source, c, "ImageMagick");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Formats,
    testing::Values(
        // Sides neither powers of two nor multiples of 4: partial blocks at
        // the edges and a chain of odd sizes.
        FormatCase{"dxt1", DdsFormat::kDxt1, false, false, 70, 46, kPillow | kMagick, "DXT1", 0, 3, 28, 0},
        FormatCase{"dxt1a", DdsFormat::kDxt1a, false, false, 64, 48, kPillow | kMagick, "DXT1", 0, 3, 28, 0, true},
        FormatCase{"dxt3", DdsFormat::kDxt3, false, false, 70, 46, kPillow | kMagick, "DXT3", 0, 3, 28, 30},
        FormatCase{"dxt5", DdsFormat::kDxt5, false, false, 70, 46, kPillow | kMagick, "DXT5", 0, 3, 28, 38},
        FormatCase{"bc4", DdsFormat::kBc4, false, false, 70, 46, kPillow, "ATI1", 0, 1, 38, 0},
        FormatCase{"bc5", DdsFormat::kBc5, false, false, 70, 46, kPillow, "ATI2", 0, 2, 38, 0},
        FormatCase{"bc4_dx10", DdsFormat::kBc4, true, false, 64, 40, 0, "", 80, 1, 38, 0},
        FormatCase{"bc5_dx10", DdsFormat::kBc5, true, false, 64, 40, kPillow, "", 83, 2, 38, 0},
        FormatCase{"bc7", DdsFormat::kBc7, true, false, 70, 46, kPillow, "", 98, 3, 34, 34},
        FormatCase{"bc7_srgb", DdsFormat::kBc7, true, true, 66, 45, kPillow, "", 99, 3, 34, 34},
        FormatCase{"dxt1_srgb", DdsFormat::kDxt1, false, true, 64, 64, 0, "", 72, 3, 28, 0},
        FormatCase{"dxt5_dx10", DdsFormat::kDxt5, true, false, 64, 64, 0, "", 77, 3, 28, 38},
        FormatCase{"a8r8g8b8", DdsFormat::kA8R8G8B8, false, false, 70, 46, kPillow | kMagick, "", 0, 3, 99, 99},
        FormatCase{"a8r8g8b8_srgb", DdsFormat::kA8R8G8B8, false, true, 70, 46, 0, "", 91, 3, 99, 99},
        FormatCase{"r8g8b8a8", DdsFormat::kR8G8B8A8, false, false, 70, 46, kPillow, "", 0, 3, 99, 99},
        FormatCase{"r8g8b8a8_dx10", DdsFormat::kR8G8B8A8, true, false, 70, 46, kPillow, "", 28, 3, 99, 99},
        FormatCase{"r8g8b8a8_srgb", DdsFormat::kR8G8B8A8, false, true, 70, 46, kPillow, "", 29, 3, 99, 99},
        FormatCase{"r8g8b8", DdsFormat::kR8G8B8, false, false, 70, 46, kPillow | kMagick, "", 0, 3, 99, 0},
        FormatCase{"r5g6b5", DdsFormat::kR5G6B5, false, false, 70, 46, 0, "", 0, 3, 34, 0},
        FormatCase{"r5g6b5_dx10", DdsFormat::kR5G6B5, true, false, 70, 46, 0, "", 85, 3, 34, 0},
        FormatCase{"x1r5g5b5", DdsFormat::kX1R5G5B5, false, false, 70, 46, 0, "", 0, 3, 33, 0},
        FormatCase{"a1r5g5b5", DdsFormat::kA1R5G5B5, false, false, 70, 46, 0, "", 0, 3, 33, 7},
        FormatCase{"a1r5g5b5_dx10", DdsFormat::kA1R5G5B5, true, false, 70, 46, 0, "", 86, 3, 33, 7},
        FormatCase{"a4r4g4b4", DdsFormat::kA4R4G4B4, false, false, 70, 46, 0, "", 0, 3, 27, 27},
        FormatCase{"a4r4g4b4_dx10", DdsFormat::kA4R4G4B4, true, false, 70, 46, 0, "", 115, 3, 27, 27}),
    [](const testing::TestParamInfo<FormatCase>& param_info) { return describe(param_info.param); });

// The writer names its DXGI formats by number and the reader knows them
// from one table: a number in a format unit that names the wrong format, a
// wrong sRGB twin or a block size the table disagrees with would write files
// that the reader (and every other) decodes as something else.
TEST(FormatTable, DxgiNumbersAreTheTablesFormatsWithTheirSrgbTwins)
{
    int checked = 0;
    for (const dds_format::BlockFormat* format : dds_format::all_formats()) {
        SCOPED_TRACE(format->name);
        if (format->dxgi == 0) {
            EXPECT_EQ(0u, format->dxgi_srgb);
            continue;
        }
        const dds_reader::DxgiFormat* plain = dds_reader::find_dxgi_format(format->dxgi);
        ASSERT_NE(nullptr, plain);
        EXPECT_EQ(std::string(format->dxgi_name) + "_UNORM", plain->name);
        EXPECT_FALSE(plain->srgb);
        EXPECT_EQ(format->dxgi_srgb, plain->srgb_twin);
        if (format->block_side == 4) {
            EXPECT_EQ(format->block_bytes, plain->block_bytes);
        } else {
            EXPECT_EQ(format->block_bytes * 8, plain->pixel_bits);
        }
        if (format->dxgi_srgb != 0) {
            const dds_reader::DxgiFormat* srgb = dds_reader::find_dxgi_format(format->dxgi_srgb);
            ASSERT_NE(nullptr, srgb);
            EXPECT_EQ(std::string(plain->name) + "_SRGB", srgb->name);
            EXPECT_TRUE(srgb->srgb);
            EXPECT_EQ(plain->kind, srgb->kind);
            EXPECT_EQ(plain->block_bytes, srgb->block_bytes);
            EXPECT_EQ(plain->pixel_bits, srgb->pixel_bits);
        }
        ++checked;
    }
    EXPECT_EQ(12, checked); // all but r8g8b8 and x1r5g5b5, which have no DXGI format
}

} // namespace
