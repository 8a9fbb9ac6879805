#pragma once
// The levels of a mip-map chain as texels of 4 bytes (blue, green, red,
// alpha), and the two ways of making each level from the one above it: the
// exact 2x2 box of 8-bit means the desktop program has always used, and a
// floating-point chain for the chosen filters, sRGB (averaged in linear
// light) and normal maps (renormalised).

#include <cstdint>
#include <vector>

#include "lib/mips/mip_filters.h"

namespace mip_chain {

struct Level {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> texels;
};

// The next level by the 2x2 box, means rounded down; a level one texel wide
// or high repeats its column or row.
Level box_level(const Level& above, int workers);

struct FloatChainRules {
    DdsMipFilter filter = DdsMipFilter::kBox;
    bool srgb = false;        // colours are sRGB-encoded: filtered as linear light
    bool renormalise = false; // colours are unit vectors
};

// A chain kept in floating point between levels, so that no level inherits
// the rounding of the one above.
class FloatChain {
public:
    FloatChain(const Level& top, const FloatChainRules& rules);
    // Makes the next level (max(1, side / 2) each way) and returns it.
    Level next();

private:
    FloatChainRules rules;
    int32_t width;
    int32_t height;
    std::vector<float> values; // linear colour (or vectors) and alpha, 0 to 255
};

} // namespace mip_chain
