// The DXT3 colour encoder: block format, single colours, exact cases and
// the quality of both modes; and threads that leave the file unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <random>

#include "codec_test_support.h"
#include "lib/codecs/bc1_3/bc1_palette.h"
#include "lib/codecs/bc1_3/dxt_block.h"
#include "lib/codecs/bc1_3/dxt_variants.h"
#include "lib/codecs/bc4_5/interpolated_block.h"
#include "reference_decoder.h"

using codec_test::export_profile;
using codec_test::RecordingSink;

namespace {

// The two efforts most tests below loop over; tests that need kDdsBest name it themselves.
constexpr DdsEncodeMode kModes[] = {DdsEncodeMode::kDdsQuality, DdsEncodeMode::kDdsFast};

using bc1::third_toward;
using bc1::widen5;
using bc1::widen6;

// Encodes one DXT3 block, decodes its 16 bytes back and returns dxt::colour_block_error between
// the source texels and that decoding. Passing `block` keeps the written bytes for the caller to
// inspect. Without it they go into a local buffer and are discarded.
int64_t encode_error(const uint8_t* texels, DdsEncodeMode mode, uint8_t* block = nullptr)
{
    uint8_t own[16];
    uint8_t* out = block != nullptr ? block : own;
    dxt::encode_dxt3_block(texels, mode, out);
    uint8_t decoded[64];
    dxt::decode_dxt3_block(out, decoded);
    return dxt::colour_block_error(texels, decoded);
}

// Builds `count` blocks of 16 texels at 4 bytes each, 64 bytes a block. The same seed always gives
// the same blocks, so a failing block number can be reproduced. The kind cycles with the block
// number: kinds 0 and 1 both take the slope, kind 2 the two colours, kind 3 uniform noise.
std::vector<uint8_t> random_blocks(int count, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> blocks(static_cast<size_t>(count) * 64);
    for (int b = 0; b < count; ++b) {
        // Mostly photograph-like blocks (a base colour, a slope, noise),
        // some with two unrelated colours, some uniformly random.
        const int kind = b % 4;
        int base[3], slope[3], other[3];
        for (int c = 0; c < 3; ++c) {
            base[c] = static_cast<int>(rng() % 256);
            // Slopes run from -15 to 15 per channel and per texel step.
            slope[c] = static_cast<int>(rng() % 31) - 15;
            other[c] = static_cast<int>(rng() % 256);
        }
        for (int i = 0; i < 16; ++i) {
            for (int c = 0; c < 3; ++c) {
                int v;
                if (kind == 3) {
                    v = static_cast<int>(rng() % 256);
                } else if (kind == 2) {
                    // Texels whose column plus row is under 3 take the base colour: the six in the
                    // corner by texel 0. The other ten take the second colour. Texel 5 (column 1,
                    // row 1) sums to 2 and is base; texel 6 (column 2, row 1) sums to 3 and takes
                    // the other colour.
                    v = (i % 4 + i / 4) < 3 ? base[c] : other[c];
                } else {
                    // Each channel rises by its own slope per column and by the next channel's
                    // slope per row, plus noise from -4 to 4. With base 100, slope 10 and next
                    // slope -5, texel 6 (column 2, row 1) gets 100 + 20 - 5 = 115, give or take 4.
                    v = base[c] + slope[c] * (i % 4) + slope[(c + 1) % 3] * (i / 4) + static_cast<int>(rng() % 9) - 4;
                }
                // Slopes and noise can leave 0..255, so values are clamped rather than wrapped by
                // the cast.
                blocks[static_cast<size_t>(b) * 64 + 4 * i + c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
            }
            blocks[static_cast<size_t>(b) * 64 + 4 * i + 3] = 255;
        }
    }
    return blocks;
}

// The colour half of a DXT3 block sits in bytes 8..15: two little-endian 5:6:5 endpoints, then
// 2-bit codes. A block with equal endpoints must give every texel code 0. Any other block must put
// the greater endpoint first.
TEST(ColourBlock, FirstColourGreaterOrBlockSingleCode)
{
    const auto blocks = random_blocks(400, 7);
    for (const DdsEncodeMode mode : kModes) {
        for (size_t b = 0; b < blocks.size(); b += 64) {
            uint8_t block[16];
            dxt::encode_dxt3_block(&blocks[b], mode, block);
            const int c0 = block[8] | block[9] << 8;
            const int c1 = block[10] | block[11] << 8;
            if (c0 == c1) {
                EXPECT_EQ(0, block[12] | block[13] | block[14] | block[15]) << "block " << b / 64;
            } else {
                EXPECT_GT(c0, c1) << "block " << b / 64;
            }
        }
    }
}

TEST(ColourBlock, DecodesKnownPalette)
{
    // Red 31 and blue 31; texels 0..3 take codes 0..3 in each row.
    const uint8_t block[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    uint8_t texels[64];
    dxt::decode_dxt3_block(block, texels);
    // The DXT3 decoder writes blue, green, red, alpha, so red lands in byte 2. Code 0 is the red
    // endpoint and code 1 the blue one. Code 2 is two thirds red and one third blue (170 and 85),
    // and code 3 the reverse. All eight alpha bytes are 0xFF, so every texel is opaque.
    const uint8_t expected[4][4] = {{0, 0, 255, 255}, {255, 0, 0, 255}, {85, 0, 170, 255}, {170, 0, 85, 255}};
    for (int i = 0; i < 16; ++i) {
        // Each code byte is 0xE4, binary 11 10 01 00, read two bits a texel from the low end, so
        // texel i has code i % 4.
        const int code = i % 4;
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(expected[code][c], texels[4 * i + c]) << i << "," << c;
        }
    }
    // Alpha nibbles 0 in rows 2 and 3 of the block.
    uint8_t half[16];
    std::copy(block, block + 16, half);
    // Alpha is 4 bits a texel, two texels a byte, so bytes 4..7 hold texels 8..15. Texel 7 keeps
    // 255 and texel 8 drops to 0.
    half[4] = half[5] = half[6] = half[7] = 0;
    dxt::decode_dxt3_block(half, texels);
    EXPECT_EQ(255, texels[4 * 7 + 3]);
    EXPECT_EQ(0, texels[4 * 8 + 3]);
}

TEST(ColourBlock, SingleColourIsTheBestAnyBlockCanDo)
{
    // For one channel value, the least error any pair of endpoints and any
    // code can reach, found by trying them all.
    auto best_channel_error = [](int v, bool six_bits) {
        const int levels = six_bits ? 64 : 32;
        // 256 exceeds any distance between two bytes, so the first candidate always replaces it.
        int best = 256;
        for (int a = 0; a < levels; ++a) {
            for (int b = 0; b < levels; ++b) {
                const int ea = six_bits ? widen6(a) : widen5(a);
                const int eb = six_bits ? widen6(b) : widen5(b);
                // The 4-colour palette: both endpoints and the two entries third_toward places
                // between them, one from each side.
                for (const int p : {ea, eb, third_toward(ea, eb), third_toward(eb, ea)}) {
                    best = std::min(best, std::abs(p - v));
                }
            }
        }
        return best;
    };
    for (const DdsEncodeMode mode : kModes) {
        for (int v = 0; v < 256; v += 3) {
            // The three channels move differently as v steps by 3, so the 86 colours mix many
            // value combinations. Byte 1, the green one, is checked against 6-bit levels.
            const uint8_t colour[3] = {static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v),
                                       static_cast<uint8_t>((v * 7) % 256)};
            uint8_t texels[64];
            for (int i = 0; i < 16; ++i) {
                std::copy(colour, colour + 3, texels + 4 * i);
                texels[4 * i + 3] = 255;
            }
            uint8_t block[16];
            // Only the written bytes matter here; the returned error is ignored.
            encode_error(texels, mode, block);
            uint8_t decoded[64];
            dxt::decode_dxt3_block(block, decoded);
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(best_channel_error(colour[c], c == 1), std::abs(decoded[c] - colour[c]))
                    << "value " << int(colour[c]) << " channel " << c;
                for (int i = 1; i < 16; ++i) {
                    // Every texel of a flat block must decode to texel 0's value, so no texel may
                    // take an entry that decodes differently.
                    ASSERT_EQ(decoded[c], decoded[4 * i + c]);
                }
            }
        }
    }
}

