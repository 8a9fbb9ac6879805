// DXT3 (BC2): explicit 4-bit alpha, then the colour block, always in
// 4-colour mode.
#include "lib/dds/block_format.h"
#include "lib/dds/dds_header.h"
#include "lib/dds/dxgi_formats.h"
#include "lib/codecs/bc1_3/dxt_block.h"
#include "lib/codecs/bc1_3/explicit_alpha_block.h"

namespace dds_format {
namespace {

// Blocks go to the colour encoder several at a time, as it works fastest.
void encode_row(const uint8_t* const* rows, int valid_rows, int32_t width, const EncodeParams& params, uint8_t* out)
{
    for_each_block_group<dxt::kMostBlocksPerCall>(
        rows, valid_rows, width, [&](const uint8_t* const* texels, int count, int32_t first) {
            uint8_t* colour[dxt::kMostBlocksPerCall];
            for (int n = 0; n < count; ++n) {
                uint8_t* block = out + static_cast<size_t>(first + n) * dxt::kDxt3BlockBytes;
                explicit_alpha::encode(texels[n], block);
                colour[n] = block + explicit_alpha::kBlockBytes;
            }
            dxt::encode_colour_blocks(texels, count, params.mode, colour);
        });
}

} // namespace

// The legacy header's bit count holds 256 for this format, as the desktop
// program has always written it; readers of FourCC formats skip it.
extern const BlockFormat kDxt3Format = {DdsFormat::kDxt3,
                                        "dxt3",
                                        "BC2",
                                        4,
                                        16,
                                        {dds_header::kPixelFourCC, dds_header::fourcc("DXT3"), 256, {0, 0, 0, 0}},
                                        dxgi::kBc2Unorm,
                                        dxgi::kBc2UnormSrgb,
                                        {{5, 6, 5, 5}},
                                        true,
                                        encode_row};

} // namespace dds_format
