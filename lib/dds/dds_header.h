#pragma once
// The DDS file's header, in the one form the writer fills in and the reader
// takes apart: the magic, the 124-byte header with its 32-byte pixel-format
// record, the 20-byte DX10 extension and the flags their fields hold. On
// disk every field is a little-endian 32-bit word, whatever the host.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dds_header {

constexpr uint8_t kMagic[4] = {'D', 'D', 'S', ' '};
constexpr size_t kMagicBytes = sizeof kMagic;
constexpr size_t kHeaderBytes = 124;
constexpr size_t kPixelFormatBytes = 32;
constexpr size_t kDx10Bytes = 20;

#pragma pack(push, 1)
struct DdsPixelFormat {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwFourCC;
    uint32_t dwRGBBitCount;
    uint32_t dwRBitMask;
    uint32_t dwGBitMask;
    uint32_t dwBBitMask;
    uint32_t dwABitMask;
};

struct DdsHeader {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwHeight;
    uint32_t dwWidth;
    uint32_t dwPitchOrLinearSize;
    uint32_t dwDepth;
    uint32_t dwMipMapCount;
    uint32_t dwReserved1[11];
    DdsPixelFormat ddspf;
    uint32_t dwCaps;
    uint32_t dwCaps2;
    uint32_t dwCaps3;
    uint32_t dwCaps4;
    uint32_t dwReserved2;
};

struct DdsHeaderDx10 {
    uint32_t dxgiFormat;
    uint32_t resourceDimension;
    uint32_t miscFlag;
    uint32_t arraySize;
    uint32_t miscFlags2;
};
#pragma pack(pop)
static_assert(sizeof(DdsPixelFormat) == kPixelFormatBytes, "the pixel format is 32 bytes on disk");
static_assert(sizeof(DdsHeader) == kHeaderBytes, "the DDS header is 124 bytes on disk");
static_assert(sizeof(DdsHeaderDx10) == kDx10Bytes, "the DX10 extension is 20 bytes on disk");
// Where the pixel-format record starts in the file, after the magic.
constexpr size_t kPixelFormatOffset = kMagicBytes + offsetof(DdsHeader, ddspf);

// The header's flags: which fields hold something.
constexpr uint32_t kFlagCaps = 0x1;
constexpr uint32_t kFlagHeight = 0x2;
constexpr uint32_t kFlagWidth = 0x4;
constexpr uint32_t kFlagPixelFormat = 0x1000;
constexpr uint32_t kFlagMipMapCount = 0x20000;
constexpr uint32_t kFlagLinearSize = 0x80000;
constexpr uint32_t kFlagDepth = 0x800000;

// The pixel format's flags.
constexpr uint32_t kPixelAlpha = 0x1;
constexpr uint32_t kPixelAlphaOnly = 0x2;
constexpr uint32_t kPixelFourCC = 0x4;
constexpr uint32_t kPixelPaletteIndexed8 = 0x20;
constexpr uint32_t kPixelRgb = 0x40;
constexpr uint32_t kPixelLuminance = 0x20000;
constexpr uint32_t kPixelBumpDuDv = 0x80000;
// Set by NVIDIA's tools on DXT5 normal maps stored with x in alpha.
constexpr uint32_t kPixelNormalMap = 0x80000000u;

// Capabilities.
constexpr uint32_t kCapsComplex = 0x8;
constexpr uint32_t kCapsTexture = 0x1000;
constexpr uint32_t kCapsMipMap = 0x400000;
constexpr uint32_t kCaps2CubeMap = 0x200;
constexpr uint32_t kCaps2AllFaces = 0xfc00; // +X -X +Y -Y +Z -Z
constexpr uint32_t kCaps2Volume = 0x200000;

// The DX10 extension's resource dimensions and flags.
constexpr uint32_t kDimension1D = 2;
constexpr uint32_t kDimension2D = 3;
constexpr uint32_t kDimension3D = 4;
constexpr uint32_t kMiscTextureCube = 0x4;

constexpr uint32_t fourcc(const char (&text)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24);
}
// The pixel format's FourCC that says a DX10 extension follows the header.
constexpr uint32_t kFourCCDx10 = fourcc("DX10");

inline uint32_t read_u32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// A record of 32-bit words to and from its bytes on disk; the caller owns
// sizeof(Record) bytes at `bytes`.
template <typename Record>
void write_record(const Record& record, uint8_t* bytes)
{
    uint32_t words[sizeof(Record) / 4];
    static_assert(sizeof words == sizeof(Record), "every field is a 32-bit word");
    std::memcpy(words, &record, sizeof words);
    for (uint32_t word : words) {
        for (int i = 0; i < 4; ++i) {
            *bytes++ = static_cast<uint8_t>(word >> (8 * i));
        }
    }
}

template <typename Record>
Record read_record(const uint8_t* bytes)
{
    uint32_t words[sizeof(Record) / 4];
    static_assert(sizeof words == sizeof(Record), "every field is a 32-bit word");
    for (uint32_t& word : words) {
        word = read_u32(bytes);
        bytes += 4;
    }
    Record record;
    std::memcpy(&record, words, sizeof record);
    return record;
}

} // namespace dds_header
