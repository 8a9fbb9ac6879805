// DXT1 (BC1): the 8-byte colour block alone. The opaque kind keeps every
// block in 4-colour mode; the one-bit-alpha kind writes a 3-colour block
// wherever a texel is transparent (alpha below 128), its index 3 meaning
// transparent black.
#include <algorithm>
#include <cstring>

#include "dds/block_format.h"
#include "dds/dxt_block.h"

namespace dds_format {
namespace {

constexpr int kTransparentBelow = 128;

void encode_opaque_row(const uint8_t* const* rows, int valid_rows, int32_t width, const EncodeParams& params,
                       uint8_t* out)
{
    const int32_t blocks_across = (width + 3) / 4;
    uint8_t texels[4][64];
    for (int32_t group = 0; group < blocks_across; group += 4) {
        const int count = static_cast<int>(std::min<int32_t>(4, blocks_across - group));
        const uint8_t* in[4];
        uint8_t* colour[4];
        for (int n = 0; n < count; ++n) {
            gather_block(rows, valid_rows, width, group + n, texels[n]);
            in[n] = texels[n];
            colour[n] = out + static_cast<size_t>(group + n) * dxt::kColourBlockBytes;
        }
        dxt::encode_colour_blocks(in, count, params.mode, colour);
    }
}

void rgb_of_565(int packed, int* rgb)
{
    const int r = (packed >> 11) & 31;
    const int g = (packed >> 5) & 63;
    const int b = packed & 31;
    rgb[0] = (r << 3) | (r >> 2);
    rgb[1] = (g << 2) | (g >> 4);
    rgb[2] = (b << 3) | (b >> 2);
}

// A block with transparent texels: the opaque ones' colours, fitted in
// 4-colour mode, give the endpoints; the 3-colour palette is the two and
// their mean.
void encode_three_colour_block(const uint8_t* texels, DdsEncodeMode mode, uint8_t* out)
{
    int first_opaque = -1;
    for (int i = 0; i < 16 && first_opaque < 0; ++i) {
        if (texels[4 * i + 3] >= kTransparentBelow) {
            first_opaque = i;
        }
    }
    uint32_t indices = 0xFFFFFFFFu;
    if (first_opaque < 0) {
        std::memset(out, 0, 4); // equal endpoints: 3-colour mode, all transparent
    } else {
        uint8_t opaque[64];
        for (int i = 0; i < 16; ++i) {
            const int from = texels[4 * i + 3] >= kTransparentBelow ? i : first_opaque;
            std::memcpy(opaque + 4 * i, texels + 4 * from, 4);
        }
        uint8_t fitted[8];
        dxt::encode_colour_block(opaque, mode, fitted);
        const int a = fitted[0] | fitted[1] << 8;
        const int b = fitted[2] | fitted[3] << 8;
        const int low = std::min(a, b);
        const int high = std::max(a, b);
        int palette[3][3];
        rgb_of_565(low, palette[0]);
        rgb_of_565(high, palette[1]);
        for (int c = 0; c < 3; ++c) {
            palette[2][c] = (palette[0][c] + palette[1][c]) / 2;
        }
        indices = 0;
        for (int i = 0; i < 16; ++i) {
            uint32_t code = 3;
            if (texels[4 * i + 3] >= kTransparentBelow) {
                int best = 1 << 30;
                for (uint32_t k = 0; k < 3; ++k) {
                    int error = 0;
                    for (int c = 0; c < 3; ++c) {
                        const int d = texels[4 * i + 2 - c] - palette[k][c];
                        error += d * d;
                    }
                    if (error < best) {
                        best = error;
                        code = k;
                    }
                }
            }
            indices |= code << (2 * i);
        }
        out[0] = static_cast<uint8_t>(low);
        out[1] = static_cast<uint8_t>(low >> 8);
        out[2] = static_cast<uint8_t>(high);
        out[3] = static_cast<uint8_t>(high >> 8);
    }
    for (int b = 0; b < 4; ++b) {
        out[4 + b] = static_cast<uint8_t>(indices >> (8 * b));
    }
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

extern const BlockFormat kDxt1Format = {DdsFormat::kDxt1,
                                        "dxt1",
                                        "BC1",
                                        4,
                                        8,
                                        {kPixelFourCC, fourcc('D', 'X', 'T', '1'), 0, {0, 0, 0, 0}},
                                        71,
                                        72,
                                        {{5, 6, 5, 8}},
                                        false,
                                        encode_opaque_row};

extern const BlockFormat kDxt1aFormat = {DdsFormat::kDxt1a,
                                         "dxt1a",
                                         "BC1",
                                         4,
                                         8,
                                         {kPixelFourCC, fourcc('D', 'X', 'T', '1'), 0, {0, 0, 0, 0}},
                                         71,
                                         72,
                                         {{5, 6, 5, 8}},
                                         true,
                                         encode_one_bit_alpha_row};

} // namespace dds_format
