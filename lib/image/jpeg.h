#pragma once
// JPEG through libjpeg-turbo: baseline and progressive, greyscale, RGB,
// CMYK and YCCK (the inks turned to RGB by the plain formula Pillow and
// ImageMagick use, with Adobe's inverted storage undone).

#include <cstdint>
#include <span>
#include <string>

#include "lib/image/picture.h"

namespace image::jpeg {

bool looks_like(std::span<const uint8_t> bytes);

ReadResult read(std::span<const uint8_t> bytes);

struct WriteOptions {
    int quality = 99; // libjpeg quality, 1 to 100
};

// Grey pictures as greyscale JPEG, others as YCbCr; alpha is dropped.
WriteResult write(const Picture& picture, const WriteOptions& options);

} // namespace image::jpeg
