#pragma once
// Reads DDS files of every layout and pixel format that texture tools write,
// legacy and DX10 headers alike, into 8-bit RGBA. Built to be handed any
// bytes: every size, count and offset is checked against the buffer before
// it is used, and a file that lies about itself fails with a reason.
//
// The picture of a file is the top mip level of its first face (cube maps)
// or first slice (arrays, volumes); the rest is described, not decoded.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/dds/dds_pixel_format.h"
#include "lib/dds/dds_reader_error.h"

namespace dds_reader {

enum class Layout : uint8_t { Texture2D, CubeMap, Array, Volume };

// What a texel holds, for callers that keep single-channel textures grey
// instead of taking the red-only RGBA the reader makes of them.
enum class Content : uint8_t {
    Colour,
    Grey,      // the value is in red (BC4, R8, R16, luminance)
    GreyAlpha, // the value is in red, its alpha in alpha (luminance + alpha)
};

struct Level {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    uint64_t bytes = 0; // of one face or slice (all depth slices for volumes)
};

struct Info {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;      // volume slices
    uint32_t array_size = 1; // slices of an array, or cube maps in a cube array
    uint32_t faces = 1;      // six for a full cube map, fewer when faces are missing
    Layout layout = Layout::Texture2D;
    bool dx10_header = false;
    PixelFormat format;
    Content content = Content::Colour;
    uint32_t palette_colours = 0; // 256 for palettized files, whose colours come from the palette
    std::vector<Level> levels;    // the mip chain, largest first
    uint64_t data_offset = 0;     // where the pixel data starts
    uint64_t data_bytes = 0;      // every face, slice and level the header declares
    uint64_t file_bytes = 0;
    // The header declares more data than the file holds; the first picture
    // may still be whole.
    bool data_short = false;

    // The picture is one of several faces or slices.
    bool first_of_many() const { return faces * array_size > 1 || depth > 1; }
};

struct Picture {
    Info info;
    std::vector<uint8_t> rgba; // info.width x info.height, top row first
};

// Largest side and pixel count accepted: the largest textures in use, and
// an RGBA picture that fits in memory with room for its conversion.
constexpr uint32_t kMaxSide = 65536;
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

Error read_info(const uint8_t* bytes, size_t size, Info& info);
Error read_picture(const uint8_t* bytes, size_t size, Picture& picture);

// The file starts with the DDS magic.
bool looks_like_dds(const uint8_t* bytes, size_t size);

} // namespace dds_reader
