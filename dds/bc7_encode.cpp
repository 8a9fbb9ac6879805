#include "dds/bc7_encode.h"
#include "dds/bc7_variants.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "dds/bc7_decode.h"
#include "dds/bc7_fit.h"
#include "dds/bc7_mode6_lanes.h"
#include "dds/bc7_partition.h"
#include "dds/bc7_rotation.h"
#include "dds/bc7_tables.h"

namespace bc7::SKARVEL_BC7_VARIANT {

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

// How hard each effort looks. Every candidate is first fitted quickly
// (`quick`); the best few (`finalists`) are fitted again in full (`full`).
struct Settings {
    fit::FitShape quick;
    fit::FitShape full;
    fit::FitShape full_alpha; // the same for blocks with alpha
    int finalists;
    int finalists_alpha;          // the same for blocks with alpha
    float finalists_within;       // finalists only within this multiple of the best quick error (0: all)
    float finalists_within_alpha; // the same for blocks with alpha
    int two_subsets;              // partitions of two subsets tried in modes 1 and 3 (7 with alpha)
    int three_subsets;            // partitions of three subsets tried in modes 0 and 2
    int shortlist;                // partitions estimated precisely, of those the quick estimate ranks first
    bool mode0;                   // mode 0 (4-bit endpoints) at all
    int rotations;                // rotations of modes 4 and 5 tried in opaque blocks, best ranked first: 0 to 4
    bool mode4;                   // mode 4 at all in opaque blocks
    int rotations_alpha;          // the same in blocks with alpha
    bool mode4_alpha;
    float enough;       // mean squared error per stored channel under which the search stops early
    float enough_alpha; // the same in blocks with alpha
    // Mean squared error per stored channel at or under which a block with
    // alpha skips mode 7's partitions (0: never): mode 7 rounds its
    // endpoints to 5 bits and a p-bit, and seldom beats a mode 6 that
    // already comes this close.
    float partitions_above_alpha;
    int pool;           // partitioned candidates fitted, best estimates first (0: all)
    int partitions;     // partitions searched, the first so many (a multiple of 8)
    int pool_alpha;     // the same in blocks with alpha (0: as pool)
    float noise_weight; // how much of the endpoints' rounding noise the estimates count
    bool mode7_opaque;  // mode 7 for opaque blocks too
    // Every candidate of an opaque block fitted in full straight away, none
    // quickly: where the few candidates would all be finalists, the quick
    // fits only rank.
    bool full_at_once;
    // Mode 6 of an opaque block fitted after the partitions, and only where
    // the block's error off its one line is below the best they reached
    // (unless that error is small enough to stop at mode 6).
    bool mode6_last;
    // Blocks of at most `few_colours` colours (0: none) first try the
    // partitions that leave each subset at most two of them, this many.
    int few_colours;
    int clean_partitions;
    // The same in mode 2 for opaque blocks of at most this many colours (0:
    // none), of three subsets.
    int few_colours_three;
    // Those clean partitions instead of the ranked ones: the ranking only
    // adds a hundredth of a decibel there, for 4% of the time on
    // games-opaque/tune at the default effort.
    bool clean_instead;
};

Settings settings_for(Effort effort)
{
    Settings s{};
    s.quick.refine_passes = 0;
    s.quick.all_pbit_pairs = false;
    s.quick.final_pbit_pairs = false;
    s.shortlist = 16;
    s.pool = 0;
    // Blocks of up to four colours hold the pixel art, flat drawings and
    // two-by-two enlarged texels of game textures; the first two clean
    // partitions gain 2.3 dB on games-opaque/tune at the default effort
    // (more gain nothing).
    s.few_colours = 4;
    s.clean_partitions = 2;
    s.clean_instead = true;
    s.partitions = 64;
    s.noise_weight = 0.5f;
    switch (effort) {
    case Effort::kFast:
        // Mode 6 fitted once with one refinement; only blocks it serves
        // badly look at the best two-subset partition of mode 1.
        s.quick.refine_passes = 0;
        s.full.refine_passes = 1;
        s.full.all_pbit_pairs = false;
        s.full.final_pbit_pairs = true;
        s.finalists = 0;
        s.two_subsets = 1;
        s.three_subsets = 0;
        s.shortlist = 0;
        s.mode0 = false;
        s.rotations = 0;
        s.mode4 = false;
        s.rotations_alpha = 1;
        s.mode4_alpha = false;
        s.mode7_opaque = false;
        s.enough = 5.0f;
        s.pool = 1;
        // Blocks with alpha are fewer and worth more care: the winner
        // fitted again in full, fewer stopped early. (Refining every quick
        // fit as well ranked the candidates worse and cost a sixth more.)
        s.finalists_alpha = 1;
        s.enough_alpha = 3.0f;
        break;
    case Effort::kDefault:
        // Opaque blocks: the best pooled two-subset partition, then mode 6
        // where it may do better, both fitted in full at once (perturbed a
        // step at a time): a quick fit ranks mode 6 against the partitions
        // too poorly for only its winner to be worth the full fit. Blocks
        // with alpha: mode 6, the best pooled partition and the rotation of
        // mode 5 ranked first fitted quickly, the best two in full (the
        // second only when its quick error is within twice the first's).
        s.quick.refine_passes = 0;
        s.full.refine_passes = 0;
        s.full.all_pbit_pairs = false;
        s.full.final_pbit_pairs = true;
        s.full.perturb_passes = 1;
        s.full_alpha = s.full;
        // Opaque blocks keep to the nearest p-bits, which the steps flip
        // where that gains: trying every pair before and after the steps
        // is a sixth of the time for a few hundredths of a decibel.
        s.full.final_pbit_pairs = false;
        s.finalists = 0;
        s.full_at_once = true;
        s.mode6_last = true;
        s.two_subsets = 2;
        s.three_subsets = 0;
        s.shortlist = 0;
        s.mode0 = false;
        s.rotations = 0;
        s.mode4 = false;
        s.rotations_alpha = 1;
        // One pooled partition in blocks with alpha: three gained 0.2 dB of
        // colour weighted by alpha on games-alpha but cost 2 dB of its alpha,
        // as more quick candidates push the right finalist out (a ramp of
        // alpha across a colour edge lost 56 in one texel).
        s.pool_alpha = 1;
        s.finalists_alpha = 2;
        s.finalists_within_alpha = 2.0f;
        // Mode 7's search and fits were a third of the time on photographs
        // with alpha, mostly for blocks that mode 6 wins.
        s.partitions_above_alpha = 3.0f;
        s.mode4_alpha = false;
        s.mode7_opaque = false;
        // Blocks whose mode 6 is all but exact already (flat ones, mostly)
        // skip the partitions: a few hundredths of a decibel for 5%.
        s.enough = 0.05f;
        s.pool = 1;
        // The first 32 partitions, the shapes most blocks take: the other
        // half buys two hundredths of a decibel for a tenth of the time.
        s.partitions = 32;
        break;
    case Effort::kBest:
        // Mode 6 and the pooled partitions' best (mode 7 only in blocks with
        // alpha), the finalists perturbed a step at a time while the steps
        // gain (up to three passes). Every rotation of modes 4 and 5 (a
        // block that only one of them serves may rank it last): in opaque
        // blocks 0.36 dB on games-opaque/tune for a quarter of the time.
        // Four partitions of each two-subset mode, eight pooled: another
        // 0.56 dB there, at 1.1 MPix/s. Blocks with alpha fit more
        // finalists, since the quick fit ranks their candidates less
        // surely; but only those whose quick error is within three times
        // the best's.
        s.full.refine_passes = 1;
        s.full.all_pbit_pairs = false;
        s.full.final_pbit_pairs = true;
        s.full.perturb_passes = 3;
        s.finalists = 2;
        s.finalists_alpha = 7;
        s.finalists_within_alpha = 3.0f;
        s.two_subsets = 4;
        s.three_subsets = 1;
        s.shortlist = 0;
        s.mode0 = true;
        s.rotations = 4;
        s.mode4 = true;
        s.rotations_alpha = 4;
        s.mode4_alpha = true;
        s.mode7_opaque = false;
        s.enough = 0.0f;
        s.pool = 8;
        // The ranked partitions after the clean ones: 0.3 dB on
        // games-opaque/tune.
        s.clean_instead = false;
        // Blocks of three to six colours also parted three ways in mode 2:
        // 0.38 dB on games-opaque/tune (flags, icons, test patterns of pure
        // colours), for 4% of the time.
        s.few_colours_three = 6;
        break;
    }
    if (effort != Effort::kDefault) {
        s.full_alpha = s.full;
    }
    s.finalists_alpha = std::max(s.finalists_alpha, s.finalists);
    if (effort != Effort::kFast) {
        s.enough_alpha = s.enough;
    }
    return s;
}

// What rounding the endpoints to the mode's precision costs a block, as the
// variance of a uniform rounding error over its 16 texels.
float endpoint_noise(int mode, int channels)
{
    static const float kBits[8] = {5.0f, 6.5f, 5.0f, 8.0f, 5.0f, 7.0f, 8.0f, 6.0f};
    const float step = 255.0f / (std::exp2(kBits[mode]) - 1.0f);
    return 16.0f * static_cast<float>(channels) * step * step / 12.0f;
}

// Each effort's settings, made once.
const Settings& settings_of(Effort effort)
{
    static const Settings kSettings[3] = {settings_for(Effort::kFast), settings_for(Effort::kDefault),
                                          settings_for(Effort::kBest)};
    return kSettings[static_cast<int>(effort)];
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

uint32_t encode(const Source& src, Effort effort, unsigned modes, uint8_t* out, const Seed* seed = nullptr)
{
    const bool restricted = modes != 0xFFu;
    const Settings& settings = settings_of(effort);
    Encoding best;
    uint32_t best_error = UINT32_MAX;
    Encoding e;
    // When no candidate keeps the texels of alpha 255 (only with modes
    // restricted), the first one fitted.
    Encoding fallback;
    uint32_t fallback_error = UINT32_MAX;

    bool solid = true;
    for (int t = 1; t < 16 && solid; ++t) {
        for (int c = 0; c < 4; ++c) {
            solid = solid && src.texel[t][c] == src.texel[0][c];
        }
    }
    if (solid && (modes & (1u << 5)) != 0) {
        best_error = encode_solid(src, &best);
        if (best_error == 0) {
            pack(best, out);
            return 0;
        }
    }

    // Every candidate fitted quickly; its error kept with it.
    struct Tried {
        Choice choice;
        uint32_t error;
    };
    // At most: mode 6, three modes of two subsets and two of three with
    // 16 partitions each, four rotations of mode 5 and eight of mode 4.
    constexpr int kMostTried = 1 + 5 * 16 + 4 + 8 + 2 * kMostCleanPartitions;
    Tried tried[kMostTried];
    int tried_count = 0;
    auto quick = [&](Choice c) {
        if ((modes & (1u << c.mode)) == 0 || tried_count == kMostTried) {
            return;
        }
        const fit::FitShape& shape = settings.full_at_once && src.opaque ? settings.full : settings.quick;
        const uint32_t fitted_error = fit_choice(src, shape, c, &e);
        const uint32_t error = admissible_error(src, fitted_error, &e);
        tried[tried_count++] = Tried{c, error};
        if (error == UINT32_MAX && fallback_error == UINT32_MAX) {
            fallback = e;
            fallback_error = fitted_error;
        }
        if (error < best_error) {
            best_error = error;
            best = e;
        }
    };

    // Blocks already near enough are not worth the partitions' search.
    const uint32_t enough = restricted   ? 0u
                            : src.opaque ? static_cast<uint32_t>(settings.enough * 16.0f * 3.0f)
                                         : static_cast<uint32_t>(settings.enough_alpha * 16.0f * 4.0f);
    auto searching = [&]() { return best_error > enough; };

    // The error off the block's one line, which mode 6 can hardly beat:
    // where it is above what the partitions reach, mode 6 is not fitted.
    const bool mode6_last = settings.mode6_last && src.opaque && !restricted && seed == nullptr;
    const float mode6_bound = mode6_last ? partition::one_line_error(src.texel, 3) : 0.0f;
    const bool mode6_first = !mode6_last || mode6_bound <= static_cast<float>(enough);
    if (seed != nullptr) {
        tried[tried_count++] = Tried{seed->choice, seed->error};
        best = seed->encoding;
        best_error = seed->error;
    } else if (mode6_first) {
        quick(Choice{6, 0, 0});
    }

    // Blocks of a few colours (drawn art, palettised pictures): the
    // partitions that put at most two of them in each subset come first,
    // mode 3 (or 7) fitted on them is often exact, and then the search
    // has nothing left to find. The estimates below rank them poorly: they
    // reckon the texels spread along each line, not gathered at its ends.
    bool ranked_partitions = true;
    uint8_t colour_of[16];
    const int most_colours = std::max(settings.few_colours, src.opaque ? settings.few_colours_three : 0);
    const int colours = most_colours > 0 && searching() ? number_colours(src, most_colours, colour_of) : 0;
    if (colours >= 2 && colours <= settings.few_colours) {
        uint8_t clean[kMostCleanPartitions];
        const int count = partition::clean_partitions(colour_of, 2, 64, settings.clean_partitions, clean);
        for (int i = 0; i < count && searching(); ++i) {
            quick(Choice{static_cast<uint8_t>(src.opaque ? 3 : 7), clean[i], 0});
        }
        ranked_partitions = count == 0 || !settings.clean_instead || restricted;
    }
    // Colours that no two subsets part cleanly may part into three, in
    // mode 2 (whose 5-bit endpoints hold the 0, 255 and the like of drawn
    // art), where only three subsets keep each to two colours.
    if (src.opaque && colours >= 3 && colours <= settings.few_colours_three) {
        uint8_t clean[kMostCleanPartitions];
        const int count = partition::clean_partitions(colour_of, 3, 64, settings.clean_partitions, clean);
        for (int i = 0; i < count && searching(); ++i) {
            quick(Choice{2, clean[i], 0});
        }
    }

    // Partitioned modes: the partitions ranked by their error off the
    // subsets' lines, the best few fitted, unless that error alone is
    // already worse than the best so far.
    partition::Ranked ranked[64];
    float estimate[64], spread[64];
    // Candidates of the partitioned modes, pooled to be fitted best first.
    struct Pooled {
        Choice choice;
        float estimate;
        float bound; // an error no encoding of it goes much below
    };
    Pooled pool[5 * 64];
    int pooled = 0;
    const int pool_size = src.opaque || settings.pool_alpha == 0 ? settings.pool : settings.pool_alpha;
    auto try_partitions = [&](std::initializer_list<int> list, int channels, int subsets, int keep) {
        // The pool's best few are among each mode's best as many.
        keep = restricted ? std::max(keep, 1) : pool_size > 0 ? std::min(keep, pool_size) : keep;
        if (keep <= 0 || !searching() || !ranked_partitions) {
            return;
        }
        // A mode without alpha is passed over where the alpha it loses
        // already costs more than the best so far; if every mode is, the
        // partitions need no estimate.
        auto worth_trying = [&](int mode) {
            return (modes & (1u << mode)) != 0 && (kModes[mode].alpha_bits != 0 || src.alpha_error < best_error);
        };
        bool wanted = false;
        for (const int mode : list) {
            wanted = wanted || worth_trying(mode);
        }
        if (!wanted) {
            return;
        }
        const int searched = restricted ? 64 : settings.partitions;
        partition::estimate_all(src.texel, channels, subsets, searched, estimate, spread);
        for (const int mode : list) {
            if (!worth_trying(mode)) {
                continue;
            }
            const ModeInfo& m = kModes[mode];
            const int shortlist =
                partition::best_of(estimate, spread, m.index_bits, std::min(searched, 1 << m.partition_bits),
                                   std::max(settings.shortlist, keep), ranked);
            if (shortlist > keep) {
                partition::refine(src.texel, channels, m.subsets, m.index_bits, ranked, shortlist);
            }
            const int n = std::min(keep, shortlist);
            const float noise = endpoint_noise(mode, channels) * settings.noise_weight;
            for (int i = 0; i < n; ++i) {
                const float alpha = static_cast<float>(m.alpha_bits == 0 ? src.alpha_error : 0);
                pool[pooled++] = Pooled{Choice{static_cast<uint8_t>(mode), ranked[i].partition, 0},
                                        ranked[i].estimate + noise + alpha, ranked[i].perpendicular + alpha};
            }
        }
    };
    if (src.opaque) {
        if (settings.mode7_opaque || restricted) {
            try_partitions({1, 3, 7}, 3, 2, settings.two_subsets);
        } else {
            try_partitions({1, 3}, 3, 2, settings.two_subsets);
        }
        if (settings.mode0 || restricted) {
            try_partitions({2, 0}, 3, 3, settings.three_subsets);
        } else {
            try_partitions({2}, 3, 3, settings.three_subsets);
        }
    } else {
        const float partitions_above = settings.partitions_above_alpha * 16.0f * 4.0f;
        if (restricted || static_cast<float>(best_error) > partitions_above) {
            try_partitions({7}, 4, 2, settings.two_subsets);
        }
        if (effort != Effort::kFast || restricted) {
            try_partitions({1, 3}, 3, 2, settings.two_subsets);
        }
        if (effort == Effort::kBest || restricted) {
            try_partitions({2, 0}, 3, 3, settings.three_subsets);
        }
    }

    std::stable_sort(pool, pool + pooled, [](const Pooled& a, const Pooled& b) { return a.estimate < b.estimate; });
    const int fitted = pool_size > 0 && !restricted ? std::min(pool_size, pooled) : pooled;
    for (int i = 0; i < fitted; ++i) {
        if (pool[i].bound < static_cast<float>(best_error)) {
            quick(pool[i].choice);
        }
    }

    if (!mode6_first && mode6_bound < static_cast<float>(best_error)) {
        quick(Choice{6, 0, 0});
    }

    // Modes 5 and 4, the rotations most likely to serve first.
    const int rotations = restricted ? 4 : src.opaque ? settings.rotations : settings.rotations_alpha;
    const bool mode4 = restricted || (src.opaque ? settings.mode4 : settings.mode4_alpha);
    // Rotation 0 of a block that mixes alpha 255 with less always keeps
    // those texels at 255 (pinned): there it comes first, so that some
    // candidate does.
    int rotation_order[4] = {0, 1, 2, 3};
    if (rotations > 0 && rotations < 4 && !src.mixed && searching()) {
        rotation::rank(src.texel, rotation_order);
    }
    for (int r = 0; r < rotations && searching(); ++r) {
        const int rotation = rotation_order[r];
        quick(Choice{5, static_cast<uint8_t>(rotation), 0});
        if (mode4) {
            for (int selection = 0; selection < 2; ++selection) {
                quick(Choice{4, static_cast<uint8_t>(rotation), static_cast<uint8_t>(selection)});
            }
        }
    }

    // The best few fitted again in full.
    const int finalists = std::min(src.opaque ? settings.finalists : settings.finalists_alpha, tried_count);
    std::partial_sort(tried, tried + finalists, tried + tried_count,
                      [](const Tried& a, const Tried& b) { return a.error < b.error; });
    const float within = src.opaque ? settings.finalists_within : settings.finalists_within_alpha;
    for (int i = 0; i < finalists && best_error > 0; ++i) {
        if (within > 0 && static_cast<float>(tried[i].error) > within * static_cast<float>(tried[0].error)) {
            break;
        }
        const fit::FitShape& shape = src.opaque ? settings.full : settings.full_alpha;
        const uint32_t error = admissible_error(src, fit_choice(src, shape, tried[i].choice, &e), &e);
        if (error < best_error) {
            best_error = error;
            best = e;
        }
    }
    if (best_error == UINT32_MAX) {
        best = fallback;
        best_error = fallback_error;
    }
    pack(best, out);
    return best_error;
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
    const uint32_t enough = static_cast<uint32_t>(settings_of(Effort::kFast).enough * 16.0f * 3.0f);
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

} // namespace bc7::SKARVEL_BC7_VARIANT
