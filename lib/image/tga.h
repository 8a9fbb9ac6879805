#pragma once
// Truevision TGA, read and written by our own code: image types 1, 2, 3, 9,
// 10 and 11; truecolour of 15, 16, 24 and 32 bits; colour maps of 15-, 16-,
// 24- and 32-bit entries with a first-entry offset; grey and grey+alpha;
// every origin; run-length packets that cross scan lines; the TGA 2.0 footer
// and its extension area's alpha type.

#include <cstdint>
#include <span>
#include <string>

#include "lib/image/picture.h"

namespace image::tga {

// Grey gives 1 channel, grey+alpha 2, truecolour and colour maps 3 or 4.
// The fourth byte of 32-bit pixels and map entries is alpha, as Pillow and
// ImageMagick read it, unless the extension area says "no alpha" and that
// byte is zero throughout; premultiplied alpha is undone. The top bit of a
// 16-bit pixel is alpha only where the header gives one alpha bit and no
// extension area says "no alpha"; 15- and 16-bit map entries are opaque.
ReadResult read(std::span<const uint8_t> bytes);

struct WriteOptions {
    std::string id;      // the image ID field (at most 255 bytes are kept)
    std::string author;  // extension area: author name
    std::string comment; // extension area: author comment
    // Extension area date stamp, seconds since the epoch (UTC); none when 0.
    int64_t stamp = 0;
    bool rle = true;
};

// Opaque pictures as 24-bit (8-bit grey as type 11 / 3), pictures with an
// alpha channel as 32-bit; 16-bit and float samples are brought to 8 bits.
WriteResult write(const Picture& picture, const WriteOptions& options);

} // namespace image::tga
