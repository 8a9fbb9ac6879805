#include "lib/image/bmp.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <vector>

// Where Pillow and ImageMagick agree, this reader gives what they give:
// - OS/2 1.x headers store three-byte palette entries, every other header
//   four-byte ones;
// - the fourth byte of a 32-bit BI_RGB pixel is padding, and an alpha mask
//   counts only in the bit-field forms of a header that holds one;
// - pixels that run-length data skips (end of line, delta) take palette
//   entry 0, and runs that pass the end of a row go on into the next one;
// - a pixel offset pointing at the palette start means "after the palette".
// Palette indexes beyond the palette take entry 0, as ImageMagick gives them
// (with a warning; Pillow gives a grey ramp there).

namespace image::bmp {

namespace {

constexpr size_t kFileHeaderBytes = 14;

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiJpeg = 4;
constexpr uint32_t kBiPng = 5;
constexpr uint32_t kBiAlphaBitfields = 6;

// Colour space tags of V4 and V5 headers that mean sRGB.
constexpr uint32_t kLcsSrgb = 0x73524742;               // 'sRGB'
constexpr uint32_t kLcsWindowsColourSpace = 0x57696e20; // 'Win '

uint32_t u16(std::span<const uint8_t> bytes, size_t at)
{
    return static_cast<uint32_t>(bytes[at] | (bytes[at + 1] << 8));
}

uint32_t u32(std::span<const uint8_t> bytes, size_t at)
{
    return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

enum class HeaderKind : uint8_t { Os2v1, Os2v2, Info, V2, V3, V4, V5 };

std::optional<HeaderKind> header_kind(uint32_t size)
{
    switch (size) {
    case 12: return HeaderKind::Os2v1;
    case 40: return HeaderKind::Info;
    case 52: return HeaderKind::V2;
    case 56: return HeaderKind::V3;
    case 108: return HeaderKind::V4;
    case 124: return HeaderKind::V5;
    default: break;
    }
    // OS/2 2.x headers may be cut short anywhere after the bit count.
    if (size >= 16 && size <= 64)
        return HeaderKind::Os2v2;
    return std::nullopt;
}

// One colour channel of a bit-field pixel: where it sits and how wide it is.
struct Field {
    uint32_t mask = 0;
    uint32_t shift = 0;
    uint32_t bits = 0;
};

Field describe_field(uint32_t mask)
{
    if (mask == 0)
        return {};
    const auto shift = static_cast<uint32_t>(std::countr_zero(mask));
    return {mask, shift, static_cast<uint32_t>(std::popcount(mask))};
}

bool field_contiguous(uint32_t mask)
{
    if (mask == 0)
        return true;
    const uint32_t low = mask >> std::countr_zero(mask);
    return (low & (low + 1)) == 0;
}

// Masks that a pixel of `bits` can hold, each one run of bits, no two
// sharing a bit.
bool masks_readable(const uint32_t (&masks)[4], uint32_t bits)
{
    const uint64_t pixel_mask = (uint64_t{1} << bits) - 1;
    uint32_t seen = 0;
    for (uint32_t mask : masks) {
        if (!field_contiguous(mask) || (mask & ~pixel_mask) != 0 || (mask & seen) != 0)
            return false;
        seen |= mask;
    }
    return true;
}

uint8_t field_value(uint32_t pixel, const Field& field, uint8_t absent)
{
    if (field.mask == 0)
        return absent;
    return widen_to_8((pixel & field.mask) >> field.shift, field.bits);
}

// What the headers say, checked against the buffer.
struct Layout {
    HeaderKind kind = HeaderKind::Info;
    uint32_t width = 0;
    uint32_t height = 0;
    bool top_down = false;
    uint32_t bits = 0;
    uint32_t compression = kBiRgb;
    uint32_t masks[4] = {}; // red, green, blue, alpha
    bool srgb = false;
    size_t palette_at = 0;
    uint32_t palette_entry_bytes = 4;
    uint32_t palette_colours = 0;
    size_t pixels_at = 0;
    uint64_t stride = 0;
};

bool run_length(const Layout& layout)
{
    return layout.compression == kBiRle8 || layout.compression == kBiRle4;
}

bool bit_fields(const Layout& layout)
{
    return layout.compression == kBiBitfields || layout.compression == kBiAlphaBitfields;
}

bool depth_known(uint32_t bits)
{
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Refuses the compressions whose pixels are not ours to decode, by name.
std::string foreign_compression(const Layout& layout)
{
    if (layout.kind == HeaderKind::Os2v2 && layout.compression == 3)
        return "OS/2 Huffman-coded BMP files are not supported";
    if (layout.kind == HeaderKind::Os2v2 && layout.compression == 4)
        return "OS/2 24-bit run-length BMP files are not supported";
    if (layout.kind == HeaderKind::Os2v2 && layout.compression > kBiRle4)
        return "the BMP compression is of an unknown kind";
    if (layout.compression == kBiJpeg)
        return "BMP files with embedded JPEG data are not supported";
    if (layout.compression == kBiPng)
        return "BMP files with embedded PNG data are not supported";
    if (layout.compression > kBiAlphaBitfields)
        return "the BMP compression is of an unknown kind";
    return {};
}

bool compression_fits_depth(const Layout& layout)
{
    switch (layout.compression) {
    case kBiRgb: return true;
    case kBiRle8: return layout.bits == 8;
    case kBiRle4: return layout.bits == 4;
    default: return layout.bits == 16 || layout.bits == 24 || layout.bits == 32;
    }
}

void default_masks(Layout& layout)
{
    if (layout.bits == 16) {
        layout.masks[0] = 0x7c00;
        layout.masks[1] = 0x03e0;
        layout.masks[2] = 0x001f;
    } else {
        layout.masks[0] = 0xff0000;
        layout.masks[1] = 0x00ff00;
        layout.masks[2] = 0x0000ff;
    }
    layout.masks[3] = 0;
}

// The masks of a bit-field file: inside the header as far as it reaches
// (V2 holds three, V3 on all four), after it for the rest. `after` is where
// the palette, if any, would start.
std::string read_masks(std::span<const uint8_t> bytes, uint32_t info_size, Layout& layout, size_t& after)
{
    after = kFileHeaderBytes + info_size;
    if (!bit_fields(layout)) {
        if (layout.bits > 8)
            default_masks(layout);
        return {};
    }
    const uint32_t inside = info_size >= 40 ? std::min<uint32_t>((info_size - 40) / 4, 4) : 0;
    const uint32_t needed = layout.compression == kBiAlphaBitfields ? 4 : 3;
    const uint32_t count = std::max(inside, needed);
    const size_t masks_at = kFileHeaderBytes + 40;
    if (masks_at + 4 * count > bytes.size())
        return "the file ends inside its header";
    for (uint32_t i = 0; i < count; ++i)
        layout.masks[i] = u32(bytes, masks_at + 4 * i);
    after = std::max(after, masks_at + 4 * count);
    if (layout.masks[0] == 0 && layout.masks[1] == 0 && layout.masks[2] == 0 && layout.masks[3] == 0)
        default_masks(layout);
    if (!masks_readable(layout.masks, layout.bits))
        return "the colour masks overlap, are split or pass the pixel";
    return {};
}

std::string read_palette_extent(std::span<const uint8_t> bytes, uint32_t colours_used, Layout& layout)
{
    if (layout.bits > 8)
        return {};
    const uint32_t most = 1u << layout.bits;
    if (layout.kind == HeaderKind::Os2v1 || colours_used == 0)
        colours_used = most;
    if (colours_used > most)
        return "the palette holds more colours than its bit count can index";
    layout.palette_colours = colours_used;
    const uint64_t palette_end = layout.palette_at + uint64_t{colours_used} * layout.palette_entry_bytes;
    // Some writers store fewer colours than they declare; their pixels start
    // where the palette stops.
    if (layout.pixels_at > layout.palette_at && layout.pixels_at < palette_end)
        layout.palette_colours =
            static_cast<uint32_t>((layout.pixels_at - layout.palette_at) / layout.palette_entry_bytes);
    else if (layout.pixels_at == layout.palette_at || layout.pixels_at == 0)
        layout.pixels_at = static_cast<size_t>(palette_end);
    if (layout.palette_at + uint64_t{layout.palette_colours} * layout.palette_entry_bytes > bytes.size())
        return "the file ends inside its palette";
    return {};
}

std::string read_sides(std::span<const uint8_t> bytes, Layout& layout)
{
    const size_t info_at = kFileHeaderBytes;
    if (layout.kind == HeaderKind::Os2v1) {
        layout.width = u16(bytes, info_at + 4);
        layout.height = u16(bytes, info_at + 6);
        layout.bits = u16(bytes, info_at + 10);
    } else {
        const auto width = static_cast<int32_t>(u32(bytes, info_at + 4));
        const auto height = static_cast<int32_t>(u32(bytes, info_at + 8));
        layout.bits = u16(bytes, info_at + 14);
        if (width < 0)
            return "the header gives a negative width";
        if (height == INT32_MIN)
            return kTooLargeReason;
        layout.width = static_cast<uint32_t>(width);
        layout.top_down = height < 0;
        layout.height = height < 0 ? static_cast<uint32_t>(-height) : static_cast<uint32_t>(height);
    }
    if (layout.width == 0 || layout.height == 0)
        return "the header gives a size of zero";
    if (!sides_acceptable(layout.width, layout.height))
        return kTooLargeReason;
    return {};
}

std::string read_layout(std::span<const uint8_t> bytes, Layout& layout)
{
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'A')
        return "OS/2 bitmap arrays are not supported";
    if (!looks_like(bytes))
        return "not a BMP file";
    if (bytes.size() < kFileHeaderBytes + 4)
        return "the file ends inside its header";
    const uint32_t info_size = u32(bytes, kFileHeaderBytes);
    const std::optional<HeaderKind> kind = header_kind(info_size);
    if (!kind)
        return "the BMP header is of an unknown size";
    if (bytes.size() < kFileHeaderBytes + info_size)
        return "the file ends inside its header";
    layout.kind = *kind;
    if (std::string error = read_sides(bytes, layout); !error.empty())
        return error;
    const size_t info_at = kFileHeaderBytes;
    // Short OS/2 2.x headers leave out the fields from the compression on: zero.
    auto field = [&](size_t offset) { return offset + 4 <= info_size ? u32(bytes, info_at + offset) : 0u; };
    layout.compression = layout.kind == HeaderKind::Os2v1 ? kBiRgb : field(16);
    const uint32_t colours_used = layout.kind == HeaderKind::Os2v1 ? 0 : field(32);
    if (layout.kind == HeaderKind::V4 || layout.kind == HeaderKind::V5) {
        const uint32_t space = field(56);
        layout.srgb = space == kLcsSrgb || space == kLcsWindowsColourSpace;
    }
    if (std::string error = foreign_compression(layout); !error.empty())
        return error;
    if (!depth_known(layout.bits))
        return "the header gives a bit count BMP does not have";
    if (!compression_fits_depth(layout))
        return "the BMP compression does not fit its bit count";
    size_t after_masks = 0;
    if (std::string error = read_masks(bytes, info_size, layout, after_masks); !error.empty())
        return error;
    layout.palette_at = after_masks;
    layout.palette_entry_bytes = layout.kind == HeaderKind::Os2v1 ? 3 : 4;
    layout.pixels_at = u32(bytes, 10);
    if (std::string error = read_palette_extent(bytes, colours_used, layout); !error.empty())
        return error;
    if (layout.pixels_at == 0)
        layout.pixels_at = layout.palette_at;
    if (layout.pixels_at > bytes.size())
        return "the file ends before its pixels";
    layout.stride = (uint64_t{layout.width} * layout.bits + 31) / 32 * 4;
    // Run-length data has no size of its own; its decoder finds the end.
    if (!run_length(layout) && layout.stride * layout.height > bytes.size() - layout.pixels_at)
        return "the file ends inside its pixels";
    return {};
}

// Palette entries as RGB triples for every index the pixels may hold;
// those beyond the palette repeat entry 0 (black without a palette).
std::vector<uint8_t> palette_colours(std::span<const uint8_t> bytes, const Layout& layout)
{
    const uint32_t indexable = 1u << layout.bits;
    std::vector<uint8_t> rgb(size_t{3} * indexable, 0);
    const uint32_t count = std::min(layout.palette_colours, indexable);
    for (uint32_t i = 0; i < indexable; ++i) {
        if (i >= count && i > 0) {
            std::copy_n(rgb.begin(), 3, rgb.begin() + 3 * i);
            continue;
        }
        if (i >= count)
            continue;
        const size_t at = layout.palette_at + size_t{i} * layout.palette_entry_bytes;
        rgb[3 * i] = bytes[at + 2];
        rgb[3 * i + 1] = bytes[at + 1];
        rgb[3 * i + 2] = bytes[at];
    }
    return rgb;
}

void paint_indices(std::span<const uint8_t> indices, const std::vector<uint8_t>& palette, uint8_t* out)
{
    for (uint8_t index : indices) {
        std::copy_n(&palette[3 * size_t{index}], 3, out);
        out += 3;
    }
}

void unpack_indices(const uint8_t* row, uint32_t width, uint32_t bits, std::vector<uint8_t>& indices)
{
    const uint32_t per_byte = 8 / bits;
    const uint32_t low = (1u << bits) - 1;
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t shift = 8 - bits * (x % per_byte + 1);
        indices[x] = static_cast<uint8_t>((row[x / per_byte] >> shift) & low);
    }
}

uint32_t output_row(const Layout& layout, uint32_t stored_row)
{
    return layout.top_down ? stored_row : layout.height - 1 - stored_row;
}

void decode_indexed(std::span<const uint8_t> bytes, const Layout& layout, Picture& picture)
{
    const std::vector<uint8_t> palette = palette_colours(bytes, layout);
    std::vector<uint8_t> indices(layout.width);
    for (uint32_t stored = 0; stored < layout.height; ++stored) {
        const uint8_t* row = bytes.data() + layout.pixels_at + stored * layout.stride;
        unpack_indices(row, layout.width, layout.bits, indices);
        paint_indices(indices, palette, &picture.samples[output_row(layout, stored) * picture.row_bytes()]);
    }
}

// A colour field that is one whole byte of the pixel, as in nearly every 24-
// and 32-bit file: its byte is the sample.
bool whole_byte(const Field& field)
{
    return field.bits == 8 && field.shift % 8 == 0;
}

bool byte_fields(const Field (&fields)[4], uint32_t channels)
{
    return whole_byte(fields[0]) && whole_byte(fields[1]) && whole_byte(fields[2]) &&
           (channels == 3 || fields[3].mask == 0 || whole_byte(fields[3]));
}

// Fields of whole bytes, read as bytes: the same samples as the general
// decoder's, without unpacking and widening every one of them.
template <uint32_t Channels>
void decode_byte_fields(std::span<const uint8_t> bytes, const Layout& layout, const Field (&fields)[4],
                        Picture& picture)
{
    const uint32_t pixel_bytes = layout.bits / 8;
    const uint32_t red = fields[0].shift / 8;
    const uint32_t green = fields[1].shift / 8;
    const uint32_t blue = fields[2].shift / 8;
    const bool alpha_stored = fields[3].mask != 0;
    const uint32_t alpha = fields[3].shift / 8;
    for (uint32_t stored = 0; stored < layout.height; ++stored) {
        const uint8_t* row = bytes.data() + layout.pixels_at + stored * layout.stride;
        uint8_t* out = &picture.samples[output_row(layout, stored) * picture.row_bytes()];
        for (uint32_t x = 0; x < layout.width; ++x, row += pixel_bytes, out += Channels) {
            out[0] = row[red];
            out[1] = row[green];
            out[2] = row[blue];
            if constexpr (Channels == 4)
                out[3] = alpha_stored ? row[alpha] : 255;
        }
    }
}

void decode_fields(std::span<const uint8_t> bytes, const Layout& layout, Picture& picture)
{
    const Field fields[4] = {describe_field(layout.masks[0]), describe_field(layout.masks[1]),
                             describe_field(layout.masks[2]), describe_field(layout.masks[3])};
    const uint32_t pixel_bytes = layout.bits / 8;
    const uint32_t channels = picture.channels;
    if ((channels == 3 || channels == 4) && byte_fields(fields, channels)) {
        if (channels == 3)
            decode_byte_fields<3>(bytes, layout, fields, picture);
        else
            decode_byte_fields<4>(bytes, layout, fields, picture);
        return;
    }
    for (uint32_t stored = 0; stored < layout.height; ++stored) {
        const uint8_t* row = bytes.data() + layout.pixels_at + stored * layout.stride;
        uint8_t* out = &picture.samples[output_row(layout, stored) * picture.row_bytes()];
        for (uint32_t x = 0; x < layout.width; ++x, row += pixel_bytes, out += channels) {
            uint32_t pixel = 0;
            for (uint32_t i = 0; i < pixel_bytes; ++i)
                pixel |= static_cast<uint32_t>(row[i]) << (8 * i);
            // A colour without a mask is dark; alpha without one is opaque.
            for (uint32_t c = 0; c < channels; ++c)
                out[c] = field_value(pixel, fields[c], c == 3 ? 255 : 0);
        }
    }
}

// Run-length data into one palette index a pixel, in stored row order.
// Positions run on across row ends, as both peers let runs that pass a row
// end spill into the next one; what the data skips keeps index 0. Data that
// stops (end-of-bitmap or the file's end) before the last pixel is refused:
// Pillow refuses such files and ImageMagick warns of an unexpected end.
struct Runs {
    std::vector<uint8_t> indices;
    std::string error;
};

Runs decode_runs(std::span<const uint8_t> data, const Layout& layout)
{
    const Runs cut{{}, "the file ends inside its pixels"};
    const uint64_t width = layout.width;
    const uint64_t height = layout.height;
    const uint64_t total = width * height;
    // No two bytes of runs cover more than a delta's 255 rows and 255
    // pixels: a short file claiming a huge picture is refused before the
    // picture's memory is taken.
    if (total > (data.size() / 2 + 1) * (255 * width + 255))
        return cut;
    const bool nibbles = layout.compression == kBiRle4;
    std::vector<uint8_t> indices(static_cast<size_t>(total), 0);
    uint64_t x = 0, y = 0;
    auto put = [&](uint64_t i, uint8_t index) {
        const uint64_t at = y * width + x + i;
        if (at < total)
            indices[static_cast<size_t>(at)] = index;
    };
    auto done = [&] { return y >= height || y * width + x >= total; };
    size_t at = 0;
    while (!done()) {
        if (at + 2 > data.size())
            return cut;
        const uint8_t count = data[at];
        const uint8_t value = data[at + 1];
        at += 2;
        if (count > 0) {
            for (uint32_t i = 0; i < count; ++i)
                put(i, nibbles ? static_cast<uint8_t>((i & 1) ? value & 15 : value >> 4) : value);
            x += count;
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return {{}, "the run-length data ends before the last pixel"};
        } else if (value == 2) {
            if (at + 2 > data.size())
                return cut;
            x += data[at];
            y += data[at + 1];
            at += 2;
        } else {
            const size_t stored = nibbles ? (value + 1u) / 2 : value;
            if (at + stored > data.size())
                return cut;
            for (uint32_t i = 0; i < value; ++i) {
                const uint8_t byte = data[at + (nibbles ? i / 2 : i)];
                put(i, nibbles ? static_cast<uint8_t>((i & 1) ? byte & 15 : byte >> 4) : byte);
            }
            x += value;
            at += (stored + 1) & ~size_t{1}; // absolute runs end on a 16-bit boundary
        }
    }
    return {std::move(indices), {}};
}

void paint_runs(std::span<const uint8_t> bytes, const Layout& layout, std::span<const uint8_t> indices,
                Picture& picture)
{
    const std::vector<uint8_t> palette = palette_colours(bytes, layout);
    for (uint32_t stored = 0; stored < layout.height; ++stored)
        paint_indices(indices.subspan(size_t{stored} * layout.width, layout.width), palette,
                      &picture.samples[output_row(layout, stored) * picture.row_bytes()]);
}

bool alpha_in_file(const Layout& layout)
{
    return bit_fields(layout) && layout.masks[3] != 0;
}

} // namespace

bool looks_like(std::span<const uint8_t> bytes)
{
    return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

ReadResult read(std::span<const uint8_t> bytes)
{
    Layout layout;
    if (std::string error = read_layout(bytes, layout); !error.empty())
        return read_failure(std::move(error));
    // Runs are decoded before the picture is allocated: most broken
    // run-length files are refused without taking its memory.
    Runs runs;
    if (run_length(layout)) {
        runs = decode_runs(bytes.subspan(layout.pixels_at), layout);
        if (!runs.error.empty())
            return read_failure(std::move(runs.error));
    }
    const bool alpha = alpha_in_file(layout);
    std::optional<Picture> picture = make_picture(layout.width, layout.height, alpha ? 4 : 3);
    if (!picture)
        return read_failure(kTooLargeReason);
    picture->srgb = layout.srgb;
    if (run_length(layout))
        paint_runs(bytes, layout, runs.indices, *picture);
    else if (layout.bits <= 8)
        decode_indexed(bytes, layout, *picture);
    else
        decode_fields(bytes, layout, *picture);
    ReadResult result;
    result.picture = std::move(*picture);
    result.facts.bits_per_pixel = layout.bits;
    result.facts.palette_colours = layout.bits <= 8 ? layout.palette_colours : 0;
    result.facts.alpha_in_file = alpha;
    return result;
}

} // namespace image::bmp