TEST(ColourBlock, RepresentableBlocksAreExact)
{
    // Texels on the four palette entries of two 5:6:5 endpoints decode
    // without error in quality mode.
    std::mt19937 rng(3);
    for (int n = 0; n < 200; ++n) {
        // Random endpoint levels: 5 bits for the red and blue channels, 6 for green. The palette
        // is built from their widened values.
        const int q0[3] = {static_cast<int>(rng() % 32), static_cast<int>(rng() % 64), static_cast<int>(rng() % 32)};
        const int q1[3] = {static_cast<int>(rng() % 32), static_cast<int>(rng() % 64), static_cast<int>(rng() % 32)};
        int palette[4][3];
        for (int c = 0; c < 3; ++c) {
            const int a = c == 1 ? widen6(q0[c]) : widen5(q0[c]);
            const int b = c == 1 ? widen6(q1[c]) : widen5(q1[c]);
            palette[0][c] = a;
            palette[1][c] = b;
            palette[2][c] = third_toward(a, b);
            palette[3][c] = third_toward(b, a);
        }
        uint8_t texels[64];
        for (int i = 0; i < 16; ++i) {
            // The first four texels take codes 0..3, so every block needs all four entries. The
            // rest take random codes.
            const int code = i < 4 ? i : static_cast<int>(rng() % 4);
            // Texels hold red, green, blue at offsets 2, 1, 0.
            texels[4 * i + 2] = static_cast<uint8_t>(palette[code][0]);
            texels[4 * i + 1] = static_cast<uint8_t>(palette[code][1]);
            texels[4 * i + 0] = static_cast<uint8_t>(palette[code][2]);
            texels[4 * i + 3] = 255;
        }
        // Only the quality mode is held to zero error here.
        EXPECT_EQ(0, encode_error(texels, DdsEncodeMode::kDdsQuality)) << "case " << n;
    }
}

