// The endpoint search of the interpolated block (BC4, DXT5 alpha):
// least-squares refits and steps of the endpoints from the range's ends. With
// AVX2 or AVX-512 it runs many blocks at once (interpolated_lanes.cpp);
// otherwise a block at a time, its 16 values as 16-bit lanes of two SSE2
// registers, several blocks' refits side by side.
#include "lib/codecs/bc4_5/bc4_palette.h"
#include "lib/codecs/bc1_3/dxt_variants.h"
#include "lib/codecs/bc4_5/interpolated_block.h"
#include "lib/codecs/bc4_5/interpolated_lanes.h"

#include <algorithm>
#include <array>
#include <climits>

#include "lib/base/dxt_simd.h"
#include "lib/codecs/bc4_5/interpolated_nearest.h"

#if !defined(__AVX2__)
namespace lane_vector {
inline namespace SKARVEL_ISA_NAMESPACE {
// Without a rounding high product: x + 3, then x / 7 rounded down. In the
// layer's namespace, where nearest() finds it through its lanes' type.
inline Shorts sevenths_rounded(Shorts x, Shorts seventh)
{
    return mul_high(x + splat_short(3), seventh);
}
} // namespace SKARVEL_ISA_NAMESPACE
} // namespace lane_vector
#endif

// Compiled once for every instruction-set variant (see instruction_set.h).
namespace dxt::SKARVEL_CODEC_VARIANT {
namespace {

using namespace interpolated_nearest;

using interpolated_lanes::Effort;

Effort effort_of(DdsEncodeMode mode)
{
    switch (mode) {
    case DdsEncodeMode::kDdsFast: return {1, 0, 0};
    case DdsEncodeMode::kDdsBest: return {3, 16, 16};
    default: return {2, 2, 0};
    }
}

void write(int first, int second, uint64_t bits, uint8_t* out)
{
    out[0] = static_cast<uint8_t>(first);
    out[1] = static_cast<uint8_t>(second);
    for (int k = 0; k < 6; ++k) {
        out[2 + k] = static_cast<uint8_t>(bits >> (8 * k));
    }
}

// The six-value mode, whose palette holds 0 and 255 exactly, spanning the
// other values: codes by a plain nearest-entry search, as it is seldom tried.
struct SixValueFit {
    int first = 0;
    int second = 0;
    int error = 0;
    uint64_t bits = 0;
};

SixValueFit six_value_fit(const uint8_t* values)
{
    SixValueFit fit;
    int low = 255;
    int high = 0;
    for (int i = 0; i < 16; ++i) {
        if (values[i] != 0 && values[i] != 255) {
            low = std::min<int>(low, values[i]);
            high = std::max<int>(high, values[i]);
        }
    }
    if (low > high) {
        low = high = 0;
    }
    fit.first = low;
    fit.second = high;
    const bc4::Palette entries = bc4::unsigned_palette(static_cast<uint8_t>(low), static_cast<uint8_t>(high));
    for (int i = 0; i < 16; ++i) {
        int nearest = INT_MAX;
        int code = 0;
        for (int c = 0; c < 8; ++c) {
            const int d = values[i] - entries.value[c];
            if (d * d < nearest) {
                nearest = d * d;
                code = c;
            }
        }
        fit.error += nearest;
        fit.bits |= static_cast<uint64_t>(code) << (3 * i);
    }
    return fit;
}

// The six-value mode where it is nearer: tried where 0 or 255 occur, which
// it has exactly, and by the best effort everywhere. Where it writes the
// block, `error` becomes its error.
SKARVEL_HOT bool wrote_six_value_fit(const uint8_t* values, int* error, bool try_it, uint8_t* out)
{
    if (*error == 0 || !try_it) {
        return false;
    }
    const SixValueFit six = six_value_fit(values);
    if (six.error >= *error) {
        return false;
    }
    write(six.first, six.second, six.bits, out);
    *error = six.error;
    return true;
}

void report(int* errors, int k, int error)
{
    if (errors != nullptr) {
        errors[k] = error;
    }
}

#if !defined(__AVX2__)
// The search one block at a time, where the registers are too narrow to
// take many blocks side by side.

using namespace lane_vector;

struct Block {
    Shorts values; // one lane per value
    int sum = 0;   // of the 16 values
    int low = 0;
    int high = 0;
};

// One pair of endpoints of the eight-value mode (upper > lower), tried.
struct Trial {
    int upper = 0;
    int lower = 0;
    int error = INT_MAX;
};

SKARVEL_HOT Nearest<Shorts> place(const Block& b, int upper, int lower)
{
    const int range = upper - lower;
    return nearest(b.values, splat_short(lower), splat_short(range), splat_short(7 * range),
                   splat_short(kPlaceScale[range]), splat_short(1), splat_short(1 << (kPlaceBits - 1)),
                   splat_short(kSeventh));
}

// One round of steps: the best of the neighbours where it beats the start
// (the earliest of equals), or false.
template <int kReach>
SKARVEL_HOT bool step_once(const Block& b, Trial& best)
{
    static constexpr Steps<kReach> kSteps = steps_within<kReach>();
    constexpr int kCount = Steps<kReach>::kCount;
    uint16_t lowers[kCount];
    uint16_t ranges[kCount];
    uint16_t scales[kCount];
    bool usable[kCount];
    for (int t = 0; t < kCount; ++t) {
        const int upper = best.upper + kSteps.upper[t + 1];
        const int lower = best.lower + kSteps.lower[t + 1];
        usable[t] = upper <= 255 && lower >= 0 && upper > lower;
        // An unusable neighbour is scored as the start, and then passed over.
        lowers[t] = static_cast<uint16_t>(usable[t] ? lower : best.lower);
        ranges[t] = static_cast<uint16_t>(usable[t] ? upper - lower : best.upper - best.lower);
        scales[t] = kPlaceScale[ranges[t]];
    }
    int errors[kCount];
    for (int t = 0; t < kCount; ++t) {
        const Shorts misses =
            nearest(b.values, splat_short(lowers[t]), splat_short(ranges[t]), splat_short(7 * ranges[t]),
                    splat_short(scales[t]), splat_short(1), splat_short(1 << (kPlaceBits - 1)), splat_short(kSeventh))
                .misses;
        errors[t] = dot(misses, misses);
    }
    // Compared as error x 32 + order, with no branch to guess.
    constexpr int kOrderBits = 5;
    static_assert(kCount < (1 << kOrderBits));
    int least = best.error << kOrderBits;
    for (int t = 0; t < kCount; ++t) {
        least = std::min(least, usable[t] ? (errors[t] << kOrderBits) | (t + 1) : INT_MAX);
    }
    const int winner = least & ((1 << kOrderBits) - 1);
    if (winner == 0) {
        return false;
    }
    best = {best.upper + kSteps.upper[winner], best.lower + kSteps.lower[winner], least >> kOrderBits};
    return true;
}

// Rounds of steps while they gain, up to `rounds`.
template <int kReach>
void refine_by_steps(const Block& b, int rounds, Trial& best)
{
    for (int round = 0; round < rounds && best.error > 0; ++round) {
        if (!step_once<kReach>(b, best)) {
            return;
        }
    }
}

// A trial with the sums a least-squares refit of it needs: of the places its
// values take, of their squares and of place x value.
struct Fitted {
    Trial trial;
    int places = 0;
    int places_squared = 0;
    int places_values = 0;
};

SKARVEL_HOT Fitted fitted(const Block& b, int upper, int lower)
{
    const Nearest<Shorts> n = place(b, upper, lower);
    int sums[4];
    dots(n.misses, n.misses, n.places, splat_short(1), n.places, n.places, n.places, b.values, sums);
    return {{upper, lower, sums[0]}, sums[1], sums[2], sums[3]};
}

// Least-squares endpoints for the places the fit gives its values (the
// upper endpoint weighs place / 7, the lower the rest); false where they
// collapse or swap.
SKARVEL_HOT bool refit(const Block& b, const Fitted& fit, int* upper, int* lower)
{
    const int p = fit.places;
    const int pp = fit.places_squared;
    const int pv = fit.places_values;
    const int ss = pp;
    const int st = 7 * p - pp;
    const int tt = 16 * 49 - 14 * p + pp;
    const int sv = pv;
    const int tv = 7 * b.sum - pv;
    const int64_t det = static_cast<int64_t>(ss) * tt - static_cast<int64_t>(st) * st;
    // The weights are in sevenths, so the solution scales by 7.
    const double scale = 7.0 / static_cast<double>(det != 0 ? det : 1);
    const double u = (double(sv) * tt - double(tv) * st) * scale;
    const double l = (double(tv) * ss - double(sv) * st) * scale;
    *upper = std::clamp(static_cast<int>(u + 0.5), 0, 255);
    *lower = std::clamp(static_cast<int>(l + 0.5), 0, 255);
    return det != 0 && *upper > *lower;
}

// A least-squares refit, kept where it gains. One that does not gain
// repeats itself, so the rounds run on without a test: they then have no
// branch for the processor to guess wrong.
SKARVEL_HOT void refit_round(const Block& b, Fitted& best)
{
    int upper = 0;
    int lower = 0;
    const bool usable = refit(b, best, &upper, &lower);
    const Fitted next = fitted(b, usable ? upper : best.trial.upper, usable ? lower : best.trial.lower);
    const bool gains = next.trial.error < best.trial.error;
    best.trial.upper = gains ? next.trial.upper : best.trial.upper;
    best.trial.lower = gains ? next.trial.lower : best.trial.lower;
    best.trial.error = gains ? next.trial.error : best.trial.error;
    best.places = gains ? next.places : best.places;
    best.places_squared = gains ? next.places_squared : best.places_squared;
    best.places_values = gains ? next.places_values : best.places_values;
}

// Eight 3-bit codes, one in each byte of `x`, packed into 24 bits.
uint64_t pack_codes(uint64_t x)
{
    x = (x | (x >> 5)) & 0x003F003F003F003Full;
    x = (x | (x >> 10)) & 0x00000FFF00000FFFull;
    return (x | (x >> 20)) & 0xFFFFFFull;
}

SKARVEL_HOT uint64_t code_bits(const Block& b, const Trial& trial)
{
    const __m128i places = narrow_to_bytes(place(b, trial.upper, trial.lower).places);
    // Place 0 is the lower endpoint (code 1), place 7 the upper (code 0),
    // place p between them code 8 - p: (8 - p) & 7 with 0 and 1 swapped.
    const __m128i reversed = _mm_and_si128(_mm_sub_epi8(_mm_set1_epi8(8), places), _mm_set1_epi8(7));
    const __m128i ends = _mm_and_si128(_mm_cmplt_epi8(reversed, _mm_set1_epi8(2)), _mm_set1_epi8(1));
    const __m128i codes = _mm_xor_si128(reversed, ends);
    const auto first = static_cast<uint64_t>(_mm_cvtsi128_si64(codes));
    const auto second = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(codes, codes)));
    return pack_codes(first) | (pack_codes(second) << 24);
}

