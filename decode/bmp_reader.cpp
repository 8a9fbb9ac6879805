#include "decode/bmp_reader.h"

#include <algorithm>
#include <cstring>

#include "dds/channel_masks.h"

namespace bmp_reader {

namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;
constexpr uint32_t kMaxSide = 65536;
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;
// A run of 255 pixels takes 2 bytes; pictures of one flat colour with long
// skips go further, so the allowance is generous.
constexpr uint64_t kRunLengthPixelsPerByte = 1024;
constexpr uint64_t kRunLengthPixelsAlways = uint64_t{1} << 20;

uint32_t u16(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0] | (p[1] << 8));
}

uint32_t u32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

bool our_header_size(uint32_t size)
{
    return size == 52 || size == 56 || size == 108 || size == 124;
}

using channel_masks::Channel;

uint8_t widen(uint32_t pixel, const Channel& channel, uint8_t absent)
{
    return channel.mask != 0 ? channel_masks::widen(pixel, channel) : absent;
}

struct Layout {
    uint32_t width = 0;
    uint32_t height = 0;
    bool top_down = false;
    uint32_t bits = 0;
    uint32_t compression = 0;
    uint32_t masks[4] = {}; // red, green, blue, alpha
    uint64_t stride = 0;
    uint64_t pixels_at = 0;
    uint64_t palette_at = 0;
    uint32_t palette_colours = 0;
};

Error read_layout(const uint8_t* bytes, size_t size, Layout& layout)
{
    if (size < 2 || bytes[0] != 'B' || bytes[1] != 'M')
        return Error::NotBmp;
    if (size < kFileHeaderBytes + 4)
        return Error::TruncatedHeader;
    const uint8_t* info = bytes + kFileHeaderBytes;
    const uint32_t info_size = u32(info);
    if (!our_header_size(info_size))
        return Error::OtherHeader;
    if (size < kFileHeaderBytes + info_size)
        return Error::TruncatedHeader;
    const int32_t width = static_cast<int32_t>(u32(info + 4));
    const int32_t height = static_cast<int32_t>(u32(info + 8));
    layout.bits = u16(info + 14);
    layout.compression = u32(info + 16);
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return width == 0 || height == 0 ? Error::ZeroSize : Error::TooLarge;
    layout.width = static_cast<uint32_t>(width);
    layout.top_down = height < 0;
    layout.height = static_cast<uint32_t>(height < 0 ? -height : height);
    if (layout.width > kMaxSide || layout.height > kMaxSide || uint64_t{layout.width} * layout.height > kMaxPixels)
        return Error::TooLarge;
    const uint32_t b = layout.bits;
    if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32)
        return Error::UnsupportedDepth;
    layout.stride = (uint64_t{layout.width} * b + 31) / 32 * 4;
    layout.pixels_at = u32(bytes + 10);
    layout.palette_at = kFileHeaderBytes + info_size;
    if (b <= 8) {
        const bool run_length = (layout.compression == kBiRle8 && b == 8) || (layout.compression == kBiRle4 && b == 4);
        if (layout.compression != kBiRgb && !(run_length && !layout.top_down))
            return Error::UnsupportedCompression;
        const uint32_t used = u32(info + 32);
        layout.palette_colours = used == 0 || used > (1u << b) ? (1u << b) : used;
        // Some writers store fewer colours than they declare; the pixels start where the palette stops.
        const uint64_t pixels_at = u32(bytes + 10);
        if (pixels_at > layout.palette_at)
            layout.palette_colours =
                static_cast<uint32_t>(std::min<uint64_t>(layout.palette_colours, (pixels_at - layout.palette_at) / 4));
    } else if (layout.compression == kBiBitfields || layout.compression == kBiAlphaBitfields) {
        for (int i = 0; i < 3; ++i)
            layout.masks[i] = u32(info + 40 + 4 * i);
        // V2 headers hold no alpha mask; V3 and later do, and it counts.
        layout.masks[3] = info_size >= 56 ? u32(info + 52) : 0;
        if (!channel_masks::readable(layout.masks, b))
            return Error::BadMasks;
    } else if (layout.compression == kBiRgb) {
        const uint32_t r = b == 16 ? 0x7c00 : 0xff0000;
        const uint32_t g = b == 16 ? 0x3e0 : 0xff00;
        const uint32_t bl = b == 16 ? 0x1f : 0xff;
        layout.masks[0] = r;
        layout.masks[1] = g;
        layout.masks[2] = bl;
    } else {
        return Error::UnsupportedCompression;
    }
    const uint64_t palette_end = layout.palette_at + uint64_t{layout.palette_colours} * 4;
    if (palette_end > size)
        return Error::TruncatedHeader;
    if (layout.pixels_at > size)
        return Error::TruncatedPixels;
    // Run-length data has no fixed size; its decoder stops at the end.
    const bool run_length = layout.compression == kBiRle8 || layout.compression == kBiRle4;
    if (!run_length && layout.stride * layout.height > size - layout.pixels_at)
        return Error::TruncatedPixels;
    // Runs and skips let a few bytes cover many pixels, but not without
    // bound: a short file claiming a huge picture is refused before the
    // picture is allocated.
    if (run_length && uint64_t{layout.width} * layout.height >
                          kRunLengthPixelsPerByte * (size - layout.pixels_at) + kRunLengthPixelsAlways)
        return Error::TruncatedPixels;
    return Error::None;
}

