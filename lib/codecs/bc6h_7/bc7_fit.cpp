#include "lib/codecs/bc6h_7/bc7_fit.h"

#include <algorithm>
#include <cmath>

#include "lib/codecs/bc6h_7/bc7_tables.h"

namespace bc7::SKARVEL_CODEC_VARIANT::fit {

namespace {

struct Line {
    float mean[4];
    float axis[4]; // unit length, or zero when the points are one colour
    float total;   // sum of squared distances from the mean
};

// The points' mean and principal axis (power iteration on the
// covariance). The sums are of integers, exact in any order, over all 16
// lanes (those past the count are zero), so that they run in vector
// registers.
template <int channels>
Line principal_line(const Points& cols)
{
    Line line{};
    int sum[4] = {};
    int product[4][4] = {};
    for (int a = 0; a < channels; ++a) {
        for (int i = 0; i < 16; ++i) {
            sum[a] += cols.value[a][i];
        }
        for (int b = a; b < channels; ++b) {
            for (int i = 0; i < 16; ++i) {
                product[a][b] += cols.value[a][i] * cols.value[b][i];
            }
        }
    }
    const float inv = 1.0f / static_cast<float>(cols.count);
    for (int c = 0; c < channels; ++c) {
        line.mean[c] = static_cast<float>(sum[c]) * inv;
    }
    float cov[4][4] = {};
    for (int a = 0; a < channels; ++a) {
        for (int b = a; b < channels; ++b) {
            cov[a][b] = std::max(static_cast<float>(product[a][b]) - static_cast<float>(sum[a]) * line.mean[b],
                                 a == b ? 0.0f : -1e30f);
            cov[b][a] = cov[a][b];
        }
        line.total += cov[a][a];
    }
    if (line.total < 1e-3f) {
        return line;
    }
    // Start from the row of the widest channel: never orthogonal to the
    // principal axis unless the covariance is degenerate.
    int widest = 0;
    for (int c = 1; c < channels; ++c) {
        if (cov[c][c] > cov[widest][widest]) {
            widest = c;
        }
    }
    float v[4] = {};
    for (int c = 0; c < channels; ++c) {
        v[c] = cov[widest][c];
    }
    // The covariance scaled by its trace has no eigenvalue above 1 and its
    // largest at least 1 / channels: the steps need no rescaling between
    // them, neither growing past nor shrinking below what floats hold.
    const float inv_total = 1.0f / line.total;
    for (int a = 0; a < channels; ++a) {
        for (int b = 0; b < channels; ++b) {
            cov[a][b] *= inv_total;
        }
    }
    for (int iteration = 0; iteration < 4; ++iteration) {
        float w[4] = {};
        for (int a = 0; a < channels; ++a) {
            for (int b = 0; b < channels; ++b) {
                w[a] += cov[a][b] * v[b];
            }
        }
        for (int c = 0; c < channels; ++c) {
            v[c] = w[c];
        }
    }
    float length = 0;
    for (int c = 0; c < channels; ++c) {
        length += v[c] * v[c];
    }
    if (length > 0) {
        length = 1.0f / std::sqrt(length);
        for (int c = 0; c < channels; ++c) {
            line.axis[c] = v[c] * length;
        }
    }
    return line;
}

// The nearest code of `bits` bits (plus p-bit `p`, or none when p < 0) to
// each 8-bit value, for 1 to 8 bits.
struct QuantiseTable {
    uint8_t code[9][3][256]; // [bits][p + 1][value]
};

QuantiseTable make_quantise_table()
{
    QuantiseTable table{};
    for (int bits = 1; bits <= 8; ++bits) {
        for (int p = -1; p <= 1; ++p) {
            const int total_bits = p < 0 ? bits : bits + 1;
            if (total_bits > 8) {
                continue;
            }
            for (int v = 0; v < 256; ++v) {
                int best = 1 << 30, best_code = 0;
                for (int c = 0; c < (1 << bits); ++c) {
                    const int d = std::abs(expand(p < 0 ? c : (c << 1) | p, total_bits) - v);
                    if (d < best) {
                        best = d;
                        best_code = c;
                    }
                }
                table.code[bits][p + 1][v] = static_cast<uint8_t>(best_code);
            }
        }
    }
    return table;
}

const QuantiseTable kQuantise = make_quantise_table();

inline int quantise(float target, int bits, int p)
{
    const int v = std::clamp(static_cast<int>(target + 0.5f), 0, 255);
    return kQuantise.code[bits][p + 1][v];
}

int widen(int code, int bits, PBits pbits, int p)
{
    return pbits == PBits::kNone ? expand(code, bits) : expand((code << 1) | p, bits + 1);
}

// The least and greatest of 16 values, halving pairwise so that the
// comparisons run in vector registers (a running minimum would not).
inline void extremes(const float (&value)[16], float* low, float* high)
{
    float lo[16], hi[16];
    std::copy(value, value + 16, lo);
    std::copy(value, value + 16, hi);
    for (int half = 8; half > 0; half /= 2) {
        for (int i = 0; i < half; ++i) {
            lo[i] = std::min(lo[i], lo[i + half]);
            hi[i] = std::max(hi[i], hi[i + half]);
        }
    }
    *low = std::min(*low, lo[0]);
    *high = std::max(*high, hi[0]);
}

struct Candidate {
    int code[2][4];
    int pbit[2];
};

template <int channels>
bool same_endpoints(const Candidate& a, const Candidate& b)
{
    bool same = a.pbit[0] == b.pbit[0] && a.pbit[1] == b.pbit[1];
    for (int c = 0; c < channels; ++c) {
        same = same && a.code[0][c] == b.code[0][c] && a.code[1][c] == b.code[1][c];
    }
    return same;
}

// Every palette entry for every texel.
template <int channels, int index_bits>
uint32_t assign_exhaustive(const Points& cols, const int e0[4], const int e1[4], uint8_t* index)
{
    constexpr const uint8_t* w = weights_of<index_bits>();
    const int count = cols.count;
    int best[16], best_k[16];
    std::fill(best, best + 16, 1 << 30);
    std::fill(best_k, best_k + 16, 0);
    for (int k = 0; k < (1 << index_bits); ++k) {
        int entry[4];
        for (int c = 0; c < channels; ++c) {
            entry[c] = interpolate(e0[c], e1[c], w[k]);
        }
        for (int i = 0; i < count; ++i) {
            int e = 0;
            for (int c = 0; c < channels; ++c) {
                const int d = entry[c] - cols.value[c][i];
                e += d * d;
            }
            best_k[i] = e < best[i] ? k : best_k[i];
            best[i] = std::min(best[i], e);
        }
    }
    uint32_t total = 0;
    for (int i = 0; i < count; ++i) {
        index[i] = static_cast<uint8_t>(best_k[i]);
        total += static_cast<uint32_t>(best[i]);
    }
    return total;
}

// Projects each texel on the endpoints' direction: it lies between the two
// palette entries whose weights surround its position; keeps the nearer.
// The entries are worked out from the position, without table lookups,
// and every loop runs over all 16 lanes (those past the count are zero and
// left out of the total), so that they run in vector registers.
template <int channels, int index_bits>
uint32_t assign_between(const Points& cols, const int e0[4], const int e1[4], uint8_t* index)
{
    constexpr int levels = 1 << index_bits;
    int dir[4] = {};
    int dd = 0;
    for (int c = 0; c < channels; ++c) {
        dir[c] = e1[c] - e0[c];
        dd += dir[c] * dir[c];
    }
    const float scale = dd > 0 ? 64.0f / static_cast<float>(dd) : 0.0f;
    int position[16];
    for (int i = 0; i < 16; ++i) {
        int dot = 0;
        for (int c = 0; c < channels; ++c) {
            dot += (cols.value[c][i] - e0[c]) * dir[c];
        }
        position[i] = std::min(std::max(static_cast<int>(static_cast<float>(dot) * scale), 0), 64);
    }
    // The entry below is never the last, so that the one above exists.
    // Weight j is 64 j / (levels - 1) rounded (never a half), so the last
    // weight at or below a place p is entry ((2 p + 1)(levels - 1) - 1) / 128,
    // and weight j itself (128 j + levels - 1) / (2 (levels - 1)).
    constexpr int steps = levels - 1;
    int k[16], low_w[16], high_w[16];
    if constexpr (levels == 4) {
        // Two weights to pass: comparing is cheaper.
        for (int i = 0; i < 16; ++i) {
            const int past1 = position[i] >= 21 ? 1 : 0;
            const int past2 = position[i] >= 43 ? 1 : 0;
            k[i] = past1 + past2;
            low_w[i] = 21 * past1 + 22 * past2;
            high_w[i] = 21 + 22 * past1 + 21 * past2;
        }
    } else {
        for (int i = 0; i < 16; ++i) {
            k[i] = std::min(((2 * position[i] + 1) * steps - 1) >> 7, steps - 1);
            low_w[i] = (128 * k[i] + steps) / (2 * steps);
            high_w[i] = (128 * k[i] + 128 + steps) / (2 * steps);
        }
    }
    int low[16] = {}, high[16] = {};
    for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < 16; ++i) {
            const int d0 = interpolate(e0[c], e1[c], low_w[i]) - cols.value[c][i];
            const int d1 = interpolate(e0[c], e1[c], high_w[i]) - cols.value[c][i];
            low[i] += d0 * d0;
            high[i] += d1 * d1;
        }
    }
    const int count = cols.count;
    uint32_t total = 0;
    for (int i = 0; i < 16; ++i) {
        k[i] += high[i] < low[i] ? 1 : 0;
        total += i < count ? static_cast<uint32_t>(std::min(low[i], high[i])) : 0u;
    }
    for (int i = 0; i < 16; ++i) {
        index[i] = static_cast<uint8_t>(k[i]);
    }
    return total;
}

