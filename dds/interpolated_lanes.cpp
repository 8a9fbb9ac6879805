#include "dds/interpolated_lanes.h"

#if defined(__AVX2__)

#include <array>
#include <climits>

#include "dds/interpolated_nearest.h"

// Compiled once for every instruction-set variant (see dxt_variants.h); only
// the AVX2 and AVX-512 ones have anything to compile.
namespace dxt::SKARVEL_DXT_VARIANT::interpolated_lanes {
namespace {

using namespace interpolated_nearest;

// The operations the search is written in, on 32-bit lanes (one per block)
// and on the same registers seen as 16-bit lanes (Wide, two values of a
// block in each 32-bit lane). AVX-512 keeps its comparisons in mask
// registers, AVX2 in whole lanes.
#if defined(__AVX512BW__)
using Blocks = __m512i;
using Mask = __mmask16;
using Doubles = __m512d; // half the blocks

inline Blocks splat32(int x)
{
    return _mm512_set1_epi32(x);
}
inline Blocks add32(Blocks a, Blocks b)
{
    return _mm512_add_epi32(a, b);
}
inline Blocks sub32(Blocks a, Blocks b)
{
    return _mm512_sub_epi32(a, b);
}
inline Blocks mul32(Blocks a, Blocks b)
{
    return _mm512_mullo_epi32(a, b);
}
inline Blocks min32(Blocks a, Blocks b)
{
    return _mm512_min_epi32(a, b);
}
inline Blocks max32(Blocks a, Blocks b)
{
    return _mm512_max_epi32(a, b);
}
inline Blocks and32(Blocks a, Blocks b)
{
    return _mm512_and_si512(a, b);
}
inline Blocks or32(Blocks a, Blocks b)
{
    return _mm512_or_si512(a, b);
}
template <int kBits>
inline Blocks shift_left32(Blocks a)
{
    return _mm512_slli_epi32(a, kBits);
}
template <int kBits>
inline Blocks shift_right32(Blocks a)
{
    return _mm512_srli_epi32(a, kBits);
}
inline Blocks shift_left32(Blocks a, int bits)
{
    return _mm512_sll_epi32(a, _mm_cvtsi32_si128(bits));
}
inline Blocks lane_numbers()
{
    return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}
inline Blocks gather32(const int32_t* table, Blocks index)
{
    return _mm512_i32gather_epi32(index, table, 4);
}
inline Mask greater32(Blocks a, Blocks b)
{
    return _mm512_cmpgt_epi32_mask(a, b);
}
inline Mask nonzero32(Blocks a)
{
    return _mm512_test_epi32_mask(a, a);
}
inline Mask both(Mask a, Mask b)
{
    return a & b;
}
inline bool any(Mask m)
{
    return m != 0;
}
// Where `take`, `taken`; else `kept`.
inline Blocks pick(Mask take, Blocks taken, Blocks kept)
{
    return _mm512_mask_blend_epi32(take, kept, taken);
}
inline void store32(int32_t* out, Blocks a)
{
    _mm512_storeu_si512(out, a);
}
// The 16-bit lanes equal to x, as whole lanes.
inline Blocks equal16(Wide a, int x)
{
    return _mm512_movm_epi16(_mm512_cmpeq_epi16_mask(a.v, _mm512_set1_epi16(static_cast<short>(x))));
}
inline Wide min_unsigned16(Wide a, Wide b)
{
    return {_mm512_min_epu16(a.v, b.v)};
}
inline Wide max_unsigned16(Wide a, Wide b)
{
    return {_mm512_max_epu16(a.v, b.v)};
}
// The values of each block's 16 bytes in pairs (j, j + 8), from the pairs
// array of all blocks; see load().
inline Wide pair_of(const uint32_t* pairs, int j)
{
    return {gather32(reinterpret_cast<const int32_t*>(pairs) + j, mul32(lane_numbers(), splat32(8)))};
}
inline Doubles doubles_of_low(Blocks a)
{
    return _mm512_cvtepi32_pd(_mm512_castsi512_si256(a));
}
inline Doubles doubles_of_high(Blocks a)
{
    return _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(a, 1));
}
inline Blocks truncated(Doubles low, Doubles high)
{
    return _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvttpd_epi32(low)), _mm512_cvttpd_epi32(high), 1);
}
inline Doubles splat_double(double x)
{
    return _mm512_set1_pd(x);
}
inline Doubles add_doubles(Doubles a, Doubles b)
{
    return _mm512_add_pd(a, b);
}
inline Doubles mul_doubles(Doubles a, Doubles b)
{
    return _mm512_mul_pd(a, b);
}
inline Doubles div_doubles(Doubles a, Doubles b)
{
    return _mm512_div_pd(a, b);
}
#else
using Blocks = __m256i;
using Mask = __m256i;
using Doubles = __m256d; // half the blocks

