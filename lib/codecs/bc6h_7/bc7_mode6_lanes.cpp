/*
 * Fits mode 6 endpoints and 4-bit indices for as many blocks at once as a vector has lanes, with
 * each block's 16 texels held in one lane. Only three channels are loaded and fitted. Each block's
 * mean and principal axis give a line, and the extreme projections of its texels on that line
 * become the endpoints, quantised as 7-bit codes with p-bit 1. Each texel then takes whichever of
 * the two palette entries around its place along the endpoints has the smaller exact decoded
 * error. The endpoints swap where texel 0's index has its top bit set, and the lanes are unpacked
 * into one Fit per block.
 */
#include "lib/codecs/bc6h_7/bc7_mode6_lanes.h"

#include <algorithm>

#include "lib/codecs/bc6h_7/bc7_tables.h"
#include "lib/base/lane_vector.h"

namespace bc7::SKARVEL_CODEC_VARIANT::mode6_lanes {
namespace {

using namespace lane_vector;

constexpr int kTexels = 16;
constexpr int kChannels = 3;

struct Colours {
    Floats x[kChannels][kTexels]; // red, green, blue
};

Colours load(const uint8_t* const* rgba)
{
    Colours colours;
    load_texel_bytes(rgba, colours.x[0], colours.x[1], colours.x[2]);
    return colours;
}

struct Line {
    Floats mean[kChannels];
    Floats axis[kChannels]; // unit length, or zero for a flat block
};

// Mean and principal axis by power iteration on the covariance, started
// from the row of the widest channel. The sums are of whole numbers and
// exact in floats.
Line principal_line(const Colours& colours)
{
    // Product holds only the pairs with a ≤ b; the lower half is filled into cov by symmetry.
    Floats sum[kChannels], product[kChannels][kChannels];
    for (int a = 0; a < kChannels; ++a) {
        sum[a] = zero();
        for (int b = a; b < kChannels; ++b) {
            product[a][b] = zero();
        }
    }
    for (int t = 0; t < kTexels; ++t) {
        for (int a = 0; a < kChannels; ++a) {
            sum[a] = add(sum[a], colours.x[a][t]);
            for (int b = a; b < kChannels; ++b) {
                product[a][b] = add(product[a][b], mul(colours.x[a][t], colours.x[b][t]));
            }
        }
    }
    Line line;
    const Floats sixteenth = splat(1.0f / kTexels);
    for (int c = 0; c < kChannels; ++c) {
        line.mean[c] = mul(sum[c], sixteenth);
    }
    // Cov is the sum of x_a x_b minus sum_a times mean_b, which is sixteen times the covariance.
    // The scale does not change the axis, but the 1e-3 flatness threshold below applies to this
    // scaled value.
    Floats cov[kChannels][kChannels];
    for (int a = 0; a < kChannels; ++a) {
        for (int b = a; b < kChannels; ++b) {
            cov[a][b] = sub(product[a][b], mul(sum[a], line.mean[b]));
            cov[b][a] = cov[a][b];
        }
    }
    // Starting from the covariance row of the channel with the largest variance gives a vector
    // already near the axis; because the comparisons are strict, ties keep the earlier channel.
    Floats v[kChannels] = {cov[0][0], cov[0][1], cov[0][2]};
    const Floats green_wider = greater(cov[1][1], cov[0][0]);
    const Floats blue_wider = greater(cov[2][2], max(cov[0][0], cov[1][1]));
    for (int c = 0; c < kChannels; ++c) {
        v[c] = select(green_wider, cov[1][c], v[c]);
        v[c] = select(blue_wider, cov[2][c], v[c]);
    }
    const Floats sign = splat(-0.0f);
    const Floats one = splat(1.0f);
    for (int iteration = 0; iteration < 4; ++iteration) {
        Floats w[kChannels];
        for (int a = 0; a < kChannels; ++a) {
            w[a] = add(add(mul(cov[a][0], v[0]), mul(cov[a][1], v[1])), mul(cov[a][2], v[2]));
        }
        // And_not with -0.0 clears the sign bit, so largest is the biggest absolute component, and
        // dividing by it keeps v bounded over the four multiplications. Where w is all zero, the
        // lane keeps its previous v instead of dividing by zero.
        const Floats largest = max(max(and_not(sign, w[0]), and_not(sign, w[1])), and_not(sign, w[2]));
        const Floats live = greater(largest, zero());
        const Floats inv = div(one, select(live, largest, one));
        for (int c = 0; c < kChannels; ++c) {
            v[c] = select(live, mul(w[c], inv), v[c]);
        }
    }
    const Floats length2 = add(add(mul(v[0], v[0]), mul(v[1], v[1])), mul(v[2], v[2]));
    const Floats spread = add(add(cov[0][0], cov[1][1]), cov[2][2]);
    // A lane whose spread is at most 1e-3, or whose vector vanished, gets a zero axis, so both of
    // its endpoints quantise the mean.
    const Floats usable = bit_and(greater(length2, zero()), greater(spread, splat(1e-3f)));
    const Floats inv_length = div(one, sqrt(select(usable, length2, one)));
    for (int c = 0; c < kChannels; ++c) {
        line.axis[c] = bit_and(usable, mul(v[c], inv_length));
    }
    return line;
}

// The nearest 8-bit value of a 7-bit code with p-bit 1 (2 x code + 1) to a
// target in 0..255, as the code.
Floats quantise(Floats target)
{
    // Level rounds the target to the nearest of 0..255, and (level - 1) / 2 rounded down picks the
    // odd value at or just below it. Example: target 200.3 gives level 200, code 99, decoded 199;
    // level 0 gives code 0 (decoded 1); level 255 gives code 127 (decoded 255).
    const Floats level = floor_positive(min(max(add(target, splat(0.5f)), zero()), splat(255.0f)));
    return floor_positive(mul(max(sub(level, splat(1.0f)), zero()), splat(0.5f)));
}

Floats widen(Floats code)
{
    return add(add(code, code), splat(1.0f));
}

// (e0 (64 - w) + e1 w + 32) / 64 rounded down, exact in floats.
Floats interpolate(Floats e0, Floats e1, Floats weight)
{
    const Floats sum = add(add(mul(e0, sub(splat(64.0f), weight)), mul(e1, weight)), splat(32.0f));
    return floor_positive(mul(sum, splat(1.0f / 64.0f)));
}

struct Lanes {
    Floats code[2][kChannels];
    Floats index[kTexels];
    Floats error;
};

// Each texel between the two palette entries whose weights surround its
// place along the endpoints' line; the nearer kept.
void assign(const Colours& colours, Lanes& l)
{
    Floats e0[kChannels], e1[kChannels], dir[kChannels];
    Floats dd = zero();
    for (int c = 0; c < kChannels; ++c) {
        e0[c] = widen(l.code[0][c]);
        e1[c] = widen(l.code[1][c]);
        dir[c] = sub(e1[c], e0[c]);
        dd = add(dd, mul(dir[c], dir[c]));
    }
    const Floats apart = greater(dd, zero());
    // Scale is 64 / |e1 - e0|^2, so dot times scale is the texel's place in weight units: 0 at e0
    // and 64 at e1. Coincident endpoints get scale 0, which puts every place at 0.
    const Floats scale = bit_and(apart, div(splat(64.0f), select(apart, dd, splat(1.0f))));
    const uint8_t* w = kWeights4;
    l.error = zero();
    for (int t = 0; t < kTexels; ++t) {
        Floats dot = zero();
        for (int c = 0; c < kChannels; ++c) {
            dot = add(dot, mul(sub(colours.x[c][t], e0[c]), dir[c]));
        }
        // Example: red endpoints 1 and 129 with green and blue equal, and a red texel of 65, give
        // dot 64 x 128 = 8192, dd 16384 and place 32.
        const Floats place = min(max(floor_positive(max(mul(dot, scale), zero())), zero()), splat(64.0f));
        Floats k = zero(), low_w = splat(w[0]), high_w = splat(w[1]);
        // Each weight at or below place adds its step. With ascending weights, k ends as the count
        // of w[1..14] not above place, and low_w and high_w telescope to w[k] and w[k+1]. Stopping
        // at 14 keeps high_w inside the table.
        for (int j = 1; j < 15; ++j) {
            const Floats at = less(splat(static_cast<float>(w[j]) - 0.5f), place);
            k = add(k, bit_and(at, splat(1.0f)));
            low_w = add(low_w, bit_and(at, splat(static_cast<float>(w[j] - w[j - 1]))));
            high_w = add(high_w, bit_and(at, splat(static_cast<float>(w[j + 1] - w[j]))));
        }
        Floats low = zero(), high = zero();
        for (int c = 0; c < kChannels; ++c) {
            const Floats d0 = sub(interpolate(e0[c], e1[c], low_w), colours.x[c][t]);
            const Floats d1 = sub(interpolate(e0[c], e1[c], high_w), colours.x[c][t]);
            low = add(low, mul(d0, d0));
            high = add(high, mul(d1, d1));
        }
        // The strict test keeps the lower index on ties, and error accumulates the exact squared
        // error of the chosen entry.
        const Floats higher = less(high, low);
        l.index[t] = add(k, bit_and(higher, splat(1.0f)));
        l.error = add(l.error, min(low, high));
    }
}

// Texel 0's index must have its top bit clear: where it has not, the
// endpoints change places and every index turns over.
void anchor_first_texel(Lanes& l)
{
    // An index above 7.5 is 8 or more, which means its top bit is set.
    const Floats swap = greater(l.index[0], splat(7.5f));
    for (int c = 0; c < kChannels; ++c) {
        const Floats first = l.code[0][c];
        l.code[0][c] = select(swap, l.code[1][c], first);
        l.code[1][c] = select(swap, first, l.code[1][c]);
    }
    for (int t = 0; t < kTexels; ++t) {
        l.index[t] = select(swap, sub(splat(15.0f), l.index[t]), l.index[t]);
    }
}

void write(const Lanes& l, int count, Fit* out)
{
    // The lanes are spilled to aligned arrays so that block b can be read from lane b. Every value
    // is a whole number small enough to convert exactly.
    alignas(32) float code[2][kChannels][kLanes], index[kTexels][kLanes], error[kLanes];
    for (int e = 0; e < 2; ++e) {
        for (int c = 0; c < kChannels; ++c) {
            store(code[e][c], l.code[e][c]);
        }
    }
    for (int t = 0; t < kTexels; ++t) {
        store(index[t], l.index[t]);
    }
    store(error, l.error);
    for (int b = 0; b < count; ++b) {
        for (int e = 0; e < 2; ++e) {
            for (int c = 0; c < kChannels; ++c) {
                out[b].code[e][c] = static_cast<int>(code[e][c][b]);
            }
        }
        for (int t = 0; t < kTexels; ++t) {
            out[b].index[t] = static_cast<uint8_t>(index[t][b]);
        }
        out[b].error = static_cast<uint32_t>(error[b]);
    }
}

} // namespace

// The number of blocks that fit handles per call.
int lanes()
{
    return kLanes;
}

void fit(const uint8_t* const* rgba, int count, Fit* out)
{
    // Lanes past count repeat the first block's texels, so every lane works on real data. Write
    // copies only the first count lanes, so count must be at most kLanes.
    const uint8_t* in[kLanes];
    for (int b = 0; b < kLanes; ++b) {
        in[b] = rgba[b < count ? b : 0];
    }
    const Colours colours = load(in);
    const Line line = principal_line(colours);
    // Projections are measured from the mean, which lies among them, so starting low and high at
    // zero leaves the extremes unchanged.
    Floats low = splat(0.0f), high = splat(0.0f);
    for (int t = 0; t < kTexels; ++t) {
        Floats along = zero();
        for (int c = 0; c < kChannels; ++c) {
            along = add(along, mul(sub(colours.x[c][t], line.mean[c]), line.axis[c]));
        }
        low = min(low, along);
        high = max(high, along);
    }
    Lanes l;
    for (int c = 0; c < kChannels; ++c) {
        l.code[0][c] = quantise(add(line.mean[c], mul(low, line.axis[c])));
        l.code[1][c] = quantise(add(line.mean[c], mul(high, line.axis[c])));
    }
    assign(colours, l);
    anchor_first_texel(l);
    write(l, count, out);
}

} // namespace bc7::SKARVEL_CODEC_VARIANT::mode6_lanes
