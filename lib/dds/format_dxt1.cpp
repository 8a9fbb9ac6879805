// DXT1 (BC1): the 8-byte colour block alone. The opaque kind writes a
// 3-colour block (index 3 unused) where one decodes nearer, but for the
// fast effort; the one-bit-alpha kind writes a 3-colour block
// wherever a texel is transparent (alpha below 128), its index 3 meaning
// transparent black.
#include <cstring>

#include "lib/dds/block_format.h"
#include "lib/dds/dds_header.h"
#include "lib/dds/dxgi_formats.h"
#include "lib/codecs/bc1_3/colour_polish.h"
#include "lib/codecs/bc1_3/dxt_block.h"
#include "lib/codecs/bc1_3/three_colour_block.h"

namespace dds_format {
namespace {

// Texels with alpha below this count as transparent, so 127 is transparent and 128 opaque. The
// same threshold decides both whether a block needs 3-colour mode and which texels the 3-colour
// fit has to match.
constexpr int kTransparentBelow = 128;

// Hands groups of up to dxt::kMostBlocksPerCall blocks to the batched encoder; block n of a group
// starting at block `first` writes its 8 bytes at (first + n) * kColourBlockBytes in the row.
void encode_opaque_row(const uint8_t* const* rows, int valid_rows, int32_t width, const EncodeParams& params,
                       uint8_t* out)
{
    for_each_block_group<dxt::kMostBlocksPerCall>(
        rows, valid_rows, width, [&](const uint8_t* const* texels, int count, int32_t first) {
            uint8_t* colour[dxt::kMostBlocksPerCall];
            for (int n = 0; n < count; ++n) {
                colour[n] = out + static_cast<size_t>(first + n) * dxt::kColourBlockBytes;
            }
            dxt::encode_opaque_dxt1_blocks(texels, count, params.mode, colour);
        });
}

// A block with transparent texels: the opaque ones' colours, fitted in
// 4-colour mode, give the endpoints the 3-colour fit starts from.
void encode_three_colour_block(const uint8_t* texels, DdsEncodeMode mode, uint8_t* out)
{
    // counts[i] marks texel i as opaque; first_opaque ends as the lowest opaque index, or -1 when
    // every texel is transparent.
    bool counts[16];
    int first_opaque = -1;
    for (int i = 0; i < 16; ++i) {
        counts[i] = texels[4 * i + 3] >= kTransparentBelow;
        if (counts[i] && first_opaque < 0) {
            first_opaque = i;
        }
    }
    if (first_opaque < 0) {
        // Equal endpoints: 3-colour mode, every texel transparent.
        std::memset(out, 0, 4);
        // Zero endpoint bytes make both endpoints equal, which selects 3-colour mode, and all-ones
        // index bytes give every texel index 3, so the whole block decodes as transparent black.
        std::memset(out + 4, 0xFF, 4);
        return;
    }
    uint8_t opaque[64];
    // Transparent texels take the first opaque texel's colour, so the 4-colour fit sees only
    // colours that must be reproduced and is not pulled toward whatever colour lies under zero
    // alpha.
    for (int i = 0; i < 16; ++i) {
        std::memcpy(opaque + 4 * i, texels + 4 * (counts[i] ? i : first_opaque), 4);
    }
    uint8_t fitted[8];
    dxt::encode_colour_block(opaque, mode, fitted);
    // The endpoints are read little-endian from the fitted block's first four bytes; for example,
    // bytes 0x1F, 0x00 give 0x001F.
    const auto first = static_cast<uint16_t>(fitted[0] | fitted[1] << 8);
    const auto second = static_cast<uint16_t>(fitted[2] | fitted[3] << 8);
    // Only the best effort polishes the 3-colour endpoints further; the other efforts keep the
    // endpoints seeded by the 4-colour fit.
    const int polish_rounds = mode == DdsEncodeMode::kDdsBest ? colour_polish::kRoundsWhileGaining : 0;
    three_colour::encode(texels, counts, first, second, out, polish_rounds);
}

bool has_transparent_texel(const uint8_t* texels)
{
    for (int i = 0; i < 16; ++i) {
        if (texels[4 * i + 3] < kTransparentBelow) {
            return true;
        }
    }
    return false;
}

// Blocks are encoded one at a time here, because each block picks its encoder from its own alpha.
// (width + 3) / 4 rounds a partial block up, so a width of 5 gives 2 blocks.
void encode_one_bit_alpha_row(const uint8_t* const* rows, int valid_rows, int32_t width, const EncodeParams& params,
                              uint8_t* out)
{
    const int32_t blocks_across = (width + 3) / 4;
    uint8_t texels[64];
    for (int32_t bx = 0; bx < blocks_across; ++bx) {
        gather_block(rows, valid_rows, width, bx, texels);
        uint8_t* block = out + static_cast<size_t>(bx) * dxt::kColourBlockBytes;
        if (has_transparent_texel(texels)) {
            encode_three_colour_block(texels, params.mode, block);
        } else {
            dxt::encode_colour_block(texels, params.mode, block);
        }
    }
}

} // namespace

// The opaque and one-bit-alpha kinds share the DXT1 FourCC, both DXGI numbers and the 5-6-5-8
// bits; they differ only in the alpha flag and in the row encoder.
extern const BlockFormat kDxt1Format = {DdsFormat::kDxt1,
                                        "dxt1",
                                        "BC1",
                                        4,
                                        8,
                                        {dds_header::kPixelFourCC, dds_header::fourcc("DXT1"), 0, {0, 0, 0, 0}},
                                        dxgi::kBc1Unorm,
                                        dxgi::kBc1UnormSrgb,
                                        {{5, 6, 5, 8}},
                                        false,
                                        encode_opaque_row};

extern const BlockFormat kDxt1aFormat = {DdsFormat::kDxt1a,
                                         "dxt1a",
                                         "BC1",
                                         4,
                                         8,
                                         {dds_header::kPixelFourCC, dds_header::fourcc("DXT1"), 0, {0, 0, 0, 0}},
                                         dxgi::kBc1Unorm,
                                         dxgi::kBc1UnormSrgb,
                                         {{5, 6, 5, 8}},
                                         true,
                                         encode_one_bit_alpha_row};

} // namespace dds_format
