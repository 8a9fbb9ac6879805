/*
 * BC1 is bc1::decode alone; BC2 and BC3 decode their colour half with it, then overwrite byte 3 of
 * each texel with their own alpha.
 */
#include "lib/codecs/bc1_3/bc1_3_decode.h"

#include "lib/codecs/bc1_3/bc1_palette.h"
#include "lib/codecs/bc4_5/bc4_palette.h"

namespace bc1_3 {

void decode_bc1(const uint8_t block[8], uint8_t rgba[64])
{
    bc1::decode(block, false, rgba);
}

void decode_bc2(const uint8_t block[16], uint8_t rgba[64])
{
    bc1::decode(block + 8, true, rgba);
    for (int t = 0; t < 16; ++t) {
        // Even t takes the low nibble of byte t/2 and odd t its high nibble; multiplying by 17
        // maps 15 to 255.
        const int nibble = (block[t / 2] >> (4 * (t & 1))) & 15;
        rgba[4 * t + 3] = static_cast<uint8_t>(nibble * 17);
    }
}

void decode_bc3(const uint8_t block[16], uint8_t rgba[64])
{
    bc1::decode(block + 8, true, rgba);
    bc4::decode(block, false, rgba + 3, 4);
}

} // namespace bc1_3
