/*
 * Converts pictures between the public skarvel types and the internal image types, checks a
 * caller's pixel view before anything reads it, and turns the DDS compressor's refusal codes into
 * public Errors. to_public moves the sample storage across, to_internal copies it, and copy_view
 * repacks a strided view into tightly packed rows. Messages that name a picture's size go through
 * sides, and the sample-type switches fall back to 8-bit for a value outside the named cases.
 */
#include "lib/api/boundary.h"

#include <cstring>

#include "lib/dds/compress.h"
#include "lib/dds/dds_file.h"

namespace skarvel::detail {
namespace {

// An enum value that matches none of the three cases falls out of the switch and is reported as
// u8.
SampleType public_type(image::SampleType type)
{
    switch (type) {
    case image::SampleType::U8: return SampleType::u8;
    case image::SampleType::U16: return SampleType::u16;
    case image::SampleType::F32: return SampleType::f32;
    }
    return SampleType::u8;
}

image::SampleType internal_type(SampleType type)
{
    switch (type) {
    case SampleType::u8: return image::SampleType::U8;
    case SampleType::u16: return image::SampleType::U16;
    case SampleType::f32: return image::SampleType::F32;
    }
    return image::SampleType::U8;
}

// Formats the sides for messages, so 1024 and 512 become "1024x512".
std::string sides(uint32_t width, uint32_t height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

} // namespace

Picture to_public(image::Picture&& picture)
{
    Picture out;
    out.width = picture.width;
    out.height = picture.height;
    out.channels = picture.channels;
    out.type = public_type(picture.type);
    out.srgb = picture.srgb;
    // After this the argument's sample vector is in a moved-from state, so the caller must not
    // read its samples again.
    out.samples = std::move(picture.samples);
    return out;
}

image::Picture to_internal(const Picture& picture)
{
    image::Picture out;
    out.width = picture.width;
    out.height = picture.height;
    out.channels = picture.channels;
    out.type = internal_type(picture.type);
    out.srgb = picture.srgb;
    // A real copy of the vector: the public picture keeps its samples, at the cost of one full
    // buffer.
    out.samples = picture.samples;
    return out;
}

// Only the view's type-free fields are carried over; out.type is left at whatever image::Picture
// starts with.
image::Picture copy_view(const PictureView& pixels)
{
    image::Picture out;
    out.width = pixels.width;
    out.height = pixels.height;
    out.channels = pixels.channels;
    out.srgb = pixels.srgb;
    out.samples.resize(out.size_bytes());
    const size_t row = out.row_bytes();
    for (uint32_t y = 0; y < pixels.height; ++y) {
        // Each destination row starts row bytes after the last, while each source row starts
        // stride() bytes after the last. With 12-byte rows and a stride of 16, row y is read from
        // offset 16*y and written at 12*y, which drops the 4 padding bytes.
        std::memcpy(&out.samples[y * row], pixels.data + y * pixels.stride(), row);
    }
    return out;
}

std::string view_problem(const PictureView& pixels)
{
    // The null check comes first, so none of the later checks report on a view with no data.
    if (pixels.data == nullptr) {
        return "the pixels are missing";
    }
    if (pixels.width == 0 || pixels.height == 0) {
        return "the picture is empty (" + sides(pixels.width, pixels.height) + ")";
    }
    if (pixels.channels < 1 || pixels.channels > 4) {
        return "pictures have 1 to 4 channels, not " + std::to_string(pixels.channels);
    }
    // Widening to size_t before multiplying keeps width*channels from wrapping in 32 bits. A
    // 100-pixel, 3-channel view needs a stride of at least 300.
    if (pixels.stride() < size_t{pixels.width} * pixels.channels) {
        return "rows of " + std::to_string(pixels.stride()) + " bytes are shorter than " +
               std::to_string(pixels.width) + " pixels";
    }
    return {};
}

Error compressor_error(dds_compress::Refusal refusal, uint32_t width, uint32_t height, int levels)
{
    using dds_compress::Refusal;
    switch (refusal) {
    case Refusal::kNoPixels: return error(Error::Code::invalid_argument, "the picture has no pixels");
    case Refusal::kBadBytesPerPixel:
        return error(Error::Code::invalid_argument, "the compressor takes RGB or RGBA pixels");
    case Refusal::kTooLarge:
        return error(Error::Code::too_large, "the picture is " + sides(width, height) + "; DDS textures are 1 to " +
                                                 std::to_string(dds_compress::kMaxSide) + " pixels a side");
    case Refusal::kOutOfMemory: return error(Error::Code::out_of_memory, "not enough memory to compress the picture");
    case Refusal::kNotACubeStrip:
        return error(Error::Code::not_a_cube_strip, "a cube map needs six square faces side by side; the picture is " +
                                                        sides(width, height) + ", not six times as wide as high");
    // Works out the full chain length for these sides with dds_file::level_count, so the message
    // can name both the most levels allowed and the number asked for.
    case Refusal::kTooManyLevels: {
        const int most =
            dds_file::level_count(static_cast<int32_t>(width), static_cast<int32_t>(height), /*chain=*/true);
        return error(Error::Code::too_many_levels, "a " + sides(width, height) + " picture has at most " +
                                                       std::to_string(most) + " mip-map levels, not " +
                                                       std::to_string(levels));
    }
    case Refusal::kNotPowerOfTwo:
        return error(Error::Code::unsupported, "DXTn without a chosen format needs sides that are powers of two");
    case Refusal::kChainNotInSource:
        return error(Error::Code::invalid_argument, "the picture holds no mip-map chain to the right of its top level");
    // kNone and kUnsupported both leave the switch and get the generic unsupported message below.
    case Refusal::kNone:
    case Refusal::kUnsupported: break;
    }
    return error(Error::Code::unsupported, "no DDS file can hold that combination of format and options");
}

} // namespace skarvel::detail
