#pragma once
// Photoshop files: the merged picture read (every mode but Lab and
// multichannel, 1 to 32 bits); RGB files written, 8 or 16 bits a channel,
// PackBits-compressed, a picture with alpha as one transparent layer over the
// merged image (as Photoshop, ImageMagick and Pillow all read it).

#include <cstdint>
#include <span>
#include <string>

#include "lib/image/picture.h"

namespace image::psd {

bool looks_like(std::span<const uint8_t> bytes);

ReadResult read(std::span<const uint8_t> bytes);

WriteResult write(const Picture& picture);

} // namespace image::psd
