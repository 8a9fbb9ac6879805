#include "dds/dds_file.h"

#include <cstring>

namespace dds_file {
namespace {

constexpr uint32_t kFlagsCaps = 0x1;
constexpr uint32_t kFlagsHeight = 0x2;
constexpr uint32_t kFlagsWidth = 0x4;
constexpr uint32_t kFlagsPixelFormat = 0x1000;
constexpr uint32_t kFlagsMipMapCount = 0x20000;
constexpr uint32_t kFlagsLinearSize = 0x80000;
constexpr uint32_t kCapsComplex = 0x8;
constexpr uint32_t kCapsTexture = 0x1000;
constexpr uint32_t kCapsMipMap = 0x400000;
constexpr uint32_t kCaps2CubeAllFaces = 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x4000 | 0x8000;
constexpr uint32_t kResourceTexture2D = 3;
constexpr uint32_t kMiscTextureCube = 0x4;

template <typename Record>
void serialise_words(const Record& record, uint8_t* out)
{
    // Every field is a 32-bit word.
    uint32_t words[sizeof(Record) / 4];
    static_assert(sizeof words == sizeof(Record));
    std::memcpy(words, &record, sizeof words);
    for (uint32_t word : words) {
        for (int i = 0; i < 4; ++i) {
            *out++ = static_cast<uint8_t>(word >> (8 * i));
        }
    }
}

} // namespace

int level_count(int32_t width, int32_t height, bool chain)
{
    if (!chain) {
        return 1;
    }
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
    return reduced < 1 ? 1 : reduced;
}

uint64_t level_bytes(const dds_format::BlockFormat& format, int32_t width, int32_t height)
{
    const uint64_t side = static_cast<uint64_t>(format.block_side);
    const uint64_t across = (static_cast<uint64_t>(width) + side - 1) / side;
    const uint64_t down = (static_cast<uint64_t>(height) + side - 1) / side;
    return across * down * static_cast<uint64_t>(format.block_bytes);
}

DdsHeader make_header(const HeaderChoice& choice)
{
    DdsHeader h{};
    h.dwSize = kHeaderBytes;
    h.dwFlags = kFlagsCaps | kFlagsHeight | kFlagsWidth | kFlagsPixelFormat | kFlagsLinearSize;
    if (choice.chain) {
        h.dwFlags |= kFlagsMipMapCount;
    }
    h.dwHeight = static_cast<uint32_t>(choice.height);
    h.dwWidth = static_cast<uint32_t>(choice.width);
    h.dwPitchOrLinearSize = static_cast<uint32_t>(level_bytes(*choice.format, choice.width, choice.height));
    h.dwMipMapCount = choice.chain ? static_cast<uint32_t>(choice.levels) : 0;
    h.ddspf.dwSize = 32;
    if (choice.dx10) {
        h.ddspf.dwFlags = dds_format::kPixelFourCC;
        h.ddspf.dwFourCC = dds_format::fourcc('D', 'X', '1', '0');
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
    h.dwCaps = kCapsTexture;
    if (choice.chain) {
        h.dwCaps |= kCapsComplex | kCapsMipMap;
    }
    if (choice.cube) {
        h.dwCaps |= kCapsComplex;
        h.dwCaps2 = kCaps2CubeAllFaces;
    }
    return h;
}

DdsHeaderDx10 make_dx10_header(const HeaderChoice& choice)
{
    DdsHeaderDx10 h{};
    h.dxgiFormat = choice.srgb ? choice.format->dxgi_srgb : choice.format->dxgi;
    h.resourceDimension = kResourceTexture2D;
    h.miscFlag = choice.cube ? kMiscTextureCube : 0;
    h.arraySize = 1;
    return h;
}

void serialise_header(const DdsHeader& header, uint8_t* out)
{
    serialise_words(header, out);
}

void serialise_dx10_header(const DdsHeaderDx10& header, uint8_t* out)
{
    serialise_words(header, out);
}

} // namespace dds_file
