#pragma once
// The interpolated channel block (BC4, each half of BC5, BC3's alpha) as
// every part of the program reads it: the reader, the encoders' error
// measures, the tests and the benchmarks. Two endpoints and 3-bit indices;
// with the first endpoint greater, six steps between them, otherwise four
// steps and the format's two extremes. Steps are the exact weighted means
// rounded to the nearest value (Direct3D 10's rule; decoders that round
// down, such as Pillow's, land at most one below).

#include <cstdint>

namespace bc4 {

// (steps - toward_second) x first + toward_second x second, over steps,
// rounded to the nearest whole value on either side of zero (with an odd
// number of steps there are no halves).
constexpr int step_between(int first, int second, int toward_second, int steps)
{
    const int sum = (steps - toward_second) * first + toward_second * second;
    return sum >= 0 ? (sum + steps / 2) / steps : -((-sum + steps / 2) / steps);
}

// The eight values of the indices in the channel's own scale, from its
// endpoints and its extremes.
struct Entries {
    int value[8];
};

constexpr Entries entries(int first, int second, int least, int most)
{
    Entries e{{first, second}};
    if (first > second) {
        for (int i = 2; i < 8; ++i) {
            e.value[i] = step_between(first, second, i - 1, 7);
        }
    } else {
        for (int i = 2; i < 6; ++i) {
            e.value[i] = step_between(first, second, i - 1, 5);
        }
        e.value[6] = least;
        e.value[7] = most;
    }
    return e;
}

// The eight bytes an index reads.
struct Palette {
    uint8_t value[8];
};

constexpr Palette unsigned_palette(uint8_t first, uint8_t second)
{
    const Entries e = entries(first, second, 0, 255);
    Palette p{};
    for (int i = 0; i < 8; ++i) {
        p.value[i] = static_cast<uint8_t>(e.value[i]);
    }
    return p;
}

// Signed blocks hold -127..127 (-128 reads as -127), mapped so that -1
// reads as 0 and +1 as 255.
constexpr uint8_t signed_to_byte(int value)
{
    return static_cast<uint8_t>(((value + 127) * 255 + 127) / 254);
}

constexpr Palette signed_palette(uint8_t first, uint8_t second)
{
    const auto widen = [](uint8_t bits) {
        const int value = bits >= 128 ? bits - 256 : bits;
        return value < -127 ? -127 : value;
    };
    const Entries e = entries(widen(first), widen(second), -127, 127);
    Palette p{};
    for (int i = 0; i < 8; ++i) {
        p.value[i] = signed_to_byte(e.value[i]);
    }
    return p;
}

// The 8-byte block into 16 bytes written `stride` apart, row by row.
inline void decode(const uint8_t block[8], bool is_signed, uint8_t* out, int stride)
{
    const Palette p = is_signed ? signed_palette(block[0], block[1]) : unsigned_palette(block[0], block[1]);
    uint64_t indices = 0;
    for (int i = 7; i >= 2; --i) {
        indices = (indices << 8) | block[i];
    }
    for (int t = 0; t < 16; ++t, indices >>= 3) {
        out[t * stride] = p.value[indices & 7];
    }
}

} // namespace bc4
