#include "lib/codecs/bc6h_7/bc7_encode.h"
#include "lib/codecs/bc6h_7/bc7_variants.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "lib/codecs/bc6h_7/bc7_decode.h"
#include "lib/codecs/bc6h_7/bc7_fit.h"
#include "lib/codecs/bc6h_7/bc7_mode6_lanes.h"
#include "lib/codecs/bc6h_7/bc7_partition.h"
#include "lib/codecs/bc6h_7/bc7_rotation.h"
#include "lib/codecs/bc6h_7/bc7_settings.h"
#include "lib/codecs/bc6h_7/bc7_tables.h"

namespace bc7::SKARVEL_CODEC_VARIANT {

namespace {

// Everything a block stores, before packing.
struct Encoding {
    int mode = 6;
    int partition = 0;
    int rotation = 0;
    int selection = 0;
    int code[3][2][4] = {}; // [subset][endpoint][red, green, blue, alpha as stored]
    int pbit[3][2] = {};
    uint8_t index[16] = {};  // the primary index field
    uint8_t index2[16] = {}; // the secondary index field (modes 4 and 5)
};

// Fields go in lowest bit first; the 128 bits are kept in one wide word,
// without branches, and stored little-endian at the end.
__extension__ using Wide = unsigned __int128;

class BitWriter {
public:
    void put(int value, int bits)
    {
        const uint64_t v = static_cast<uint64_t>(value) & ((uint64_t{1} << bits) - 1);
        word_ |= static_cast<Wide>(v) << position_;
        position_ += bits;
    }

