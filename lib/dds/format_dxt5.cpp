// DXT5 (BC3): the alpha in an interpolated block, then the colour block in
// 4-colour mode.
#include "lib/dds/block_format.h"
#include "lib/dds/dds_header.h"
#include "lib/dds/dxgi_formats.h"
#include "lib/codecs/bc1_3/dxt_block.h"
#include "lib/codecs/bc4_5/interpolated_block.h"

namespace dds_format {
namespace {

void channel_of(const uint8_t* texels, int byte, uint8_t* values)
{
    for (int i = 0; i < 16; ++i) {
        values[i] = texels[4 * i + byte];
    }
}

// The alpha blocks go to their encoder as many at a time as it takes, the
// colour blocks in groups of their own encoder's size.
void encode_row(const uint8_t* const* rows, int valid_rows, int32_t width, const EncodeParams& params, uint8_t* out)
{
    constexpr int kGroup = interpolated::kMostSideBySide;
    static_assert(kGroup % dxt::kMostBlocksPerCall == 0);
    for_each_block_group<kGroup>(rows, valid_rows, width, [&](const uint8_t* const* texels, int count, int32_t first) {
        uint8_t* colour[kGroup];
        uint8_t alpha[kGroup][16];
        const uint8_t* alpha_in[kGroup];
        uint8_t* alpha_out[kGroup];
        for (int n = 0; n < count; ++n) {
            uint8_t* block = out + static_cast<size_t>(first + n) * 16;
            channel_of(texels[n], 3, alpha[n]);
            alpha_in[n] = alpha[n];
            alpha_out[n] = block;
            colour[n] = block + interpolated::kBlockBytes;
        }
        interpolated::encode_blocks(alpha_in, count, params.mode, alpha_out);
        for (int n = 0; n < count; n += dxt::kMostBlocksPerCall) {
            const int colour_count = count - n < dxt::kMostBlocksPerCall ? count - n : dxt::kMostBlocksPerCall;
            dxt::encode_colour_blocks(texels + n, colour_count, params.mode, colour + n);
        }
    });
}

} // namespace

extern const BlockFormat kDxt5Format = {DdsFormat::kDxt5,
                                        "dxt5",
                                        "BC3",
                                        4,
                                        16,
                                        {dds_header::kPixelFourCC, dds_header::fourcc("DXT5"), 0, {0, 0, 0, 0}},
                                        dxgi::kBc3Unorm,
                                        dxgi::kBc3UnormSrgb,
                                        {{5, 6, 5, 8}},
                                        true,
                                        encode_row};

} // namespace dds_format
