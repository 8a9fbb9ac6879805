#pragma once
// The DXGI formats the reader knows: names for every one, and for the
// uncompressed ones the conversion of a row of texels to 8-bit RGBA.
// Float and 16-bit values are brought to 8 bits by clamping to [0, 1]
// (no exposure or tone curve), as Direct3D's own conversion does.

#include <cstdint>

namespace dds_reader {

enum class DxgiKind : uint8_t { BC1, BC2, BC3, BC4, BC5, BC6H, BC7, Uncompressed };

// Converts `width` texels starting at `texels` into RGBA at `rgba`.
using RowDecoder = void (*)(const uint8_t* texels, uint32_t width, uint8_t* rgba);

struct DxgiFormat {
    uint32_t id;
    const char* name; // without the DXGI_FORMAT_ prefix
    DxgiKind kind;
    bool is_signed;
    bool srgb;
    bool alpha;
    uint8_t pixel_bits;    // Uncompressed only
    RowDecoder decode_row; // Uncompressed only
};

// Null for a format we do not read.
const DxgiFormat* find_dxgi_format(uint32_t id);

} // namespace dds_reader