// Run-length pixels (RLE8, RLE4) into one palette index a pixel, top row
// first. Pixels the data skips keep index 0, as Pillow leaves them; data
// that ends early leaves the rest at 0 too, as Windows draws such files.
std::vector<uint8_t> decode_run_length(const uint8_t* data, size_t size, const Layout& layout)
{
    const uint32_t width = layout.width;
    const uint32_t height = layout.height;
    const bool nibbles = layout.compression == kBiRle4;
    std::vector<uint8_t> indices(size_t{width} * height);
    uint32_t x = 0, y = 0; // y counts stored rows, bottom first
    auto put = [&](uint8_t index) {
        if (x < width && y < height)
            indices[size_t{height - 1 - y} * width + x] = index;
        ++x;
    };
    size_t at = 0;
    while (at + 2 <= size && y < height) {
        const uint8_t count = data[at];
        const uint8_t value = data[at + 1];
        at += 2;
        if (count > 0) {
            for (uint32_t i = 0; i < count; ++i)
                put(nibbles ? ((i & 1) ? value & 15 : value >> 4) : value);
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (at + 2 > size)
                break;
            x += data[at];
            y += data[at + 1];
            at += 2;
        } else {
            const size_t bytes = nibbles ? (value + 1u) / 2 : value;
            if (at + bytes > size)
                break;
            for (uint32_t i = 0; i < value; ++i)
                put(nibbles ? ((i & 1) ? data[at + i / 2] & 15 : data[at + i / 2] >> 4) : data[at + i]);
            at += (bytes + 1) & ~size_t{1}; // absolute runs end on a 16-bit boundary
        }
    }
    return indices;
}

void colour_indices(const std::vector<uint8_t>& indices, const Layout& layout, const uint8_t* palette,
                    std::vector<uint8_t>& rgba)
{
    for (size_t i = 0; i < indices.size(); ++i) {
        uint8_t* out = &rgba[4 * i];
        const uint32_t index = indices[i];
        if (index < layout.palette_colours) {
            out[0] = palette[4 * index + 2];
            out[1] = palette[4 * index + 1];
            out[2] = palette[4 * index];
        } else {
            out[0] = out[1] = out[2] = 0;
        }
        out[3] = 255;
    }
}

