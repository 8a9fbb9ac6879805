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
constexpr int16_t kTextureCube = 81;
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

// Sides outside 1..32767 are refused: the DDS header and every size the
// compressor derives from a side stay within their integer types that way.
// Checked after the three checks above, so that a DXTn request with a side of
// 0 still gets kDdsNotPowerOfTwo.
constexpr int kDdsTooLarge = -4;
// A surface format other than DXT3 and A8R8G8B8, a chain taken from the
// source (31), or a cube map: this compressor writes none of them.
constexpr int kDdsUnsupported = -5;
// The working buffers could not be had. Every buffer is taken before the
// first byte reaches the sink, so nothing is written in this case either.
constexpr int kDdsOutOfMemory = -6;

constexpr int32_t kDdsMaxSide = 32767;

// How hard the DXT colour encoder works. kDdsQuality searches every
// ordering of the texels along the principal axis into four runs, then
// refines the best by least squares, rounding endpoints to 5:6:5 by least
// error; kDdsFast starts from even steps along the principal axis and
// refines twice the same way. Both keep a first colour greater than the
// second (4-colour mode) and take single colours from tables.
enum class DdsEncodeMode : uint8_t { kDdsQuality, kDdsFast };

struct DdsOptions {
    DdsEncodeMode mode = DdsEncodeMode::kDdsQuality;
    // Worker threads for one image; 0 takes every core. The file is the
    // same, byte for byte, whatever the count.
    int threads = 0;
};

// Writes a complete DDS file (magic, 124-byte header, every level) through
// `sink`, or, with a `level_callback`, hands it the levels alone.
// Results: 0 written; kDdsNoPixels, kDdsBadBytesPerPixel, kDdsNotPowerOfTwo,
// kDdsTooLarge, kDdsUnsupported, kDdsOutOfMemory (checked in this order) with
// nothing written. Of the profile, the compressor reads nMipMode (30 or 32),
// nTextureKind (80), nSurfaceFormat (12 or 17), bDither and bSwapRedBlue;
// every mip filter is the 2x2 box filter, and the threshold, renormalise,
// border and fade fields, which the program leaves clear, are not applied.
// A level whose byte count does not fit an int (only A8R8G8B8 beyond
// 23170 x 23170) reaches the sink or the callback in consecutive pieces.
int compress_dds(const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch, const DdsProfile& profile,
                 int bytes_per_pixel, const DdsLevelCallback& level_callback, const DdsSink& sink,
                 const DdsOptions& options = {});
