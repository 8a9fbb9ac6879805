#include "lib/codecs/bc1_3/colour_polish.h"

#include <algorithm>
#include <cstdint>
#include <climits>
#include <cstring>
#include <utility>

#include "lib/codecs/bc1_3/bc1_palette.h"
#include "lib/codecs/bc1_3/dxt_variants.h"

// Compiled once for every instruction-set variant (see instruction_set.h): the
// comparisons of a palette entry with the 16 texels fill one AVX-512
// register, and the results are the same integers everywhere.
namespace dxt::SKARVEL_CODEC_VARIANT::colour_polish {

using ::colour_polish::Reach;
namespace {

constexpr int kTexels = 16;
constexpr int kBits[3] = {5, 6, 5}; // blue, green, red: the texels' byte order
constexpr int kShift[3] = {0, 5, 11};

struct Ends {
    int level[2][3]; // endpoint, channel (blue, green, red)
};

int widen(int level, int bits)
{
    return bits == 6 ? bc1::widen6(level) : bc1::widen5(level);
}

uint16_t pack(const int* level)
{
    int packed = 0;
    for (int ch = 0; ch < 3; ++ch) {
        packed |= level[ch] << kShift[ch];
    }
    return static_cast<uint16_t>(packed);
}

void unpack(uint16_t packed, int* level)
{
    for (int ch = 0; ch < 3; ++ch) {
        level[ch] = (packed >> kShift[ch]) & ((1 << kBits[ch]) - 1);
    }
}

uint16_t read_u16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

// The texels by channel, so that a palette entry is compared with all 16
// in one pass the compiler vectorises.
struct Channels {
    int32_t value[3][kTexels];
};

Channels split(const uint8_t* bgra)
{
    Channels c;
    for (int t = 0; t < kTexels; ++t) {
        for (int ch = 0; ch < 3; ++ch) {
            c.value[ch][t] = bgra[4 * t + ch];
        }
    }
    return c;
}

// The 4-colour palette as the reader builds it, in one channel.
void channel_palette(const Ends& ends, int ch, int* entries)
{
    const int a = widen(ends.level[0][ch], kBits[ch]);
    const int b = widen(ends.level[1][ch], kBits[ch]);
    entries[0] = a;
    entries[1] = b;
    entries[2] = bc1::third_toward(a, b);
    entries[3] = bc1::third_toward(b, a);
}

// A step moves one channel of the endpoints. What the other two channels
// add to each texel's distance from each entry stays, so a step's error
// needs only its own channel worked out again. Swapped endpoints give the
// same palette in another order, and so the same error.
struct OtherChannels {
    int32_t distance[3][4][kTexels]; // [channel left out][entry][texel]
};

// Each texel's squared distance from each palette entry, channel by channel.
struct ChannelDistances {
    int32_t own[3][4][kTexels]; // [channel][entry][texel]
};

ChannelDistances channel_distances(const Channels& texels, const Ends& ends)
{
    ChannelDistances distances;
    for (int ch = 0; ch < 3; ++ch) {
        int entries[4];
        channel_palette(ends, ch, entries);
        for (int k = 0; k < 4; ++k) {
            for (int t = 0; t < kTexels; ++t) {
                const int32_t d = texels.value[ch][t] - entries[k];
                distances.own[ch][k][t] = d * d;
            }
        }
    }
    return distances;
}

OtherChannels other_channels(const ChannelDistances& distances)
{
    const int32_t(&own)[3][4][kTexels] = distances.own;
    OtherChannels o;
    for (int ch = 0; ch < 3; ++ch) {
        const int first = ch == 0 ? 1 : 0;
        const int second = ch == 2 ? 1 : 2;
        for (int k = 0; k < 4; ++k) {
            for (int t = 0; t < kTexels; ++t) {
                o.distance[ch][k][t] = own[first][k][t] + own[second][k][t];
            }
        }
    }
    return o;
}

int64_t error_after_step(const Channels& texels, const OtherChannels& others, const Ends& next, int ch)
{
    int e[4];
    channel_palette(next, ch, e);
    const int32_t(&o)[4][kTexels] = others.distance[ch];
    int total = 0;
    for (int t = 0; t < kTexels; ++t) {
        const int32_t v = texels.value[ch][t];
        const int32_t near_ends = std::min(o[0][t] + (v - e[0]) * (v - e[0]), o[1][t] + (v - e[1]) * (v - e[1]));
        const int32_t near_thirds = std::min(o[2][t] + (v - e[2]) * (v - e[2]), o[3][t] + (v - e[3]) * (v - e[3]));
        total += std::min(near_ends, near_thirds);
    }
    return total;
}

// A step of one endpoint along two channels at once: the third channel's
// distances stay.
int64_t error_after_two_channel_step(const Channels& texels, const ChannelDistances& distances, const Ends& next,
                                     int ch_a, int ch_b)
{
    int ea[4], eb[4];
    channel_palette(next, ch_a, ea);
    channel_palette(next, ch_b, eb);
    const int32_t(&o)[4][kTexels] = distances.own[3 - ch_a - ch_b];
    int total = 0;
    for (int t = 0; t < kTexels; ++t) {
        const int32_t a = texels.value[ch_a][t];
        const int32_t b = texels.value[ch_b][t];
        int32_t nearest = INT32_MAX;
        for (int k = 0; k < 4; ++k) {
            nearest = std::min(nearest, o[k][t] + (a - ea[k]) * (a - ea[k]) + (b - eb[k]) * (b - eb[k]));
        }
        total += nearest;
    }
    return total;
}

// Each texel's nearest of the palette's entries, the first of equals.
// Error x 4 + entry: the least is the nearest entry in one comparison per
// texel.
template <int kEntries>
int64_t assign_nearest(const Channels& texels, const int (&entries)[3][kEntries], uint8_t* codes)
{
    int32_t nearest[kTexels];
    for (int t = 0; t < kTexels; ++t) {
        nearest[t] = INT32_MAX;
    }
    for (int k = 0; k < kEntries; ++k) {
        for (int t = 0; t < kTexels; ++t) {
            const int32_t d0 = texels.value[0][t] - entries[0][k];
            const int32_t d1 = texels.value[1][t] - entries[1][k];
            const int32_t d2 = texels.value[2][t] - entries[2][k];
            nearest[t] = std::min(nearest[t], ((d0 * d0 + d1 * d1 + d2 * d2) << 2) | k);
        }
    }
    int total = 0;
    for (int t = 0; t < kTexels; ++t) {
        total += nearest[t] >> 2;
        codes[t] = static_cast<uint8_t>(nearest[t] & 3);
    }
    return total;
}

// Each texel's nearest entry of the palette (the first of equals).
int64_t assign(const Channels& texels, const Ends& ends, uint8_t* codes)
{
    int entries[3][4];
    for (int ch = 0; ch < 3; ++ch) {
        channel_palette(ends, ch, entries[ch]);
    }
    return assign_nearest(texels, entries, codes);
}

// A step is taken only where it keeps the endpoints apart; then the greater
// packed colour goes first so that the block stays in 4-colour mode.
bool step(const Ends& from, int which, int ch, int delta, Ends* to)
{
    *to = from;
    const int top = (1 << kBits[ch]) - 1;
    for (int e = 0; e < 2; ++e) {
        if (which == e || which >= 2) {
            // 2: both the same way; 3: apart or together.
            to->level[e][ch] += which == 3 && e == 1 ? -delta : delta;
            if (to->level[e][ch] < 0 || to->level[e][ch] > top) {
                return false;
            }
        }
    }
    return pack(to->level[0]) != pack(to->level[1]);
}

bool two_channel_step(const Ends& from, int which, int ch_a, int delta_a, int ch_b, int delta_b, Ends* to)
{
    *to = from;
    int& a = to->level[which][ch_a];
    int& b = to->level[which][ch_b];
    a += delta_a;
    b += delta_b;
    if (a < 0 || a > (1 << kBits[ch_a]) - 1 || b < 0 || b > (1 << kBits[ch_b]) - 1) {
        return false;
    }
    return pack(to->level[0]) != pack(to->level[1]);
}

// The best of the steps that move one endpoint along two channels, when it
// is nearer than `error`.
bool nearer_two_channel_step(const Channels& texels, const ChannelDistances& distances, const Ends& from,
                             int64_t* error, Ends* chosen)
{
    bool found = false;
    for (int which = 0; which < 2; ++which) {
        for (int ch_a = 0; ch_a < 3; ++ch_a) {
            for (int ch_b = ch_a + 1; ch_b < 3; ++ch_b) {
                for (const int delta_a : {-1, 1}) {
                    for (const int delta_b : {-1, 1}) {
                        Ends next;
                        if (!two_channel_step(from, which, ch_a, delta_a, ch_b, delta_b, &next)) {
                            continue;
                        }
                        const int64_t e = error_after_two_channel_step(texels, distances, next, ch_a, ch_b);
                        if (e < *error) {
                            *error = e;
                            *chosen = next;
                            found = true;
                        }
                    }
                }
            }
        }
    }
    return found;
}

Ends in_four_colour_order(Ends ends)
{
    if (pack(ends.level[0]) < pack(ends.level[1])) {
        std::swap(ends.level[0], ends.level[1]);
    }
    return ends;
}

// With every texel's code fixed the channels no longer interact, so each
// channel's endpoints are fitted on their own: for every level of the first
// endpoint, the second's levels around its least-squares value. A code's
// share of the error comes from its texels' count, sum and sum of squares.
struct CodeSums {
    int32_t count[4];
    int32_t sum[4];
    int32_t squares[4];
};

int64_t channel_error_for(const CodeSums& s, int a, int b)
{
    const int entries[4] = {a, b, bc1::third_toward(a, b), bc1::third_toward(b, a)};
    int64_t total = 0;
    for (int k = 0; k < 4; ++k) {
        total += s.squares[k] - 2 * entries[k] * s.sum[k] + s.count[k] * entries[k] * entries[k];
    }
    return total;
}

// The pairs of levels the fit tries are listed first and their errors then
// worked out in one pass the compiler vectorises: at most 7 levels of the
// first endpoint with 3 of the second each.
constexpr int kMostPairs = 24;

void fit_channel_to_codes(const CodeSums& s, int bits, int* first, int* second)
{
    const int top = (1 << bits) - 1;
    // Nine times the second endpoint's least-squares equation: its weight in
    // each code is 0, 1, 1/3 and 2/3.
    const int weight = 9 * s.count[1] + s.count[2] + 4 * s.count[3];
    if (weight == 0) {
        return;
    }
    const int pulled = 9 * s.sum[1] + 3 * s.sum[2] + 6 * s.sum[3];
    const int per_first = 2 * (s.count[2] + s.count[3]);
    const float to_level = static_cast<float>(top) / (255.0f * static_cast<float>(weight));
    // Farther levels of the first endpoint almost never fit better, and
    // the polish goes on from wherever this lands.
    constexpr int kReach = 3;
    const int from = std::max(0, *first - kReach);
    const int to = std::min(top, *first + kReach);
    int32_t level_a[kMostPairs], level_b[kMostPairs], wide_a[kMostPairs], wide_b[kMostPairs];
    int pairs = 0;
    for (int a = from; a <= to; ++a) {
        const int wide = widen(a, bits);
        const int centre = static_cast<int>(static_cast<float>(pulled - wide * per_first) * to_level + 0.5f);
        for (int b = std::max(0, centre - 1); b <= std::min(top, centre + 1); ++b) {
            level_a[pairs] = a;
            level_b[pairs] = b;
            wide_a[pairs] = wide;
            wide_b[pairs] = widen(b, bits);
            ++pairs;
        }
    }
    for (int n = pairs; n < kMostPairs; ++n) {
        wide_a[n] = wide_b[n] = 0;
    }
    // Whole numbers well inside 32 bits: at most 16 texels of 255.
    int32_t error[kMostPairs];
    for (int n = 0; n < kMostPairs; ++n) {
        const int32_t a = wide_a[n];
        const int32_t b = wide_b[n];
        const int32_t entries[4] = {a, b, bc1::third_toward(a, b), bc1::third_toward(b, a)};
        int32_t total = 0;
        for (int k = 0; k < 4; ++k) {
            total += s.squares[k] - 2 * entries[k] * s.sum[k] + s.count[k] * entries[k] * entries[k];
        }
        error[n] = total;
    }
    int64_t best = channel_error_for(s, widen(*first, bits), widen(*second, bits));
    int best_a = *first, best_b = *second;
    for (int n = 0; n < pairs; ++n) {
        if (error[n] < best) {
            best = error[n];
            best_a = level_a[n];
            best_b = level_b[n];
        }
    }
    *first = best_a;
    *second = best_b;
}

bool fit_ends_to_codes(const Channels& texels, const uint8_t* codes, Ends* ends)
{
    Ends fitted = *ends;
    for (int ch = 0; ch < 3; ++ch) {
        CodeSums s{};
        for (int t = 0; t < kTexels; ++t) {
            const int v = texels.value[ch][t];
            s.count[codes[t]] += 1;
            s.sum[codes[t]] += v;
            s.squares[codes[t]] += v * v;
        }
        fit_channel_to_codes(s, kBits[ch], &fitted.level[0][ch], &fitted.level[1][ch]);
    }
    if (pack(fitted.level[0]) == pack(fitted.level[1])) {
        return false;
    }
    *ends = in_four_colour_order(fitted);
    return true;
}

void write(const Ends& ends, const uint8_t* codes, uint8_t* block)
{
    const uint16_t first = pack(ends.level[0]);
    const uint16_t second = pack(ends.level[1]);
    block[0] = static_cast<uint8_t>(first);
    block[1] = static_cast<uint8_t>(first >> 8);
    block[2] = static_cast<uint8_t>(second);
    block[3] = static_cast<uint8_t>(second >> 8);
    uint32_t indices = 0;
    for (int t = 0; t < kTexels; ++t) {
        indices |= static_cast<uint32_t>(codes[t]) << (2 * t);
    }
    for (int b = 0; b < 4; ++b) {
        block[4 + b] = static_cast<uint8_t>(indices >> (8 * b));
    }
}

// The endpoints as the nearest of the wide reach's moves leaves them, when
// one is nearer than `error`: a step of one endpoint along two channels, or
// else every channel refitted to the texels' present codes.
bool nearer_by_wide_move(const Channels& texels, const ChannelDistances& distances, const Ends& from,
                         const uint8_t* codes, int64_t* error, Ends* chosen)
{
    if (nearer_two_channel_step(texels, distances, from, error, chosen)) {
        return true;
    }
    Ends fitted = from;
    if (!fit_ends_to_codes(texels, codes, &fitted)) {
        return false;
    }
    uint8_t fitted_codes[kTexels];
    const int64_t fitted_error = assign(texels, fitted, fitted_codes);
    if (fitted_error >= *error) {
        return false;
    }
    *error = fitted_error;
    *chosen = fitted;
    return true;
}

// The 3-colour mode in the same terms: the palette the two endpoints and
// their mean, index 3 left unused, and single steps of one channel of the
// first endpoint, the second or both the same way. The fit and the steps
// follow three_colour_block.cpp's (the one-bit-alpha kind's), with whole
// numbers and vector lanes for the opaque trial, which every default block
// pays for.
constexpr int kThreeEntries = 3;

void three_colour_palette(const Ends& ends, int ch, int* entries)
{
    const int a = widen(ends.level[0][ch], kBits[ch]);
    const int b = widen(ends.level[1][ch], kBits[ch]);
    entries[0] = a;
    entries[1] = b;
    entries[2] = bc1::middle(a, b);
}

// Each texel's squared distance from each 3-colour entry in the two
// channels other than the one a step moves.
OtherChannels three_colour_others(const Channels& texels, const Ends& ends)
{
    ChannelDistances distances;
    for (int ch = 0; ch < 3; ++ch) {
        int entries[kThreeEntries];
        three_colour_palette(ends, ch, entries);
        for (int k = 0; k < kThreeEntries; ++k) {
            for (int t = 0; t < kTexels; ++t) {
                const int32_t d = texels.value[ch][t] - entries[k];
                distances.own[ch][k][t] = d * d;
            }
        }
    }
    OtherChannels o;
    for (int ch = 0; ch < 3; ++ch) {
        const int first = ch == 0 ? 1 : 0;
        const int second = ch == 2 ? 1 : 2;
        for (int k = 0; k < kThreeEntries; ++k) {
            for (int t = 0; t < kTexels; ++t) {
                o.distance[ch][k][t] = distances.own[first][k][t] + distances.own[second][k][t];
            }
        }
    }
    return o;
}

int64_t three_colour_error_after_step(const Channels& texels, const OtherChannels& others, const Ends& next, int ch)
{
    int e[kThreeEntries];
    three_colour_palette(next, ch, e);
    const int32_t(&o)[4][kTexels] = others.distance[ch];
    int total = 0;
    for (int t = 0; t < kTexels; ++t) {
        const int32_t v = texels.value[ch][t];
        const int32_t near_ends = std::min(o[0][t] + (v - e[0]) * (v - e[0]), o[1][t] + (v - e[1]) * (v - e[1]));
        total += std::min(near_ends, o[2][t] + (v - e[2]) * (v - e[2]));
    }
    return total;
}

// An endpoint's channel moved one level where it stays in range; the step
// counts while either endpoint moves.
bool three_colour_step(const Ends& from, int which, int ch, int delta, Ends* to)
{
    *to = from;
    const int top = (1 << kBits[ch]) - 1;
    bool moves = false;
    for (int e = 0; e < 2; ++e) {
        const int level = from.level[e][ch] + delta;
        if ((which == e || which == 2) && level >= 0 && level <= top) {
            to->level[e][ch] = level;
            moves = true;
        }
    }
    return moves;
}

int64_t polish_three_colour(const Channels& texels, int rounds, int64_t error, Ends* best)
{
    // Red, green, blue: the order three_colour_block.cpp steps in.
    constexpr int kStepOrder[3] = {2, 1, 0};
    for (int round = 0; round < rounds && error > 0; ++round) {
        const OtherChannels others = three_colour_others(texels, *best);
        Ends chosen = *best;
        int64_t chosen_error = error;
        for (int which = 0; which < 3; ++which) {
            for (const int ch : kStepOrder) {
                for (const int delta : {-1, 1}) {
                    Ends next;
                    if (!three_colour_step(*best, which, ch, delta, &next)) {
                        continue;
                    }
                    const int64_t e = three_colour_error_after_step(texels, others, next, ch);
                    if (e < chosen_error) {
                        chosen = next;
                        chosen_error = e;
                    }
                }
            }
        }
        if (chosen_error >= error) {
            break;
        }
        *best = chosen;
        error = chosen_error;
    }
    return error;
}

// Each texel's nearest 3-colour entry (the first of equals).
int64_t assign_three_colour(const Channels& texels, const Ends& ends, uint8_t* codes)
{
    int entries[3][kThreeEntries];
    for (int ch = 0; ch < 3; ++ch) {
        three_colour_palette(ends, ch, entries[ch]);
    }
    return assign_nearest(texels, entries, codes);
}

// round(value x top / 255) for value = numerator / denominator held to
// 0..255, in whole numbers so that every build rounds alike.
int level_of(int64_t numerator, int64_t denominator, int bits)
{
    const int64_t top = (1 << bits) - 1;
    const int64_t held = std::clamp<int64_t>(numerator, 0, 255 * denominator);
    return static_cast<int>((2 * held * top + 255 * denominator) / (510 * denominator));
}

// Least-squares endpoints for the present codes, the first endpoint's share
// in each code doubled (2, 0, 1) to keep the sums whole.
bool refit_three_colour(const Channels& texels, const uint8_t* codes, Ends* ends)
{
    static constexpr int32_t kShare[3] = {2, 0, 1};
    int32_t aa = 0, ab = 0, bb = 0;
    int32_t ax[3] = {}, bx[3] = {};
    for (int t = 0; t < kTexels; ++t) {
        const int32_t s = kShare[codes[t]];
        const int32_t r = 2 - s;
        aa += s * s;
        ab += s * r;
        bb += r * r;
        for (int ch = 0; ch < 3; ++ch) {
            ax[ch] += s * texels.value[ch][t];
            bx[ch] += r * texels.value[ch][t];
        }
    }
    const int64_t det = static_cast<int64_t>(aa) * bb - static_cast<int64_t>(ab) * ab;
    if (det == 0) {
        return false;
    }
    for (int ch = 0; ch < 3; ++ch) {
        ends->level[0][ch] =
            level_of(2 * (static_cast<int64_t>(ax[ch]) * bb - static_cast<int64_t>(bx[ch]) * ab), det, kBits[ch]);
        ends->level[1][ch] =
            level_of(2 * (static_cast<int64_t>(bx[ch]) * aa - static_cast<int64_t>(ax[ch]) * ab), det, kBits[ch]);
    }
    return true;
}

// The 3-colour fit from the 4-colour endpoints: the codes they give, then
// up to two least-squares refits while the error falls.
int64_t fit_three_colour(const Channels& texels, Ends* ends, uint8_t* codes)
{
    int64_t error = assign_three_colour(texels, *ends, codes);
    for (int round = 0; round < 2; ++round) {
        Ends refitted;
        if (!refit_three_colour(texels, codes, &refitted)) {
            break;
        }
        uint8_t refitted_codes[kTexels];
        const int64_t refitted_error = assign_three_colour(texels, refitted, refitted_codes);
        if (refitted_error >= error) {
            break;
        }
        *ends = refitted;
        error = refitted_error;
        std::copy(refitted_codes, refitted_codes + kTexels, codes);
    }
    return error;
}

// The 3-colour block written, the first endpoint not greater, as the mode
// needs.
void write_three_colour(Ends ends, const uint8_t* codes, uint8_t* block)
{
    uint8_t written[kTexels];
    const bool exchange = pack(ends.level[0]) > pack(ends.level[1]);
    for (int t = 0; t < kTexels; ++t) {
        written[t] = static_cast<uint8_t>(exchange && codes[t] < 2 ? 1 - codes[t] : codes[t]);
    }
    if (exchange) {
        std::swap(ends.level[0], ends.level[1]);
    }
    write(ends, written, block);
}

} // namespace

int64_t polish_four_colour(const uint8_t* bgra, int rounds, Reach reach, uint8_t* block)
{
    Ends best;
    unpack(read_u16(block), best.level[0]);
    unpack(read_u16(block + 2), best.level[1]);
    const Channels texels = split(bgra);
    uint8_t codes[kTexels];
    int64_t best_error = assign(texels, best, codes);
    if (read_u16(block) <= read_u16(block + 2)) {
        return best_error;
    }
    for (int round = 0; round < rounds && best_error > 0; ++round) {
        const ChannelDistances distances = channel_distances(texels, best);
        const OtherChannels others = other_channels(distances);
        Ends chosen = best;
        int64_t chosen_error = best_error;
        for (int which = 0; which < 4; ++which) {
            // Both endpoints the same way: the wide reach alone (see Reach).
            if (which == 2 && reach == Reach::kSingleSteps) {
                continue;
            }
            for (int ch = 0; ch < 3; ++ch) {
                for (const int delta : {-1, 1}) {
                    Ends next;
                    if (!step(best, which, ch, delta, &next)) {
                        continue;
                    }
                    const int64_t error = error_after_step(texels, others, next, ch);
                    if (error < chosen_error) {
                        chosen = next;
                        chosen_error = error;
                    }
                }
            }
        }
        if (chosen_error >= best_error &&
            (reach == Reach::kSingleSteps ||
             !nearer_by_wide_move(texels, distances, best, codes, &chosen_error, &chosen))) {
            break;
        }
        best = in_four_colour_order(chosen);
        best_error = assign(texels, best, codes);
    }
    write(best, codes, block);
    return best_error;
}

int64_t try_three_colour(const uint8_t* bgra, uint8_t* block)
{
    Ends ends;
    unpack(read_u16(block), ends.level[0]);
    unpack(read_u16(block + 2), ends.level[1]);
    uint8_t codes[kTexels];
    const int64_t four_error = assign(split(bgra), ends, codes);
    return try_three_colour_against(bgra, four_error, ::colour_polish::kRoundsWhileGaining, block);
}

int64_t try_three_colour_against(const uint8_t* bgra, int64_t four_error, int polish_rounds, uint8_t* block)
{
    if (four_error == 0) {
        return 0;
    }
    Ends ends;
    unpack(read_u16(block), ends.level[0]);
    unpack(read_u16(block + 2), ends.level[1]);
    const Channels texels = split(bgra);
    uint8_t codes[kTexels];
    const int64_t fitted = fit_three_colour(texels, &ends, codes);
    // A 3-colour block within 15% of the 4-colour block's error is worth
    // polishing: single steps often carry it below.
    int64_t three_error = fitted;
    if (fitted * 20 < four_error * 23) {
        three_error = polish_three_colour(texels, polish_rounds, fitted, &ends);
        if (three_error < fitted) {
            assign_three_colour(texels, ends, codes);
        }
    }
    if (three_error >= four_error) {
        return four_error;
    }
    write_three_colour(ends, codes, block);
    return three_error;
}

} // namespace dxt::SKARVEL_CODEC_VARIANT::colour_polish
