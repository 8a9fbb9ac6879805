#pragma once
// Channels packed into a pixel word and described by bit masks, as DDS and
// BMP headers give them: where each one sits, whether a header's masks can
// be read at all, and a channel widened to 8 bits by exact rescaling.

#include <cstdint>
#include <span>

namespace channel_masks {

struct Channel {
    uint32_t mask = 0;
    int shift = 0; // the mask's lowest bit
    int bits = 0;  // the mask's width
};

Channel describe(uint32_t mask);

// Every present (non-zero) mask is one run of bits inside a pixel of
// `pixel_bits` bits, no two overlap, and at least one is present.
bool readable(std::span<const uint32_t> masks, uint32_t pixel_bits);

// The channel's value v of n bits as round(v x 255 / (2^n - 1)); the channel
// must be present.
uint8_t widen(uint32_t pixel, const Channel& channel);

} // namespace channel_masks
