#include "lib/codecs/bc1_3/dxt_block.h"
#include "lib/codecs/bc1_3/dxt_variants.h"
#include "lib/codecs/bc1_3/explicit_alpha_block.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

#include "lib/codecs/bc1_3/bc1_palette.h"
#include "lib/base/dxt_simd.h"
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif
#include "lib/base/lane_vector.h"

// This file is compiled once for every instruction-set variant (see
// dxt_variants.h); the public functions of dxt_block.h choose one at run time.
namespace dxt::SKARVEL_CODEC_VARIANT {
namespace {

// Channels in 5:6:5 order: red, green, blue.
constexpr int kChannels = 3;
constexpr int kChannelMax[kChannels] = {31, 63, 31};
constexpr int kChannelShift[kChannels] = {11, 5, 0};
// Offset of each channel inside a blue, green, red, alpha texel.
constexpr int kTexelOffset[kChannels] = {2, 1, 0};

int expand_channel(int channel, int q)
{
    return channel == 1 ? bc1::widen6(q) : bc1::widen5(q);
}

// Colour values are whole numbers below 256, so every sum of squares of a
// block stays exact in a float; the loops over 16 texels vectorise.
struct Texels {
    alignas(16) float x[kChannels][kBlockTexels];
};

struct Endpoints {
    int q0[kChannels];
    int q1[kChannels];
};

Texels load_texels(const uint8_t* bgra)
{
    Texels t;
    const __m128i byte = _mm_set1_epi32(0xFF);
    for (int g = 0; g < 4; ++g) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgra + 16 * g));
        _mm_store_ps(t.x[2] + 4 * g, _mm_cvtepi32_ps(_mm_and_si128(v, byte)));
        _mm_store_ps(t.x[1] + 4 * g, _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 8), byte)));
        _mm_store_ps(t.x[0] + 4 * g, _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 16), byte)));
    }
    return t;
}

uint16_t pack565(const int* q)
{
    return static_cast<uint16_t>((q[0] << kChannelShift[0]) | (q[1] << kChannelShift[1]) | (q[2] << kChannelShift[2]));
}

// Writes the block with the greater colour first (4-colour mode in every
// decoder); equal colours need no codes at all.
void write_colour_block(const Endpoints& e, const uint8_t* codes, uint8_t* out)
{
    uint16_t c0 = pack565(e.q0);
    uint16_t c1 = pack565(e.q1);
    uint8_t swapped[kBlockTexels];
    static constexpr uint8_t kSwapCode[4] = {1, 0, 3, 2};
    for (int i = 0; i < kBlockTexels; ++i) {
        swapped[i] = c0 == c1 ? 0 : c0 < c1 ? kSwapCode[codes[i]] : codes[i];
    }
    if (c0 < c1) {
        std::swap(c0, c1);
    }
    out[0] = static_cast<uint8_t>(c0 & 0xFF);
    out[1] = static_cast<uint8_t>(c0 >> 8);
    out[2] = static_cast<uint8_t>(c1 & 0xFF);
    out[3] = static_cast<uint8_t>(c1 >> 8);
    for (int row = 0; row < 4; ++row) {
        out[4 + row] = static_cast<uint8_t>(swapped[4 * row] | (swapped[4 * row + 1] << 2) |
                                            (swapped[4 * row + 2] << 4) | (swapped[4 * row + 3] << 6));
    }
}

// For each 8-bit value, the pair of quantised endpoints whose two-thirds
// entry comes nearest: a single-colour block is met far better than by
// rounding the colour itself. The entry's squared miss comes with it.
struct SingleColourTable {
    uint8_t first[256];
    uint8_t second[256];
    uint16_t miss[256];
};

SingleColourTable make_single_colour_table(int channel)
{
    SingleColourTable table{};
    const int max = kChannelMax[channel];
    for (int v = 0; v < 256; ++v) {
        int best_error = INT32_MAX;
        int best_spread = INT32_MAX;
        for (int a = 0; a <= max; ++a) {
            for (int b = 0; b <= max; ++b) {
                const int ea = expand_channel(channel, a);
                const int eb = expand_channel(channel, b);
                const int error = std::abs(bc1::third_toward(ea, eb) - v);
                // Among equals, the closest endpoints: decoders that round
                // the thirds differently then still land near v.
                const int spread = std::abs(ea - eb);
                if (error < best_error || (error == best_error && spread < best_spread)) {
                    best_error = error;
                    best_spread = spread;
                    table.first[v] = static_cast<uint8_t>(a);
                    table.second[v] = static_cast<uint8_t>(b);
                    table.miss[v] = static_cast<uint16_t>(error * error);
                }
            }
        }
    }
    return table;
}

const SingleColourTable& single_colour_table(int channel)
{
    static const std::array<SingleColourTable, kChannels> tables = {
        make_single_colour_table(0), make_single_colour_table(1), make_single_colour_table(2)};
    return tables[channel];
}

bool is_single_colour(const uint8_t* bgra)
{
    uint32_t first;
    std::memcpy(&first, bgra, 4);
    // Alpha is coded apart and does not count here.
    first &= 0x00FFFFFFu;
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i reference = _mm_set1_epi32(static_cast<int>(first));
    __m128i differ = _mm_setzero_si128();
    for (int g = 0; g < 4; ++g) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgra + 16 * g));
        differ = _mm_or_si128(differ, _mm_xor_si128(_mm_and_si128(v, colour), reference));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi32(differ, _mm_setzero_si128())) == 0xFFFF;
}

// Every texel on the two-thirds entry (the endpoints' own colour where they
// are equal, which that entry then is too); returns the block's error.
int64_t encode_single_colour(const uint8_t* bgra, uint8_t* out)
{
    Endpoints e{};
    int64_t miss = 0;
    for (int c = 0; c < kChannels; ++c) {
        const SingleColourTable& table = single_colour_table(c);
        e.q0[c] = table.first[bgra[kTexelOffset[c]]];
        e.q1[c] = table.second[bgra[kTexelOffset[c]]];
        miss += table.miss[bgra[kTexelOffset[c]]];
    }
    uint8_t codes[kBlockTexels];
    std::fill(codes, codes + kBlockTexels, uint8_t{2});
    write_colour_block(e, codes, out);
    return miss * kBlockTexels;
}

struct Axis {
    float mean[kChannels];
    float dir[kChannels];
};

// Raw moments of the block's colours: the sums per channel and of the
// products of every two channels. The colours are whole numbers, so these
// are exact in floats and the covariance follows from them.
struct Moments {
    float sum[kChannels];
    float product[6]; // rr rg rb gg gb bb
};

Moments moments_of(const Texels& t)
{
    Moments moments;
    float* sum = moments.sum;
    float* product = moments.product;
    __m128 acc[9];
    for (__m128& a : acc) {
        a = _mm_setzero_ps();
    }
    for (int g = 0; g < 4; ++g) {
        const __m128 r = _mm_load_ps(t.x[0] + 4 * g);
        const __m128 gr = _mm_load_ps(t.x[1] + 4 * g);
        const __m128 b = _mm_load_ps(t.x[2] + 4 * g);
        acc[0] = _mm_add_ps(acc[0], r);
        acc[1] = _mm_add_ps(acc[1], gr);
        acc[2] = _mm_add_ps(acc[2], b);
        acc[3] = _mm_add_ps(acc[3], _mm_mul_ps(r, r));
        acc[4] = _mm_add_ps(acc[4], _mm_mul_ps(r, gr));
        acc[5] = _mm_add_ps(acc[5], _mm_mul_ps(r, b));
        acc[6] = _mm_add_ps(acc[6], _mm_mul_ps(gr, gr));
        acc[7] = _mm_add_ps(acc[7], _mm_mul_ps(gr, b));
        acc[8] = _mm_add_ps(acc[8], _mm_mul_ps(b, b));
    }
    alignas(16) float lanes[9][4];
    for (int n = 0; n < 9; ++n) {
        _mm_store_ps(lanes[n], acc[n]);
    }
    float totals[9];
    for (int n = 0; n < 9; ++n) {
        totals[n] = (lanes[n][0] + lanes[n][1]) + (lanes[n][2] + lanes[n][3]);
    }
    for (int c = 0; c < kChannels; ++c) {
        sum[c] = totals[c];
    }
    for (int n = 0; n < 6; ++n) {
        product[n] = totals[3 + n];
    }
    return moments;
}

