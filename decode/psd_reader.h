#pragma once
// Reads the merged picture that Photoshop stores after the layers of every
// PSD file, which DevIL 1.7.8 refuses when the file has layers or 16 bits a
// channel and reads wrongly in greyscale and CMYK. Colour modes bitmap,
// greyscale, duotone (as greyscale), indexed, RGB and CMYK; 1, 8, 16 and 32
// bits a channel (16-bit files stay 16-bit); raw or PackBits rows. A fourth RGB channel (second grey
// one) is alpha, as Pillow reads it; CMYK becomes RGB by the plain ink
// formula, as Pillow and ImageMagick convert it. Every length is checked
// against the buffer before use.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace psd_reader {

enum class Error : uint8_t {
    None,
    NotPsd,                 // no "8BPS" version 1 signature
    TruncatedHeader,        // the file ends inside a header section
    ZeroSize,               // width, height or channels of zero
    TooLarge,               // beyond 65536 a side or 256 megapixels
    UnsupportedMode,        // Lab, multichannel, or a depth the mode does not have
    UnsupportedCompression, // ZIP-compressed merged picture
    TruncatedPixels,        // the merged picture runs past the end of the file
};

const char* error_text(Error error);

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    bool alpha = false;
    // 16-bit files keep their precision: rgba then holds 16-bit samples
    // (host byte order), two bytes each.
    uint32_t bits = 8;
    std::vector<uint8_t> rgba; // top row first
};

// The file starts with a PSD header of a mode and depth this reader takes.
bool handles(const uint8_t* bytes, size_t size);

Error read(const uint8_t* bytes, size_t size, Picture& picture);

} // namespace psd_reader
