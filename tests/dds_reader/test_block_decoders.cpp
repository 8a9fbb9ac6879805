// The block decoders on hand-made blocks whose texels follow from the
// formats' definitions, and BC6H on blocks of every mode checked against an
// independent decoder.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "lib/codecs/bc1_3/bc1_3_decode.h"
#include "lib/codecs/bc4_5/bc4_5_decode.h"
#include "lib/codecs/bc6h_7/bc6h_decode.h"

namespace {

using Texel = std::array<int, 4>;

Texel texel(const uint8_t* rgba, int t)
{
    return {rgba[4 * t], rgba[4 * t + 1], rgba[4 * t + 2], rgba[4 * t + 3]};
}

TEST(Bc1Block, FourColoursWhenTheFirstIsGreater)
{
    // red, blue, then the two thirds between them; indices 0, 1, 2, 3 in the first row.
    const uint8_t block[8] = {0x00, 0xf8, 0x1f, 0x00, 0xe4, 0x00, 0x00, 0x00};
    uint8_t rgba[64];
    bc1_3::decode_bc1(block, rgba);
    EXPECT_EQ(texel(rgba, 0), (Texel{255, 0, 0, 255}));
    EXPECT_EQ(texel(rgba, 1), (Texel{0, 0, 255, 255}));
    EXPECT_EQ(texel(rgba, 2), (Texel{170, 0, 85, 255}));
    EXPECT_EQ(texel(rgba, 3), (Texel{85, 0, 170, 255}));
    EXPECT_EQ(texel(rgba, 15), (Texel{255, 0, 0, 255}));
}

TEST(Bc1Block, ThreeColoursAndTransparentBlackOtherwise)
{
    const uint8_t block[8] = {0x1f, 0x00, 0x00, 0xf8, 0xe4, 0x00, 0x00, 0x00};
    uint8_t rgba[64];
    bc1_3::decode_bc1(block, rgba);
    EXPECT_EQ(texel(rgba, 0), (Texel{0, 0, 255, 255}));
    EXPECT_EQ(texel(rgba, 1), (Texel{255, 0, 0, 255}));
    EXPECT_EQ(texel(rgba, 2), (Texel{128, 0, 128, 255}));
    EXPECT_EQ(texel(rgba, 3), (Texel{0, 0, 0, 0}));
}

TEST(Bc2Block, ExplicitAlphaAndAlwaysFourColours)
{
    // Alpha nibbles 0, 1, ..., 15; colours equal, which BC1 would read as three-colour.
    const uint8_t block[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe,
                               0x1f, 0x00, 0x1f, 0x00, 0xff, 0xff, 0xff, 0xff};
    uint8_t rgba[64];
    bc1_3::decode_bc2(block, rgba);
    for (int t = 0; t < 16; ++t)
        EXPECT_EQ(texel(rgba, t), (Texel{0, 0, 255, 17 * t})) << t;
}

TEST(Bc3Block, EightAndSixValueAlphaPalettes)
{
    // Alpha 255 to 0 in eight steps; indices 0..7 in the first eight texels.
    uint8_t block[16] = {255, 0, 0x88, 0xc6, 0xfa, 0, 0, 0, 0x00, 0xf8, 0x00, 0xf8, 0, 0, 0, 0};
    uint8_t rgba[64];
    bc1_3::decode_bc3(block, rgba);
    const int eight[8] = {255, 0, 219, 182, 146, 109, 73, 36};
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(texel(rgba, t), (Texel{255, 0, 0, eight[t]})) << t;
    // With the endpoints the other way round: four steps, then 0 and 255.
    block[0] = 0;
    block[1] = 255;
    bc1_3::decode_bc3(block, rgba);
    const int six[8] = {0, 255, 51, 102, 153, 204, 0, 255};
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(rgba[4 * t + 3], six[t]) << t;
}

TEST(Bc4Block, UnsignedAndSignedChannels)
{
    const uint8_t indices[6] = {0x88, 0xc6, 0xfa, 0, 0, 0}; // 0..7, then 0
    struct Case {
        uint8_t e0, e1;
        bool is_signed;
        int values[8];
    } cases[] = {
        {255, 0, false, {255, 0, 219, 182, 146, 109, 73, 36}},
        // 127 and -128 (read as -127): the signed range maps -1 to 0 and +1 to 255.
        {0x7f, 0x80, true, {255, 0, 219, 182, 146, 109, 73, 36}},
        // -127 then 127: four steps, then the format's -1 and +1.
        {0x81, 0x7f, true, {0, 255, 51, 102, 153, 204, 0, 255}},
        {0x00, 0x00, true, {128, 128, 128, 128, 128, 128, 0, 255}},
    };
    for (const Case& c : cases) {
        uint8_t block[8] = {c.e0, c.e1};
        std::copy(indices, indices + 6, block + 2);
        uint8_t rgba[64];
        bc4_5::decode_bc4(block, c.is_signed, rgba);
        for (int t = 0; t < 8; ++t)
            EXPECT_EQ(texel(rgba, t), (Texel{c.values[t], 0, 0, 255})) << int{c.e0} << " " << t;
    }
}

TEST(Bc5Block, RedFromTheFirstHalfGreenFromTheSecond)
{
    const uint8_t block[16] = {200, 200, 0, 0, 0, 0, 0, 0, 30, 30, 0, 0, 0, 0, 0, 0};
    uint8_t rgba[64];
    bc4_5::decode_bc5(block, false, rgba);
    for (int t = 0; t < 16; ++t)
        EXPECT_EQ(texel(rgba, t), (Texel{200, 30, 0, 255}));
}

struct KnownBc6h {
    int mode;
    bool is_signed;
    uint8_t block[16];
    uint16_t halves[48];
};

const KnownBc6h known_bc6h[] = {
#include "bc6h_known_blocks.inc"
};

TEST(Bc6hBlock, EveryModeAndPartitionSignedAndUnsignedAsAnIndependentDecoderGivesIt)
{
    bool seen[15][2] = {};
    for (const KnownBc6h& known : known_bc6h) {
        SCOPED_TRACE(testing::Message() << "mode " << known.mode << (known.is_signed ? " signed" : " unsigned"));
        ASSERT_EQ(bc6h::block_mode(known.block), known.mode);
        uint16_t halves[48];
        bc6h::decode_block_half(known.block, known.is_signed, halves);
        EXPECT_EQ(std::vector<uint16_t>(halves, halves + 48), std::vector<uint16_t>(known.halves, known.halves + 48));
        seen[known.mode][known.is_signed] = true;
    }
    for (int mode = 1; mode <= 14; ++mode)
        EXPECT_TRUE(seen[mode][0] && seen[mode][1]) << "mode " << mode << " untested";
    // The partition number of the two-subset modes: bits 77 to 81.
    bool partition_seen[32] = {};
    for (const KnownBc6h& known : known_bc6h)
        if (known.mode <= 10)
            partition_seen[((known.block[9] >> 5) | (known.block[10] << 3)) & 31] = true;
    for (int partition = 0; partition < 32; ++partition)
        EXPECT_TRUE(partition_seen[partition]) << "partition " << partition << " untested";
}

TEST(Bc6hBlock, ReservedModesDecodeToBlack)
{
    for (uint8_t code : {0x13, 0x17, 0x1b, 0x1f}) {
        uint8_t block[16];
        std::fill(block, block + 16, 0xa5);
        block[0] = static_cast<uint8_t>((0xa5 & ~31) | code);
        EXPECT_EQ(bc6h::block_mode(block), 0);
        uint8_t rgba[64];
        bc6h::decode_block(block, false, rgba);
        for (int t = 0; t < 16; ++t)
            EXPECT_EQ(texel(rgba, t), (Texel{0, 0, 0, 255}));
    }
}

void set_bits(uint8_t block[16], int first, int count, uint32_t value)
{
    for (int i = 0; i < count; ++i)
        if ((value >> i) & 1)
            block[(first + i) / 8] |= static_cast<uint8_t>(1 << ((first + i) % 8));
}

TEST(Bc6hBlock, ToneMappingClampsLinearLightToEightBits)
{
    // Mode 11 stores two plain 10-bit endpoints; with every index zero each
    // texel is the first. Red at the largest code (65504 unsigned, a small
    // negative value signed), green at a code that decodes to just over 0.5.
    uint8_t block[16] = {0x03};
    set_bits(block, 5, 10, 1023);
    set_bits(block, 15, 10, 462);
    uint8_t rgba[64];
    bc6h::decode_block(block, false, rgba);
    EXPECT_EQ(texel(rgba, 0), (Texel{255, 128, 0, 255}));
    bc6h::decode_block(block, true, rgba);
    EXPECT_EQ(texel(rgba, 0)[0], 0);
}

} // namespace
