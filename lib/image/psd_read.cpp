// The merged picture Photoshop stores after the layers of every file: the
// layers themselves are skipped, since the merged copy is what every other
// reader shows. A fourth RGB channel (second grey one) is alpha, as Pillow
// and ImageMagick read it; CMYK becomes RGB by the plain ink formula, as
// both convert it.

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "lib/image/psd.h"

namespace image::psd {

namespace {

constexpr size_t kHeaderBytes = 26;
constexpr size_t kPaletteBytes = 768;
constexpr uint32_t kPaletteColours = 256;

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
    uint32_t version = 0, channels = 0, height = 0, width = 0, depth = 0, mode = 0;
};

bool has_signature(std::span<const uint8_t> bytes)
{
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "8BPS", 4) == 0;
}

Header header_fields(std::span<const uint8_t> bytes)
{
    const uint8_t* b = bytes.data();
    return Header{be16(b + 4), be16(b + 12), be32(b + 14), be32(b + 18), be16(b + 22), be16(b + 24)};
}

bool mode_and_depth_known(const Header& h)
{
    if (h.mode == Bitmap)
        return h.depth == 1;
    const bool depth = h.depth == 8 || h.depth == 16 || h.depth == 32;
    return depth && (h.mode == Greyscale || h.mode == Duotone || h.mode == Rgb || h.mode == Cmyk ||
                     (h.mode == Indexed && h.depth == 8));
}

// The stored channels that make the colours; one more, where the mode
// has room for it, is alpha.
uint32_t colour_channels(uint32_t mode)
{
    return mode == Rgb ? 3 : mode == Cmyk ? 4 : 1;
}

bool mode_takes_alpha(uint32_t mode)
{
    return mode == Rgb || mode == Greyscale || mode == Duotone || mode == Cmyk;
}

SampleType sample_type_for(uint32_t depth)
{
    return depth == 16 ? SampleType::U16 : depth == 32 ? SampleType::F32 : SampleType::U8;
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
            if (size - at < count)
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

// The stored channels the picture uses, one after another, each as rows of
// `row_bytes` in the file's (big-endian) order.
struct Planes {
    std::vector<uint8_t> bytes;
    size_t row_bytes = 0;
    size_t plane_bytes = 0;

    const uint8_t* row(uint32_t plane, uint32_t y) const { return &bytes[plane * plane_bytes + y * row_bytes]; }
};

// Every size is checked against the data before anything is allocated, so
// a short file cannot claim a huge picture.
std::string read_planes(std::span<const uint8_t> data, const Header& h, uint32_t planes, Planes& out)
{
    const std::string truncated = "the file ends inside its merged picture";
    if (data.size() < 2)
        return truncated;
    const uint32_t compression = be16(data.data());
    data = data.subspan(2);
    out.row_bytes = (size_t{h.width} * h.depth + 7) / 8;
    out.plane_bytes = out.row_bytes * h.height;
    const uint64_t needed = uint64_t{out.plane_bytes} * planes;
    if (compression == 0) {
        if (needed > data.size())
            return truncated;
        out.bytes.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(needed));
        return {};
    }
    if (compression == 2 || compression == 3)
        return "the merged picture is ZIP-compressed, which this reader does not decode";
    if (compression != 1)
        return "the merged picture's compression is of no known kind";
    // A table of every stored channel's row lengths comes first.
    const uint64_t table = uint64_t{h.channels} * h.height * 2;
    if (table > data.size())
        return truncated;
    uint64_t packed = 0;
    for (uint64_t row = 0; row < uint64_t{planes} * h.height; ++row) {
        const size_t length = be16(&data[2 * row]);
        if (length < shortest_packed_row(out.row_bytes))
            return truncated;
        packed += length;
    }
    if (packed > data.size() - table)
        return truncated;
    out.bytes.assign(needed, 0);
    size_t at = table;
    for (uint32_t plane = 0; plane < planes; ++plane) {
        for (uint32_t y = 0; y < h.height; ++y) {
            const size_t length = be16(&data[2 * (size_t{plane} * h.height + y)]);
            if (!unpack_row(&data[at], length, &out.bytes[plane * out.plane_bytes + y * out.row_bytes], out.row_bytes))
                return truncated;
            at += length;
        }
    }
    return {};
}

// One stored sample in the picture's own type: 8 and 16 bits as they are,
// 32-bit files' floats as floats.
template <typename T>
T stored_sample(const uint8_t* row, uint32_t x)
{
    if constexpr (sizeof(T) == 1)
        return row[x];
    else if constexpr (sizeof(T) == 2)
        return static_cast<T>(be16(row + 2 * size_t{x}));
    else
        return std::bit_cast<float>(be32(row + 4 * size_t{x}));
}

template <typename T>
void put_sample(Picture& picture, size_t index, T value)
{
    std::memcpy(&picture.samples[index * sizeof(T)], &value, sizeof(T));
}

// Inks are stored inverted (the top value is no ink); the colour is what
// the paper keeps after the colour ink and the black.
template <typename T>
T ink_to_light(T inverted_ink, T inverted_black)
{
    if constexpr (sizeof(T) == 4) {
        return inverted_ink * inverted_black;
    } else {
        constexpr uint64_t top = sizeof(T) == 1 ? 255 : 65535;
        return static_cast<T>((uint64_t{inverted_ink} * inverted_black + top / 2) / top);
    }
}

