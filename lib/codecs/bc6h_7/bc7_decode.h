#pragma once
// A BC7 block decoder written from the format's published definition
// (Khronos Data Format, "BC7"; Microsoft's "BC7 format").

#include <cstdint>

namespace bc7 {

// Decodes one 16-byte block into 16 texels, 4 bytes each in the order red,
// green, blue, alpha, row by row. A block of the reserved mode (first byte
// zero) decodes as 16 texels of zero, as the format defines it.
void decode_block(const uint8_t block[16], uint8_t rgba[64]);

// The mode of a block (0 to 7), or -1 for the reserved mode.
int block_mode(const uint8_t block[16]);

// Decodes a level of blocks_x * blocks_y blocks (row by row) into an image
// of width x height RGBA texels (the parts of edge blocks beyond the image
// are dropped); `stride` is the image's row length in bytes.
void decode_level(const uint8_t* blocks, int width, int height, uint8_t* rgba, int stride);

} // namespace bc7
