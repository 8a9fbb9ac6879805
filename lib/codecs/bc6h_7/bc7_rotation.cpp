#include "lib/codecs/bc6h_7/bc7_rotation.h"

#include <utility>

#include "lib/codecs/bc6h_7/bc7_moments.h"

namespace bc7::SKARVEL_CODEC_VARIANT::rotation {

namespace {

using Covariance = float[4][4];

void covariance_of(const int texels[16][4], Covariance& cov)
{
    const BlockMoments m = block_moments(texels, 4);
    for (int a = 0; a < 4; ++a) {
        for (int b = a; b < 4; ++b) {
            cov[a][b] = static_cast<float>(16 * m.product[a][b] - m.sum[a] * m.sum[b]) * (1.0f / 16.0f);
            cov[b][a] = cov[a][b];
        }
    }
}

// The spread of channels `keep` off their principal line (the sum of the
// covariance's two smaller eigenvalues), approximated without iterating:
// the sum of the principal 2x2 minors over the trace is l1 l2 + l1 l3 +
// l2 l3 over l1 + l2 + l3, which is l2 + l3 where the line dominates, the
// only case where the ranking matters.
float off_line(const Covariance& cov, const int (&keep)[3])
{
    float trace = 0, minors = 0;
    for (int i = 0; i < 3; ++i) {
        const int a = keep[i], b = keep[(i + 1) % 3];
        trace += cov[a][a];
        minors += cov[a][a] * cov[b][b] - cov[a][b] * cov[a][b];
    }
    return trace > 0 ? minors / trace : 0.0f;
}

} // namespace

void rank(const int texels[16][4], int order[4])
{
    Covariance cov;
    covariance_of(texels, cov);
    // Modes 4 and 5 cut both the spread along the three channels' line
    // and the separate channel's into index levels; what they cannot
    // reach is the spread off that line, and the best rotation leaves the
    // least of it.
    float left[4];
    for (int r = 0; r < 4; ++r) {
        const int apart = r == 0 ? 3 : r - 1;
        int keep[3], n = 0;
        for (int c = 0; c < 4; ++c) {
            if (c != apart) {
                keep[n++] = c;
            }
        }
        left[r] = off_line(cov, keep);
        order[r] = r;
    }
    // Insertion: ties keep the lower rotation first.
    for (int i = 1; i < 4; ++i) {
        for (int j = i; j > 0 && left[order[j]] < left[order[j - 1]]; --j) {
            std::swap(order[j], order[j - 1]);
        }
    }
}

} // namespace bc7::SKARVEL_CODEC_VARIANT::rotation