template <int channels, int index_bits>
uint32_t assign_with(const Points& cols, bool exhaustive, const int e0[4], const int e1[4], uint8_t* index)
{
    return exhaustive ? assign_exhaustive<channels, index_bits>(cols, e0, e1, index)
                      : assign_between<channels, index_bits>(cols, e0, e1, index);
}

// Chooses every point's index for the given endpoints; returns the error.
template <int channels>
uint32_t assign(const Points& cols, const FitShape& shape, const Candidate& cand, uint8_t* index)
{
    int e0[4] = {}, e1[4] = {};
    for (int c = 0; c < channels; ++c) {
        e0[c] = widen(cand.code[0][c], shape.bits[c], shape.pbits, cand.pbit[0]);
        e1[c] = widen(cand.code[1][c], shape.bits[c], shape.pbits, cand.pbit[1]);
    }
    switch (shape.index_bits) {
    case 2: return assign_with<channels, 2>(cols, shape.exhaustive_indices, e0, e1, index);
    case 3: return assign_with<channels, 3>(cols, shape.exhaustive_indices, e0, e1, index);
    default: return assign_with<channels, 4>(cols, shape.exhaustive_indices, e0, e1, index);
    }
}

struct Best {
    Candidate cand;
    uint8_t index[16];
    uint32_t error = UINT32_MAX;
};