// The plainest encoder there is: endpoints at the per-channel minimum and
// maximum, codes by nearest palette entry.
int64_t bounding_box_error(const uint8_t* texels)
{
    // lo starts at 255 and hi at 0, so the first texel sets both.
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min<int>(lo[c], texels[4 * i + c]);
            hi[c] = std::max<int>(hi[c], texels[4 * i + c]);
        }
    }
    int palette[4][3];
    for (int c = 0; c < 3; ++c) {
        const bool green = c == 1;
        // Each extreme is rounded to the nearest 5- or 6-bit level and widened back: a red maximum
        // of 200 gives (200 · 31 + 127) / 255 = 24. Only byte 1 is green. Bytes 0 and 2 both get 5
        // bits, so the blue-red order needs no care here.
        const int a = green ? widen6((hi[c] * 63 + 127) / 255) : widen5((hi[c] * 31 + 127) / 255);
        const int b = green ? widen6((lo[c] * 63 + 127) / 255) : widen5((lo[c] * 31 + 127) / 255);
        palette[0][c] = a;
        palette[1][c] = b;
        palette[2][c] = third_toward(a, b);
        palette[3][c] = third_toward(b, a);
    }
    int64_t total = 0;
    for (int i = 0; i < 16; ++i) {
        int64_t best = INT64_MAX;
        // Each texel takes the palette entry of least squared distance; alpha is ignored.
        for (const auto& p : palette) {
            int64_t e = 0;
            for (int c = 0; c < 3; ++c) {
                // Each term is at most 255², so the int products cannot overflow.
                e += (p[c] - texels[4 * i + c]) * (p[c] - texels[4 * i + c]);
            }
            best = std::min(best, e);
        }
        total += best;
    }
    return total;
}

// Where a colour stands in the block must not change how it is coded: the
// encoder sorts the texels along the block's axis, where every repeat of a
// colour ties with the others, and each tie must still give each texel a
// place of its own. Decoded, the moved block is the first one moved alike.
TEST(ColourBlock, MovingTexelsMovesTheirColours)
{
    using Colour = std::array<uint8_t, 3>;
    // A case: a name for failure messages and the colours laid across the 16 texels.
    struct Case {
        const char* name;
        std::vector<Colour> colours; // texel i takes colours[i % size]
    };
    const Case cases[] = {
        {"two colours", {{10, 200, 30}, {240, 20, 90}}},
        {"three colours off one line", {{0, 0, 0}, {200, 40, 10}, {30, 220, 250}}},
        {"four steps of grey", {{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}}},
        {"five colours, uneven repeats", {{12, 40, 200}, {90, 60, 150}, {140, 100, 90}, {200, 150, 40}, {250, 190, 5}}},
    };
    // A fixed seed keeps the three random shuffles the same from run to run.
    std::mt19937 rng(41);
    for (const Case& c : cases) {
        uint8_t texels[64];
        for (int i = 0; i < 16; ++i) {
            const Colour& colour = c.colours[static_cast<size_t>(i) % c.colours.size()];
            std::copy(colour.begin(), colour.end(), texels + 4 * i);
            texels[4 * i + 3] = 255;
        }
        // Shuffle 0 reverses the texel order; shuffles 1..3 permute it at random.
        for (int shuffle = 0; shuffle < 4; ++shuffle) {
            std::array<int, 16> to{};
            for (int i = 0; i < 16; ++i) {
                to[static_cast<size_t>(i)] = 15 - i;
            }
            if (shuffle > 0) {
                std::shuffle(to.begin(), to.end(), rng);
            }
            uint8_t moved[64];
            for (int i = 0; i < 16; ++i) {
                // Texel i of the original goes to position to[i] of the moved block.
                std::memcpy(moved + 4 * to[static_cast<size_t>(i)], texels + 4 * i, 4);
            }
            for (DdsEncodeMode mode : {DdsEncodeMode::kDdsQuality, DdsEncodeMode::kDdsFast, DdsEncodeMode::kDdsBest}) {
                uint8_t block[8], moved_block[8], decoded[64], moved_decoded[64];
                dxt::encode_colour_block(texels, mode, block);
                dxt::encode_colour_block(moved, mode, moved_block);
                // Both decodes pass the same flag, so any difference comes from the encoded bytes
                // alone.
                bc1::decode(block, true, decoded);
                bc1::decode(moved_block, true, moved_decoded);
                // Decoded texel i of the original must match decoded texel to[i] of the moved
                // block, byte for byte, in every mode.
                for (int i = 0; i < 16; ++i) {
                    EXPECT_EQ(0, std::memcmp(decoded + 4 * i, moved_decoded + 4 * to[static_cast<size_t>(i)], 4))
                        << c.name << ", shuffle " << shuffle << ", mode " << static_cast<int>(mode) << ", texel " << i;
                }
            }
        }
    }
}

