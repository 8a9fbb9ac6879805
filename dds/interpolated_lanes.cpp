#include "dds/interpolated_lanes.h"

#if defined(__AVX512BW__)

#include <array>
#include <climits>

#include "dds/interpolated_nearest.h"

// Compiled once for every instruction-set variant (see dxt_variants.h); only
// the AVX-512 one has anything to compile.
namespace dxt::SKARVEL_DXT_VARIANT::interpolated_lanes {
namespace {

using namespace interpolated_nearest;

// 32-bit lanes, one per block.
using Blocks = __m512i;

Blocks splat32(int x)
{
    return _mm512_set1_epi32(x);
}

// A block's number (0 to 65535) in both 16-bit halves of its lane, beside
// its values.
Wide beside_values(Blocks x)
{
    const __m512i low_half_twice = _mm512_set4_epi32(0x0D0C0D0C, 0x09080908, 0x05040504, 0x01000100);
    return {_mm512_shuffle_epi8(x, low_half_twice)};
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
    const Blocks within = _mm512_min_epi32(_mm512_max_epi32(range, _mm512_setzero_si512()), splat32(255));
    return _mm512_i32gather_epi32(within, kPlaceScale32.data(), 4);
}

// Sixteen blocks: pair j holds values j and j + 8 of each block, and
// eights[j] the same times 8.
struct Group {
    Wide pairs[8];
    __m512i eights[8];
    Blocks sum;
    Blocks low;
    Blocks high;
    uint32_t extreme; // bits 2k and 2k + 1 for block k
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
    const Blocks rows =
        _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), splat32(8));
    __m512i low = _mm512_set1_epi16(255);
    __m512i high = _mm512_setzero_si512();
    Blocks sum = _mm512_setzero_si512();
    g.extreme = 0;
    for (int j = 0; j < 8; ++j) {
        g.pairs[j].v = _mm512_i32gather_epi32(_mm512_add_epi32(rows, splat32(j)), &pairs[0][0], 4);
        g.eights[j] = _mm512_slli_epi16(g.pairs[j].v, 3);
        low = _mm512_min_epu16(low, g.pairs[j].v);
        high = _mm512_max_epu16(high, g.pairs[j].v);
        sum = _mm512_add_epi32(sum, _mm512_madd_epi16(g.pairs[j].v, _mm512_set1_epi16(1)));
        g.extreme |= _mm512_cmpeq_epi16_mask(g.pairs[j].v, _mm512_setzero_si512()) |
                     _mm512_cmpeq_epi16_mask(g.pairs[j].v, _mm512_set1_epi16(255));
    }
    const Blocks halves = splat32(0xFFFF);
    g.low = _mm512_min_epi32(_mm512_and_si512(low, halves), _mm512_srli_epi32(low, 16));
    g.high = _mm512_max_epi32(_mm512_and_si512(high, halves), _mm512_srli_epi32(high, 16));
    g.sum = sum;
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

struct Constants {
    Wide one = splat_wide(1);
    Wide half = splat_wide(1 << (kPlaceBits - 1));
    Wide seventh = splat_wide(kSeventh);
};

template <class Each>
SKARVEL_HOT void for_each_pair(const Group& g, Blocks upper, Blocks lower, Each each)
{
    const Constants c;
    const Blocks range = _mm512_sub_epi32(upper, lower);
    const Wide low = beside_values(lower);
    const Wide span = beside_values(range);
    const Wide span7 = beside_values(_mm512_mullo_epi32(range, splat32(7)));
    const Wide scale = beside_values(place_scales(range));
    for (int j = 0; j < 8; ++j) {
        each(j, nearest(g.pairs[j], low, span, span7, scale, c.one, c.half, c.seventh));
    }
}

// The blocks' errors alone, for endpoints whose place scales are at hand.
// The place is found from offset x 8 x scale / 2^16, rounded down and kept
// below 7, and the nearer of it and the place above taken: the same
// distance to the nearest entry as the rounded place gives (checked for
// every range and offset), with two instructions fewer a pair.
SKARVEL_HOT Blocks errors(const Group& g, Blocks upper, Blocks lower, Blocks scales)
{
    const Blocks range = _mm512_sub_epi32(upper, lower);
    const __m512i low = beside_values(lower).v;
    const __m512i span = beside_values(range).v;
    const __m512i low8 = beside_values(_mm512_slli_epi32(lower, 3)).v;
    const __m512i span8 = beside_values(_mm512_slli_epi32(range, 3)).v;
    const __m512i scale = beside_values(scales).v;
    const __m512i six = _mm512_set1_epi16(6);
    const __m512i seventh = _mm512_set1_epi16(kSeventh);
    Blocks total = _mm512_setzero_si512();
    for (int j = 0; j < 8; ++j) {
        const __m512i from_low = _mm512_sub_epi16(g.pairs[j].v, low);
        const __m512i offset8 = _mm512_min_epi16(_mm512_subs_epu16(g.eights[j], low8), span8);
        const __m512i here = _mm512_min_epi16(_mm512_mulhi_epu16(offset8, scale), six);
        const __m512i at_here = _mm512_mullo_epi16(here, span);
        const __m512i miss_here = _mm512_abs_epi16(_mm512_sub_epi16(from_low, _mm512_mulhi_epu16(at_here, seventh)));
        const __m512i miss_above =
            _mm512_abs_epi16(_mm512_sub_epi16(from_low, _mm512_mulhi_epu16(_mm512_add_epi16(at_here, span), seventh)));
        const __m512i miss = _mm512_min_epi16(miss_here, miss_above);
        total = _mm512_add_epi32(total, _mm512_madd_epi16(miss, miss));
    }
    return total;
}

SKARVEL_HOT Fitted fitted(const Group& g, Blocks upper, Blocks lower)
{
    // The place sums stay within 16 bits a half (at most 8 x 7 x 255).
    Blocks error = _mm512_setzero_si512();
    __m512i places = _mm512_setzero_si512();
    __m512i squared = _mm512_setzero_si512();
    __m512i by_value = _mm512_setzero_si512();
    for_each_pair(g, upper, lower, [&](int j, const Nearest<Wide>& n) {
        error = _mm512_add_epi32(error, _mm512_madd_epi16(n.misses.v, n.misses.v));
        places = _mm512_add_epi16(places, n.places.v);
        squared = _mm512_add_epi16(squared, _mm512_mullo_epi16(n.places.v, n.places.v));
        by_value = _mm512_add_epi16(by_value, _mm512_mullo_epi16(n.places.v, g.pairs[j].v));
    });
    const __m512i ones = _mm512_set1_epi16(1);
    return {{upper, lower, error},
            _mm512_madd_epi16(places, ones),
            _mm512_madd_epi16(squared, ones),
            _mm512_madd_epi16(by_value, ones)};
}

SKARVEL_HOT Blocks pick(__mmask16 take, Blocks taken, Blocks kept)
{
    return _mm512_mask_blend_epi32(take, kept, taken);
}

// x / det x 7, rounded as the one-block search rounds it (in doubles).
SKARVEL_HOT Blocks solved(Blocks numerator, __m512d scale_low, __m512d scale_high)
{
    const __m512d half = _mm512_set1_pd(0.5);
    const __m256i low = _mm512_cvttpd_epi32(
        _mm512_add_pd(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(numerator)), scale_low), half));
    const __m256i high = _mm512_cvttpd_epi32(
        _mm512_add_pd(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(numerator, 1)), scale_high), half));
    const Blocks both = _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
    return _mm512_min_epi32(_mm512_max_epi32(both, _mm512_setzero_si512()), splat32(255));
}

