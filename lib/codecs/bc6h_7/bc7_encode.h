#pragma once
// The BC7 encoder: every mode (0 to 7), every partition of modes 0 to 3 and
// 7, the rotations and index selection of modes 4 and 5, the p-bits. For a
// block it estimates the candidates cheaply, fits the few best (least
// squares on the endpoints, p-bit choice, index refit, and above the fast
// effort single-step perturbation of the endpoints), and keeps the one whose
// decoded texels are nearest the source (squared error over red, green,
// blue and alpha).
//
// Every texel of alpha 255 decodes as 255, in opaque blocks and in blocks
// that also hold transparency: only encodings that keep them are considered.
//
// Texels are 4 bytes each in the order red, green, blue, alpha.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/codecs/bc6h_7/bc7_effort.h"

namespace bc7 {

// The byte order of the texels a level is read from (the compressor's own
// rows are blue first); blocks always store red, green, blue, alpha.
enum class TexelOrder : uint8_t { kRgba, kBgra };

// Encodes 16 texels (row by row) into one 16-byte block.
void encode_block(const uint8_t rgba[64], Effort effort, uint8_t block[16]);

// Encodes up to kMostBlocksPerCall blocks in one call, each into the bytes
// encode_block gives it; the fast effort fits several side by side.
constexpr int kMostBlocksPerCall = 8;
void encode_blocks(const uint8_t* const* rgba, int count, Effort effort, uint8_t* const* blocks);

// The bytes of a level of width x height texels: 16 per 4x4 block, blocks
// row by row; edge blocks are completed by repeating the last column and row.
size_t level_size(int width, int height);

// Encodes a whole level (any size >= 1x1) of RGBA texels, `stride` bytes
// from one row to the next, into level_size(width, height) bytes at
// `blocks`. Rows of blocks are shared among `threads` threads (0: one per
// core); the bytes do not depend on the thread count.
void encode_level(const uint8_t* rgba, int width, int height, int stride, Effort effort, int threads, uint8_t* blocks);

// The same, returning the blocks.
std::vector<uint8_t> encode_level(const uint8_t* rgba, int width, int height, int stride, Effort effort,
                                  int threads = 0, TexelOrder order = TexelOrder::kRgba);

namespace detail {
// For tests: the search restricted to the modes whose bits are set in
// `modes` (bit m for mode m; every partition, rotation and selection of
// them is open whatever the effort). Returns the error the encoder reckoned
// for the block it chose, which must be that of decoding it.
uint32_t encode_block_in_modes(const uint8_t rgba[64], Effort effort, unsigned modes, uint8_t block[16]);
} // namespace detail

} // namespace bc7