    void store(uint8_t* out) const
    {
        for (int i = 0; i < 16; ++i) {
            out[i] = static_cast<uint8_t>(word_ >> (8 * i));
        }
    }

private:
    Wide word_ = 0;
    int position_ = 0;
};

void pack(const Encoding& e, uint8_t* out)
{
    const ModeInfo& m = kModes[e.mode];
    BitWriter w;
    w.put(1 << e.mode, e.mode + 1);
    w.put(e.partition, m.partition_bits);
    w.put(e.rotation, m.rotation_bits);
    w.put(e.selection, m.selection_bits);
    for (int c = 0; c < 3; ++c) {
        for (int s = 0; s < m.subsets; ++s) {
            w.put(e.code[s][0][c], m.colour_bits);
            w.put(e.code[s][1][c], m.colour_bits);
        }
    }
    if (m.alpha_bits > 0) {
        for (int s = 0; s < m.subsets; ++s) {
            w.put(e.code[s][0][3], m.alpha_bits);
            w.put(e.code[s][1][3], m.alpha_bits);
        }
    }
    if (m.endpoint_pbits != 0) {
        for (int s = 0; s < m.subsets; ++s) {
            w.put(e.pbit[s][0], 1);
            w.put(e.pbit[s][1], 1);
        }
    } else if (m.shared_pbits != 0) {
        for (int s = 0; s < m.subsets; ++s) {
            w.put(e.pbit[s][0], 1);
        }
    }
    const uint8_t* subset_of = kPartition[m.subsets][e.partition];
    for (int t = 0; t < 16; ++t) {
        const bool is_anchor = t == anchor(m.subsets, e.partition, subset_of[t]);
        w.put(e.index[t], m.index_bits - (is_anchor ? 1 : 0));
    }
    if (m.index2_bits > 0) {
        for (int t = 0; t < 16; ++t) {
            w.put(e.index2[t], m.index2_bits - (t == 0 ? 1 : 0));
        }
    }
    w.store(out);
}

// What rounding the endpoints to the mode's precision costs a block, as the
// variance of a uniform rounding error over its 16 texels.
float endpoint_noise(int mode, int channels)
{
    static const float kBits[8] = {5.0f, 6.5f, 5.0f, 8.0f, 5.0f, 7.0f, 8.0f, 6.0f};
    const float step = 255.0f / (std::exp2(kBits[mode]) - 1.0f);
    return 16.0f * static_cast<float>(channels) * step * step / 12.0f;
}

struct Source {
    int texel[16][4]; // red, green, blue, alpha
    bool opaque;
    uint32_t alpha_error; // what modes 0 to 3 (alpha 255) cost in alpha
    bool mixed;           // texels of alpha 255 beside transparent ones
};

// The channels of one index set that are fitted together: `source` lists
// the texel channels (after rotation), `slot` where their codes go (0 to 3).
// A channel left out (the alpha of an opaque block) gets its top code from
// the caller.
struct Group {
    int channels = 0;
    int source[4] = {};
    int slot[4] = {};
    int bits[4] = {};
};

uint32_t fit_group(const int texel[16][4], const uint8_t* members, int member_count, int anchor_member,
                   const Group& group, fit::FitShape shape, int* code0, int* code1, int* pbit, uint8_t* index)
{
    fit::Points points;
    points.count = member_count;
    for (int i = 0; i < member_count; ++i) {
        for (int c = 0; c < group.channels; ++c) {
            points.value[c][i] = texel[members[i]][group.source[c]];
        }
    }
    shape.channels = group.channels;
    for (int c = 0; c < group.channels; ++c) {
        shape.bits[c] = group.bits[c];
    }
    fit::Result r;
    fit::fit_subset(points, shape, anchor_member, &r);
    for (int c = 0; c < group.channels; ++c) {
        code0[group.slot[c]] = r.code[0][c];
        code1[group.slot[c]] = r.code[1][c];
    }
    pbit[0] = r.pbit[0];
    pbit[1] = r.pbit[1];
    for (int i = 0; i < member_count; ++i) {
        index[members[i]] = r.index[i];
    }
    return r.error;
}

// Modes 0, 1, 2, 3, 6 and 7: one index set, all stored channels together.
uint32_t fit_joint(const Source& src, const fit::FitShape& base, int mode, int partition, Encoding* e)
{
    const ModeInfo& m = kModes[mode];
    e->mode = mode;
    e->partition = partition;
    e->rotation = 0;
    e->selection = 0;
    fit::FitShape shape = base;
    shape.index_bits = m.index_bits;
    shape.pbits = m.endpoint_pbits != 0 ? fit::PBits::kPerEndpoint
                  : m.shared_pbits != 0 ? fit::PBits::kShared
                                        : fit::PBits::kNone;
    Group group;
    const bool with_alpha = m.alpha_bits > 0 && !src.opaque;
    group.channels = with_alpha ? 4 : 3;
    for (int c = 0; c < group.channels; ++c) {
        group.source[c] = c;
        group.slot[c] = c;
        group.bits[c] = c < 3 ? m.colour_bits : m.alpha_bits;
    }
    if (m.alpha_bits > 0 && src.opaque) {
        // Alpha at the top code with p-bit 1 decodes as exactly 255.
        shape.force_p1 = m.endpoint_pbits != 0;
    }
    uint32_t error = m.alpha_bits == 0 ? src.alpha_error : 0;
    const uint8_t* subset_of = kPartition[m.subsets][partition];
    for (int s = 0; s < m.subsets; ++s) {
        uint8_t members[16];
        int count = 0, anchor_member = 0;
        const int anchor_texel = anchor(m.subsets, partition, s);
        for (int t = 0; t < 16; ++t) {
            if (subset_of[t] == s) {
                if (t == anchor_texel) {
                    anchor_member = count;
                }
                members[count++] = static_cast<uint8_t>(t);
            }
        }
        error += fit_group(src.texel, members, count, anchor_member, group, shape, e->code[s][0], e->code[s][1],
                           e->pbit[s], e->index);
        if (m.alpha_bits > 0 && src.opaque) {
            e->code[s][0][3] = e->code[s][1][3] = (1 << m.alpha_bits) - 1;
        }
    }
    return error;
}

// Modes 4 and 5: the colour and the scalar channel with index sets of their
// own, after the rotation swaps alpha with one colour channel.
uint32_t fit_separate(const Source& src, const fit::FitShape& base, int mode, int rotation, int selection, Encoding* e)
{
    const ModeInfo& m = kModes[mode];
    e->mode = mode;
    e->partition = 0;
    e->rotation = rotation;
    e->selection = selection;
    int texel[16][4];
    for (int t = 0; t < 16; ++t) {
        for (int c = 0; c < 4; ++c) {
            texel[t][c] = src.texel[t][c];
        }
        if (rotation != 0) {
            std::swap(texel[t][3], texel[t][rotation - 1]);
        }
    }
    uint8_t members[16];
    for (int t = 0; t < 16; ++t) {
        members[t] = static_cast<uint8_t>(t);
    }
    const int colour_index_bits = selection == 0 ? m.index_bits : m.index2_bits;
    const int scalar_index_bits = selection == 0 ? m.index2_bits : m.index_bits;
    uint8_t* colour_index = selection == 0 ? e->index : e->index2;
    uint8_t* scalar_index = selection == 0 ? e->index2 : e->index;

    // In an opaque block the channel holding alpha is held at the top code.
    const int alpha_slot = rotation == 0 ? 3 : rotation - 1;
    Group colour, scalar;
    for (int c = 0; c < 3; ++c) {
        if (src.opaque && c == alpha_slot) {
            continue;
        }
        colour.source[colour.channels] = c;
        colour.slot[colour.channels] = c;
        colour.bits[colour.channels] = m.colour_bits;
        ++colour.channels;
    }
    fit::FitShape shape = base;
    shape.pbits = fit::PBits::kNone;
    uint32_t error = 0;
    int pbit[2];
    shape.index_bits = colour_index_bits;
    error += fit_group(texel, members, 16, 0, colour, shape, e->code[0][0], e->code[0][1], pbit, colour_index);
    if (src.opaque && alpha_slot < 3) {
        e->code[0][0][alpha_slot] = e->code[0][1][alpha_slot] = (1 << m.colour_bits) - 1;
    }
    if (src.opaque && alpha_slot == 3) {
        e->code[0][0][3] = e->code[0][1][3] = (1 << m.alpha_bits) - 1;
        std::fill(scalar_index, scalar_index + 16, 0);
    } else {
        scalar.channels = 1;
        scalar.source[0] = 3;
        scalar.slot[0] = 3;
        scalar.bits[0] = m.alpha_bits;
        shape.index_bits = scalar_index_bits;
        error += fit_group(texel, members, 16, 0, scalar, shape, e->code[0][0], e->code[0][1], pbit, scalar_index);
    }
    return error;
}

// A block of one colour: mode 5, its colour reached through index 1 (weight
// 21) between two 7-bit endpoints found for every 8-bit value in advance,
// its alpha stored exactly in 8 bits.
struct SolidTable {
    uint8_t code[256][2];
    uint8_t miss[256];
};

SolidTable make_solid_table()
{
    SolidTable table{};
    for (int v = 0; v < 256; ++v) {
        int best = 1 << 30;
        for (int a = 0; a < 128; ++a) {
            for (int b = 0; b < 128; ++b) {
                const int d = interpolate(expand(a, 7), expand(b, 7), kWeights2[1]) - v;
                const int score = d * d * 1024 + std::abs(a - b); // exact first, then endpoints close
                if (score < best) {
                    best = score;
                    table.code[v][0] = static_cast<uint8_t>(a);
                    table.code[v][1] = static_cast<uint8_t>(b);
                    table.miss[v] = static_cast<uint8_t>(std::abs(d));
                }
            }
        }
    }
    return table;
}

const SolidTable& solid_table()
{
    static const SolidTable table = make_solid_table();
    return table;
}

uint32_t encode_solid(const Source& src, Encoding* e)
{
    const SolidTable& table = solid_table();
    e->mode = 5;
    e->partition = 0;
    e->rotation = 0;
    e->selection = 0;
    uint32_t error = 0;
    for (int c = 0; c < 3; ++c) {
        const int v = src.texel[0][c];
        e->code[0][0][c] = table.code[v][0];
        e->code[0][1][c] = table.code[v][1];
        error += 16u * table.miss[v] * table.miss[v];
    }
    e->code[0][0][3] = e->code[0][1][3] = src.texel[0][3];
    std::fill(e->index, e->index + 16, 1);
    std::fill(e->index2, e->index2 + 16, 0);
    return error;
}

// One way to encode the block, before its endpoints are fitted.
struct Choice {
    uint8_t mode;
    uint8_t partition; // or the rotation (modes 4 and 5)
    uint8_t selection;
};

uint32_t fit_choice(const Source& src, const fit::FitShape& shape, const Choice& c, Encoding* e)
{
    if (c.mode == 4 || c.mode == 5) {
        return fit_separate(src, shape, c.mode, c.partition, c.selection, e);
    }
    return fit_joint(src, shape, c.mode, c.partition, e);
}

// Whether every texel of alpha 255 decodes as 255; `error` gets the
// block's exact decoded error.
bool keeps_full_alpha(const Source& src, const Encoding& e, uint32_t* error)
{
    uint8_t block[16], decoded[64];
    pack(e, block);
    decode_block(block, decoded);
    bool kept = true;
    uint32_t sum = 0;
    for (int t = 0; t < 16; ++t) {
        for (int c = 0; c < 4; ++c) {
            const int d = decoded[4 * t + c] - src.texel[t][c];
            sum += static_cast<uint32_t>(d * d);
        }
        kept = kept && (src.texel[t][3] != 255 || decoded[4 * t + 3] == 255);
    }
    *error = sum;
    return kept;
}

// Modes 4 and 5 without rotation keep alpha in an index set of its own: an
// endpoint at the top code decodes as exactly 255, so the texels of alpha
// 255 take that endpoint and the others their nearest entry.
void pin_full_alpha(const Source& src, Encoding* e)
{
    const ModeInfo& m = kModes[e->mode];
    uint8_t* index = e->selection == 0 ? e->index2 : e->index;
    const int bits = e->selection == 0 ? m.index2_bits : m.index_bits;
    const int top_index = (1 << bits) - 1;
    const int low = std::min(e->code[0][0][3], e->code[0][1][3]);
    e->code[0][0][3] = low;
    e->code[0][1][3] = (1 << m.alpha_bits) - 1;
    const int a0 = expand(low, m.alpha_bits);
    const uint8_t* w = weights(bits);
    for (int t = 0; t < 16; ++t) {
        int best = 0, best_miss = 1 << 30;
        for (int k = 0; k <= top_index; ++k) {
            const int miss = std::abs(interpolate(a0, 255, w[k]) - src.texel[t][3]);
            if (miss < best_miss || (miss == best_miss && src.texel[t][3] == 255)) {
                best = k;
                best_miss = miss;
            }
        }
        index[t] = static_cast<uint8_t>(best);
    }
    if (index[0] > top_index >> 1) {
        std::swap(e->code[0][0][3], e->code[0][1][3]);
        for (int t = 0; t < 16; ++t) {
            index[t] = static_cast<uint8_t>(top_index - index[t]);
        }
    }
}

// The error a candidate counts for in the search: none at all (the
// largest) when a texel of alpha 255 would decode below it, unless pinning
// its alpha mends that.
uint32_t admissible_error(const Source& src, uint32_t error, Encoding* e)
{
    if (!src.mixed) {
        return error;
    }
    uint32_t exact = 0;
    if (keeps_full_alpha(src, *e, &exact)) {
        return exact;
    }
    if ((e->mode == 4 || e->mode == 5) && e->rotation == 0) {
        pin_full_alpha(src, e);
        if (keeps_full_alpha(src, *e, &exact)) {
            return exact;
        }
    }
    return UINT32_MAX;
}

// A candidate fitted before the search, for it to start from.
struct Seed {
    Choice choice;
    Encoding encoding;
    uint32_t error;
};

constexpr int kMostCleanPartitions = 8;

// Numbers the block's different colours (red, green, blue and alpha) in the
// order they first appear; returns how many, or most + 1 once there are more.
int number_colours(const Source& src, int most, uint8_t* colour_of)
{
    int first_texel[16];
    int count = 0;
    for (int t = 0; t < 16; ++t) {
        int found = count;
        for (int k = 0; k < count && found == count; ++k) {
            const int* seen = src.texel[first_texel[k]];
            if (seen[0] == src.texel[t][0] && seen[1] == src.texel[t][1] && seen[2] == src.texel[t][2] &&
                seen[3] == src.texel[t][3]) {
                found = k;
            }
        }
        if (found == count) {
            if (count == most) {
                return most + 1;
            }
            first_texel[count++] = t;
        }
        colour_of[t] = static_cast<uint8_t>(found);
    }
    return count;
}

// A candidate fitted on the way, its error kept with it for the finalists.
struct Tried {
    Choice choice;
    uint32_t error;
};

// A candidate of the partitioned modes, pooled to be fitted best first.
struct Pooled {
    Choice choice;
    float estimate;
    float bound; // an error no encoding of it goes much below
};

// At most: mode 6, three modes of two subsets and two of three with 16
// partitions each, four rotations of mode 5 and eight of mode 4, and the
// clean partitions of two and three subsets.
constexpr int kMostTried = 1 + 5 * 16 + 4 + 8 + 2 * kMostCleanPartitions;

// The error at or under which the search stops early: blocks already near
// enough are not worth the partitions' search.
uint32_t enough_error(const Source& src, const Settings& settings, bool restricted)
{
    return restricted   ? 0u
           : src.opaque ? static_cast<uint32_t>(settings.enough * 16.0f * 3.0f)
                        : static_cast<uint32_t>(settings.enough_alpha * 16.0f * 4.0f);
}

// One block's search: what it may try, the best encoding found so far and
// the candidates tried on the way, handed from stage to stage.
struct Search {
    Search(const Source& source, const Settings& effort, unsigned allowed)
        : src(source), settings(effort), modes(allowed), restricted(allowed != 0xFFu),
          enough(enough_error(source, effort, restricted)),
          first_fit(effort.full_at_once && source.opaque ? effort.full : effort.quick),
          pool_size(source.opaque || effort.pool_alpha == 0 ? effort.pool : effort.pool_alpha)
    {
    }

