// Flat Photoshop files: one merged RGB or RGBA picture and nothing else, in
// the form every PSD reader takes (Pillow reads 8-bit ones; ImageMagick and
// Photoshop read both depths). Grey pictures are spread to RGB, since a
// greyscale file's alpha channel is dropped by some readers. The fourth
// channel is alpha as Pillow reads it; ImageMagick and Photoshop take the
// extra channel of a file without layers for a saved selection and show
// the colours opaque.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/psd.h"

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

uint16_t load_u16(const uint8_t* at)
{
    uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

float load_f32(const uint8_t* at)
{
    float value;
    std::memcpy(&value, at, sizeof value);
    return value;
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
    const uint32_t channels = picture.has_alpha_channel() ? 4 : 3;
    const uint32_t depth = picture.type == SampleType::U8 ? 8 : 16;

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
    put_be32(out, 0); // image resources
    put_be32(out, 0); // layers and masks
    put_be16(out, kPackBits);

    // The row table comes first, so the packed rows are gathered apart.
    const size_t table_at = out.size();
    out.resize(table_at + size_t{channels} * picture.height * 2);
    std::vector<uint8_t> packed;
    for (uint32_t channel = 0; channel < channels; ++channel) {
        for (uint32_t y = 0; y < picture.height; ++y) {
            const size_t before = packed.size();
            pack_row(channel_row(picture, channel, y, depth), packed);
            const size_t length = packed.size() - before;
            const size_t entry = table_at + 2 * (size_t{channel} * picture.height + y);
            out[entry] = static_cast<uint8_t>(length >> 8);
            out[entry + 1] = static_cast<uint8_t>(length);
        }
    }
    out.insert(out.end(), packed.begin(), packed.end());
    return result;
}

} // namespace image::psd
