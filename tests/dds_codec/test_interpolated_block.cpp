// The interpolated block (BC4, DXT5 alpha): exact where it can be, and each
// effort at least as good as the one below it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>

#include "lib/codecs/bc4_5/interpolated_block.h"

namespace {

int64_t block_error(const uint8_t* values, DdsEncodeMode mode)
{
    uint8_t block[8];
    uint8_t decoded[16];
    interpolated::encode(values, mode, block);
    interpolated::decode(block, decoded);
    int64_t error = 0;
    for (int i = 0; i < 16; ++i) {
        const int d = values[i] - decoded[i];
        error += d * d;
    }
    return error;
}

TEST(InterpolatedBlock, EndsAndFlatBlocksAreExact)
{
    for (const DdsEncodeMode mode : {DdsEncodeMode::kDdsFast, DdsEncodeMode::kDdsQuality, DdsEncodeMode::kDdsBest}) {
        uint8_t flat[16];
        std::fill(flat, flat + 16, 77);
        EXPECT_EQ(0, block_error(flat, mode));
        uint8_t cut_out[16];
        for (int i = 0; i < 16; ++i) {
            cut_out[i] = i % 3 == 0 ? 0 : i % 3 == 1 ? 255 : 128;
        }
        EXPECT_LE(block_error(cut_out, mode), 16) << "0 and 255 exactly, 128 within the six-value steps";
    }
}

TEST(InterpolatedBlock, MoreEffortNeverWorse)
{
    std::mt19937 random(7);
    int64_t totals[3] = {};
    for (int n = 0; n < 4000; ++n) {
        uint8_t values[16];
        const int base = static_cast<int>(random() % 256);
        const int spread = 1 + static_cast<int>(random() % 120);
        for (uint8_t& v : values) {
            v = static_cast<uint8_t>(std::clamp(base + static_cast<int>(random() % spread) - spread / 2, 0, 255));
        }
        const int64_t fast = block_error(values, DdsEncodeMode::kDdsFast);
        const int64_t normal = block_error(values, DdsEncodeMode::kDdsQuality);
        const int64_t best = block_error(values, DdsEncodeMode::kDdsBest);
        ASSERT_LE(normal, fast) << "block " << n;
        totals[0] += fast;
        totals[1] += normal;
        totals[2] += best;
    }
    EXPECT_LT(totals[1], totals[0]);
    EXPECT_LT(totals[2], totals[1]);
}

// The formats hand the encoder up to sixteen blocks at once; each must come
// out as it does alone, whichever neighbours share its call.
TEST(InterpolatedBlock, SideBySideGivesTheBytesOfOneByOne)
{
    std::mt19937 random(11);
    constexpr int kBlocks = 64;
    uint8_t values[kBlocks][16];
    for (int b = 0; b < kBlocks; ++b) {
        const int spread = b % 5 == 0 ? 1 : 1 + static_cast<int>(random() % 256); // some flat blocks among them
        const int base = static_cast<int>(random() % 256);
        for (uint8_t& v : values[b]) {
            v = static_cast<uint8_t>(std::clamp(base + static_cast<int>(random() % spread) - spread / 2, 0, 255));
        }
    }
    for (const DdsEncodeMode mode : {DdsEncodeMode::kDdsFast, DdsEncodeMode::kDdsQuality, DdsEncodeMode::kDdsBest}) {
        for (int count = 1; count <= interpolated::kMostSideBySide; ++count) {
            for (int first = 0; first + count <= kBlocks; first += count) {
                const uint8_t* in[interpolated::kMostSideBySide];
                uint8_t together[interpolated::kMostSideBySide][8];
                uint8_t* out[interpolated::kMostSideBySide];
                for (int k = 0; k < count; ++k) {
                    in[k] = values[first + k];
                    out[k] = together[k];
                }
                interpolated::encode_blocks(in, count, mode, out);
                for (int k = 0; k < count; ++k) {
                    uint8_t alone[8];
                    interpolated::encode(values[first + k], mode, alone);
                    ASSERT_EQ(0, std::memcmp(alone, together[k], 8))
                        << "block " << first + k << " in a call of " << count << ", mode " << static_cast<int>(mode);
                }
            }
        }
    }
}

} // namespace