// A least-squares refit of every block, kept where it gains (the upper
// endpoint weighs place / 7, the lower the rest).
SKARVEL_HOT void refit_round(const Group& g, Fitted& best)
{
    const Blocks p = best.places;
    const Blocks pp = best.places_squared;
    const Blocks pv = best.places_values;
    const Blocks ss = pp;
    const Blocks st = _mm512_sub_epi32(_mm512_mullo_epi32(splat32(7), p), pp);
    const Blocks tt = _mm512_add_epi32(_mm512_sub_epi32(splat32(16 * 49), _mm512_mullo_epi32(splat32(14), p)), pp);
    const Blocks sv = pv;
    const Blocks tv = _mm512_sub_epi32(_mm512_mullo_epi32(splat32(7), g.sum), pv);
    const Blocks det = _mm512_sub_epi32(_mm512_mullo_epi32(ss, tt), _mm512_mullo_epi32(st, st));
    const __mmask16 solvable = _mm512_test_epi32_mask(det, det);
    const Blocks divisor = pick(solvable, det, splat32(1));
    const __m512d seven = _mm512_set1_pd(7.0);
    const __m512d scale_low = _mm512_div_pd(seven, _mm512_cvtepi32_pd(_mm512_castsi512_si256(divisor)));
    const __m512d scale_high = _mm512_div_pd(seven, _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(divisor, 1)));
    const Blocks upper =
        solved(_mm512_sub_epi32(_mm512_mullo_epi32(sv, tt), _mm512_mullo_epi32(tv, st)), scale_low, scale_high);
    const Blocks lower =
        solved(_mm512_sub_epi32(_mm512_mullo_epi32(tv, ss), _mm512_mullo_epi32(sv, st)), scale_low, scale_high);
    const __mmask16 usable = solvable & _mm512_cmpgt_epi32_mask(upper, lower);
    const Fitted next = fitted(g, pick(usable, upper, best.trials.upper), pick(usable, lower, best.trials.lower));
    const __mmask16 gains = _mm512_cmplt_epi32_mask(next.trials.error, best.trials.error);
    best.trials.upper = pick(gains, next.trials.upper, best.trials.upper);
    best.trials.lower = pick(gains, next.trials.lower, best.trials.lower);
    best.trials.error = pick(gains, next.trials.error, best.trials.error);
    best.places = pick(gains, next.places, best.places);
    best.places_squared = pick(gains, next.places_squared, best.places_squared);
    best.places_values = pick(gains, next.places_values, best.places_values);
}

