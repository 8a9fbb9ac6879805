// The uncompressed formats: each texel packed into 16, 24 or 32 bits by the
// masks of its legacy pixel format. Bits no mask claims are set, so that
// X1R5G5B5 reads as opaque in a reader that takes it for A1R5G5B5.
#include <bit>

#include "lib/dds/block_format.h"
#include "lib/dds/dds_header.h"
#include "lib/dds/dxgi_formats.h"

namespace dds_format {
namespace {

// The flags for formats with an alpha mask; the formats without one carry kPixelRgb alone.
constexpr uint32_t kRgbAlpha = dds_header::kPixelRgb | dds_header::kPixelAlpha;

// Masks are in red, green, blue, alpha order, which is how pack_row reads masks[0..3]. Blue sits
// in the lowest byte, and words are written low byte first, so the file's bytes run B, G, R, A.
constexpr LegacyPixelFormat kA8R8G8B8Pixels{kRgbAlpha, 0, 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}};
// The same masks with red and blue swapped, so the bytes run R, G, B, A.
constexpr LegacyPixelFormat kR8G8B8A8Pixels{kRgbAlpha, 0, 32, {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}};
// There is no alpha mask, so alpha is dropped; the three masks claim all 24 bits, so no unclaimed
// bit is set.
constexpr LegacyPixelFormat kR8G8B8Pixels{dds_header::kPixelRgb, 0, 24, {0xFF0000, 0x00FF00, 0x0000FF, 0}};
constexpr LegacyPixelFormat kA4R4G4B4Pixels{kRgbAlpha, 0, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}};
constexpr LegacyPixelFormat kA1R5G5B5Pixels{kRgbAlpha, 0, 16, {0x7C00, 0x03E0, 0x001F, 0x8000}};
// Bit 15 is claimed by no mask, so pack_row sets 0x8000 in every texel.
constexpr LegacyPixelFormat kX1R5G5B5Pixels{dds_header::kPixelRgb, 0, 16, {0x7C00, 0x03E0, 0x001F, 0}};
constexpr LegacyPixelFormat kR5G6B5Pixels{dds_header::kPixelRgb, 0, 16, {0xF800, 0x07E0, 0x001F, 0}};

// Scales an 8-bit value to the mask's width with rounding and shifts it into place; a zero mask
// contributes nothing. For example, 200 into 0x07E0: top is 63, (200*63 + 127) / 255 = 49, and 49
// << 5 = 0x620.
uint32_t pack_channel(uint8_t value, uint32_t mask)
{
    if (mask == 0) {
        return 0;
    }
    // The mask is treated as one contiguous run of bits: its width comes from popcount and its
    // position from countr_zero, which holds for every mask in this file.
    const int bits = std::popcount(mask);
    const uint32_t top = (1u << bits) - 1;
    // A dithered byte lies on a level already, and comes back to it here.
    const uint32_t level = (value * top + 127) / 255;
    return level << std::countr_zero(mask);
}

// Each instantiation is bound to one pixel format, so kBytes, kAll and kUnclaimed are compile-time
// constants. Only rows[0] is read, because these formats use 1x1 blocks: one input row gives one
// output row, and the row count and params go unused.
template <const LegacyPixelFormat& kPixels>
void pack_row(const uint8_t* const* rows, int, int32_t width, const EncodeParams&, uint8_t* out)
{
    constexpr int kBytes = static_cast<int>(kPixels.bit_count / 8);
    // Shifting 1u by 32 is undefined, so 32-bit formats take all ones directly; 16 bits give
    // 0xFFFF and 24 bits give 0xFFFFFF.
    constexpr uint32_t kAll = kPixels.bit_count == 32 ? 0xFFFFFFFFu : (1u << kPixels.bit_count) - 1;
    // For X1R5G5B5 this is 0xFFFF & ~0x7FFF = 0x8000; for formats whose masks cover every bit it
    // is 0.
    constexpr uint32_t kUnclaimed = kAll & ~(kPixels.masks[0] | kPixels.masks[1] | kPixels.masks[2] | kPixels.masks[3]);
    const uint8_t* texel = rows[0];
    for (int32_t x = 0; x < width; ++x, texel += 4) {
        // texel[2] goes to the red mask and texel[0] to the blue mask, because the compressor's
        // texels are blue first.
        const uint32_t word = pack_channel(texel[2], kPixels.masks[0]) | pack_channel(texel[1], kPixels.masks[1]) |
                              pack_channel(texel[0], kPixels.masks[2]) | pack_channel(texel[3], kPixels.masks[3]) |
                              kUnclaimed;
        // Writes the low kBytes bytes of the word, lowest first, so a 24-bit format takes three
        // bytes and the top byte is dropped.
        for (int b = 0; b < kBytes; ++b) {
            *out++ = static_cast<uint8_t>(word >> (8 * b));
        }
    }
}

} // namespace

