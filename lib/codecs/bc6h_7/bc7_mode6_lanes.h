#pragma once
// The fast effort's first candidate for opaque blocks, mode 6, fitted for
// several blocks side by side, one per vector lane (see lane_vector.h): the
// principal axis of the colours, the extremes along it as 7-bit endpoints
// with p-bit 1 (alpha stays 255), and each texel's nearer of the two
// palette entries around its place on the line.

#include <cstdint>

#include "lib/codecs/bc6h_7/bc7_variants.h"

namespace bc7::SKARVEL_CODEC_VARIANT::mode6_lanes {

struct Fit {
    int code[2][3];    // 7-bit endpoint codes, red, green, blue; p-bits 1
    uint8_t index[16]; // texel 0's index has its top bit clear
    uint32_t error;    // exact squared error over red, green and blue
};

// How many blocks one call fits at most.
int lanes();

// Fits `count` (1 to lanes()) opaque blocks of 16 RGBA texels each.
void fit(const uint8_t* const* rgba, int count, Fit* out);

} // namespace bc7::SKARVEL_CODEC_VARIANT::mode6_lanes
