// Preparing the source: dither, red/blue exchange, 3-byte sources, explicit
// alpha and the box-filtered chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codec_test_support.h"
#include "lib/codecs/bc1_3/dxt_block.h"
#include "lib/mips/source_pixels.h"

using codec_test::export_profile;
using codec_test::RecordingSink;

namespace {

TEST(Dither, EndsOfTheRangeStayExact)
{
    // Decoders widen 5:6:5 by bit replication, so 255 and 0 are levels of
    // every precision and must come through untouched.
    for (int channel = 0; channel < 4; ++channel) {
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                for (const int bits : {1, 4, 5, 6}) {
                    EXPECT_EQ(255, source_pixels::dither_channel(255, bits, x, y, channel)) << bits << " bits";
                    EXPECT_EQ(0, source_pixels::dither_channel(0, bits, x, y, channel)) << bits << " bits";
                }
            }
        }
    }
}

TEST(Dither, LevelsAreTheBytesDecodersGive)
{
    for (int level = 0; level < 32; ++level) {
        EXPECT_EQ((level << 3) | (level >> 2), source_pixels::level_byte(level, 5));
    }
    for (int level = 0; level < 64; ++level) {
        EXPECT_EQ((level << 2) | (level >> 4), source_pixels::level_byte(level, 6));
    }
    for (int level = 0; level < 16; ++level) {
        EXPECT_EQ(level * 17, source_pixels::level_byte(level, 4));
    }
}

TEST(Dither, KeepsTheMeanOverEveryTileAndStaysOnTheLevels)
{
    for (int channel = 0; channel < 4; ++channel) {
        for (const int bits : {4, 5, 6}) {
            const int top = (1 << bits) - 1;
            for (int v = 0; v < 256; ++v) {
                int lower = 0;
                while (lower < top && source_pixels::level_byte(lower + 1, bits) <= v) {
                    ++lower;
                }
                const int low = source_pixels::level_byte(lower, bits);
                const int high = source_pixels::level_byte(std::min(lower + 1, top), bits);
                int sum = 0;
                for (int y = 0; y < 4; ++y) {
                    for (int x = 0; x < 4; ++x) {
                        // Any tile of the image, not only the first.
                        const int r =
                            source_pixels::dither_channel(static_cast<uint8_t>(v), bits, x + 8, y + 4, channel);
                        EXPECT_TRUE(r == low || r == high) << "value " << v << " gave " << r;
                        sum += r;
                    }
                }
                // Sixteen places can hit the value's share of the gap to
                // within half a sixteenth.
                EXPECT_LE(std::abs(sum - 16 * v), (high - low) / 2)
                    << "channel " << channel << ", " << bits << " bits, value " << v;
            }
        }
    }
}

TEST(Dither, NeighbouringPositionsDiffer)
{
    // Half way between levels 99 and 107 (5 bits) is raised at exactly half
    // the positions of every 2x2 square: the pattern is spread, not banded.
    for (int channel = 0; channel < 4; ++channel) {
        for (int y = 0; y < 8; y += 2) {
            for (int x = 0; x < 8; x += 2) {
                int raised = 0;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        raised += source_pixels::dither_channel(103, 5, x + dx, y + dy, channel) == 107 ? 1 : 0;
                    }
                }
                EXPECT_EQ(2, raised) << "channel " << channel << " at " << x << "," << y;
            }
        }
    }
}

TEST(Dither, TheColoursStepUpAtDifferentTexels)
{
    // A quarter of a gap in every colour (92 between 90 and 99 in 5 bits, 98
    // between 97 and 101 in 6): each of the three is raised at four texels
    // of a tile, and no texel has two of them raised.
    int raised_at[4][4] = {};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            raised_at[y][x] += source_pixels::dither_channel(92, 5, x, y, 0) == 99 ? 1 : 0;
            raised_at[y][x] += source_pixels::dither_channel(98, 6, x, y, 1) == 101 ? 1 : 0;
            raised_at[y][x] += source_pixels::dither_channel(92, 5, x, y, 2) == 99 ? 1 : 0;
        }
    }
    int total = 0;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_LE(raised_at[y][x], 1) << x << "," << y;
            total += raised_at[y][x];
        }
    }
    EXPECT_EQ(12, total);
}

