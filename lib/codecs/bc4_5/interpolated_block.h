#pragma once
// One channel of 16 texels in an interpolated block (BC4, and the alpha half
// of DXT5): two 8-bit endpoints and 3-bit indices. With the first endpoint
// greater, the indices pick from the endpoints and six steps between them;
// otherwise from the endpoints, four steps, 0 and 255 (bc4_palette.h).

#include <cstdint>

#include "lib/codecs/encode_mode.h"

namespace interpolated {

constexpr int kBlockBytes = 8;

// `values` are the 16 texels' bytes of one channel, row by row. Returns the
// block's squared error as the encoder measured it, which is the error of
// its bytes as the reader decodes them.
int encode(const uint8_t* values, DdsEncodeMode mode, uint8_t* out);
// Up to kMostSideBySide blocks in one call, faster than one by one; each
// result is the one encode gives, and so is each error where `errors` is given.
constexpr int kMostSideBySide = 16;
void encode_blocks(const uint8_t* const* values, int count, DdsEncodeMode mode, uint8_t* const* out,
                   int* errors = nullptr);
void decode(const uint8_t* block, uint8_t* values);

} // namespace interpolated
