#pragma once
// Block decoders of BC1, BC2 and BC3 (DXT1 to DXT5): the colour half as
// bc1_palette.h reads it, the interpolated alpha of BC3 as bc4_palette.h.
// Each writes 16 texels of 4 bytes (red, green, blue, alpha), row by row.

#include <cstdint>

namespace bc1_3 {

// BC1: an 8-byte block. A block whose first colour is not above the second
// has three colours and transparent black (Direct3D's rule for BC1).
void decode_bc1(const uint8_t block[8], uint8_t rgba[64]);

// BC2: 8 bytes of explicit 4-bit alpha, then a BC1 colour block that always
// has four colours.
void decode_bc2(const uint8_t block[16], uint8_t rgba[64]);

// BC3: an interpolated alpha block (as BC4), then a four-colour BC1 block.
void decode_bc3(const uint8_t block[16], uint8_t rgba[64]);

} // namespace bc1_3
