#pragma once
// The DDS file's fixed parts: the header record, the DX10 extension and the
// level geometry.

#include <cstdint>

#include "dds/block_format.h"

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

struct DdsHeaderDx10 {
    uint32_t dxgiFormat;
    uint32_t resourceDimension;
    uint32_t miscFlag;
    uint32_t arraySize;
    uint32_t miscFlags2;
};
#pragma pack(pop)
static_assert(sizeof(DdsHeader) == 124, "the DDS header is 124 bytes on disk");
static_assert(sizeof(DdsHeaderDx10) == 20, "the DX10 extension is 20 bytes on disk");

constexpr int kHeaderBytes = 124;
constexpr int kDx10Bytes = 20;
constexpr uint8_t kMagic[4] = {'D', 'D', 'S', ' '};

// Number of levels: the bit length of the larger side with a chain, else 1.
int level_count(int32_t width, int32_t height, bool chain);
int32_t level_side(int32_t side, int level);
// Bytes of one level; 64-bit because an uncompressed level may pass 2^31.
uint64_t level_bytes(const dds_format::BlockFormat& format, int32_t width, int32_t height);

struct HeaderChoice {
    const dds_format::BlockFormat* format = nullptr;
    int32_t width = 0; // of one face for a cube map
    int32_t height = 0;
    bool chain = false; // the mip-map flags and count are written
    int levels = 1;
    bool cube = false;
    bool dx10 = false;
    bool srgb = false; // with dx10
};

DdsHeader make_header(const HeaderChoice& choice);
DdsHeaderDx10 make_dx10_header(const HeaderChoice& choice);
// The records as they lie in the file, little-endian whatever the host.
void serialise_header(const DdsHeader& header, uint8_t* out);
void serialise_dx10_header(const DdsHeaderDx10& header, uint8_t* out);

} // namespace dds_file
