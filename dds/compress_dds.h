#pragma once
// The texture compressor: raw 24- or 32-bit pixels in, a complete DDS file
// out through a byte sink (DXT3 or A8R8G8B8, with or without a mip-map chain).

#include <cstdint>
#include <functional>

#pragma pack(push, 1)
struct DdsProfile {
    int16_t nMipMode;   // 30 generate a chain, 31 chain from the source, 32 top level only
    int16_t nMipFilter; // 34..37 other filters; anything else the 2x2 box filter
    uint8_t bAlphaThreshold;
    uint8_t bRenormalise;
    uint8_t bFadeTwoChannels;
    uint8_t bClearBorderAlpha;
    uint8_t bPaintBorder;
    uint8_t rgbBorder[4]; // blue, green, red, unused
    uint8_t bFadeLevels;
    uint8_t bFadeAlphaToo;
    uint8_t rgbaFade[4]; // blue, green, red, alpha
    int32_t nFadePercent;
    uint8_t bDither;
    int16_t nTextureKind;   // 80 plain 2D texture, 81 cube map
    int16_t nSurfaceFormat; // 12 DXT3, 17 A8R8G8B8 (10..19 in all)
    uint8_t bSwapRedBlue;
};
#pragma pack(pop)

constexpr int16_t kMipGenerate = 30;
constexpr int16_t kMipFromSource = 31;
constexpr int16_t kMipNone = 32;
constexpr int16_t kTexture2D = 80;
constexpr int16_t kSurfaceDxt3 = 12;
constexpr int16_t kSurfaceA8R8G8B8 = 17;

// The byte sink: count, then bytes. Returns the bytes written or -1.
using DdsSink = std::function<int(int count, const void* bytes)>;
// With a level callback the compressor writes neither magic nor header and
// hands each level to the callback instead of the sink.
using DdsLevelCallback = std::function<void(int level, int byte_count, const void* bytes)>;

constexpr int kDdsNoPixels = -1;         // pixels is null
constexpr int kDdsBadBytesPerPixel = -2; // bytes_per_pixel is neither 3 nor 4
constexpr int kDdsNotPowerOfTwo = -3;    // DXTn with a side that is not a power of two
