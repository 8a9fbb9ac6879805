#include "lib/image/dds_picture.h"

#include <cstring>

#include "lib/dds/dds_reader.h"

namespace image::dds {

namespace {

Layout layout_of(const dds_reader::Info& info)
{
    if (!info.first_of_many())
        return Layout::Single;
    switch (info.layout) {
    case dds_reader::Layout::CubeMap: return Layout::CubeMap;
    case dds_reader::Layout::Array: return Layout::Array;
    case dds_reader::Layout::Volume: return Layout::Volume;
    case dds_reader::Layout::Texture2D: return Layout::Single;
    }
    return Layout::Single;
}

// What one texel costs in the file: a 4x4 block spread over its sixteen
// texels for compressed formats, the pixel's own bits otherwise.
uint32_t stored_bits_per_pixel(const dds_reader::PixelFormat& format)
{
    if (format.compressed())
        return format.block_bytes * 8 / 16;
    return format.pixel_bits;
}

bool any_alpha_below_full(const std::vector<uint8_t>& rgba)
{
    for (size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] != 255)
            return true;
    return false;
}

// Grey textures keep their one channel (the reader leaves it in red);
// an alpha channel stays only where some texel is not opaque.
uint32_t channels_for(const dds_reader::Picture& decoded)
{
    const bool alpha = any_alpha_below_full(decoded.rgba);
    switch (decoded.info.content) {
    case dds_reader::Content::Grey: return 1;
    case dds_reader::Content::GreyAlpha: return alpha ? 2 : 1;
    case dds_reader::Content::Colour: return alpha ? 4 : 3;
    }
    return 4;
}

// The reader's RGBA texels into `picture`: red first for grey, alpha last.
void copy_channels(const std::vector<uint8_t>& rgba, Picture& picture)
{
    const size_t pixels = size_t{picture.width} * picture.height;
    const uint32_t channels = picture.channels;
    uint8_t* out = picture.samples.data();
    for (size_t i = 0; i < pixels; ++i, out += channels) {
        const uint8_t* texel = &rgba[4 * i];
        if (channels == 4) {
            std::memcpy(out, texel, 4);
        } else if (channels == 3) {
            std::memcpy(out, texel, 3);
        } else {
            out[0] = texel[0];
            if (channels == 2)
                out[1] = texel[3];
        }
    }
}

} // namespace

bool looks_like(std::span<const uint8_t> bytes)
{
    return dds_reader::looks_like_dds(bytes.data(), bytes.size());
}

ReadResult read(std::span<const uint8_t> bytes)
{
    dds_reader::Picture decoded;
    const dds_reader::Error error = dds_reader::read_picture(bytes.data(), bytes.size(), decoded);
    if (error != dds_reader::Error::None)
        return read_failure(dds_reader::error_text(error));
    const dds_reader::Info& info = decoded.info;
    std::optional<Picture> picture = make_picture(info.width, info.height, channels_for(decoded));
    if (!picture)
        return read_failure(kTooLargeReason);
    picture->srgb = info.format.srgb;
    copy_channels(decoded.rgba, *picture);

    ReadResult result;
    result.picture = std::move(*picture);
    result.facts.bits_per_pixel = stored_bits_per_pixel(info.format);
    result.facts.palette_colours = info.palette_colours;
    result.facts.mipmaps = info.levels.empty() ? 0 : static_cast<uint32_t>(info.levels.size() - 1);
    result.facts.layout = layout_of(info);
    result.facts.alpha_in_file = info.format.alpha;
    return result;
}

} // namespace image::dds
