#include "dds/bc7_partition.h"

#include <algorithm>
#include <cmath>

#include "dds/bc7_tables.h"

namespace bc7::partition {

namespace {

// The estimate of one partition.
void estimate(const int texels[16][4], int channels, int subsets, const uint8_t* subset_of, int index_bits,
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

} // namespace

int rank(const int texels[16][4], int channels, int subsets, int count, int index_bits, int keep, Ranked* out)
{
    keep = std::min(keep, count);
    int kept = 0;
    for (int p = 0; p < count; ++p) {
        float whole, perp;
        estimate(texels, channels, subsets, kPartition[subsets][p], index_bits, &whole, &perp);
        if (kept == keep && whole >= out[kept - 1].estimate) {
            continue;
        }
        int at = kept < keep ? kept++ : kept - 1;
        while (at > 0 && out[at - 1].estimate > whole) {
            out[at] = out[at - 1];
            --at;
        }
        out[at] = Ranked{static_cast<uint8_t>(p), whole, perp};
    }
    return kept;
}

} // namespace bc7::partition