// Mean and principal axis of up to four blocks' colours, one per vector
// lane, by power iteration on the covariance matrix: lanes never mix, so each
// block's axis does not depend on its neighbours. Four independent chains of
// divisions keep the processor busy.
void axes_from_moments(const Moments* moments, int count, int iterations, Axis* axes)
{
    if (count == 0) {
        return;
    }
    alignas(16) float in[kChannels + 6][4] = {};
    for (int b = 0; b < 4; ++b) {
        const Moments& m = moments[b < count ? b : 0];
        for (int c = 0; c < kChannels; ++c) {
            in[c][b] = m.sum[c];
        }
        for (int n = 0; n < 6; ++n) {
            in[kChannels + n][b] = m.product[n];
        }
    }
    __m128 sum[kChannels];
    __m128 mean[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        sum[c] = _mm_load_ps(in[c]);
        mean[c] = _mm_div_ps(sum[c], _mm_set1_ps(static_cast<float>(kBlockTexels)));
    }
    auto product = [&](int n) { return _mm_load_ps(in[kChannels + n]); };
    const __m128 rr = _mm_sub_ps(product(0), _mm_mul_ps(sum[0], mean[0]));
    const __m128 rg = _mm_sub_ps(product(1), _mm_mul_ps(sum[0], mean[1]));
    const __m128 rb = _mm_sub_ps(product(2), _mm_mul_ps(sum[0], mean[2]));
    const __m128 gg = _mm_sub_ps(product(3), _mm_mul_ps(sum[1], mean[1]));
    const __m128 gb = _mm_sub_ps(product(4), _mm_mul_ps(sum[1], mean[2]));
    const __m128 bb = _mm_sub_ps(product(5), _mm_mul_ps(sum[2], mean[2]));
    const auto select = [](__m128 mask, __m128 if_set, __m128 if_clear) {
        return _mm_or_ps(_mm_and_ps(mask, if_set), _mm_andnot_ps(mask, if_clear));
    };
    __m128 v[kChannels] = {rr, rg, rb};
    const __m128 green_wider = _mm_cmpgt_ps(gg, rr);
    v[0] = select(green_wider, rg, v[0]);
    v[1] = select(green_wider, gg, v[1]);
    v[2] = select(green_wider, gb, v[2]);
    const __m128 blue_wider = _mm_cmpgt_ps(bb, _mm_max_ps(rr, gg));
    v[0] = select(blue_wider, rb, v[0]);
    v[1] = select(blue_wider, gb, v[1]);
    v[2] = select(blue_wider, bb, v[2]);
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 one = _mm_set1_ps(1.0f);
    // A lane whose vector has died out keeps it, as the single block stops.
    for (int n = 0; n < iterations; ++n) {
        const __m128 w0 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(rr, v[0]), _mm_mul_ps(rg, v[1])), _mm_mul_ps(rb, v[2]));
        const __m128 w1 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(rg, v[0]), _mm_mul_ps(gg, v[1])), _mm_mul_ps(gb, v[2]));
        const __m128 w2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(rb, v[0]), _mm_mul_ps(gb, v[1])), _mm_mul_ps(bb, v[2]));
        const __m128 largest =
            _mm_max_ps(_mm_max_ps(_mm_andnot_ps(sign, w0), _mm_andnot_ps(sign, w1)), _mm_andnot_ps(sign, w2));
        const __m128 live = _mm_cmpge_ps(largest, _mm_set1_ps(1e-12f));
        const __m128 inv = _mm_div_ps(one, select(live, largest, one));
        v[0] = select(live, _mm_mul_ps(w0, inv), v[0]);
        v[1] = select(live, _mm_mul_ps(w1, inv), v[1]);
        v[2] = select(live, _mm_mul_ps(w2, inv), v[2]);
    }
    __m128 norm =
        _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(v[0], v[0]), _mm_mul_ps(v[1], v[1])), _mm_mul_ps(v[2], v[2])));
    const __m128 flat = _mm_cmplt_ps(norm, _mm_set1_ps(1e-12f));
    for (int c = 0; c < kChannels; ++c) {
        v[c] = select(flat, one, v[c]);
    }
    norm = select(flat, _mm_set1_ps(std::sqrt(3.0f)), norm);
    alignas(16) float out[2 * kChannels][4];
    for (int c = 0; c < kChannels; ++c) {
        _mm_store_ps(out[c], mean[c]);
        _mm_store_ps(out[kChannels + c], _mm_div_ps(v[c], norm));
    }
    for (int b = 0; b < count; ++b) {
        for (int c = 0; c < kChannels; ++c) {
            axes[b].mean[c] = out[c][b];
            axes[b].dir[c] = out[kChannels + c][b];
        }
    }
}

void project(const Texels& t, const Axis& axis, float* proj)
{
    for (int i = 0; i < kBlockTexels; ++i) {
        proj[i] = (t.x[0][i] - axis.mean[0]) * axis.dir[0] + (t.x[1][i] - axis.mean[1]) * axis.dir[1] +
                  (t.x[2][i] - axis.mean[2]) * axis.dir[2];
    }
}

// The cluster search: the texels sorted along the axis fall into four runs
// (codes 0, 2, 3, 1 in axis order) at starts i <= j <= k. With the colours
// centred on their mean, the least-squares fit of a partition removes
// gain(i, j, k) x |P_i + P_j + P_k|^2 of the error, P being prefix sums in
// axis order; gain depends on the run lengths alone and is tabled, with k
// padded to 24 (gain 0 outside i <= j <= k <= 16) for 8-wide steps.
constexpr int kPrefix = 24;
constexpr int kStarts = kBlockTexels + 1;

struct GainTable {
    alignas(16) float gain[kStarts * kStarts * kPrefix];
};

GainTable make_gain_table()
{
    GainTable table{};
    for (int i = 0; i < kStarts; ++i) {
        for (int j = i; j < kStarts; ++j) {
            for (int k = j; k < kStarts; ++k) {
                const float c0 = static_cast<float>(i);
                const float c1 = static_cast<float>(j - i);
                const float c2 = static_cast<float>(k - j);
                const float c3 = static_cast<float>(kBlockTexels - k);
                const float aa = c0 + c1 * 4.0f / 9.0f + c2 / 9.0f;
                const float bb = c1 / 9.0f + c2 * 4.0f / 9.0f + c3;
                const float ab = (c1 + c2) * 2.0f / 9.0f;
                const float det = aa * bb - ab * ab;
                // The weighted sum is (P_i + P_j + P_k) / 3, hence the 9.
                table.gain[(i * kStarts + j) * kPrefix + k] = det > 1e-3f ? (aa + bb + 2.0f * ab) / det / 9.0f : 0.0f;
            }
        }
    }
    return table;
}