TEST(PrepareRow, DitherAndExchangeInOrder)
{
    const uint8_t white[4] = {255, 255, 255, 255};
    uint8_t out[4];
    source_pixels::prepare_row(white, 1, 0, {4, true, false}, out);
    EXPECT_EQ((std::vector<uint8_t>{255, 255, 255, 255}), std::vector<uint8_t>(out, out + 4));

    const uint8_t pixel[3] = {8, 16, 200};
    source_pixels::prepare_row(pixel, 1, 0, {3, false, true}, out);
    EXPECT_EQ((std::vector<uint8_t>{200, 16, 8, 255}), std::vector<uint8_t>(out, out + 4));
    // 8 and 16 are levels; 200 lies a quarter of the way from 198 to 206,
    // below the threshold of the first place.
    source_pixels::prepare_row(pixel, 1, 0, {3, true, true}, out);
    EXPECT_EQ((std::vector<uint8_t>{198, 16, 8, 255}), std::vector<uint8_t>(out, out + 4));

    // Every byte of a longer row, on a row that is not the tile's first, is
    // the dithered value of its own place and channel.
    std::vector<uint8_t> row(4 * 11);
    for (size_t i = 0; i < row.size(); ++i) {
        row[i] = static_cast<uint8_t>(37 * i + 11);
    }
    std::vector<uint8_t> prepared(row.size());
    source_pixels::prepare_row(row.data(), 11, 6, {4, true, false}, prepared.data());
    for (int x = 0; x < 11; ++x) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(source_pixels::dither_channel(row[4 * x + c], c == 1 ? 6 : 5, x, 6, c), prepared[4 * x + c])
                << "texel " << x << ", byte " << c;
        }
    }
}

std::vector<uint8_t> argb_levels(const std::vector<uint8_t>& pixels, int32_t w, int32_t h, int bpp,
                                 const DdsProfile& profile, std::vector<std::vector<uint8_t>>* levels)
{
    RecordingSink rec;
    EXPECT_EQ(0, compress_dds(pixels.data(), w, h, w * bpp, profile, bpp, nullptr, rec.sink()));
    for (size_t i = 2; i < rec.calls.size(); ++i) {
        levels->push_back(rec.calls[i].bytes);
    }
    return rec.file();
}

TEST(A8R8G8B8, BytesInOrderNotDitheredAndExchanged)
{
    // Blue 3, green 130, red 250, alpha 9: no dither would leave 3 or 9.
    const std::vector<uint8_t> source = {3, 130, 250, 9, 1, 2, 5, 254};
    for (const bool swap : {false, true}) {
        std::vector<std::vector<uint8_t>> levels;
        argb_levels(source, 2, 1, 4, export_profile(kSurfaceA8R8G8B8, false, swap), &levels);
        ASSERT_EQ(1u, levels.size());
        const std::vector<uint8_t> expected = swap ? std::vector<uint8_t>{250, 130, 3, 9, 5, 2, 1, 254} : source;
        EXPECT_EQ(expected, levels[0]);
    }
}

TEST(A8R8G8B8, ThreeByteSourceHasOpaqueAlphaOnEveryLevel)
{
    const auto pixels = codec_test::textured_image(8, 8, 3);
    std::vector<std::vector<uint8_t>> levels;
    argb_levels(pixels, 8, 8, 3, export_profile(kSurfaceA8R8G8B8, true), &levels);
    ASSERT_EQ(4u, levels.size());
    for (const auto& level : levels) {
        for (size_t i = 3; i < level.size(); i += 4) {
            EXPECT_EQ(255, level[i]);
        }
    }
    // Rows are not padded: a 3-byte source row maps texel by texel.
    EXPECT_EQ(pixels[3 * 9 + 0], levels[0][4 * 9 + 0]);
    EXPECT_EQ(pixels[3 * 9 + 2], levels[0][4 * 9 + 2]);
}

