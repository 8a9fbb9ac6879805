#include "dds/dds_pixel_format.h"

#include "dds/dxgi_formats.h"
#include "dds/mask_pixels.h"

namespace dds_reader {

namespace {

// Pixel-format flags of the legacy header.
constexpr uint32_t kAlphaPixels = 0x1;
constexpr uint32_t kAlphaOnly = 0x2;
constexpr uint32_t kFourCC = 0x4;
constexpr uint32_t kRgb = 0x40;
constexpr uint32_t kLuminance = 0x20000;
constexpr uint32_t kBumpDuDv = 0x80000;
// Set by NVIDIA's tools on DXT5 normal maps stored with x in alpha.
constexpr uint32_t kNormalMap = 0x80000000u;

constexpr uint32_t fourcc(const char (&text)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24);
}

uint32_t read_u32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

std::string fourcc_text(uint32_t code)
{
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((code >> (8 * i)) & 0xff);
        text += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return text;
}

void set_block(PixelFormat& format, Encoding encoding, uint32_t block_bytes, bool alpha)
{
    format.encoding = encoding;
    format.block_bytes = block_bytes;
    format.alpha = alpha;
}

// The FourCCs of block formats, and how their files differ from plain BCn.
bool block_fourcc(uint32_t code, uint32_t flags, PixelFormat& format)
{
    struct Entry {
        uint32_t code;
        Encoding encoding;
        uint32_t block_bytes;
        bool alpha;
        bool is_signed;
        Fixup fixup;
    };
    static const Entry kEntries[] = {
        {fourcc("DXT1"), Encoding::BC1, 8, true, false, Fixup::None},
        {fourcc("DXT2"), Encoding::BC2, 16, true, false, Fixup::Unpremultiply},
        {fourcc("DXT3"), Encoding::BC2, 16, true, false, Fixup::None},
        {fourcc("DXT4"), Encoding::BC3, 16, true, false, Fixup::Unpremultiply},
        {fourcc("DXT5"), Encoding::BC3, 16, true, false, Fixup::None},
        {fourcc("RXGB"), Encoding::BC3, 16, false, false, Fixup::RedInAlpha},
        {fourcc("ATI1"), Encoding::BC4, 8, false, false, Fixup::None},
        {fourcc("BC4U"), Encoding::BC4, 8, false, false, Fixup::None},
        {fourcc("BC4S"), Encoding::BC4, 8, false, true, Fixup::None},
        {fourcc("ATI2"), Encoding::BC5, 16, false, false, Fixup::None},
        {fourcc("BC5U"), Encoding::BC5, 16, false, false, Fixup::None},
        {fourcc("BC5S"), Encoding::BC5, 16, false, true, Fixup::None},
        {fourcc("A2XY"), Encoding::BC5, 16, false, false, Fixup::SwapRedGreen},
    };
    for (const Entry& entry : kEntries) {
        if (entry.code != code)
            continue;
        set_block(format, entry.encoding, entry.block_bytes, entry.alpha);
        format.is_signed = entry.is_signed;
        format.fixup = entry.fixup;
        if (code == fourcc("DXT5") && (flags & kNormalMap)) {
            format.fixup = Fixup::NormalInAlpha;
            format.alpha = false;
        }
        format.name = fourcc_text(code);
        return true;
    }
    return false;
}

// Direct3D 9 format numbers stored in the FourCC field, by their DXGI twin.
uint32_t dxgi_for_d3d9_number(uint32_t code)
{
    switch (code) {
    case 36: return 11;  // A16B16G16R16
    case 110: return 13; // Q16W16V16U16
    case 111: return 54; // R16F
    case 112: return 34; // G16R16F
    case 113: return 10; // A16B16G16R16F
    case 114: return 41; // R32F
    case 115: return 16; // G32R32F
    case 116: return 2;  // A32B32G32R32F
    default: return 0;
    }
}

// Some writers leave a luminance format's masks empty or set them outside
// the pixel (an 8-bit file with its mask in the top byte of a 32-bit word);
// readers then take the one layout each bit count has.
void use_usual_luminance_layout(ChannelMasks& masks, bool has_alpha)
{
    if (masks.bit_count == 8 && !has_alpha) {
        masks.red = 0xff;
        masks.alpha = 0;
    } else if (masks.bit_count == 16) {
        masks.red = has_alpha ? 0xff : 0xffff;
        masks.alpha = has_alpha ? 0xff00 : 0;
    }
}

Error from_masks(const uint8_t record[32], uint32_t flags, PixelFormat& format)
{
    ChannelMasks& masks = format.masks;
    masks.bit_count = read_u32(record + 12);
    const bool has_alpha = (flags & (kAlphaPixels | kAlphaOnly)) != 0;
    if (flags & kAlphaOnly) {
        masks.alpha = read_u32(record + 28);
    } else {
        masks.red = read_u32(record + 16);
        masks.luminance = (flags & kLuminance) != 0;
        if (!masks.luminance) {
            masks.green = read_u32(record + 20);
            masks.blue = read_u32(record + 24);
        }
        masks.is_signed = (flags & kBumpDuDv) != 0;
        if (has_alpha)
            masks.alpha = read_u32(record + 28);
    }
    if (masks.luminance && !mask_pixels::supported(masks))
        use_usual_luminance_layout(masks, has_alpha);
    if (!mask_pixels::supported(masks))
        return Error::UnsupportedMasks;
    format.encoding = Encoding::Masks;
    format.pixel_bits = masks.bit_count;
    format.alpha = masks.alpha != 0;
    format.name = mask_pixels::name(masks);
    return Error::None;
}

} // namespace

