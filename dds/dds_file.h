#pragma once
// The DDS file's fixed parts: the header record and the level geometry.

#include <cstdint>

namespace dds_file {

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
#pragma pack(pop)
static_assert(sizeof(DdsHeader) == 124, "the DDS header is 124 bytes on disk");

constexpr int kHeaderBytes = 124;
constexpr uint8_t kMagic[4] = {'D', 'D', 'S', ' '};

enum class Surface { kDxt3, kA8R8G8B8 };

// Number of levels: the bit length of the larger side with a chain, else 1.
int level_count(int32_t width, int32_t height, bool chain);
int32_t level_side(int32_t side, int level);
// Bytes of one level; 64-bit because an A8R8G8B8 level may pass 2^31.
uint64_t level_bytes(Surface surface, int32_t width, int32_t height);

DdsHeader make_header(Surface surface, int32_t width, int32_t height, bool chain);
// The header as it lies in the file, little-endian whatever the host.
void serialise_header(const DdsHeader& header, uint8_t* out);

} // namespace dds_file
