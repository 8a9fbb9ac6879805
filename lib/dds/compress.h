#pragma once
// The texture compressor: raw 24- or 32-bit pixels in, a complete DDS file
// out, in any surface format of the formats table, with or without a
// mip-map chain, as a plain texture or a cube map.

#include <cstdint>
#include <functional>
#include <span>

#include "lib/dds/dds_options.h"

namespace dds_compress {

enum class MipMode : uint8_t {
    kGenerate,   // a full chain made from the top level
    kFromSource, // the top level, then its chain, left to right in the source
    kNone,       // the top level only
    kUnknown,    // none the compressor knows: refused as unsupported
};

enum class TextureKind : uint8_t { kPlain, kCube, kUnknown };

// What the compressor is asked beyond DdsOptions: the surface and chain, and
// the effects a level may get. The desktop program fills these from its
// options record; DdsOptions override them where they make a choice.
struct Request {
    DdsFormat surface = DdsFormat::kA8R8G8B8; // kUnchosen: none the compressor knows (refused)
    MipMode mip_mode = MipMode::kNone;
    DdsMipFilter filter = DdsMipFilter::kBox;
    TextureKind kind = TextureKind::kPlain;
    bool dither = false;        // to the surface format's precision
    bool swap_red_blue = false; // the pixels are red first
    bool renormalise = false;   // colours are unit vectors
    bool alpha_threshold = false;
    bool clear_border_alpha = false;
    bool paint_border = false;
    uint8_t border[3] = {}; // blue, green, red
    bool fade_levels = false;
    bool fade_two_channels = false;
    bool fade_alpha_too = false;
    uint8_t fade_colour[4] = {}; // blue, green, red, alpha
    int32_t fade_percent = 0;
};

// Why nothing was written, in the order the checks are made.
enum class Refusal : uint8_t {
    kNone,
    kNoPixels,         // pixels is null
    kBadBytesPerPixel, // neither 3 nor 4
    kNotPowerOfTwo,    // a DXTn surface of the request alone with a side that is not a power of two
    kTooLarge,         // a side outside 1..kMaxSide
    // A surface format, mip mode or texture kind the compressor does not
    // know, or a combination no DDS file can hold (sRGB or the DX10 header
    // for a format DXGI has no name for, a chain from the source of a cube map).
    kUnsupported,
    kOutOfMemory,      // every buffer is taken before the first byte is handed on
    kNotACubeStrip,    // a cube map whose source is not six square faces side by side
    kTooManyLevels,    // more levels asked for than the chain of that size has
    kChainNotInSource, // MipMode::kFromSource without a full chain right of the top level
};

// Sides outside 1..kMaxSide are refused: the DDS header and every size the
// compressor derives from a side stay within their integer types that way.
constexpr int32_t kMaxSide = 32767;

// The whole file's bytes in order, or each level's bytes with its index in
// the chain (a cube map's faces one after another).
using FileSink = std::function<void(std::span<const uint8_t> bytes)>;
using LevelSink = std::function<void(int level, std::span<const uint8_t> bytes)>;

// Writes a complete DDS file (magic, 124-byte header, every level) into
// `file`, or, with `levels` given, hands it the levels alone. Nothing is
// handed on unless the result is kNone. `options` override the request
// where they make a choice; a format chosen there is written at any size
// (partial blocks at the edges, chains of max(1, side >> k)), while a DXTn
// surface of the request alone keeps the power-of-two rule.
Refusal compress(const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch, int bytes_per_pixel,
                 const Request& request, const DdsOptions& options, const LevelSink& levels, const FileSink& file);

} // namespace dds_compress
