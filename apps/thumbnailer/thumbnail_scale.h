#pragma once
// Shrinking a picture to thumbnail size: the whole picture fitted into a
// square of the asked size, its aspect kept, never enlarged.

#include <cstdint>
#include <vector>

namespace thumbnail {

struct Size {
    uint32_t width = 0;
    uint32_t height = 0;
};

// The size that fits `width` x `height` into `limit` x `limit`, at least 1 a side.
Size fitted(uint32_t width, uint32_t height, uint32_t limit);

// Averages every source texel that falls in each target texel, weighting
// colour by alpha so that transparent texels lend no colour to the edges.
std::vector<uint8_t> shrink_rgba(const std::vector<uint8_t>& rgba, Size from, Size to);

} // namespace thumbnail
