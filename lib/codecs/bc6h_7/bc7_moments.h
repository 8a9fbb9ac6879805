#pragma once
// The moments of a block's 16 texels over its first `channels` channels
// (1 to 4): the sums of each channel and of the products of each pair, in
// whole numbers, exact in any order.

#include "lib/codecs/bc6h_7/bc7_variants.h"

namespace bc7::SKARVEL_CODEC_VARIANT {

struct BlockMoments {
    int sum[4] = {};
    int product[4][4] = {}; // [a][b] for b >= a
};

inline BlockMoments block_moments(const int texels[16][4], int channels)
{
    BlockMoments m;
    for (int a = 0; a < channels; ++a) {
        for (int t = 0; t < 16; ++t) {
            m.sum[a] += texels[t][a];
        }
        for (int b = a; b < channels; ++b) {
            for (int t = 0; t < 16; ++t) {
                m.product[a][b] += texels[t][a] * texels[t][b];
            }
        }
    }
    return m;
}

} // namespace bc7::SKARVEL_CODEC_VARIANT
