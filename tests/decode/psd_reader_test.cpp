// The merged-picture reader for PSD files on hand-made files: the colour
// modes and depths, PackBits rows, and files that lie or end early.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decode/psd_reader.h"

namespace {

using psd_reader::Error;

void be(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A 2 x 1 PSD: header, colour mode data, empty resources and layers, then
// the merged picture as given.
std::vector<uint8_t> make(uint32_t mode, uint32_t depth, uint32_t channels, const std::vector<uint8_t>& mode_data,
                          const std::vector<uint8_t>& picture)
{
    std::vector<uint8_t> out = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    be(out, channels, 2);
    be(out, 1, 4); // height
    be(out, 2, 4); // width
    be(out, depth, 2);
    be(out, mode, 2);
    be(out, static_cast<uint32_t>(mode_data.size()), 4);
    out.insert(out.end(), mode_data.begin(), mode_data.end());
    be(out, 0, 4);
    be(out, 0, 4);
    out.insert(out.end(), picture.begin(), picture.end());
    return out;
}

std::array<int, 4> texel8(const psd_reader::Picture& p, int x)
{
    return {p.rgba[4 * x], p.rgba[4 * x + 1], p.rgba[4 * x + 2], p.rgba[4 * x + 3]};
}

TEST(PsdReader, ColourModesOfTheMergedPicture)
{
    std::vector<uint8_t> palette(768);
    palette[7] = 200;       // red of index 7
    palette[256 + 7] = 100; // green
    palette[512 + 7] = 50;  // blue
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        bool alpha;
        std::array<int, 4> first, second;
    } cases[] = {
        // Raw planes: red, green, blue, alpha, each two samples.
        {"RGBA", make(3, 8, 4, {}, {0, 0, 10, 20, 30, 40, 50, 60, 70, 80}), true, {10, 30, 50, 70}, {20, 40, 60, 80}},
        {"RGB", make(3, 8, 3, {}, {0, 0, 10, 20, 30, 40, 50, 60}), false, {10, 30, 50, 255}, {20, 40, 60, 255}},
        {"greyscale", make(1, 8, 1, {}, {0, 0, 90, 180}), false, {90, 90, 90, 255}, {180, 180, 180, 255}},
        // Inverted inks: no ink at all is white; full black ink is black.
        {"CMYK",
         make(4, 8, 4, {}, {0, 0, 255, 255, 255, 255, 255, 128, 255, 0}),
         false,
         {255, 255, 255, 255},
         {0, 0, 0, 255}},
        {"indexed", make(2, 8, 1, palette, {0, 0, 7, 0}), false, {200, 100, 50, 255}, {0, 0, 0, 255}},
        {"bitmap", make(0, 1, 1, {}, {0, 0, 0x40}), false, {255, 255, 255, 255}, {0, 0, 0, 255}},
        // PackBits: per-row byte counts of every stored channel, then rows (a run of two, a literal pair).
        {"PackBits greyscale", make(1, 8, 1, {}, {0, 1, 0, 2, 0xff, 77}), false, {77, 77, 77, 255}, {77, 77, 77, 255}},
        {"PackBits literal", make(1, 8, 1, {}, {0, 1, 0, 3, 0x01, 5, 6}), false, {5, 5, 5, 255}, {6, 6, 6, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(psd_reader::handles(c.file.data(), c.file.size()));
        psd_reader::Picture picture;
        ASSERT_EQ(psd_reader::read(c.file.data(), c.file.size(), picture), Error::None);
        EXPECT_EQ(picture.bits, 8u);
        EXPECT_EQ(picture.alpha, c.alpha);
        EXPECT_EQ(texel8(picture, 0), c.first);
        EXPECT_EQ(texel8(picture, 1), c.second);
    }
}

TEST(PsdReader, SixteenBitFilesKeepTheirPrecision)
{
    const std::vector<uint8_t> file = make(1, 16, 1, {}, {0, 0, 0x12, 0x34, 0xff, 0xff});
    psd_reader::Picture picture;
    ASSERT_EQ(psd_reader::read(file.data(), file.size(), picture), Error::None);
    ASSERT_EQ(picture.bits, 16u);
    ASSERT_EQ(picture.rgba.size(), 2u * 4 * 2);
    uint16_t samples[8];
    std::memcpy(samples, picture.rgba.data(), sizeof samples);
    EXPECT_EQ(samples[0], 0x1234);
    EXPECT_EQ(samples[2], 0x1234);
    EXPECT_EQ(samples[3], 0xffff);
    EXPECT_EQ(samples[4], 0xffff);
}

TEST(PsdReader, LyingFilesFailWithTheirReason)
{
    std::vector<uint8_t> lying_section = make(3, 8, 3, {}, {0, 0, 1, 2, 3, 4, 5, 6});
    lying_section[29] = 0x7f; // colour mode data far longer than the file
    std::vector<uint8_t> zero_channels = make(1, 8, 1, {}, {0, 0, 1, 2});
    zero_channels[13] = 0;
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        Error error;
    } cases[] = {
        {"not PSD", {'8', 'B', 'P', 'X'}, Error::NotPsd},
        {"cut header", {'8', 'B', 'P', 'S', 0, 1}, Error::TruncatedHeader},
        {"section past the end", lying_section, Error::TruncatedHeader},
        {"no channels", zero_channels, Error::ZeroSize},
        {"Lab", make(9, 8, 3, {}, {0, 0, 1, 2, 3, 4, 5, 6}), Error::UnsupportedMode},
        {"RGB of two channels", make(3, 8, 2, {}, {0, 0, 1, 2, 3, 4}), Error::UnsupportedMode},
        {"indexed without palette", make(2, 8, 1, {}, {0, 0, 1, 2}), Error::TruncatedHeader},
        {"ZIP", make(3, 8, 3, {}, {0, 2, 1, 2, 3, 4, 5, 6}), Error::UnsupportedCompression},
        {"raw rows cut", make(3, 8, 3, {}, {0, 0, 1, 2, 3, 4, 5}), Error::TruncatedPixels},
        {"row table cut", make(1, 8, 1, {}, {0, 1, 0}), Error::TruncatedPixels},
        {"row longer than the file", make(1, 8, 1, {}, {0, 1, 0, 9, 0xff, 77}), Error::TruncatedPixels},
        {"row that ends early", make(1, 8, 1, {}, {0, 1, 0, 2, 0x01, 5}), Error::TruncatedPixels},
        // No PackBits row of two pixels fits in one byte: refused before the picture is allocated.
        {"row too short to hold its pixels", make(1, 8, 1, {}, {0, 1, 0, 1, 0xff, 0}), Error::TruncatedPixels},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        psd_reader::Picture picture;
        EXPECT_EQ(psd_reader::read(c.file.data(), c.file.size(), picture), c.error);
        EXPECT_TRUE(picture.rgba.empty());
    }
}

} // namespace
