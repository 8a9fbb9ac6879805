#include "lib/mips/source_pixels.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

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

uint8_t level_byte(int level, int bits)
{
    // The level's bits repeated until they fill the byte, as decoders widen
    // them.
    int value = 0;
    for (int filled = 0; filled < 8; filled += bits) {
        value = (value << bits) | level;
    }
    const int extra = ((8 + bits - 1) / bits) * bits - 8;
    return static_cast<uint8_t>(value >> extra);
}

uint8_t dither_channel(uint8_t value, int bits, int32_t x, int32_t y, int channel)
{
    if (bits >= 8) {
        return value;
    }
    const int top = (1 << bits) - 1;
    // The level at or below the value, and the next one up: decoders widen a
    // level by bit replication, so the levels are not evenly 2^(8-bits) apart.
    int lower = value * top / 255;
    while (lower < top && level_byte(lower + 1, bits) <= value) {
        ++lower;
    }
    while (level_byte(lower, bits) > value) {
        --lower;
    }
    const int low = level_byte(lower, bits);
    if (lower == top || low == value) {
        return static_cast<uint8_t>(low);
    }
    const int gap = level_byte(lower + 1, bits) - low;
    // Raised where the threshold's middle lies below the value's share of
    // the gap: round(16 x share) of the 16 places of a tile are raised, so
    // the tile's mean is within 1/32 of a gap of the value.
    const bool raise = 32 * (value - low) > (2 * threshold(channel, x, y) + 1) * gap;
    return raise ? level_byte(lower + 1, bits) : static_cast<uint8_t>(low);
}

namespace {

// Every dithered value by tile row, tile column and byte of the texel: a
// row is then prepared by looking up, not by working out thresholds.
struct DitherTables {
    uint8_t value[4][4][4][256];
};

std::unique_ptr<DitherTables> make_dither_tables(const DitherBits& bits)
{
    auto tables = std::make_unique<DitherTables>();
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            for (int channel = 0; channel < 4; ++channel) {
                for (int v = 0; v < 256; ++v) {
                    tables->value[y][x][channel][v] =
                        dither_channel(static_cast<uint8_t>(v), bits.bits[channel], x, y, channel);
                }
            }
        }
    }
    return tables;
}

// One set of tables per precision, made on first use and kept: a run uses
// one or two, and workers of one image share them.
const DitherTables& dither_tables(const DitherBits& bits)
{
    static std::mutex guard;
    static std::map<uint32_t, std::unique_ptr<DitherTables>> made;
    const uint32_t key = static_cast<uint32_t>(bits.bits[0]) | static_cast<uint32_t>(bits.bits[1]) << 8 |
                         static_cast<uint32_t>(bits.bits[2]) << 16 | static_cast<uint32_t>(bits.bits[3]) << 24;
    const std::lock_guard<std::mutex> lock(guard);
    auto found = made.find(key);
    if (found == made.end()) {
        found = made.emplace(key, make_dither_tables(bits)).first;
    }
    return *found->second;
}

} // namespace

namespace {

// Rows without dither (every format that stores 8 bits a channel, and
// --no-dither) are plain byte moves, one loop per layout so that the
// compiler vectorises each: encoding a picture that is already blue first
// or RGBA costs a copy and no more.
void move_row(const uint8_t* row, int32_t width, const RowFormat& format, uint8_t* out)
{
    const size_t texels = static_cast<size_t>(width);
    if (format.bytes_per_pixel == 4 && !format.swap_red_blue) {
        std::memcpy(out, row, 4 * texels);
    } else if (format.bytes_per_pixel == 4) {
        for (size_t x = 0; x < texels; ++x) {
            out[4 * x] = row[4 * x + 2];
            out[4 * x + 1] = row[4 * x + 1];
            out[4 * x + 2] = row[4 * x];
            out[4 * x + 3] = row[4 * x + 3];
        }
    } else if (format.swap_red_blue) {
        for (size_t x = 0; x < texels; ++x) {
            out[4 * x] = row[3 * x + 2];
            out[4 * x + 1] = row[3 * x + 1];
            out[4 * x + 2] = row[3 * x];
            out[4 * x + 3] = 255;
        }
    } else {
        for (size_t x = 0; x < texels; ++x) {
            out[4 * x] = row[3 * x];
            out[4 * x + 1] = row[3 * x + 1];
            out[4 * x + 2] = row[3 * x + 2];
            out[4 * x + 3] = 255;
        }
    }
}

void dither_row(const uint8_t* row, int32_t width, int32_t y, const RowFormat& format, uint8_t* out)
{
    const auto& dithered = dither_tables(format.bits).value[y & 3];
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = row + static_cast<ptrdiff_t>(x) * format.bytes_per_pixel;
        const auto& at = dithered[x & 3];
        uint8_t b0 = at[0][p[0]];
        const uint8_t b1 = at[1][p[1]];
        uint8_t b2 = at[2][p[2]];
        const uint8_t alpha = at[3][format.bytes_per_pixel == 4 ? p[3] : 255];
        if (format.swap_red_blue) {
            std::swap(b0, b2);
        }
        out[4 * x] = b0;
        out[4 * x + 1] = b1;
        out[4 * x + 2] = b2;
        out[4 * x + 3] = alpha;
    }
}

} // namespace

void prepare_row(const uint8_t* row, int32_t width, int32_t y, const RowFormat& format, uint8_t* out)
{
    if (format.dither) {
        dither_row(row, width, y, format, out);
    } else {
        move_row(row, width, format, out);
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
