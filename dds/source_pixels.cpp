#include "dds/source_pixels.h"

namespace source_pixels {
namespace {

constexpr uint8_t kBayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// One Bayer matrix read three ways: as it stands for the first byte and
// alpha, turned over for the second (green), moved one row and one column
// for the third. The colours then mostly step up at different texels, so a
// texel's brightness moves less than with one pattern for all of them, and
// more of the dither lies off the line through the block's colours that the
// block encoder fits, which smooths it away.
int threshold(int channel, int32_t x, int32_t y)
{
    switch (channel) {
    case 1: return 15 - kBayer4[y & 3][x & 3];
    case 2: return kBayer4[(y + 1) & 3][(x + 1) & 3];
    default: return kBayer4[y & 3][x & 3];
    }
}

} // namespace

uint8_t dither_channel(uint8_t value, int bits, int32_t x, int32_t y, int channel)
{
    const int drop = 8 - bits;
    const int top = (1 << bits) - 1;
    const int kept = value >> drop;
    const int remainder = value & ((1 << drop) - 1);
    // remainder / 2^drop of the positions of a tile have a threshold below
    // remainder x 16 / 2^drop, so the raised share matches the remainder.
    const int scaled = remainder << (4 - drop);
    const bool raise = scaled > threshold(channel, x, y) && kept < top;
    return static_cast<uint8_t>((kept + (raise ? 1 : 0)) << drop);
}

namespace {

// Every dithered value by tile row, tile column and byte of the texel: a
// row is then prepared by looking up, not by working out thresholds.
struct DitherTables {
    uint8_t value[4][4][4][256];
};

DitherTables make_dither_tables()
{
    static constexpr int kBits[4] = {5, 6, 5, 5};
    DitherTables tables{};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            for (int channel = 0; channel < 4; ++channel) {
                for (int v = 0; v < 256; ++v) {
                    tables.value[y][x][channel][v] =
                        dither_channel(static_cast<uint8_t>(v), kBits[channel], x, y, channel);
                }
            }
        }
    }
    return tables;
}

const DitherTables& dither_tables()
{
    static const DitherTables tables = make_dither_tables();
    return tables;
}

} // namespace

void prepare_row(const uint8_t* row, int32_t width, int32_t y, const RowFormat& format, uint8_t* out)
{
    const auto& dithered = dither_tables().value[y & 3];
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = row + static_cast<ptrdiff_t>(x) * format.bytes_per_pixel;
        uint8_t b0 = p[0];
        uint8_t b1 = p[1];
        uint8_t b2 = p[2];
        uint8_t alpha = format.bytes_per_pixel == 4 ? p[3] : 255;
        if (format.dither) {
            const auto& at = dithered[x & 3];
            b0 = at[0][b0];
            b1 = at[1][b1];
            b2 = at[2][b2];
            alpha = at[3][alpha];
        }
        if (format.swap_red_blue) {
            const uint8_t t = b0;
            b0 = b2;
            b2 = t;
        }
        out[4 * x] = b0;
        out[4 * x + 1] = b1;
        out[4 * x + 2] = b2;
        out[4 * x + 3] = alpha;
    }
}

void box_filter_row(const uint8_t* upper, const uint8_t* lower, int32_t width, uint8_t* out)
{
    const int32_t next_width = width > 1 ? width / 2 : 1;
    for (int32_t x = 0; x < next_width; ++x) {
        const int32_t left = 2 * x;
        const int32_t right = left + 1 < width ? left + 1 : left;
        for (int c = 0; c < 4; ++c) {
            const int sum = upper[4 * left + c] + upper[4 * right + c] + lower[4 * left + c] + lower[4 * right + c];
            out[4 * x + c] = static_cast<uint8_t>(sum / 4);
        }
    }
}

} // namespace source_pixels
