#pragma once
// Uncompressed pixels described by the legacy header's bit masks: RGB,
// ARGB, XRGB, luminance, luminance-alpha and alpha-only formats of 8 to 32
// bits, each channel widened to 8 bits by exact rescaling.

#include <cstdint>

#include "lib/dds/dds_pixel_format.h"

namespace mask_pixels {

// The masks describe a format we can decode: a bit count of 8, 16, 24 or
// 32, each mask one contiguous run inside the pixel, no two overlapping.
bool supported(const dds_reader::ChannelMasks& masks);

// Converts a row of `width` pixels to RGBA. Channels without a mask read
// as 0 (alpha as 255); luminance fills red, green and blue.
void decode_row(const dds_reader::ChannelMasks& masks, const uint8_t* pixels, uint32_t width, uint8_t* rgba);

// A D3D-style name from the masks, highest bits first: "A8R8G8B8", "X1R5G5B5", "L8", "A8L8".
std::string name(const dds_reader::ChannelMasks& masks);

} // namespace mask_pixels
