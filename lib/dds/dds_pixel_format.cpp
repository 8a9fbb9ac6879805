/*
 * Turns a DDS header's description of its pixels into a PixelFormat for the reader.
 * pixel_format_from_legacy reads the 32-byte record and tries three readings in order: the FourCC
 * block formats, Direct3D 9 format numbers mapped to their DXGI twin, and bit masks.
 * pixel_format_from_dxgi fills the format from the DXGI table, both for those numbers and for the
 * DX10 extension. surface_bytes then sizes a surface in the result, counting 4x4 blocks when
 * block_bytes is set and whole bytes per row otherwise.
 */
#include "lib/dds/dds_pixel_format.h"

#include "lib/dds/dds_header.h"
#include "lib/dds/dxgi_formats.h"
#include "lib/dds/mask_pixels.h"

namespace dds_reader {

namespace {

using dds_header::fourcc;

std::string fourcc_text(uint32_t code)
{
    std::string text;
    for (int i = 0; i < 4; ++i) {
        // Byte 0 is the first character, matching fourcc(), and unprintable bytes show as '?'.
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
    // A linear scan in which the first matching code wins; an unknown code returns false so that
    // the caller can try the other readings.
    for (const Entry& entry : kEntries) {
        if (entry.code != code)
            continue;
        set_block(format, entry.encoding, entry.block_bytes, entry.alpha);
        format.is_signed = entry.is_signed;
        format.fixup = entry.fixup;
        // A DXT5 file flagged as a normal map holds x in alpha, so it is decoded as a normal with
        // no transparency.
        if (code == fourcc("DXT5") && (flags & dds_header::kPixelNormalMap)) {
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
    case 36: return dxgi::kR16G16B16A16Unorm;  // A16B16G16R16
    case 110: return dxgi::kR16G16B16A16Snorm; // Q16W16V16U16
    case 111: return dxgi::kR16Float;          // R16F
    case 112: return dxgi::kR16G16Float;       // G16R16F
    case 113: return dxgi::kR16G16B16A16Float; // A16B16G16R16F
    case 114: return dxgi::kR32Float;          // R32F
    case 115: return dxgi::kR32G32Float;       // G32R32F
    case 116: return dxgi::kR32G32B32A32Float; // A32B32G32R32F
    // 0 means the number has no DXGI twin here.
    default: return 0;
    }
}

// Some writers leave a luminance format's masks empty or set them outside
// the pixel (an 8-bit file with its mask in the top byte of a 32-bit word);
// readers then take the one layout each bit count has.
void use_usual_luminance_layout(ChannelMasks& masks, bool has_alpha)
{
    // Only 8-bit layouts without alpha and all 16-bit layouts are rewritten; 16 bits with alpha
    // becomes luminance in the low byte and alpha in the high byte. Any other case keeps its masks
    // for the support check that follows.
    if (masks.bit_count == 8 && !has_alpha) {
        masks.red = 0xff;
        masks.alpha = 0;
    } else if (masks.bit_count == 16) {
        masks.red = has_alpha ? 0xff : 0xffff;
        masks.alpha = has_alpha ? 0xff00 : 0;
    }
}

Error from_masks(const dds_header::DdsPixelFormat& record, PixelFormat& format)
{
    const uint32_t flags = record.dwFlags;
    ChannelMasks& masks = format.masks;
    masks.bit_count = record.dwRGBBitCount;
    const bool has_alpha = (flags & (dds_header::kPixelAlpha | dds_header::kPixelAlphaOnly)) != 0;
    if (flags & dds_header::kPixelAlphaOnly) {
        // Alpha-only formats take just the alpha mask, and the colour masks stay zero.
        masks.alpha = record.dwABitMask;
    } else {
        masks.red = record.dwRBitMask;
        // Luminance formats keep only the red mask, read as grey, and skip green and blue.
        masks.luminance = (flags & dds_header::kPixelLuminance) != 0;
        if (!masks.luminance) {
            masks.green = record.dwGBitMask;
            masks.blue = record.dwBBitMask;
        }
        masks.is_signed = (flags & dds_header::kPixelBumpDuDv) != 0;
        if (has_alpha)
            masks.alpha = record.dwABitMask;
    }
    // The usual layout is tried only for luminance masks the decoder does not support, and the
    // check is repeated afterwards.
    if (masks.luminance && !mask_pixels::supported(masks))
        use_usual_luminance_layout(masks, has_alpha);
    if (!mask_pixels::supported(masks))
        return Error::UnsupportedMasks;
    format.encoding = Encoding::Masks;
    format.pixel_bits = masks.bit_count;
    // Transparency follows the alpha mask, not the header's alpha flag.
    format.alpha = masks.alpha != 0;
    format.name = mask_pixels::name(masks);
    return Error::None;
}

Encoding block_encoding(DxgiKind kind)
{
    switch (kind) {
    case DxgiKind::BC1: return Encoding::BC1;
    case DxgiKind::BC2: return Encoding::BC2;
    case DxgiKind::BC3: return Encoding::BC3;
    case DxgiKind::BC4: return Encoding::BC4;
    case DxgiKind::BC5: return Encoding::BC5;
    case DxgiKind::BC6H: return Encoding::BC6H;
    case DxgiKind::BC7: return Encoding::BC7;
    case DxgiKind::Uncompressed: break;
    }
    // Uncompressed DXGI formats decode through the DXGI table rather than a block decoder.
    return Encoding::Dxgi;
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
    // Only block formats get block_bytes, which is what compressed() tests; uncompressed formats
    // get a bit count per pixel.
    if (known->kind == DxgiKind::Uncompressed) {
        format.encoding = Encoding::Dxgi;
        format.pixel_bits = known->pixel_bits;
    } else {
        set_block(format, block_encoding(known->kind), known->block_bytes, known->alpha);
    }
    return Error::None;
}

Error pixel_format_from_legacy(const uint8_t bytes[32], PixelFormat& format)
{
    const auto record = dds_header::read_record<dds_header::DdsPixelFormat>(bytes);
    if (record.dwFlags & dds_header::kPixelFourCC) {
        const uint32_t code = record.dwFourCC;
        // The code is kept even when no reading is found, and read_info relies on this. A DX10
        // code matches neither table and returns UnsupportedFourCC, and the caller then reads the
        // extension instead.
        format.fourcc = code;
        if (block_fourcc(code, record.dwFlags, format))
            return Error::None;
        const uint32_t dxgi = dxgi_for_d3d9_number(code);
        if (dxgi != 0) {
            const Error error = pixel_format_from_dxgi(dxgi, format);
            return error;
        }
        format.name = fourcc_text(code);
        return Error::UnsupportedFourCC;
    }
    constexpr uint32_t kMaskFlags = dds_header::kPixelRgb | dds_header::kPixelLuminance | dds_header::kPixelAlphaOnly |
                                    dds_header::kPixelAlpha | dds_header::kPixelBumpDuDv;
    // Any one of the colour, luminance, alpha or bump flags sends the record to the mask reading;
    // a record with none of them is refused.
    if (record.dwFlags & kMaskFlags)
        return from_masks(record, format);
    return Error::UnsupportedMasks;
}

uint64_t surface_bytes(const PixelFormat& format, uint32_t width, uint32_t height)
{
    if (format.compressed()) {
        // Block formats are counted as 4x4 blocks, rounded up at the edges.
        const uint64_t across = (uint64_t{width} + 3) / 4;
        const uint64_t down = (uint64_t{height} + 3) / 4;
        return across * down * format.block_bytes;
    }
    // Each row is rounded up to whole bytes before it is multiplied by the height; width 3 at 4
    // bits is 2 bytes a row.
    return (uint64_t{width} * format.pixel_bits + 7) / 8 * height;
}

} // namespace dds_reader
