#pragma once
// The BC1 colour block as every part of the program reads it: the reader,
// the encoders' error measures, the tests and the benchmarks. Endpoints are
// widened from 5:6:5 by repeating their top bits; the colours between them
// are the exact weighted means rounded to the nearest byte (Direct3D 10's
// rule; decoders that round down, such as Pillow's, land at most one below).
// An encoder that measures its error with this palette measures what the
// reader shows.

#include <cstdint>

namespace bc1 {

constexpr int widen5(int level)
{
    return (level << 3) | (level >> 2);
}

constexpr int widen6(int level)
{
    return (level << 2) | (level >> 4);
}

// The entry a third of the way from `from` to `to`: (2 from + to) / 3,
// rounded to the nearest whole value (a remainder of 2 rounds up).
constexpr int third_toward(int from, int to)
{
    return (2 * from + to + 1) / 3;
}

// The 3-colour mode's middle entry: the mean, halves rounded up.
constexpr int middle(int a, int b)
{
    return (a + b + 1) / 2;
}

// The 3-colour mode (transparent black at index 3) is read where the first
// 16-bit endpoint is not above the second, unless the block is the colour
// half of a BC2 or BC3 block, which always has four colours.
constexpr bool has_four_colours(uint16_t first, uint16_t second, bool four_colour_only)
{
    return four_colour_only || first > second;
}

// Red, green, blue and alpha of each of the four indices.
struct Palette {
    uint8_t rgba[4][4];
};

constexpr Palette palette(uint16_t first, uint16_t second, bool four_colour_only)
{
    const int a[3] = {widen5(first >> 11), widen6((first >> 5) & 63), widen5(first & 31)};
    const int b[3] = {widen5(second >> 11), widen6((second >> 5) & 63), widen5(second & 31)};
    const bool four = has_four_colours(first, second, four_colour_only);
    Palette p{};
    for (int c = 0; c < 3; ++c) {
        p.rgba[0][c] = static_cast<uint8_t>(a[c]);
        p.rgba[1][c] = static_cast<uint8_t>(b[c]);
        p.rgba[2][c] = static_cast<uint8_t>(four ? third_toward(a[c], b[c]) : middle(a[c], b[c]));
        p.rgba[3][c] = static_cast<uint8_t>(four ? third_toward(b[c], a[c]) : 0);
    }
    p.rgba[0][3] = p.rgba[1][3] = p.rgba[2][3] = 255;
    p.rgba[3][3] = four ? 255 : 0;
    return p;
}

// The 8-byte block into 16 texels of red, green, blue and alpha, row by row.
inline void decode(const uint8_t block[8], bool four_colour_only, uint8_t rgba[64])
{
    const auto first = static_cast<uint16_t>(block[0] | block[1] << 8);
    const auto second = static_cast<uint16_t>(block[2] | block[3] << 8);
    const Palette p = palette(first, second, four_colour_only);
    uint32_t indices = block[4] | block[5] << 8 | block[6] << 16 | static_cast<uint32_t>(block[7]) << 24;
    for (int t = 0; t < 16; ++t, indices >>= 2) {
        for (int c = 0; c < 4; ++c) {
            rgba[4 * t + c] = p.rgba[indices & 3][c];
        }
    }
}

} // namespace bc1
