#pragma once
// A BC6H block decoder written from the format's published definition
// (Khronos Data Format, "BC6H"; Microsoft's "BC6H format"):
// all fourteen modes, unsigned (UF16) and signed (SF16).
//
// Tone mapping to 8 bits: the decoded half-float values are taken as linear
// light, negative values become 0, values of 1.0 and above become 255, and
// the range between is scaled by 255 and rounded. This matches Direct3D's
// conversion of a float texture to R8G8B8A8_UNORM; pictures brighter than
// 1.0 clip rather than being compressed into range.

#include <cstdint>

namespace bc6h {

// Decodes one 16-byte block into 16 texels of three half floats (red,
// green, blue), row by row. Reserved modes decode to zero.
void decode_block_half(const uint8_t block[16], bool is_signed, uint16_t rgb[48]);

// The same block tone-mapped to 16 texels of 8-bit RGBA (alpha 255).
void decode_block(const uint8_t block[16], bool is_signed, uint8_t rgba[64]);

// Number of the mode (1 to 14, Microsoft's numbering), 0 for reserved ones.
int block_mode(const uint8_t block[16]);

} // namespace bc6h
