#pragma once
// Windows and OS/2 bitmaps, read and written by our own code: every header
// (OS/2 1.x and 2.x, the 40-byte one, V2 to V5), 1, 2, 4, 8, 16, 24 and 32
// bits a pixel, RLE4 and RLE8 with deltas and early ends, bit fields of any
// width; embedded JPEG or PNG refused with a reason.

#include <cstdint>
#include <span>
#include <string>

#include "lib/image/picture.h"

namespace image::bmp {

// The file starts with the "BM" signature.
bool looks_like(std::span<const uint8_t> bytes);

ReadResult read(std::span<const uint8_t> bytes);

// 24-bit for opaque pictures, 32-bit with an alpha mask (V5 header) for
// pictures with an alpha channel.
WriteResult write(const Picture& picture);

} // namespace image::bmp
