#pragma once
// Photoshop files: the merged picture read (every mode but Lab and
// multichannel, 1 to 32 bits), and flat RGB or RGBA files written, 8 or 16
// bits a channel, PackBits-compressed.

#include <cstdint>
#include <span>
#include <string>

#include "image/picture.h"

namespace image::psd {

bool looks_like(std::span<const uint8_t> bytes);

ReadResult read(std::span<const uint8_t> bytes);

WriteResult write(const Picture& picture);

} // namespace image::psd