const GainTable& gain_table()
{
    static const GainTable table = make_gain_table();
    return table;
}

// Texel indices in descending order of their projection; ties keep the
// texel order, so the result never depends on the sort's inner working.
// Each texel's place is the count of texels ahead of it, worked out for
// four texels at a time against every other: no branch to mispredict.
void sort_along_axis(const float* proj, uint8_t* order)
{
    // Projections lie within +-450: 2^20 steps per unit keep them apart and
    // stay inside 31 bits, so the keys are whole numbers compared exactly.
    alignas(16) int32_t keys[kBlockTexels];
    const __m128 scale = _mm_set1_ps(-1048576.0f);
    for (int g = 0; g < kBlockTexels; g += 4) {
        _mm_store_si128(reinterpret_cast<__m128i*>(keys + g),
                        _mm_cvttps_epi32(_mm_mul_ps(_mm_loadu_ps(proj + g), scale)));
    }
    alignas(16) int32_t places[kBlockTexels];
    for (int g = 0; g < kBlockTexels; g += 4) {
        const __m128i own = _mm_load_si128(reinterpret_cast<const __m128i*>(keys + g));
        const __m128i texel = _mm_setr_epi32(g, g + 1, g + 2, g + 3);
        __m128i ahead = _mm_setzero_si128();
        for (int other = 0; other < kBlockTexels; ++other) {
            const __m128i key = _mm_set1_epi32(keys[other]);
            // A texel with a smaller key is ahead; one with an equal key is
            // ahead when it comes first in the block.
            const __m128i smaller = _mm_cmpgt_epi32(own, key);
            const __m128i equal_before =
                _mm_and_si128(_mm_cmpeq_epi32(own, key), _mm_cmpgt_epi32(texel, _mm_set1_epi32(other)));
            ahead = _mm_sub_epi32(ahead, _mm_or_si128(smaller, equal_before));
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(places + g), ahead);
    }
    for (int i = 0; i < kBlockTexels; ++i) {
        order[places[i]] = static_cast<uint8_t>(i);
    }
}

// The quality search over flattened pairs: for a first start i, the
// partitions are the pairs (j, k) with i <= j <= k, which in the list of
// all 153 pairs ordered by j then k form one contiguous tail. Each block
// sums P_j + P_k per pair once; then every start i runs down its tail four
// pairs at a time.
namespace pair_search {

constexpr int kPairs = 153;
constexpr int kPairStride = 160;
constexpr int kPadded = 160;

struct Tables {
    uint8_t pair_j[kPairStride];
    uint8_t pair_k[kPairStride];
    int16_t tail[kStarts]; // first pair with j >= i
    alignas(16) float gain[kStarts * kPairStride];
};

Tables make_tables()
{
    Tables t{};
    const GainTable& g = gain_table();
    int n = 0;
    for (int j = 0; j < kStarts; ++j) {
        t.tail[j] = static_cast<int16_t>(n);
        for (int k = j; k < kStarts; ++k) {
            t.pair_j[n] = static_cast<uint8_t>(j);
            t.pair_k[n] = static_cast<uint8_t>(k);
            ++n;
        }
    }
    for (int i = 0; i < kStarts; ++i) {
        for (int p = t.tail[i]; p < kPairs; ++p) {
            // A partition without texels on one end fits only with that end
            // beyond the block's colours; where another fits as well (two
            // colours fit exactly in many ways), the other is taken.
            const bool open_end = i == 0 || t.pair_k[p] == kBlockTexels;
            t.gain[i * kPairStride + p] =
                g.gain[(i * kStarts + t.pair_j[p]) * kPrefix + t.pair_k[p]] * (open_end ? 0.998f : 1.0f);
        }
    }
    return t;
}

const Tables& tables()
{
    static const Tables t = make_tables();
    return t;
}

// Partitions with large gains, as starts i, j, k, among those whose first
// start i is one of `starts` (bit i set): the pairs fall into 16 groups by
// their place in the list, modulo 16, and each group's leader is found;
// the first winner is the best of all, the others follow by falling gain.
// Writes at most `count` and returns how many. The groups depend on the
// place alone, so every processor variant finds the same winners.
int best_partitions(const float (&prefix)[kChannels][kPrefix], uint32_t starts, int count, int (*winners)[3])
{
    const Tables& tb = tables();
    alignas(64) float pair_sum[kChannels][kPadded];
    for (int c = 0; c < kChannels; ++c) {
        int n = 0;
        for (int j = 0; j < kStarts; ++j) {
#if defined(__AVX2__)
            const __m256 pj = _mm256_set1_ps(prefix[c][j]);
            for (int k = j; k < kStarts; k += 8) {
                // May run past this j's pairs; the next j overwrites them.
                _mm256_storeu_ps(&pair_sum[c][n + k - j], _mm256_add_ps(pj, _mm256_loadu_ps(&prefix[c][k])));
            }
#else
            const __m128 pj = _mm_set1_ps(prefix[c][j]);
            for (int k = j; k < kStarts; k += 4) {
                // May run past this j's pairs; the next j overwrites them.
                _mm_storeu_ps(&pair_sum[c][n + k - j], _mm_add_ps(pj, _mm_loadu_ps(&prefix[c][k])));
            }
#endif
            n += kStarts - j;
        }
        for (int p = kPairs; p < kPadded; ++p) {
            pair_sum[c][p] = 0.0f;
        }
    }
    // The gain of a partition carries its place in the low 12 bits of the
    // float: a plain maximum then keeps value and place together, and gains
    // closer than about 1/2000 of each other count as equal, the lower place
    // winning. Two running maxima take turns, so that each step need not
    // wait for the one before.
    constexpr int kPlaceBits = 12;
    constexpr int kPlaceMask = (1 << kPlaceBits) - 1;
    static_assert(kStarts * kPairStride <= kPlaceMask, "places fit in the low bits");
#if defined(__AVX512F__)
    // Sixteen pairs a step, two running maxima merged at the end: each lane
    // still holds the leader of the pairs whose place is its own modulo 16.
    __m512 best16[2] = {_mm512_setzero_ps(), _mm512_setzero_ps()};
    const __m512i clear_place16 = _mm512_set1_epi32(~kPlaceMask);
    const __m512i lane16 = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (; starts != 0; starts &= starts - 1) {
        const int i = __builtin_ctz(starts);
        const __m512 p0 = _mm512_set1_ps(prefix[0][i]);
        const __m512 p1 = _mm512_set1_ps(prefix[1][i]);
        const __m512 p2 = _mm512_set1_ps(prefix[2][i]);
        const float* gain = tb.gain + i * kPairStride;
        for (int p = tb.tail[i] & ~15; p < kPairs; p += 16) {
            const __m512 s0 = _mm512_add_ps(p0, _mm512_load_ps(&pair_sum[0][p]));
            const __m512 s1 = _mm512_add_ps(p1, _mm512_load_ps(&pair_sum[1][p]));
            const __m512 s2 = _mm512_add_ps(p2, _mm512_load_ps(&pair_sum[2][p]));
            const __m512 norm =
                _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(s0, s0), _mm512_mul_ps(s1, s1)), _mm512_mul_ps(s2, s2));
            const __m512 value = _mm512_mul_ps(norm, _mm512_loadu_ps(gain + p));
            const __m512i place = _mm512_sub_epi32(_mm512_set1_epi32(kPlaceMask - (i * kPairStride + p)), lane16);
            const __m512 keyed = _mm512_castsi512_ps(
                _mm512_or_si512(_mm512_and_si512(_mm512_castps_si512(value), clear_place16), place));
            const int turn = (p >> 4) & 1;
            best16[turn] = _mm512_max_ps(best16[turn], keyed);
        }
    }
    const __m512 merged = _mm512_max_ps(best16[0], best16[1]);
    const __m128 best[4] = {_mm512_extractf32x4_ps(merged, 0), _mm512_extractf32x4_ps(merged, 1),
                            _mm512_extractf32x4_ps(merged, 2), _mm512_extractf32x4_ps(merged, 3)};