struct BoxCase {
    const char* name;
    int32_t w, h;
    std::vector<uint8_t> channel; // one channel's values, row by row
    uint8_t expected;
};

TEST(BoxFilter, MeanRoundedDownAndMissingRowRepeated)
{
    const std::vector<BoxCase> cases = {
        {"rounds_down", 2, 2, {0, 0, 0, 1}, 0},   {"near_white", 2, 2, {255, 255, 255, 254}, 254},
        {"one_row", 2, 1, {10, 13}, 11},          {"one_column", 1, 2, {10, 13}, 11},
        {"all_different", 2, 2, {1, 2, 3, 5}, 2},
    };
    for (const BoxCase& c : cases) {
        for (int channel = 0; channel < 4; ++channel) {
            std::vector<uint8_t> pixels(static_cast<size_t>(c.w) * c.h * 4, 50);
            for (size_t i = 0; i < c.channel.size(); ++i) {
                pixels[4 * i + channel] = c.channel[i];
            }
            std::vector<std::vector<uint8_t>> levels;
            argb_levels(pixels, c.w, c.h, 4, export_profile(kSurfaceA8R8G8B8, true), &levels);
            ASSERT_EQ(2u, levels.size()) << c.name;
            EXPECT_EQ(c.expected, levels[1][channel]) << c.name << " channel " << channel;
            EXPECT_EQ(50, levels[1][(channel + 1) % 4]) << c.name;
        }
    }
}

TEST(BoxFilter, EachLevelIsMadeFromThePreviousOne)
{
    // Texels 1, 2, 2, 3 twice: level 1 is 1, 2, 1, 2 and level 2 is 1, 1,
    // while the mean of the top level's halves would be 2.
    const std::vector<uint8_t> row = {1, 2, 2, 3, 1, 2, 2, 3};
    std::vector<uint8_t> pixels;
    for (uint8_t v : row) {
        pixels.insert(pixels.end(), {v, v, v, v});
    }
    std::vector<std::vector<uint8_t>> levels;
    argb_levels(pixels, 8, 1, 4, export_profile(kSurfaceA8R8G8B8, true), &levels);
    ASSERT_EQ(4u, levels.size());
    // Level 1: 1, 2, 1, 2 (means of 1,2 / 2,3 rounded down).
    EXPECT_EQ((std::vector<uint8_t>{1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2}), levels[1]);
    EXPECT_EQ((std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 1, 1}), levels[2]);
    EXPECT_EQ((std::vector<uint8_t>{1, 1, 1, 1}), levels[3]);
}

TEST(Dxt3Alpha, ExplicitAlphaIsRoundedFifteenths)
{
    uint8_t texels[64] = {};
    for (int base = 0; base < 256; base += 16) {
        for (int i = 0; i < 16; ++i) {
            texels[4 * i + 3] = static_cast<uint8_t>(base + i);
        }
        uint8_t block[8];
        dxt::encode_alpha_block(texels, block);
        for (int i = 0; i < 16; ++i) {
            const int nibble = (block[i / 2] >> (4 * (i % 2))) & 0xF;
            const long expected = std::lround((base + i) * 15.0 / 255.0);
            EXPECT_EQ(expected, nibble) << "alpha " << base + i;
        }
    }
}

TEST(Dxt3Alpha, ThreeByteSourceIsOpaqueEverywhere)
{
    const auto pixels = codec_test::textured_image(32, 16, 3);
    std::vector<uint8_t> levels;
    const DdsLevelCallback callback = [&](int, int count, const void* bytes) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        levels.insert(levels.end(), p, p + count);
    };
    ASSERT_EQ(0, compress_dds(pixels.data(), 32, 16, 96, export_profile(kSurfaceDxt3, true), 3, callback, nullptr));
    ASSERT_EQ(0u, levels.size() % 16);
    for (size_t block = 0; block < levels.size(); block += 16) {
        for (size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(0xFF, levels[block + i]);
        }
    }
}