Error pixel_format_from_dxgi(uint32_t dxgi, PixelFormat& format)
{
    const DxgiFormat* known = find_dxgi_format(dxgi);
    if (known == nullptr)
        return Error::UnsupportedDxgi;
    format.dxgi = dxgi;
    format.name = known->name;
    format.srgb = known->srgb;
    format.is_signed = known->is_signed;
    format.alpha = known->alpha;
    switch (known->kind) {
    case DxgiKind::BC1: set_block(format, Encoding::BC1, 8, true); break;
    case DxgiKind::BC2: set_block(format, Encoding::BC2, 16, true); break;
    case DxgiKind::BC3: set_block(format, Encoding::BC3, 16, true); break;
    case DxgiKind::BC4: set_block(format, Encoding::BC4, 8, false); break;
    case DxgiKind::BC5: set_block(format, Encoding::BC5, 16, false); break;
    case DxgiKind::BC6H: set_block(format, Encoding::BC6H, 16, false); break;
    case DxgiKind::BC7: set_block(format, Encoding::BC7, 16, true); break;
    case DxgiKind::Uncompressed:
        format.encoding = Encoding::Dxgi;
        format.pixel_bits = known->pixel_bits;
        break;
    }
    return Error::None;
}

Error pixel_format_from_legacy(const uint8_t record[32], PixelFormat& format)
{
    const uint32_t flags = read_u32(record + 4);
    if (flags & kFourCC) {
        const uint32_t code = read_u32(record + 8);
        format.fourcc = code;
        if (block_fourcc(code, flags, format))
            return Error::None;
        const uint32_t dxgi = dxgi_for_d3d9_number(code);
        if (dxgi != 0) {
            const Error error = pixel_format_from_dxgi(dxgi, format);
            return error;
        }
        format.name = fourcc_text(code);
        return Error::UnsupportedFourCC;
    }
    if (flags & (kRgb | kLuminance | kAlphaOnly | kAlphaPixels | kBumpDuDv))
        return from_masks(record, flags, format);
    return Error::UnsupportedMasks;
}

uint64_t surface_bytes(const PixelFormat& format, uint32_t width, uint32_t height)
{
    if (format.compressed()) {
        const uint64_t across = (uint64_t{width} + 3) / 4;
        const uint64_t down = (uint64_t{height} + 3) / 4;
        return across * down * format.block_bytes;
    }
    return (uint64_t{width} * format.pixel_bits + 7) / 8 * height;
}

} // namespace dds_reader
