#pragma once
// Block decoders of BC4 and BC5 (ATI1/ATI2), unsigned and signed, each
// channel as bc4_palette.h reads it. Signed channels map -1 to 0 and +1 to 255.

#include <cstdint>

namespace bc4_5 {

// One 8-byte interpolated channel block into 16 values written `stride`
// bytes apart. BC3's alpha block is the unsigned form.
void decode_channel(const uint8_t block[8], bool is_signed, uint8_t* out, int stride);

// BC4: red, with green and blue 0 and alpha 255 as Direct3D reads it.
void decode_bc4(const uint8_t block[8], bool is_signed, uint8_t rgba[64]);

// BC5: red from the first half, green from the second, blue 0, alpha 255.
void decode_bc5(const uint8_t block[16], bool is_signed, uint8_t rgba[64]);

} // namespace bc4_5
