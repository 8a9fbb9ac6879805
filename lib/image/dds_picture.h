#pragma once
// DDS files as pictures: the top level of the first face or slice, by the
// DDS reader. BC4, R8 and luminance textures come as grey; the mip-map
// count, layout and sRGB flag travel as facts.

#include <cstdint>
#include <span>
#include <string>

#include "lib/image/picture.h"

namespace image::dds {

bool looks_like(std::span<const uint8_t> bytes);

ReadResult read(std::span<const uint8_t> bytes);

} // namespace image::dds
