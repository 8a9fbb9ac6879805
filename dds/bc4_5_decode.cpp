#include "dds/bc4_5_decode.h"

#include <algorithm>

namespace bc4_5 {

namespace {

// The 48 index bits after the two endpoints, three bits a texel.
uint64_t index_bits(const uint8_t block[8])
{
    uint64_t bits = 0;
    for (int i = 7; i >= 2; --i)
        bits = (bits << 8) | block[i];
    return bits;
}

// The eight values of a block in the decoder's own scale: 0..255 unsigned,
// -127..127 signed.
void palette(int e0, int e1, int values[8])
{
    values[0] = e0;
    values[1] = e1;
    if (e0 > e1) {
        for (int i = 1; i < 7; ++i)
            values[i + 1] = ((7 - i) * e0 + i * e1 + 3) / 7;
    } else {
        for (int i = 1; i < 5; ++i)
            values[i + 1] = ((5 - i) * e0 + i * e1 + 2) / 5;
        values[6] = -1; // the format's minimum
        values[7] = -2; // the format's maximum
    }
}

// Signed interpolation rounds toward the nearest value on either side of
// zero; the division above rounds toward zero for negative sums.
void signed_palette(int e0, int e1, int values[8])
{
    values[0] = e0;
    values[1] = e1;
    auto mix = [](int a, int b, int wa, int wb, int d) {
        const int sum = wa * a + wb * b;
        return sum >= 0 ? (sum + d / 2) / d : -((-sum + d / 2) / d);
    };
    if (e0 > e1) {
        for (int i = 1; i < 7; ++i)
            values[i + 1] = mix(e0, e1, 7 - i, i, 7);
    } else {
        for (int i = 1; i < 5; ++i)
            values[i + 1] = mix(e0, e1, 5 - i, i, 5);
        values[6] = -127;
        values[7] = 127;
    }
}

uint8_t signed_to_unorm(int value)
{
    return static_cast<uint8_t>(((value + 127) * 255 + 127) / 254);
}

} // namespace

void decode_channel(const uint8_t block[8], bool is_signed, uint8_t* out, int stride)
{
    int values[8];
    uint8_t bytes[8];
    if (is_signed) {
        // -128 is read as -127, the format's minimum.
        const int e0 = std::max<int>(static_cast<int8_t>(block[0]), -127);
        const int e1 = std::max<int>(static_cast<int8_t>(block[1]), -127);
        signed_palette(e0, e1, values);
        for (int i = 0; i < 8; ++i)
            bytes[i] = signed_to_unorm(values[i]);
    } else {
        palette(block[0], block[1], values);
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<uint8_t>(values[i] == -1 ? 0 : values[i] == -2 ? 255 : values[i]);
    }
    uint64_t bits = index_bits(block);
    for (int t = 0; t < 16; ++t, bits >>= 3)
        out[t * stride] = bytes[bits & 7];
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
