#include "dds/bc1_3_decode.h"

#include <cstring>

#include "dds/bc4_5_decode.h"

namespace bc1_3 {

namespace {

void from_565(uint32_t colour, uint8_t out[4])
{
    const uint32_t r = (colour >> 11) & 31;
    const uint32_t g = (colour >> 5) & 63;
    const uint32_t b = colour & 31;
    out[0] = static_cast<uint8_t>((r << 3) | (r >> 2));
    out[1] = static_cast<uint8_t>((g << 2) | (g >> 4));
    out[2] = static_cast<uint8_t>((b << 3) | (b >> 2));
    out[3] = 255;
}

uint8_t mix(int a, int b, int wa, int wb)
{
    const int d = wa + wb;
    return static_cast<uint8_t>((wa * a + wb * b + d / 2) / d);
}

// The colour half of every BC1-3 block. `four_colour` forces the
// four-colour palette, as BC2 and BC3 always use it.
void decode_colour(const uint8_t block[8], bool four_colour, uint8_t rgba[64])
{
    const uint32_t c0 = block[0] | (block[1] << 8);
    const uint32_t c1 = block[2] | (block[3] << 8);
    uint8_t colours[4][4];
    from_565(c0, colours[0]);
    from_565(c1, colours[1]);
    if (four_colour || c0 > c1) {
        for (int c = 0; c < 3; ++c) {
            colours[2][c] = mix(colours[0][c], colours[1][c], 2, 1);
            colours[3][c] = mix(colours[0][c], colours[1][c], 1, 2);
        }
        colours[2][3] = colours[3][3] = 255;
    } else {
        for (int c = 0; c < 3; ++c)
            colours[2][c] = mix(colours[0][c], colours[1][c], 1, 1);
        colours[2][3] = 255;
        std::memset(colours[3], 0, 4);
    }
    uint32_t indices = block[4] | (block[5] << 8) | (block[6] << 16) | (static_cast<uint32_t>(block[7]) << 24);
    for (int t = 0; t < 16; ++t, indices >>= 2)
        std::memcpy(rgba + 4 * t, colours[indices & 3], 4);
}

} // namespace

void decode_bc1(const uint8_t block[8], uint8_t rgba[64])
{
    decode_colour(block, false, rgba);
}

void decode_bc2(const uint8_t block[16], uint8_t rgba[64])
{
    decode_colour(block + 8, true, rgba);
    for (int t = 0; t < 16; ++t) {
        const int nibble = (block[t / 2] >> (4 * (t & 1))) & 15;
        rgba[4 * t + 3] = static_cast<uint8_t>(nibble * 17);
    }
}

void decode_bc3(const uint8_t block[16], uint8_t rgba[64])
{
    decode_colour(block + 8, true, rgba);
    bc4_5::decode_channel(block, false, rgba + 3, 4);
}

} // namespace bc1_3
