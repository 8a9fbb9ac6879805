// BC4 and BC5: one (red) or two (red, green) channels, each in its own
// interpolated block, as height maps and tangent-space normal maps use them.
#include "lib/dds/block_format.h"
#include "lib/dds/dds_header.h"
#include "lib/dds/dxgi_formats.h"
#include "lib/codecs/bc4_5/interpolated_block.h"

namespace dds_format {
namespace {

constexpr int kRedByte = 2;
constexpr int kGreenByte = 1;

// The row's blocks go to the encoder as many side by side as it takes, each
// block's channels in a row: `kChannels` blocks of 8 bytes per 4x4 texels.
template <int kChannels>
void encode_channels_row(const uint8_t* const* rows, int valid_rows, int32_t width, const EncodeParams& params,
                         uint8_t* out)
{
    static constexpr int kBytes[2] = {kRedByte, kGreenByte};
    constexpr int kBlocksPerCall = interpolated::kMostSideBySide / kChannels;
    for_each_block_group<kBlocksPerCall>(
        rows, valid_rows, width, [&](const uint8_t* const* texels, int count, int32_t first) {
            uint8_t channel[interpolated::kMostSideBySide][16];
            const uint8_t* in[interpolated::kMostSideBySide];
            uint8_t* blocks[interpolated::kMostSideBySide];
            for (int b = 0; b < count; ++b) {
                for (int c = 0; c < kChannels; ++c) {
                    const int n = b * kChannels + c;
                    for (int t = 0; t < 16; ++t) {
                        channel[n][t] = texels[b][4 * t + kBytes[c]];
                    }
                    in[n] = channel[n];
                    blocks[n] = out + static_cast<size_t>(first + b) * 8 * kChannels + 8 * c;
                }
            }
            interpolated::encode_blocks(in, count * kChannels, params.mode, blocks);
        });
}

} // namespace

extern const BlockFormat kBc4Format = {DdsFormat::kBc4,
                                       "bc4",
                                       "BC4",
                                       4,
                                       8,
                                       {dds_header::kPixelFourCC, dds_header::fourcc("ATI1"), 0, {0, 0, 0, 0}},
                                       dxgi::kBc4Unorm,
                                       0,
                                       {},
                                       false,
                                       encode_channels_row<1>};

extern const BlockFormat kBc5Format = {DdsFormat::kBc5,
                                       "bc5",
                                       "BC5",
                                       4,
                                       16,
                                       {dds_header::kPixelFourCC, dds_header::fourcc("ATI2"), 0, {0, 0, 0, 0}},
                                       dxgi::kBc5Unorm,
                                       0,
                                       {},
                                       false,
                                       encode_channels_row<2>};

} // namespace dds_format