#elif defined(__AVX2__)
    // Eight pairs a step: the maximum of the keys does not depend on how
    // they are grouped, so the result is the one four at a time gives.
    __m256 best8[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
    const __m256i clear_place8 = _mm256_set1_epi32(~kPlaceMask);
    const __m256i lane8 = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (; starts != 0; starts &= starts - 1) {
        const int i = __builtin_ctz(starts);
        const __m256 p0 = _mm256_set1_ps(prefix[0][i]);
        const __m256 p1 = _mm256_set1_ps(prefix[1][i]);
        const __m256 p2 = _mm256_set1_ps(prefix[2][i]);
        const float* gain = tb.gain + i * kPairStride;
        auto step = [&](int p, int turn) {
            const __m256 s0 = _mm256_add_ps(p0, _mm256_load_ps(&pair_sum[0][p]));
            const __m256 s1 = _mm256_add_ps(p1, _mm256_load_ps(&pair_sum[1][p]));
            const __m256 s2 = _mm256_add_ps(p2, _mm256_load_ps(&pair_sum[2][p]));
            const __m256 norm =
                _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(s0, s0), _mm256_mul_ps(s1, s1)), _mm256_mul_ps(s2, s2));
            const __m256 value = _mm256_mul_ps(norm, _mm256_loadu_ps(gain + p));
            const __m256i place = _mm256_sub_epi32(_mm256_set1_epi32(kPlaceMask - (i * kPairStride + p)), lane8);
            const __m256 keyed =
                _mm256_castsi256_ps(_mm256_or_si256(_mm256_and_si256(_mm256_castps_si256(value), clear_place8), place));
            best8[turn] = _mm256_max_ps(best8[turn], keyed);
        };
        for (int p = tb.tail[i] & ~7; p < kPairs; p += 8) {
            step(p, (p >> 3) & 1);
        }
    }
    const __m128 best[4] = {_mm256_castps256_ps128(best8[0]), _mm256_extractf128_ps(best8[0], 1),
                            _mm256_castps256_ps128(best8[1]), _mm256_extractf128_ps(best8[1], 1)};
#else
    __m128 best[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    const __m128i clear_place = _mm_set1_epi32(~kPlaceMask);
    const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
    for (; starts != 0; starts &= starts - 1) {
        const int i = __builtin_ctz(starts);
        const __m128 p0 = _mm_set1_ps(prefix[0][i]);
        const __m128 p1 = _mm_set1_ps(prefix[1][i]);
        const __m128 p2 = _mm_set1_ps(prefix[2][i]);
        const float* gain = tb.gain + i * kPairStride;
        auto step = [&](int p, int turn) {
            const __m128 s0 = _mm_add_ps(p0, _mm_load_ps(&pair_sum[0][p]));
            const __m128 s1 = _mm_add_ps(p1, _mm_load_ps(&pair_sum[1][p]));
            const __m128 s2 = _mm_add_ps(p2, _mm_load_ps(&pair_sum[2][p]));
            const __m128 norm = _mm_add_ps(_mm_add_ps(_mm_mul_ps(s0, s0), _mm_mul_ps(s1, s1)), _mm_mul_ps(s2, s2));
            const __m128 value = _mm_mul_ps(norm, _mm_load_ps(gain + p));
            const __m128i place = _mm_sub_epi32(_mm_set1_epi32(kPlaceMask - (i * kPairStride + p)), lane);
            const __m128 keyed =
                _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(_mm_castps_si128(value), clear_place), place));
            best[turn] = _mm_max_ps(best[turn], keyed);
        };
        for (int p = tb.tail[i] & ~3; p < kPairs; p += 4) {
            step(p, (p >> 2) & 3);
        }
    }
#endif
    // Gains are not negative, and such floats order as their bits do.
    alignas(16) int32_t keys[16];
    for (int q = 0; q < 4; ++q) {
        _mm_store_si128(reinterpret_cast<__m128i*>(keys + 4 * q), _mm_castps_si128(best[q]));
    }
    if (count == 1) {
        std::iter_swap(keys, std::max_element(keys, keys + 16));
    } else {
        std::sort(keys, keys + 16, std::greater<int32_t>());
    }
    int found = 0;
    for (int n = 0; n < 16 && found < count; ++n) {
        if (n > 0 && (keys[n] == keys[n - 1] || (keys[n] & ~kPlaceMask) == 0)) {
            continue;
        }
        const int place = kPlaceMask - (keys[n] & kPlaceMask);
        const int i = place / kPairStride;
        const int p = place % kPairStride;
        int* winner = winners[found++];
        // Only a block without any gain could land outside the table: all
        // texels on one code then, which the fit turns into the mean.
        if (i >= kStarts || p >= kPairs || tb.pair_j[p] < i) {
            winner[0] = 0;
            winner[1] = 0;
            winner[2] = kBlockTexels;
            continue;
        }
        winner[0] = i;
        winner[1] = tb.pair_j[p];
        winner[2] = tb.pair_k[p];
    }
    return found;
}

} // namespace pair_search

// Texels sorted along the axis, and per channel the running sums of their
// offsets from the mean in that order: every cluster split the searches
// tries reads its sums from here. Entries past the last texel repeat the
// total. Inlined: the search keeps the sums in registers afterwards.
[[gnu::always_inline]] inline void prefix_sums_along_axis(const Texels& t, const Axis& axis,
                                                          uint8_t order[kBlockTexels], float prefix[kChannels][kPrefix])
{
    float proj[kBlockTexels];
    project(t, axis, proj);
    sort_along_axis(proj, order);
    for (int c = 0; c < kChannels; ++c) {
        prefix[c][0] = 0;
        for (int p = 0; p < kBlockTexels; ++p) {
            prefix[c][p + 1] = prefix[c][p] + (t.x[c][order[p]] - axis.mean[c]);
        }
        for (int p = kStarts; p < kPrefix; ++p) {
            prefix[c][p] = prefix[c][kBlockTexels];
        }
    }
}

