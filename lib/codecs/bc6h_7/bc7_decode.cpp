/*
 * Decodes BC7 blocks to 8-bit RGBA. The lowest set bit of byte 0 picks a row of kModes, and its
 * widths drive one BitReader through partition, rotation, selection, endpoints, p-bits and then
 * the index sets, in that order. Endpoints gain their p-bits and are expanded before each texel
 * blends them with weights from its indices. decode_level tiles whole blocks into an image with a
 * row stride.
 */
#include "lib/codecs/bc6h_7/bc7_decode.h"

#include <cstring>

#include "lib/codecs/bc6h_7/bc7_tables.h"

namespace bc7 {

namespace {

// Reads fields from the 128-bit block, lowest bit first.
class BitReader {
public:
    explicit BitReader(const uint8_t* block) : block_(block) {}

    // read(0) returns 0, so fields a mode gives no bits decode as 0.
    int read(int bits)
    {
        int value = 0;
        for (int i = 0; i < bits; ++i, ++position_) {
            value |= ((block_[position_ >> 3] >> (position_ & 7)) & 1) << i;
        }
        return value;
    }

    int position() const { return position_; }

private:
    const uint8_t* block_;
    int position_ = 0;
};

} // namespace

// Mode m is written as m zero bits and then a one, lowest first; byte 0 = 0x08 gives mode 3, and a
// zero byte 0 gives -1.
int block_mode(const uint8_t block[16])
{
    for (int mode = 0; mode < 8; ++mode) {
        if ((block[0] >> mode) & 1) {
            return mode;
        }
    }
    return -1;
}

void decode_block(const uint8_t block[16], uint8_t rgba[64])
{
    const int mode = block_mode(block);
    if (mode < 0) {
        // A block with no mode decodes to transparent black.
        std::memset(rgba, 0, 64);
        return;
    }
    const ModeInfo& m = kModes[mode];
    BitReader bits(block);
    // Skips the mode's own mode + 1 bits.
    bits.read(mode + 1);
    const int partition = bits.read(m.partition_bits);
    const int rotation = bits.read(m.rotation_bits);
    const int selection = bits.read(m.selection_bits);

    // endpoint[subset * 2 + end][channel], first as stored.
    int endpoint[6][4];
    const int ends = 2 * m.subsets;
    // Channels are stored one after another: every endpoint's red, then green, blue and finally
    // alpha.
    for (int c = 0; c < 3; ++c) {
        for (int e = 0; e < ends; ++e) {
            endpoint[e][c] = bits.read(m.colour_bits);
        }
    }
    for (int e = 0; e < ends; ++e) {
        // Modes without alpha bits get 255, which the p-bit and expansion steps below leave
        // untouched.
        endpoint[e][3] = m.alpha_bits > 0 ? bits.read(m.alpha_bits) : 255;
    }
    int colour_bits = m.colour_bits;
    int alpha_bits = m.alpha_bits;
    // P-bits come either one per endpoint or one per subset, shared by that subset's two
    // endpoints. Each becomes the new lowest bit of every stored channel, widening it by one.
    if (m.endpoint_pbits != 0 || m.shared_pbits != 0) {
        int pbit[6];
        if (m.endpoint_pbits != 0) {
            for (int e = 0; e < ends; ++e) {
                pbit[e] = bits.read(1);
            }
        } else {
            for (int s = 0; s < m.subsets; ++s) {
                pbit[2 * s] = pbit[2 * s + 1] = bits.read(1);
            }
        }
        for (int e = 0; e < ends; ++e) {
            for (int c = 0; c < 4; ++c) {
                if (c < 3 || m.alpha_bits > 0) {
                    endpoint[e][c] = (endpoint[e][c] << 1) | pbit[e];
                }
            }
        }
        ++colour_bits;
        if (alpha_bits > 0) {
            ++alpha_bits;
        }
    }
    // Expansion uses the widened widths, so it must follow the p-bit step.
    for (int e = 0; e < ends; ++e) {
        for (int c = 0; c < 3; ++c) {
            endpoint[e][c] = expand(endpoint[e][c], colour_bits);
        }
        if (alpha_bits > 0) {
            endpoint[e][3] = expand(endpoint[e][3], alpha_bits);
        }
    }

    // Indices: the primary set, then the secondary; an anchor texel's index
    // has one bit fewer (its top bit is zero).
    const uint8_t* subset_of = kPartition[m.subsets][partition];
    int index[16];
    int index2[16] = {};
    for (int t = 0; t < 16; ++t) {
        const bool is_anchor = t == anchor(m.subsets, partition, subset_of[t]);
        index[t] = bits.read(m.index_bits - (is_anchor ? 1 : 0));
    }
    if (m.index2_bits > 0) {
        for (int t = 0; t < 16; ++t) {
            // The second index set's anchor is always texel 0, whatever the partition.
            index2[t] = bits.read(m.index2_bits - (t == 0 ? 1 : 0));
        }
    }

    for (int t = 0; t < 16; ++t) {
        const int* e0 = endpoint[2 * subset_of[t]];
        const int* e1 = endpoint[2 * subset_of[t] + 1];
        int colour_weight, alpha_weight;
        // With one index set both weights come from it; with two, selection 1 swaps which set
        // drives colour and which drives alpha.
        if (m.index2_bits == 0) {
            colour_weight = alpha_weight = weights(m.index_bits)[index[t]];
        } else if (selection == 0) {
            colour_weight = weights(m.index_bits)[index[t]];
            alpha_weight = weights(m.index2_bits)[index2[t]];
        } else {
            colour_weight = weights(m.index2_bits)[index2[t]];
            alpha_weight = weights(m.index_bits)[index[t]];
        }
        uint8_t* out = rgba + 4 * t;
        for (int c = 0; c < 3; ++c) {
            out[c] = static_cast<uint8_t>(interpolate(e0[c], e1[c], colour_weight));
        }
        out[3] = static_cast<uint8_t>(interpolate(e0[3], e1[3], alpha_weight));
        // Rotation 1, 2 or 3 swaps alpha with red, green or blue after interpolation.
        if (rotation != 0) {
            const uint8_t a = out[3];
            out[3] = out[rotation - 1];
            out[rotation - 1] = a;
        }
    }
}

void decode_level(const uint8_t* blocks, int width, int height, uint8_t* rgba, int stride)
{
    // Block counts round up, so width 10 gives 3 blocks across.
    const int across = (width + 3) / 4;
    const int down = (height + 3) / 4;
    uint8_t texels[64];
    for (int by = 0; by < down; ++by) {
        for (int bx = 0; bx < across; ++bx) {
            decode_block(blocks + 16 * (static_cast<size_t>(by) * across + bx), texels);
            // Texels of edge blocks beyond width or height are dropped. `stride` is in bytes per
            // output row, and each texel is 4 bytes.
            for (int y = 0; y < 4 && by * 4 + y < height; ++y) {
                for (int x = 0; x < 4 && bx * 4 + x < width; ++x) {
                    std::memcpy(rgba + static_cast<size_t>(by * 4 + y) * stride + (bx * 4 + x) * 4,
                                texels + 4 * (4 * y + x), 4);
                }
            }
        }
    }
}

} // namespace bc7
