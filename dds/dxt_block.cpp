#include "dds/dxt_block.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace dxt {
namespace {

// Channels in 5:6:5 order: red, green, blue.
constexpr int kChannels = 3;
constexpr int kChannelMax[kChannels] = {31, 63, 31};
constexpr int kChannelShift[kChannels] = {11, 5, 0};
// Offset of each channel inside a blue, green, red, alpha texel.
constexpr int kTexelOffset[kChannels] = {2, 1, 0};

// Weight of the first endpoint for each index code of a 4-colour block.
constexpr float kCodeWeight[4] = {1.0f, 0.0f, 2.0f / 3.0f, 1.0f / 3.0f};

int expand_channel(int channel, int q)
{
    return channel == 1 ? (q << 2) | (q >> 4) : (q << 3) | (q >> 2);
}

struct Texels {
    int value[kChannels][kBlockTexels];
    float f[kChannels][kBlockTexels];
};

struct Endpoints {
    int q0[kChannels];
    int q1[kChannels];
};

struct Palette {
    int value[4][kChannels];
};

Texels load_texels(const uint8_t* bgra)
{
    Texels t{};
    for (int c = 0; c < kChannels; ++c) {
        for (int i = 0; i < kBlockTexels; ++i) {
            t.value[c][i] = bgra[4 * i + kTexelOffset[c]];
            t.f[c][i] = static_cast<float>(t.value[c][i]);
        }
    }
    return t;
}

// The palette exactly as a decoder builds it: expanded endpoints and the two
// thirds with integer division.
Palette palette_of(const Endpoints& e)
{
    Palette p{};
    for (int c = 0; c < kChannels; ++c) {
        const int a = expand_channel(c, e.q0[c]);
        const int b = expand_channel(c, e.q1[c]);
        p.value[0][c] = a;
        p.value[1][c] = b;
        p.value[2][c] = (2 * a + b) / 3;
        p.value[3][c] = (a + 2 * b) / 3;
    }
    return p;
}

// Nearest palette entry per texel; returns the block's squared error.
int assign_codes(const Texels& t, const Palette& p, uint8_t* codes)
{
    int total = 0;
    for (int i = 0; i < kBlockTexels; ++i) {
        int best = 0;
        int best_error = INT32_MAX;
        for (int k = 0; k < 4; ++k) {
            int error = 0;
            for (int c = 0; c < kChannels; ++c) {
                const int d = p.value[k][c] - t.value[c][i];
                error += d * d;
            }
            if (error < best_error) {
                best_error = error;
                best = k;
            }
        }
        codes[i] = static_cast<uint8_t>(best);
        total += best_error;
    }
    return total;
}

// Least-squares endpoints for fixed codes. False when every texel has the
// same weight and the system has no single answer.
bool fit_endpoints(const Texels& t, const uint8_t* codes, float* first, float* second)
{
    float aa = 0, bb = 0, ab = 0;
    float ax[kChannels] = {0, 0, 0};
    float bx[kChannels] = {0, 0, 0};
    for (int i = 0; i < kBlockTexels; ++i) {
        const float w = kCodeWeight[codes[i]];
        const float v = 1.0f - w;
        aa += w * w;
        bb += v * v;
        ab += w * v;
        for (int c = 0; c < kChannels; ++c) {
            ax[c] += w * t.f[c][i];
            bx[c] += v * t.f[c][i];
        }
    }
    const float det = aa * bb - ab * ab;
    if (std::fabs(det) < 1e-4f) {
        return false;
    }
    const float inv = 1.0f / det;
    for (int c = 0; c < kChannels; ++c) {
        first[c] = std::clamp((ax[c] * bb - bx[c] * ab) * inv, 0.0f, 255.0f);
        second[c] = std::clamp((bx[c] * aa - ax[c] * ab) * inv, 0.0f, 255.0f);
    }
    return true;
}

// Rounds two endpoints to 5:6:5 for fixed codes: per channel, the floor or
// ceiling of each endpoint, whichever pair decodes with the least error.
// Channels are independent once the codes are fixed.
Endpoints quantise_endpoints(const Texels& t, const uint8_t* codes, const float* first, const float* second)
{
    Endpoints e{};
    for (int c = 0; c < kChannels; ++c) {
        const int max = kChannelMax[c];
        const float scale = static_cast<float>(max) / 255.0f;
        const int a_low = std::clamp(static_cast<int>(first[c] * scale), 0, max);
        const int b_low = std::clamp(static_cast<int>(second[c] * scale), 0, max);
        int best_error = INT32_MAX;
        for (int a = a_low; a <= std::min(a_low + 1, max); ++a) {
            for (int b = b_low; b <= std::min(b_low + 1, max); ++b) {
                const int ea = expand_channel(c, a);
                const int eb = expand_channel(c, b);
                const int value[4] = {ea, eb, (2 * ea + eb) / 3, (ea + 2 * eb) / 3};
                int error = 0;
                for (int i = 0; i < kBlockTexels; ++i) {
                    const int d = value[codes[i]] - t.value[c][i];
                    error += d * d;
                }
                if (error < best_error) {
                    best_error = error;
                    e.q0[c] = a;
                    e.q1[c] = b;
                }
            }
        }
    }
    return e;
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
// rounding the colour itself.
struct SingleColourTable {
    uint8_t first[256];
    uint8_t second[256];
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
                const int error = std::abs((2 * ea + eb) / 3 - v);
                // Among equals, the closest endpoints: decoders that round
                // the thirds differently then still land near v.
                const int spread = std::abs(ea - eb);
                if (error < best_error || (error == best_error && spread < best_spread)) {
                    best_error = error;
                    best_spread = spread;
                    table.first[v] = static_cast<uint8_t>(a);
                    table.second[v] = static_cast<uint8_t>(b);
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

bool is_single_colour(const Texels& t)
{
    for (int c = 0; c < kChannels; ++c) {
        for (int i = 1; i < kBlockTexels; ++i) {
            if (t.value[c][i] != t.value[c][0]) {
                return false;
            }
        }
    }
    return true;
}

void encode_single_colour(const Texels& t, uint8_t* out)
{
    Endpoints e{};
    for (int c = 0; c < kChannels; ++c) {
        const SingleColourTable& table = single_colour_table(c);
        e.q0[c] = table.first[t.value[c][0]];
        e.q1[c] = table.second[t.value[c][0]];
    }
    uint8_t codes[kBlockTexels];
    std::fill(codes, codes + kBlockTexels, uint8_t{2});
    write_colour_block(e, codes, out);
}

struct Axis {
    float mean[kChannels];
    float dir[kChannels];
};

// Mean and principal axis of the block's colours, by power iteration on the
// covariance matrix.
Axis principal_axis(const Texels& t, int iterations)
{
    Axis axis{};
    for (int c = 0; c < kChannels; ++c) {
        float sum = 0;
        for (int i = 0; i < kBlockTexels; ++i) {
            sum += t.f[c][i];
        }
        axis.mean[c] = sum / kBlockTexels;
    }
    float cov[kChannels][kChannels] = {};
    for (int i = 0; i < kBlockTexels; ++i) {
        const float d[kChannels] = {t.f[0][i] - axis.mean[0], t.f[1][i] - axis.mean[1], t.f[2][i] - axis.mean[2]};
        for (int a = 0; a < kChannels; ++a) {
            for (int b = a; b < kChannels; ++b) {
                cov[a][b] += d[a] * d[b];
            }
        }
    }
    cov[1][0] = cov[0][1];
    cov[2][0] = cov[0][2];
    cov[2][1] = cov[1][2];
    // Start from the column of the widest channel: never orthogonal to the
    // principal axis unless the block is flat.
    int widest = 0;
    for (int c = 1; c < kChannels; ++c) {
        if (cov[c][c] > cov[widest][widest]) {
            widest = c;
        }
    }
    float v[kChannels] = {cov[0][widest], cov[1][widest], cov[2][widest]};
    for (int n = 0; n < iterations; ++n) {
        float w[kChannels];
        for (int a = 0; a < kChannels; ++a) {
            w[a] = cov[a][0] * v[0] + cov[a][1] * v[1] + cov[a][2] * v[2];
        }
        const float m = std::max({std::fabs(w[0]), std::fabs(w[1]), std::fabs(w[2])});
        if (m < 1e-12f) {
            break;
        }
        for (int a = 0; a < kChannels; ++a) {
            v[a] = w[a] / m;
        }
    }
    float norm = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (norm < 1e-12f) {
        v[0] = v[1] = v[2] = 1.0f;
        norm = std::sqrt(3.0f);
    }
    for (int c = 0; c < kChannels; ++c) {
        axis.dir[c] = v[c] / norm;
    }
    return axis;
}

// Quantise, re-pick codes against the exact palette and refit, while the
// error keeps falling.
void refine_and_write(const Texels& t, uint8_t* codes, int max_rounds, uint8_t* out)
{
    float first[kChannels];
    float second[kChannels];
    Endpoints best{};
    uint8_t best_codes[kBlockTexels];
    int best_error = INT32_MAX;
    for (int round = 0; round < max_rounds; ++round) {
        if (!fit_endpoints(t, codes, first, second)) {
            break;
        }
        const Endpoints e = quantise_endpoints(t, codes, first, second);
        uint8_t fresh[kBlockTexels];
        const int error = assign_codes(t, palette_of(e), fresh);
        if (error >= best_error) {
            break;
        }
        best_error = error;
        best = e;
        std::memcpy(best_codes, fresh, sizeof fresh);
        std::memcpy(codes, fresh, sizeof fresh);
    }
    if (best_error == INT32_MAX) {
        // Every texel on one code: the block's mean, rounded.
        for (int c = 0; c < kChannels; ++c) {
            float sum = 0;
            for (int i = 0; i < kBlockTexels; ++i) {
                sum += t.f[c][i];
            }
            best.q0[c] = best.q1[c] = static_cast<int>(std::lround(sum / kBlockTexels * kChannelMax[c] / 255.0f));
        }
        assign_codes(t, palette_of(best), best_codes);
    }
    write_colour_block(best, best_codes, out);
}

void encode_fast(const Texels& t, uint8_t* out)
{
    const Axis axis = principal_axis(t, 4);
    float proj[kBlockTexels];
    float low = 1e30f;
    float high = -1e30f;
    for (int i = 0; i < kBlockTexels; ++i) {
        proj[i] = (t.f[0][i] - axis.mean[0]) * axis.dir[0] + (t.f[1][i] - axis.mean[1]) * axis.dir[1] +
                  (t.f[2][i] - axis.mean[2]) * axis.dir[2];
        low = std::min(low, proj[i]);
        high = std::max(high, proj[i]);
    }
    uint8_t codes[kBlockTexels];
    static constexpr uint8_t kStepCode[4] = {1, 3, 2, 0};
    const float span = high - low;
    const float scale = span > 1e-6f ? 3.0f / span : 0.0f;
    for (int i = 0; i < kBlockTexels; ++i) {
        const int step = std::clamp(static_cast<int>((proj[i] - low) * scale + 0.5f), 0, 3);
        codes[i] = kStepCode[step];
    }
    refine_and_write(t, codes, 2, out);
}

// The partitions of 16 texels sorted along the axis into four runs, with the
// factor that turns the squared length of a run-weighted sum into the error
// the partition removes (data centred on its mean).
struct ClusterTable {
    static constexpr int kCount = 969;
    uint8_t start1[kCount];
    uint8_t start2[kCount];
    uint8_t start3[kCount];
    float gain[kCount];
};

ClusterTable make_cluster_table()
{
    ClusterTable table{};
    int n = 0;
    for (int i = 0; i <= kBlockTexels; ++i) {
        for (int j = i; j <= kBlockTexels; ++j) {
            for (int k = j; k <= kBlockTexels; ++k) {
                const float c0 = static_cast<float>(i);
                const float c1 = static_cast<float>(j - i);
                const float c2 = static_cast<float>(k - j);
                const float c3 = static_cast<float>(kBlockTexels - k);
                const float aa = c0 + c1 * 4.0f / 9.0f + c2 / 9.0f;
                const float bb = c1 / 9.0f + c2 * 4.0f / 9.0f + c3;
                const float ab = (c1 + c2) * 2.0f / 9.0f;
                const float det = aa * bb - ab * ab;
                table.start1[n] = static_cast<uint8_t>(i);
                table.start2[n] = static_cast<uint8_t>(j);
                table.start3[n] = static_cast<uint8_t>(k);
                // The weighted sum is (P_i + P_j + P_k) / 3 in prefix sums.
                table.gain[n] = det > 1e-3f ? (aa + bb + 2.0f * ab) / det / 9.0f : 0.0f;
                ++n;
            }
        }
    }
    return table;
}

const ClusterTable& cluster_table()
{
    static const ClusterTable table = make_cluster_table();
    return table;
}

void encode_quality(const Texels& t, uint8_t* out)
{
    const Axis axis = principal_axis(t, 8);
    float proj[kBlockTexels];
    uint8_t order[kBlockTexels];
    for (int i = 0; i < kBlockTexels; ++i) {
        proj[i] = (t.f[0][i] - axis.mean[0]) * axis.dir[0] + (t.f[1][i] - axis.mean[1]) * axis.dir[1] +
                  (t.f[2][i] - axis.mean[2]) * axis.dir[2];
        order[i] = static_cast<uint8_t>(i);
    }
    std::sort(order, order + kBlockTexels, [&](uint8_t a, uint8_t b) { return proj[a] > proj[b]; });
    // Prefix sums of the centred colours in axis order.
    float prefix[kChannels][kBlockTexels + 1];
    for (int c = 0; c < kChannels; ++c) {
        prefix[c][0] = 0;
        for (int i = 0; i < kBlockTexels; ++i) {
            prefix[c][i + 1] = prefix[c][i] + (t.f[c][order[i]] - axis.mean[c]);
        }
    }
    const ClusterTable& table = cluster_table();
    int best = 0;
    float best_gain = -1.0f;
    for (int n = 0; n < ClusterTable::kCount; ++n) {
        const int i = table.start1[n];
        const int j = table.start2[n];
        const int k = table.start3[n];
        const float s0 = prefix[0][i] + prefix[0][j] + prefix[0][k];
        const float s1 = prefix[1][i] + prefix[1][j] + prefix[1][k];
        const float s2 = prefix[2][i] + prefix[2][j] + prefix[2][k];
        const float gain = table.gain[n] * (s0 * s0 + s1 * s1 + s2 * s2);
        if (gain > best_gain) {
            best_gain = gain;
            best = n;
        }
    }
    uint8_t codes[kBlockTexels];
    for (int p = 0; p < kBlockTexels; ++p) {
        const uint8_t code = p < table.start1[best] ? 0 : p < table.start2[best] ? 2 : p < table.start3[best] ? 3 : 1;
        codes[order[p]] = code;
    }
    refine_and_write(t, codes, 3, out);
}

} // namespace

void encode_colour_block(const uint8_t* bgra, DdsEncodeMode mode, uint8_t* out)
{
    const Texels t = load_texels(bgra);
    if (is_single_colour(t)) {
        encode_single_colour(t, out);
    } else if (mode == DdsEncodeMode::kDdsFast) {
        encode_fast(t, out);
    } else {
        encode_quality(t, out);
    }
}

void encode_alpha_block(const uint8_t* bgra, uint8_t* out)
{
    for (int row = 0; row < 4; ++row) {
        unsigned word = 0;
        for (int x = 0; x < 4; ++x) {
            const unsigned alpha = bgra[4 * (4 * row + x) + 3];
            word |= ((alpha * 15 + 127) / 255) << (4 * x);
        }
        out[2 * row] = static_cast<uint8_t>(word & 0xFF);
        out[2 * row + 1] = static_cast<uint8_t>(word >> 8);
    }
}

void encode_dxt3_block(const uint8_t* bgra, DdsEncodeMode mode, uint8_t* out)
{
    encode_alpha_block(bgra, out);
    encode_colour_block(bgra, mode, out + 8);
}

void decode_dxt3_block(const uint8_t* block, uint8_t* bgra)
{
    const uint8_t* colour = block + 8;
    const int c0 = colour[0] | (colour[1] << 8);
    const int c1 = colour[2] | (colour[3] << 8);
    Endpoints e{};
    for (int c = 0; c < kChannels; ++c) {
        e.q0[c] = (c0 >> kChannelShift[c]) & kChannelMax[c];
        e.q1[c] = (c1 >> kChannelShift[c]) & kChannelMax[c];
    }
    const Palette p = palette_of(e);
    for (int i = 0; i < kBlockTexels; ++i) {
        const int code = (colour[4 + i / 4] >> (2 * (i % 4))) & 3;
        for (int c = 0; c < kChannels; ++c) {
            bgra[4 * i + kTexelOffset[c]] = static_cast<uint8_t>(p.value[code][c]);
        }
        const int nibble = (block[i / 2] >> (4 * (i % 2))) & 0xF;
        bgra[4 * i + 3] = static_cast<uint8_t>(nibble * 17);
    }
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

} // namespace dxt