// The fast encoder on four blocks at once, one block per vector lane. Every
// step is the same for each lane and lanes never mix, so a block's result
// does not depend on its neighbours; four independent chains of work keep
// the processor busy where a single block would wait on each step.
namespace side_by_side {

using namespace lane_vector;

struct Lanes {
    Floats x[kChannels][kBlockTexels];
    Floats total[kChannels];
    Floats length2[kBlockTexels]; // squared length of each colour
};

struct Sums {
    Floats count[4];
    Floats sum[4][kChannels];
};

struct Choice {
    Floats error;
    Floats q0[kChannels];
    Floats q1[kChannels];
    Ints code[kBlockTexels];
};

void load(const uint8_t* const* bgra, Lanes& l)
{
    load_texel_bytes(bgra, l.x[2], l.x[1], l.x[0]);
    for (int c = 0; c < kChannels; ++c) {
        Floats sum = zero();
        for (int i = 0; i < kBlockTexels; ++i) {
            sum = add(sum, l.x[c][i]);
        }
        l.total[c] = sum;
    }
    for (int i = 0; i < kBlockTexels; ++i) {
        l.length2[i] = add(add(mul(l.x[0][i], l.x[0][i]), mul(l.x[1][i], l.x[1][i])), mul(l.x[2][i], l.x[2][i]));
    }
}

// Principal axis per lane, by power iteration.
void axis_of(const Lanes& l, Floats* dir)
{
    Floats product[6];
    for (Floats& p : product) {
        p = zero();
    }
    for (int i = 0; i < kBlockTexels; ++i) {
        const Floats r = l.x[0][i], g = l.x[1][i], b = l.x[2][i];
        product[0] = add(product[0], mul(r, r));
        product[1] = add(product[1], mul(r, g));
        product[2] = add(product[2], mul(r, b));
        product[3] = add(product[3], mul(g, g));
        product[4] = add(product[4], mul(g, b));
        product[5] = add(product[5], mul(b, b));
    }
    const Floats sixteenth = splat(1.0f / kBlockTexels);
    const Floats mean[3] = {mul(l.total[0], sixteenth), mul(l.total[1], sixteenth), mul(l.total[2], sixteenth)};
    const Floats rr = sub(product[0], mul(l.total[0], mean[0]));
    const Floats rg = sub(product[1], mul(l.total[0], mean[1]));
    const Floats rb = sub(product[2], mul(l.total[0], mean[2]));
    const Floats gg = sub(product[3], mul(l.total[1], mean[1]));
    const Floats gb = sub(product[4], mul(l.total[1], mean[2]));
    const Floats bb = sub(product[5], mul(l.total[2], mean[2]));
    // Start from the column of the widest channel.
    Floats v[3] = {rr, rg, rb};
    Floats widest = rr;
    const Floats green_wider = greater(gg, widest);
    v[0] = select(green_wider, rg, v[0]);
    v[1] = select(green_wider, gg, v[1]);
    v[2] = select(green_wider, gb, v[2]);
    widest = max(widest, gg);
    const Floats blue_wider = greater(bb, widest);
    v[0] = select(blue_wider, rb, v[0]);
    v[1] = select(blue_wider, gb, v[1]);
    v[2] = select(blue_wider, bb, v[2]);
    const Floats sign = splat(-0.0f);
    const Floats tiny = splat(1e-12f);
    for (int n = 0; n < 4; ++n) {
        const Floats w0 = add(add(mul(rr, v[0]), mul(rg, v[1])), mul(rb, v[2]));
        const Floats w1 = add(add(mul(rg, v[0]), mul(gg, v[1])), mul(gb, v[2]));
        const Floats w2 = add(add(mul(rb, v[0]), mul(gb, v[1])), mul(bb, v[2]));
        const Floats largest = max(max(and_not(sign, w0), and_not(sign, w1)), and_not(sign, w2));
        const Floats ok = greater(largest, tiny);
        const Floats inv = div(splat(1.0f), max(largest, tiny));
        v[0] = select(ok, mul(w0, inv), v[0]);
        v[1] = select(ok, mul(w1, inv), v[1]);
        v[2] = select(ok, mul(w2, inv), v[2]);
    }
    const Floats norm2 = add(add(mul(v[0], v[0]), mul(v[1], v[1])), mul(v[2], v[2]));
    const Floats ok = greater(norm2, splat(1e-24f));
    const Floats inv_norm = div(splat(1.0f), sqrt(max(norm2, splat(1e-24f))));
    const Floats diagonal = splat(0.57735026f);
    for (int c = 0; c < kChannels; ++c) {
        dir[c] = select(ok, mul(v[c], inv_norm), diagonal);
    }
}

// Codes from four even steps between the extremes along the axis.
void codes_along_axis(const Lanes& l, const Floats* dir, Ints* code)
{
    Floats proj[kBlockTexels];
    Floats low = splat(3.4e38f);
    Floats high = splat(-3.4e38f);
    for (int i = 0; i < kBlockTexels; ++i) {
        proj[i] = add(add(mul(l.x[0][i], dir[0]), mul(l.x[1][i], dir[1])), mul(l.x[2][i], dir[2]));
        low = min(low, proj[i]);
        high = max(high, proj[i]);
    }
    const Floats span = sub(high, low);
    const Floats floor_span = splat(1e-6f);
    const Floats scale = bit_and(greater(span, floor_span), div(splat(3.0f), max(span, floor_span)));
    const Floats half = splat(0.5f);
    for (int i = 0; i < kBlockTexels; ++i) {
        const Ints step = truncate(add(mul(sub(proj[i], low), scale), half));
        // Steps 0..3 from the low end take codes 1, 3, 2, 0.
        Ints c = splat_int(1);
        c = select(equal(step, splat_int(1)), splat_int(3), c);
        c = select(equal(step, splat_int(2)), splat_int(2), c);
        c = select(equal(step, splat_int(3)), zero_int(), c);
        code[i] = c;
    }
}

Sums sums_of(const Lanes& l, const Ints* code)
{
    Sums s;
    for (int k = 0; k < 4; ++k) {
        s.count[k] = zero();
        for (int c = 0; c < kChannels; ++c) {
            s.sum[k][c] = zero();
        }
    }
    // Codes 0, 2 and 3 are summed; code 1 takes the rest. A match is -1 in
    // every bit, so subtracting it counts.
    static constexpr int kSummed[3] = {0, 2, 3};
    Ints counted[4] = {zero_int(), zero_int(), zero_int(), zero_int()};
    for (int i = 0; i < kBlockTexels; ++i) {
        for (const int k : kSummed) {
            const Ints match = equal(code[i], splat_int(k));
            counted[k] = sub_int(counted[k], match);
            const Floats m = as_floats(match);
            for (int c = 0; c < kChannels; ++c) {
                s.sum[k][c] = add(s.sum[k][c], bit_and(m, l.x[c][i]));
            }
        }
    }
    for (const int k : kSummed) {
        s.count[k] = to_floats(counted[k]);
    }
    s.count[1] = sub(splat(static_cast<float>(kBlockTexels)), add(add(s.count[0], s.count[2]), s.count[3]));
    for (int c = 0; c < kChannels; ++c) {
        s.sum[1][c] = sub(l.total[c], add(add(s.sum[0][c], s.sum[2][c]), s.sum[3][c]));
    }
    return s;
}

// Least-squares endpoints per lane; a lane whose codes leave no single
// answer gets its mean at both ends.
void fit(const Lanes& l, const Sums& s, Floats* first, Floats* second)
{
    const Floats four_ninths = splat(4.0f / 9.0f);
    const Floats ninth = splat(1.0f / 9.0f);
    const Floats two_thirds = splat(2.0f / 3.0f);
    const Floats third = splat(1.0f / 3.0f);
    const Floats aa = add(add(s.count[0], mul(s.count[2], four_ninths)), mul(s.count[3], ninth));
    const Floats bb = add(add(s.count[1], mul(s.count[2], ninth)), mul(s.count[3], four_ninths));
    const Floats ab = mul(add(s.count[2], s.count[3]), splat(2.0f / 9.0f));
    const Floats det = sub(mul(aa, bb), mul(ab, ab));
    const Floats least = splat(1e-3f);
    const Floats ok = greater(det, least);
    const Floats inv = div(splat(1.0f), max(det, least));
    const Floats lowest = zero();
    const Floats top = splat(255.0f);
    const Floats sixteenth = splat(1.0f / kBlockTexels);
    for (int c = 0; c < kChannels; ++c) {
        const Floats ax = add(add(s.sum[0][c], mul(s.sum[2][c], two_thirds)), mul(s.sum[3][c], third));
        const Floats bx = sub(l.total[c], ax);
        const Floats a = mul(sub(mul(ax, bb), mul(bx, ab)), inv);
        const Floats b = mul(sub(mul(bx, aa), mul(ax, ab)), inv);
        const Floats mean = mul(l.total[c], sixteenth);
        first[c] = select(ok, min(max(a, lowest), top), mean);
        second[c] = select(ok, min(max(b, lowest), top), mean);
    }
}

// bc1::widen5 or bc1::widen6 lane by lane: the level times 8 plus a
// quarter of it, or times 4 plus a sixteenth, rounded down.
Floats widen(Floats level, bool six_bits)
{
    const Floats shift = splat(six_bits ? 4.0f : 8.0f);
    const Floats tail = splat(six_bits ? 1.0f / 16.0f : 1.0f / 4.0f);
    return add(mul(level, shift), floor_positive(mul(level, tail)));
}

// bc1::third_toward lane by lane: (2 from + to + 1) / 3 rounded down. The
// sums are whole numbers below 767, and a thousandth added to their product
// with the float nearest 1/3 rounds down to the same whole number as exact
// division does (the tests try every pair of bytes).
Floats third_toward(Floats from, Floats to)
{
    const Floats numerator = add(add(from, from), add(to, splat(1.0f)));
    return floor_positive(add(mul(numerator, splat(1.0f / 3.0f)), splat(1e-3f)));
}

// Floor or ceiling of each endpoint per channel and lane, by least error
// for the codes; also the decoder's palette of the result.
void quantise(const Sums& s, const Floats* first, const Floats* second, Floats* q0, Floats* q1,
              Floats (*palette)[kChannels], bool search)
{
    const Floats one = splat(1.0f);
    const Floats half = splat(0.5f);
    for (int c = 0; c < kChannels; ++c) {
        const float max = static_cast<float>(kChannelMax[c]);
        const Floats top = splat(max);
        const Floats scale = splat(max / 255.0f);
        auto expand = [&](Floats q) { return widen(q, c == 1); };
        Floats qa[4], qb[4], ea[4], eb[4];
        int pairs = 1;
        if (search) {
            const Floats a_low = min(floor_positive(mul(first[c], scale)), top);
            const Floats b_low = min(floor_positive(mul(second[c], scale)), top);
            const Floats a_high = min(add(a_low, one), top);
            const Floats b_high = min(add(b_low, one), top);
            const Floats ea_low = expand(a_low), ea_high = expand(a_high);
            const Floats eb_low = expand(b_low), eb_high = expand(b_high);
            qa[0] = qa[1] = a_low;
            qa[2] = qa[3] = a_high;
            qb[0] = qb[2] = b_low;
            qb[1] = qb[3] = b_high;
            ea[0] = ea[1] = ea_low;
            ea[2] = ea[3] = ea_high;
            eb[0] = eb[2] = eb_low;
            eb[1] = eb[3] = eb_high;
            pairs = 4;
        } else {
            // Without the search, each endpoint is rounded to the nearer step.
            qa[0] = min(floor_positive(add(mul(first[c], scale), half)), top);
            qb[0] = min(floor_positive(add(mul(second[c], scale), half)), top);
            ea[0] = expand(qa[0]);
            eb[0] = expand(qb[0]);
        }
        Floats best = splat(3.4e38f);
        for (int n = 0; n < pairs; ++n) {
            const Floats entry[4] = {ea[n], eb[n], third_toward(ea[n], eb[n]), third_toward(eb[n], ea[n])};
            if (pairs == 1) {
                q0[c] = qa[0];
                q1[c] = qb[0];
                for (int k = 0; k < 4; ++k) {
                    palette[k][c] = entry[k];
                }
                break;
            }
            Floats error = zero();
            for (int k = 0; k < 4; ++k) {
                const Floats twice_sum = add(s.sum[k][c], s.sum[k][c]);
                error = add(error, mul(entry[k], sub(mul(s.count[k], entry[k]), twice_sum)));
            }
            const Floats better = n == 0 ? as_floats(splat_int(-1)) : less(error, best);
            best = select(better, error, best);
            q0[c] = n == 0 ? qa[n] : select(better, qa[n], q0[c]);
            q1[c] = n == 0 ? qb[n] : select(better, qb[n], q1[c]);
            for (int k = 0; k < 4; ++k) {
                palette[k][c] = n == 0 ? entry[k] : select(better, entry[k], palette[k][c]);
            }
        }
    }
}

// Nearest palette entry per texel and lane; the lanes' squared errors.
// |p - x|^2 = |p|^2 - 2 p.x + |x|^2, and only the first two terms differ
// between entries; all values are whole numbers well inside a float's
// exact range, so the choice is the same as with the full distance.
Floats assign(const Lanes& l, const Floats (*palette)[kChannels], Ints* code)
{
    Floats minus_twice[4][kChannels];
    Floats length2[4];
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < kChannels; ++c) {
            minus_twice[k][c] = mul(palette[k][c], splat(-2.0f));
        }
        length2[k] = add(add(mul(palette[k][0], palette[k][0]), mul(palette[k][1], palette[k][1])),
                         mul(palette[k][2], palette[k][2]));
    }
    Floats total = zero();
    for (int i = 0; i < kBlockTexels; ++i) {
        Floats best = zero();
        Ints chosen = zero_int();
        for (int k = 0; k < 4; ++k) {
            const Floats d =
                add(add(add(length2[k], mul(minus_twice[k][0], l.x[0][i])), mul(minus_twice[k][1], l.x[1][i])),
                    mul(minus_twice[k][2], l.x[2][i]));
            if (k == 0) {
                best = d;
                continue;
            }
            const Ints nearer = as_ints(less(d, best));
            best = min(best, d);
            chosen = select(nearer, splat_int(k), chosen);
        }
        total = add(total, add(best, l.length2[i]));
        code[i] = chosen;
    }
    return total;
}

