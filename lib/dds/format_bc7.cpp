// BC7: every block in the encoder of bc7_encode.h. The format has no legacy
// pixel format, so it is always written with the DX10 header, as BC7_UNORM
// or, with sRGB chosen, BC7_UNORM_SRGB.
#include <cstring>
#include <utility>

#include "lib/codecs/bc6h_7/bc7_encode.h"
#include "lib/dds/block_format.h"
#include "lib/dds/dds_header.h"
#include "lib/dds/dxgi_formats.h"

namespace dds_format {
namespace {

bc7::Effort effort_of(DdsEncodeMode mode)
{
    switch (mode) {
    case DdsEncodeMode::kDdsFast: return bc7::Effort::kFast;
    case DdsEncodeMode::kDdsBest: return bc7::Effort::kBest;
    default: return bc7::Effort::kDefault;
    }
}

// The compressor's texels are blue first; the encoder's red first.
void to_rgba(uint8_t* texels)
{
    for (int i = 0; i < 16; ++i) {
        std::swap(texels[4 * i], texels[4 * i + 2]);
    }
}

void encode_row(const uint8_t* const* rows, int valid_rows, int32_t width, const EncodeParams& params, uint8_t* out)
{
    const bc7::Effort effort = effort_of(params.mode);
    for_each_block_group<bc7::kMostBlocksPerCall>(rows, valid_rows, width,
                                                  [&](const uint8_t* const* texels, int count, int32_t first) {
                                                      uint8_t rgba[bc7::kMostBlocksPerCall][64];
                                                      const uint8_t* in[bc7::kMostBlocksPerCall];
                                                      uint8_t* blocks[bc7::kMostBlocksPerCall];
                                                      for (int n = 0; n < count; ++n) {
                                                          std::memcpy(rgba[n], texels[n], 64);
                                                          to_rgba(rgba[n]);
                                                          in[n] = rgba[n];
                                                          blocks[n] = out + static_cast<size_t>(first + n) * 16;
                                                      }
                                                      bc7::encode_blocks(in, count, effort, blocks);
                                                  });
}

} // namespace

extern const BlockFormat kBc7Format = {
    DdsFormat::kBc7,     "bc7", "BC7", 4,         16, {0, 0, 0, {0, 0, 0, 0}}, dxgi::kBc7Unorm,
    dxgi::kBc7UnormSrgb, {},    true,  encode_row};

} // namespace dds_format
