#include "lib/codecs/bc4_5/interpolated_lanes.h"

#if defined(__AVX2__)

#include <array>
#include <climits>

#include "lib/codecs/bc4_5/interpolated_nearest.h"

// Compiled once for every instruction-set variant (see instruction_set.h); only
// the AVX2 and AVX-512 ones have anything to compile.
namespace dxt::SKARVEL_CODEC_VARIANT::interpolated_lanes {
namespace {

using namespace interpolated_nearest;
using namespace lane_vector;

// Blocks: one block in each 32-bit lane; Shorts: the same registers as
// 16-bit lanes, two values of a block in each 32-bit lane.
using Blocks = Ints;

// The values of each block's 16 bytes in pairs (j, j + 8), from the pairs
// array of all blocks; see load().
inline Shorts pair_of(const uint32_t* pairs, int j)
{
    return {gather_int(reinterpret_cast<const int32_t*>(pairs) + j, mul_int(lane_numbers(), splat_int(8)))};
}

// The table of place scales widened to 32 bits, for the lanes to look up.
constexpr std::array<int32_t, 256> kPlaceScale32 = [] {
    std::array<int32_t, 256> scale{};
    for (int range = 0; range < 256; ++range) {
        scale[range] = kPlaceScale[range];
    }
    return scale;
}();

SKARVEL_HOT Blocks place_scales(Blocks range)
{
    return gather_int(kPlaceScale32.data(), min_int(max_int(range, zero_int()), splat_int(255)));
}

// kBlocks blocks: pair j holds values j and j + 8 of each block, and
// eights[j] the same times 8.
struct Group {
    Shorts pairs[8];
    Shorts eights[8];
    Blocks sum;
    Blocks low;
    Blocks high;
    Blocks extreme; // not zero where 0 or 255 is among the block's values
};

SKARVEL_HOT Group load(const uint8_t* const* values, int count)
{
    // Each block's values as eight 32-bit pairs (j, j + 8), then read across
    // the blocks pair by pair.
    alignas(64) uint32_t pairs[kBlocks][8];
    for (int k = 0; k < kBlocks; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values[k < count ? k : 0]));
        const __m256i wide = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(v, _mm_srli_si128(v, 8)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(pairs[k]), wide);
    }
    Group g;
    Shorts low = splat_short(255);
    Shorts high = splat_short(0);
    g.sum = zero_int();
    g.extreme = zero_int();
    for (int j = 0; j < 8; ++j) {
        g.pairs[j] = pair_of(&pairs[0][0], j);
        g.eights[j] = shift_left<3>(g.pairs[j]);
        low = min_unsigned16(low, g.pairs[j]);
        high = max_unsigned16(high, g.pairs[j]);
        g.sum = add_int(g.sum, pair_dots(g.pairs[j], splat_short(1)));
        g.extreme = or_int(g.extreme, or_int(equal16(g.pairs[j], 0), equal16(g.pairs[j], 255)));
    }
    const Blocks halves = splat_int(0xFFFF);
    g.low = min_int(and_int(low.v, halves), shift_right<16>(low.v));
    g.high = max_int(and_int(high.v, halves), shift_right<16>(high.v));
    return g;
}

// The endpoints of every block, as the search holds them.
struct Trials {
    Blocks upper;
    Blocks lower;
    Blocks error;
};

// A trial with the sums a least-squares refit of it needs: of the places its
// values take, of their squares and of place x value.
struct Fitted {
    Trials trials;
    Blocks places;
    Blocks places_squared;
    Blocks places_values;
};

template <class Each>
SKARVEL_HOT void for_each_pair(const Group& g, Blocks upper, Blocks lower, Each each)
{
    const Blocks range = sub_int(upper, lower);
    const Shorts low = low_half_twice(lower);
    const Shorts span = low_half_twice(range);
    const Shorts span7 = low_half_twice(mul_int(range, splat_int(7)));
    const Shorts scale = low_half_twice(place_scales(range));
    const Shorts one = splat_short(1);
    const Shorts half = splat_short(1 << (kPlaceBits - 1));
    const Shorts seventh = splat_short(kRoundedSeventh);
    for (int j = 0; j < 8; ++j) {
        each(j, nearest(g.pairs[j], low, span, span7, scale, one, half, seventh));
    }
}