// One round: fit the codes, round the endpoints, pick codes anew.
void round_from(const Lanes& l, const Ints* code, Choice& out, bool search = true)
{
    const Sums s = sums_of(l, code);
    Floats first[kChannels], second[kChannels];
    fit(l, s, first, second);
    Floats palette[4][kChannels];
    quantise(s, first, second, out.q0, out.q1, palette, search);
    out.error = assign(l, palette, out.code);
}

// Takes the candidate's lanes that have the smaller error; true when one of
// them brings codes that differ from the best's.
bool keep_better(const Choice& candidate, Choice& best)
{
    const Floats better = less(candidate.error, best.error);
    const Ints better_int = as_ints(better);
    Ints changed = zero_int();
    for (int i = 0; i < kBlockTexels; ++i) {
        changed = or_int(changed, xor_int(candidate.code[i], best.code[i]));
    }
    const bool new_codes = sign_bits(bit_and(better, as_floats(equal(changed, zero_int())))) != sign_bits(better);
    best.error = select(better, candidate.error, best.error);
    for (int c = 0; c < kChannels; ++c) {
        best.q0[c] = select(better, candidate.q0[c], best.q0[c]);
        best.q1[c] = select(better, candidate.q1[c], best.q1[c]);
    }
    for (int i = 0; i < kBlockTexels; ++i) {
        best.code[i] = select(better_int, candidate.code[i], best.code[i]);
    }
    return new_codes;
}

