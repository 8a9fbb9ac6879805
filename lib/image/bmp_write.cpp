#include "lib/image/bmp.h"

#include <vector>

// Two forms only, both read alike by every reader we know: 24-bit BI_RGB
// with the 40-byte header, and 32-bit bit fields with a V5 header whose
// alpha mask makes the fourth byte alpha (a 40-byte header's fourth byte is
// padding to most readers).

namespace image::bmp {

namespace {

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kV5HeaderBytes = 124;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kPixelsPerMetre = 2835; // 72 dots an inch
constexpr uint32_t kLcsSrgb = 0x73524742;  // 'sRGB'
constexpr uint32_t kLcsGmImages = 4;       // perceptual rendering intent

void put_u16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void put_zeros(std::vector<uint8_t>& out, size_t count)
{
    out.insert(out.end(), count, 0);
}

uint32_t row_stride(uint32_t width, uint32_t bytes_per_pixel)
{
    return (width * bytes_per_pixel + 3) / 4 * 4;
}

void put_file_header(std::vector<uint8_t>& out, uint32_t info_bytes, uint32_t pixel_bytes)
{
    const uint32_t pixels_at = kFileHeaderBytes + info_bytes;
    out.push_back('B');
    out.push_back('M');
    put_u32(out, pixels_at + pixel_bytes);
    put_u32(out, 0); // reserved
    put_u32(out, pixels_at);
}

// The fields the 40-byte header and the V5 header share.
void put_info_fields(std::vector<uint8_t>& out, uint32_t info_bytes, const Picture& picture, uint32_t bits,
                     uint32_t compression, uint32_t pixel_bytes)
{
    put_u32(out, info_bytes);
    put_u32(out, picture.width);
    put_u32(out, picture.height); // positive: rows stored bottom first
    put_u16(out, 1);              // planes
    put_u16(out, bits);
    put_u32(out, compression);
    put_u32(out, pixel_bytes);
    put_u32(out, kPixelsPerMetre);
    put_u32(out, kPixelsPerMetre);
    put_u32(out, 0); // colours used
    put_u32(out, 0); // colours important
}

void put_v5_tail(std::vector<uint8_t>& out)
{
    put_u32(out, 0x00ff0000); // red
    put_u32(out, 0x0000ff00); // green
    put_u32(out, 0x000000ff); // blue
    put_u32(out, 0xff000000); // alpha
    put_u32(out, kLcsSrgb);
    put_zeros(out, 36 + 12); // end points and gamma, unused with sRGB
    put_u32(out, kLcsGmImages);
    put_u32(out, 0); // profile data
    put_u32(out, 0); // profile size
    put_u32(out, 0); // reserved
}

// Rows bottom first, each channel set in BMP's blue-green-red(-alpha)
// order, padded with zero bytes to four.
void put_rows(std::vector<uint8_t>& out, const Picture& picture)
{
    const uint32_t channels = picture.channels;
    const uint32_t padding = row_stride(picture.width, channels) - picture.width * channels;
    for (uint32_t stored = 0; stored < picture.height; ++stored) {
        const uint8_t* in = &picture.samples[(picture.height - 1 - stored) * picture.row_bytes()];
        for (uint32_t x = 0; x < picture.width; ++x, in += channels) {
            out.push_back(in[2]);
            out.push_back(in[1]);
            out.push_back(in[0]);
            if (channels == 4)
                out.push_back(in[3]);
        }
        put_zeros(out, padding);
    }
}

} // namespace

WriteResult write(const Picture& picture)
{
    if (picture.empty() || !sides_acceptable(picture.width, picture.height))
        return write_failure("the picture has no pixels or is too large for BMP");
    if (!samples_match_size(picture))
        return write_failure("the picture's samples do not match its size");
    const bool alpha = picture.has_alpha_channel();
    const uint32_t channels = alpha ? 4 : 3;
    // Most pictures are written where they lie: a copy would add a whole
    // picture to the writer's peak memory.
    const bool as_is = picture.type == SampleType::U8 && picture.channels == channels;
    const Picture converted = as_is                            ? Picture{}
                              : picture.type == SampleType::U8 ? with_channels(picture, channels)
                                                               : with_channels(to_8bit(picture), channels);
    const Picture& colour = as_is ? picture : converted;
    const uint32_t info_bytes = alpha ? kV5HeaderBytes : kInfoHeaderBytes;
    const uint32_t pixel_bytes = row_stride(colour.width, colour.channels) * colour.height;

    WriteResult result;
    std::vector<uint8_t>& out = result.bytes;
    out.reserve(size_t{kFileHeaderBytes} + info_bytes + pixel_bytes);
    put_file_header(out, info_bytes, pixel_bytes);
    put_info_fields(out, info_bytes, colour, alpha ? 32 : 24, alpha ? kBiBitfields : kBiRgb, pixel_bytes);
    if (alpha)
        put_v5_tail(out);
    put_rows(out, colour);
    return result;
}

} // namespace image::bmp
