#pragma once
// The desktop program's call of the texture compressor: its options record,
// byte sink and numbered results, over the library's compressor
// (lib/dds/compress.h), which takes the record's choices as values.

#include <cstdint>
#include <functional>

#include "lib/dds/compress.h"
#include "lib/dds/dds_options.h"

#pragma pack(push, 1)
struct DdsProfile {
    int16_t nMipMode;   // 30 generate a chain, 31 chain from the source, 32 top level only
    int16_t nMipFilter; // 34..37 other filters (kFilter...); anything else the 2x2 box filter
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
    int16_t nSurfaceFormat; // 10..19, kSurface...
    uint8_t bSwapRedBlue;
};
#pragma pack(pop)

constexpr int16_t kMipGenerate = 30;
constexpr int16_t kMipFromSource = 31;
constexpr int16_t kMipNone = 32;
constexpr int16_t kTexture2D = 80;
constexpr int16_t kTextureCube = 81;
constexpr int16_t kSurfaceDxt1 = 10;
constexpr int16_t kSurfaceDxt1a = 11;
constexpr int16_t kSurfaceDxt3 = 12;
constexpr int16_t kSurfaceDxt5 = 13;
constexpr int16_t kSurfaceA4R4G4B4 = 14;
constexpr int16_t kSurfaceA1R5G5B5 = 15;
constexpr int16_t kSurfaceR5G6B5 = 16;
constexpr int16_t kSurfaceA8R8G8B8 = 17;
constexpr int16_t kSurfaceR8G8B8 = 18;
constexpr int16_t kSurfaceX1R5G5B5 = 19;
// nMipFilter: 34 triangle, 35 Kaiser-windowed sinc, 36 Lanczos, 37
// Mitchell-Netravali (see DdsMipFilter); any other value the 2x2 box.
constexpr int16_t kFilterTriangle = 34;
constexpr int16_t kFilterKaiser = 35;
constexpr int16_t kFilterLanczos = 36;
constexpr int16_t kFilterMitchell = 37;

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
// A surface format, mip mode or texture kind the compressor does not know,
// or a combination no DDS file can hold (sRGB or the DX10 header for a
// format DXGI has no name for, a chain from the source of a cube map).
constexpr int kDdsUnsupported = -5;
// The working buffers could not be had. Every buffer is taken before the
// first byte reaches the sink, so nothing is written in this case either.
constexpr int kDdsOutOfMemory = -6;
// A cube map whose source is not six square faces side by side.
constexpr int kDdsNotACubeStrip = -7;
// More levels asked for than the chain of that size has.
constexpr int kDdsTooManyLevels = -8;
// Mip mode 31: the source holds no full chain to the right of the top level.
constexpr int kDdsChainNotInSource = -9;

constexpr int32_t kDdsMaxSide = dds_compress::kMaxSide;

// Writes a complete DDS file (magic, 124-byte header, every level) through
// `sink`, or, with a `level_callback`, hands it the levels alone.
// Results: 0 written; kDdsNoPixels, kDdsBadBytesPerPixel, kDdsNotPowerOfTwo,
// kDdsTooLarge, then kDdsUnsupported, kDdsNotACubeStrip, kDdsTooManyLevels,
// kDdsChainNotInSource, kDdsOutOfMemory, with nothing written.
// Every field of the profile is read. `options` override it where they make
// a choice; a format chosen there is written at any size (partial blocks at
// the edges, chains of max(1, side >> k)), while a DXTn format of the
// profile alone keeps the power-of-two rule (kDdsNotPowerOfTwo).
// A cube map's faces are written one after another, each with its chain;
// the level callback gets each face's levels with their index in the chain.
// A level whose byte count does not fit an int (only A8R8G8B8 beyond
// 23170 x 23170) reaches the sink or the callback in consecutive pieces.
int compress_dds(const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch, const DdsProfile& profile,
                 int bytes_per_pixel, const DdsLevelCallback& level_callback, const DdsSink& sink,
                 const DdsOptions& options = {});
