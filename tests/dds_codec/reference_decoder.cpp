/*
 * Parses a DDS header into a FileInfo, then decodes one level of one face into RGBA. read_info
 * checks the magic and the header size, reads each field at its fixed offset, reads the DX10
 * extension when the four-character code asks for it, and derives the block side and block size
 * from the format kind. expected_file_size and decode both walk the data as every level of face 0,
 * then every level of face 1 and so on, each level a whole number of blocks. decode relies on the
 * block fields that read_info fills and works out the kind again with kind_of.
 */
#include "reference_decoder.h"

#include <algorithm>
#include <bit>

#include "lib/codecs/bc1_3/bc1_3_decode.h"
#include "lib/codecs/bc4_5/bc4_5_decode.h"
#include "lib/codecs/bc6h_7/bc7_decode.h"

namespace reference {
namespace {

// Little-endian 32-bit read with no bounds check; read_info tests the file size before each group
// of reads (128 bytes, then 148 for the extension).
uint32_t u32(const std::vector<uint8_t>& f, size_t at)
{
    return static_cast<uint32_t>(f[at]) | static_cast<uint32_t>(f[at + 1]) << 8 |
           static_cast<uint32_t>(f[at + 2]) << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
}

// Packs a four-character code as it lies in the file, first character in the low byte, so it
// compares directly with u32 of the header.
constexpr uint32_t four(const char* s)
{
    return static_cast<uint32_t>(s[0]) | static_cast<uint32_t>(s[1]) << 8 | static_cast<uint32_t>(s[2]) << 16 |
           static_cast<uint32_t>(s[3]) << 24;
}

// kMasked is any uncompressed layout described by bit masks, read texel by texel rather than in
// 4x4 blocks.
enum class Kind { kUnknown, kBc1, kBc2, kBc3, kBc4, kBc5, kBc7, kMasked };

// With a DX10 header the DXGI number alone picks the kind. Without one, flag 0x4 means the
// four-character code names a block format; otherwise flag 0x40 sends the file to the masked
// reader.
Kind kind_of(const FileInfo& i)
{
    if (i.dx10) {
        switch (i.dxgi) {
        case 71:
        case 72: return Kind::kBc1;
        case 74:
        case 75: return Kind::kBc2;
        case 77:
        case 78: return Kind::kBc3;
        case 80: return Kind::kBc4;
        case 83: return Kind::kBc5;
        case 98:
        case 99: return Kind::kBc7;
        case 28:
        case 29:
        case 87:
        case 91:
        case 85:
        case 86:
        case 115: return Kind::kMasked;
        default: return Kind::kUnknown;
        }
    }
    if (i.pixel_flags & 0x4) {
        if (i.fourcc == four("DXT1"))
            return Kind::kBc1;
        if (i.fourcc == four("DXT3"))
            return Kind::kBc2;
        if (i.fourcc == four("DXT5"))
            return Kind::kBc3;
        if (i.fourcc == four("ATI1"))
            return Kind::kBc4;
        if (i.fourcc == four("ATI2"))
            return Kind::kBc5;
        return Kind::kUnknown;
    }
    return (i.pixel_flags & 0x40) ? Kind::kMasked : Kind::kUnknown;
}

// The masks of the DXGI uncompressed formats, red, green, blue, alpha.
void dxgi_masks(FileInfo& i)
{
    struct Entry {
        uint32_t dxgi, bits, r, g, b, a;
    };
    static constexpr Entry kEntries[] = {
        {28, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {29, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
        {87, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {91, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
        {85, 16, 0xF800, 0x07E0, 0x001F, 0},          {86, 16, 0x7C00, 0x03E0, 0x001F, 0x8000},
        {115, 16, 0x0F00, 0x00F0, 0x000F, 0xF000},
    };
    // Overwrites bit_count as well as the masks, so a DX10 file's texel size and masks come from
    // this table and not from the header's pixel format; a number missing from the table leaves
    // the header's values.
    for (const Entry& e : kEntries) {
        if (e.dxgi == i.dxgi) {
            i.bit_count = e.bits;
            i.masks[0] = e.r;
            i.masks[1] = e.g;
            i.masks[2] = e.b;
            i.masks[3] = e.a;
        }
    }
}

// Side of a mip level, halved per level and never below 1: a side of 70 gives 35 at level 1 and 1
// from level 6 on.
int32_t side_at(uint32_t side, int level)
{
    return std::max<int32_t>(1, static_cast<int32_t>(side >> level));
}

// Whole blocks across and down times block_bytes: a 70x38 BC1 level 0 is (70+3)/4 = 18 across by
// (38+3)/4 = 10 down, 180 blocks of 8 bytes, 1440 bytes. Masked formats have block side 1, so this
// becomes texels times bytes per texel.
size_t level_size(const FileInfo& i, int level)
{
    const size_t s = static_cast<size_t>(i.block_side);
    const size_t across = (static_cast<size_t>(side_at(i.width, level)) + s - 1) / s;
    const size_t down = (static_cast<size_t>(side_at(i.height, level)) + s - 1) / s;
    return across * down * static_cast<size_t>(i.block_bytes);
}

// Shifts the field down to bit 0 and scales it by 255 over its largest value: mask 0x07E0 shifts
// by 5, the top is 63, and a field of 32 becomes 32*255/63 = 129. An empty mask gives 255, so an
// absent channel reads as full.
uint8_t widen(uint32_t value, uint32_t mask)
{
    if (mask == 0) {
        return 255;
    }
    const uint32_t top = mask >> std::countr_zero(mask);
    return static_cast<uint8_t>(((value & mask) >> std::countr_zero(mask)) * 255 / top);
}

// BC1 to BC5 blocks are read by the program's own reader, whose palettes
// are the ones the encoders aim at; the tests of the reader hold them to
// hand-made blocks and to Pillow.
void decode_block(Kind kind, const uint8_t* b, uint8_t out[16][4])
{
    switch (kind) {
    case Kind::kBc1: bc1_3::decode_bc1(b, &out[0][0]); break;
    case Kind::kBc2: bc1_3::decode_bc2(b, &out[0][0]); break;
    case Kind::kBc3: bc1_3::decode_bc3(b, &out[0][0]); break;
    case Kind::kBc4: bc4_5::decode_bc4(b, false, &out[0][0]); break;
    case Kind::kBc5: bc4_5::decode_bc5(b, false, &out[0][0]); break;
    case Kind::kBc7: bc7::decode_block(b, &out[0][0]); break;
    default: break;
    }
}

} // namespace

FileInfo read_info(const std::vector<uint8_t>& f)
{
    FileInfo i;
    // The magic and the fixed header size 124 are both required; 128 bytes is the magic plus that
    // header.
    if (f.size() < 128 || u32(f, 0) != four("DDS ") || u32(f, 4) != 124) {
        i.problem = "not a DDS file";
        return i;
    }
    i.flags = u32(f, 8);
    i.height = u32(f, 12);
    i.width = u32(f, 16);
    i.linear_size = u32(f, 20);
    i.mip_count = u32(f, 28);
    i.pixel_flags = u32(f, 80);
    i.fourcc = u32(f, 84);
    i.bit_count = u32(f, 88);
    for (int k = 0; k < 4; ++k) {
        i.masks[k] = u32(f, 92 + 4 * static_cast<size_t>(k));
    }
    i.caps = u32(f, 108);
    i.caps2 = u32(f, 112);
    i.data_offset = 128;
    // Only the code DX10 with the code flag set adds the 20-byte extension, moving the data from
    // offset 128 to 148.
    i.dx10 = (i.pixel_flags & 0x4) != 0 && i.fourcc == four("DX10");
    if (i.dx10) {
        if (f.size() < 148) {
            i.problem = "short DX10 header";
            return i;
        }
        i.dxgi = u32(f, 128);
        i.misc = u32(f, 136);
        i.array_size = u32(f, 140);
        i.data_offset = 148;
        dxgi_masks(i);
    }
    // A mip count of 0 still means one level.
    i.levels = i.mip_count > 0 ? static_cast<int>(i.mip_count) : 1;
    // Caps2 bit 0x200 counts six faces, stored one after another.
    i.faces = (i.caps2 & 0x200) != 0 ? 6 : 1;
    const Kind kind = kind_of(i);
    if (kind == Kind::kUnknown) {
        i.problem = "unknown pixel format";
        return i;
    }
    i.block_side = kind == Kind::kMasked ? 1 : 4;
    // Uncompressed texels take bit_count/8 bytes; BC1 and BC4 blocks take 8 bytes, the other block
    // kinds 16.
    i.block_bytes = kind == Kind::kMasked                      ? static_cast<int>(i.bit_count / 8)
                    : kind == Kind::kBc1 || kind == Kind::kBc4 ? 8
                                                               : 16;
    i.valid = true;
    return i;
}

size_t expected_file_size(const FileInfo& info)
{
    size_t total = info.data_offset;
    for (int face = 0; face < info.faces; ++face) {
        for (int level = 0; level < info.levels; ++level) {
            total += level_size(info, level);
        }
    }
    return total;
}

Image decode(const std::vector<uint8_t>& file, const FileInfo& info, int face, int level)
{
    Image image;
    size_t at = info.data_offset;
    // Skips every level of the faces before `face`, then the levels before `level` within it: for
    // face 1, level 2 of a three-level file that is all three levels of face 0 plus levels 0 and 1
    // of face 1.
    for (int f = 0; f <= face; ++f) {
        for (int k = 0; k < info.levels && !(f == face && k == level); ++k) {
            at += level_size(info, k);
        }
    }
    // A file too short for the requested level gives an empty image of width and height 0 instead
    // of a read past the end.
    if (at + level_size(info, level) > file.size()) {
        return image;
    }
    image.width = side_at(info.width, level);
    image.height = side_at(info.height, level);
    image.rgba.resize(static_cast<size_t>(image.width) * image.height * 4);
    const Kind kind = kind_of(info);
    // Masked texels are little-endian words of bit_count/8 bytes; alpha is read through its mask
    // only when flag 0x1 is set or the file has a DX10 header, and is 255 otherwise.
    if (kind == Kind::kMasked) {
        const size_t bytes = info.bit_count / 8;
        for (size_t t = 0; t < image.rgba.size() / 4; ++t) {
            uint32_t word = 0;
            for (size_t b = 0; b < bytes; ++b) {
                word |= static_cast<uint32_t>(file[at + t * bytes + b]) << (8 * b);
            }
            const bool has_alpha = (info.pixel_flags & 0x1) != 0 || info.dx10;
            for (int ch = 0; ch < 4; ++ch) {
                image.rgba[4 * t + ch] = ch == 3 && !has_alpha ? 255 : widen(word, info.masks[ch]);
            }
        }
        return image;
    }
    // Blocks lie in rows of (width+3)/4; texels of edge blocks that fall outside the level are
    // decoded but not copied.
    const int32_t across = (image.width + 3) / 4;
    for (int32_t by = 0; by < (image.height + 3) / 4; ++by) {
        for (int32_t bx = 0; bx < across; ++bx) {
            uint8_t texels[16][4];
            decode_block(kind, &file[at + (static_cast<size_t>(by) * across + bx) * info.block_bytes], texels);
            for (int t = 0; t < 16; ++t) {
                const int32_t x = bx * 4 + t % 4;
                const int32_t y = by * 4 + t / 4;
                if (x < image.width && y < image.height) {
                    std::copy(texels[t], texels[t] + 4, &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4]);
                }
            }
        }
    }
    return image;
}

} // namespace reference