void decode_indexed_row(const uint8_t* row, const Layout& layout, const uint8_t* palette, uint8_t* out)
{
    const uint32_t b = layout.bits;
    const uint32_t per_byte = 8 / b;
    for (uint32_t x = 0; x < layout.width; ++x, out += 4) {
        const uint32_t byte = row[x / per_byte];
        const uint32_t shift = 8 - b * (x % per_byte + 1);
        const uint32_t index = (byte >> shift) & ((1u << b) - 1);
        if (index < layout.palette_colours) {
            const uint8_t* colour = palette + 4 * index;
            out[0] = colour[2];
            out[1] = colour[1];
            out[2] = colour[0];
        } else {
            out[0] = out[1] = out[2] = 0;
        }
        out[3] = 255;
    }
}

void decode_masked_row(const uint8_t* row, const Layout& layout, const Channel masks[4], uint8_t* out)
{
    const uint32_t bytes = layout.bits / 8;
    for (uint32_t x = 0; x < layout.width; ++x, row += bytes, out += 4) {
        uint32_t pixel = 0;
        for (uint32_t i = 0; i < bytes; ++i)
            pixel |= static_cast<uint32_t>(row[i]) << (8 * i);
        out[0] = widen(pixel, masks[0], 0);
        out[1] = widen(pixel, masks[1], 0);
        out[2] = widen(pixel, masks[2], 0);
        out[3] = widen(pixel, masks[3], 255);
    }
}

} // namespace

const char* error_text(Error error)
{
    switch (error) {
    case Error::None: return "no error";
    case Error::NotBmp: return "not a BMP file";
    case Error::TruncatedHeader: return "the file ends inside its header or palette";
    case Error::OtherHeader: return "a BMP header of another kind";
    case Error::ZeroSize: return "the header gives a size of zero";
    case Error::TooLarge: return "the picture is larger than 65536 pixels a side or 256 megapixels";
    case Error::UnsupportedDepth: return "the header gives a bit count BMP does not have";
    case Error::UnsupportedCompression: return "the pixels are compressed in a way this reader does not decode";
    case Error::BadMasks: return "the colour masks overlap, are split or pass the pixel";
    case Error::TruncatedPixels: return "the file ends before its last row of pixels";
    }
    return "unknown error";
}

bool handles(const uint8_t* bytes, size_t size)
{
    return size >= kFileHeaderBytes + 4 && bytes[0] == 'B' && bytes[1] == 'M' &&
           our_header_size(u32(bytes + kFileHeaderBytes));
}

Error read(const uint8_t* bytes, size_t size, Picture& picture)
{
    picture = Picture{};
    Layout layout;
    const Error error = read_layout(bytes, size, layout);
    if (error != Error::None)
        return error;
    picture.width = layout.width;
    picture.height = layout.height;
    picture.alpha = layout.bits > 8 && layout.masks[3] != 0;
    picture.rgba.resize(size_t{layout.width} * layout.height * 4);
    const Channel masks[4] = {channel_masks::describe(layout.masks[0]), channel_masks::describe(layout.masks[1]),
                              channel_masks::describe(layout.masks[2]), channel_masks::describe(layout.masks[3])};
    if (layout.compression == kBiRle8 || layout.compression == kBiRle4) {
        const std::vector<uint8_t> indices =
            decode_run_length(bytes + layout.pixels_at, size - layout.pixels_at, layout);
        colour_indices(indices, layout, bytes + layout.palette_at, picture.rgba);
        return Error::None;
    }
    for (uint32_t y = 0; y < layout.height; ++y) {
        const uint32_t stored = layout.top_down ? y : layout.height - 1 - y;
        const uint8_t* row = bytes + layout.pixels_at + stored * layout.stride;
        uint8_t* out = &picture.rgba[size_t{y} * layout.width * 4];
        if (layout.bits <= 8)
            decode_indexed_row(row, layout, bytes + layout.palette_at, out);
        else
            decode_masked_row(row, layout, masks, out);
    }
    return Error::None;
}

} // namespace bmp_reader
