#pragma once
// What the interpolated block's endpoint searches share: each value's
// nearest palette entry for a pair of endpoints, written once for every
// register layout (16-bit lanes, whatever they hold), and the endpoint
// steps they try. The entries are bc4_palette.h's: with the upper endpoint
// first, place p (0 at the lower endpoint, 7 at the upper) reads as
// lower + (p x range + 3) / 7, rounded down; the tests hold every range
// and value of both searches to the palette.

#include <array>
#include <cstdint>

#include "lib/codecs/bc1_3/dxt_variants.h"
#include "lib/base/lane_vector_int.h"

// The searches are a few dozen vector instructions between small helpers;
// left as calls, their arguments and results would go through memory.
#define SKARVEL_HOT [[gnu::always_inline]] inline

// Compiled once for every instruction-set variant (see instruction_set.h).
namespace dxt::SKARVEL_CODEC_VARIANT::interpolated_nearest {

// A value's place along the range (0 at the lower endpoint, 7 at the upper)
// is its offset x 7 / range, rounded: offset x kPlaceScale[range] in units of
// 2^-13, which stays within 16 bits for every offset up to the range.
constexpr int kPlaceBits = 13;
inline constexpr std::array<uint16_t, 256> kPlaceScale = [] {
    std::array<uint16_t, 256> scale{};
    for (int range = 1; range < 256; ++range) {
        scale[range] = static_cast<uint16_t>((7 * (1 << kPlaceBits) + range / 2) / range);
    }
    return scale;
}();
// Place p's entry is lower + p x range / 7 rounded to the nearest whole
// number (sevenths have no halves), which the lanes work out with one
// rounding high product where they have it (SSSE3 and later):
// (x x 4681 + 2^14) >> 15; without it, (x + 3) x 9363 >> 16 (x / 7 rounded
// down). Both are exact for every x up to 7 x 255; each lane type's
// sevenths_rounded() takes its own factor.
constexpr int kRoundedSeventh = 4681;
constexpr int kSeventh = 9363;

#if defined(__AVX2__)
// The many-block search's lanes (interpolated_lanes.cpp) are lane_vector's
// 16-bit ones.
inline lane_vector::Shorts sevenths_rounded(lane_vector::Shorts x, lane_vector::Shorts rounded_seventh)
{
    return mul_high_rounded(x, rounded_seventh);
}
#endif

// The nearest of the palette's entries for every value: the place its share
// of the range points at, or the one above (the earlier of equals). Written
// once for every register width; the endpoints come splat across the lanes
// of their block, with `span7` = 7 x span, where the place above stops, and
// `seventh` the lane type's factor for sevenths_rounded().
template <class V>
struct Nearest {
    V places;
    V misses; // |value - decoded|
};

template <class V>
SKARVEL_HOT Nearest<V> nearest(V values, V low, V span, V span7, V scale, V one, V half, V seventh)
{
    const V offset_from_low = values - low;
    const V offset = min16(sub_floor_zero(values, low), span);
    const V here = shift_right<kPlaceBits>(mul_low(offset, scale) + half);
    const V here_times_span = mul_low(here, span);
    const V miss_here = magnitude(offset_from_low - sevenths_rounded(here_times_span, seventh));
    const V miss_above = magnitude(offset_from_low - sevenths_rounded(min16(here_times_span + span, span7), seventh));
    return {pick_less(miss_above, miss_here, here + one, here), min16(miss_above, miss_here)};
}

// The distance to the nearest entry alone, from the place below instead:
// offset x 8 x scale / 2^16, rounded down and kept below 7, and the nearer
// of it and the place above, two instructions fewer than nearest(). Takes
// each value also times 8 (`value8`), and the lower endpoint and the range
// times 8.
template <class V>
SKARVEL_HOT V nearest_miss(V value, V value8, V low, V low8, V span, V span8, V scale, V six, V seventh)
{
    const V from_low = value - low;
    const V offset8 = min16(sub_floor_zero(value8, low8), span8);
    const V here = min16(mul_high(offset8, scale), six);
    const V at_here = mul_low(here, span);
    const V miss_here = magnitude(from_low - sevenths_rounded(at_here, seventh));
    const V miss_above = magnitude(from_low - sevenths_rounded(at_here + span, seventh));
    return min16(miss_here, miss_above);
}

// The neighbours of a pair of endpoints, each end moved up to `kReach`
// steps either way or kept; entry 0 is the start itself.
template <int kReach>
struct Steps {
    static constexpr int kCount = (2 * kReach + 1) * (2 * kReach + 1) - 1;
    int32_t upper[kCount + 1];
    int32_t lower[kCount + 1];
};

template <int kReach>
constexpr Steps<kReach> steps_within()
{
    Steps<kReach> steps{};
    int n = 1;
    for (int du = -kReach; du <= kReach; ++du) {
        for (int dl = -kReach; dl <= kReach; ++dl) {
            if ((du | dl) != 0) {
                steps.upper[n] = du;
                steps.lower[n] = dl;
                ++n;
            }
        }
    }
    return steps;
}

} // namespace dxt::SKARVEL_CODEC_VARIANT::interpolated_nearest
