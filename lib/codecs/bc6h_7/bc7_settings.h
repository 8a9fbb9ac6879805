#pragma once
// How hard each effort of the BC7 search looks: one row of values per
// effort, read as they run. Gains and costs are bc7_bench's (--corpus) on
// the folder named, at the effort of the row unless said otherwise.

#include "lib/codecs/bc6h_7/bc7_encode.h"
#include "lib/codecs/bc6h_7/bc7_fit.h"
#include "lib/codecs/bc6h_7/bc7_variants.h"

namespace bc7::SKARVEL_CODEC_VARIANT {

// Every candidate is first fitted quickly (`quick`); the best few
// (`finalists`) are fitted again in full (`full`).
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
    bool mode0;                   // mode 0 (4-bit endpoints) at all in opaque blocks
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
    // Modes 1 and 3 (whose alpha is 255) for blocks with alpha too, and
    // modes 2 and 0.
    bool modes_1_3_alpha;
    bool modes_0_2_alpha;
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
    // Those clean partitions instead of the ranked ones.
    bool clean_instead;
};

// Rows in the order of Effort: fast, default, best.
constexpr Settings kEffortSettings[3] = {
    // Fast: mode 6 fitted once with one refinement; only the blocks it
    // serves badly look at the best two-subset partition of mode 1. Blocks
    // with alpha are fewer and worth more care: the winner fitted again in
    // full, fewer stopped early.
    {
        .quick = {.refine_passes = 0,
                  .all_pbit_pairs = false,
                  .final_pbit_pairs = false,
                  .exhaustive_indices = false,
                  .perturb_passes = 0},
        .full = {.refine_passes = 1,
                 .all_pbit_pairs = false,
                 .final_pbit_pairs = true,
                 .exhaustive_indices = false,
                 .perturb_passes = 0},
        .full_alpha = {.refine_passes = 1,
                       .all_pbit_pairs = false,
                       .final_pbit_pairs = true,
                       .exhaustive_indices = false,
                       .perturb_passes = 0},
        .finalists = 0,
        .finalists_alpha = 1,
        .finalists_within = 0.0f,
        .finalists_within_alpha = 0.0f,
        .two_subsets = 1,
        .three_subsets = 0,
        .shortlist = 0,
        .mode0 = false,
        .rotations = 0,
        .mode4 = false,
        .rotations_alpha = 1,
        .mode4_alpha = false,
        .enough = 5.0f,
        .enough_alpha = 3.0f,
        .partitions_above_alpha = 0.0f,
        .pool = 1,
        .partitions = 64,
        .pool_alpha = 0,
        .noise_weight = 0.5f,
        .mode7_opaque = false,
        .modes_1_3_alpha = false,
        .modes_0_2_alpha = false,
        .full_at_once = false,
        .mode6_last = false,
        .few_colours = 4,
        .clean_partitions = 2,
        .few_colours_three = 0,
        .clean_instead = true,
    },
    // Default. Opaque blocks: the best pooled two-subset partition, then
    // mode 6 where it may do better, both fitted in full at once (perturbed
    // a step at a time): a quick fit ranks mode 6 against the partitions
    // too poorly for only its winner to be worth the full fit. Blocks with
    // alpha: mode 6, the best pooled partition and the rotation of mode 5
    // ranked first fitted quickly, the best two in full (the second only
    // within twice the first's quick error).
    {
        .quick = {.refine_passes = 0,
                  .all_pbit_pairs = false,
                  .final_pbit_pairs = false,
                  .exhaustive_indices = false,
                  .perturb_passes = 0},
        // Opaque blocks keep the nearest p-bits, which the steps flip where
        // that gains: every pair before and after the steps costs a sixth
        // of the time for a few hundredths of a dB.
        .full = {.refine_passes = 0,
                 .all_pbit_pairs = false,
                 .final_pbit_pairs = false,
                 .exhaustive_indices = false,
                 .perturb_passes = 1},
        .full_alpha = {.refine_passes = 0,
                       .all_pbit_pairs = false,
                       .final_pbit_pairs = true,
                       .exhaustive_indices = false,
                       .perturb_passes = 1},
        .finalists = 0,
        .finalists_alpha = 2,
        .finalists_within = 0.0f,
        .finalists_within_alpha = 2.0f,
        .two_subsets = 2,
        .three_subsets = 0,
        .shortlist = 0,
        .mode0 = false,
        .rotations = 0,
        .mode4 = false,
        .rotations_alpha = 1,
        .mode4_alpha = false,
        // Blocks whose mode 6 is all but exact (flat ones, mostly) skip the
        // partitions: 5% of the time for a few hundredths of a dB.
        .enough = 0.05f,
        .enough_alpha = 0.05f,
        // Mode 7's search and fits were a third of the time on photographs
        // with alpha, mostly for blocks that mode 6 wins.
        .partitions_above_alpha = 3.0f,
        .pool = 1,
        // The first 32 partitions, the shapes most blocks take: the other
        // half gains 0.02 dB for a tenth of the time.
        .partitions = 32,
        // More quick candidates push the right finalist out: three pooled
        // gain 0.2 dB of colour weighted by alpha on games-alpha and lose
        // 2 dB of its alpha.
        .pool_alpha = 1,
        .noise_weight = 0.5f,
        .mode7_opaque = false,
        .modes_1_3_alpha = true,
        .modes_0_2_alpha = false,
        .full_at_once = true,
        .mode6_last = true,
        // Blocks of up to four colours hold the pixel art, flat drawings
        // and two-by-two enlarged texels of game textures: the first two
        // clean partitions gain 2.3 dB on games-opaque/tune (more gain
        // nothing).
        .few_colours = 4,
        .clean_partitions = 2,
        .few_colours_three = 0,
        // The ranked partitions after the clean ones add 0.01 dB on
        // games-opaque/tune for 4% of the time.
        .clean_instead = true,
    },
    // Best: mode 6 and the pooled partitions' best (mode 7 only in blocks
    // with alpha), the finalists perturbed a step at a time while the steps
    // gain. Blocks with alpha fit more finalists, since the quick fit ranks
    // their candidates less surely, but only within three times the best
    // quick error.
    {
        .quick = {.refine_passes = 0,
                  .all_pbit_pairs = false,
                  .final_pbit_pairs = false,
                  .exhaustive_indices = false,
                  .perturb_passes = 0},
        .full = {.refine_passes = 1,
                 .all_pbit_pairs = false,
                 .final_pbit_pairs = true,
                 .exhaustive_indices = false,
                 .perturb_passes = 3},
        .full_alpha = {.refine_passes = 1,
                       .all_pbit_pairs = false,
                       .final_pbit_pairs = true,
                       .exhaustive_indices = false,
                       .perturb_passes = 3},
        .finalists = 2,
        .finalists_alpha = 7,
        .finalists_within = 0.0f,
        .finalists_within_alpha = 3.0f,
        // Four partitions of each two-subset mode, eight pooled: 0.56 dB on
        // games-opaque/tune, at 1.1 MPix/s.
        .two_subsets = 4,
        .three_subsets = 1,
        .shortlist = 0,
        .mode0 = true,
        // Every rotation of modes 4 and 5, since a block that only one of
        // them serves may rank it last: 0.36 dB on games-opaque/tune for a
        // quarter of the time.
        .rotations = 4,
        .mode4 = true,
        .rotations_alpha = 4,
        .mode4_alpha = true,
        .enough = 0.0f,
        .enough_alpha = 0.0f,
        .partitions_above_alpha = 0.0f,
        .pool = 8,
        .partitions = 64,
        .pool_alpha = 0,
        .noise_weight = 0.5f,
        .mode7_opaque = false,
        .modes_1_3_alpha = true,
        .modes_0_2_alpha = true,
        .full_at_once = false,
        .mode6_last = false,
        .few_colours = 4,
        .clean_partitions = 2,
        // Blocks of three to six colours (flags, icons, test patterns of
        // pure colours) also parted three ways in mode 2: 0.38 dB on
        // games-opaque/tune for 4% of the time.
        .few_colours_three = 6,
        // The ranked partitions after the clean ones: 0.3 dB on
        // games-opaque/tune.
        .clean_instead = false,
    },
};

static_assert(static_cast<int>(Effort::kFast) == 0 && static_cast<int>(Effort::kDefault) == 1 &&
                  static_cast<int>(Effort::kBest) == 2,
              "kEffortSettings is indexed by Effort");

constexpr const Settings& effort_settings(Effort effort)
{
    return kEffortSettings[static_cast<int>(effort)];
}

} // namespace bc7::SKARVEL_CODEC_VARIANT
