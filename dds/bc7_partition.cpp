#include "dds/bc7_partition.h"

#include <algorithm>
#include <cmath>

#include "dds/bc7_tables.h"

namespace bc7::partition {

namespace {

// For each texel and partition, 1 where the texel is in subset 1 (or 2):
// laid out partition-minor so that the sums over texels run across
// partitions in vector registers.
struct Masks {
    float in[3][16][64]; // [0]: subset 1 of two; [1], [2]: subsets 1 and 2 of three
};

Masks make_masks()
{
    Masks m{};
    for (int t = 0; t < 16; ++t) {
        for (int p = 0; p < 64; ++p) {
            m.in[0][t][p] = kPartition[2][p][t] == 1 ? 1.0f : 0.0f;
            m.in[1][t][p] = kPartition[3][p][t] == 1 ? 1.0f : 0.0f;
            m.in[2][t][p] = kPartition[3][p][t] == 2 ? 1.0f : 0.0f;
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
void off_line(const float (*moment)[64], float* out)
{
    for (int p = 0; p < 64; ++p) {
        const float n = moment[0][p];
        const float inv = n > 0.5f ? 1.0f / n : 0.0f;
        float cov[C][C];
        int k = 1 + C;
        float trace = 0;
        for (int a = 0; a < C; ++a) {
            for (int b = a; b < C; ++b, ++k) {
                cov[a][b] = moment[k][p] - moment[1 + a][p] * moment[1 + b][p] * inv;
                cov[b][a] = cov[a][b];
            }
            trace += cov[a][a];
        }
        float v[C];
        float widest = cov[0][0];
        for (int c = 0; c < C; ++c) {
            v[c] = cov[c][0];
        }
        for (int a = 1; a < C; ++a) {
            const bool wider = cov[a][a] > widest;
            widest = wider ? cov[a][a] : widest;
            for (int c = 0; c < C; ++c) {
                v[c] = wider ? cov[c][a] : v[c];
            }
        }
        float w[C];
        for (int a = 0; a < C; ++a) {
            w[a] = 0;
            for (int b = 0; b < C; ++b) {
                w[a] += cov[a][b] * v[b];
            }
        }
        float ww = 0, wcw = 0;
        for (int a = 0; a < C; ++a) {
            float cw = 0;
            for (int b = 0; b < C; ++b) {
                cw += cov[a][b] * w[b];
            }
            ww += w[a] * w[a];
            wcw += w[a] * cw;
        }
        const float lambda = ww > 1e-12f ? wcw / ww : trace;
        const float rest = trace - lambda;
        out[p] = rest > 0.0f ? rest : 0.0f;
    }
}

} // namespace

void estimate_all(const int texels[16][4], int channels, int subsets, float* error)
{
    // Every texel's moments.
    float value[kMaxMoments][16];
    int moments = 1 + channels;
    for (int t = 0; t < 16; ++t) {
        value[0][t] = 1.0f;
        for (int c = 0; c < channels; ++c) {
            value[1 + c][t] = static_cast<float>(texels[t][c]);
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
        float s = 0;
        for (int t = 0; t < 16; ++t) {
            s += value[m][t];
        }
        whole[m] = s;
    }
    // The moments of subsets 1 (and 2) for every partition; subset 0's are
    // the rest.
    alignas(64) float sum[3][kMaxMoments][64];
    const int first_mask = subsets == 2 ? 0 : 1;
    for (int s = 1; s < subsets; ++s) {
        const auto& mask = kMasks.in[first_mask + s - 1];
        for (int m = 0; m < moments; ++m) {
            float* row = sum[s][m];
            for (int p = 0; p < 64; ++p) {
                row[p] = 0;
            }
            for (int t = 0; t < 16; ++t) {
                const float x = value[m][t];
                const float* in = mask[t];
                for (int p = 0; p < 64; ++p) {
                    row[p] += in[p] * x;
                }
            }
        }
    }
    for (int m = 0; m < moments; ++m) {
        for (int p = 0; p < 64; ++p) {
            float rest = whole[m] - sum[1][m][p];
            if (subsets == 3) {
                rest -= sum[2][m][p];
            }
            sum[0][m][p] = rest;
        }
    }
    alignas(64) float part[64];
    for (int p = 0; p < 64; ++p) {
        error[p] = 0;
    }
    for (int s = 0; s < subsets; ++s) {
        if (channels == 4) {
            off_line<4>(sum[s], part);
        } else if (channels == 3) {
            off_line<3>(sum[s], part);
        } else {
            off_line<1>(sum[s], part);
        }
        for (int p = 0; p < 64; ++p) {
            error[p] += part[p];
        }
    }
}

int best_of(const float* error, int count, int keep, Ranked* out)
{
    keep = std::min(keep, count);
    int kept = 0;
    for (int p = 0; p < count; ++p) {
        const float e = error[p];
        if (kept == keep && e >= out[kept - 1].estimate) {
            continue;
        }
        int at = kept < keep ? kept++ : kept - 1;
        while (at > 0 && out[at - 1].estimate > e) {
            out[at] = out[at - 1];
            --at;
        }
        out[at] = Ranked{static_cast<uint8_t>(p), e, e};
    }
    return kept;
}

int rank(const int texels[16][4], int channels, int subsets, int count, int index_bits, int keep, Ranked* out)
{
    (void)index_bits;
    float error[64];
    estimate_all(texels, channels, subsets, error);
    return best_of(error, count, keep, out);
}

} // namespace bc7::partition