TEST(ColourBlock, QualityBeatsFastAndFastBeatsBoundingBox)
{
    // 2000 blocks from seed 11. The sums compare the efforts over all of them, not block by block.
    const auto blocks = random_blocks(2000, 11);
    int64_t quality = 0, fast = 0, box = 0;
    int quality_worse_than_box = 0;
    for (size_t b = 0; b < blocks.size(); b += 64) {
        const int64_t q = encode_error(&blocks[b], DdsEncodeMode::kDdsQuality);
        const int64_t f = encode_error(&blocks[b], DdsEncodeMode::kDdsFast);
        const int64_t r = bounding_box_error(&blocks[b]);
        quality += q;
        fast += f;
        box += r;
        // Counts the blocks where the search's squared error exceeds the bounding box's.
        quality_worse_than_box += q > r ? 1 : 0;
    }
    EXPECT_LT(quality, fast);
    EXPECT_LT(fast, box);
    // The search may lose to the box on a rare block, never on many.
    EXPECT_LT(quality_worse_than_box, 20);
}

TEST(ColourBlock, BestNeverLosesToTheDefaultAndStaysFourColour)
{
    // 2000 blocks from seed 23. Best is checked block by block against the default, then in total.
    const auto blocks = random_blocks(2000, 23);
    int64_t quality = 0, best = 0;
    for (size_t b = 0; b < blocks.size(); b += 64) {
        uint8_t block[16];
        const int64_t q = encode_error(&blocks[b], DdsEncodeMode::kDdsQuality);
        const int64_t e = encode_error(&blocks[b], DdsEncodeMode::kDdsBest, block);
        // Best must never decode farther than the default on any single block.
        ASSERT_LE(e, q) << "block " << b / 64;
        const int first = block[8] | block[9] << 8;
        const int second = block[10] | block[11] << 8;
        // DXT3 and DXT5 decoders read the colour half in 4-colour mode whatever its order; some
        // hardware does not, so the order must say 4-colour unless the block is one colour.
        ASSERT_TRUE(first > second || (first == second && q == e)) << "block " << b / 64;
        quality += q;
        best += e;
    }
    // Over all 2000 blocks best must come out strictly lower, so returning the default's blocks
    // unchanged would fail.
    EXPECT_LT(best, quality);
}

// Opaque DXT1 blocks side by side as the format encodes them, each with its
// error as DXT1 decoders read it (3-colour mode where the first endpoint is
// not greater) and whether it is in 3-colour mode.
struct Dxt1Blocks {
    // Error of each block in encoding order, from a decoding that reads DXT1's 3-colour mode.
    std::vector<int64_t> errors;
    // True where the block's first endpoint is not greater than its second.
    std::vector<bool> three_colour;
};

// Encodes `texels` (64 bytes a block) in calls of up to kMostBlocksPerCall blocks. With
// four_colour_only it goes through encode_colour_blocks, otherwise through
// encode_opaque_dxt1_blocks. It then decodes each 8-byte block with the false flag, the DXT1
// reading.
Dxt1Blocks opaque_dxt1_blocks(const std::vector<uint8_t>& texels, DdsEncodeMode mode, bool four_colour_only)
{
    const int count = static_cast<int>(texels.size() / 64);
    Dxt1Blocks result;
    for (int b = 0; b < count; b += dxt::kMostBlocksPerCall) {
        // The last call takes what remains, fewer than a full group when the count does not divide
        // evenly.
        const int n = std::min(dxt::kMostBlocksPerCall, count - b);
        const uint8_t* in[dxt::kMostBlocksPerCall];
        uint8_t blocks[dxt::kMostBlocksPerCall][8];
        uint8_t* out[dxt::kMostBlocksPerCall];
        for (int k = 0; k < n; ++k) {
            in[k] = &texels[static_cast<size_t>(b + k) * 64];
            out[k] = blocks[k];
        }
        if (four_colour_only) {
            dxt::encode_colour_blocks(in, n, mode, out);
        } else {
            dxt::encode_opaque_dxt1_blocks(in, n, mode, out);
        }
        for (int k = 0; k < n; ++k) {
            uint8_t rgba[64];
            bc1::decode(blocks[k], false, rgba);
            int64_t error = 0;
            for (int t = 0; t < 16; ++t) {
                // Index 3 of a 3-colour block is transparent: an opaque
                // block must not use it.
                error += rgba[4 * t + 3] == 255 ? 0 : 1 << 20;
                for (int c = 0; c < 3; ++c) {
                    // Decoded bytes are red, green, blue, alpha while the source is blue, green,
                    // red, alpha, so channel c meets source byte 2 - c.
                    const int d = rgba[4 * t + c] - in[k][4 * t + 2 - c];
                    error += d * d;
                }
            }
            result.errors.push_back(error);
            // Endpoints are little-endian in bytes 0..3; equal endpoints also count as 3-colour
            // here.
            result.three_colour.push_back((blocks[k][0] | blocks[k][1] << 8) <= (blocks[k][2] | blocks[k][3] << 8));
        }
    }
    return result;
}

