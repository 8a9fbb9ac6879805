#pragma once
// A DDS file walker for the tests, written from the published definitions
// of the file (the DDS header and its DX10 extension), independent of the
// compressor's own code. It reads the formats for which the tests have no
// independent reader (BC4 and BC5 in a DX10 header, the 16-bit formats) and
// every other level and face the readers skip. Blocks go through the
// program's own block decoders: BC1 to BC5 through the reader's, whose
// palettes the encoders aim at (bc1_palette.h, bc4_palette.h), BC7 through
// the codec's, which test_bc7_readers holds to Pillow's on every mode.

#include <cstdint>
#include <string>
#include <vector>

namespace reference {

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba; // red, green, blue, alpha
};

struct FileInfo {
    bool valid = false;
    std::string problem;
    uint32_t flags = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t linear_size = 0;
    uint32_t mip_count = 0;
    uint32_t pixel_flags = 0;
    uint32_t fourcc = 0;
    uint32_t bit_count = 0;
    uint32_t masks[4] = {}; // red, green, blue, alpha
    uint32_t caps = 0;
    uint32_t caps2 = 0;
    bool dx10 = false;
    uint32_t dxgi = 0;
    uint32_t misc = 0;
    uint32_t array_size = 0;
    size_t data_offset = 0;
    int levels = 1; // mip_count, or 1
    int faces = 1;  // 6 for a cube map
    int block_side = 1;
    int block_bytes = 0;
};

FileInfo read_info(const std::vector<uint8_t>& file);

// Level `level` of face `face`; an empty image when the file is too short.
Image decode(const std::vector<uint8_t>& file, const FileInfo& info, int face, int level);

// Bytes the file must have: header, extension and every level of every face.
size_t expected_file_size(const FileInfo& info);

} // namespace reference
