/*
 * Builds and checks the Picture value that readers fill and writers take, and converts it between
 * sample types and channel counts. make_picture admits only sides that pass sides_acceptable and 1
 * to 4 channels, and zero-fills the samples. read_failure and write_failure carry a reason, which
 * makes the result's ok() false. to_8bit changes the sample type and with_channels the channel
 * count; to_rgba8 runs them in that order. with_channels copies 8-bit samples directly and moves
 * other types through sample_at and set_sample as values in [0, 1].
 */
#include "lib/image/picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace image {

size_t sample_bytes(SampleType type)
{
    switch (type) {
    case SampleType::U8: return 1;
    case SampleType::U16: return 2;
    case SampleType::F32: return 4;
    }
    return 1;
}

bool sides_acceptable(uint32_t width, uint32_t height)
{
    // The product is taken in 64 bits because 65536 × 65536 overflows 32. Both sides may reach
    // 65536, but only while the area stays within 2^28: 65536 × 4096 passes, 65536 × 4097 does
    // not.
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && uint64_t{width} * height <= kMaxPixels;
}

std::optional<Picture> make_picture(uint32_t width, uint32_t height, uint32_t channels, SampleType type)
{
    if (!sides_acceptable(width, height) || channels < 1 || channels > 4)
        return std::nullopt;
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.channels = channels;
    picture.type = type;
    // For example, 100 × 50 RGBA at U16 is 100 × 8 × 50 = 40000 bytes.
    picture.samples.assign(picture.size_bytes(), 0);
    return picture;
}

ReadResult read_failure(std::string reason)
{
    ReadResult result;
    result.error = std::move(reason);
    return result;
}

WriteResult write_failure(std::string reason)
{
    WriteResult result;
    result.error = std::move(reason);
    return result;
}

bool samples_match_size(const Picture& picture)
{
    return picture.channels >= 1 && picture.channels <= 4 && picture.samples.size() == picture.size_bytes();
}

std::string unwritable_reason(const Picture& picture)
{
    // The checks run in this order, so a zero-sided picture is reported as empty even if its
    // channel count is also out of range.
    if (picture.empty())
        return "the picture is empty";
    if (picture.channels < 1 || picture.channels > 4)
        return "the picture has an unsupported channel count";
    if (picture.samples.size() != picture.size_bytes())
        return "the picture's samples do not match its size";
    return {};
}

uint8_t widen_to_8(uint32_t value, uint32_t bits)
{
    // Without this case the loop below would never advance `filled` and would never end.
    if (bits == 0)
        return 0;
    // Wider values keep their top eight bits: 10-bit 1023 shifted right by 2 gives 255.
    if (bits >= 8)
        return static_cast<uint8_t>(value >> (bits - 8));
    // Repeat the value's bits below itself until eight are filled.
    uint32_t wide = 0;
    int filled = 0;
    // 3-bit 5 (101) grows to 101101101 (365) with 9 bits filled; shifting right by 1 gives
    // 10110110, which is 182.
    while (filled < 8) {
        wide = (wide << bits) | value;
        filled += static_cast<int>(bits);
    }
    return static_cast<uint8_t>(wide >> (filled - 8));
}

namespace {

void store_u16(uint8_t* at, uint16_t value)
{
    std::memcpy(at, &value, sizeof value);
}

void store_f32(uint8_t* at, float value)
{
    std::memcpy(at, &value, sizeof value);
}

// One sample in [0, 1], whatever its type; the channel conversion below
// works in this form only for types other than 8 bits.
double sample_at(const Picture& picture, size_t index)
{
    switch (picture.type) {
    case SampleType::U8: return picture.samples[index] / 255.0;
    case SampleType::U16: return load_u16(&picture.samples[index * 2]) / 65535.0;
    // Float samples are returned unclamped, so they may lie outside [0, 1].
    case SampleType::F32: return load_f32(&picture.samples[index * 4]);
    }
    return 0.0;
}

void set_sample(Picture& picture, size_t index, double value)
{
    switch (picture.type) {
    case SampleType::U8:
        // Values are clamped and rounded: 0.5 gives 127.5, which rounds to 128.
        picture.samples[index] = static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
        break;
    case SampleType::U16:
        store_u16(&picture.samples[index * 2],
                  static_cast<uint16_t>(std::lround(std::clamp(value, 0.0, 1.0) * 65535.0)));
        break;
    // Floats are stored unclamped, so out-of-range values pass through a channel conversion
    // unchanged.
    case SampleType::F32: store_f32(&picture.samples[index * 4], static_cast<float>(value)); break;
    }
}

double full_alpha(SampleType)
{
    // 1.0 becomes 255, 65535 or 1.0f once set_sample stores it, whatever the type.
    return 1.0;
}

// The picture's fields with no samples yet: a converted picture would
// otherwise start as a copy of all the samples it replaces.
Picture without_samples(const Picture& picture)
{
    // The fields follow the member order of Picture; only the samples are left empty.
    return Picture{picture.width, picture.height, picture.channels, picture.type, picture.srgb, {}};
}

// Rec. 601 luma, as Pillow's conversion to "L"; channels in [0, 1].
double rec601_grey(double red, double green, double blue)
{
    // The weights sum to 1, so inputs in [0, 1] give grey in [0, 1]; pure red gives 0.299, or 76
    // in 8 bits.
    return 0.299 * red + 0.587 * green + 0.114 * blue;
}

uint8_t rounded_u8(double value)
{
    return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

// The 8-bit case of with_channels, the one nearly every conversion takes.
// A sample's trip through [0, 1] and back would give the sample itself, so
// samples are copied; only grey from colour is worked out, by the same sums.
void copy_channels_u8(const Picture& picture, Picture& out)
{
    const size_t pixels = size_t{picture.width} * picture.height;
    const uint32_t from_step = picture.channels;
    const uint32_t to_step = out.channels;
    const bool source_colour = from_step >= 3;
    const bool source_alpha = picture.has_alpha_channel();
    const bool target_colour = to_step >= 3;
    const bool target_alpha = out.has_alpha_channel();
    const uint8_t* from = picture.samples.data();
    uint8_t* to = out.samples.data();
    for (size_t i = 0; i < pixels; ++i, from += from_step, to += to_step) {
        if (source_colour && target_colour) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        } else if (source_colour) {
            // (255, 128, 0) gives 0.299 + 0.587 × 0.502 = 0.594, which becomes 151.
            to[0] = rounded_u8(rec601_grey(from[0] / 255.0, from[1] / 255.0, from[2] / 255.0));
        } else {
            to[0] = from[0];
            if (target_colour)
                to[1] = to[2] = from[0];
        }
        if (target_alpha)
            to[to_step - 1] = source_alpha ? from[from_step - 1] : 255;
    }
}

} // namespace

