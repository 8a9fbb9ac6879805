#include "lib/codecs/bc4_5/bc4_5_decode.h"

#include "lib/codecs/bc4_5/bc4_palette.h"

namespace bc4_5 {

void decode_channel(const uint8_t block[8], bool is_signed, uint8_t* out, int stride)
{
    bc4::decode(block, is_signed, out, stride);
}

void decode_bc4(const uint8_t block[8], bool is_signed, uint8_t rgba[64])
{
    for (int t = 0; t < 16; ++t) {
        rgba[4 * t + 1] = 0;
        rgba[4 * t + 2] = 0;
        rgba[4 * t + 3] = 255;
    }
    decode_channel(block, is_signed, rgba, 4);
}

void decode_bc5(const uint8_t block[16], bool is_signed, uint8_t rgba[64])
{
    // The missing blue is zero on the channels' own scale: the middle of
    // 0..255 for signed blocks.
    const uint8_t blue = is_signed ? 128 : 0;
    for (int t = 0; t < 16; ++t) {
        rgba[4 * t + 2] = blue;
        rgba[4 * t + 3] = 255;
    }
    decode_channel(block, is_signed, rgba, 4);
    decode_channel(block + 8, is_signed, rgba + 1, 4);
}

} // namespace bc4_5