TEST(Dxt3Dither, DxtSourceIsDitheredBeforeEncoding)
{
    // A flat colour between two 5:6:5 steps: without the dither every texel
    // decodes alike, with it the block mixes the two neighbouring steps.
    std::vector<uint8_t> pixels(16 * 16 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 103; // half way from 99 to 107
        pixels[i + 1] = 98;
        pixels[i + 2] = 60;
        pixels[i + 3] = 100;
    }
    for (const bool dither : {false, true}) {
        DdsProfile profile = export_profile(kSurfaceDxt3, false);
        profile.bDither = dither ? 1 : 0;
        RecordingSink rec;
        ASSERT_EQ(0, compress_dds(pixels.data(), 16, 16, 64, profile, 4, nullptr, rec.sink()));
        uint8_t texels[64];
        dxt::decode_dxt3_block(rec.calls[2].bytes.data(), texels);
        int distinct_blue = 0;
        for (int i = 0; i < 16; ++i) {
            distinct_blue += texels[4 * i] != texels[0] ? 1 : 0;
        }
        EXPECT_EQ(dither, distinct_blue > 0);
    }
}

// Decodes every DXT3 block of the top level of a file of `w` x `h`.
std::vector<uint8_t> decode_dxt3_top(const std::vector<uint8_t>& level, int w, int h)
{
    std::vector<uint8_t> texels(static_cast<size_t>(w) * h * 4);
    for (int by = 0; by < h / 4; ++by) {
        for (int bx = 0; bx < w / 4; ++bx) {
            uint8_t block[64];
            dxt::decode_dxt3_block(level.data() + 16 * (static_cast<size_t>(by) * (w / 4) + bx), block);
            for (int r = 0; r < 4; ++r) {
                std::memcpy(&texels[(static_cast<size_t>(by * 4 + r) * w + bx * 4) * 4], block + 16 * r, 16);
            }
        }
    }
    return texels;
}

TEST(Dxt3Dither, WhiteStaysWhite)
{
    std::vector<uint8_t> pixels(16 * 16 * 4, 255);
    RecordingSink rec;
    ASSERT_EQ(0, compress_dds(pixels.data(), 16, 16, 64, export_profile(kSurfaceDxt3, false), 4, nullptr, rec.sink()));
    const auto texels = decode_dxt3_top(rec.calls[2].bytes, 16, 16);
    for (size_t i = 0; i < texels.size(); ++i) {
        ASSERT_EQ(255, texels[i]) << "byte " << i % 4 << " of texel " << i / 4;
    }
}

TEST(Dxt3Dither, SmoothPictureKeepsItsMeanColour)
{
    // A sky-like picture: slow gradients over the whole range, bright at
    // the top, where a dither that cannot reach the top levels would darken
    // and tint it.
    constexpr int kSide = 256;
    std::vector<uint8_t> pixels(kSide * kSide * 4);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * kSide + x) * 4];
            p[0] = static_cast<uint8_t>(255 - y / 8);
            p[1] = static_cast<uint8_t>(255 - y * 3 / 4 + x / 16);
            p[2] = static_cast<uint8_t>(std::max(0, 250 - y - x / 4));
            p[3] = 255;
        }
    }
    RecordingSink rec;
    ASSERT_EQ(0, compress_dds(pixels.data(), kSide, kSide, kSide * 4, export_profile(kSurfaceDxt3, false), 4, nullptr,
                              rec.sink()));
    const auto texels = decode_dxt3_top(rec.calls[2].bytes, kSide, kSide);
    for (int c = 0; c < 3; ++c) {
        double source = 0;
        double decoded = 0;
        for (size_t i = static_cast<size_t>(c); i < pixels.size(); i += 4) {
            source += pixels[i];
            decoded += texels[i];
        }
        const double count = kSide * kSide;
        EXPECT_NEAR(source / count, decoded / count, 0.3) << "byte " << c;
    }
}

} // namespace