void write(const Choice& choice, uint8_t* const* out, int count)
{
    Ints word = zero_int();
    for (int i = 0; i < kBlockTexels; ++i) {
        word = or_int(word, shift_left(choice.code[i], 2 * i));
    }
    alignas(32) uint32_t words[kLanes];
    store_int(words, word);
    alignas(32) float q0[kChannels][kLanes], q1[kChannels][kLanes];
    for (int c = 0; c < kChannels; ++c) {
        store(q0[c], choice.q0[c]);
        store(q1[c], choice.q1[c]);
    }
    for (int b = 0; b < count; ++b) {
        const int e0[kChannels] = {static_cast<int>(q0[0][b]), static_cast<int>(q0[1][b]), static_cast<int>(q0[2][b])};
        const int e1[kChannels] = {static_cast<int>(q1[0][b]), static_cast<int>(q1[1][b]), static_cast<int>(q1[2][b])};
        uint16_t c0 = pack565(e0);
        uint16_t c1 = pack565(e1);
        uint32_t indices = words[b];
        if (c0 == c1) {
            indices = 0;
        } else if (c0 < c1) {
            // Swapping the colours swaps codes 0 and 1, 2 and 3.
            std::swap(c0, c1);
            indices ^= 0x55555555u;
        }
        uint8_t* o = out[b];
        o[0] = static_cast<uint8_t>(c0 & 0xFF);
        o[1] = static_cast<uint8_t>(c0 >> 8);
        o[2] = static_cast<uint8_t>(c1 & 0xFF);
        o[3] = static_cast<uint8_t>(c1 >> 8);
        for (int n = 0; n < 4; ++n) {
            o[4 + n] = static_cast<uint8_t>(indices >> (8 * n));
        }
    }
}

// The lanes' errors as whole numbers (exact in floats: at most 16 x 3 x 255^2).
void store_errors(const Choice& choice, int count, int64_t* errors)
{
    alignas(64) float lanes[kLanes];
    store(lanes, choice.error);
    for (int b = 0; errors != nullptr && b < count; ++b) {
        errors[b] = static_cast<int64_t>(lanes[b]);
    }
}

void encode_fast(const uint8_t* const* bgra, int count, uint8_t* const* out, int64_t* errors)
{
    Lanes l;
    load(bgra, l);
    Floats dir[kChannels];
    axis_of(l, dir);
    Ints start[kBlockTexels];
    codes_along_axis(l, dir, start);
    Choice best;
    // The first round only sets the codes for the second: plain rounding
    // serves it nearly as well as the search.
    round_from(l, start, best, false);
    Choice second;
    round_from(l, best.code, second);
    keep_better(second, best);
    write(best, out, count);
    store_errors(best, count, errors);
}

} // namespace side_by_side

// The places in axis order where a cluster may start: the ends, and
// wherever the colour changes. Splitting texels of one colour between two
// codes never fits better than keeping them together, so the search skips
// every other start.
// A partition of the texels sorted along the axis, as every texel's code: 0
// before place w[0], then 2, 3 from place w[1], and 1 from place w[2].
class CodesOfPartitions {
public:
    explicit CodesOfPartitions(const uint8_t* order)
    {
#if defined(__SSSE3__)
        alignas(16) uint8_t place_of[kBlockTexels];
        for (int p = 0; p < kBlockTexels; ++p) {
            place_of[order[p]] = static_cast<uint8_t>(p);
        }
        place_of_ = _mm_load_si128(reinterpret_cast<const __m128i*>(place_of));
#else
        order_ = order;
#endif
    }

    void write(const int* w, uint8_t* codes) const
    {
#if defined(__SSSE3__)
        // Worked out in sorted order, 16 places at once, then put back in
        // the texels' own order with one shuffle.
        const __m128i places = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const auto from = [&](int place) {
            return _mm_cmpgt_epi8(places, _mm_set1_epi8(static_cast<char>(place - 1))); // -1 where p >= place
        };
        const __m128i first = from(w[0]);
        const __m128i second = from(w[1]);
        const __m128i third = from(w[2]);
        const __m128i sorted =
            _mm_sub_epi8(_mm_sub_epi8(_mm_add_epi8(third, third), _mm_add_epi8(first, first)), second);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(codes), _mm_shuffle_epi8(sorted, place_of_));
#else
        for (int p = 0; p < kBlockTexels; ++p) {
            codes[order_[p]] = static_cast<uint8_t>(2 * (p >= w[0]) + (p >= w[1]) - 2 * (p >= w[2]));
        }
#endif
    }

private:
#if defined(__SSSE3__)
    __m128i place_of_;
#else
    const uint8_t* order_;
#endif
};

uint32_t cluster_starts(const uint8_t* bgra, const uint8_t* order)
{
    uint32_t colour[kBlockTexels];
    for (int i = 0; i < kBlockTexels; ++i) {
        std::memcpy(&colour[i], bgra + 4 * i, 4);
        colour[i] &= 0x00FFFFFFu;
    }
    uint32_t starts = 1u | (1u << kBlockTexels);
    for (int p = 1; p < kBlockTexels; ++p) {
        starts |= static_cast<uint32_t>(colour[order[p - 1]] != colour[order[p]]) << p;
    }
    return starts;
}

// How widely the quality search looks: how many partitions of the axis
// search each block refits, in up to how many rounds.
struct ClusterSearch {
    int partitions;
    int rounds;
};
constexpr ClusterSearch kDefaultSearch{1, 3};
// The best effort: a block's best partition often rounds to 5:6:5 worse
// than one of the other groups' leaders. The rounds are the default's, so
// that the first partition's result is the default search's.
constexpr ClusterSearch kWideSearch{16, kDefaultSearch.rounds};
constexpr int kMostPartitions = 16;