// A block of grey texels at the given levels in turn.
std::vector<uint8_t> grey_block(std::initializer_list<int> levels)
{
    // All 64 bytes start at 255, which leaves every alpha byte opaque.
    std::vector<uint8_t> block(64, 255);
    const std::vector<int> cycle(levels);
    for (size_t t = 0; t < 16; ++t) {
        // Texel t takes level t modulo the list's length: with {0, 128, 255}, texels 0, 3, ..., 15
        // are 0.
        std::fill_n(&block[4 * t], 3, static_cast<uint8_t>(cycle[t % cycle.size()]));
    }
    return block;
}

// Opaque DXT1 may use 3-colour blocks: the default and best efforts take one
// where it decodes nearer, never farther; the fast effort keeps 4 colours.
TEST(ColourBlock, OpaqueDxt1TakesThreeColourBlocksWhereTheyDecodeNearer)
{
    // Two levels and their mean: exact only in 3-colour mode. Thirds of
    // the range: exact in 4-colour mode, which must stay.
    const std::vector<uint8_t> mean_of_two = grey_block({0, 128, 255});
    // 128 is the half of 0 and 255, 127.5, rounded up. 85 and 170 are the thirds between 0 and
    // 255.
    const std::vector<uint8_t> thirds = grey_block({0, 85, 170, 255});
    std::vector<uint8_t> blocks = random_blocks(1500, 41);
    blocks.insert(blocks.end(), mean_of_two.begin(), mean_of_two.end());
    blocks.insert(blocks.end(), thirds.begin(), thirds.end());
    // The two hand-made blocks are the last two in the list.
    const size_t mean_at = blocks.size() / 64 - 2, thirds_at = mean_at + 1;
    const struct {
        DdsEncodeMode mode;
        bool takes_three_colour;
    } cases[] = {{DdsEncodeMode::kDdsFast, false}, {DdsEncodeMode::kDdsQuality, true}, {DdsEncodeMode::kDdsBest, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        const Dxt1Blocks four = opaque_dxt1_blocks(blocks, c.mode, true);
        const Dxt1Blocks dxt1 = opaque_dxt1_blocks(blocks, c.mode, false);
        int three_colour_blocks = 0;
        for (size_t b = 0; b < dxt1.errors.size(); ++b) {
            // No block may decode farther when 3-colour mode is allowed than with 4 colours only.
            ASSERT_LE(dxt1.errors[b], four.errors[b]) << "block " << b;
            three_colour_blocks += dxt1.three_colour[b] ? 1 : 0;
        }
        EXPECT_EQ(0, dxt1.errors[thirds_at]);
        EXPECT_FALSE(dxt1.three_colour[thirds_at]);
        if (c.takes_three_colour) {
            EXPECT_EQ(0, dxt1.errors[mean_at]);
            // More than one 3-colour block means random blocks took the mode too, not only the
            // hand-made one.
            EXPECT_GT(three_colour_blocks, 1);
        } else {
            EXPECT_EQ(0, three_colour_blocks);
            // With fast, allowing 3-colour mode must change no block's error at all.
            EXPECT_TRUE(dxt1.errors == four.errors);
        }
    }
}

// The same through whole DXT1 files, read by the independent decoder, which
// honours 3-colour mode: still opaque, and the best effort nearer than the
// default.
TEST(ColourBlock, Dxt1FilesStayOpaqueAndBestDecodesNearest)
{
    // A 128 by 64 textured image, 4 bytes a pixel, is encoded as DXT1 with one mip level, at the
    // default and at the best effort.
    const int32_t w = 128, h = 64;
    const auto pixels = codec_test::textured_image(w, h, 4, 5);
    int64_t errors[2] = {0, 0};
    for (const DdsEncodeMode mode : {DdsEncodeMode::kDdsQuality, DdsEncodeMode::kDdsBest}) {
        RecordingSink rec;
        DdsOptions options{mode, 1};
        options.format = DdsFormat::kDxt1;
        options.mip_levels = 1;
        // compress_dds must return 0; the file goes to the recording sink.
        ASSERT_EQ(0, compress_dds(pixels.data(), w, h, w * 4, export_profile(kSurfaceA8R8G8B8, false), 4, nullptr,
                                  rec.sink(), options));
        const std::vector<uint8_t> file = rec.file();
        const reference::FileInfo info = reference::read_info(file);
        ASSERT_TRUE(info.valid) << info.problem;
        // The reference decoder's texels are red, green, blue, alpha; the source pixels are blue,
        // green, red, alpha.
        const reference::Image top = reference::decode(file, info, 0, 0);
        ASSERT_EQ(pixels.size(), top.rgba.size());
        for (size_t t = 0; t < top.rgba.size(); t += 4) {
            // An opaque source must decode opaque, so no block may reach a transparent entry.
            ASSERT_EQ(255, top.rgba[t + 3]) << "texel " << t / 4;
            for (int c = 0; c < 3; ++c) {
                const int d = top.rgba[t + c] - pixels[t + 2 - c];
                // The bool indexes the sums: 0 for the default, 1 for best.
                errors[mode == DdsEncodeMode::kDdsBest] += d * d;
            }
        }
    }
    EXPECT_LT(errors[1], errors[0]);
}

// The same image is encoded for three surface and format pairs at both efforts, with 1, 2, 3, 4
// and 0 threads. Every file must match the one-thread file byte for byte.
TEST(Threads, FileIsTheSameWhateverTheThreadCount)
{
    const auto pixels = codec_test::textured_image(512, 256, 4, 99);
    struct Kind {
        int16_t surface;
        DdsFormat format;
    };
    for (const Kind kind : {Kind{kSurfaceDxt3, DdsFormat::kUnchosen}, Kind{kSurfaceA8R8G8B8, DdsFormat::kUnchosen},
                            Kind{kSurfaceA8R8G8B8, DdsFormat::kBc7}}) {
        for (const DdsEncodeMode mode : kModes) {
            std::vector<uint8_t> reference;
            // 1 comes first, so its file is the reference the others compare with.
            for (const int threads : {1, 2, 3, 4, 0}) {
                RecordingSink rec;
                DdsOptions options{mode, threads};
                options.format = kind.format;
                ASSERT_EQ(0, compress_dds(pixels.data(), 512, 256, 512 * 4, export_profile(kind.surface, true), 4,
                                          nullptr, rec.sink(), options));
                if (threads == 1) {
                    reference = rec.file();
                    // More than 128 bytes, the size of the DDS magic and header, so an empty
                    // encoding cannot serve as the reference.
                    ASSERT_GT(reference.size(), 128u);
                } else {
                    EXPECT_EQ(reference, rec.file()) << "surface " << kind.surface << ", format "
                                                     << static_cast<int>(kind.format) << ", threads " << threads;
                }
            }
        }
    }
}

TEST(Pitch, RowsAreTakenPitchApart)
{
    // The same image with padded rows gives the same file.
    const int32_t w = 64, h = 32;
    const auto tight = codec_test::textured_image(w, h, 3, 5);
    // Pitch 64 · 3 + 13 = 205: each row is followed by 13 bytes of 0xEE that must never reach the
    // file.
    const int32_t pitch = w * 3 + 13;
    std::vector<uint8_t> padded(static_cast<size_t>(pitch) * h, 0xEE);
    for (int y = 0; y < h; ++y) {
        // Row y of the tight image starts at y · 192, of the padded one at y · 205.
        std::copy_n(&tight[static_cast<size_t>(y) * w * 3], w * 3, &padded[static_cast<size_t>(y) * pitch]);
    }
    for (const int16_t surface : {kSurfaceDxt3, kSurfaceA8R8G8B8}) {
        RecordingSink a, b;
        ASSERT_EQ(0, compress_dds(tight.data(), w, h, w * 3, export_profile(surface, true), 3, nullptr, a.sink()));
        ASSERT_EQ(0, compress_dds(padded.data(), w, h, pitch, export_profile(surface, true), 3, nullptr, b.sink()));
        EXPECT_EQ(a.file(), b.file());
    }
}

} // namespace

