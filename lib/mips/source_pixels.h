#pragma once
// Turning caller pixels into the compressor's blue, green, red, alpha rows,
// and the 2x2 box filter that makes each next level of the chain.

#include <cstddef>
#include <cstdint>

namespace source_pixels {

// Byte that a decoder gives for `level` of a channel of `bits` bits: the
// level's bits replicated, within half a step of level x 255 / (2^bits - 1).
uint8_t level_byte(int level, int bits);

// Ordered dither of byte `channel` (0 to 2 colour, 3 alpha) of the texel at
// (x, y) to `bits` bits (8 leaves it alone). The result is one of the two
// level bytes around the value, the upper one where the value's share of
// the gap between them exceeds the position's threshold in a 4x4 Bayer
// pattern of that channel, so across a 4x4 tile the mean stays within 1/32
// of a gap of the input. 255 stays 255 and 0 stays 0.
uint8_t dither_channel(uint8_t value, int bits, int32_t x, int32_t y, int channel);

// Bits per byte of the texel (blue, green, red, alpha) that the dither
// brings each byte to; 8 leaves the byte alone.
struct DitherBits {
    uint8_t bits[4] = {8, 8, 8, 8};
    bool any() const { return bits[0] < 8 || bits[1] < 8 || bits[2] < 8 || bits[3] < 8; }
};
constexpr DitherBits kDither565Alpha5{{5, 6, 5, 5}};

struct RowFormat {
    int bytes_per_pixel; // 3 or 4; with 3 the alpha is 255
    bool dither;         // to `bits`
    bool swap_red_blue;  // first and third byte exchanged after the dither
    DitherBits bits = kDither565Alpha5;
};

// One source row y into `width` texels of 4 bytes.
void prepare_row(const uint8_t* row, int32_t width, int32_t y, const RowFormat& format, uint8_t* out);

// One row of the next level from rows `upper` and `lower` of a level
// `width` texels wide (lower == upper for a level one texel high). A level
// one texel wide repeats its column; the mean is rounded down.
void box_filter_row(const uint8_t* upper, const uint8_t* lower, int32_t width, uint8_t* out);

} // namespace source_pixels
