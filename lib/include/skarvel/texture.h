#pragma once
// libskarvel: Skarvel's texture compressor and picture readers for other
// programs. Encode and decode raw BC1-BC7 blocks from plain buffers, make
// mip-map chains, write complete DDS files with every choice the command
// line offers, and read DDS, BMP, TGA, PSD, PNG and JPEG files.
//
// Every call is independent: the library keeps no state between calls, logs
// nothing and may be called from any number of threads at once. Failures
// come back as values (skarvel/result.h).
//
// The bytes are those of skarvel-cli: encode_blocks gives exactly the top
// level that write_dds (and skarvel-cli --dds-format F --no-mips
// --no-dither) writes for the same picture, format and effort.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "skarvel/export.h"
#include "skarvel/result.h"

namespace skarvel {

// The library's version, as the project's ("1.20").
SKARVEL_API std::string_view version();

// ---------------------------------------------------------------- pictures

enum class SampleType : uint8_t { u8, u16, f32 };

// Bytes of one sample: 1, 2 or 4.
constexpr size_t sample_bytes(SampleType type)
{
    return type == SampleType::u8 ? 1 : type == SampleType::u16 ? 2 : 4;
}

// Borrowed 8-bit pixels: what the encoders take, from any buffer (a
// NumPy array, a mapped file, a Picture). Rows top first, channels
// interleaved: 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA. The view does not own
// its bytes; they must outlive the call it is passed to.
struct PictureView {
    const uint8_t* data = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 4;
    size_t row_stride = 0; // bytes from one row to the next; 0: width * channels
    bool srgb = false;

    size_t stride() const { return row_stride != 0 ? row_stride : size_t{width} * channels; }
};

// A picture the library made or a caller filled: rows top first, channels
// interleaved (1 grey, 2 grey+alpha, 3 RGB, 4 RGBA), samples in host byte
// order. 16-bit and float samples come from the readers of 16-bit PNG, PSD
// and float DDS files; float samples are linear light, 1.0 full intensity.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 4;
    SampleType type = SampleType::u8;
    bool srgb = false; // the file marks its colours as sRGB
    std::vector<uint8_t> samples;

    size_t pixel_bytes() const { return channels * sample_bytes(type); }
    size_t row_bytes() const { return size_t{width} * pixel_bytes(); }
    size_t size_bytes() const { return row_bytes() * height; }

    // The picture's 8-bit samples as a view; only for SampleType::u8.
    PictureView view() const { return {samples.data(), width, height, channels, row_bytes(), srgb}; }
};

// ---------------------------------------------------------------- raw blocks

enum class BlockFormat : uint8_t {
    bc1,  // DXT1: opaque colour, 8 bytes a block
    bc1a, // DXT1 with 3-colour blocks where a texel's alpha is below 128
    bc2,  // DXT3: explicit 4-bit alpha, 16 bytes
    bc3,  // DXT5: interpolated alpha, 16 bytes
    bc4,  // ATI1: red alone, 8 bytes
    bc5,  // ATI2: red and green, 16 bytes
    bc7,  // every BC7 mode, 16 bytes
};

// "bc1", "dxt1", "bc1a", "dxt1a", "bc2", "dxt3", "bc3", "dxt5", "bc4", "ati1",
// "bc5", "ati2", "bc7", in any letter case.
SKARVEL_API Result<BlockFormat> parse_block_format(std::string_view name);
// The first of the names above ("bc1", "bc1a", ...).
SKARVEL_API std::string_view block_format_name(BlockFormat format);
// 8 or 16.
SKARVEL_API size_t block_bytes(BlockFormat format);
// Bytes of a width x height surface: whole 4x4 blocks, partial ones at the
// right and bottom edges counted whole.
SKARVEL_API size_t encoded_size(BlockFormat format, uint32_t width, uint32_t height);

// How hard the block encoders search: fast takes even steps along the
// colours' principal axis, normal (skarvel-cli's default) tries every
// ordering of the texels along it, best polishes endpoints further. For BC7
// the three are its own fast, default and best searches.
enum class Effort : uint8_t { fast, normal, best };

struct EncodeOptions {
    Effort effort = Effort::normal;
    // Worker threads for one picture; 0 takes every core. The bytes are the
    // same whatever the count.
    int threads = 0;
    // The picture's colours are sRGB. Blocks are coded the same either way;
    // a format without an sRGB form (BC4, BC5) is refused with it.
    bool srgb = false;
    // Ordered dither to 5:6:5 before coding BC1-BC3. Off by default: raw
    // blocks are usually compared with their source, which dither moves.
    bool dither = false;
};

