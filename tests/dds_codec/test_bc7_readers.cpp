// Our BC7 blocks read by an independent decoder: Pillow (python3-pil 9.4
// reads DX10 BC7) decodes a small DDS file of them to exactly the texels our
// decoder gives, for every effort, with and without alpha, both DXGI formats.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec_test_support.h"
#include "lib/codecs/bc6h_7/bc7_decode.h"
#include "lib/codecs/bc6h_7/bc7_encode.h"

namespace fs = std::filesystem;

namespace {

void put_u32(std::vector<uint8_t>* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out->push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// A minimal DDS file of one BC7 level behind a DX10 header (the format's
// file writer lives with the DDS formats; this is the test's own).
std::vector<uint8_t> bc7_dds_file(int width, int height, const std::vector<uint8_t>& blocks, bool srgb)
{
    std::vector<uint8_t> f = {'D', 'D', 'S', ' '};
    put_u32(&f, 124);                                // header size
    put_u32(&f, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000); // caps, height, width, pixel format, linear size
    put_u32(&f, static_cast<uint32_t>(height));
    put_u32(&f, static_cast<uint32_t>(width));
    put_u32(&f, static_cast<uint32_t>(blocks.size())); // linear size
    put_u32(&f, 0);                                    // depth
    put_u32(&f, 1);                                    // mip-map count
    for (int i = 0; i < 11; ++i) {
        put_u32(&f, 0);
    }
    put_u32(&f, 32);  // pixel format size
    put_u32(&f, 0x4); // FourCC
    f.insert(f.end(), {'D', 'X', '1', '0'});
    for (int i = 0; i < 5; ++i) {
        put_u32(&f, 0);
    }
    put_u32(&f, 0x1000); // caps: texture
    for (int i = 0; i < 4; ++i) {
        put_u32(&f, 0);
    }
    put_u32(&f, srgb ? 99 : 98); // DXGI_FORMAT_BC7_UNORM(_SRGB)
    put_u32(&f, 3);              // texture 2D
    put_u32(&f, 0);
    put_u32(&f, 1); // array size
    put_u32(&f, 0);
    f.insert(f.end(), blocks.begin(), blocks.end());
    return f;
}

class Bc7Pillow : public testing::Test {
protected:
    void SetUp() override
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(testing::TempDir()) / (std::string("bc7_pillow_") + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Pillow's decoding of the file as raw RGBA; `report` gets its size and mode.
    std::vector<uint8_t> pillow_rgba(const std::vector<uint8_t>& file, const std::string& name, std::string* report)
    {
        const fs::path dds = dir_ / name;
        const fs::path raw = dir_ / (name + ".rgba");
        {
            std::ofstream out(dds, std::ios::binary);
            out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        }
        const std::string command =
            "'" DDS_CODEC_PYTHON "' '" DDS_CODEC_READER_SCRIPT "' '" + dds.string() + "' '" + raw.string() + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        EXPECT_NE(nullptr, pipe);
        char buffer[512];
        while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            *report += buffer;
        }
        EXPECT_EQ(0, pipe != nullptr ? pclose(pipe) : -1) << *report;
        std::ifstream in(raw, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
};

TEST_F(Bc7Pillow, DecodesOurBlocksToTheSameTexels)
{
    const int w = 96, h = 64;
    std::vector<uint8_t> image = codec_test::textured_image(w, h, 4, 17);
    for (const bool opaque : {true, false}) {
        if (opaque) {
            for (size_t i = 3; i < image.size(); i += 4) {
                image[i] = 255;
            }
        } else {
            image = codec_test::textured_image(w, h, 4, 17);
        }
        for (const bc7::Effort effort : {bc7::Effort::kFast, bc7::Effort::kDefault, bc7::Effort::kBest}) {
            const std::vector<uint8_t> blocks = bc7::encode_level(image.data(), w, h, w * 4, effort, 0);
            std::vector<uint8_t> ours(image.size());
            bc7::decode_level(blocks.data(), w, h, ours.data(), w * 4);
            std::string report;
            const std::vector<uint8_t> pillow = pillow_rgba(bc7_dds_file(w, h, blocks, !opaque), "level.dds", &report);
            EXPECT_EQ("96 64 RGBA\n", report);
            ASSERT_EQ(ours.size(), pillow.size());
            EXPECT_TRUE(ours == pillow) << "Pillow and our decoder differ, effort " << static_cast<int>(effort)
                                        << (opaque ? " opaque" : " alpha");
        }
    }
}

TEST_F(Bc7Pillow, DecodesEveryModeAsWeDo)
{
    // Blocks of every mode, each mode chosen on purpose, side by side.
    const std::vector<uint8_t> image = codec_test::textured_image(32, 4, 4, 23);
    std::vector<uint8_t> blocks;
    for (int mode = 0; mode < 8; ++mode) {
        uint8_t texels[64], block[16];
        for (int y = 0; y < 4; ++y) {
            std::memcpy(texels + 16 * y, &image[(static_cast<size_t>(y) * 32 + 4 * mode) * 4], 16);
        }
        bc7::detail::encode_block_in_modes(texels, bc7::Effort::kDefault, 1u << mode, block);
        ASSERT_EQ(mode, bc7::block_mode(block));
        blocks.insert(blocks.end(), block, block + 16);
    }
    std::vector<uint8_t> ours(32 * 4 * 4);
    bc7::decode_level(blocks.data(), 32, 4, ours.data(), 32 * 4);
    std::string report;
    const std::vector<uint8_t> pillow = pillow_rgba(bc7_dds_file(32, 4, blocks, false), "modes.dds", &report);
    EXPECT_EQ("32 4 RGBA\n", report);
    EXPECT_TRUE(ours == pillow);
}

} // namespace
