#pragma once
// Ranks the four rotations of BC7 modes 4 and 5 for a block with alpha.
// Those modes keep one channel (alpha, or the colour channel the rotation
// swaps with it) in an index set of its own and the other three on one
// line: the rotation that serves a block best is the one whose other three
// channels lie nearest one line, with the least spread left to cut into
// index levels. An estimate from the block's covariance, no endpoints.

#include "lib/codecs/bc6h_7/bc7_variants.h"

namespace bc7::SKARVEL_CODEC_VARIANT::rotation {

// The rotations 0 to 3, best first, for 16 texels of red, green, blue and
// alpha (rotation 0 keeps alpha apart; 1, 2 and 3 red, green and blue).
void rank(const int texels[16][4], int order[4]);

} // namespace bc7::SKARVEL_CODEC_VARIANT::rotation
