#include "decode/psd_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace psd_reader {

namespace {

constexpr size_t kHeaderBytes = 26;
constexpr uint32_t kMaxSide = 65536;
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

enum Mode : uint32_t { Bitmap = 0, Greyscale = 1, Indexed = 2, Rgb = 3, Cmyk = 4, Duotone = 8 };

uint32_t be16(const uint8_t* p)
{
    return static_cast<uint32_t>((p[0] << 8) | p[1]);
}

uint32_t be32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

struct Header {
    uint32_t channels = 0, height = 0, width = 0, depth = 0, mode = 0;
};

bool mode_and_depth_known(const Header& h)
{
    if (h.mode == Bitmap)
        return h.depth == 1;
    const bool depth = h.depth == 8 || h.depth == 16 || h.depth == 32;
    return depth && (h.mode == Greyscale || h.mode == Duotone || h.mode == Rgb || h.mode == Cmyk ||
                     (h.mode == Indexed && h.depth == 8));
}

bool read_header(const uint8_t* bytes, size_t size, Header& h)
{
    if (size < kHeaderBytes || std::memcmp(bytes, "8BPS", 4) != 0 || be16(bytes + 4) != 1)
        return false;
    h.channels = be16(bytes + 12);
    h.height = be32(bytes + 14);
    h.width = be32(bytes + 18);
    h.depth = be16(bytes + 22);
    h.mode = be16(bytes + 24);
    return true;
}

// The channels the picture needs of the stored ones.
uint32_t colour_channels(uint32_t mode)
{
    return mode == Rgb ? 3 : mode == Cmyk ? 4 : 1;
}

// Decodes one PackBits row into `out`; false when the data runs out first.
bool unpack_row(const uint8_t* data, size_t size, uint8_t* out, size_t length)
{
    size_t at = 0, written = 0;
    while (written < length) {
        if (at >= size)
            return false;
        const int8_t n = static_cast<int8_t>(data[at++]);
        if (n >= 0) {
            const size_t count = std::min<size_t>(static_cast<size_t>(n) + 1, length - written);
            if (at + count > size)
                return false;
            std::memcpy(out + written, data + at, count);
            at += static_cast<size_t>(n) + 1;
            written += count;
        } else if (n != -128) {
            if (at >= size)
                return false;
            const size_t count = std::min<size_t>(static_cast<size_t>(1 - n), length - written);
            std::memset(out + written, data[at++], count);
            written += count;
        }
    }
    return true;
}

// PackBits stores at most 128 bytes in 2, so a row needs at least this many.
size_t shortest_packed_row(size_t row_bytes)
{
    return (row_bytes + 127) / 128 * 2;
}

// Every stored channel the picture uses, each as rows of `row_bytes`. The
// sizes are checked against the data before anything is allocated, so a
// short file cannot claim a huge picture.
Error read_planes(const uint8_t* data, size_t size, const Header& h, uint32_t planes, size_t row_bytes,
                  std::vector<uint8_t>& out)
{
    if (size < 2)
        return Error::TruncatedPixels;
    const uint32_t compression = be16(data);
    data += 2;
    size -= 2;
    const uint64_t plane_bytes = uint64_t{row_bytes} * h.height;
    if (compression == 0) {
        if (plane_bytes * planes > size)
            return Error::TruncatedPixels;
        out.assign(data, data + plane_bytes * planes);
        return Error::None;
    }
    if (compression != 1)
        return Error::UnsupportedCompression;
    // A table of every stored channel's row lengths comes first.
    const uint64_t table = uint64_t{h.channels} * h.height * 2;
    if (table > size)
        return Error::TruncatedPixels;
    uint64_t packed = 0;
    for (uint64_t row = 0; row < uint64_t{planes} * h.height; ++row) {
        const size_t length = be16(data + 2 * row);
        if (length < shortest_packed_row(row_bytes))
            return Error::TruncatedPixels;
        packed += length;
    }
    if (packed > size - table)
        return Error::TruncatedPixels;
    out.assign(plane_bytes * planes, 0);
    size_t at = table;
    for (uint32_t plane = 0; plane < planes; ++plane) {
        for (uint32_t y = 0; y < h.height; ++y) {
            const size_t length = be16(data + 2 * (size_t{plane} * h.height + y));
            if (!unpack_row(data + at, length, &out[plane * plane_bytes + y * row_bytes], row_bytes))
                return Error::TruncatedPixels;
            at += length;
        }
    }
    return Error::None;
}

// Sample `index` of a plane, on the scale 0..`top` (255 or 65535).
uint32_t sample(const uint8_t* plane, size_t index, uint32_t depth, uint32_t top)
{
    if (depth == 8)
        return plane[index];
    if (depth == 16)
        return be16(plane + 2 * index);
    uint32_t bits = be32(plane + 4 * index);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return !(value > 0.0f) ? 0 : value >= 1.0f ? top : static_cast<uint32_t>(value * static_cast<float>(top) + 0.5f);
}

// Writes one texel of 8- or 16-bit samples.
void put_texel(std::vector<uint8_t>& out, size_t texel, uint32_t bits, const uint32_t rgba[4])
{
    if (bits == 8) {
        for (int c = 0; c < 4; ++c)
            out[4 * texel + c] = static_cast<uint8_t>(rgba[c]);
        return;
    }
    for (int c = 0; c < 4; ++c) {
        const uint16_t value = static_cast<uint16_t>(rgba[c]);
        std::memcpy(&out[8 * texel + 2 * c], &value, 2);
    }
}

} // namespace