// The least and greatest of the 16 values, their sum, and whether 0 or 255
// is among them.
struct Summary {
    int low;
    int high;
    int sum;
    bool extreme;
};

SKARVEL_HOT Summary summarise(const uint8_t* values)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
    __m128i low = _mm_min_epu8(v, _mm_srli_si128(v, 8));
    __m128i high = _mm_max_epu8(v, _mm_srli_si128(v, 8));
    low = _mm_min_epu8(low, _mm_srli_si128(low, 4));
    high = _mm_max_epu8(high, _mm_srli_si128(high, 4));
    low = _mm_min_epu8(low, _mm_srli_si128(low, 2));
    high = _mm_max_epu8(high, _mm_srli_si128(high, 2));
    low = _mm_min_epu8(low, _mm_srli_si128(low, 1));
    high = _mm_max_epu8(high, _mm_srli_si128(high, 1));
    const __m128i halves = _mm_sad_epu8(v, _mm_setzero_si128());
    const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), _mm_cmpeq_epi8(v, _mm_set1_epi8(-1)));
    return {_mm_cvtsi128_si32(low) & 0xFF, _mm_cvtsi128_si32(high) & 0xFF,
            _mm_cvtsi128_si32(_mm_add_epi32(halves, _mm_unpackhi_epi64(halves, halves))), _mm_movemask_epi8(ends) != 0};
}

