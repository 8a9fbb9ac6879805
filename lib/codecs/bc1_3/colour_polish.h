#pragma once
// The last pass over a finished DXT colour block, in the default and best
// efforts: the endpoints moved one 5:6:5 step at a time (each alone, or both
// along a channel the same way or opposite ways; the best effort reaches
// further, see Reach), the indices re-chosen against the decoder's exact
// palette, while the block's error falls.
// Least squares leaves endpoints where the rounding to 5:6:5 cost most;
// these single steps find what the rounding lost. Texels are blue, green, red, alpha.

#include <cstdint>

namespace colour_polish {

// How far the polish looks before it stops. Single steps move one endpoint,
// or both along a channel opposite ways: moving both the same way as well
// gained a thousandth of a decibel on games-opaque/tune (dxt_bench) for 4%
// more of the default's time, and only the wide reach tries it. The wide
// reach, where no single step gains, tries each endpoint moved along two channels at once and then
// every channel refitted to the texels' present codes (with the codes fixed
// the channels fit independently; each endpoint within 3 levels).
enum class Reach { kSingleSteps, kWide };

// Polishes a 4-colour block (first endpoint greater) in place for up to
// `rounds` rounds of steps and keeps it in 4-colour mode; returns its
// squared colour error. A block of equal endpoints is left as it is.
// kRoundsWhileGaining rounds are enough for any block.
constexpr int kRoundsWhileGaining = 8;
int64_t polish_four_colour(const uint8_t* bgra, int rounds, Reach reach, uint8_t* block);

// For opaque DXT1 alone, where every decoder reads both modes: the block
// rewritten in 3-colour mode (two endpoints and their mean, index 3 unused)
// when that decodes nearer the texels. Returns the squared colour error of
// the block as it leaves, whichever mode it is in.
int64_t try_three_colour(const uint8_t* bgra, uint8_t* block);

// The same for a block whose 4-colour error is known, the 3-colour block
// polished for at most `polish_rounds` rounds (the best effort's
// kRoundsWhileGaining gives try_three_colour's block).
int64_t try_three_colour_against(const uint8_t* bgra, int64_t four_error, int polish_rounds, uint8_t* block);

} // namespace colour_polish