const char* error_text(Error error)
{
    switch (error) {
    case Error::None: return "no error";
    case Error::NotPsd: return "not a PSD file";
    case Error::TruncatedHeader: return "the file ends inside its header sections";
    case Error::ZeroSize: return "the header gives a size of zero";
    case Error::TooLarge: return "the picture is larger than 65536 pixels a side or 256 megapixels";
    case Error::UnsupportedMode: return "the colour mode (Lab or multichannel) is not one this reader converts";
    case Error::UnsupportedCompression: return "the merged picture is compressed in a way this reader does not decode";
    case Error::TruncatedPixels: return "the file ends before the end of its merged picture";
    }
    return "unknown error";
}

bool handles(const uint8_t* bytes, size_t size)
{
    Header h;
    return read_header(bytes, size, h) && mode_and_depth_known(h);
}

Error read(const uint8_t* bytes, size_t size, Picture& picture)
{
    picture = Picture{};
    Header h;
    if (!read_header(bytes, size, h))
        return size >= 4 && std::memcmp(bytes, "8BPS", 4) == 0 ? Error::TruncatedHeader : Error::NotPsd;
    if (!mode_and_depth_known(h))
        return Error::UnsupportedMode;
    if (h.width == 0 || h.height == 0 || h.channels == 0)
        return Error::ZeroSize;
    if (h.width > kMaxSide || h.height > kMaxSide || uint64_t{h.width} * h.height > kMaxPixels)
        return Error::TooLarge;
    // Colour mode data (the palette of indexed pictures), image resources
    // and the layers: three sections of a 32-bit length each.
    size_t at = kHeaderBytes;
    const uint8_t* palette = nullptr;
    for (int section = 0; section < 3; ++section) {
        if (size - at < 4)
            return Error::TruncatedHeader;
        const uint64_t length = be32(bytes + at);
        at += 4;
        if (length > size - at)
            return Error::TruncatedHeader;
        if (section == 0 && h.mode == Indexed && length >= 768)
            palette = bytes + at;
        at += length;
    }
    if (h.mode == Indexed && palette == nullptr)
        return Error::TruncatedHeader;
    const uint32_t colours = colour_channels(h.mode);
    if (h.channels < colours)
        return Error::UnsupportedMode;
    const bool alpha = (h.mode == Rgb || h.mode == Greyscale || h.mode == Duotone) && h.channels > colours;
    const uint32_t planes = colours + (alpha ? 1 : 0);
    const size_t row_bytes = (size_t{h.width} * h.depth + 7) / 8;
    std::vector<uint8_t> stored;
    const Error error = read_planes(bytes + at, size - at, h, planes, row_bytes, stored);
    if (error != Error::None)
        return error;

    picture.width = h.width;
    picture.height = h.height;
    picture.alpha = alpha;
    picture.bits = h.depth == 16 ? 16 : 8;
    const uint32_t top = picture.bits == 16 ? 65535 : 255;
    picture.rgba.resize(size_t{h.width} * h.height * 4 * (picture.bits / 8));
    const size_t plane_bytes = row_bytes * h.height;
    for (uint32_t y = 0; y < h.height; ++y) {
        for (uint32_t x = 0; x < h.width; ++x) {
            auto channel = [&](uint32_t c) {
                return sample(&stored[c * plane_bytes + y * row_bytes], x, h.depth, top);
            };
            uint32_t texel[4] = {0, 0, 0, alpha ? channel(colours) : top};
            if (h.mode == Bitmap) {
                const bool ink = (stored[y * row_bytes + x / 8] >> (7 - x % 8)) & 1;
                texel[0] = texel[1] = texel[2] = ink ? 0 : top;
            } else if (h.mode == Indexed) {
                const uint8_t index = stored[y * row_bytes + x];
                texel[0] = palette[index];
                texel[1] = palette[256 + index];
                texel[2] = palette[512 + index];
            } else if (h.mode == Rgb) {
                for (uint32_t c = 0; c < 3; ++c)
                    texel[c] = channel(c);
            } else if (h.mode == Cmyk) {
                // Stored inverted: the top value is no ink.
                const uint64_t k = channel(3);
                for (uint32_t c = 0; c < 3; ++c)
                    texel[c] = static_cast<uint32_t>((channel(c) * k + top / 2) / top);
            } else {
                texel[0] = texel[1] = texel[2] = channel(0);
            }
            put_texel(picture.rgba, size_t{y} * h.width + x, picture.bits, texel);
        }
    }
    return Error::None;
}

} // namespace psd_reader