#if defined(SKARVEL_HAVE_AVX2) || defined(SKARVEL_HAVE_AVX512)
namespace {

// One wider build's entry points, set beside the portable ones they must match.
struct WideVariant {
    const char* name;
    processor::InstructionSet set;
    void (*encode_dxt3_block)(const uint8_t*, DdsEncodeMode, uint8_t*);
    void (*encode_colour_blocks)(const uint8_t* const*, int, DdsEncodeMode, uint8_t* const*, int64_t*);
    void (*encode_interpolated_blocks)(const uint8_t* const*, int, DdsEncodeMode, uint8_t* const*, int*);
    void (*encode_colour_blocks_wide)(const uint8_t* const*, int, dxt::WideSearchResult*);
    int64_t (*polish_four_colour)(const uint8_t*, int, colour_polish::Reach, uint8_t*);
    int64_t (*try_three_colour_against)(const uint8_t*, int64_t, int, uint8_t*);
};

// One entry per wider build compiled in; whether the processor runs each one is checked at test
// time.
const WideVariant kWideVariants[] = {
#if defined(SKARVEL_HAVE_AVX2)
    {"AVX2", processor::InstructionSet::kAvx2, dxt::avx2::encode_dxt3_block, dxt::avx2::encode_colour_blocks,
     dxt::avx2::encode_interpolated_blocks, dxt::avx2::encode_colour_blocks_wide,
     dxt::avx2::colour_polish::polish_four_colour, dxt::avx2::colour_polish::try_three_colour_against},
#endif
#if defined(SKARVEL_HAVE_AVX512)
    {"AVX-512", processor::InstructionSet::kAvx512, dxt::avx512::encode_dxt3_block, dxt::avx512::encode_colour_blocks,
     dxt::avx512::encode_interpolated_blocks, dxt::avx512::encode_colour_blocks_wide,
     dxt::avx512::colour_polish::polish_four_colour, dxt::avx512::colour_polish::try_three_colour_against},
#endif
};

// The 8-byte blocks an encoder makes of `input` (`in_bytes` a block) in
// calls of 1 to 8 blocks side by side.
template <class Error>
std::vector<uint8_t> side_by_side_bytes(const std::vector<uint8_t>& input, size_t in_bytes, DdsEncodeMode mode,
                                        void (*encode)(const uint8_t* const*, int, DdsEncodeMode, uint8_t* const*,
                                                       Error*))
{
    // kMost is the larger of the colour and channel limits. Call k takes 1 + k % kMost blocks (1,
    // 2, 3, ... then 1 again), and the last call is cut to what remains. Group sizes and lane
    // positions therefore vary across the input.
    constexpr int kMost = std::max(dxt::kMostBlocksPerCall, interpolated::kMostSideBySide);
    const int count = static_cast<int>(input.size() / in_bytes);
    std::vector<uint8_t> out(static_cast<size_t>(count) * 8);
    for (int b = 0, call = 0; b < count; ++call) {
        const int n = std::min(1 + call % kMost, count - b);
        const uint8_t* in[kMost];
        uint8_t* written[kMost];
        for (int k = 0; k < n; ++k) {
            in[k] = &input[static_cast<size_t>(b + k) * in_bytes];
            written[k] = &out[static_cast<size_t>(b + k) * 8];
        }
        // No errors are asked for (null), so only bytes are compared. The Error parameter lets one
        // helper take both the int64_t and the int error forms.
        encode(in, n, mode, written, nullptr);
        b += n;
    }
    return out;
}

} // namespace

