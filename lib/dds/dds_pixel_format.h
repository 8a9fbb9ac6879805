#pragma once
// What the pixels of a DDS file are, from either header: the encoding that
// decodes them, how the file's convention differs from the plain format,
// and the names a texture artist knows the format by.

#include <cstdint>
#include <string>

#include "lib/dds/dds_reader_error.h"

namespace dds_reader {

enum class Encoding : uint8_t { BC1, BC2, BC3, BC4, BC5, BC6H, BC7, Masks, Dxgi };

// Conventions of older tools layered over a block format.
enum class Fixup : uint8_t {
    None,
    Unpremultiply, // DXT2, DXT4: colour stored multiplied by alpha
    RedInAlpha,    // RXGB: red stored in the alpha block
    NormalInAlpha, // DXT5nm (the normal-map flag): x in alpha, y in green
    SwapRedGreen,  // A2XY: BC5 with its two blocks the other way round
};

// A format described by bit masks in the legacy header.
struct ChannelMasks {
    uint32_t bit_count = 0; // 8, 16, 24 or 32
    uint32_t red = 0;       // luminance for luminance formats
    uint32_t green = 0;
    uint32_t blue = 0;
    uint32_t alpha = 0;
    bool luminance = false; // the red mask is grey
    bool is_signed = false; // bump-map (du/dv) formats
};

struct PixelFormat {
    Encoding encoding = Encoding::Masks;
    Fixup fixup = Fixup::None;
    bool is_signed = false; // BC4/BC5 SNORM, BC6H SF16
    bool srgb = false;
    bool alpha = false;       // the format can hold transparency
    uint32_t block_bytes = 0; // 8 or 16 for block formats
    uint32_t pixel_bits = 0;  // for uncompressed formats
    uint32_t fourcc = 0;      // legacy FourCC, 0 if none
    uint32_t dxgi = 0;        // DXGI format number where the format has one
    ChannelMasks masks;       // Encoding::Masks
    std::string name;         // "DXT1", "BC7_UNORM_SRGB", "A8R8G8B8", ...

    bool compressed() const { return block_bytes != 0; }
};

// From the legacy header's 32-byte pixel-format record.
Error pixel_format_from_legacy(const uint8_t record[32], PixelFormat& format);
Error pixel_format_from_dxgi(uint32_t dxgi, PixelFormat& format);

// Bytes of a width x height surface in this format.
uint64_t surface_bytes(const PixelFormat& format, uint32_t width, uint32_t height);

} // namespace dds_reader
