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
constexpr uint32_t kPixelFourCC = 0x4;
constexpr uint32_t kPixelRgbAlpha = 0x41;
constexpr uint32_t kFourCCDxt3 = 0x33545844;
// Readers of FourCC formats skip the bit count; the field holds 256 here.
constexpr uint32_t kDxt3BitCount = 256;

void put_u32(uint8_t*& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        *out++ = static_cast<uint8_t>(value >> (8 * i));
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

uint64_t level_bytes(Surface surface, int32_t width, int32_t height)
{
    const uint64_t w = static_cast<uint64_t>(width);
    const uint64_t h = static_cast<uint64_t>(height);
    if (surface == Surface::kDxt3) {
        return 16 * ((w + 3) / 4) * ((h + 3) / 4);
    }
    return w * h * 4;
}

DdsHeader make_header(Surface surface, int32_t width, int32_t height, bool chain)
{
    DdsHeader h{};
    h.dwSize = kHeaderBytes;
    h.dwFlags = kFlagsCaps | kFlagsHeight | kFlagsWidth | kFlagsPixelFormat | kFlagsLinearSize;
    if (chain) {
        h.dwFlags |= kFlagsMipMapCount;
    }
    h.dwHeight = static_cast<uint32_t>(height);
    h.dwWidth = static_cast<uint32_t>(width);
    h.dwPitchOrLinearSize = static_cast<uint32_t>(level_bytes(surface, width, height));
    h.dwMipMapCount = chain ? static_cast<uint32_t>(level_count(width, height, true)) : 0;
    h.ddspf.dwSize = 32;
    if (surface == Surface::kDxt3) {
        h.ddspf.dwFlags = kPixelFourCC;
        h.ddspf.dwFourCC = kFourCCDxt3;
        h.ddspf.dwRGBBitCount = kDxt3BitCount;
    } else {
        h.ddspf.dwFlags = kPixelRgbAlpha;
        h.ddspf.dwRGBBitCount = 32;
        h.ddspf.dwRBitMask = 0x00FF0000;
        h.ddspf.dwGBitMask = 0x0000FF00;
        h.ddspf.dwBBitMask = 0x000000FF;
        h.ddspf.dwABitMask = 0xFF000000;
    }
    h.dwCaps = kCapsTexture;
    if (chain) {
        h.dwCaps |= kCapsComplex | kCapsMipMap;
    }
    return h;
}

void serialise_header(const DdsHeader& header, uint8_t* out)
{
    // Every field is a 32-bit word, so the record is 31 words in a row.
    uint32_t words[kHeaderBytes / 4];
    static_assert(sizeof words == sizeof header);
    std::memcpy(words, &header, sizeof words);
    for (uint32_t word : words) {
        put_u32(out, word);
    }
}

} // namespace dds_file
