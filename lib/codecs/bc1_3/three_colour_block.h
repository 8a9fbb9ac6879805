#pragma once
// The 3-colour mode of the DXT1 colour block: the first 5:6:5 endpoint not
// greater than the second, the palette the two and their mean, index 3
// transparent black. DXT1 with one-bit alpha needs it for every block with a
// transparent texel.

#include <cstdint>

namespace three_colour {

// Encodes the texels (blue, green, red, alpha) whose `counts[i]` is set with
// the three colours, the others as transparent, starting from the endpoints
// of a 4-colour fit, then for up to `polish_rounds` rounds of single
// endpoint steps. Returns the squared colour error over the counted texels.
int64_t encode(const uint8_t* bgra, const bool* counts, uint16_t first, uint16_t second, uint8_t* out,
               int polish_rounds = 0);

} // namespace three_colour