// Quantises the ideal endpoints with each p-bit choice the shape allows and
// keeps the best in `best`; returns whether it improved.
template <int channels>
bool try_endpoints(const Points& cols, const FitShape& shape, const float lo[4], const float hi[4], bool all_pairs,
                   Best* best)
{
    int pairs[4][2];
    int pair_count = 0;
    if (shape.pbits == PBits::kNone) {
        pairs[pair_count][0] = pairs[pair_count][1] = 0;
        ++pair_count;
    } else if (shape.force_p1) {
        pairs[pair_count][0] = pairs[pair_count][1] = 1;
        ++pair_count;
    } else if (all_pairs) {
        if (shape.pbits == PBits::kPerEndpoint) {
            for (int p = 0; p < 4; ++p) {
                pairs[pair_count][0] = p >> 1;
                pairs[pair_count][1] = p & 1;
                ++pair_count;
            }
        } else {
            for (int p = 0; p < 2; ++p) {
                pairs[pair_count][0] = pairs[pair_count][1] = p;
                ++pair_count;
            }
        }
    } else {
        // The p-bit(s) nearest the ideal endpoints.
        float miss[2][2] = {};
        for (int p = 0; p < 2; ++p) {
            for (int c = 0; c < channels; ++c) {
                const float d0 =
                    static_cast<float>(widen(quantise(lo[c], shape.bits[c], p), shape.bits[c], shape.pbits, p)) - lo[c];
                const float d1 =
                    static_cast<float>(widen(quantise(hi[c], shape.bits[c], p), shape.bits[c], shape.pbits, p)) - hi[c];
                miss[0][p] += d0 * d0;
                miss[1][p] += d1 * d1;
            }
        }
        if (shape.pbits == PBits::kPerEndpoint) {
            pairs[0][0] = miss[0][1] < miss[0][0] ? 1 : 0;
            pairs[0][1] = miss[1][1] < miss[1][0] ? 1 : 0;
        } else {
            pairs[0][0] = pairs[0][1] = miss[0][1] + miss[1][1] < miss[0][0] + miss[1][0] ? 1 : 0;
        }
        pair_count = 1;
    }
    bool improved = false;
    for (int q = 0; q < pair_count; ++q) {
        Candidate cand;
        cand.pbit[0] = pairs[q][0];
        cand.pbit[1] = pairs[q][1];
        for (int c = 0; c < channels; ++c) {
            const int p0 = shape.pbits == PBits::kNone ? -1 : cand.pbit[0];
            const int p1 = shape.pbits == PBits::kNone ? -1 : cand.pbit[1];
            cand.code[0][c] = quantise(lo[c], shape.bits[c], p0);
            cand.code[1][c] = quantise(hi[c], shape.bits[c], p1);
        }
        if (best->error != UINT32_MAX && same_endpoints<channels>(cand, best->cand)) {
            continue; // its error is the best's: it cannot improve on it
        }
        uint8_t index[16];
        const uint32_t error = assign<channels>(cols, shape, cand, index);
        if (error < best->error) {
            best->error = error;
            best->cand = cand;
            std::copy(index, index + cols.count, best->index);
            improved = true;
        }
    }
    return improved;
}

// The endpoint codes that make one palette entry (a fixed index) land on
// each 8-bit value, for every pair of p-bits: a subset of one colour is
// then exact, or as near as the mode's precision allows, where the line
// through it would only round its one colour to the nearest code.
struct SingleColourTable {
    uint8_t code[4][256][2] = {}; // [p0 * 2 + p1][value][endpoint]
    uint8_t miss[4][256] = {};    // how far that entry falls from the value
};

// The p-bit pairs (p0 * 2 + p1) that a shape allows.
int pbit_pairs_of(const FitShape& shape, int* pairs)
{
    if (shape.pbits == PBits::kNone) {
        pairs[0] = 0;
        return 1;
    }
    if (shape.force_p1) {
        pairs[0] = 3;
        return 1;
    }
    if (shape.pbits == PBits::kShared) {
        pairs[0] = 0;
        pairs[1] = 3;
        return 2;
    }
    for (int q = 0; q < 4; ++q) {
        pairs[q] = q;
    }
    return 4;
}

