// BC4 and BC5: one (red) or two (red, green) channels, each in its own
// interpolated block, as height maps and tangent-space normal maps use them.
#include "dds/block_format.h"
#include "dds/interpolated_block.h"

namespace dds_format {
namespace {

constexpr int kRedByte = 2;
constexpr int kGreenByte = 1;

void encode_channel_block(const uint8_t* texels, int byte, DdsEncodeMode mode, uint8_t* out)
{
    uint8_t values[16];
    for (int i = 0; i < 16; ++i) {
        values[i] = texels[4 * i + byte];
    }
    interpolated::encode(values, mode, out);
}

void encode_bc4_row(const uint8_t* const* rows, int valid_rows, int32_t width, const EncodeParams& params, uint8_t* out)
{
    uint8_t texels[64];
    for (int32_t bx = 0; bx < (width + 3) / 4; ++bx) {
        gather_block(rows, valid_rows, width, bx, texels);
        encode_channel_block(texels, kRedByte, params.mode, out + static_cast<size_t>(bx) * 8);
    }
}

void encode_bc5_row(const uint8_t* const* rows, int valid_rows, int32_t width, const EncodeParams& params, uint8_t* out)
{
    uint8_t texels[64];
    for (int32_t bx = 0; bx < (width + 3) / 4; ++bx) {
        gather_block(rows, valid_rows, width, bx, texels);
        uint8_t* block = out + static_cast<size_t>(bx) * 16;
        encode_channel_block(texels, kRedByte, params.mode, block);
        encode_channel_block(texels, kGreenByte, params.mode, block + 8);
    }
}

} // namespace

extern const BlockFormat kBc4Format = {
    DdsFormat::kBc4, "bc4",         "BC4", 4, 8, {kPixelFourCC, fourcc('A', 'T', 'I', '1'), 0, {0, 0, 0, 0}}, 80, 0, {},
    false,           encode_bc4_row};

extern const BlockFormat kBc5Format = {
    DdsFormat::kBc5, "bc5", "BC5", 4, 16, {kPixelFourCC, fourcc('A', 'T', 'I', '2'), 0, {0, 0, 0, 0}}, 83, 0, {}, false,
    encode_bc5_row};

} // namespace dds_format
