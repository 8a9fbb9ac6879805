#pragma once
// The explicit alpha half of a DXT3 (BC2) block: 4 bits per texel, one
// 16-bit word per row, the leftmost texel in the lowest bits.

#include <cstdint>

namespace explicit_alpha {

constexpr int kBlockBytes = 8;

// round(alpha x 15 / 255) of each of the 16 texels (blue, green, red, alpha).
void encode(const uint8_t* bgra, uint8_t* out);
// The 16 alphas widened to bytes (nibble x 17) into the texels' fourth byte.
void decode(const uint8_t* block, uint8_t* bgra);

} // namespace explicit_alpha