// Which values entry `index` reaches exactly with some pair of codes, per
// p-bit pair, and with which codes.
int reach(int bits, PBits pbits, int index_bits, int index, SingleColourTable* table, bool (*reached)[256])
{
    const int weight = weights(index_bits)[index];
    const int pair_count = pbits == PBits::kNone ? 1 : 4;
    int count = 0;
    for (int q = 0; q < pair_count; ++q) {
        if (pbits == PBits::kShared && (q == 1 || q == 2)) {
            continue;
        }
        for (int c0 = 0; c0 < (1 << bits); ++c0) {
            const int e0 = widen(c0, bits, pbits, q >> 1);
            for (int c1 = 0; c1 < (1 << bits); ++c1) {
                const int v = interpolate(e0, widen(c1, bits, pbits, q & 1), weight);
                if (!reached[q][v]) {
                    reached[q][v] = true;
                    table->code[q][v][0] = static_cast<uint8_t>(c0);
                    table->code[q][v][1] = static_cast<uint8_t>(c1);
                    ++count;
                }
            }
        }
    }
    return count;
}

// The table for one shape: the entry that reaches the most values exactly
// (the lowest of equals), and for the values it misses the nearest it hits.
SingleColourTable make_single_colour_table(int bits, PBits pbits, int index_bits)
{
    SingleColourTable best;
    int best_count = -1;
    for (int index = 1; index < (1 << index_bits) - 1; ++index) {
        SingleColourTable table;
        bool reached[4][256] = {};
        const int count = reach(bits, pbits, index_bits, index, &table, reached);
        if (count <= best_count) {
            continue;
        }
        for (int q = 0; q < 4; ++q) {
            for (int v = 0; v < 256; ++v) {
                int miss = 0;
                while (miss < 256 && !(v - miss >= 0 && reached[q][v - miss]) &&
                       !(v + miss < 256 && reached[q][v + miss])) {
                    ++miss;
                }
                if (miss == 256 || miss == 0) {
                    continue; // a p-bit pair the shape never uses, or exact
                }
                const int near = v - miss >= 0 && reached[q][v - miss] ? v - miss : v + miss;
                table.code[q][v][0] = table.code[q][near][0];
                table.code[q][v][1] = table.code[q][near][1];
                table.miss[q][v] = static_cast<uint8_t>(std::min(miss, 255));
            }
        }
        best = table;
        best_count = count;
    }
    return best;
}

// The shapes the modes give a subset: endpoint bits, p-bits, index bits.
struct SingleColourShape {
    int bits;
    PBits pbits;
    int index_bits;
};

constexpr SingleColourShape kSingleColourShapes[] = {
    {4, PBits::kPerEndpoint, 3}, // mode 0
    {6, PBits::kShared, 3},      // mode 1
    {5, PBits::kNone, 2},        // mode 2, mode 4's colour with 2-bit indices
    {7, PBits::kPerEndpoint, 2}, // mode 3
    {5, PBits::kNone, 3},        // mode 4's colour with 3-bit indices
    {6, PBits::kNone, 3},        // mode 4's alpha with 3-bit indices
    {6, PBits::kNone, 2},        // mode 4's alpha with 2-bit indices
    {7, PBits::kNone, 2},        // mode 5's colour
    {8, PBits::kNone, 2},        // mode 5's alpha
    {7, PBits::kPerEndpoint, 4}, // mode 6
    {5, PBits::kPerEndpoint, 2}, // mode 7
};
constexpr int kSingleColourShapeCount = sizeof kSingleColourShapes / sizeof kSingleColourShapes[0];

struct SingleColourTables {
    SingleColourTable table[kSingleColourShapeCount];
};

const SingleColourTables& single_colour_tables()
{
    static const SingleColourTables tables = [] {
        SingleColourTables t;
        for (int i = 0; i < kSingleColourShapeCount; ++i) {
            const SingleColourShape& s = kSingleColourShapes[i];
            t.table[i] = make_single_colour_table(s.bits, s.pbits, s.index_bits);
        }
        return t;
    }();
    return tables;
}

// How far each 8-bit value lies from the nearest that palette entry
// `index` reaches with some pair of codes, per p-bit pair: a lower bound
// of the error of any endpoints that put a colour on that entry, which
// rules out most pairs of entries before their endpoints are sought.
struct EntryReachTable {
    uint8_t miss[4][16][256] = {}; // [p0 * 2 + p1][index][value]
};

EntryReachTable make_entry_reach_table(int bits, PBits pbits, int index_bits)
{
    EntryReachTable table;
    for (int q = 0; q < 4; ++q) {
        for (int index = 0; index < (1 << index_bits); ++index) {
            const int weight = weights(index_bits)[index];
            bool reached[256] = {};
            for (int c0 = 0; c0 < (1 << bits); ++c0) {
                const int e0 = widen(c0, bits, pbits, q >> 1);
                for (int c1 = 0; c1 < (1 << bits); ++c1) {
                    reached[interpolate(e0, widen(c1, bits, pbits, q & 1), weight)] = true;
                }
            }
            int distance[256];
            int last = -1000;
            for (int v = 0; v < 256; ++v) {
                last = reached[v] ? v : last;
                distance[v] = v - last;
            }
            last = 1000;
            for (int v = 255; v >= 0; --v) {
                last = reached[v] ? v : last;
                distance[v] = std::min(distance[v], last - v);
                table.miss[q][index][v] = static_cast<uint8_t>(std::min(distance[v], 255));
            }
        }
    }
    return table;
}

struct EntryReachTables {
    EntryReachTable table[kSingleColourShapeCount];
};

