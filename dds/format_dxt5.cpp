// DXT5 (BC3): the alpha in an interpolated block, then the colour block in
// 4-colour mode.
#include "dds/block_format.h"
#include "dds/dxt_block.h"
#include "dds/interpolated_block.h"

namespace dds_format {
namespace {

void channel_of(const uint8_t* texels, int byte, uint8_t* values)
{
    for (int i = 0; i < 16; ++i) {
        values[i] = texels[4 * i + byte];
    }
}

void encode_row(const uint8_t* const* rows, int valid_rows, int32_t width, const EncodeParams& params, uint8_t* out)
{
    for_each_block_group<dxt::kMostBlocksPerCall>(
        rows, valid_rows, width, [&](const uint8_t* const* texels, int count, int32_t first) {
            uint8_t* colour[dxt::kMostBlocksPerCall];
            uint8_t alpha[dxt::kMostBlocksPerCall][16];
            const uint8_t* alpha_in[dxt::kMostBlocksPerCall];
            uint8_t* alpha_out[dxt::kMostBlocksPerCall];
            for (int n = 0; n < count; ++n) {
                uint8_t* block = out + static_cast<size_t>(first + n) * 16;
                channel_of(texels[n], 3, alpha[n]);
                alpha_in[n] = alpha[n];
                alpha_out[n] = block;
                colour[n] = block + interpolated::kBlockBytes;
            }
            interpolated::encode_blocks(alpha_in, count, params.mode, alpha_out);
            dxt::encode_colour_blocks(texels, count, params.mode, colour);
        });
}

} // namespace

extern const BlockFormat kDxt5Format = {
    DdsFormat::kDxt5, "dxt5", "BC3",     4, 16, {kPixelFourCC, fourcc('D', 'X', 'T', '5'), 0, {0, 0, 0, 0}}, 77, 78,
    {{5, 6, 5, 8}},   true,   encode_row};

} // namespace dds_format
