#pragma once
// The DXGI formats we know, by number: the writer's DX10 headers name
// theirs here, and the reader knows every one in the table, with its name,
// its block or texel size and, for the uncompressed ones, the conversion of
// a row of texels to 8-bit RGBA.
// Float and 16-bit values are brought to 8 bits by clamping to [0, 1]
// (no exposure or tone curve), as Direct3D's own conversion does.

#include <cstdint>

// The numbers as they stand in a DX10 header; 0 is no DXGI format.
namespace dxgi {

constexpr uint32_t kR32G32B32A32Float = 2;
constexpr uint32_t kR32G32B32Float = 6;
constexpr uint32_t kR16G16B16A16Typeless = 9;
constexpr uint32_t kR16G16B16A16Float = 10;
constexpr uint32_t kR16G16B16A16Unorm = 11;
constexpr uint32_t kR16G16B16A16Uint = 12;
constexpr uint32_t kR16G16B16A16Snorm = 13;
constexpr uint32_t kR32G32Float = 16;
constexpr uint32_t kR10G10B10A2Typeless = 23;
constexpr uint32_t kR10G10B10A2Unorm = 24;
constexpr uint32_t kR10G10B10A2Uint = 25;
constexpr uint32_t kR11G11B10Float = 26;
constexpr uint32_t kR8G8B8A8Typeless = 27;
constexpr uint32_t kR8G8B8A8Unorm = 28;
constexpr uint32_t kR8G8B8A8UnormSrgb = 29;
constexpr uint32_t kR8G8B8A8Uint = 30;
constexpr uint32_t kR8G8B8A8Snorm = 31;
constexpr uint32_t kR16G16Float = 34;
constexpr uint32_t kR16G16Unorm = 35;
constexpr uint32_t kR16G16Snorm = 37;
constexpr uint32_t kR32Float = 41;
constexpr uint32_t kR8G8Typeless = 48;
constexpr uint32_t kR8G8Unorm = 49;
constexpr uint32_t kR8G8Uint = 50;
constexpr uint32_t kR8G8Snorm = 51;
constexpr uint32_t kR16Float = 54;
constexpr uint32_t kR16Unorm = 56;
constexpr uint32_t kR16Snorm = 58;
constexpr uint32_t kR8Typeless = 60;
constexpr uint32_t kR8Unorm = 61;
constexpr uint32_t kR8Uint = 62;
constexpr uint32_t kR8Snorm = 63;
constexpr uint32_t kA8Unorm = 65;
constexpr uint32_t kR9G9B9E5SharedExp = 67;
constexpr uint32_t kBc1Typeless = 70;
constexpr uint32_t kBc1Unorm = 71;
constexpr uint32_t kBc1UnormSrgb = 72;
constexpr uint32_t kBc2Typeless = 73;
constexpr uint32_t kBc2Unorm = 74;
constexpr uint32_t kBc2UnormSrgb = 75;
constexpr uint32_t kBc3Typeless = 76;
constexpr uint32_t kBc3Unorm = 77;
constexpr uint32_t kBc3UnormSrgb = 78;
constexpr uint32_t kBc4Typeless = 79;
constexpr uint32_t kBc4Unorm = 80;
constexpr uint32_t kBc4Snorm = 81;
constexpr uint32_t kBc5Typeless = 82;
constexpr uint32_t kBc5Unorm = 83;
constexpr uint32_t kBc5Snorm = 84;
constexpr uint32_t kB5G6R5Unorm = 85;
constexpr uint32_t kB5G5R5A1Unorm = 86;
constexpr uint32_t kB8G8R8A8Unorm = 87;
constexpr uint32_t kB8G8R8X8Unorm = 88;
constexpr uint32_t kB8G8R8A8Typeless = 90;
constexpr uint32_t kB8G8R8A8UnormSrgb = 91;
constexpr uint32_t kB8G8R8X8Typeless = 92;
constexpr uint32_t kB8G8R8X8UnormSrgb = 93;
constexpr uint32_t kBc6hTypeless = 94;
constexpr uint32_t kBc6hUf16 = 95;
constexpr uint32_t kBc6hSf16 = 96;
constexpr uint32_t kBc7Typeless = 97;
constexpr uint32_t kBc7Unorm = 98;
constexpr uint32_t kBc7UnormSrgb = 99;
constexpr uint32_t kB4G4R4A4Unorm = 115;

} // namespace dxgi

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
    uint8_t block_bytes;   // block formats: bytes per 4x4 block
    uint8_t pixel_bits;    // Uncompressed only
    uint32_t srgb_twin;    // the same format with sRGB colour; 0: none
    RowDecoder decode_row; // Uncompressed only
};

// Null for a format we do not read.
const DxgiFormat* find_dxgi_format(uint32_t id);

} // namespace dds_reader