const EntryReachTable* entry_reach_table(int bits, PBits pbits, int index_bits)
{
    static const EntryReachTables tables = [] {
        EntryReachTables t;
        for (int i = 0; i < kSingleColourShapeCount; ++i) {
            const SingleColourShape& s = kSingleColourShapes[i];
            t.table[i] = make_entry_reach_table(s.bits, s.pbits, s.index_bits);
        }
        return t;
    }();
    for (int i = 0; i < kSingleColourShapeCount; ++i) {
        const SingleColourShape& s = kSingleColourShapes[i];
        if (s.bits == bits && s.pbits == pbits && s.index_bits == index_bits) {
            return &tables.table[i];
        }
    }
    return nullptr;
}

// The table of a channel of `bits` bits in the shape, or null for a shape
// no mode gives.
const SingleColourTable* single_colour_table(int bits, PBits pbits, int index_bits)
{
    for (int i = 0; i < kSingleColourShapeCount; ++i) {
        const SingleColourShape& s = kSingleColourShapes[i];
        if (s.bits == bits && s.pbits == pbits && s.index_bits == index_bits) {
            return &single_colour_tables().table[i];
        }
    }
    return nullptr;
}

// Least-squares endpoints for fixed indices. False when the indices do not
// determine them (all equal).
template <int channels>
bool least_squares(const Points& points, const FitShape& shape, const uint8_t* index, float lo[4], float hi[4])
{
    const uint8_t* w = weights(shape.index_bits);
    float aa = 0, ab = 0, bb = 0;
    float ax[4] = {}, bx[4] = {};
    for (int i = 0; i < points.count; ++i) {
        const float b = static_cast<float>(w[index[i]]) * (1.0f / 64.0f);
        const float a = 1.0f - b;
        aa += a * a;
        ab += a * b;
        bb += b * b;
        for (int c = 0; c < channels; ++c) {
            const float x = static_cast<float>(points.value[c][i]);
            ax[c] += a * x;
            bx[c] += b * x;
        }
    }
    const float det = aa * bb - ab * ab;
    if (std::fabs(det) < 1e-4f) {
        return false;
    }
    const float inv = 1.0f / det;
    for (int c = 0; c < channels; ++c) {
        lo[c] = std::clamp((bb * ax[c] - ab * bx[c]) * inv, 0.0f, 255.0f);
        hi[c] = std::clamp((aa * bx[c] - ab * ax[c]) * inv, 0.0f, 255.0f);
    }
    return true;
}

// The weight each point's index gives the second endpoint; none past the
// count.
void held_weights(const uint8_t* index, int count, int index_bits, int* weight)
{
    const uint8_t* w = weights(index_bits);
    for (int i = 0; i < 16; ++i) {
        weight[i] = i < count ? w[index[i]] : 0;
    }
}

// One channel's error over the points with their indices held.
uint32_t channel_error(const Points& cols, int channel, int e0, int e1, const int* weight)
{
    const int count = cols.count;
    uint32_t total = 0;
    for (int i = 0; i < 16; ++i) {
        const int d = interpolate(e0, e1, weight[i]) - cols.value[channel][i];
        total += i < count ? static_cast<uint32_t>(d * d) : 0u;
    }
    return total;
}

// Channel `c`'s error with the candidate's endpoints and the indices held.
uint32_t held_error(const Points& cols, const FitShape& shape, int c, const Candidate& k, const int* weight)
{
    return channel_error(cols, c, widen(k.code[0][c], shape.bits[c], shape.pbits, k.pbit[0]),
                         widen(k.code[1][c], shape.bits[c], shape.pbits, k.pbit[1]), weight);
}

// Channel `c`'s errors with endpoint `e`'s code one lower and one higher
// (each kept within 0..top), the indices held: both in one pass.
void stepped_errors(const Points& cols, const FitShape& shape, int c, int e, const Candidate& k, const int* weight,
                    uint32_t* lower, uint32_t* higher)
{
    const int top = (1 << shape.bits[c]) - 1;
    const int other = widen(k.code[1 - e][c], shape.bits[c], shape.pbits, k.pbit[1 - e]);
    const int down = widen(std::max(k.code[e][c] - 1, 0), shape.bits[c], shape.pbits, k.pbit[e]);
    const int up = widen(std::min(k.code[e][c] + 1, top), shape.bits[c], shape.pbits, k.pbit[e]);
    const int down0 = e == 0 ? down : other, down1 = e == 0 ? other : down;
    const int up0 = e == 0 ? up : other, up1 = e == 0 ? other : up;
    const int count = cols.count;
    uint32_t low_total = 0, high_total = 0;
    for (int i = 0; i < 16; ++i) {
        const int d0 = interpolate(down0, down1, weight[i]) - cols.value[c][i];
        const int d1 = interpolate(up0, up1, weight[i]) - cols.value[c][i];
        low_total += i < count ? static_cast<uint32_t>(d0 * d0) : 0u;
        high_total += i < count ? static_cast<uint32_t>(d1 * d1) : 0u;
    }
    *lower = low_total;
    *higher = high_total;
}

// Every channel's error of the best candidate with its indices held.
template <int channels>
void held_errors(const Points& cols, const FitShape& shape, const Candidate& k, const int* weight, uint32_t* error)
{
    for (int c = 0; c < channels; ++c) {
        error[c] = held_error(cols, shape, c, k, weight);
    }
}