inline Blocks splat32(int x)
{
    return _mm256_set1_epi32(x);
}
inline Blocks add32(Blocks a, Blocks b)
{
    return _mm256_add_epi32(a, b);
}
inline Blocks sub32(Blocks a, Blocks b)
{
    return _mm256_sub_epi32(a, b);
}
inline Blocks mul32(Blocks a, Blocks b)
{
    return _mm256_mullo_epi32(a, b);
}
inline Blocks min32(Blocks a, Blocks b)
{
    return _mm256_min_epi32(a, b);
}
inline Blocks max32(Blocks a, Blocks b)
{
    return _mm256_max_epi32(a, b);
}
inline Blocks and32(Blocks a, Blocks b)
{
    return _mm256_and_si256(a, b);
}
inline Blocks or32(Blocks a, Blocks b)
{
    return _mm256_or_si256(a, b);
}
template <int kBits>
inline Blocks shift_left32(Blocks a)
{
    return _mm256_slli_epi32(a, kBits);
}
template <int kBits>
inline Blocks shift_right32(Blocks a)
{
    return _mm256_srli_epi32(a, kBits);
}
inline Blocks shift_left32(Blocks a, int bits)
{
    return _mm256_sll_epi32(a, _mm_cvtsi32_si128(bits));
}
inline Blocks lane_numbers()
{
    return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
}
inline Blocks gather32(const int32_t* table, Blocks index)
{
    return _mm256_i32gather_epi32(table, index, 4);
}
inline Mask greater32(Blocks a, Blocks b)
{
    return _mm256_cmpgt_epi32(a, b);
}
inline Mask nonzero32(Blocks a)
{
    return _mm256_xor_si256(_mm256_cmpeq_epi32(a, _mm256_setzero_si256()), _mm256_set1_epi32(-1));
}
inline Mask both(Mask a, Mask b)
{
    return _mm256_and_si256(a, b);
}
inline bool any(Mask m)
{
    return _mm256_testz_si256(m, m) == 0;
}
inline Blocks pick(Mask take, Blocks taken, Blocks kept)
{
    return _mm256_blendv_epi8(kept, taken, take);
}
inline void store32(int32_t* out, Blocks a)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a);
}
inline Blocks equal16(Wide a, int x)
{
    return _mm256_cmpeq_epi16(a.v, _mm256_set1_epi16(static_cast<short>(x)));
}
inline Wide min_unsigned16(Wide a, Wide b)
{
    return {_mm256_min_epu16(a.v, b.v)};
}
inline Wide max_unsigned16(Wide a, Wide b)
{
    return {_mm256_max_epu16(a.v, b.v)};
}
inline Wide pair_of(const uint32_t* pairs, int j)
{
    return {gather32(reinterpret_cast<const int32_t*>(pairs) + j, mul32(lane_numbers(), splat32(8)))};
}
inline Doubles doubles_of_low(Blocks a)
{
    return _mm256_cvtepi32_pd(_mm256_castsi256_si128(a));
}
inline Doubles doubles_of_high(Blocks a)
{
    return _mm256_cvtepi32_pd(_mm256_extracti128_si256(a, 1));
}
inline Blocks truncated(Doubles low, Doubles high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm256_cvttpd_epi32(low)), _mm256_cvttpd_epi32(high), 1);
}
inline Doubles splat_double(double x)
{
    return _mm256_set1_pd(x);
}
inline Doubles add_doubles(Doubles a, Doubles b)
{
    return _mm256_add_pd(a, b);
}
inline Doubles mul_doubles(Doubles a, Doubles b)
{
    return _mm256_mul_pd(a, b);
}
inline Doubles div_doubles(Doubles a, Doubles b)
{
    return _mm256_div_pd(a, b);
}
#endif

inline Blocks zero32()
{
    return splat32(0);
}
// The sums of each block's two 16-bit halves of a x b.
inline Blocks pair_dots(Wide a, Wide b)
{
#if defined(__AVX512BW__)
    return _mm512_madd_epi16(a.v, b.v);
#else
    return _mm256_madd_epi16(a.v, b.v);
#endif
}
inline Wide bits_and(Wide a, Wide b)
{
    return {and32(a.v, b.v)};
}
inline Wide bits_xor(Wide a, Wide b)
{
#if defined(__AVX512BW__)
    return {_mm512_xor_si512(a.v, b.v)};
#else
    return {_mm256_xor_si256(a.v, b.v)};
#endif
}
template <int kBits>
inline Wide shift_left16(Wide a)
{
#if defined(__AVX512BW__)
    return {_mm512_slli_epi16(a.v, kBits)};
#else
    return {_mm256_slli_epi16(a.v, kBits)};
#endif
}

