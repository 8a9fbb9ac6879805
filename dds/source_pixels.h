#pragma once
// Turning caller pixels into the compressor's blue, green, red, alpha rows,
// and the 2x2 box filter that makes each next level of the chain.

#include <cstddef>
#include <cstdint>

namespace source_pixels {

// Ordered dither to 5 bits (bits = 5) or 6 bits (bits = 6) of byte
// `channel` (0 to 2 colour, 3 alpha) of the texel at (x, y). The result
// keeps the upper bits with the low bits cleared; it is raised one step
// where the cut-off remainder exceeds the position's threshold in a 4x4
// Bayer pattern of that channel, so that across a 4x4 tile the mean of the
// results equals the input. A value whose upper bits are all ones stays
// where it is: 255 gives 248 (5 bits) or 252 (6 bits).
uint8_t dither_channel(uint8_t value, int bits, int32_t x, int32_t y, int channel);

struct RowFormat {
    int bytes_per_pixel; // 3 or 4; with 3 the alpha is 255
    bool dither;         // to 5:6:5 colour and 5-bit alpha
    bool swap_red_blue;  // first and third byte exchanged after the dither
};

// One source row y into `width` texels of 4 bytes.
void prepare_row(const uint8_t* row, int32_t width, int32_t y, const RowFormat& format, uint8_t* out);

// One row of the next level from rows `upper` and `lower` of a level
// `width` texels wide (lower == upper for a level one texel high). A level
// one texel wide repeats its column; the mean is rounded down.
void box_filter_row(const uint8_t* upper, const uint8_t* lower, int32_t width, uint8_t* out);

} // namespace source_pixels