// The blocks of `pixels` in `format`, rows of blocks top first. Any side
// from 1 to 32767; blocks across the right or bottom edge repeat the edge
// texels in their free places. Grey is spread to RGB and a missing alpha
// is opaque. Fails with invalid_argument for a view without data or with
// channels outside 1-4, too_large beyond 32767 a side.
SKARVEL_API Result<std::vector<uint8_t>> encode_blocks(const PictureView& pixels, BlockFormat format,
                                                       const EncodeOptions& options = {});

// The picture `blocks` hold, as a DDS file of that format would read:
// BC4 as grey (1 channel), others as RGB, or RGBA where some texel is not
// opaque. `blocks` must hold at least encoded_size(format, width, height)
// bytes (unreadable otherwise); bytes beyond are ignored.
SKARVEL_API Result<Picture> decode_blocks(std::span<const uint8_t> blocks, BlockFormat format, uint32_t width,
                                          uint32_t height);

// ---------------------------------------------------------------- mip-map chains

// How each level is made from the one above: box is the 2x2 mean; the
// others weigh a wider neighbourhood and keep more detail: triangle (tent),
// Kaiser-windowed sinc, Lanczos (radius 3), Mitchell-Netravali.
enum class MipFilter : uint8_t { box, triangle, kaiser, lanczos, mitchell };

// "box", "triangle", "kaiser", "lanczos", "mitchell", any letter case.
SKARVEL_API Result<MipFilter> parse_mip_filter(std::string_view name);

struct MipOptions {
    // Levels wanted, the top one included; 0 the full chain down to 1x1.
    int levels = 0;
    MipFilter filter = MipFilter::box;
    // Colours are sRGB: levels are averaged in linear light.
    bool srgb = false;
    // Colours are tangent-space normals: every level is renormalised.
    bool normal_map = false;
    // Alpha below 127 becomes 0, the rest 255, on every level.
    bool alpha_threshold = false;
    // Alpha reference 0-255: each level's alpha is scaled so the share of
    // texels above it stays that of the top level.
    std::optional<int> keep_coverage;
    int threads = 0;
};

// The levels write_dds would encode for the same options, before block
// coding: the top level first (the picture itself, after any alpha
// effect), each next one max(1, side / 2) each way. Levels are 8-bit with
// the picture's channel count; deeper samples are rounded to 8 bits first.
SKARVEL_API Result<std::vector<Picture>> make_mip_chain(const Picture& picture, const MipOptions& options = {});

// ---------------------------------------------------------------- DDS files

// Every surface format write_dds writes. automatic is the desktop
// program's choice: DXT3 (BC2) with a full chain where both sides are
// powers of two from 16, else A8R8G8B8 without one.
enum class SurfaceFormat : uint8_t {
    automatic,
    bc1,
    bc1a,
    bc2,
    bc3,
    bc4,
    bc5,
    bc7,
    a8r8g8b8,
    r8g8b8a8,
    r8g8b8,
    a4r4g4b4,
    a1r5g5b5,
    x1r5g5b5,
    r5g6b5,
};

// The surface format of a block format.
constexpr SurfaceFormat surface_format(BlockFormat format)
{
    return static_cast<SurfaceFormat>(static_cast<uint8_t>(format) + 1);
}

// The name skarvel-cli's --dds-format takes ("dxt1", "bc7", "a8r8g8b8", ...);
// "automatic" for automatic.
SKARVEL_API std::string_view surface_format_name(SurfaceFormat format);

struct DdsWriteOptions {
    SurfaceFormat format = SurfaceFormat::automatic;
    Effort effort = Effort::normal;
    int threads = 0;
    // Levels, the top one included: 0 the full chain (for automatic: where
    // the sides are powers of two), 1 the top level only.
    int mip_levels = 0;
    MipFilter filter = MipFilter::box;
    // The _SRGB DXGI format (so a DX10 header) and levels averaged in linear light.
    bool srgb = false;
    // The DX10 header even where a legacy pixel format would do (BC7 has it always).
    bool dx10 = false;
    bool normal_map = false;
    bool alpha_threshold = false;
    std::optional<int> keep_coverage;
    // Six square faces side by side across the width (+X -X +Y -Y +Z -Z).
    bool cube = false;
    // Ordered dither before 5:6:5 and the other reduced formats, as
    // skarvel-cli does unless given --no-dither.
    bool dither = true;
};

