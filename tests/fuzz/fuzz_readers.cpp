// libFuzzer entry point over every reader and writer: any bytes go to the
// reader their signature names (DDS, PNG, JPEG, PSD, BMP), else to the TGA
// reader, which has no signature, as the decoding helper hands files over.
// A picture that reads is then written in every format, and the formats we
// read ourselves are read back. The sanitizers turn any read past a buffer,
// overflow or undefined shift into a finding.

#include <cstddef>
#include <cstdint>
#include <span>

#include "lib/image/bmp.h"
#include "lib/image/file_type.h"
#include "lib/image/jpeg.h"
#include "lib/image/png.h"
#include "lib/image/psd.h"
#include "lib/image/tga.h"

namespace {

// A picture that reads must be the size it says.
void check_size(const image::Picture& picture)
{
    if (picture.samples.size() != picture.size_bytes() || picture.channels < 1 || picture.channels > 4)
        __builtin_trap();
}

void check_read_back(image::FileType type, const image::WriteResult& written, const image::Picture& source)
{
    if (!written.ok())
        return;
    const image::ReadResult back = image::read_picture(type, written.bytes);
    if (!back.ok() || back.picture.width != source.width || back.picture.height != source.height)
        __builtin_trap();
    check_size(back.picture);
}

void write_every_format(const image::Picture& picture)
{
    // Large pictures would only slow the run down; their paths are the same.
    if (size_t{picture.width} * picture.height > 1u << 16)
        return;
    check_read_back(image::FileType::Bmp, image::bmp::write(picture), picture);
    check_read_back(image::FileType::Tga, image::tga::write(picture, {"id", "author", "comment", 1, true}), picture);
    check_read_back(image::FileType::Psd, image::psd::write(picture), picture);
    check_read_back(image::FileType::Png, image::png::write(picture, {"title", "author"}), picture);
    (void)image::jpeg::write(picture, {75});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    const image::FileType type = image::sniff_type(bytes).value_or(image::FileType::Tga);
    const image::ReadResult result = image::read_picture(type, bytes);
    if (!result.ok())
        return 0;
    check_size(result.picture);
    write_every_format(result.picture);
    return 0;
}
