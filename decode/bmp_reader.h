#pragma once
// Reads the BMP files DevIL 1.7.8 refuses: those with the V2 to V5 info
// headers (52, 56, 108 or 124 bytes) that ImageMagick, GIMP and Windows
// tools write, uncompressed (BI_RGB), run-length encoded (RLE8, RLE4, as
// ImageMagick writes palette pictures) or described by bit masks
// (BI_BITFIELDS, BI_ALPHABITFIELDS), 1 to 32 bits a pixel, bottom-up or
// top-down. Colours and alpha follow what Pillow and ImageMagick give: the
// fourth byte of a 32-bit BI_RGB pixel is padding, an alpha mask counts only
// in the bit-field forms. Every size and offset is checked against the
// buffer before use.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bmp_reader {

enum class Error : uint8_t {
    None,
    NotBmp,                 // no "BM" signature
    TruncatedHeader,        // shorter than its headers
    OtherHeader,            // an info header DevIL reads itself (or none we know)
    ZeroSize,               // width or height of zero
    TooLarge,               // beyond 65536 a side or 256 megapixels
    UnsupportedDepth,       // a bit count other than 1, 2, 4, 8, 16, 24, 32
    UnsupportedCompression, // JPEG or PNG contents, or run-length of another depth
    BadMasks,               // bit masks that overlap, are split, or pass the pixel
    TruncatedPixels,        // the pixel rows run past the end of the file
};

const char* error_text(Error error);

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    bool alpha = false;        // the file carries an alpha channel
    std::vector<uint8_t> rgba; // top row first
};

// The file has an info header of a size this reader is for.
bool handles(const uint8_t* bytes, size_t size);

Error read(const uint8_t* bytes, size_t size, Picture& picture);

} // namespace bmp_reader