// In the DXGI name B8G8R8A8 the channels run from the lowest byte up, matching the legacy A8R8G8B8
// masks, which run from the top bit down.
extern const BlockFormat kA8R8G8B8Format = {DdsFormat::kA8R8G8B8,
                                            "a8r8g8b8",
                                            "B8G8R8A8",
                                            1,
                                            4,
                                            kA8R8G8B8Pixels,
                                            dxgi::kB8G8R8A8Unorm,
                                            dxgi::kB8G8R8A8UnormSrgb,
                                            {},
                                            true,
                                            pack_row<kA8R8G8B8Pixels>};
extern const BlockFormat kR8G8B8A8Format = {DdsFormat::kR8G8B8A8,
                                            "r8g8b8a8",
                                            "R8G8B8A8",
                                            1,
                                            4,
                                            kR8G8B8A8Pixels,
                                            dxgi::kR8G8B8A8Unorm,
                                            dxgi::kR8G8B8A8UnormSrgb,
                                            {},
                                            true,
                                            pack_row<kR8G8B8A8Pixels>};
// There is no DXGI number and the DXGI name is empty, so format_from_name finds this format only
// by our name. The same holds for X1R5G5B5.
extern const BlockFormat kR8G8B8Format = {DdsFormat::kR8G8B8,     "r8g8b8", "", 1, 3, kR8G8B8Pixels, 0, 0, {}, false,
                                          pack_row<kR8G8B8Pixels>};
// There is no sRGB twin (0), unlike the 8-bit-per-channel formats above.
extern const BlockFormat kA4R4G4B4Format = {DdsFormat::kA4R4G4B4,
                                            "a4r4g4b4",
                                            "B4G4R4A4",
                                            1,
                                            2,
                                            kA4R4G4B4Pixels,
                                            dxgi::kB4G4R4A4Unorm,
                                            0,
                                            {{4, 4, 4, 4}},
                                            true,
                                            pack_row<kA4R4G4B4Pixels>};
extern const BlockFormat kA1R5G5B5Format = {DdsFormat::kA1R5G5B5,
                                            "a1r5g5b5",
                                            "B5G5R5A1",
                                            1,
                                            2,
                                            kA1R5G5B5Pixels,
                                            dxgi::kB5G5R5A1Unorm,
                                            0,
                                            {{5, 5, 5, 1}},
                                            true,
                                            pack_row<kA1R5G5B5Pixels>};
extern const BlockFormat kX1R5G5B5Format = {
    DdsFormat::kX1R5G5B5,     "x1r5g5b5", "", 1, 2, kX1R5G5B5Pixels, 0, 0, {{5, 5, 5, 8}}, false,
    pack_row<kX1R5G5B5Pixels>};
extern const BlockFormat kR5G6B5Format = {
    DdsFormat::kR5G6B5,     "r5g6b5", "B5G6R5", 1, 2, kR5G6B5Pixels, dxgi::kB5G6R5Unorm, 0, {{5, 6, 5, 8}}, false,
    pack_row<kR5G6B5Pixels>};

} // namespace dds_format