// A block's number (0 to 65535) in both 16-bit halves of its lane, beside
// its values.
inline Wide beside_values(Blocks x)
{
#if defined(__AVX512BW__)
    const Blocks low_half_twice = _mm512_set4_epi32(0x0D0C0D0C, 0x09080908, 0x05040504, 0x01000100);
    return {_mm512_shuffle_epi8(x, low_half_twice)};
#else
    const Blocks low_half_twice = _mm256_setr_epi32(0x01000100, 0x05040504, 0x09080908, 0x0D0C0D0C, 0x01000100,
                                                    0x05040504, 0x09080908, 0x0D0C0D0C);
    return {_mm256_shuffle_epi8(x, low_half_twice)};
#endif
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
    return gather32(kPlaceScale32.data(), min32(max32(range, zero32()), splat32(255)));
}

// kBlocks blocks: pair j holds values j and j + 8 of each block, and
// eights[j] the same times 8.
struct Group {
    Wide pairs[8];
    Wide eights[8];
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
    Wide low = splat_wide(255);
    Wide high = splat_wide(0);
    g.sum = zero32();
    g.extreme = zero32();
    for (int j = 0; j < 8; ++j) {
        g.pairs[j] = pair_of(&pairs[0][0], j);
        g.eights[j] = shift_left16<3>(g.pairs[j]);
        low = min_unsigned16(low, g.pairs[j]);
        high = max_unsigned16(high, g.pairs[j]);
        g.sum = add32(g.sum, pair_dots(g.pairs[j], splat_wide(1)));
        g.extreme = or32(g.extreme, or32(equal16(g.pairs[j], 0), equal16(g.pairs[j], 255)));
    }
    const Blocks halves = splat32(0xFFFF);
    g.low = min32(and32(low.v, halves), shift_right32<16>(low.v));
    g.high = max32(and32(high.v, halves), shift_right32<16>(high.v));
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
    const Blocks range = sub32(upper, lower);
    const Wide low = beside_values(lower);
    const Wide span = beside_values(range);
    const Wide span7 = beside_values(mul32(range, splat32(7)));
    const Wide scale = beside_values(place_scales(range));
    const Wide one = splat_wide(1);
    const Wide half = splat_wide(1 << (kPlaceBits - 1));
    const Wide seventh = splat_wide(kRoundedSeventh);
    for (int j = 0; j < 8; ++j) {
        each(j, nearest(g.pairs[j], low, span, span7, scale, one, half, seventh));
    }
}

// The blocks' errors alone, for endpoints whose place scales are at hand.
SKARVEL_HOT Blocks errors(const Group& g, Blocks upper, Blocks lower, Blocks scales)
{
    const Blocks range = sub32(upper, lower);
    const Wide low = beside_values(lower);
    const Wide span = beside_values(range);
    const Wide low8 = beside_values(shift_left32<3>(lower));
    const Wide span8 = beside_values(shift_left32<3>(range));
    const Wide scale = beside_values(scales);
    const Wide six = splat_wide(6);
    const Wide seventh = splat_wide(kRoundedSeventh);
    Blocks total = zero32();
    for (int j = 0; j < 8; ++j) {
        const Wide miss = nearest_miss(g.pairs[j], g.eights[j], low, low8, span, span8, scale, six, seventh);
        total = add32(total, pair_dots(miss, miss));
    }
    return total;
}

SKARVEL_HOT Fitted fitted(const Group& g, Blocks upper, Blocks lower)
{
    // The place sums stay within 16 bits a half (at most 8 x 7 x 255).
    Blocks error = zero32();
    Wide places = splat_wide(0);
    Wide squared = splat_wide(0);
    Wide by_value = splat_wide(0);
    for_each_pair(g, upper, lower, [&](int j, const Nearest<Wide>& n) {
        error = add32(error, pair_dots(n.misses, n.misses));
        places = places + n.places;
        squared = squared + mul_low(n.places, n.places);
        by_value = by_value + mul_low(n.places, g.pairs[j]);
    });
    const Wide ones = splat_wide(1);
    return {{upper, lower, error}, pair_dots(places, ones), pair_dots(squared, ones), pair_dots(by_value, ones)};
}