#endif

} // namespace

#if defined(__AVX2__)
// Many blocks at a time, one in each lane of the registers.
void encode_interpolated_blocks(const uint8_t* const* values, int count, DdsEncodeMode mode, uint8_t* const* out,
                                int* errors)
{
    const Effort effort = effort_of(mode);
    for (int first = 0; first < count; first += interpolated_lanes::kBlocks) {
        const int blocks = std::min(count - first, interpolated_lanes::kBlocks);
        interpolated_lanes::Found found[interpolated_lanes::kBlocks];
        interpolated_lanes::search(values + first, blocks, effort, found);
        for (int k = 0; k < blocks; ++k) {
            const interpolated_lanes::Found& f = found[k];
            int error = f.flat ? 0 : f.error;
            if (f.flat) {
                write(f.upper, f.lower, 0, out[first + k]); // every code 0: the first endpoint
            } else if (!wrote_six_value_fit(values[first + k], &error, mode == DdsEncodeMode::kDdsBest || f.extreme,
                                            out[first + k])) {
                write(f.upper, f.lower, f.bits, out[first + k]);
            }
            report(errors, first + k, error);
        }
    }
}
#else
// Several blocks go through the search side by side: the refits are a chain
// of dependent steps each, and the processor works on the chains of
// different blocks at once. Each block's result is the one it gets alone.
void encode_interpolated_blocks(const uint8_t* const* values, int count, DdsEncodeMode mode, uint8_t* const* out,
                                int* errors)
{
    const Effort effort = effort_of(mode);
    Block blocks[interpolated::kMostSideBySide];
    Fitted fits[interpolated::kMostSideBySide];
    bool extreme[interpolated::kMostSideBySide];
    int searched[interpolated::kMostSideBySide];
    int searching = 0;
    for (int k = 0; k < count; ++k) {
        const Summary summary = summarise(values[k]);
        if (summary.low == summary.high) {
            write(summary.high, summary.low, 0, out[k]); // every code 0: the first endpoint
            report(errors, k, 0);
            continue;
        }
        Block& b = blocks[k];
        b.values = widen_bytes(values[k]);
        b.low = summary.low;
        b.high = summary.high;
        b.sum = summary.sum;
        extreme[k] = summary.extreme;
        fits[k] = fitted(b, b.high, b.low);
        if (fits[k].trial.error == 0) {
            write(b.high, b.low, code_bits(b, fits[k].trial), out[k]);
            report(errors, k, 0);
            continue;
        }
        searched[searching++] = k;
    }
    // From the range's ends, refits and endpoint steps as far as the effort
    // goes; the six-value mode where 0 or 255 occur, which it has exactly.
    for (int round = 0; round < effort.refits; ++round) {
        for (int n = 0; n < searching; ++n) {
            refit_round(blocks[searched[n]], fits[searched[n]]);
        }
    }
    for (int n = 0; n < searching; ++n) {
        const int k = searched[n];
        const Block& b = blocks[k];
        Trial best = fits[k].trial;
        refine_by_steps<1>(b, effort.step_rounds, best);
        refine_by_steps<2>(b, effort.wide_step_rounds, best);
        int error = best.error;
        if (!wrote_six_value_fit(values[k], &error, mode == DdsEncodeMode::kDdsBest || extreme[k], out[k])) {
            write(best.upper, best.lower, code_bits(b, best), out[k]);
        }
        report(errors, k, error);
    }
}

#endif

void encode_interpolated_block(const uint8_t* values, DdsEncodeMode mode, uint8_t* out)
{
    encode_interpolated_blocks(&values, 1, mode, &out, nullptr);
}

} // namespace dxt::SKARVEL_CODEC_VARIANT