    bool searching() const { return best_error > enough; }

    const Source& src;
    const Settings& settings;
    unsigned modes;  // bit m for mode m
    bool restricted; // not every mode: then every partition, rotation and selection of those allowed
    uint32_t enough;
    const fit::FitShape& first_fit; // how every candidate is fitted first
    int pool_size;                  // partitioned candidates fitted (0: all)

    Encoding best;
    uint32_t best_error = UINT32_MAX;
    Encoding candidate; // the one being fitted
    // When no candidate keeps the texels of alpha 255 (only with modes
    // restricted), the first one fitted.
    Encoding fallback;
    uint32_t fallback_error = UINT32_MAX;

    Tried tried[kMostTried];
    int tried_count = 0;
    Pooled pool[5 * 64];
    int pooled = 0;
    // Mode 6 of an opaque block left for after the partitions, and the
    // error off the block's one line, which mode 6 can hardly beat.
    bool mode6_deferred = false;
    float mode6_bound = 0.0f;
    // Whether the partitions ranked by their estimates are searched (the
    // clean partitions of a few-colour block may stand instead).
    bool ranked_partitions = true;
};

void keep_if_best(Search& s, uint32_t error)
{
    if (error < s.best_error) {
        s.best_error = error;
        s.best = s.candidate;
    }
}

// Fits a candidate the first way (quickly, or in full at once) and keeps
// it among those tried.
void try_candidate(Search& s, Choice c)
{
    if ((s.modes & (1u << c.mode)) == 0 || s.tried_count == kMostTried) {
        return;
    }
    const uint32_t fitted_error = fit_choice(s.src, s.first_fit, c, &s.candidate);
    const uint32_t error = admissible_error(s.src, fitted_error, &s.candidate);
    s.tried[s.tried_count++] = Tried{c, error};
    if (error == UINT32_MAX && s.fallback_error == UINT32_MAX) {
        s.fallback = s.candidate;
        s.fallback_error = fitted_error;
    }
    keep_if_best(s, error);
}

// A block of one colour in mode 5; returns whether that is exact, which
// ends the search.
bool try_solid_colour(Search& s)
{
    bool solid = true;
    for (int t = 1; t < 16 && solid; ++t) {
        for (int c = 0; c < 4; ++c) {
            solid = solid && s.src.texel[t][c] == s.src.texel[0][c];
        }
    }
    if (solid && (s.modes & (1u << 5)) != 0) {
        s.best_error = encode_solid(s.src, &s.best);
        return s.best_error == 0;
    }
    return false;
}

// Mode 6 first, or the seed fitted before the search in its place. Where
// the settings leave mode 6 of an opaque block for last, it is fitted
// first only when its bound is small enough to stop at mode 6.
void start_with_mode6(Search& s, const Seed* seed)
{
    const bool mode6_last = s.settings.mode6_last && s.src.opaque && !s.restricted && seed == nullptr;
    s.mode6_bound = mode6_last ? partition::one_line_error(s.src.texel, 3) : 0.0f;
    const bool mode6_first = !mode6_last || s.mode6_bound <= static_cast<float>(s.enough);
    s.mode6_deferred = !mode6_first;
    if (seed != nullptr) {
        s.tried[s.tried_count++] = Tried{seed->choice, seed->error};
        s.best = seed->encoding;
        s.best_error = seed->error;
    } else if (mode6_first) {
        try_candidate(s, Choice{6, 0, 0});
    }
}

// Fits `mode` on the partitions of `subsets` subsets that leave each at
// most two of the block's colours; returns how many there are.
int try_clean_partitions(Search& s, const uint8_t colour_of[16], int subsets, int mode)
{
    uint8_t clean[kMostCleanPartitions];
    const int count = partition::clean_partitions(colour_of, subsets, 64, s.settings.clean_partitions, clean);
    for (int i = 0; i < count && s.searching(); ++i) {
        try_candidate(s, Choice{static_cast<uint8_t>(mode), clean[i], 0});
    }
    return count;
}

// Blocks of a few colours (drawn art, palettised pictures): the
// partitions that put at most two of them in each subset come first,
// mode 3 (or 7) fitted on them is often exact, and then the search has
// nothing left to find. The estimates rank them poorly: they reckon the
// texels spread along each line, not gathered at its ends.
void try_few_colour_partitions(Search& s)
{
    const Settings& settings = s.settings;
    uint8_t colour_of[16];
    const int most_colours = std::max(settings.few_colours, s.src.opaque ? settings.few_colours_three : 0);
    const int colours = most_colours > 0 && s.searching() ? number_colours(s.src, most_colours, colour_of) : 0;
    if (colours >= 2 && colours <= settings.few_colours) {
        const int count = try_clean_partitions(s, colour_of, 2, s.src.opaque ? 3 : 7);
        s.ranked_partitions = count == 0 || !settings.clean_instead || s.restricted;
    }
    // Colours that no two subsets part cleanly may part into three, in
    // mode 2 (whose 5-bit endpoints hold the 0, 255 and the like of drawn
    // art), where only three subsets keep each to two colours.
    if (s.src.opaque && colours >= 3 && colours <= settings.few_colours_three) {
        try_clean_partitions(s, colour_of, 3, 2);
    }
}

// A mode without alpha is passed over where the alpha it loses already
// costs more than the best so far.
bool worth_partitioning(const Search& s, int mode)
{
    return (s.modes & (1u << mode)) != 0 && (kModes[mode].alpha_bits != 0 || s.src.alpha_error < s.best_error);
}

// The partitions of `subsets` subsets ranked by their error off the
// subsets' lines (over `channels` channels), and the best `keep` of each
// mode in `list` pooled.
void pool_partitions(Search& s, std::initializer_list<int> list, int channels, int subsets, int keep)
{
    const Settings& settings = s.settings;
    // The pool's best few are among each mode's best as many.
    keep = s.restricted ? std::max(keep, 1) : s.pool_size > 0 ? std::min(keep, s.pool_size) : keep;
    if (keep <= 0 || !s.searching() || !s.ranked_partitions) {
        return;
    }
    // If every mode is passed over, the partitions need no estimate.
    bool wanted = false;
    for (const int mode : list) {
        wanted = wanted || worth_partitioning(s, mode);
    }
    if (!wanted) {
        return;
    }
    const int searched = s.restricted ? 64 : settings.partitions;
    float estimate[64], spread[64];
    partition::estimate_all(s.src.texel, channels, subsets, searched, estimate, spread);
    partition::Ranked ranked[64];
    for (const int mode : list) {
        if (!worth_partitioning(s, mode)) {
            continue;
        }
        const ModeInfo& m = kModes[mode];
        const int shortlist =
            partition::best_of(estimate, spread, m.index_bits, std::min(searched, 1 << m.partition_bits),
                               std::max(settings.shortlist, keep), ranked);
        if (shortlist > keep) {
            partition::refine(s.src.texel, channels, m.subsets, m.index_bits, ranked, shortlist);
        }
        const int n = std::min(keep, shortlist);
        const float noise = endpoint_noise(mode, channels) * settings.noise_weight;
        for (int i = 0; i < n; ++i) {
            const float alpha = static_cast<float>(m.alpha_bits == 0 ? s.src.alpha_error : 0);
            s.pool[s.pooled++] = Pooled{Choice{static_cast<uint8_t>(mode), ranked[i].partition, 0},
                                        ranked[i].estimate + noise + alpha, ranked[i].perpendicular + alpha};
        }
    }
}

void pool_opaque_partitions(Search& s)
{
    const Settings& settings = s.settings;
    if (settings.mode7_opaque || s.restricted) {
        pool_partitions(s, {1, 3, 7}, 3, 2, settings.two_subsets);
    } else {
        pool_partitions(s, {1, 3}, 3, 2, settings.two_subsets);
    }
    if (settings.mode0 || s.restricted) {
        pool_partitions(s, {2, 0}, 3, 3, settings.three_subsets);
    } else {
        pool_partitions(s, {2}, 3, 3, settings.three_subsets);
    }
}

void pool_alpha_partitions(Search& s)
{
    const Settings& settings = s.settings;
    const float partitions_above = settings.partitions_above_alpha * 16.0f * 4.0f;
    if (s.restricted || static_cast<float>(s.best_error) > partitions_above) {
        pool_partitions(s, {7}, 4, 2, settings.two_subsets);
    }
    if (settings.modes_1_3_alpha || s.restricted) {
        pool_partitions(s, {1, 3}, 3, 2, settings.two_subsets);
    }
    if (settings.modes_0_2_alpha || s.restricted) {
        pool_partitions(s, {2, 0}, 3, 3, settings.three_subsets);
    }
}

// The pooled candidates fitted best estimate first, each unless its bound
// alone is already worse than the best so far.
void fit_pooled_partitions(Search& s)
{
    std::stable_sort(s.pool, s.pool + s.pooled,
                     [](const Pooled& a, const Pooled& b) { return a.estimate < b.estimate; });
    const int fitted = s.pool_size > 0 && !s.restricted ? std::min(s.pool_size, s.pooled) : s.pooled;
    for (int i = 0; i < fitted; ++i) {
        if (s.pool[i].bound < static_cast<float>(s.best_error)) {
            try_candidate(s, s.pool[i].choice);
        }
    }
}

// Mode 6 left for last, where its bound is below the best the partitions
// reached.
void fit_mode6_last(Search& s)
{
    if (s.mode6_deferred && s.mode6_bound < static_cast<float>(s.best_error)) {
        try_candidate(s, Choice{6, 0, 0});
    }
}

// Modes 5 and 4, the rotations most likely to serve first.
void try_rotations(Search& s)
{
    const Settings& settings = s.settings;
    const int rotations = s.restricted ? 4 : s.src.opaque ? settings.rotations : settings.rotations_alpha;
    const bool mode4 = s.restricted || (s.src.opaque ? settings.mode4 : settings.mode4_alpha);
    // Rotation 0 of a block that mixes alpha 255 with less always keeps
    // those texels at 255 (pinned): there it comes first, so that some
    // candidate does.
    int rotation_order[4] = {0, 1, 2, 3};
    if (rotations > 0 && rotations < 4 && !s.src.mixed && s.searching()) {
        rotation::rank(s.src.texel, rotation_order);
    }
    for (int r = 0; r < rotations && s.searching(); ++r) {
        const int rotation = rotation_order[r];
        try_candidate(s, Choice{5, static_cast<uint8_t>(rotation), 0});
        if (mode4) {
            for (int selection = 0; selection < 2; ++selection) {
                try_candidate(s, Choice{4, static_cast<uint8_t>(rotation), static_cast<uint8_t>(selection)});
            }
        }
    }
}

// The best few candidates tried, fitted again in full.
void fit_finalists_in_full(Search& s)
{
    const Settings& settings = s.settings;
    const int finalists = std::min(s.src.opaque ? settings.finalists : settings.finalists_alpha, s.tried_count);
    std::partial_sort(s.tried, s.tried + finalists, s.tried + s.tried_count,
                      [](const Tried& a, const Tried& b) { return a.error < b.error; });
    const float within = s.src.opaque ? settings.finalists_within : settings.finalists_within_alpha;
    const fit::FitShape& shape = s.src.opaque ? settings.full : settings.full_alpha;
    for (int i = 0; i < finalists && s.best_error > 0; ++i) {
        if (within > 0 && static_cast<float>(s.tried[i].error) > within * static_cast<float>(s.tried[0].error)) {
            break;
        }
        const uint32_t fitted_error = fit_choice(s.src, shape, s.tried[i].choice, &s.candidate);
        keep_if_best(s, admissible_error(s.src, fitted_error, &s.candidate));
    }
}

// Where no candidate keeps the texels of alpha 255, the first one fitted.
void fall_back_if_none_kept(Search& s)
{
    if (s.best_error == UINT32_MAX) {
        s.best = s.fallback;
        s.best_error = s.fallback_error;
    }
}

// One block's search, stage by stage; returns the error of the encoding
// packed into `out`.
uint32_t encode(const Source& src, Effort effort, unsigned modes, uint8_t* out, const Seed* seed = nullptr)
{
    Search s(src, effort_settings(effort), modes);
    if (!try_solid_colour(s)) {
        start_with_mode6(s, seed);
        try_few_colour_partitions(s);
        if (s.src.opaque) {
            pool_opaque_partitions(s);
        } else {
            pool_alpha_partitions(s);
        }
        fit_pooled_partitions(s);
        fit_mode6_last(s);
        try_rotations(s);
        fit_finalists_in_full(s);
        fall_back_if_none_kept(s);
    }
    pack(s.best, out);
    return s.best_error;
}

Source load(const uint8_t* rgba)
{
    Source src;
    src.opaque = true;
    src.alpha_error = 0;
    bool any_full = false;
    for (int t = 0; t < 16; ++t) {
        for (int c = 0; c < 4; ++c) {
            src.texel[t][c] = rgba[4 * t + c];
        }
        const int a = 255 - rgba[4 * t + 3];
        src.opaque = src.opaque && a == 0;
        src.alpha_error += static_cast<uint32_t>(a * a);
        any_full = any_full || a == 0;
    }
    src.mixed = any_full && !src.opaque;
    return src;
}

bool all_opaque(const uint8_t* rgba)
{
    bool opaque = true;
    for (int t = 0; t < 16; ++t) {
        opaque = opaque && rgba[4 * t + 3] == 255;
    }
    return opaque;
}

bool one_colour(const uint8_t* rgba)
{
    for (int t = 1; t < 16; ++t) {
        if (std::memcmp(rgba, rgba + 4 * t, 4) != 0) {
            return false;
        }
    }
    return true;
}

Seed mode6_seed(const mode6_lanes::Fit& fit)
{
    Seed seed{Choice{6, 0, 0}, Encoding{}, fit.error};
    Encoding& e = seed.encoding;
    e.mode = 6;
    for (int end = 0; end < 2; ++end) {
        for (int c = 0; c < 3; ++c) {
            e.code[0][end][c] = fit.code[end][c];
        }
        // Alpha at the top code with p-bit 1 decodes as exactly 255.
        e.code[0][end][3] = (1 << kModes[6].alpha_bits) - 1;
        e.pbit[0][end] = 1;
    }
    std::copy(fit.index, fit.index + 16, e.index);
    return seed;
}

// pack() of mode6_seed(fit), written out field by field for the blocks
// that need nothing more.
void pack_mode6(const mode6_lanes::Fit& fit, uint8_t* out)
{
    BitWriter w;
    w.put(1 << 6, 7);
    for (int c = 0; c < 3; ++c) {
        w.put(fit.code[0][c], 7);
        w.put(fit.code[1][c], 7);
    }
    w.put(127, 7);
    w.put(127, 7);
    w.put(1, 1);
    w.put(1, 1);
    w.put(fit.index[0], 3);
    for (int t = 1; t < 16; ++t) {
        w.put(fit.index[t], 4);
    }
    w.store(out);
}

// The fast effort on opaque blocks: mode 6 for all of them side by side,
// and the search goes on only for the blocks it serves badly.
void encode_fast_opaque(const uint8_t* const* rgba, const int* blocks, int count, uint8_t* const* out, uint32_t* errors)
{
    const uint8_t* in[kMostBlocksPerCall];
    mode6_lanes::Fit fits[kMostBlocksPerCall];
    for (int n = 0; n < count; ++n) {
        in[n] = rgba[blocks[n]];
    }
    for (int first = 0; first < count; first += mode6_lanes::lanes()) {
        mode6_lanes::fit(in + first, std::min(mode6_lanes::lanes(), count - first), fits + first);
    }
    const uint32_t enough = static_cast<uint32_t>(effort_settings(Effort::kFast).enough * 16.0f * 3.0f);
    for (int n = 0; n < count; ++n) {
        const int b = blocks[n];
        errors[b] = fits[n].error;
        if (fits[n].error <= enough) {
            pack_mode6(fits[n], out[b]);
        } else {
            const Seed seed = mode6_seed(fits[n]);
            errors[b] = encode(load(rgba[b]), Effort::kFast, 0xFFu, out[b], &seed);
        }
    }
}

} // namespace

void encode_blocks(const uint8_t* const* rgba, int count, Effort effort, uint8_t* const* out, uint32_t* errors)
{
    uint32_t own_errors[kMostBlocksPerCall];
    errors = errors != nullptr ? errors : own_errors;
    int opaque[kMostBlocksPerCall];
    int opaque_count = 0;
    for (int b = 0; b < count; ++b) {
        if (effort == Effort::kFast && all_opaque(rgba[b]) && !one_colour(rgba[b])) {
            opaque[opaque_count++] = b;
        } else {
            errors[b] = encode(load(rgba[b]), effort, 0xFFu, out[b]);
        }
    }
    encode_fast_opaque(rgba, opaque, opaque_count, out, errors);
}

uint32_t encode_block(const uint8_t* rgba, Effort effort, unsigned modes, uint8_t* block)
{
    if ((modes & 0xFFu) == 0xFFu) {
        uint32_t error = 0;
        encode_blocks(&rgba, 1, effort, &block, &error);
        return error;
    }
    return encode(load(rgba), effort, modes & 0xFFu, block);
}

} // namespace bc7::SKARVEL_CODEC_VARIANT