// Each wider build of the encoder must write the very bytes of the baseline
// build, one block at a time and several side by side, in every mode.
TEST(Variants, WiderBuildsGiveTheBaselineBytes)
{
    // 4000 blocks from seed 29 feed every comparison below.
    const auto blocks = random_blocks(4000, 29);
    const int count = static_cast<int>(blocks.size() / 64);
    int tried = 0;
    for (const WideVariant& variant : kWideVariants) {
        // A build the processor cannot run is skipped, not failed.
        if (!processor::runs(variant.set)) {
            continue;
        }
        ++tried;
        for (DdsEncodeMode mode : {DdsEncodeMode::kDdsQuality, DdsEncodeMode::kDdsFast}) {
            // 16 bytes per DXT3 block, alpha half included.
            std::vector<uint8_t> baseline(static_cast<size_t>(count) * 16), wide(baseline.size());
            for (int b = 0; b < count; ++b) {
                const uint8_t* texels = &blocks[static_cast<size_t>(b) * 64];
                dxt::portable::encode_dxt3_block(texels, mode, &baseline[static_cast<size_t>(b) * 16]);
                variant.encode_dxt3_block(texels, mode, &wide[static_cast<size_t>(b) * 16]);
            }
            EXPECT_TRUE(baseline == wide) << variant.name << ": single blocks differ";

            EXPECT_TRUE(side_by_side_bytes(blocks, 64, mode, dxt::portable::encode_colour_blocks) ==
                        side_by_side_bytes(blocks, 64, mode, variant.encode_colour_blocks))
                << variant.name << ": blocks side by side differ";
        }
        // The wide search runs only on full groups; blocks past the last full group are left out.
        constexpr int kGroup = dxt::kMostBlocksPerCall;
        for (int b = 0; b + kGroup <= count; b += kGroup) {
            const uint8_t* in[kGroup];
            for (int k = 0; k < kGroup; ++k) {
                in[k] = &blocks[static_cast<size_t>(b + k) * 64];
            }
            dxt::WideSearchResult found[kGroup], found_wide[kGroup];
            dxt::portable::encode_colour_blocks_wide(in, kGroup, found);
            variant.encode_colour_blocks_wide(in, kGroup, found_wide);
            ASSERT_EQ(0, std::memcmp(found, found_wide, sizeof found))
                << variant.name << ": the wide search differs at block " << b;
        }
        // Both polishes start from the same portable quality block and run 8 rounds at each reach.
        for (const colour_polish::Reach reach : {colour_polish::Reach::kSingleSteps, colour_polish::Reach::kWide}) {
            std::vector<uint8_t> polished(static_cast<size_t>(count) * 8), polished_wide(polished.size());
            for (int b = 0; b < count; ++b) {
                const uint8_t* texels = &blocks[static_cast<size_t>(b) * 64];
                uint8_t* block = &polished[static_cast<size_t>(b) * 8];
                dxt::portable::encode_colour_block(texels, DdsEncodeMode::kDdsQuality, block);
                // The wide copy is taken before the portable polish rewrites `block` in place.
                std::memcpy(&polished_wide[static_cast<size_t>(b) * 8], block, 8);
                dxt::portable::colour_polish::polish_four_colour(texels, 8, reach, block);
                variant.polish_four_colour(texels, 8, reach, &polished_wide[static_cast<size_t>(b) * 8]);
            }
            EXPECT_TRUE(polished == polished_wide)
                << variant.name << ": polished blocks differ, reach " << static_cast<int>(reach);
        }
        // Both trials get the same starting block and the error the portable encoder reported for
        // it. Each runs with 2 rounds and with kRoundsWhileGaining.
        for (const int rounds : {2, colour_polish::kRoundsWhileGaining}) {
            std::vector<uint8_t> trial(static_cast<size_t>(count) * 8), trial_wide(trial.size());
            for (int b = 0; b < count; ++b) {
                const uint8_t* texels = &blocks[static_cast<size_t>(b) * 64];
                uint8_t* block = &trial[static_cast<size_t>(b) * 8];
                int64_t error = 0;
                dxt::portable::encode_colour_blocks(&texels, 1, DdsEncodeMode::kDdsQuality, &block, &error);
                // Copied before the portable trial rewrites `block` in place.
                std::memcpy(&trial_wide[static_cast<size_t>(b) * 8], block, 8);
                dxt::portable::colour_polish::try_three_colour_against(texels, error, rounds, block);
                variant.try_three_colour_against(texels, error, rounds, &trial_wide[static_cast<size_t>(b) * 8]);
            }
            EXPECT_TRUE(trial == trial_wide) << variant.name << ": 3-colour trials differ, rounds " << rounds;
        }
        // Channel blocks are 16 bytes each; the interpolated encoders are compared at all three
        // efforts.
        const std::vector<uint8_t> values = codec_test::channel_blocks(blocks);
        for (DdsEncodeMode mode : {DdsEncodeMode::kDdsFast, DdsEncodeMode::kDdsQuality, DdsEncodeMode::kDdsBest}) {
            EXPECT_TRUE(side_by_side_bytes(values, 16, mode, dxt::portable::encode_interpolated_blocks) ==
                        side_by_side_bytes(values, 16, mode, variant.encode_interpolated_blocks))
                << variant.name << ": interpolated blocks differ in mode " << static_cast<int>(mode);
        }
    }
    // Marks the test skipped, rather than passed, when no wider build ran.
    if (tried == 0) {
        GTEST_SKIP() << "this processor runs none of the wider builds";
    }
}
#endif

// Both encoders run the set chosen for the process: it must run here (else
// the program stops on an instruction the processor lacks), and no wider one
// may (else a processor with AVX-512 is held to a narrower build).
TEST(Variants, TheProcessRunsTheWidestSetThatRuns)
{
    using processor::InstructionSet;
    // The chosen set must run here, and so must the portable one. Any set the enum orders above
    // the chosen one must not run.
    const InstructionSet chosen = processor::chosen_instruction_set();
    EXPECT_TRUE(processor::runs(chosen));
    EXPECT_TRUE(processor::runs(InstructionSet::kPortable));
    for (const InstructionSet wider : {InstructionSet::kAvx2, InstructionSet::kAvx512}) {
        if (wider > chosen) {
            EXPECT_FALSE(processor::runs(wider)) << static_cast<int>(wider);
        }
    }
}
