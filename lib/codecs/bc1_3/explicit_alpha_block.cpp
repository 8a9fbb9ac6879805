/*
 * Packs the alpha (fourth byte) of each of 16 BGRA texels into a 4-bit level, four levels per
 * little-endian row word, and decode widens the levels back into the alpha bytes only.
 */
#include "lib/codecs/bc1_3/explicit_alpha_block.h"

namespace explicit_alpha {

void encode(const uint8_t* bgra, uint8_t* out)
{
    for (int row = 0; row < 4; ++row) {
        unsigned word = 0;
        for (int x = 0; x < 4; ++x) {
            const unsigned alpha = bgra[4 * (4 * row + x) + 3];
            // Rounds to the nearest level. For example, alpha 200 gives (3000 + 127) / 255 = 12,
            // which decodes as 204.
            word |= ((alpha * 15 + 127) / 255) << (4 * x);
        }
        out[2 * row] = static_cast<uint8_t>(word & 0xFF);
        out[2 * row + 1] = static_cast<uint8_t>(word >> 8);
    }
}

void decode(const uint8_t* block, uint8_t* bgra)
{
    for (int i = 0; i < 16; ++i) {
        const int nibble = (block[i / 2] >> (4 * (i % 2))) & 0xF;
        bgra[4 * i + 3] = static_cast<uint8_t>(nibble * 17);
    }
}

} // namespace explicit_alpha
