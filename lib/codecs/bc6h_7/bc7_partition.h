#pragma once
// Ranks the partitions of a block for the BC7 modes with two or three
// subsets, by an estimate that needs no endpoints: for each subset, the
// squared distance of its texels from their principal line, plus the error
// of cutting their spread along that line into the index levels. Texels are
// 16 of `channels` values each (3: red, green, blue; 4: with alpha).

#include <cstdint>

#include "lib/codecs/bc6h_7/bc7_variants.h"

namespace bc7::SKARVEL_CODEC_VARIANT::partition {

struct Ranked {
    uint8_t partition;
    float estimate;      // the whole estimate
    float perpendicular; // its part off the lines: nearly a lower bound of any encoding's error
};

// The quick estimate of partitions 0..count-1 (count a multiple of 8, at
// most 64) of `subsets` subsets: the error off the subsets' lines, and the
// spread along them.
void estimate_all(const int texels[16][4], int channels, int subsets, int count, float* error, float* spread);
// The best `keep` of partitions 0..count-1 for indices of `index_bits`
// bits, best first; returns how many.
int best_of(const float* error, const float* spread, int index_bits, int count, int keep, Ranked* out);

// The error of a block's texels off their one principal line: nearly a
// lower bound of any encoding with one subset.
float one_line_error(const int texels[16][4], int channels);

// Replaces the estimates of `count` ranked partitions by the precise one
// (each subset's own line, the index levels of `index_bits` bits along it)
// and sorts them again.
void refine(const int texels[16][4], int channels, int subsets, int index_bits, Ranked* ranked, int count);

// The partitions of `subsets` subsets (2 or 3; the first `count`) under
// which no subset holds more than two of the block's colours, so that each
// lies on the line between them and an encoding can be exact: `colour_of`
// numbers each texel's colour (0 to 7). Those whose subsets are each of one
// colour come first, then those of fewer shared colours, lower numbers
// first among equals; at most `keep` of them into `out`. Returns how many.
int clean_partitions(const uint8_t colour_of[16], int subsets, int count, int keep, uint8_t* out);

} // namespace bc7::SKARVEL_CODEC_VARIANT::partition