// The fit as stored: endpoints swapped where the anchor's index would
// have its top bit set.
template <int channels>
void finish(const Best& best, const FitShape& shape, int count, int anchor, Result* out)
{
    const int top_index = (1 << shape.index_bits) - 1;
    const bool swap = best.index[anchor] > (top_index >> 1);
    for (int e = 0; e < 2; ++e) {
        const int from = swap ? 1 - e : e;
        out->pbit[e] = best.cand.pbit[from];
        for (int c = 0; c < 4; ++c) {
            out->code[e][c] = c < channels ? best.cand.code[from][c] : 0;
        }
    }
    for (int i = 0; i < count; ++i) {
        out->index[i] = static_cast<uint8_t>(swap ? top_index - best.index[i] : best.index[i]);
    }
    out->error = best.error;
}

// Whether every point is the first's colour. Every lane is compared and
// those past the count are let through, without an early exit, so that the
// comparisons run in vector registers.
template <int channels>
bool one_colour(const Points& cols)
{
    int differ = 0;
    for (int c = 0; c < channels; ++c) {
        const int first = cols.value[c][0];
        for (int i = 0; i < 16; ++i) {
            differ |= i < cols.count && cols.value[c][i] != first ? 1 : 0;
        }
    }
    return differ == 0;
}

// A subset of one colour: every point on the palette entry of the shape's
// table, with the p-bits that entry misses the colour least by. False for
// a shape without a table.
template <int channels>
bool fit_one_colour(const Points& cols, const FitShape& shape, Best* best)
{
    const SingleColourTable* table = single_colour_table(shape.bits[0], shape.pbits, shape.index_bits);
    for (int c = 1; c < channels; ++c) {
        if (table == nullptr || shape.bits[c] != shape.bits[0]) {
            return false;
        }
    }
    if (table == nullptr) {
        return false;
    }
    int pairs[4];
    const int pair_count = pbit_pairs_of(shape, pairs);
    int best_pair = pairs[0], best_miss = 1 << 30;
    for (int i = 0; i < pair_count; ++i) {
        int miss = 0;
        for (int c = 0; c < channels; ++c) {
            const int m = table->miss[pairs[i]][cols.value[c][0]];
            miss += m * m;
        }
        if (miss < best_miss) {
            best_miss = miss;
            best_pair = pairs[i];
        }
    }
    Candidate cand{};
    cand.pbit[0] = shape.pbits == PBits::kNone ? 0 : best_pair >> 1;
    cand.pbit[1] = shape.pbits == PBits::kNone ? 0 : best_pair & 1;
    for (int c = 0; c < channels; ++c) {
        cand.code[0][c] = table->code[best_pair][cols.value[c][0]][0];
        cand.code[1][c] = table->code[best_pair][cols.value[c][0]][1];
    }
    uint8_t index[16];
    const uint32_t error = assign<channels>(cols, shape, cand, index);
    if (error < best->error) {
        best->error = error;
        best->cand = cand;
        std::copy(index, index + cols.count, best->index);
    }
    return true;
}

// Whether the points hold exactly two colours: then `second` is the
// position of the first point not of point 0's colour, and `first_count`
// how many are of point 0's.
template <int channels>
bool two_colours(const Points& cols, int* second, int* first_count)
{
    int other = -1, same = 0;
    for (int i = 0; i < cols.count; ++i) {
        bool is_first = true, is_other = other >= 0;
        for (int c = 0; c < channels; ++c) {
            is_first = is_first && cols.value[c][i] == cols.value[c][0];
            is_other = is_other && cols.value[c][i] == cols.value[c][other];
        }
        if (is_first) {
            ++same;
        } else if (other < 0) {
            other = i;
        } else if (!is_other) {
            return false;
        }
    }
    *second = other;
    *first_count = same;
    return other >= 0;
}

// One channel of a subset of two colours: each colour's value there, and
// how many points hold it.
struct ChannelPair {
    int value[2];
    int count[2];
};

// The error counted for endpoints that miss a value of 255, or that lie
// past the range: more than any real block's, and four of them still fit
// in 32 bits.
constexpr uint32_t kTopMissed = UINT32_MAX / 8;

