#pragma once
// The header and DX10 extension the writer fills in for a texture, and the
// level geometry.

#include <cstdint>

#include "lib/dds/block_format.h"
#include "lib/dds/dds_header.h"

namespace dds_file {

// The records and sizes are the header's own; the writer names them here
// for its callers.
using dds_header::DdsHeader;
using dds_header::DdsHeaderDx10;
using dds_header::DdsPixelFormat;
using dds_header::kDx10Bytes;
using dds_header::kHeaderBytes;
using dds_header::kMagic;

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