// The blocks' errors alone, for endpoints whose place scales are at hand.
SKARVEL_HOT Blocks errors(const Group& g, Blocks upper, Blocks lower, Blocks scales)
{
    const Blocks range = sub_int(upper, lower);
    const Shorts low = low_half_twice(lower);
    const Shorts span = low_half_twice(range);
    const Shorts low8 = low_half_twice(shift_left<3>(lower));
    const Shorts span8 = low_half_twice(shift_left<3>(range));
    const Shorts scale = low_half_twice(scales);
    const Shorts six = splat_short(6);
    const Shorts seventh = splat_short(kRoundedSeventh);
    Blocks total = zero_int();
    for (int j = 0; j < 8; ++j) {
        const Shorts miss = nearest_miss(g.pairs[j], g.eights[j], low, low8, span, span8, scale, six, seventh);
        total = add_int(total, pair_dots(miss, miss));
    }
    return total;
}

SKARVEL_HOT Fitted fitted(const Group& g, Blocks upper, Blocks lower)
{
    // The place sums stay within 16 bits a half (at most 8 x 7 x 255).
    Blocks error = zero_int();
    Shorts places = splat_short(0);
    Shorts squared = splat_short(0);
    Shorts by_value = splat_short(0);
    for_each_pair(g, upper, lower, [&](int j, const Nearest<Shorts>& n) {
        error = add_int(error, pair_dots(n.misses, n.misses));
        places = places + n.places;
        squared = squared + mul_low(n.places, n.places);
        by_value = by_value + mul_low(n.places, g.pairs[j]);
    });
    const Shorts ones = splat_short(1);
    return {{upper, lower, error}, pair_dots(places, ones), pair_dots(squared, ones), pair_dots(by_value, ones)};
}

// x / det x 7, rounded as the one-block search rounds it (in doubles).
SKARVEL_HOT Blocks solved(Blocks numerator, Doubles scale_low, Doubles scale_high)
{
    const Doubles half = splat_double(0.5);
    const Blocks both_halves = truncate(add(mul(doubles_of_low(numerator), scale_low), half),
                                        add(mul(doubles_of_high(numerator), scale_high), half));
    return min_int(max_int(both_halves, zero_int()), splat_int(255));
}

// A least-squares refit of every block, kept where it gains (the upper
// endpoint weighs place / 7, the lower the rest).
SKARVEL_HOT void refit_round(const Group& g, Fitted& best)
{
    const Blocks p = best.places;
    const Blocks pp = best.places_squared;
    const Blocks pv = best.places_values;
    const Blocks ss = pp;
    const Blocks st = sub_int(mul_int(splat_int(7), p), pp);
    const Blocks tt = add_int(sub_int(splat_int(16 * 49), mul_int(splat_int(14), p)), pp);
    const Blocks sv = pv;
    const Blocks tv = sub_int(mul_int(splat_int(7), g.sum), pv);
    const Blocks det = sub_int(mul_int(ss, tt), mul_int(st, st));
    const Mask solvable = nonzero(det);
    const Blocks divisor = pick(solvable, det, splat_int(1));
    const Doubles seven = splat_double(7.0);
    const Doubles scale_low = div(seven, doubles_of_low(divisor));
    const Doubles scale_high = div(seven, doubles_of_high(divisor));
    const Blocks upper = solved(sub_int(mul_int(sv, tt), mul_int(tv, st)), scale_low, scale_high);
    const Blocks lower = solved(sub_int(mul_int(tv, ss), mul_int(sv, st)), scale_low, scale_high);
    const Mask usable = both(solvable, greater_int(upper, lower));
    const Fitted next = fitted(g, pick(usable, upper, best.trials.upper), pick(usable, lower, best.trials.lower));
    const Mask gains = greater_int(best.trials.error, next.trials.error);
    best.trials.upper = pick(gains, next.trials.upper, best.trials.upper);
    best.trials.lower = pick(gains, next.trials.lower, best.trials.lower);
    best.trials.error = pick(gains, next.trials.error, best.trials.error);
    best.places = pick(gains, next.places, best.places);
    best.places_squared = pick(gains, next.places_squared, best.places_squared);
    best.places_values = pick(gains, next.places_values, best.places_values);
}

