// Photoshop files of one RGB or RGBA picture, in the form every PSD reader
// takes (Pillow reads 8-bit ones; ImageMagick and Photoshop read both
// depths). Grey pictures are spread to RGB, since a greyscale file's alpha
// channel is dropped by some readers. An opaque picture is the merged image
// alone. A picture with alpha is also one transparent layer: ImageMagick
// and Photoshop take a fourth merged channel for a saved selection unless a
// layer's transparency stands behind it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "lib/image/psd.h"

namespace image::psd {

namespace {

// Photoshop's own limit for version 1 files; it also keeps every packed
// row's length within the 16-bit row table.
constexpr uint32_t kMaxPsdSide = 30000;
constexpr uint32_t kRgbMode = 3;
constexpr uint16_t kPackBits = 1;

void put_be16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void put_be32(std::vector<uint8_t>& out, uint32_t value)
{
    put_be16(out, value >> 16);
    put_be16(out, value & 0xffff);
}

// A sample of the picture at the file's depth: 8-bit samples as they are,
// 16-bit ones as they are, float ones clamped to [0, 1] and brought to 16
// bits (8-bit samples only ever go to 8-bit files).
uint32_t file_sample(const Picture& picture, size_t index)
{
    switch (picture.type) {
    case SampleType::U8: return picture.samples[index];
    case SampleType::U16: return load_u16(&picture.samples[index * 2]);
    case SampleType::F32: {
        const float value = load_f32(&picture.samples[index * 4]);
        const float clamped = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
        return static_cast<uint32_t>(std::lround(clamped * 65535.0f));
    }
    }
    return 0;
}

// Longest run of equal bytes starting at `at`, at most 128.
size_t run_length(const std::vector<uint8_t>& row, size_t at)
{
    size_t end = at + 1;
    while (end < row.size() && end - at < 128 && row[end] == row[at])
        ++end;
    return end - at;
}

// PackBits: runs of three or more equal bytes as repeat packets, the rest
// as literal packets of up to 128 bytes.
void pack_row(const std::vector<uint8_t>& row, std::vector<uint8_t>& out)
{
    size_t at = 0;
    while (at < row.size()) {
        const size_t run = run_length(row, at);
        if (run >= 3) {
            out.push_back(static_cast<uint8_t>(257 - run));
            out.push_back(row[at]);
            at += run;
            continue;
        }
        size_t end = at;
        while (end < row.size() && end - at < 128 && run_length(row, end) < 3)
            ++end;
        out.push_back(static_cast<uint8_t>(end - at - 1));
        out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(at),
                   row.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
    }
}

// The bytes of one row of one file channel (0-2 colour, 3 alpha), big-endian.
std::vector<uint8_t> channel_row(const Picture& picture, uint32_t channel, uint32_t y, uint32_t depth)
{
    const bool grey = picture.channels < 3;
    const uint32_t source = channel == 3 ? picture.channels - 1 : grey ? 0 : channel;
    std::vector<uint8_t> row;
    row.reserve(size_t{picture.width} * depth / 8);
    for (uint32_t x = 0; x < picture.width; ++x) {
        const uint32_t value = file_sample(picture, (size_t{y} * picture.width + x) * picture.channels + source);
        if (depth == 16)
            row.push_back(static_cast<uint8_t>(value >> 8));
        row.push_back(static_cast<uint8_t>(value));
    }
    return row;
}

// One file channel, every row packed on its own.
struct PackedChannel {
    std::vector<size_t> row_lengths;
    std::vector<uint8_t> rows;

