// The BC7 encoder: every mode round-trips through our decoder with the error
// the encoder reckoned; quality floors; opaque blocks stay opaque; solid
// blocks, blocks of a few colours and subsets of two colours that the mode
// can hold are exact; levels of any size; the same bytes for any thread
// count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "codec_test_support.h"
#include "lib/codecs/bc6h_7/bc7_decode.h"
#include "lib/codecs/bc6h_7/bc7_encode.h"
#include "lib/codecs/bc6h_7/bc7_variants.h"

namespace {

constexpr bc7::Effort kEfforts[] = {bc7::Effort::kFast, bc7::Effort::kDefault, bc7::Effort::kBest};

const char* effort_name(bc7::Effort effort)
{
    return effort == bc7::Effort::kFast ? "fast" : effort == bc7::Effort::kDefault ? "default" : "best";
}

uint32_t block_error(const uint8_t* a, const uint8_t* b)
{
    uint32_t sum = 0;
    for (int i = 0; i < 64; ++i) {
        const int d = a[i] - b[i];
        sum += static_cast<uint32_t>(d * d);
    }
    return sum;
}

double psnr(double squared_error, double samples)
{
    const double mse = squared_error / samples;
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Photograph-like blocks, 16 RGBA texels each: a base colour, a slope and
// noise; some with an edge between two colours; some with smooth alpha.
std::vector<uint8_t> test_blocks(int count, bool opaque, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> blocks(static_cast<size_t>(count) * 64);
    for (int b = 0; b < count; ++b) {
        int base[4], slope[4], other[4];
        for (int c = 0; c < 4; ++c) {
            base[c] = static_cast<int>(rng() % 256);
            slope[c] = static_cast<int>(rng() % 41) - 20;
            other[c] = static_cast<int>(rng() % 256);
        }
        const bool edge = b % 3 == 2;
        for (int t = 0; t < 16; ++t) {
            const int x = t % 4, y = t / 4;
            for (int c = 0; c < 4; ++c) {
                int v = edge && x + y > 3 ? other[c] : base[c] + slope[c] * (c % 2 == 0 ? x : y) / 2;
                v += static_cast<int>(rng() % 7) - 3;
                blocks[static_cast<size_t>(b) * 64 + 4 * t + c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
            }
            if (opaque) {
                blocks[static_cast<size_t>(b) * 64 + 4 * t + 3] = 255;
            }
        }
    }
    return blocks;
}

TEST(Bc7Encoder, EveryModeRoundTripsWithTheErrorItReckoned)
{
    // Each mode alone, on opaque blocks and blocks with alpha, at every
    // effort: the block is of that mode, and decoding it gives exactly the
    // error the encoder computed while choosing.
    for (const bool opaque : {true, false}) {
        const std::vector<uint8_t> blocks = test_blocks(24, opaque, opaque ? 5u : 6u);
        for (int mode = 0; mode < 8; ++mode) {
            for (const bc7::Effort effort : kEfforts) {
                double total = 0, colour = 0;
                for (size_t b = 0; b < blocks.size() / 64; ++b) {
                    const uint8_t* source = &blocks[b * 64];
                    uint8_t block[16], decoded[64];
                    const uint32_t reckoned = bc7::detail::encode_block_in_modes(source, effort, 1u << mode, block);
                    ASSERT_EQ(mode, bc7::block_mode(block)) << "block " << b;
                    bc7::decode_block(block, decoded);
                    const uint32_t actual = block_error(source, decoded);
                    EXPECT_EQ(reckoned, actual) << "mode " << mode << ", " << effort_name(effort) << ", block " << b
                                                << (opaque ? ", opaque" : "");
                    total += actual;
                    for (int i = 0; i < 64; ++i) {
                        const int d = i % 4 == 3 ? 0 : source[i] - decoded[i];
                        colour += d * d;
                    }
                    if (opaque) {
                        for (int t = 0; t < 16; ++t) {
                            ASSERT_EQ(255, decoded[4 * t + 3]) << "mode " << mode << " lost opacity";
                        }
                    }
                }
                // A floor per mode: these blocks are smooth, so even the
                // coarsest mode keeps them recognisable. Modes 0 to 3 store
                // no alpha: their floor is on colour alone.
                const double floor = mode == 0 || mode == 2 ? 28.0 : 31.0;
                const double measured = mode < 4 ? psnr(colour, 0.75 * static_cast<double>(blocks.size()))
                                                 : psnr(total, static_cast<double>(blocks.size()));
                EXPECT_GT(measured, floor)
                    << "mode " << mode << ", " << effort_name(effort) << (opaque ? ", opaque" : ", alpha");
            }
        }
    }
}

TEST(Bc7Encoder, HandMadeBlocksOfEveryModeComeBackClose)
{
    // Texels that one mode stores exactly (the decoder's hand-made blocks
    // decoded): the full search finds an encoding at least nearly as good.
    for (int mode = 0; mode < 8; ++mode) {
        // A block of this mode: decode random bits of it.
        std::mt19937 rng(static_cast<uint32_t>(100 + mode));
        for (int trial = 0; trial < 20; ++trial) {
            uint8_t block[16];
            for (uint8_t& byte : block) {
                byte = static_cast<uint8_t>(rng());
            }
            block[0] = static_cast<uint8_t>((block[0] & ~((2 << mode) - 1)) | (1 << mode));
            uint8_t source[64], encoded[16], decoded[64];
            bc7::decode_block(block, source);
            bc7::encode_block(source, bc7::Effort::kBest, encoded);
            bc7::decode_block(encoded, decoded);
            // Random endpoints and indices make noisy blocks; a floor that
            // a working encoder clears by far, a broken one does not.
            EXPECT_GT(psnr(block_error(source, decoded), 64), 30.0) << "mode " << mode << " trial " << trial;
        }
    }
}

TEST(Bc7Encoder, QualityFloorsOnASmoothImage)
{
    const int w = 64, h = 64;
    for (const bool opaque : {true, false}) {
        std::vector<uint8_t> image = codec_test::textured_image(w, h, 4, 3);
        if (opaque) {
            for (size_t i = 3; i < image.size(); i += 4) {
                image[i] = 255;
            }
        }
        double previous = 0;
        for (const bc7::Effort effort : kEfforts) {
            const std::vector<uint8_t> blocks = bc7::encode_level(image.data(), w, h, w * 4, effort, 1);
            std::vector<uint8_t> decoded(image.size());
            bc7::decode_level(blocks.data(), w, h, decoded.data(), w * 4);
            double sum = 0;
            for (size_t i = 0; i < image.size(); ++i) {
                const double d = double(decoded[i]) - double(image[i]);
                sum += d * d;
            }
            const double p = psnr(sum, static_cast<double>(image.size()));
            // The image's noise is +-8 levels in every channel and it has
            // hard stripes; BC7 keeps most of it (the fast effort, one
            // subset only, less; noisy alpha costs more).
            const double floor = effort == bc7::Effort::kFast ? 35.0 : opaque ? 39.0 : 36.5;
            EXPECT_GT(p, floor) << effort_name(effort) << (opaque ? " opaque" : " alpha");
            // More effort never does worse on the whole.
            EXPECT_GE(p + 0.01, previous) << effort_name(effort);
            previous = p;
        }
    }
}

TEST(Bc7Encoder, ModeFiveKeepsTheOddChannelApart)
{
    // Three channels on one gradient and the fourth unrelated to it: only
    // mode 5 with the rotation that keeps that fourth channel apart serves
    // such a block well, and the efforts that try one rotation must pick
    // it. The mode-5-only search of the same effort tries all four.
    std::mt19937 rng(21);
    for (int odd = 0; odd < 4; ++odd) {
        for (int trial = 0; trial < 8; ++trial) {
            uint8_t texels[64];
            const int offset = static_cast<int>(rng() % 40);
            for (int t = 0; t < 16; ++t) {
                const int along = offset + 12 * t;
                const int on_line[4] = {along, 255 - along, along / 2 + 60, 40 + along};
                for (int c = 0; c < 4; ++c) {
                    texels[4 * t + c] = static_cast<uint8_t>(c == odd ? 20 + static_cast<int>(rng() % 200)
                                                                      : std::clamp(on_line[c], 0, 254));
                }
            }
            for (const bc7::Effort effort : kEfforts) {
                uint8_t alone[16], block[16], decoded[64];
                bc7::detail::encode_block_in_modes(texels, effort, 1u << 5, alone);
                bc7::decode_block(alone, decoded);
                const uint32_t mode5 = block_error(texels, decoded);
                bc7::encode_block(texels, effort, block);
                bc7::decode_block(block, decoded);
                EXPECT_LE(block_error(texels, decoded), mode5 + mode5 / 4)
                    << "channel " << odd << " apart, trial " << trial << ", " << effort_name(effort);
            }
        }
    }
}

// Blocks with alpha where some texels are fully opaque: those at alpha 255
// beside others from nearly opaque to clear, so that the encoder's alpha
// line wants to pass just below 255.
std::vector<uint8_t> mixed_alpha_blocks(int count, uint32_t seed)
{
    std::vector<uint8_t> blocks = test_blocks(count, false, seed);
    std::mt19937 rng(seed);
    for (size_t b = 0; b < blocks.size() / 64; ++b) {
        const int low = static_cast<int>(rng() % 250);
        for (int t = 0; t < 16; ++t) {
            uint8_t& alpha = blocks[b * 64 + 4 * static_cast<size_t>(t) + 3];
            alpha = rng() % 3 == 0 ? 255 : static_cast<uint8_t>(low + static_cast<int>(rng() % (256 - low)));
        }
    }
    return blocks;
}

TEST(Bc7Encoder, OpaqueBlocksStayOpaque)
{
    // Every texel of alpha 255 decodes as 255: in opaque blocks and in
    // blocks that also hold transparency.
    const std::vector<uint8_t> opaque = test_blocks(300, true, 11);
    const std::vector<uint8_t> mixed = mixed_alpha_blocks(300, 12);
    for (const std::vector<uint8_t>* blocks : {&opaque, &mixed}) {
        for (const bc7::Effort effort : kEfforts) {
            int lost = 0;
            for (size_t b = 0; b < blocks->size() / 64; ++b) {
                const uint8_t* source = &(*blocks)[b * 64];
                uint8_t block[16], decoded[64];
                bc7::encode_block(source, effort, block);
                bc7::decode_block(block, decoded);
                for (int t = 0; t < 16; ++t) {
                    lost += source[4 * t + 3] == 255 && decoded[4 * t + 3] != 255 ? 1 : 0;
                }
            }
            EXPECT_EQ(0, lost) << effort_name(effort) << (blocks == &mixed ? ", mixed blocks" : ", opaque blocks");
        }
    }
}

TEST(Bc7Encoder, SolidBlocksAreExact)
{
    // Every value of every channel, opaque and not: BC7 can store any
    // single colour exactly (mode 5: 7-bit colour endpoints reach every
    // 8-bit value through the weight 21/64, alpha has 8 bits).
    for (const bc7::Effort effort : kEfforts) {
        for (int v = 0; v < 256; ++v) {
            for (const int alpha : {255, v, 255 - v}) {
                uint8_t texels[64];
                for (int t = 0; t < 16; ++t) {
                    texels[4 * t + 0] = static_cast<uint8_t>(v);
                    texels[4 * t + 1] = static_cast<uint8_t>((v * 7 + 13) & 255);
                    texels[4 * t + 2] = static_cast<uint8_t>(255 - v);
                    texels[4 * t + 3] = static_cast<uint8_t>(alpha);
                }
                uint8_t block[16], decoded[64];
                bc7::encode_block(texels, effort, block);
                bc7::decode_block(block, decoded);
                ASSERT_EQ(0u, block_error(texels, decoded))
                    << effort_name(effort) << " value " << v << " alpha " << alpha;
            }
        }
    }
}

// A block of a few colours laid out by `layout` (one digit per texel, row
// by row, naming one of `colours`), opaque.
struct FewColourBlock {
    const char* name;
    const char* layout;
    uint8_t colours[4][3];
    // The least effort that must store it exactly: the fast effort keeps
    // mode 6 where it comes close enough, only the best parts a block
    // three ways.
    bc7::Effort least = bc7::Effort::kFast;
};

std::vector<uint8_t> few_colour_texels(const FewColourBlock& b)
{
    std::vector<uint8_t> texels(64);
    for (int t = 0; t < 16; ++t) {
        const uint8_t* colour = b.colours[b.layout[t] - '0'];
        std::copy(colour, colour + 3, &texels[4 * t]);
        texels[4 * t + 3] = 255;
    }
    return texels;
}

TEST(Bc7Encoder, BlocksOfAFewColoursAreExact)
{
    // Drawn and palettised game art: where two subsets can each hold at
    // most two of the colours, and each colour's channels share their
    // lowest bit (or a subset holds one colour), mode 3 stores them exactly;
    // where only three subsets can, mode 2 does for colours its 5-bit
    // endpoints hold.
    const FewColourBlock blocks[] = {
        {"enlarged texels, odd channels",
         "0011001122332233",
         {{179, 139, 123}, {171, 107, 55}, {135, 103, 71}, {107, 87, 59}}},
        {"enlarged texels, even channels",
         "0101010123232323",
         {{200, 100, 40}, {12, 250, 98}, {64, 0, 128}, {2, 4, 6}}},
        {"three greys, one apart", "0000000101002211", {{250, 250, 250}, {0, 0, 0}, {125, 125, 125}}},
        {"two colours of mixed parity", "0000111100001111", {{31, 38, 49}, {200, 17, 90}}, bc7::Effort::kDefault},
        {"one colour beside two", "0120012001200120", {{7, 9, 11}, {100, 180, 4}, {64, 32, 16}}},
        {"pure colours no two subsets part",
         "0111122212331233",
         {{255, 0, 0}, {255, 255, 255}, {0, 0, 0}, {255, 57, 57}},
         bc7::Effort::kBest},
    };
    for (const bc7::Effort effort : kEfforts) {
        for (const FewColourBlock& b : blocks) {
            if (effort < b.least) {
                continue;
            }
            const std::vector<uint8_t> texels = few_colour_texels(b);
            uint8_t block[16], decoded[64];
            bc7::encode_block(texels.data(), effort, block);
            bc7::decode_block(block, decoded);
            EXPECT_EQ(0u, block_error(texels.data(), decoded)) << effort_name(effort) << ": " << b.name;
        }
    }
}

TEST(Bc7Encoder, SubsetsOfOneColourAreExactInModesOneAndThree)
{
    // Two colours split as partition 0 splits the texels: each subset is
    // one colour, which the 7-bit endpoints of modes 1 and 3 reach through
    // an interpolated entry whatever the colour, p-bits included.
    std::mt19937 rng(7);
    for (const int mode : {1, 3}) {
        for (int trial = 0; trial < 200; ++trial) {
            FewColourBlock b{"random pair", "0011001100110011", {}};
            for (int k = 0; k < 2; ++k) {
                for (int c = 0; c < 3; ++c) {
                    b.colours[k][c] = static_cast<uint8_t>(rng() % 256);
                }
            }
            const std::vector<uint8_t> texels = few_colour_texels(b);
            uint8_t block[16], decoded[64];
            const uint32_t reckoned =
                bc7::detail::encode_block_in_modes(texels.data(), bc7::Effort::kDefault, 1u << mode, block);
            bc7::decode_block(block, decoded);
            ASSERT_EQ(0u, block_error(texels.data(), decoded))
                << "mode " << mode << " colours " << int(b.colours[0][0]) << "," << int(b.colours[0][1]) << ","
                << int(b.colours[0][2]) << " and " << int(b.colours[1][0]) << "," << int(b.colours[1][1]) << ","
                << int(b.colours[1][2]);
            ASSERT_EQ(0u, reckoned);
        }
    }
}

// Whether mode 3 can store colours `a` and `b` exactly in one subset: some
// p-bits, two palette entries and, channel by channel, 7-bit codes whose
// interpolation gives each colour on its entry. Worked out by trying them
// all, as the decoder interpolates.
bool mode3_reaches_both(const uint8_t a[3], const uint8_t b[3])
{
    constexpr int kWeights[4] = {0, 21, 43, 64};
    for (int pbits = 0; pbits < 4; ++pbits) {
        for (int wa = 0; wa < 4; ++wa) {
            for (int wb = 0; wb < 4; ++wb) {
                bool every_channel = wa != wb;
                for (int c = 0; c < 3 && every_channel; ++c) {
                    bool found = false;
                    for (int c0 = 0; c0 < 128 && !found; ++c0) {
                        for (int c1 = 0; c1 < 128 && !found; ++c1) {
                            const int e0 = c0 << 1 | pbits >> 1, e1 = c1 << 1 | (pbits & 1);
                            const auto at = [&](int w) { return ((64 - w) * e0 + w * e1 + 32) >> 6; };
                            found = at(kWeights[wa]) == a[c] && at(kWeights[wb]) == b[c];
                        }
                    }
                    every_channel = found;
                }
                if (every_channel) {
                    return true;
                }
            }
        }
    }
    return false;
}

TEST(Bc7Encoder, TwoColourSubsetsAreExactWhereModeThreeCanBe)
{
    // Near colours of a game palette, interleaved in one half of the block
    // so that no partition parts them, beside a third colour. Where their
    // channels differ in parity under one p-bit, no endpoint holds them and
    // they are exact only on interpolated entries: the encoder must find
    // those whenever they exist.
    std::mt19937 rng(11);
    int reachable = 0, off_the_endpoints = 0;
    for (int trial = 0; trial < 40; ++trial) {
        FewColourBlock b{"near pair", "0122102201221022", {}};
        for (int c = 0; c < 3; ++c) {
            b.colours[0][c] = static_cast<uint8_t>(rng() % 240);
            b.colours[1][c] = static_cast<uint8_t>(b.colours[0][c] + rng() % 16);
            b.colours[2][c] = static_cast<uint8_t>(rng() % 256);
        }
        if (!mode3_reaches_both(b.colours[0], b.colours[1])) {
            continue;
        }
        ++reachable;
        const auto one_parity = [](const uint8_t* colour) {
            return colour[0] % 2 == colour[1] % 2 && colour[1] % 2 == colour[2] % 2;
        };
        off_the_endpoints += one_parity(b.colours[0]) && one_parity(b.colours[1]) ? 0 : 1;
        const std::vector<uint8_t> texels = few_colour_texels(b);
        for (const bc7::Effort effort : {bc7::Effort::kDefault, bc7::Effort::kBest}) {
            uint8_t block[16], decoded[64];
            const uint32_t reckoned = bc7::detail::encode_block_in_modes(texels.data(), effort, 1u << 3, block);
            bc7::decode_block(block, decoded);
            EXPECT_EQ(0u, block_error(texels.data(), decoded))
                << effort_name(effort) << " colours " << int(b.colours[0][0]) << "," << int(b.colours[0][1]) << ","
                << int(b.colours[0][2]) << " and " << int(b.colours[1][0]) << "," << int(b.colours[1][1]) << ","
                << int(b.colours[1][2]);
            EXPECT_EQ(0u, reckoned);
        }
    }
    // The trials must reach the case: pairs that only interpolation holds.
    EXPECT_GE(off_the_endpoints, 10);
    EXPECT_GE(reachable, 15);
}

TEST(Bc7Encoder, LevelsOfAnySizeRepeatTheEdges)
{
    // A 5x3 image: two blocks, the outside of each filled with the last
    // column and row, so a picture of two colours split at x = 4 stays exact.
    const int w = 5, h = 3;
    std::vector<uint8_t> image(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &image[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = x < 4 ? 10 : 200;
            p[1] = x < 4 ? 20 : 100;
            p[2] = x < 4 ? 30 : 50;
            p[3] = 255;
        }
    }
    EXPECT_EQ(32u, bc7::level_size(w, h));
    EXPECT_EQ(16u, bc7::level_size(1, 1));
    EXPECT_EQ(16u * 3 * 2, bc7::level_size(9, 5));
    const std::vector<uint8_t> blocks = bc7::encode_level(image.data(), w, h, w * 4, bc7::Effort::kDefault, 1);
    ASSERT_EQ(32u, blocks.size());
    std::vector<uint8_t> decoded(image.size());
    bc7::decode_level(blocks.data(), w, h, decoded.data(), w * 4);
    EXPECT_EQ(image, decoded);
    // The second block is solid (its one column repeated): every texel of
    // it decodes to that colour.
    uint8_t texels[64];
    bc7::decode_block(&blocks[16], texels);
    for (int t = 0; t < 16; ++t) {
        EXPECT_EQ(200, texels[4 * t]);
    }
}

TEST(Bc7Encoder, SameBytesWhateverTheThreadCount)
{
    const int w = 203, h = 117; // edge blocks on both sides
    std::vector<uint8_t> image = codec_test::textured_image(w, h, 4, 9);
    for (const bc7::Effort effort : kEfforts) {
        const std::vector<uint8_t> one = bc7::encode_level(image.data(), w, h, w * 4, effort, 1);
        const std::vector<uint8_t> two = bc7::encode_level(image.data(), w, h, w * 4, effort, 2);
        const std::vector<uint8_t> all = bc7::encode_level(image.data(), w, h, w * 4, effort, 0);
        const std::vector<uint8_t> many = bc7::encode_level(image.data(), w, h, w * 4, effort, 7);
        EXPECT_EQ(one, two) << effort_name(effort);
        EXPECT_EQ(one, all) << effort_name(effort);
        EXPECT_EQ(one, many) << effort_name(effort);
        // And block by block, as encode_block gives it.
        uint8_t texels[64], block[16];
        for (int y = 0; y < 4; ++y) {
            std::memcpy(texels + 16 * y, &image[(static_cast<size_t>(40 + y) * w + 60) * 4], 16);
        }
        bc7::encode_block(texels, effort, block);
        const size_t at = (static_cast<size_t>(10) * ((w + 3) / 4) + 15) * 16;
        EXPECT_EQ(0, std::memcmp(block, &one[at], 16)) << effort_name(effort);
    }
}

TEST(Bc7Encoder, EveryProcessorVariantGivesTheSameBytes)
{
    // The AVX2 build against the portable one, block by block,
    // at every effort and with single modes (which reach code the full
    // search may skip). A variant this processor cannot run is skipped.
    std::vector<uint8_t> blocks = test_blocks(120, true, 31);
    const std::vector<uint8_t> alpha = test_blocks(120, false, 32);
    blocks.insert(blocks.end(), alpha.begin(), alpha.end());
    const std::vector<uint8_t> image = codec_test::textured_image(32, 32, 4, 8);
    blocks.insert(blocks.end(), image.begin(), image.end()); // 64 more blocks of other texels
    int compared = 0;
    using processor::InstructionSet;
    for (const InstructionSet variant : {InstructionSet::kAvx2, InstructionSet::kAvx512}) {
        if (!processor::runs(variant)) {
            continue;
        }
        for (const bc7::Effort effort : kEfforts) {
            for (const unsigned modes : {0xFFu, 1u << 0, 1u << 2, 1u << 4, 1u << 7}) {
                for (size_t b = 0; b < blocks.size() / 64; ++b) {
                    uint8_t expected[16], actual[16];
                    bc7::detail::encode_block_with(InstructionSet::kPortable, &blocks[b * 64], effort, modes, expected);
                    bc7::detail::encode_block_with(variant, &blocks[b * 64], effort, modes, actual);
                    ASSERT_EQ(0, std::memcmp(expected, actual, 16))
                        << "variant " << static_cast<int>(variant) << ", " << effort_name(effort) << ", modes " << modes
                        << ", block " << b;
                    ++compared;
                }
            }
            // Several blocks side by side, in calls of 1 to 8.
            const int count = static_cast<int>(blocks.size() / 64);
            std::vector<uint8_t> expected(static_cast<size_t>(count) * 16), actual(expected.size());
            for (int b = 0, call = 0; b < count; ++call) {
                const int n = std::min(1 + call % bc7::kMostBlocksPerCall, count - b);
                const uint8_t* in[bc7::kMostBlocksPerCall];
                uint8_t* out_expected[bc7::kMostBlocksPerCall];
                uint8_t* out_actual[bc7::kMostBlocksPerCall];
                for (int k = 0; k < n; ++k) {
                    in[k] = &blocks[static_cast<size_t>(b + k) * 64];
                    out_expected[k] = &expected[static_cast<size_t>(b + k) * 16];
                    out_actual[k] = &actual[static_cast<size_t>(b + k) * 16];
                }
                bc7::detail::encode_blocks_with(InstructionSet::kPortable, in, n, effort, out_expected);
                bc7::detail::encode_blocks_with(variant, in, n, effort, out_actual);
                b += n;
            }
            EXPECT_EQ(expected, actual) << "variant " << static_cast<int>(variant) << ", " << effort_name(effort)
                                        << ", blocks side by side";
        }
    }
    if (compared == 0) {
        GTEST_SKIP() << "no other variant runs on this processor";
    }
}

TEST(Bc7Encoder, BlueFirstRowsGiveTheSameBlocks)
{
    const int w = 21, h = 10;
    const std::vector<uint8_t> rgba = codec_test::textured_image(w, h, 4, 4);
    std::vector<uint8_t> bgra = rgba;
    for (size_t i = 0; i < bgra.size(); i += 4) {
        std::swap(bgra[i], bgra[i + 2]);
    }
    EXPECT_EQ(bc7::encode_level(rgba.data(), w, h, w * 4, bc7::Effort::kDefault, 1),
              bc7::encode_level(bgra.data(), w, h, w * 4, bc7::Effort::kDefault, 1, bc7::TexelOrder::kBgra));
}

} // namespace