// One channel's codes that bring the palette entries of weights wa < wb
// nearest the pair's two values: the codes around the ideal endpoints
// through both, which rounding moves by about a code. Returns the error,
// with the codes in `code`.
uint32_t nearest_codes(const ChannelPair& pair, int wa, int wb, int bits, PBits pbits, const int pbit[2], int code[2])
{
    const float span = static_cast<float>((pair.value[1] - pair.value[0]) * 64) / static_cast<float>(wb - wa);
    const float ideal0 = static_cast<float>(pair.value[0]) - static_cast<float>(wa) * span * (1.0f / 64.0f);
    const float ideal[2] = {ideal0, ideal0 + span};
    // Endpoints past the range clamp to it and miss both colours widely:
    // the entries at the palette's ends, always in range, do better.
    if (std::min(ideal[0], ideal[1]) < -1.0f || std::max(ideal[0], ideal[1]) > 256.0f) {
        return kTopMissed;
    }
    const int top = (1 << bits) - 1;
    int around[2][3];
    for (int e = 0; e < 2; ++e) {
        const int p = pbits == PBits::kNone ? -1 : pbit[e];
        const int centre = quantise(ideal[e], bits, p);
        for (int s = 0; s < 3; ++s) {
            around[e][s] = widen(std::clamp(centre + s - 1, 0, top), bits, pbits, pbit[e]);
        }
        code[e] = centre;
    }
    uint32_t best = UINT32_MAX;
    int best_s[2] = {1, 1};
    // The rounded ideal first: it is often exact, and then the search ends.
    constexpr int kOrder[3] = {1, 0, 2};
    for (const int s0 : kOrder) {
        for (const int s1 : kOrder) {
            if (best == 0) {
                break;
            }
            const int da = interpolate(around[0][s0], around[1][s1], wa) - pair.value[0];
            const int db = interpolate(around[0][s0], around[1][s1], wb) - pair.value[1];
            // A value of 255 missed by a step is worth more than its
            // error: texels of alpha 255 must decode as 255, and the
            // encoder rejects a block where they do not.
            const bool top_missed = (pair.value[0] == 255 && da != 0) || (pair.value[1] == 255 && db != 0);
            const auto error =
                top_missed ? kTopMissed : static_cast<uint32_t>(pair.count[0] * da * da + pair.count[1] * db * db);
            if (error < best) {
                best = error;
                best_s[0] = s0;
                best_s[1] = s1;
            }
        }
    }
    for (int e = 0; e < 2; ++e) {
        code[e] = std::clamp(code[e] + best_s[e] - 1, 0, top);
    }
    return best;
}

// A subset of two colours: the pair of palette entries and the endpoints
// that bring both colours nearest, over every pair of entries and p-bits.
// Fitting a line rounds both colours to endpoint codes, which misses by a
// step a colour whose channels differ in parity under one p-bit; an
// interpolated entry often hits it.
template <int channels>
void fit_two_colours(const Points& cols, const FitShape& shape, int second, int first_count, Best* best)
{
    ChannelPair pair[4];
    for (int c = 0; c < channels; ++c) {
        pair[c] = ChannelPair{{cols.value[c][0], cols.value[c][second]}, {first_count, cols.count - first_count}};
    }
    const EntryReachTable* reach[4];
    for (int c = 0; c < channels; ++c) {
        reach[c] = entry_reach_table(shape.bits[c], shape.pbits, shape.index_bits);
        if (reach[c] == nullptr) {
            return;
        }
    }
    const uint8_t* w = weights(shape.index_bits);
    const int levels = 1 << shape.index_bits;
    int pairs[4];
    const int pair_count = pbit_pairs_of(shape, pairs);
    uint32_t found = std::min(best->error, kTopMissed);
    Candidate cand{};
    int found_a = 0, found_b = 0;
    for (int q = 0; q < pair_count && found > 0; ++q) {
        const int pbit[2] = {pairs[q] >> 1, pairs[q] & 1};
        for (int a = 0; a < levels - 1 && found > 0; ++a) {
            // Widest first: colours on the endpoints are found at once.
            for (int b = levels - 1; b > a && found > 0; --b) {
                uint32_t channel_bound[4];
                uint32_t bound = 0;
                for (int c = 0; c < channels; ++c) {
                    const int miss_a = reach[c]->miss[pairs[q]][a][pair[c].value[0]];
                    const int miss_b = reach[c]->miss[pairs[q]][b][pair[c].value[1]];
                    channel_bound[c] =
                        static_cast<uint32_t>(pair[c].count[0] * miss_a * miss_a + pair[c].count[1] * miss_b * miss_b);
                    bound += channel_bound[c];
                }
                if (bound >= found) {
                    continue;
                }
                // The channels not yet fitted count for their bounds, which
                // their errors never go below: the pair is given up as soon
                // as it cannot beat the one found.
                uint32_t total = 0;
                uint32_t rest = bound;
                int code[4][2] = {};
                for (int c = 0; c < channels && total + rest < found; ++c) {
                    rest -= channel_bound[c];
                    total += nearest_codes(pair[c], w[a], w[b], shape.bits[c], shape.pbits, pbit, code[c]);
                }
                if (total + rest >= found) {
                    continue;
                }
                found = total;
                found_a = a;
                found_b = b;
                cand.pbit[0] = pbit[0];
                cand.pbit[1] = pbit[1];
                for (int c = 0; c < channels; ++c) {
                    cand.code[0][c] = code[c][0];
                    cand.code[1][c] = code[c][1];
                }
            }
        }
    }
    if (found >= best->error) {
        return;
    }
    best->error = found;
    best->cand = cand;
    for (int i = 0; i < cols.count; ++i) {
        bool is_first = true;
        for (int c = 0; c < channels; ++c) {
            is_first = is_first && cols.value[c][i] == cols.value[c][0];
        }
        best->index[i] = static_cast<uint8_t>(is_first ? found_a : found_b);
    }
}

} // namespace

