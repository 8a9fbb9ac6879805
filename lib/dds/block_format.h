#pragma once
// One entry of the formats table: how a surface format is laid out in the
// file and the function that encodes it. A new format is a new unit that
// defines one of these and a line in formats_table.cpp.

#include <cstdint>

#include "lib/dds/dds_options.h"
#include "lib/mips/source_pixels.h"

namespace dds_format {

// The legacy DDS pixel format (flags of dds_header.h); flags 0 means the
// format needs the DX10 header.
struct LegacyPixelFormat {
    uint32_t flags;
    uint32_t fourcc;
    uint32_t bit_count;
    uint32_t masks[4]; // red, green, blue, alpha
};

struct EncodeParams {
    DdsEncodeMode mode = DdsEncodeMode::kDdsQuality;
};

// Encodes one row of blocks: `rows` are the block_side rows of texels (4
// bytes each: blue, green, red, alpha) of which the first `valid_rows`
// exist, each `width` texels long; `out` takes ceil(width / block_side)
// blocks.
using EncodeRow = void (*)(const uint8_t* const* rows, int valid_rows, int32_t width, const EncodeParams& params,
                           uint8_t* out);

struct BlockFormat {
    DdsFormat id;
    const char* name;      // as the command line spells it
    const char* dxgi_name; // without _UNORM / _UNORM_SRGB
    int block_side;        // 4 for block compression, 1 for texels
    int block_bytes;
    LegacyPixelFormat legacy;
    uint32_t dxgi;      // of dxgi_formats.h; 0: none
    uint32_t dxgi_srgb; // 0: none
    source_pixels::DitherBits dither;
    bool has_alpha;
    EncodeRow encode_row;
};

// Texels of the 4x4 block at block column `bx` of a block row; a block past
// the level's edge repeats the level's texels in its free places, so they
// weigh in the fit like the texels they copy.
void gather_block(const uint8_t* const* rows, int valid_rows, int32_t width, int32_t bx, uint8_t* texels);

// The row's blocks gathered `kGroup` at a time (the last group may be
// shorter), as the block encoders work fastest on several blocks at once:
// `encode_group(texels, count, first)` gets `count` blocks' texels, the
// first of them at block column `first`.
template <int kGroup, class EncodeGroup>
void for_each_block_group(const uint8_t* const* rows, int valid_rows, int32_t width, EncodeGroup encode_group)
{
    const int32_t blocks_across = (width + 3) / 4;
    uint8_t texels[kGroup][64];
    const uint8_t* in[kGroup];
    for (int32_t first = 0; first < blocks_across; first += kGroup) {
        const int count = blocks_across - first < kGroup ? static_cast<int>(blocks_across - first) : kGroup;
        for (int n = 0; n < count; ++n) {
            gather_block(rows, valid_rows, width, first + n, texels[n]);
            in[n] = texels[n];
        }
        encode_group(in, count, first);
    }
}

} // namespace dds_format