// Sets format, srgb and dx10 from a name as skarvel-cli's --dds-format
// takes it: ours ("dxt5", "bc7", "r5g6b5", ...) or DXGI's ("BC3_UNORM",
// "BC7_UNORM_SRGB", "B8G8R8A8_UNORM"), any case. `options` are left as they
// were when the name is unknown.
SKARVEL_API Result<void> choose_format(DdsWriteOptions& options, std::string_view name);

// A complete DDS file, byte for byte what skarvel-cli -t dds writes with
// the same options. Deeper samples are rounded to 8 bits and grey spread to
// RGB. Fails with invalid_argument for options that contradict each other
// (keep_coverage outside 0-255, alpha effects on a format without alpha, a
// normal map in BC4, sRGB or DX10 for a format with no such form), and with
// too_large, not_a_cube_strip or too_many_levels for pictures that cannot
// be written so.
SKARVEL_API Result<std::vector<uint8_t>> write_dds(const Picture& picture, const DdsWriteOptions& options = {});
SKARVEL_API Result<std::vector<uint8_t>> write_dds(const PictureView& pixels, const DdsWriteOptions& options = {});

// Where write_dds streams a file: called with the file's bytes in order, a
// header or a level (or a piece of a large one) at a time. Returns false to
// stop: nothing more is sent and write_dds fails with io.
using ByteSink = std::function<bool(std::span<const uint8_t> bytes)>;

// write_dds through `sink`, so that no whole file is held in memory. Every
// check and every failure but the sink's own comes before the first byte is
// sent.
SKARVEL_API Result<void> write_dds(const PictureView& pixels, const DdsWriteOptions& options, const ByteSink& sink);

// write_dds into a file. The file appears whole or not at all: the bytes go
// to a temporary file in the same folder, which replaces `path` only once
// complete; on failure an earlier file of that name is left as it was.
SKARVEL_API Result<void> write_dds_file(const Picture& picture, const std::filesystem::path& path,
                                        const DdsWriteOptions& options = {});

// ---------------------------------------------------------------- reading

enum class FileType : uint8_t { bmp, dds, jpeg, png, psd, tga };

SKARVEL_API std::string_view file_type_name(FileType type); // "BMP", "DDS", ...

// How a file holds its picture when it holds several; the first face or
// slice is the one read.
enum class Layout : uint8_t { single, cube_map, array, volume };

// What a file says about itself beyond its pixels.
struct ImageFacts {
    FileType type = FileType::png;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0; // of the picture read
    SampleType sample_type = SampleType::u8;
    bool srgb = false;
    uint32_t bits_per_pixel = 0;  // as stored (4 for BC1, 8 for a palette, 16 for 5:6:5)
    uint32_t palette_colours = 0; // entries of the file's colour map; 0 without one
    uint32_t mip_levels = 1;      // levels in the file, the top one included
    Layout layout = Layout::single;
    bool alpha_in_file = false; // the file stores an alpha channel, used or not
    // DDS only: the surface format as texture tools name it ("DXT1",
    // "BC7_UNORM_SRGB", "A8R8G8B8") and whether the DX10 header is there.
    std::string surface_format;
    bool dx10_header = false;
};

struct Image {
    Picture picture;
    ImageFacts facts;
};

// The file's type comes from its first bytes; TGA, which has none of its
// own, from the extension ".tga" (a path) or as the last guess (bytes).
// Failures: io (missing or unreadable file), unreadable (not one of the six
// types, damaged or cut short), too_large.
SKARVEL_API Result<Image> load_image(const std::filesystem::path& path);
SKARVEL_API Result<Image> load_image(std::span<const uint8_t> bytes);
SKARVEL_API Result<Picture> read_image(const std::filesystem::path& path);
SKARVEL_API Result<Picture> read_image(std::span<const uint8_t> bytes);
// The facts alone. The picture is decoded all the same: the readers check
// the pixels as they go, and a file whose pixels are damaged is unreadable.
SKARVEL_API Result<ImageFacts> image_info(const std::filesystem::path& path);
SKARVEL_API Result<ImageFacts> image_info(std::span<const uint8_t> bytes);

} // namespace skarvel
