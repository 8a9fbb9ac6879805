#pragma once
// The DXT colour block (the 8-byte half shared by DXT1, DXT3 and DXT5), and
// the DXT3 block whole. Texels are 4 bytes each in the order blue, green,
// red, alpha, 16 of them row by row for one 4x4 block.

#include <cstdint>

#include "lib/codecs/encode_mode.h"

namespace dxt {

constexpr int kBlockTexels = 16;
constexpr int kColourBlockBytes = 8;
constexpr int kDxt3BlockBytes = 16;

// The 8-byte colour half: two 5:6:5 colours, the first greater, so that
// every decoder reads the block in 4-colour mode, then 2-bit indices.
// Returns the squared colour error over the 16 texels as the encoder
// measured it: the error of its bytes as bc1_palette.h decodes them.
int64_t encode_colour_block(const uint8_t* bgra, DdsEncodeMode mode, uint8_t* out);

// Up to kMostBlocksPerCall colour blocks in one call; the encoder works on
// several side by side. Each result is the one encode_colour_block gives,
// and so is each error where `errors` is given.
constexpr int kMostBlocksPerCall = 16;
void encode_colour_blocks(const uint8_t* const* bgra, int count, DdsEncodeMode mode, uint8_t* const* out,
                          int64_t* errors = nullptr);

// Opaque DXT1 blocks, where every decoder reads both modes: as
// encode_colour_blocks writes them, then, but for the fast effort, in
// 3-colour mode (index 3 unused) wherever that decodes nearer.
void encode_opaque_dxt1_blocks(const uint8_t* const* bgra, int count, DdsEncodeMode mode, uint8_t* const* out);

// The 8-byte explicit alpha half: round(alpha x 15 / 255) per texel.
void encode_alpha_block(const uint8_t* bgra, uint8_t* out);

// One interpolated block (BC4, DXT5 alpha) of 16 values; see interpolated_block.h.
int encode_interpolated_block(const uint8_t* values, DdsEncodeMode mode, uint8_t* out);
void encode_interpolated_blocks(const uint8_t* const* values, int count, DdsEncodeMode mode, uint8_t* const* out,
                                int* errors = nullptr);

// Colour and alpha halves together, as they stand in a DXT3 level.
void encode_dxt3_block(const uint8_t* bgra, DdsEncodeMode mode, uint8_t* out);

// Reads a DXT3 block back into 16 texels as the reader does (colour always
// in 4-colour mode, the 4-bit alpha widened to 8 bits).
void decode_dxt3_block(const uint8_t* block, uint8_t* bgra);

// Sum of squared colour differences over the 16 texels (blue, green, red).
int64_t colour_block_error(const uint8_t* bgra_a, const uint8_t* bgra_b);

} // namespace dxt
