#include "lib/codecs/bc6h_7/bc7_partition.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "lib/codecs/bc6h_7/bc7_moments.h"
#include "lib/codecs/bc6h_7/bc7_tables.h"

namespace bc7::SKARVEL_CODEC_VARIANT::partition {

namespace {

// For each texel and partition, all bits set where the texel is in subset 1
// (or 2): laid out partition-minor so that the sums over texels run across
// partitions in vector registers.
struct Masks {
    int32_t in[3][16][64]; // [0]: subset 1 of two; [1], [2]: subsets 1 and 2 of three
};

Masks make_masks()
{
    Masks m{};
    for (int t = 0; t < 16; ++t) {
        for (int p = 0; p < 64; ++p) {
            m.in[0][t][p] = kPartition[2][p][t] == 1 ? -1 : 0;
            m.in[1][t][p] = kPartition[3][p][t] == 1 ? -1 : 0;
            m.in[2][t][p] = kPartition[3][p][t] == 2 ? -1 : 0;
        }
    }
    return m;
}

const Masks kMasks = make_masks();

constexpr int kMaxMoments = 15; // 1, up to 4 values, up to 10 products

// Off-line error of one subset per partition, from its moments (count,
// sums, sums of products), for C channels: the trace of the covariance less
// its largest eigenvalue, the latter as the Rayleigh quotient after two
// power steps from the widest channel. Written without branches so that the
// loop runs across partitions in vector registers.
template <int C>
void off_line(const float (*moment)[64], int columns, float* out, float* spread)
{
    for (int p = 0; p < columns; ++p) {
        // An empty subset has all its moments zero: any divisor will do.
        const float inv = 1.0f / std::max(moment[0][p], 1.0f);
        float cov[C][C];
        int k = 1 + C;
        float trace = 0;
#pragma GCC unroll 16
        for (int a = 0; a < C; ++a) {
#pragma GCC unroll 16
            for (int b = a; b < C; ++b, ++k) {
                cov[a][b] = moment[k][p] - moment[1 + a][p] * moment[1 + b][p] * inv;
                cov[b][a] = cov[a][b];
            }
            trace += cov[a][a];
        }
        // Start from the column of the widest channel, chosen without
        // branches.
        float v[C];
        float widest = cov[0][0];
#pragma GCC unroll 16
        for (int c = 0; c < C; ++c) {
            v[c] = cov[c][0];
        }
#pragma GCC unroll 16
        for (int a = 1; a < C; ++a) {
            const bool take = cov[a][a] > widest;
            widest = std::max(widest, cov[a][a]);
#pragma GCC unroll 16
            for (int c = 0; c < C; ++c) {
                v[c] = take ? cov[c][a] : v[c];
            }
        }
        float w[C];
#pragma GCC unroll 16
        for (int a = 0; a < C; ++a) {
            w[a] = 0;
#pragma GCC unroll 16
            for (int b = 0; b < C; ++b) {
                w[a] += cov[a][b] * v[b];
            }
        }
        float ww = 0, wcw = 0;
#pragma GCC unroll 16
        for (int a = 0; a < C; ++a) {
            float cw = 0;
#pragma GCC unroll 16
            for (int b = 0; b < C; ++b) {
                cw += cov[a][b] * w[b];
            }
            ww += w[a] * w[a];
            wcw += w[a] * cw;
        }
        const float lambda = std::max(wcw / std::max(ww, 1e-20f), 0.0f);
        out[p] = std::max(trace - lambda, 0.0f);
        spread[p] = lambda;
    }
}

// Partitions side by side: as many as fill the widest registers. Sixteen
// where AVX-512 holds them; elsewhere eight, since the sums of four channels
// in sixteen lanes would not stay in sixteen registers.
#if defined(__AVX512F__)
using Lanes = int32_t __attribute__((vector_size(64)));
#else
using Lanes = int32_t __attribute__((vector_size(32)));
#endif
constexpr int kLanes = sizeof(Lanes) / sizeof(int32_t);

// The sums of every texel moment over the texels a mask holds, for each
// partition: a register's width of partitions at a time, all the moments'
// sums kept in registers while the texels pass. Whole numbers, added
// exactly. Columns past `columns` (up to the next whole register) are
// summed too, and are in the masks' and the output's bounds.
template <int C>
void masked_sums(const int32_t (*value)[16], const int32_t (*mask)[64], int columns, float (*out)[64])
{
    static_assert(64 % kLanes == 0);
    constexpr int kMoments = 1 + C + C * (C + 1) / 2;
    for (int p = 0; p < columns; p += kLanes) {
        Lanes acc[kMoments] = {};
        for (int t = 0; t < 16; ++t) {
            Lanes in;
            std::memcpy(&in, &mask[t][p], sizeof in);
            for (int m = 0; m < kMoments; ++m) {
                acc[m] += in & value[m][t];
            }
        }
        for (int m = 0; m < kMoments; ++m) {
            for (int i = 0; i < kLanes; ++i) {
                out[m][p + i] = static_cast<float>(acc[m][i]);
            }
        }
    }
}

// The precise estimate of one partition: each subset's own principal line
// (power iteration), and the spread along it cut into the index levels.
void estimate_one(const int texels[16][4], int channels, int subsets, const uint8_t* subset_of, int index_bits,
                  float* whole, float* perpendicular)
{
    int count[3] = {};
    int sum[3][4] = {};
    int square[3][4][4] = {};
    for (int t = 0; t < 16; ++t) {
        const int s = subset_of[t];
        const int* v = texels[t];
        ++count[s];
        for (int a = 0; a < channels; ++a) {
            sum[s][a] += v[a];
            for (int b = a; b < channels; ++b) {
                square[s][a][b] += v[a] * v[b];
            }
        }
    }
    float mean[3][4] = {};
    float axis[3][4] = {};
    float perp = 0;
    for (int s = 0; s < subsets; ++s) {
        if (count[s] == 0) {
            continue;
        }
        const float inv = 1.0f / static_cast<float>(count[s]);
        float cov[4][4];
        float total = 0;
        for (int a = 0; a < channels; ++a) {
            mean[s][a] = static_cast<float>(sum[s][a]) * inv;
        }
        for (int a = 0; a < channels; ++a) {
            for (int b = a; b < channels; ++b) {
                cov[a][b] = cov[b][a] =
                    static_cast<float>(square[s][a][b]) - static_cast<float>(sum[s][a]) * mean[s][b];
            }
            total += cov[a][a];
        }
        if (total < 1e-3f) {
            continue;
        }
        int widest = 0;
        for (int c = 1; c < channels; ++c) {
            if (cov[c][c] > cov[widest][widest]) {
                widest = c;
            }
        }
        float v[4];
        for (int c = 0; c < channels; ++c) {
            v[c] = cov[widest][c];
        }
        for (int iteration = 0; iteration < 4; ++iteration) {
            float w[4] = {};
            float norm = 0;
            for (int a = 0; a < channels; ++a) {
                for (int b = 0; b < channels; ++b) {
                    w[a] += cov[a][b] * v[b];
                }
                norm = std::max(norm, std::fabs(w[a]));
            }
            if (norm <= 0) {
                break;
            }
            for (int c = 0; c < channels; ++c) {
                v[c] = w[c] / norm;
            }
        }
        float length = 0;
        for (int c = 0; c < channels; ++c) {
            length += v[c] * v[c];
        }
        if (length <= 0) {
            perp += total;
            continue;
        }
        length = 1.0f / std::sqrt(length);
        float along = 0; // v' cov v for the unit axis
        for (int a = 0; a < channels; ++a) {
            axis[s][a] = v[a] * length;
        }
        for (int a = 0; a < channels; ++a) {
            for (int b = 0; b < channels; ++b) {
                along += axis[s][a] * cov[a][b] * axis[s][b];
            }
        }
        perp += std::max(0.0f, total - along);
    }
    // The spread along each line, cut into the index levels.
    float t[16];
    float tmin[3] = {1e9f, 1e9f, 1e9f}, tmax[3] = {-1e9f, -1e9f, -1e9f};
    for (int i = 0; i < 16; ++i) {
        const int s = subset_of[i];
        float p = 0;
        for (int c = 0; c < channels; ++c) {
            p += (static_cast<float>(texels[i][c]) - mean[s][c]) * axis[s][c];
        }
        t[i] = p;
        tmin[s] = std::min(tmin[s], p);
        tmax[s] = std::max(tmax[s], p);
    }
    const float levels = static_cast<float>((1 << index_bits) - 1);
    float cut = 0;
    for (int i = 0; i < 16; ++i) {
        const int s = subset_of[i];
        const float span = tmax[s] - tmin[s];
        if (span <= 0) {
            continue;
        }
        const float step = span / levels;
        const float u = (t[i] - tmin[s]) / step;
        const float d = (u - std::floor(u + 0.5f)) * step;
        cut += d * d;
    }
    *perpendicular = perp;
    *whole = perp + cut;
}

// Above every estimate: marks a partition out of the running.
constexpr float kNone = 3.0e38f;

// The least of `span` values (16, 32 or 64), halving pairwise so that the comparisons run in
// vector registers.
float least_of(const float* value, int span)
{
    float v[64];
    std::copy(value, value + span, v);
    for (int half = span / 2; half > 0; half /= 2) {
        for (int i = 0; i < half; ++i) {
            v[i] = std::min(v[i], v[i + half]);
        }
    }
    return v[0];
}

} // namespace

void estimate_all(const int texels[16][4], int channels, int subsets, int count, float* error, float* spread)
{
    // Every texel's moments.
    int32_t value[kMaxMoments][16];
    int moments = 1 + channels;
    for (int t = 0; t < 16; ++t) {
        value[0][t] = 1;
        for (int c = 0; c < channels; ++c) {
            value[1 + c][t] = texels[t][c];
        }
    }
    for (int a = 0; a < channels; ++a) {
        for (int b = a; b < channels; ++b, ++moments) {
            for (int t = 0; t < 16; ++t) {
                value[moments][t] = value[1 + a][t] * value[1 + b][t];
            }
        }
    }
    float whole[kMaxMoments];
    for (int m = 0; m < moments; ++m) {
        int32_t s = 0;
        for (int t = 0; t < 16; ++t) {
            s += value[m][t];
        }
        whole[m] = static_cast<float>(s);
    }
    // The moments of subsets 1 (and 2) for every partition; subset 0's are
    // the rest.
    alignas(64) float sum[3][kMaxMoments][64];
    const int first_mask = subsets == 2 ? 0 : 1;
    for (int s = 1; s < subsets; ++s) {
        const auto& mask = kMasks.in[first_mask + s - 1];
        if (channels == 4) {
            masked_sums<4>(value, mask, count, sum[s]);
        } else if (channels == 3) {
            masked_sums<3>(value, mask, count, sum[s]);
        } else {
            masked_sums<1>(value, mask, count, sum[s]);
        }
    }
    for (int m = 0; m < moments; ++m) {
        for (int p = 0; p < count; ++p) {
            float rest = whole[m] - sum[1][m][p];
            if (subsets == 3) {
                rest -= sum[2][m][p];
            }
            sum[0][m][p] = rest;
        }
    }
    alignas(64) float part[64];
    alignas(64) float along[64];
    for (int p = 0; p < count; ++p) {
        error[p] = 0;
        spread[p] = 0;
    }
    for (int s = 0; s < subsets; ++s) {
        if (channels == 4) {
            off_line<4>(sum[s], count, part, along);
        } else if (channels == 3) {
            off_line<3>(sum[s], count, part, along);
        } else {
            off_line<1>(sum[s], count, part, along);
        }
        for (int p = 0; p < count; ++p) {
            error[p] += part[p];
            spread[p] += along[p];
        }
    }
}

int best_of(const float* error, const float* spread, int index_bits, int count, int keep, Ranked* out)
{
    // Points spread evenly along a line, cut into L levels, miss them by
    // a variance of (spread / (L - 1))^2 / 12 x 12 = spread / (L - 1)^2.
    const float levels = static_cast<float>((1 << index_bits) - 1);
    const float cut = 1.0f / (levels * levels);
    keep = std::min(keep, count);
    const int span = count <= 16 ? 16 : count <= 32 ? 32 : 64;
    float estimate[64];
    for (int p = 0; p < span; ++p) {
        estimate[p] = p < count ? error[p] + spread[p] * cut : kNone;
    }
    // The least estimate, then the first partition that has it (ties go to
    // the lower number), a few times over: each pass runs across the
    // partitions in vector registers, which a sorted insertion would not.
    for (int k = 0; k < keep; ++k) {
        const float least = least_of(estimate, span);
        int at = 64;
        for (int p = 0; p < span; ++p) {
            at = std::min(at, estimate[p] == least ? p : 64);
        }
        if (at == 64) { // only where an estimate is not a number
            return k;
        }
        out[k] = Ranked{static_cast<uint8_t>(at), estimate[at], error[at]};
        estimate[at] = kNone;
    }
    return keep;
}

float one_line_error(const int texels[16][4], int channels)
{
    // The block's moments in the layout of the partitions' (one column
    // used), and its error off the line as theirs is worked out.
    alignas(64) float moment[kMaxMoments][64];
    const BlockMoments block = block_moments(texels, channels);
    int m = 1 + channels;
    moment[0][0] = 16.0f;
    for (int a = 0; a < channels; ++a) {
        moment[1 + a][0] = static_cast<float>(block.sum[a]);
        for (int b = a; b < channels; ++b, ++m) {
            moment[m][0] = static_cast<float>(block.product[a][b]);
        }
    }
    float error = 0, spread = 0;
    if (channels == 4) {
        off_line<4>(moment, 1, &error, &spread);
    } else if (channels == 3) {
        off_line<3>(moment, 1, &error, &spread);
    } else {
        off_line<1>(moment, 1, &error, &spread);
    }
    return error;
}

namespace {

// Each partition's subsets as bits: [subsets - 2][partition][subset].
using SubsetMasks = std::array<std::array<std::array<uint16_t, 3>, 64>, 2>;

SubsetMasks make_subset_masks()
{
    SubsetMasks masks{};
    for (int subsets = 2; subsets <= 3; ++subsets) {
        for (int p = 0; p < 64; ++p) {
            for (int t = 0; t < 16; ++t) {
                masks[subsets - 2][p][kPartition[subsets][p][t]] |= static_cast<uint16_t>(1u << t);
            }
        }
    }
    return masks;
}

const SubsetMasks kSubsetMasks = make_subset_masks();

} // namespace

int clean_partitions(const uint8_t colour_of[16], int subsets, int count, int keep, uint8_t* out)
{
    unsigned texels_of[8] = {};
    int colours = 0;
    for (int t = 0; t < 16; ++t) {
        texels_of[colour_of[t]] |= 1u << t;
        colours = std::max(colours, colour_of[t] + 1);
    }
    // How many colours beyond one each partition's subsets hold: 0 or 1
    // per subset where it is clean, else -1.
    int extra[64];
    for (int p = 0; p < count; ++p) {
        extra[p] = 0;
        for (int s = 0; s < subsets && extra[p] >= 0; ++s) {
            const unsigned mask = kSubsetMasks[subsets - 2][p][s];
            int held = 0;
            for (int c = 0; c < colours && held <= 2; ++c) {
                held += (texels_of[c] & mask) != 0 ? 1 : 0;
            }
            extra[p] = held > 2 ? -1 : extra[p] + held - 1;
        }
    }
    int found = 0;
    for (int shared = 0; shared <= subsets && found < keep; ++shared) {
        for (int p = 0; p < count && found < keep; ++p) {
            if (extra[p] == shared) {
                out[found++] = static_cast<uint8_t>(p);
            }
        }
    }
    return found;
}

void refine(const int texels[16][4], int channels, int subsets, int index_bits, Ranked* ranked, int count)
{
    for (int i = 0; i < count; ++i) {
        estimate_one(texels, channels, subsets, kPartition[subsets][ranked[i].partition], index_bits,
                     &ranked[i].estimate, &ranked[i].perpendicular);
    }
    std::stable_sort(ranked, ranked + count, [](const Ranked& a, const Ranked& b) { return a.estimate < b.estimate; });
}

} // namespace bc7::SKARVEL_CODEC_VARIANT::partition
