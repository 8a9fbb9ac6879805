// The BC7 decoder on hand-made blocks, one or more per mode, every field
// written one by one from the format's definition. The expected texels were
// checked against Pillow's BC7 decoder (python3-pil 9.4) when the table was
// made; test_bc7_readers.cpp repeats that check on encoded images.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

#include "lib/codecs/bc6h_7/bc7_decode.h"
#include "lib/codecs/bc6h_7/bc7_tables.h"

namespace {

// Packs fields into a 128-bit BC7 block least significant bit first: stream bit k is bit k&7 of
// byte k>>3, and each value's low bit goes first. A mode m is written as put(1 << m, m + 1), m
// zero bits then a one, so put(16, 5) selects mode 4. Bits are ORed in, so the block starts
// zeroed, each field is written once in order, and more than 128 bits would run past the block.
struct FieldWriter {
    uint8_t block[16] = {};
    int position = 0;
    FieldWriter& put(int value, int bits)
    {
        for (int i = 0; i < bits; ++i, ++position) {
            block[position >> 3] |= static_cast<uint8_t>(((value >> i) & 1) << (position & 7));
        }
        return *this;
    }
};

// Copies the finished bits into a value that the block list can hold.
std::array<uint8_t, 16> made(const FieldWriter& w)
{
    std::array<uint8_t, 16> b{};
    std::copy(w.block, w.block + 16, b.begin());
    return b;
}

// Index fields of 16 texels: `bits` each, one fewer at the anchors.
void put_indices(FieldWriter& w, const int* index, int bits, std::initializer_list<int> anchors)
{
    // An anchor's index loses its top bit, which the format takes as zero, so callers mask the
    // anchor's value first (idx[5] &= 3 for 3-bit indices) to keep the stored index equal to idx;
    // texel 0 is always an anchor, and every ramp starts at 0.
    for (int t = 0; t < 16; ++t) {
        const bool is_anchor = std::find(anchors.begin(), anchors.end(), t) != anchors.end();
        w.put(index[t], bits - (is_anchor ? 1 : 0));
    }
}

// kRamp4 walks all sixteen 4-bit values; kRamp3 and kRamp2 repeat the 3-bit and 2-bit ranges in
// changing orders so that neighbouring texels differ.
const int kRamp4[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const int kRamp3[16] = {0, 1, 2, 3, 4, 5, 6, 7, 3, 2, 1, 0, 7, 6, 5, 4};
const int kRamp2[16] = {0, 1, 2, 3, 1, 2, 3, 0, 2, 3, 0, 1, 1, 0, 3, 2};

// Each block fills exactly 128 bits; for mode 0 that is 1 + 4 + 72 endpoint bits + 6 p-bits + 45
// index bits, since its three anchors lose one bit each. The order matches kExpected, and the
// first four blocks also tile the edge-block test.
std::vector<std::pair<const char*, std::array<uint8_t, 16>>> hand_made_blocks()
{
    std::vector<std::pair<const char*, std::array<uint8_t, 16>>> all;
    { // mode 0: partition 13 (three subsets, anchors 0, 5 and 15), 4-bit endpoints, p-bits, 3-bit indices
        FieldWriter w;
        // Mode bit, then the 4-bit partition; endpoints go channel by channel, each channel's six
        // values being the two endpoints of subsets 0, 1 and 2.
        w.put(1, 1).put(13, 4);
        const int ep[3][6] = {{0, 15, 3, 12, 7, 8}, {1, 14, 6, 9, 15, 0}, {2, 13, 9, 6, 0, 15}};
        for (int c = 0; c < 3; ++c)
            for (int e = 0; e < 6; ++e)
                w.put(ep[c][e], 4);
        for (int e = 0; e < 6; ++e)
            w.put(e & 1, 1);
        int idx[16];
        for (int t = 0; t < 16; ++t)
            idx[t] = kRamp3[t];
        idx[5] &= 3;
        idx[15] &= 3;
        put_indices(w, idx, 3, {0, 5, 15});
        all.push_back({"mode 0, partition 13", made(w)});
    }
    { // mode 1: partition 35 (anchor 8), 6-bit endpoints, shared p-bits, 3-bit indices
        FieldWriter w;
        // Mode 1 is the bits 0 then 1, with a 6-bit partition: 2 + 6 + 72 + 2 + 46 = 128 bits.
        w.put(2, 2).put(35, 6);
        const int ep[3][4] = {{0, 63, 10, 50}, {20, 40, 63, 0}, {5, 60, 31, 32}};
        for (int c = 0; c < 3; ++c)
            for (int e = 0; e < 4; ++e)
                w.put(ep[c][e], 6);
        // Two p-bits, each shared by both endpoints of one subset.
        w.put(1, 1).put(0, 1);
        int idx[16];
        for (int t = 0; t < 16; ++t)
            idx[t] = kRamp3[t];
        idx[8] &= 3;
        put_indices(w, idx, 3, {0, 8});
        all.push_back({"mode 1, partition 35", made(w)});
    }
    { // mode 2: partition 50 (anchors 0, 5, 15... per table), 5-bit endpoints, 2-bit indices
        FieldWriter w;
        // Mode 2 has no p-bits: 3 + 6 + 90 + 29 = 128 bits.
        w.put(4, 3).put(50, 6);
        const int ep[3][6] = {{0, 31, 8, 24, 16, 1}, {31, 0, 4, 28, 12, 20}, {15, 16, 30, 2, 0, 31}};
        for (int c = 0; c < 3; ++c)
            for (int e = 0; e < 6; ++e)
                w.put(ep[c][e], 5);
        int idx[16];
        for (int t = 0; t < 16; ++t)
            idx[t] = kRamp2[t];
        // partition 50's anchors: 0, then 5 and 15 (tables A3a, A3b)
        idx[5] &= 1;
        idx[15] &= 1;
        put_indices(w, idx, 2, {0, 5, 15});
        all.push_back({"mode 2, partition 50", made(w)});
    }
    { // mode 3: partition 2 (anchor 15), 7-bit endpoints, p-bits, 2-bit indices
        FieldWriter w;
        // Mode 3 has one p-bit per endpoint: 4 + 6 + 84 + 4 + 30 = 128 bits.
        w.put(8, 4).put(2, 6);
        const int ep[3][4] = {{0, 127, 64, 65}, {100, 27, 1, 126}, {50, 51, 0, 127}};
        for (int c = 0; c < 3; ++c)
            for (int e = 0; e < 4; ++e)
                w.put(ep[c][e], 7);
        w.put(0, 1).put(1, 1).put(1, 1).put(0, 1);
        int idx[16];
        for (int t = 0; t < 16; ++t)
            idx[t] = kRamp2[t];
        idx[15] &= 1;
        put_indices(w, idx, 2, {0, 15});
        all.push_back({"mode 3, partition 2", made(w)});
    }
    { // mode 4: rotation 2 (alpha and green swapped), index selection 1, 5-bit colour, 6-bit alpha
        FieldWriter w;
        // Mode, rotation and index selection, then the red, green and blue endpoint pairs in 5
        // bits and the alpha pair in 6: 8 + 30 + 12 + 31 + 47 = 128 bits.
        w.put(16, 5).put(2, 2).put(1, 1);
        w.put(3, 5).put(28, 5).put(31, 5).put(0, 5).put(10, 5).put(20, 5);
        w.put(0, 6).put(63, 6);
        int idx[16];
        for (int t = 0; t < 16; ++t)
            idx[t] = kRamp2[t];
        // The 2-bit index set is written first and the 3-bit set second; the index selection bit
        // decides which of them serves colour and which alpha.
        put_indices(w, idx, 2, {0});
        int idx2[16];
        for (int t = 0; t < 16; ++t)
            idx2[t] = kRamp3[t];
        put_indices(w, idx2, 3, {0});
        all.push_back({"mode 4, rotation 2, 3-bit colour indices", made(w)});
    }
    { // mode 4: no rotation, index selection 0
        FieldWriter w;
        w.put(16, 5).put(0, 2).put(0, 1);
        w.put(0, 5).put(31, 5).put(15, 5).put(16, 5).put(31, 5).put(0, 5);
        w.put(63, 6).put(1, 6);
        int idx[16];
        for (int t = 0; t < 16; ++t)
            idx[t] = kRamp2[t];
        put_indices(w, idx, 2, {0});
        int idx2[16];
        for (int t = 0; t < 16; ++t)
            idx2[t] = kRamp3[t];
        put_indices(w, idx2, 3, {0});
        all.push_back({"mode 4, no rotation, 2-bit colour indices", made(w)});
    }
    { // mode 5: rotation 1 (alpha and red swapped), 7-bit colour, 8-bit alpha
        FieldWriter w;
        // Mode 5 has a rotation but no index selection: 6 + 2 + 42 + 16 + 31 + 31 = 128 bits.
        w.put(32, 6).put(1, 2);
        w.put(0, 7).put(127, 7).put(64, 7).put(32, 7).put(1, 7).put(100, 7);
        w.put(255, 8).put(7, 8);
        int idx[16];
        for (int t = 0; t < 16; ++t)
            idx[t] = kRamp2[t];
        put_indices(w, idx, 2, {0});
        int idx2[16];
        for (int t = 0; t < 16; ++t)
            idx2[t] = kRamp2[15 - t];
        // kRamp2[15] is 2, which does not fit the anchor's single bit; the mask makes it 0.
        idx2[0] &= 1;
        put_indices(w, idx2, 2, {0});
        all.push_back({"mode 5, rotation 1", made(w)});
    }
    { // mode 6: 7-bit RGBA endpoints, p-bits, 4-bit indices
        FieldWriter w;
        // One subset, four channels of two 7-bit endpoints: 7 + 56 + 2 p-bits + 63 index bits =
        // 128 bits.
        w.put(64, 7);
        w.put(10, 7).put(127, 7).put(20, 7).put(0, 7).put(30, 7).put(64, 7).put(127, 7).put(0, 7);
        w.put(0, 1).put(1, 1);
        put_indices(w, kRamp4, 4, {0});
        all.push_back({"mode 6", made(w)});
    }
    { // mode 7: partition 17 (anchor 2), 5-bit RGBA endpoints, p-bits, 2-bit indices
        FieldWriter w;
        // Eight-bit mode field, partition 17, then four channels of four 5-bit endpoints: 8 + 6 +
        // 80 + 4 + 30 = 128 bits.
        w.put(128, 8).put(17, 6);
        const int ep[4][4] = {{0, 31, 16, 15}, {31, 0, 8, 24}, {5, 25, 30, 1}, {31, 0, 31, 16}};
        for (int c = 0; c < 4; ++c)
            for (int e = 0; e < 4; ++e)
                w.put(ep[c][e], 5);
        w.put(1, 1).put(0, 1).put(1, 1).put(1, 1);
        int idx[16];
        for (int t = 0; t < 16; ++t)
            idx[t] = kRamp2[t];
        idx[2] &= 1;
        put_indices(w, idx, 2, {0, 2});
        all.push_back({"mode 7, partition 17", made(w)});
    }
    return all;
}

// Decoded texels of each hand-made block, in the same order: 16 texels of red, green, blue and
// alpha, row by row within the block.
const std::array<uint8_t, 64> kExpected[] = {
    // mode 0, partition 13
    {0,   16,  33,  255, 71,  107, 142, 255, 122, 180, 72,  255, 126, 146, 108, 255, 147, 145, 142, 255, 71, 107,
     142, 255, 136, 42,  219, 255, 140, 8,   255, 255, 108, 110, 113, 255, 93,  115, 136, 255, 119, 213, 36, 255,
     115, 247, 0,   255, 255, 239, 222, 255, 184, 148, 113, 255, 133, 75,  183, 255, 115, 247, 0,   255},
    // mode 1, partition 35
    {2,   82,  22,  255, 38,  93,  53,  255, 85,  182, 125, 255, 108, 146, 126, 255, 148, 129, 150, 255, 184, 140,
     181, 255, 178, 36,  128, 255, 201, 0,   129, 255, 108, 146, 126, 255, 85,  182, 125, 255, 38,  93,  53,  255,
     2,   82,  22,  255, 201, 0,   129, 255, 178, 36,  128, 255, 184, 140, 181, 255, 148, 129, 150, 255},
    // mode 2, partition 50
    {0,   255, 123, 255, 84,  171, 126, 255, 171, 84,  129, 255, 8,   165, 255, 255, 109, 98,  171, 255, 66,  33,
     247, 255, 198, 231, 16,  255, 132, 99,  0,   255, 171, 84,  129, 255, 255, 0,   132, 255, 0,   255, 123, 255,
     91,  121, 84,  255, 109, 98,  171, 255, 66,  33,  247, 255, 198, 231, 16,  255, 132, 99,  0,   255},
    // mode 3, partition 2
    {0,   200, 100, 255, 129, 85,  84,  255, 130, 170, 171, 255, 130, 252, 254, 255, 84,  152, 101, 255, 130, 170,
     171, 255, 130, 252, 254, 255, 129, 3,   1,   255, 171, 103, 102, 255, 130, 252, 254, 255, 129, 3,   1,   255,
     129, 85,  84,  255, 84,  152, 101, 255, 129, 3,   1,   255, 130, 252, 254, 255, 129, 3,   1,   255},
    // mode 4, rotation 2, 3-bit colour indices
    {24,  0,  82,  255, 53,  84, 94,  219, 82,  171, 105, 183, 111, 255, 117, 147, 144, 84,  130, 108, 173, 171,
     142, 72, 202, 255, 153, 36, 231, 0,   165, 0,   111, 171, 117, 147, 82,  255, 105, 183, 53,  0,   94,  219,
     24,  84, 82,  255, 231, 84, 165, 0,   202, 0,   153, 36,  173, 255, 142, 72,  144, 171, 130, 108},
    // mode 4, no rotation, 2-bit colour indices
    {0,  123, 255, 255, 84, 126, 171, 220, 171, 129, 84,  184, 255, 132, 0,   149, 84,  126, 171, 110, 171, 129,
     84, 75,  255, 132, 0,  39,  0,   123, 255, 4,   171, 129, 84,  149, 255, 132, 0,   184, 0,   123, 255, 220,
     84, 126, 171, 255, 84, 126, 171, 4,   0,   123, 255, 39,  255, 132, 0,   75,  171, 129, 84,  110},
    // mode 5, rotation 1
    {255, 129, 2,  0,  7,   108, 67, 84,  255, 85,  136, 171, 174, 64,  201, 255, 174, 108, 67,  84,  255, 85,
     136, 171, 7,  64, 201, 255, 88, 129, 2,   0,   255, 85,  136, 171, 7,   64,  201, 255, 88,  129, 2,   0,
     174, 108, 67, 84, 7,   108, 67, 84,  88,  129, 2,   0,   174, 64,  201, 255, 255, 85,  136, 171},
    // mode 6
    {20,  40,  60,  254, 35,  38,  64,  238, 53,  35,  70,  218, 68,  32,  74,  203, 82,  30,  78,  187, 97,  27,
     83,  171, 115, 24,  88,  151, 130, 22,  92,  135, 145, 19,  97,  120, 160, 17,  101, 104, 178, 14,  106, 84,
     193, 11,  111, 68,  207, 9,   115, 52,  222, 6,   119, 37,  240, 3,   125, 17,  255, 1,   129, 1},
    // mode 7, partition 17
    {4,   255, 44,  255, 131, 112, 170, 215, 134, 69,  247, 255, 125, 199, 12,  134, 85,  171, 96,  171, 170, 84,
     151, 84,  251, 0,   203, 0,   134, 69,  247, 255, 170, 84,  151, 84,  251, 0,   203, 0,   4,   255, 44,  255,
     85,  171, 96,  171, 85,  171, 96,  171, 4,   255, 44,  255, 251, 0,   203, 0,   170, 84,  151, 84},
};

TEST(Bc7Decoder, HandMadeBlockOfEveryMode)
{
    const auto blocks = hand_made_blocks();
    // The table and the block list must stay the same length, since the loop indexes kExpected by
    // block.
    ASSERT_EQ(sizeof kExpected / sizeof kExpected[0], blocks.size());
    bool mode_seen[8] = {};
    for (size_t i = 0; i < blocks.size(); ++i) {
        // The mode is checked to be non-negative before it indexes mode_seen, so a block with no
        // mode fails here instead of writing outside the array.
        const int mode = bc7::block_mode(blocks[i].second.data());
        ASSERT_GE(mode, 0);
        mode_seen[mode] = true;
        uint8_t rgba[64];
        bc7::decode_block(blocks[i].second.data(), rgba);
        for (int b = 0; b < 64; ++b) {
            EXPECT_EQ(kExpected[i][static_cast<size_t>(b)], rgba[b])
                << blocks[i].first << ": texel " << b / 4 << " channel " << b % 4;
        }
    }
    for (int mode = 0; mode < 8; ++mode) {
        EXPECT_TRUE(mode_seen[mode]) << "no hand-made block of mode " << mode;
    }
}

TEST(Bc7Decoder, ReservedModeDecodesAsZero)
{
    uint8_t block[16];
    // No bit is set in the first byte, so the block has no mode. The other bytes are 0xA5 and the
    // output starts as 0x77, so every zero shows the decoder wrote it whatever the rest of the
    // block holds.
    std::fill(block, block + 16, 0xA5);
    block[0] = 0;
    uint8_t rgba[64];
    std::fill(rgba, rgba + 64, 0x77);
    bc7::decode_block(block, rgba);
    for (int b = 0; b < 64; ++b) {
        EXPECT_EQ(0, rgba[b]);
    }
    EXPECT_EQ(-1, bc7::block_mode(block));
}

TEST(Bc7Decoder, ModesWithoutAlphaDecodeOpaque)
{
    // Modes 0 to 3 store no alpha: whatever their bits, alpha is 255.
    uint8_t block[16];
    for (int mode = 0; mode < 4; ++mode) {
        for (int seed = 0; seed < 20; ++seed) {
            // Pseudo-random bytes from a multiplicative hash of seed, byte and mode, so
            // partitions, endpoints and indices vary from block to block.
            for (int i = 0; i < 16; ++i) {
                block[i] = static_cast<uint8_t>((seed * 97 + i * 31 + mode * 13) * 2654435761u >> 24);
            }
            // Clears bits 0 to mode and sets bit mode: for mode 2 the mask is (2 << 2) - 1 = 7 and
            // the low bits become 100, which selects mode 2 while the rest stays random.
            block[0] = static_cast<uint8_t>((block[0] & ~((2 << mode) - 1)) | (1 << mode));
            uint8_t rgba[64];
            bc7::decode_block(block, rgba);
            for (int t = 0; t < 16; ++t) {
                EXPECT_EQ(255, rgba[4 * t + 3]) << "mode " << mode;
            }
        }
    }
}

TEST(Bc7Decoder, TablesAgreeWithTheirDefinition)
{
    // Every partition's anchors lie in their own subsets, and texel 0 in
    // subset 0; the weights are symmetric (w + w' = 64).
    for (int subsets = 2; subsets <= 3; ++subsets) {
        for (int p = 0; p < 64; ++p) {
            // Texel 0 belongs to subset 0 in every partition, and anchor(subsets, p, s) must name
            // a texel of subset s.
            EXPECT_EQ(0, bc7::kPartition[subsets][p][0]);
            for (int s = 1; s < subsets; ++s) {
                EXPECT_EQ(s, bc7::kPartition[subsets][p][bc7::anchor(subsets, p, s)]) << subsets << " " << p;
            }
        }
    }
    for (int bits = 2; bits <= 4; ++bits) {
        const int n = 1 << bits;
        for (int i = 0; i < n; ++i) {
            // Index i and index n-1-i weigh the two endpoints oppositely, so their weights add to
            // 64; for 2-bit indices n is 4 and the pairs are 0 with 3 and 1 with 2.
            EXPECT_EQ(64, bc7::weights(bits)[i] + bc7::weights(bits)[n - 1 - i]);
        }
    }
}

TEST(Bc7Decoder, LevelDropsTheOutsideOfEdgeBlocks)
{
    const auto blocks = hand_made_blocks();
    // A 6x5 image: 2x2 blocks, of which only parts of three are inside.
    std::vector<uint8_t> level;
    for (int b = 0; b < 4; ++b) {
        level.insert(level.end(), blocks[static_cast<size_t>(b)].second.begin(),
                     blocks[static_cast<size_t>(b)].second.end());
    }
    // Each row is padded by 8 bytes of 0xEE so that any write past the image width shows; 6x5
    // texels need (6+3)/4 = 2 blocks across and (5+3)/4 = 2 down.
    const int w = 6, h = 5, stride = w * 4 + 8;
    std::vector<uint8_t> image(static_cast<size_t>(stride) * h, 0xEE);
    bc7::decode_level(level.data(), w, h, image.data(), stride);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The four blocks go row by row, so the texel at x = 5, y = 4 is in block (4/4)*2 +
            // 5/4 = 3, texel (4%4)*4 + 5%4 = 1.
            const int b = (y / 4) * 2 + x / 4;
            const int t = (y % 4) * 4 + x % 4;
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(kExpected[b][static_cast<size_t>(4 * t + c)],
                          image[static_cast<size_t>(y * stride + x * 4 + c)]);
            }
        }
        // The padding after each row must still hold 0xEE.
        for (int pad = w * 4; pad < stride; ++pad) {
            EXPECT_EQ(0xEE, image[static_cast<size_t>(y * stride + pad)]);
        }
    }
}

} // namespace
