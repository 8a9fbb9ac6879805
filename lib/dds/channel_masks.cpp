/*
 * Describes channel bit masks, checks that a set of masks can be decoded, and rescales a masked
 * channel to 8 bits.
 */
#include "lib/dds/channel_masks.h"

#include <bit>

namespace channel_masks {

Channel describe(uint32_t mask)
{
    Channel channel;
    channel.mask = mask;
    if (mask != 0) {
        channel.shift = std::countr_zero(mask);
        channel.bits = std::popcount(mask);
    }
    return channel;
}

bool readable(std::span<const uint32_t> masks, uint32_t pixel_bits)
{
    uint32_t seen = 0;
    for (const uint32_t mask : masks) {
        if (mask == 0)
            continue;
        const uint32_t run = mask >> std::countr_zero(mask);
        // Shifting out the trailing zeros leaves a run of ones exactly when adding 1 clears it:
        // mask 0x0F0 gives 0xF, and 0xF & 0x10 is 0.
        const bool one_run = (run & (run + 1)) == 0;
        // The test against 32 avoids shifting a 32-bit value by 32 bits or more, which is
        // undefined.
        const bool inside = pixel_bits >= 32 || (mask >> pixel_bits) == 0;
        if (!one_run || !inside || (seen & mask) != 0)
            return false;
        seen |= mask;
    }
    return seen != 0;
}

uint8_t widen(uint32_t pixel, const Channel& channel)
{
    const uint64_t value = (pixel & channel.mask) >> channel.shift;
    const uint64_t max = (uint64_t{1} << channel.bits) - 1;
    // Rounds to nearest: a 5-bit value of 16 gives (4080 + 15) / 31 = 132.
    return static_cast<uint8_t>((value * 255 + max / 2) / max);
}

} // namespace channel_masks