bool alpha_used(const Picture& picture)
{
    // A picture with no alpha channel counts as fully opaque.
    if (!picture.has_alpha_channel())
        return false;
    const size_t pixels = size_t{picture.width} * picture.height;
    const size_t alpha = picture.channels - 1;
    if (picture.type == SampleType::U8) {
        for (size_t i = 0; i < pixels; ++i)
            if (picture.samples[i * picture.channels + alpha] != 255)
                return true;
        return false;
    }
    for (size_t i = 0; i < pixels; ++i)
        if (sample_at(picture, i * picture.channels + alpha) < 1.0)
            return true;
    return false;
}

Picture to_8bit(const Picture& picture)
{
    // An 8-bit picture is returned as a copy, samples included.
    if (picture.type == SampleType::U8)
        return picture;
    Picture out = without_samples(picture);
    out.type = SampleType::U8;
    const size_t count = size_t{picture.width} * picture.height * picture.channels;
    out.samples.assign(count, 0);
    if (picture.type == SampleType::U16) {
        for (size_t i = 0; i < count; ++i)
            out.samples[i] = static_cast<uint8_t>((load_u16(&picture.samples[i * 2]) * 255u + 32767u) / 65535u);
        return out;
    }
    for (size_t i = 0; i < count; ++i) {
        const float value = load_f32(&picture.samples[i * 4]);
        // NaN is set to 0 first, because std::clamp would return NaN unchanged and lround has no
        // defined result for it.
        const float clamped = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
        out.samples[i] = static_cast<uint8_t>(std::lround(clamped * 255.0f));
    }
    return out;
}

Picture with_channels(const Picture& picture, uint32_t channels)
{
    // A matching channel count returns a copy, and the sample type is never changed here.
    if (picture.channels == channels)
        return picture;
    Picture out = without_samples(picture);
    out.channels = channels;
    out.samples.assign(out.size_bytes(), 0);
    if (picture.type == SampleType::U8) {
        copy_channels_u8(picture, out);
        return out;
    }
    const size_t pixels = size_t{picture.width} * picture.height;
    const bool source_colour = picture.channels >= 3;
    const bool source_alpha = picture.has_alpha_channel();
    const bool target_colour = channels >= 3;
    const bool target_alpha = channels == 2 || channels == 4;
    for (size_t i = 0; i < pixels; ++i) {
        const size_t from = i * picture.channels;
        const size_t to = i * channels;
        if (source_colour && target_colour) {
            for (size_t c = 0; c < 3; ++c)
                set_sample(out, to + c, sample_at(picture, from + c));
        } else if (source_colour) {
            set_sample(
                out, to,
                rec601_grey(sample_at(picture, from), sample_at(picture, from + 1), sample_at(picture, from + 2)));
        } else {
            const double grey = sample_at(picture, from);
            // Grey fills all three colour channels, or only the one grey channel.
            for (size_t c = 0; c < (target_colour ? 3u : 1u); ++c)
                set_sample(out, to + c, grey);
        }
        if (target_alpha)
            set_sample(out, to + channels - 1,
                       source_alpha ? sample_at(picture, from + picture.channels - 1) : full_alpha(picture.type));
    }
    return out;
}

Picture to_rgba8(const Picture& picture)
{
    // The 8-bit conversion runs first, so with_channels takes its direct 8-bit copying path.
    return with_channels(to_8bit(picture), 4);
}

} // namespace image