// Quality mode on up to four blocks: each block's axis search yields its
// best partitions by gain; the candidates are then refined side by side,
// one per lane, and each block keeps its best. Where `wide` is given, it
// receives each block's nearest result, second nearest (or the nearest
// again) and the first partition's result; `errors`, where given, the
// nearest result's error.
void encode_quality(const uint8_t* const* bgra, int count, ClusterSearch search, uint8_t* const* out,
                    WideSearchResult* wide, int64_t* errors)
{
    struct Lane {
        int block;
        bool first_partition;
        uint8_t codes[kBlockTexels];
    };
    Lane lanes[kMostBlocksPerCall * kMostPartitions];
    int lane_count = 0;
    int mixed[kMostBlocksPerCall];
    int mixed_count = 0;
    Texels mixed_texels[kMostBlocksPerCall];
    Moments moments[kMostBlocksPerCall];
    for (int b = 0; b < count; ++b) {
        if (is_single_colour(bgra[b])) {
            const int64_t error = encode_single_colour(bgra[b], out[b]);
            if (errors != nullptr) {
                errors[b] = error;
            }
            if (wide != nullptr) {
                std::memcpy(wide[b].runner_up, out[b], kColourBlockBytes);
                std::memcpy(wide[b].first_partition, out[b], kColourBlockBytes);
            }
            continue;
        }
        mixed_texels[mixed_count] = load_texels(bgra[b]);
        moments[mixed_count] = moments_of(mixed_texels[mixed_count]);
        mixed[mixed_count++] = b;
    }
    Axis axes[kMostBlocksPerCall];
    for (int m = 0; m < mixed_count; m += 4) {
        axes_from_moments(moments + m, std::min(4, mixed_count - m), 8, axes + m);
    }
    for (int m = 0; m < mixed_count; ++m) {
        const int b = mixed[m];
        const Texels& t = mixed_texels[m];
        const Axis& axis = axes[m];
        uint8_t order[kBlockTexels];
        alignas(16) float prefix[kChannels][kPrefix];
        prefix_sums_along_axis(t, axis, order, prefix);
        int winners[kMostPartitions][3];
        const int found =
            pair_search::best_partitions(prefix, cluster_starts(bgra[b], order), search.partitions, winners);
        const CodesOfPartitions codes_of(order);
        for (int f = 0; f < found; ++f) {
            Lane& lane = lanes[lane_count++];
            lane.block = b;
            lane.first_partition = f == 0;
            codes_of.write(winners[f], lane.codes);
        }
    }
    constexpr float kNoneYet = 3.4e38f;
    float best_error[kMostBlocksPerCall];
    float second_error[kMostBlocksPerCall];
    std::fill(best_error, best_error + kMostBlocksPerCall, kNoneYet);
    std::fill(second_error, second_error + kMostBlocksPerCall, kNoneYet);
    using lane_vector::kLanes;
    for (int first = 0; first < lane_count; first += kLanes) {
        const int used = std::min(kLanes, lane_count - first);
        const uint8_t* texels[kLanes];
        lane_vector::Ints start[kBlockTexels];
        alignas(32) int32_t codes[kBlockTexels][kLanes];
        for (int n = 0; n < kLanes; ++n) {
            const Lane& lane = lanes[first + std::min(n, used - 1)];
            texels[n] = bgra[lane.block];
            for (int i = 0; i < kBlockTexels; ++i) {
                codes[i][n] = lane.codes[i];
            }
        }
        for (int i = 0; i < kBlockTexels; ++i) {
            start[i] = lane_vector::load_int(codes[i]);
        }
        side_by_side::Lanes l;
        side_by_side::load(texels, l);
        side_by_side::Choice best;
        side_by_side::round_from(l, start, best);
        for (int round = 1; round < search.rounds; ++round) {
            side_by_side::Choice next;
            side_by_side::round_from(l, best.code, next);
            // A round that starts from the codes of the last one repeats it;
            // once no lane has new codes to start from, the rest is settled.
            if (!side_by_side::keep_better(next, best)) {
                break;
            }
        }
        uint8_t blocks[kLanes][kColourBlockBytes];
        uint8_t* written[kLanes];
        for (int n = 0; n < kLanes; ++n) {
            written[n] = blocks[n];
        }
        side_by_side::write(best, written, used);
        alignas(32) float lane_errors[kLanes];
        lane_vector::store(lane_errors, best.error);
        for (int n = 0; n < used; ++n) {
            const int b = lanes[first + n].block;
            if (wide != nullptr && lanes[first + n].first_partition) {
                std::memcpy(wide[b].first_partition, blocks[n], kColourBlockBytes);
            }
            if (lane_errors[n] < best_error[b]) {
                if (wide != nullptr && best_error[b] < kNoneYet) {
                    second_error[b] = best_error[b];
                    std::memcpy(wide[b].runner_up, out[b], kColourBlockBytes);
                }
                best_error[b] = lane_errors[n];
                std::memcpy(out[b], blocks[n], kColourBlockBytes);
            } else if (wide != nullptr && lane_errors[n] < second_error[b] &&
                       std::memcmp(out[b], blocks[n], kColourBlockBytes) != 0) {
                second_error[b] = lane_errors[n];
                std::memcpy(wide[b].runner_up, blocks[n], kColourBlockBytes);
            }
        }
    }
    for (int b = 0; wide != nullptr && b < count; ++b) {
        if (second_error[b] == kNoneYet) {
            std::memcpy(wide[b].runner_up, out[b], kColourBlockBytes);
        }
    }
    for (int m = 0; errors != nullptr && m < mixed_count; ++m) {
        errors[mixed[m]] = static_cast<int64_t>(best_error[mixed[m]]);
    }
}

} // namespace

void encode_colour_block(const uint8_t* bgra, DdsEncodeMode mode, uint8_t* out)
{
    encode_colour_blocks(&bgra, 1, mode, &out, nullptr);
}

void encode_colour_blocks(const uint8_t* const* bgra, int count, DdsEncodeMode mode, uint8_t* const* out,
                          int64_t* errors)
{
    if (mode == DdsEncodeMode::kDdsFast) {
        // A vector's worth of blocks side by side; free lanes repeat the
        // first block.
        using lane_vector::kLanes;
        for (int first = 0; first < count; first += kLanes) {
            const int used = std::min(kLanes, count - first);
            const uint8_t* lanes[kLanes];
            for (int n = 0; n < kLanes; ++n) {
                lanes[n] = bgra[first + (n < used ? n : 0)];
            }
            side_by_side::encode_fast(lanes, used, out + first, errors != nullptr ? errors + first : nullptr);
        }
        for (int b = 0; b < count; ++b) {
            if (is_single_colour(bgra[b])) {
                const int64_t error = encode_single_colour(bgra[b], out[b]);
                if (errors != nullptr) {
                    errors[b] = error;
                }
            }
        }
        return;
    }
    encode_quality(bgra, count, kDefaultSearch, out, nullptr, errors);
}

void encode_colour_blocks_wide(const uint8_t* const* bgra, int count, WideSearchResult* results)
{
    uint8_t* nearest[kMostBlocksPerCall];
    for (int b = 0; b < count; ++b) {
        nearest[b] = results[b].nearest;
    }
    encode_quality(bgra, count, kWideSearch, nearest, results, nullptr);
}

void four_colour_palettes(const uint8_t* first, const uint8_t* second, int count, bool six_bits, uint8_t* entries)
{
    using namespace lane_vector;
    for (int at = 0; at < count; at += kLanes) {
        alignas(64) float levels[2][kLanes] = {};
        const int used = std::min(kLanes, count - at);
        for (int n = 0; n < used; ++n) {
            levels[0][n] = first[at + n];
            levels[1][n] = second[at + n];
        }
        const Floats a = side_by_side::widen(load(levels[0]), six_bits);
        const Floats b = side_by_side::widen(load(levels[1]), six_bits);
        const Floats palette[4] = {a, b, side_by_side::third_toward(a, b), side_by_side::third_toward(b, a)};
        for (int k = 0; k < 4; ++k) {
            alignas(64) float entry[kLanes];
            store(entry, palette[k]);
            for (int n = 0; n < used; ++n) {
                entries[4 * (at + n) + k] = static_cast<uint8_t>(entry[n]);
            }
        }
    }
}

void encode_alpha_block(const uint8_t* bgra, uint8_t* out)
{
    explicit_alpha::encode(bgra, out);
}

void encode_dxt3_block(const uint8_t* bgra, DdsEncodeMode mode, uint8_t* out)
{
    encode_alpha_block(bgra, out);
    encode_colour_block(bgra, mode, out + 8);
}

void decode_dxt3_block(const uint8_t* block, uint8_t* bgra)
{
    uint8_t rgba[4 * kBlockTexels];
    bc1::decode(block + 8, true, rgba);
    for (int i = 0; i < kBlockTexels; ++i) {
        for (int c = 0; c < kChannels; ++c) {
            bgra[4 * i + kTexelOffset[c]] = rgba[4 * i + c];
        }
    }
    explicit_alpha::decode(block, bgra);
}

int64_t colour_block_error(const uint8_t* bgra_a, const uint8_t* bgra_b)
{
    int64_t total = 0;
    for (int i = 0; i < kBlockTexels; ++i) {
        for (int c = 0; c < 3; ++c) {
            const int d = bgra_a[4 * i + c] - bgra_b[4 * i + c];
            total += d * d;
        }
    }
    return total;
}

} // namespace dxt::SKARVEL_CODEC_VARIANT
