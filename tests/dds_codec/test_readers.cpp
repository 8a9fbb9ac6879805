// Files written through a file sink, read back by Pillow and ImageMagick:
// the right size, the right channel order, and a DXT3 PSNR worth the name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "codec_test_support.h"
#include "lib/codecs/bc1_3/dxt_block.h"

using codec_test::export_profile;

namespace fs = std::filesystem;

namespace {

class IndependentReaders : public testing::Test {
protected:
    void SetUp() override
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(testing::TempDir()) / (std::string("dds_codec_") + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes the file through a sink over stdio, as the export does.
    fs::path write_dds(const std::string& name, const std::vector<uint8_t>& pixels, int32_t w, int32_t h, int bpp,
                       const DdsProfile& profile)
    {
        const fs::path path = dir_ / name;
        FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(nullptr, file);
        const DdsSink sink = [file](int count, const void* bytes) {
            return static_cast<int>(std::fwrite(bytes, 1, static_cast<size_t>(count), file));
        };
        EXPECT_EQ(0, compress_dds(pixels.data(), w, h, w * bpp, profile, bpp, nullptr, sink));
        std::fclose(file);
        return path;
    }

    // Runs a command with HOME in the test's own folder; returns its output.
    std::string run(const std::string& command)
    {
        const std::string full = "HOME='" + dir_.string() + "' " + command + " 2>&1";
        std::string output;
        FILE* pipe = popen(full.c_str(), "r");
        EXPECT_NE(nullptr, pipe);
        char buffer[512];
        while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        const int status = pipe != nullptr ? pclose(pipe) : -1;
        EXPECT_EQ(0, status) << command << "\n" << output;
        return output;
    }

    static std::vector<uint8_t> read_all(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    // Pillow's decoding as raw RGBA, with the size and mode it reports.
    std::vector<uint8_t> pillow_rgba(const fs::path& dds, std::string* report)
    {
        const fs::path raw = dds.string() + ".pillow.rgba";
        *report =
            run("'" DDS_CODEC_PYTHON "' '" DDS_CODEC_READER_SCRIPT "' '" + dds.string() + "' '" + raw.string() + "'");
        return read_all(raw);
    }

    // ImageMagick's decoding of the top level as raw RGBA, with its size.
    std::vector<uint8_t> magick_rgba(const fs::path& dds, std::string* size)
    {
        const fs::path raw = dds.string() + ".magick.rgba";
        *size = run("identify -format '%w %h' 'dds:" + dds.string() + "[0]'");
        run("convert 'dds:" + dds.string() + "[0]' -depth 8 'rgba:" + raw.string() + "'");
        return read_all(raw);
    }

    fs::path dir_;
};

// RGB PSNR of a decoded RGBA image against a blue, green, red (alpha) source.
double psnr_against_source(const std::vector<uint8_t>& rgba, const std::vector<uint8_t>& source, int bpp)
{
    const size_t count = source.size() / static_cast<size_t>(bpp);
    EXPECT_EQ(count * 4, rgba.size());
    if (count * 4 != rgba.size()) {
        return 0.0;
    }
    double sum = 0;
    for (size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) {
            const double d = double(rgba[4 * i + c]) - double(source[bpp * i + (2 - c)]);
            sum += d * d;
        }
    }
    const double mse = sum / (3.0 * static_cast<double>(count));
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The same file decoded by this project's block decoder.
std::vector<uint8_t> own_decode_top_level(const std::vector<uint8_t>& file, int32_t w, int32_t h)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    const int32_t across = (w + 3) / 4;
    for (int32_t by = 0; by < (h + 3) / 4; ++by) {
        for (int32_t bx = 0; bx < across; ++bx) {
            uint8_t texels[64];
            dxt::decode_dxt3_block(&file[128 + 16 * (static_cast<size_t>(by) * across + bx)], texels);
            for (int i = 0; i < 16; ++i) {
                const int32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
                p[0] = texels[4 * i + 2];
                p[1] = texels[4 * i + 1];
                p[2] = texels[4 * i + 0];
                p[3] = texels[4 * i + 3];
            }
        }
    }
    return rgba;
}

TEST_F(IndependentReaders, Dxt3DecodesToTheSourceInSizeOrderAndQuality)
{
    const int32_t w = 256, h = 128;
    const auto source = codec_test::textured_image(w, h, 3, 21);
    const fs::path dds = write_dds("photo.dds", source, w, h, 3, export_profile(kSurfaceDxt3, true));
    const std::vector<uint8_t> file = read_all(dds);
    ASSERT_EQ(43856u, file.size());
    const double own = psnr_against_source(own_decode_top_level(file, w, h), source, 3);

    std::string report;
    const auto pillow = pillow_rgba(dds, &report);
    EXPECT_EQ("256 128 RGBA", report.substr(0, report.find('\n')));
    // Well above what a channel mix-up or a wrong block order leaves
    // (about 10 dB on this image), close to the 5:6:5 dither's own floor.
    EXPECT_GT(psnr_against_source(pillow, source, 3), 33.0);
    for (size_t i = 3; i < pillow.size(); i += 4) {
        ASSERT_EQ(255, pillow[i]);
    }
    std::string size;
    const auto magick = magick_rgba(dds, &size);
    EXPECT_EQ("256 128", size);

    // Pillow and ImageMagick round the colours between the endpoints down,
    // our reader (and so the encoder) to the nearest: never more than one
    // apart, and the nearer never the worse.
    const std::vector<uint8_t> ours = own_decode_top_level(file, w, h);
    for (const auto* theirs : {&pillow, &magick}) {
        ASSERT_EQ(ours.size(), theirs->size());
        for (size_t i = 0; i < ours.size(); ++i) {
            ASSERT_LE(std::abs(ours[i] - (*theirs)[i]), 1) << "byte " << i;
        }
        EXPECT_GE(own, psnr_against_source(*theirs, source, 3));
    }
}

TEST_F(IndependentReaders, ArgbIsReadExactlyWithRedAndBlueInPlace)
{
    const int32_t w = 100, h = 30;
    const auto source = codec_test::textured_image(w, h, 4, 8);
    const fs::path dds = write_dds("plain.dds", source, w, h, 4, export_profile(kSurfaceA8R8G8B8, false));
    ASSERT_EQ(12128u, fs::file_size(dds));
    std::vector<uint8_t> expected(source.size());
    for (size_t i = 0; i < source.size(); i += 4) {
        expected[i] = source[i + 2];
        expected[i + 1] = source[i + 1];
        expected[i + 2] = source[i];
        expected[i + 3] = source[i + 3];
    }
    std::string report;
    EXPECT_EQ(expected, pillow_rgba(dds, &report));
    EXPECT_EQ("100 30 RGBA", report.substr(0, report.find('\n')));
    std::string size;
    EXPECT_EQ(expected, magick_rgba(dds, &size));
    EXPECT_EQ("100 30", size);
}

TEST_F(IndependentReaders, ExchangedSourceReadsAsRed)
{
    // A red, green, blue source (as JPEG and PNG inputs hand it over) with the
    // exchange set: readers see red where the source has red.
    const int32_t w = 16, h = 16;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 224;
        rgb[i + 1] = 96;
        rgb[i + 2] = 16;
    }
    for (const int16_t surface : {kSurfaceDxt3, kSurfaceA8R8G8B8}) {
        const fs::path dds = write_dds("red.dds", rgb, w, h, 3, export_profile(surface, true, true));
        std::string report, size;
        for (const auto& rgba : {pillow_rgba(dds, &report), magick_rgba(dds, &size)}) {
            ASSERT_EQ(static_cast<size_t>(w) * h * 4, rgba.size());
            for (size_t i = 0; i < rgba.size(); i += 4) {
                EXPECT_NEAR(224, rgba[i], 8);
                EXPECT_NEAR(96, rgba[i + 1], 4);
                EXPECT_NEAR(16, rgba[i + 2], 8);
            }
        }
    }
}

} // namespace
