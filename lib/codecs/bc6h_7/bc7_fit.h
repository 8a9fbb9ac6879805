#pragma once
// The BC7 encoder's inner work on one subset of a block: a line through its
// texels, endpoints quantised with their p-bits, indices chosen by exact
// decoded error, and the endpoints refined (least squares on the indices,
// p-bit choice, index refit, perturbation of single channels). Subsets of
// one or two colours are first solved for endpoints that put each colour on
// a palette entry exactly, interpolated entries included; the line is only
// fitted where that falls short.
//
// A subset is fitted on its "free" channels only: 1 to 4 of them, in the
// order the mode stores them. Channels the caller holds fixed (the alpha of
// an opaque block) are not seen here.

#include <cstdint>

#include "lib/codecs/bc6h_7/bc7_variants.h"

namespace bc7::SKARVEL_CODEC_VARIANT::fit {

enum class PBits : uint8_t { kNone, kPerEndpoint, kShared };

struct FitShape {
    int channels = 3; // free channels, 1 to 4
    int bits[4] = {}; // stored bits of each free channel, p-bit excluded
    PBits pbits = PBits::kNone;
    bool force_p1 = false; // every p-bit 1 (modes 6 and 7 of an opaque block)
    int index_bits = 2;
    // Effort.
    int refine_passes = 2;           // least-squares refits of the endpoints
    bool all_pbit_pairs = true;      // every p-bit combination at every pass, not just the nearest
    bool final_pbit_pairs = true;    // every p-bit combination on the refined endpoints (before and after the steps)
    bool exhaustive_indices = false; // every palette entry for every texel
    int perturb_passes = 0;          // passes of single-channel +-1 moves
};

// The texels of one subset: values of the free channels, 0 to 255, channel
// by channel so that the loops over them run across texels in vector
// registers. Every loop runs over all 16 lanes: those past the count must
// be zero.
struct Points {
    int count = 0;
    int value[4][16] = {};
};

struct Result {
    int code[2][4]; // stored endpoint codes per free channel
    int pbit[2];    // p-bit of each endpoint (both equal when shared)
    uint8_t index[16];
    uint32_t error; // exact squared error over the free channels
};

// Fits the subset; `anchor` is the position among the points of the texel
// whose index must have its top bit clear (the endpoints are swapped to
// make it so).
void fit_subset(const Points& points, const FitShape& shape, int anchor, Result* out);

} // namespace bc7::SKARVEL_CODEC_VARIANT::fit