// One round of steps for every block: the best of its neighbours where it
// beats the start (the earliest of equals). Returns whether any block moved.
template <int kReach>
SKARVEL_HOT bool step_once(const Group& g, Trials& best)
{
    static constexpr Steps<kReach> kSteps = steps_within<kReach>();
    constexpr int kOrderBits = 5;
    static_assert(Steps<kReach>::kCount < (1 << kOrderBits));
    // The neighbours' ranges differ from the start's by -2 x kReach to
    // 2 x kReach: their place scales are looked up once each.
    Blocks scales[4 * kReach + 1];
    const Blocks range = sub_int(best.upper, best.lower);
    for (int d = 0; d <= 4 * kReach; ++d) {
        scales[d] = place_scales(add_int(range, splat_int(d - 2 * kReach)));
    }
    Blocks least = shift_left<kOrderBits>(best.error);
    for (int t = 1; t <= Steps<kReach>::kCount; ++t) {
        const Blocks upper = add_int(best.upper, splat_int(kSteps.upper[t]));
        const Blocks lower = add_int(best.lower, splat_int(kSteps.lower[t]));
        const Mask usable = both(both(greater_int(splat_int(256), upper), greater_int(lower, splat_int(-1))),
                                 greater_int(upper, lower));
        const Blocks scale = scales[kSteps.upper[t] - kSteps.lower[t] + 2 * kReach];
        const Blocks key = or_int(shift_left<kOrderBits>(errors(g, upper, lower, scale)), splat_int(t));
        least = pick(usable, min_int(least, key), least);
    }
    const Blocks winner = and_int(least, splat_int((1 << kOrderBits) - 1));
    best.upper = add_int(best.upper, gather_int(kSteps.upper, winner));
    best.lower = add_int(best.lower, gather_int(kSteps.lower, winner));
    best.error = shift_right<kOrderBits>(least);
    return any(nonzero(winner));
}

template <int kReach>
void refine_by_steps(const Group& g, int rounds, Trials& best)
{
    for (int round = 0; round < rounds && step_once<kReach>(g, best); ++round) {
    }
}

// Each value's code: place 0 is the lower endpoint (code 1), place 7 the
// upper (code 0), place p between them code 8 - p.
void codes_of(const Group& g, const Trials& best, uint64_t* bits)
{
    Blocks first_half = zero_int();  // values 0-7
    Blocks second_half = zero_int(); // values 8-15
    const Shorts seven = splat_short(7);
    const Shorts two = splat_short(2);
    const Shorts one = splat_short(1);
    for_each_pair(g, best.upper, best.lower, [&](int j, const Nearest<Shorts>& n) {
        const Shorts reversed = (splat_short(8) - n.places) & seven;
        const Shorts code = pick_less(reversed, two, reversed ^ one, reversed);
        first_half = or_int(first_half, shift_left(and_int(code.v, splat_int(0xFFFF)), 3 * j));
        second_half = or_int(second_half, shift_left(shift_right<16>(code.v), 3 * j));
    });
    alignas(64) int32_t first[kBlocks];
    alignas(64) int32_t second[kBlocks];
    store_unaligned(first, first_half);
    store_unaligned(second, second_half);
    for (int k = 0; k < kBlocks; ++k) {
        bits[k] = static_cast<uint32_t>(first[k]) | static_cast<uint64_t>(static_cast<uint32_t>(second[k])) << 24;
    }
}

} // namespace

void search(const uint8_t* const* values, int count, const Effort& effort, Found* found)
{
    const Group g = load(values, count);
    Fitted best = fitted(g, g.high, g.low);
    for (int round = 0; round < effort.refits; ++round) {
        refit_round(g, best);
    }
    Trials trials = best.trials;
    refine_by_steps<1>(g, effort.step_rounds, trials);
    refine_by_steps<2>(g, effort.wide_step_rounds, trials);
    uint64_t bits[kBlocks];
    codes_of(g, trials, bits);
    alignas(64) int32_t upper[kBlocks], lower[kBlocks], error[kBlocks], low[kBlocks], high[kBlocks], extreme[kBlocks];
    store_unaligned(low, g.low);
    store_unaligned(high, g.high);
    store_unaligned(extreme, g.extreme);
    store_unaligned(upper, trials.upper);
    store_unaligned(lower, trials.lower);
    store_unaligned(error, trials.error);
    for (int k = 0; k < count; ++k) {
        found[k] = {upper[k], lower[k], error[k], bits[k], low[k] == high[k], extreme[k] != 0};
    }
}

} // namespace dxt::SKARVEL_CODEC_VARIANT::interpolated_lanes

#endif