template <typename T>
void compose_samples(const Planes& planes, const Header& h, bool alpha, Picture& picture)
{
    const uint32_t colours = colour_channels(h.mode);
    const uint32_t channels = picture.channels;
    for (uint32_t y = 0; y < h.height; ++y) {
        for (uint32_t x = 0; x < h.width; ++x) {
            const size_t at = (size_t{y} * h.width + x) * channels;
            auto stored = [&](uint32_t plane) { return stored_sample<T>(planes.row(plane, y), x); };
            if (h.mode == Cmyk) {
                const T black = stored(3);
                for (uint32_t c = 0; c < 3; ++c)
                    put_sample<T>(picture, at + c, ink_to_light<T>(stored(c), black));
            } else {
                for (uint32_t c = 0; c < colours; ++c)
                    put_sample<T>(picture, at + c, stored(c));
            }
            if (alpha)
                put_sample<T>(picture, at + channels - 1, stored(colours));
        }
    }
}

void compose_indexed(const Planes& planes, const Header& h, const uint8_t* palette, Picture& picture)
{
    for (uint32_t y = 0; y < h.height; ++y) {
        const uint8_t* indices = planes.row(0, y);
        uint8_t* out = &picture.samples[size_t{y} * picture.row_bytes()];
        for (uint32_t x = 0; x < h.width; ++x, out += 3) {
            out[0] = palette[indices[x]];
            out[1] = palette[kPaletteColours + indices[x]];
            out[2] = palette[2 * kPaletteColours + indices[x]];
        }
    }
}

// A set bit is ink: black.
void compose_bitmap(const Planes& planes, const Header& h, Picture& picture)
{
    for (uint32_t y = 0; y < h.height; ++y) {
        const uint8_t* bits = planes.row(0, y);
        uint8_t* out = &picture.samples[size_t{y} * picture.row_bytes()];
        for (uint32_t x = 0; x < h.width; ++x)
            out[x] = ((bits[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
    }
}

// The colour mode data (an indexed file's palette), the image resources
// and the layers: three sections of a 32-bit length each. Returns where the
// merged picture starts, or 0 when a section runs past the end.
size_t skip_sections(std::span<const uint8_t> bytes, const Header& h, const uint8_t*& palette)
{
    size_t at = kHeaderBytes;
    for (int section = 0; section < 3; ++section) {
        if (bytes.size() - at < 4)
            return 0;
        const uint64_t length = be32(&bytes[at]);
        at += 4;
        if (length > bytes.size() - at)
            return 0;
        if (section == 0 && h.mode == Indexed && length >= kPaletteBytes)
            palette = &bytes[at];
        at += length;
    }
    return at;
}

std::string check_header(const Header& h)
{
    if (h.version == 2)
        return "a large-document (PSB) file, which this reader does not read";
    if (h.version != 1)
        return "not a PSD file";
    if (!mode_and_depth_known(h))
        return "the colour mode or depth (Lab, multichannel) is not one this reader converts";
    if (h.width == 0 || h.height == 0 || h.channels == 0)
        return "the header gives a size of zero";
    if (!sides_acceptable(h.width, h.height))
        return kTooLargeReason;
    if (h.channels < colour_channels(h.mode))
        return "the file has fewer channels than its colour mode needs";
    return {};
}

uint32_t picture_channels(const Header& h, bool alpha)
{
    if (h.mode == Rgb || h.mode == Cmyk || h.mode == Indexed)
        return alpha ? 4 : 3;
    return alpha ? 2 : 1;
}

} // namespace

bool looks_like(std::span<const uint8_t> bytes)
{
    return has_signature(bytes);
}

ReadResult read(std::span<const uint8_t> bytes)
{
    if (!has_signature(bytes))
        return read_failure("not a PSD file");
    if (bytes.size() < kHeaderBytes)
        return read_failure("the file ends inside its header sections");
    const Header h = header_fields(bytes);
    std::string error = check_header(h);
    if (!error.empty())
        return read_failure(std::move(error));
    const uint8_t* palette = nullptr;
    const size_t image_data = skip_sections(bytes, h, palette);
    if (image_data == 0 || (h.mode == Indexed && palette == nullptr))
        return read_failure("the file ends inside its header sections");

    const bool alpha = mode_takes_alpha(h.mode) && h.channels > colour_channels(h.mode);
    const uint32_t planes = colour_channels(h.mode) + (alpha ? 1 : 0);
    Planes stored;
    error = read_planes(bytes.subspan(image_data), h, planes, stored);
    if (!error.empty())
        return read_failure(std::move(error));

    const SampleType type = h.mode == Indexed || h.mode == Bitmap ? SampleType::U8 : sample_type_for(h.depth);
    std::optional<Picture> picture = make_picture(h.width, h.height, picture_channels(h, alpha), type);
    if (!picture)
        return read_failure(kTooLargeReason);
    if (h.mode == Bitmap)
        compose_bitmap(stored, h, *picture);
    else if (h.mode == Indexed)
        compose_indexed(stored, h, palette, *picture);
    else if (type == SampleType::U8)
        compose_samples<uint8_t>(stored, h, alpha, *picture);
    else if (type == SampleType::U16)
        compose_samples<uint16_t>(stored, h, alpha, *picture);
    else
        compose_samples<float>(stored, h, alpha, *picture);

    ReadResult result;
    result.picture = std::move(*picture);
    result.facts.bits_per_pixel = h.depth * h.channels;
    result.facts.palette_colours = h.mode == Indexed ? kPaletteColours : 0;
    result.facts.alpha_in_file = alpha;
    return result;
}

} // namespace image::psd