// x / det x 7, rounded as the one-block search rounds it (in doubles).
SKARVEL_HOT Blocks solved(Blocks numerator, Doubles scale_low, Doubles scale_high)
{
    const Doubles half = splat_double(0.5);
    const Blocks both_halves = truncated(add_doubles(mul_doubles(doubles_of_low(numerator), scale_low), half),
                                         add_doubles(mul_doubles(doubles_of_high(numerator), scale_high), half));
    return min32(max32(both_halves, zero32()), splat32(255));
}

// A least-squares refit of every block, kept where it gains (the upper
// endpoint weighs place / 7, the lower the rest).
SKARVEL_HOT void refit_round(const Group& g, Fitted& best)
{
    const Blocks p = best.places;
    const Blocks pp = best.places_squared;
    const Blocks pv = best.places_values;
    const Blocks ss = pp;
    const Blocks st = sub32(mul32(splat32(7), p), pp);
    const Blocks tt = add32(sub32(splat32(16 * 49), mul32(splat32(14), p)), pp);
    const Blocks sv = pv;
    const Blocks tv = sub32(mul32(splat32(7), g.sum), pv);
    const Blocks det = sub32(mul32(ss, tt), mul32(st, st));
    const Mask solvable = nonzero32(det);
    const Blocks divisor = pick(solvable, det, splat32(1));
    const Doubles seven = splat_double(7.0);
    const Doubles scale_low = div_doubles(seven, doubles_of_low(divisor));
    const Doubles scale_high = div_doubles(seven, doubles_of_high(divisor));
    const Blocks upper = solved(sub32(mul32(sv, tt), mul32(tv, st)), scale_low, scale_high);
    const Blocks lower = solved(sub32(mul32(tv, ss), mul32(sv, st)), scale_low, scale_high);
    const Mask usable = both(solvable, greater32(upper, lower));
    const Fitted next = fitted(g, pick(usable, upper, best.trials.upper), pick(usable, lower, best.trials.lower));
    const Mask gains = greater32(best.trials.error, next.trials.error);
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
    const Blocks range = sub32(best.upper, best.lower);
    for (int d = 0; d <= 4 * kReach; ++d) {
        scales[d] = place_scales(add32(range, splat32(d - 2 * kReach)));
    }
    Blocks least = shift_left32<kOrderBits>(best.error);
    for (int t = 1; t <= Steps<kReach>::kCount; ++t) {
        const Blocks upper = add32(best.upper, splat32(kSteps.upper[t]));
        const Blocks lower = add32(best.lower, splat32(kSteps.lower[t]));
        const Mask usable =
            both(both(greater32(splat32(256), upper), greater32(lower, splat32(-1))), greater32(upper, lower));
        const Blocks scale = scales[kSteps.upper[t] - kSteps.lower[t] + 2 * kReach];
        const Blocks key = or32(shift_left32<kOrderBits>(errors(g, upper, lower, scale)), splat32(t));
        least = pick(usable, min32(least, key), least);
    }
    const Blocks winner = and32(least, splat32((1 << kOrderBits) - 1));
    best.upper = add32(best.upper, gather32(kSteps.upper, winner));
    best.lower = add32(best.lower, gather32(kSteps.lower, winner));
    best.error = shift_right32<kOrderBits>(least);
    return any(nonzero32(winner));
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
    Blocks first_half = zero32();  // values 0-7
    Blocks second_half = zero32(); // values 8-15
    const Wide seven = splat_wide(7);
    const Wide two = splat_wide(2);
    const Wide one = splat_wide(1);
    for_each_pair(g, best.upper, best.lower, [&](int j, const Nearest<Wide>& n) {
        const Wide reversed = bits_and(splat_wide(8) - n.places, seven);
        const Wide code = pick_less(reversed, two, bits_xor(reversed, one), reversed);
        first_half = or32(first_half, shift_left32(and32(code.v, splat32(0xFFFF)), 3 * j));
        second_half = or32(second_half, shift_left32(shift_right32<16>(code.v), 3 * j));
    });
    alignas(64) int32_t first[kBlocks];
    alignas(64) int32_t second[kBlocks];
    store32(first, first_half);
    store32(second, second_half);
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
    store32(low, g.low);
    store32(high, g.high);
    store32(extreme, g.extreme);
    store32(upper, trials.upper);
    store32(lower, trials.lower);
    store32(error, trials.error);
    for (int k = 0; k < count; ++k) {
        found[k] = {upper[k], lower[k], error[k], bits[k], low[k] == high[k], extreme[k] != 0};
    }
}

} // namespace dxt::SKARVEL_DXT_VARIANT::interpolated_lanes

#endif