// The neighbours of a pair of endpoints, each end moved up to `kReach`
// steps either way or kept, in the one-block search's order; entry 0 is the
// start itself.
template <int kReach>
struct Steps {
    static constexpr int kCount = (2 * kReach + 1) * (2 * kReach + 1) - 1;
    int32_t upper[32];
    int32_t lower[32];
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

// One round of steps for every block: the best of its neighbours where it
// beats the start (the earliest of equals). Returns the blocks that moved.
template <int kReach>
SKARVEL_HOT __mmask16 step_once(const Group& g, Trials& best)
{
    static constexpr Steps<kReach> kSteps = steps_within<kReach>();
    constexpr int kOrderBits = 5;
    static_assert(Steps<kReach>::kCount < (1 << kOrderBits));
    // The neighbours' ranges differ from the start's by -2 x kReach to
    // 2 x kReach: their place scales are looked up once each.
    Blocks scales[4 * kReach + 1];
    const Blocks range = _mm512_sub_epi32(best.upper, best.lower);
    for (int d = 0; d <= 4 * kReach; ++d) {
        scales[d] = place_scales(_mm512_add_epi32(range, splat32(d - 2 * kReach)));
    }
    Blocks least = _mm512_slli_epi32(best.error, kOrderBits);
    for (int t = 1; t <= Steps<kReach>::kCount; ++t) {
        const Blocks upper = _mm512_add_epi32(best.upper, splat32(kSteps.upper[t]));
        const Blocks lower = _mm512_add_epi32(best.lower, splat32(kSteps.lower[t]));
        const __mmask16 usable = _mm512_cmple_epi32_mask(upper, splat32(255)) &
                                 _mm512_cmpge_epi32_mask(lower, _mm512_setzero_si512()) &
                                 _mm512_cmpgt_epi32_mask(upper, lower);
        const Blocks scale = scales[kSteps.upper[t] - kSteps.lower[t] + 2 * kReach];
        const Blocks key = _mm512_or_si512(_mm512_slli_epi32(errors(g, upper, lower, scale), kOrderBits), splat32(t));
        least = _mm512_mask_min_epi32(least, usable, least, key);
    }
    const Blocks winner = _mm512_and_si512(least, splat32((1 << kOrderBits) - 1));
    const Blocks upper_steps = _mm512_loadu_si512(kSteps.upper);
    const Blocks lower_steps = _mm512_loadu_si512(kSteps.lower);
    const Blocks upper_steps_high = _mm512_loadu_si512(kSteps.upper + 16);
    const Blocks lower_steps_high = _mm512_loadu_si512(kSteps.lower + 16);
    best.upper = _mm512_add_epi32(best.upper, _mm512_permutex2var_epi32(upper_steps, winner, upper_steps_high));
    best.lower = _mm512_add_epi32(best.lower, _mm512_permutex2var_epi32(lower_steps, winner, lower_steps_high));
    best.error = _mm512_srli_epi32(least, kOrderBits);
    return _mm512_test_epi32_mask(winner, winner);
}

template <int kReach>
void refine_by_steps(const Group& g, int rounds, Trials& best)
{
    for (int round = 0; round < rounds; ++round) {
        if (step_once<kReach>(g, best) == 0) {
            return;
        }
    }
}

// Each value's code: place 0 is the lower endpoint (code 1), place 7 the
// upper (code 0), place p between them code 8 - p.
void codes_of(const Group& g, const Trials& best, uint64_t* bits)
{
    Blocks first_half = _mm512_setzero_si512();  // values 0-7
    Blocks second_half = _mm512_setzero_si512(); // values 8-15
    const __m512i seven = _mm512_set1_epi16(7);
    const __m512i two = _mm512_set1_epi16(2);
    const __m512i one = _mm512_set1_epi16(1);
    for_each_pair(g, best.upper, best.lower, [&](int j, const Nearest<Wide>& n) {
        const __m512i reversed = _mm512_and_si512(_mm512_sub_epi16(_mm512_set1_epi16(8), n.places.v), seven);
        const __m512i swapped =
            _mm512_mask_blend_epi16(_mm512_cmplt_epu16_mask(reversed, two), reversed, _mm512_xor_si512(reversed, one));
        first_half = _mm512_or_si512(first_half, _mm512_slli_epi32(_mm512_and_si512(swapped, splat32(0xFFFF)), 3 * j));
        second_half = _mm512_or_si512(second_half, _mm512_slli_epi32(_mm512_srli_epi32(swapped, 16), 3 * j));
    });
    alignas(64) uint32_t first[kBlocks];
    alignas(64) uint32_t second[kBlocks];
    _mm512_store_si512(first, first_half);
    _mm512_store_si512(second, second_half);
    for (int k = 0; k < kBlocks; ++k) {
        bits[k] = first[k] | static_cast<uint64_t>(second[k]) << 24;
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
    alignas(64) int32_t upper[kBlocks], lower[kBlocks], error[kBlocks], low[kBlocks], high[kBlocks];
    _mm512_store_si512(low, g.low);
    _mm512_store_si512(high, g.high);
    _mm512_store_si512(upper, trials.upper);
    _mm512_store_si512(lower, trials.lower);
    _mm512_store_si512(error, trials.error);
    for (int k = 0; k < count; ++k) {
        found[k] = {upper[k], lower[k], error[k], bits[k], low[k] == high[k], ((g.extreme >> (2 * k)) & 3) != 0};
    }
}

} // namespace dxt::SKARVEL_DXT_VARIANT::interpolated_lanes

#endif
