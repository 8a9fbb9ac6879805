/*
 * Decodes texels of legacy mask-described pixel formats into 8-bit RGBA, and builds a name such as
 * X1R5G5B5 from the masks. supported checks the bit count and the masks; decode_row describes each
 * channel once per row, then unpacks each texel little-endian. Signed bump-map channels go through
 * the local widen, while unsigned channels and alpha use channel_masks::widen.
 */
#include "lib/dds/mask_pixels.h"

#include <algorithm>
#include <vector>

#include "lib/dds/channel_masks.h"

namespace mask_pixels {

namespace {

using channel_masks::Channel;

Channel channel(uint32_t mask)
{
    return channel_masks::describe(mask);
}

// Signed channels (the U, V, W of bump maps) map -max..max onto 0..255;
// the lowest value, one below -max, reads as -max.
uint8_t widen(uint32_t pixel, const Channel& c, bool is_signed)
{
    // A one-bit signed channel would give max 0 and a division by zero below, so it takes the
    // unsigned path.
    if (!is_signed || c.bits == 1)
        return channel_masks::widen(pixel, c);
    const uint32_t value = (pixel & c.mask) >> c.shift;
    const int64_t max = (int64_t{1} << (c.bits - 1)) - 1;
    const int64_t sign = int64_t{1} << (c.bits - 1);
    // Sign-extends the field: for 8 bits, 0x80 becomes -128 (then clamped to -127) and 0x7F
    // becomes 127.
    int64_t v = static_cast<int64_t>((value ^ sign)) - sign;
    v = std::max(v, -max);
    // Rounds to 0..255: for 8 bits, -127 maps to 0, 0 maps to 128 and 127 maps to 255.
    return static_cast<uint8_t>(((v + max) * 255 + max) / (2 * max));
}

} // namespace

bool supported(const dds_reader::ChannelMasks& masks)
{
    const uint32_t bits = masks.bit_count;
    // Only whole bytes are allowed, because decode_row steps bit_count / 8 bytes per texel.
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    const uint32_t list[4] = {masks.red, masks.green, masks.blue, masks.alpha};
    return channel_masks::readable(list, bits);
}

void decode_row(const dds_reader::ChannelMasks& masks, const uint8_t* pixels, uint32_t width, uint8_t* rgba)
{
    const Channel red = channel(masks.red);
    const Channel green = channel(masks.green);
    const Channel blue = channel(masks.blue);
    const Channel alpha = channel(masks.alpha);
    const uint32_t bytes = masks.bit_count / 8;
    const bool is_signed = masks.is_signed;
    // A channel the format lacks is zero: on the signed scale of bump maps
    // that is the middle of 0..255.
    const uint8_t absent = is_signed ? 128 : 0;
    for (uint32_t x = 0; x < width; ++x, pixels += bytes, rgba += 4) {
        uint32_t pixel = 0;
        for (uint32_t b = 0; b < bytes; ++b)
            pixel |= static_cast<uint32_t>(pixels[b]) << (8 * b);
        const uint8_t r = red.mask ? widen(pixel, red, is_signed) : absent;
        // A luminance format carries its one channel in the red mask and copies it to all three
        // colours, ignoring green and blue.
        if (masks.luminance) {
            rgba[0] = rgba[1] = rgba[2] = r;
        } else {
            rgba[0] = r;
            rgba[1] = green.mask ? widen(pixel, green, is_signed) : absent;
            rgba[2] = blue.mask ? widen(pixel, blue, is_signed) : absent;
        }
        // Alpha is always widened unsigned, even in signed formats, and a missing alpha reads as
        // opaque 255.
        rgba[3] = alpha.mask ? widen(pixel, alpha, false) : 255;
    }
}

// For masks 0x7C00, 0x03E0, 0x001F with no alpha in 16 bits, red ends at bit 15 below the top of
// 16, which gives "X1R5G5B5".
std::string name(const dds_reader::ChannelMasks& masks)
{
    struct Named {
        char letter;
        Channel channel;
    };
    std::vector<Named> parts;
    if (masks.luminance) {
        parts.push_back({'L', channel(masks.red)});
    } else if (masks.is_signed) {
        parts.push_back({'U', channel(masks.red)});
        parts.push_back({'V', channel(masks.green)});
        parts.push_back({'W', channel(masks.blue)});
    } else {
        parts.push_back({'R', channel(masks.red)});
        parts.push_back({'G', channel(masks.green)});
        parts.push_back({'B', channel(masks.blue)});
    }
    parts.push_back({'A', channel(masks.alpha)});
    // Channels with no mask are dropped before sorting, so they print nothing.
    std::erase_if(parts, [](const Named& part) { return part.channel.mask == 0; });
    std::sort(parts.begin(), parts.end(),
              [](const Named& a, const Named& b) { return a.channel.shift > b.channel.shift; });
    std::string text;
    // Unclaimed bits above each channel print as X; unclaimed bits below the lowest channel are
    // not printed.
    int top = static_cast<int>(masks.bit_count);
    for (const Named& part : parts) {
        const int end = part.channel.shift + part.channel.bits;
        if (end < top) {
            text.push_back('X');
            text.append(std::to_string(top - end));
        }
        text.push_back(part.letter);
        text.append(std::to_string(part.channel.bits));
        top = part.channel.shift;
    }
    return text;
}

} // namespace mask_pixels
