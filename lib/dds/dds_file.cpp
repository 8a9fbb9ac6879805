/*
 * Derives level geometry and fills the legacy DDS header and its DX10 extension from one
 * HeaderChoice. The serialise calls then write either record to bytes through
 * dds_header::write_record.
 */
#include "lib/dds/dds_file.h"

namespace dds_file {

int level_count(int32_t width, int32_t height, bool chain)
{
    if (!chain) {
        return 1;
    }
    // Counts the bits of the larger side: 256x64 gives 9 levels (256 down to 1), 1x1 gives 1, and
    // a zero side gives 0.
    uint32_t larger = static_cast<uint32_t>(width > height ? width : height);
    int bits = 0;
    while (larger != 0) {
        ++bits;
        larger >>= 1;
    }
    return bits;
}

int32_t level_side(int32_t side, int level)
{
    const int32_t reduced = side >> level;
    // The side is clamped so that it stays at 1 while the other side keeps halving; side 10 is 1
    // at level 3 and still 1 at level 5.
    return reduced < 1 ? 1 : reduced;
}

uint64_t level_bytes(const dds_format::BlockFormat& format, int32_t width, int32_t height)
{
    const uint64_t side = static_cast<uint64_t>(format.block_side);
    // Partial blocks round up, so 5x3 in 4x4 blocks of 8 bytes is 2 x 1 x 8 = 16 bytes.
    const uint64_t across = (static_cast<uint64_t>(width) + side - 1) / side;
    const uint64_t down = (static_cast<uint64_t>(height) + side - 1) / side;
    return across * down * static_cast<uint64_t>(format.block_bytes);
}

DdsHeader make_header(const HeaderChoice& choice)
{
    DdsHeader h{};
    h.dwSize = kHeaderBytes;
    h.dwFlags = dds_header::kFlagCaps | dds_header::kFlagHeight | dds_header::kFlagWidth |
                dds_header::kFlagPixelFormat | dds_header::kFlagLinearSize;
    if (choice.chain) {
        h.dwFlags |= dds_header::kFlagMipMapCount;
    }
    h.dwHeight = static_cast<uint32_t>(choice.height);
    h.dwWidth = static_cast<uint32_t>(choice.width);
    // The linear size is the top level's byte count, cut to 32 bits.
    h.dwPitchOrLinearSize = static_cast<uint32_t>(level_bytes(*choice.format, choice.width, choice.height));
    h.dwMipMapCount = choice.chain ? static_cast<uint32_t>(choice.levels) : 0;
    h.ddspf.dwSize = dds_header::kPixelFormatBytes;
    if (choice.dx10) {
        h.ddspf.dwFlags = dds_header::kPixelFourCC;
        h.ddspf.dwFourCC = dds_header::kFourCCDx10;
    } else {
        const dds_format::LegacyPixelFormat& legacy = choice.format->legacy;
        h.ddspf.dwFlags = legacy.flags;
        h.ddspf.dwFourCC = legacy.fourcc;
        h.ddspf.dwRGBBitCount = legacy.bit_count;
        h.ddspf.dwRBitMask = legacy.masks[0];
        h.ddspf.dwGBitMask = legacy.masks[1];
        h.ddspf.dwBBitMask = legacy.masks[2];
        h.ddspf.dwABitMask = legacy.masks[3];
    }
    h.dwCaps = dds_header::kCapsTexture;
    if (choice.chain) {
        h.dwCaps |= dds_header::kCapsComplex | dds_header::kCapsMipMap;
    }
    if (choice.cube) {
        h.dwCaps |= dds_header::kCapsComplex;
        // Every face bit is set, so all six faces are declared present.
        h.dwCaps2 = dds_header::kCaps2CubeMap | dds_header::kCaps2AllFaces;
    }
    return h;
}

DdsHeaderDx10 make_dx10_header(const HeaderChoice& choice)
{
    DdsHeaderDx10 h{};
    h.dxgiFormat = choice.srgb ? choice.format->dxgi_srgb : choice.format->dxgi;
    h.resourceDimension = dds_header::kDimension2D;
    h.miscFlag = choice.cube ? dds_header::kMiscTextureCube : 0;
    // A cube map is still one array element; the cube flag marks its faces.
    h.arraySize = 1;
    return h;
}

void serialise_header(const DdsHeader& header, uint8_t* out)
{
    dds_header::write_record(header, out);
}

void serialise_dx10_header(const DdsHeaderDx10& header, uint8_t* out)
{
    dds_header::write_record(header, out);
}

} // namespace dds_file