template <int channels>
void fit_subset_of(const Points& points, const FitShape& shape, int anchor, Result* out)
{
    const Points& cols = points;
    Best best;
    if (one_colour<channels>(cols) && fit_one_colour<channels>(cols, shape, &best) && best.error == 0) {
        finish<channels>(best, shape, points.count, anchor, out);
        return;
    }
    // Not with 4-bit indices (mode 6): its sixteen entries seldom miss two
    // colours, and solving them there cost photographs 4% of the default
    // effort's speed for 0.02 dB on games-opaque/tune.
    int second = 0, first_count = 0;
    if (shape.index_bits < 4 && two_colours<channels>(cols, &second, &first_count)) {
        fit_two_colours<channels>(cols, shape, second, first_count, &best);
        if (best.error == 0) {
            finish<channels>(best, shape, points.count, anchor, out);
            return;
        }
    }
    const Line line = principal_line<channels>(cols);
    float along[16];
    for (int i = 0; i < 16; ++i) {
        float t = 0;
        for (int c = 0; c < channels; ++c) {
            t += (static_cast<float>(cols.value[c][i]) - line.mean[c]) * line.axis[c];
        }
        along[i] = i < cols.count ? t : 0.0f;
    }
    float tmin = 0, tmax = 0;
    extremes(along, &tmin, &tmax);
    float lo[4], hi[4];
    for (int c = 0; c < channels; ++c) {
        lo[c] = std::clamp(line.mean[c] + tmin * line.axis[c], 0.0f, 255.0f);
        hi[c] = std::clamp(line.mean[c] + tmax * line.axis[c], 0.0f, 255.0f);
    }
    try_endpoints<channels>(cols, shape, lo, hi, shape.all_pbit_pairs, &best);
    for (int pass = 0; pass < shape.refine_passes && best.error > 0; ++pass) {
        if (!least_squares<channels>(points, shape, best.index, lo, hi) ||
            !try_endpoints<channels>(cols, shape, lo, hi, shape.all_pbit_pairs, &best)) {
            break;
        }
    }
    if (shape.final_pbit_pairs && !shape.all_pbit_pairs && shape.pbits != PBits::kNone && !shape.force_p1 &&
        best.error > 0 && least_squares<channels>(points, shape, best.index, lo, hi)) {
        try_endpoints<channels>(cols, shape, lo, hi, true, &best);
    }
    // Single steps of one channel of one endpoint (and of the p-bits), kept
    // where the exact error falls. A step is only worth assigning the
    // indices again for when it already helps its channel with the indices
    // held: most steps do not, and that test costs one channel, not all.
    for (int pass = 0; pass < shape.perturb_passes && best.error > 0; ++pass) {
        bool moved = false;
        int weight[16];
        uint32_t held[4];
        held_weights(best.index, cols.count, shape.index_bits, weight);
        held_errors<channels>(cols, shape, best.cand, weight, held);
        for (int e = 0; e < 2; ++e) {
            for (int c = 0; c < channels; ++c) {
                const int top = (1 << shape.bits[c]) - 1;
                uint32_t stepped[2];
                stepped_errors(cols, shape, c, e, best.cand, weight, &stepped[0], &stepped[1]);
                bool moved_here = false;
                for (int s = 0; s < 2; ++s) {
                    Candidate cand = best.cand;
                    cand.code[e][c] += s == 0 ? -1 : 1;
                    if (cand.code[e][c] < 0 || cand.code[e][c] > top) {
                        continue;
                    }
                    // The step up was reckoned from the endpoints before
                    // the step down, which moved them.
                    const uint32_t channel = moved_here ? held_error(cols, shape, c, cand, weight) : stepped[s];
                    if (channel > held[c]) {
                        continue;
                    }
                    uint8_t index[16];
                    const uint32_t error = assign<channels>(cols, shape, cand, index);
                    if (error < best.error) {
                        best.error = error;
                        best.cand = cand;
                        std::copy(index, index + points.count, best.index);
                        held_weights(best.index, cols.count, shape.index_bits, weight);
                        held_errors<channels>(cols, shape, best.cand, weight, held);
                        moved = true;
                        moved_here = true;
                    }
                }
            }
        }
        if (shape.pbits != PBits::kNone && !shape.force_p1) {
            for (int flip = 0; flip < (shape.pbits == PBits::kShared ? 1 : 2); ++flip) {
                Candidate cand = best.cand;
                if (shape.pbits == PBits::kShared) {
                    cand.pbit[0] = cand.pbit[1] = 1 - cand.pbit[0];
                } else {
                    cand.pbit[flip] = 1 - cand.pbit[flip];
                }
                uint8_t index[16];
                const uint32_t error = assign<channels>(cols, shape, cand, index);
                if (error < best.error) {
                    best.error = error;
                    best.cand = cand;
                    std::copy(index, index + points.count, best.index);
                    moved = true;
                }
            }
        }
        if (!moved) {
            break;
        }
        if (least_squares<channels>(points, shape, best.index, lo, hi)) {
            try_endpoints<channels>(cols, shape, lo, hi, shape.final_pbit_pairs, &best);
        }
    }

    finish<channels>(best, shape, points.count, anchor, out);
}

void fit_subset(const Points& points, const FitShape& shape, int anchor, Result* out)
{
    switch (shape.channels) {
    case 1: fit_subset_of<1>(points, shape, anchor, out); break;
    case 2: fit_subset_of<2>(points, shape, anchor, out); break;
    case 3: fit_subset_of<3>(points, shape, anchor, out); break;
    default: fit_subset_of<4>(points, shape, anchor, out); break;
    }
}

} // namespace bc7::SKARVEL_CODEC_VARIANT::fit
