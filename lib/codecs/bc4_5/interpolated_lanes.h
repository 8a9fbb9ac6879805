#pragma once
// The interpolated block's endpoint search for many blocks at once, one
// block in each 32-bit lane of the AVX2 or AVX-512 registers (two of its
// values in the lane's 16-bit halves). Every block gets the endpoints and
// codes the one-block search gives it: the same trials, compared the same
// way, with the same arithmetic; only the order of the work differs.

#include <cstdint>

#include "lib/codecs/bc1_3/dxt_variants.h"

namespace dxt::SKARVEL_CODEC_VARIANT::interpolated_lanes {

#if defined(__AVX512BW__)
constexpr int kBlocks = 16;
#else
constexpr int kBlocks = 8;
#endif

// How far the search goes from each block's range: least-squares refits,
// then rounds of steps of the endpoints by one, then by up to two, each
// while a round gains.
struct Effort {
    int refits;
    int step_rounds;
    int wide_step_rounds;
};

// The eight-value mode's endpoints (upper > lower, unless the block holds
// one value), the block's squared error and its codes, 3 bits a value; and
// whether the block holds one value only, or 0 or 255 among others.
struct Found {
    int upper;
    int lower;
    int error;
    uint64_t bits;
    bool flat;
    bool extreme;
};

#if defined(__AVX2__)
// Up to kBlocks blocks of 16 values each.
void search(const uint8_t* const* values, int count, const Effort& effort, Found* found);
#endif

} // namespace dxt::SKARVEL_CODEC_VARIANT::interpolated_lanes