    // The channel as a layer stores it: compression, row table, rows.
    size_t layer_bytes() const { return 2 + 2 * row_lengths.size() + rows.size(); }
};

PackedChannel pack_channel(const Picture& picture, uint32_t channel, uint32_t depth)
{
    PackedChannel packed;
    for (uint32_t y = 0; y < picture.height; ++y) {
        const size_t before = packed.rows.size();
        pack_row(channel_row(picture, channel, y, depth), packed.rows);
        packed.row_lengths.push_back(packed.rows.size() - before);
    }
    return packed;
}

// Splits the first literal packet of an even count in [begin, end) in two,
// which makes the packed row one byte longer; false when there is none.
bool split_even_literal(std::vector<uint8_t>& packed, size_t begin, size_t end)
{
    size_t at = begin;
    while (at < end) {
        const uint8_t head = packed[at];
        if (head > 128) {
            at += 2;
            continue;
        }
        const size_t count = size_t{head} + 1;
        if (count % 2 == 0) {
            packed[at] = 0;
            packed.insert(packed.begin() + static_cast<std::ptrdiff_t>(at + 2), static_cast<uint8_t>(count - 2));
            return true;
        }
        at += 1 + count;
    }
    return false;
}

// Pillow skips a byte after every layer channel that ends at an odd offset,
// and then misreads the next one, so each layer channel is kept to an even
// length. An odd total always holds a literal of an even count (every other
// packet has an even size), and splitting it adds the one byte.
void make_even(PackedChannel& packed)
{
    if (packed.rows.size() % 2 == 0)
        return;
    size_t begin = 0;
    for (size_t& length : packed.row_lengths) {
        if (split_even_literal(packed.rows, begin, begin + length)) {
            ++length;
            return;
        }
        begin += length;
    }
}

void put_row_table(std::vector<uint8_t>& out, const PackedChannel& packed)
{
    for (const size_t length : packed.row_lengths)
        put_be16(out, static_cast<uint32_t>(length));
}

void put_unicode(std::vector<uint8_t>& out, const char* text)
{
    put_be32(out, static_cast<uint32_t>(std::strlen(text)));
    for (const char* c = text; *c != '\0'; ++c)
        put_be16(out, static_cast<uint8_t>(*c));
}

void put_resource(std::vector<uint8_t>& out, uint32_t id, const std::vector<uint8_t>& data)
{
    out.insert(out.end(), {'8', 'B', 'I', 'M'});
    put_be16(out, id);
    put_be16(out, 0); // empty name, padded
    put_be32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2 != 0)
        out.push_back(0);
}

// ImageMagick takes the merged colours of a file with transparency for
// colours blended with white, as Photoshop stores them, and unblends them;
// Pillow reads them as stored. Saying the merged image is no true composite
// makes ImageMagick build its picture from the layer instead, so both read
// the stored colours. Some ImageMagick releases read the flag only when at
// least 16 bytes of resources follow it; the resolution gives them those.
std::vector<uint8_t> image_resources()
{
    constexpr uint32_t kVersionInfo = 1057, kResolutionInfo = 1005;
    std::vector<uint8_t> version;
    put_be32(version, 1);
    version.push_back(0); // the merged image is not a white-matted composite
    put_unicode(version, "Skarvel");
    put_unicode(version, "Skarvel");
    put_be32(version, 1);

    constexpr uint32_t k72DpiFixed = 72 << 16, kPixelsPerInch = 1, kInches = 1;
    std::vector<uint8_t> resolution;
    for (int axis = 0; axis < 2; ++axis) {
        put_be32(resolution, k72DpiFixed);
        put_be16(resolution, kPixelsPerInch);
        put_be16(resolution, kInches);
    }

    std::vector<uint8_t> resources;
    put_resource(resources, kVersionInfo, version);
    put_resource(resources, kResolutionInfo, resolution);
    return resources;
}

// The layer record's channel ids (transparency first, as Photoshop orders
// them) and the file channel each one holds.
constexpr int16_t kLayerChannelIds[] = {-1, 0, 1, 2};

uint32_t file_channel_of(int16_t id)
{
    return id < 0 ? 3 : static_cast<uint32_t>(id);
}

// One visible layer over the whole picture, in normal blending at full
// opacity, with no mask. The negative count says its transparency is also
// the merged image's alpha. Empty when the layer is too large for the
// section's 32-bit length.
std::vector<uint8_t> layer_and_mask_section(const Picture& picture, std::vector<PackedChannel> channels)
{
    for (PackedChannel& channel : channels)
        make_even(channel);
    std::vector<uint8_t> info;
    put_be16(info, 0xffff); // -1 layers
    put_be32(info, 0);      // top
    put_be32(info, 0);      // left
    put_be32(info, picture.height);
    put_be32(info, picture.width);
    put_be16(info, static_cast<uint32_t>(std::size(kLayerChannelIds)));
    for (const int16_t id : kLayerChannelIds) {
        put_be16(info, static_cast<uint16_t>(id));
        put_be32(info, static_cast<uint32_t>(channels[file_channel_of(id)].layer_bytes()));
    }
    info.insert(info.end(), {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm'});
    info.insert(info.end(), {255, 0, 0, 0}); // opacity, base clipping, visible, filler
    const std::string name = "Layer 1";
    std::vector<uint8_t> extra(8, 0); // no mask, no blending ranges
    extra.push_back(static_cast<uint8_t>(name.size()));
    extra.insert(extra.end(), name.begin(), name.end());
    extra.resize((extra.size() + 3) / 4 * 4, 0);
    put_be32(info, static_cast<uint32_t>(extra.size()));
    info.insert(info.end(), extra.begin(), extra.end());
    for (const int16_t id : kLayerChannelIds) {
        const PackedChannel& channel = channels[file_channel_of(id)];
        put_be16(info, kPackBits);
        put_row_table(info, channel);
        info.insert(info.end(), channel.rows.begin(), channel.rows.end());
    }
    if (info.size() % 2 != 0)
        info.push_back(0);
    if (info.size() > UINT32_MAX - 8)
        return {};

    std::vector<uint8_t> section;
    put_be32(section, static_cast<uint32_t>(4 + info.size() + 4));
    put_be32(section, static_cast<uint32_t>(info.size()));
    section.insert(section.end(), info.begin(), info.end());
    put_be32(section, 0); // no global mask
    return section;
}

void put_section(std::vector<uint8_t>& out, const std::vector<uint8_t>& data)
{
    put_be32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

std::string check_picture(const Picture& picture)
{
    if (picture.empty() || picture.channels < 1 || picture.channels > 4 ||
        picture.samples.size() != picture.size_bytes())
        return "the picture has no pixels or its samples do not match its size";
    if (picture.width > kMaxPsdSide || picture.height > kMaxPsdSide)
        return "PSD files hold at most 30000 pixels a side";
    return {};
}

} // namespace

WriteResult write(const Picture& picture)
{
    std::string error = check_picture(picture);
    if (!error.empty())
        return write_failure(std::move(error));
    const bool alpha = picture.has_alpha_channel();
    const uint32_t channels = alpha ? 4 : 3;
    const uint32_t depth = picture.type == SampleType::U8 ? 8 : 16;
    std::vector<PackedChannel> packed;
    for (uint32_t channel = 0; channel < channels; ++channel)
        packed.push_back(pack_channel(picture, channel, depth));

    WriteResult result;
    std::vector<uint8_t>& out = result.bytes;
    out = {'8', 'B', 'P', 'S'};
    put_be16(out, 1);            // version
    out.insert(out.end(), 6, 0); // reserved
    put_be16(out, channels);
    put_be32(out, picture.height);
    put_be32(out, picture.width);
    put_be16(out, depth);
    put_be16(out, kRgbMode);
    put_be32(out, 0); // colour mode data
    if (alpha) {
        put_section(out, image_resources());
        const std::vector<uint8_t> layers = layer_and_mask_section(picture, packed);
        if (layers.empty())
            return write_failure("the picture is too large for a PSD file with transparency");
        out.insert(out.end(), layers.begin(), layers.end());
    } else {
        put_be32(out, 0); // image resources
        put_be32(out, 0); // layers and masks
    }

    // The merged image: every channel's row table, then every channel's rows.
    put_be16(out, kPackBits);
    for (const PackedChannel& channel : packed)
        put_row_table(out, channel);
    for (const PackedChannel& channel : packed)
        out.insert(out.end(), channel.rows.begin(), channel.rows.end());
    return result;
}

} // namespace image::psd
