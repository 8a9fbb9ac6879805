/*
 * Reads a DDS file held in memory. read_info checks the magic and the header, then takes the pixel
 * format from a palette, the legacy pixel-format record or the DX10 extension. It also works out
 * the layout (2D, volume, cube map or array) and lists every level's size using saturating
 * arithmetic. read_picture calls read_info, decodes only the first surface into 8-bit RGBA, then
 * applies the format's fixup and the signed blue fill. A file shorter than all its levels is
 * flagged, not refused, as long as that first surface is present.
 */
#include "lib/dds/dds_reader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "lib/codecs/bc1_3/bc1_3_decode.h"
#include "lib/codecs/bc4_5/bc4_5_decode.h"
#include "lib/codecs/bc6h_7/bc6h_decode.h"
#include "lib/codecs/bc6h_7/bc7_decode.h"
#include "lib/dds/dds_header.h"
#include "lib/dds/dxgi_formats.h"
#include "lib/dds/mask_pixels.h"

namespace dds_reader {

namespace {

using dds_header::DdsHeader;
using dds_header::kDx10Bytes;
using dds_header::kHeaderBytes;
using dds_header::kMagicBytes;

// A palettized file's 256 RGBA entries sit between the header and the data.
constexpr uint32_t kPaletteColours = 256;
// These 1024 bytes are added to the data offset by read_info and read back by read_picture just
// before the indices.
constexpr size_t kPaletteBytes = kPaletteColours * 4;

// The caller has checked that the file holds the whole header.
DdsHeader header_fields(const uint8_t* bytes)
{
    // The header record starts right after the four-byte magic.
    return dds_header::read_record<DdsHeader>(bytes + kMagicBytes);
}

uint64_t saturating_multiply(uint64_t a, uint64_t b)
{
    // Sizes built from header fields can pass 64 bits. Saturating at UINT64_MAX keeps them larger
    // than any file instead of letting them wrap to a small value.
    if (a != 0 && b > UINT64_MAX / a)
        return UINT64_MAX;
    return a * b;
}

uint64_t saturating_add(uint64_t a, uint64_t b)
{
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

uint32_t full_chain_length(uint32_t width, uint32_t height, uint32_t depth)
{
    // Bit length of the largest side, so 4096 gives 13 levels.
    return static_cast<uint32_t>(std::bit_width(std::max({width, height, depth})));
}

bool legacy_header_says_volume(const DdsHeader& header)
{
    // A volume needs either the volume bit, or the depth flag with a depth above one.
    return (header.dwCaps2 & dds_header::kCaps2Volume) != 0 ||
           ((header.dwFlags & dds_header::kFlagDepth) != 0 && header.dwDepth > 1);
}

Error read_legacy_layout(const DdsHeader& header, Info& info)
{
    if (legacy_header_says_volume(header)) {
        // A depth of 0 counts as 1, and a depth of 1 stays a plain 2D texture.
        info.depth = std::max<uint32_t>(header.dwDepth, 1);
        info.layout = info.depth > 1 ? Layout::Volume : Layout::Texture2D;
    }
    if (header.dwCaps2 & dds_header::kCaps2CubeMap) {
        // A header that claims both a volume and a cube map is refused.
        if (info.layout == Layout::Volume)
            return Error::BadLayout;
        const int faces = std::popcount(header.dwCaps2 & dds_header::kCaps2AllFaces);
        // Counts the face bits present; a cube map with none of them set is taken as all six.
        info.faces = faces == 0 ? 6 : static_cast<uint32_t>(faces);
        info.layout = Layout::CubeMap;
    }
    return Error::None;
}

// The caller has checked that the file holds the extension after the header.
Error read_dx10_header(const uint8_t* bytes, const DdsHeader& header, Info& info)
{
    const auto dx10 = dds_header::read_record<dds_header::DdsHeaderDx10>(bytes + kMagicBytes + kHeaderBytes);
    uint32_t dimension = dx10.resourceDimension;
    const uint32_t misc = dx10.miscFlag;
    // Some writers leave the array size and the resource dimension at zero
    // for a plain texture; the legacy header still tells a volume apart.
    info.array_size = std::max<uint32_t>(dx10.arraySize, 1);
    if (info.array_size > kMaxSide)
        return Error::TooLarge;
    if (dimension == 0) {
        // With no dimension given, a legacy header showing a real volume (depth above 1) conflicts
        // with the 2D default and is refused.
        if (legacy_header_says_volume(header) && header.dwDepth > 1)
            return Error::BadLayout;
        dimension = dds_header::kDimension2D;
    }
    switch (dimension) {
    // A 1D texture is given a height of at least 1 so that the size checks accept it.
    case dds_header::kDimension1D: info.height = std::max<uint32_t>(info.height, 1); break;
    case dds_header::kDimension2D: break;
    case dds_header::kDimension3D:
        if (misc & dds_header::kMiscTextureCube)
            return Error::BadLayout;
        info.depth = std::max<uint32_t>(header.dwDepth, 1);
        break;
    default: return Error::BadLayout;
    }
    if (misc & dds_header::kMiscTextureCube)
        info.faces = 6;
    // Depth takes precedence over faces, and faces over array size.
    if (info.depth > 1)
        info.layout = Layout::Volume;
    else if (info.faces > 1)
        info.layout = Layout::CubeMap;
    else if (info.array_size > 1)
        info.layout = Layout::Array;
    // The format comes only from the DXGI number, because read_info cleared the legacy reading
    // before calling here.
    return pixel_format_from_dxgi(dx10.dxgiFormat, info.format);
}

// The indices are always 8 bits; writers have been seen to put the
// palette entries' 24 bits in the bit count instead.
bool palettized(const DdsHeader& header)
{
    const uint32_t flags = header.ddspf.dwFlags;
    // A FourCC format takes precedence over the palette flag.
    return (flags & dds_header::kPixelFourCC) == 0 && (flags & dds_header::kPixelPaletteIndexed8) != 0;
}

PixelFormat palette_format()
{
    PixelFormat format;
    format.encoding = Encoding::Masks;
    // At 8 bits per pixel, surface_bytes gives one byte per index, which is the amount
    // read_picture checks the file for.
    format.pixel_bits = 8;
    format.alpha = true;
    format.masks.bit_count = 8;
    format.name = "P8";
    return format;
}

bool red_only_dxgi(uint32_t dxgi)
{
    switch (dxgi) {
    case dxgi::kR32Float:
    case dxgi::kR16Float:
    case dxgi::kR16Unorm:
    case dxgi::kR16Snorm:
    case dxgi::kR8Typeless:
    case dxgi::kR8Unorm:
    case dxgi::kR8Uint:
    case dxgi::kR8Snorm: return true;
    default: return false;
    }
}

Content content_of(const PixelFormat& format)
{
    switch (format.encoding) {
    // BC4 holds a single channel, so it counts as grey; BC5 and the other block formats count as
    // colour.
    case Encoding::BC4: return Content::Grey;
    case Encoding::Masks:
        if (format.masks.luminance)
            return format.masks.alpha != 0 ? Content::GreyAlpha : Content::Grey;
        return Content::Colour;
    case Encoding::Dxgi: return red_only_dxgi(format.dxgi) ? Content::Grey : Content::Colour;
    default: return Content::Colour;
    }
}

Error check_sizes(const DdsHeader& header, Info& info)
{
    // Zero sides are tested before the limits, so a 0x0 file reports ZeroSize.
    if (info.width == 0 || info.height == 0 || info.depth == 0)
        return Error::ZeroSize;
    if (info.width > kMaxSide || info.height > kMaxSide || info.depth > kMaxSide)
        return Error::TooLarge;
    // The area is checked on its own because two sides within kMaxSide can still make too many
    // pixels.
    if (uint64_t{info.width} * info.height > kMaxPixels)
        return Error::TooLarge;
    const uint32_t longest = full_chain_length(info.width, info.height, info.depth);
    // A mip count of 0 means one level. For example, an 8x4 DXT1 file with 4 levels lists 8x4 at
    // 16 bytes, then 4x2, 2x1 and 1x1 at 8 bytes each, for 40 bytes per face.
    const uint32_t levels = std::max<uint32_t>(header.dwMipMapCount, 1);
    // A count above the full chain is refused as BadMipCount.
    if (levels > longest)
        return Error::BadMipCount;
    uint64_t per_face = 0;
    for (uint32_t level = 0; level < levels; ++level) {
        Level l;
        l.width = std::max<uint32_t>(info.width >> level, 1);
        l.height = std::max<uint32_t>(info.height >> level, 1);
        l.depth = std::max<uint32_t>(info.depth >> level, 1);
        l.bytes = saturating_multiply(surface_bytes(info.format, l.width, l.height), l.depth);
        per_face = saturating_add(per_face, l.bytes);
        info.levels.push_back(l);
    }
    // Every face and every array element holds the whole chain.
    info.data_bytes = saturating_multiply(per_face, uint64_t{info.faces} * info.array_size);
    return Error::None;
}

// Decodes a surface of 4x4 blocks, dropping the parts of edge blocks beyond
// the picture.
template <typename DecodeBlock>
void decode_blocks(const uint8_t* blocks, uint32_t block_bytes, uint32_t width, uint32_t height, uint8_t* rgba,
                   DecodeBlock decode)
{
    const uint32_t across = (width + 3) / 4;
    const uint32_t down = (height + 3) / 4;
    // One block decodes to 16 RGBA texels, laid out as four rows of 16 bytes.
    uint8_t texels[64];
    for (uint32_t by = 0; by < down; ++by) {
        for (uint32_t bx = 0; bx < across; ++bx, blocks += block_bytes) {
            decode(blocks, texels);
            // Edge blocks are clipped; at width 6, the second column of blocks copies only 2
            // texels a row.
            const uint32_t rows = std::min<uint32_t>(4, height - by * 4);
            const uint32_t columns = std::min<uint32_t>(4, width - bx * 4);
            for (uint32_t y = 0; y < rows; ++y)
                std::memcpy(rgba + ((size_t{by} * 4 + y) * width + size_t{bx} * 4) * 4, texels + 16 * y,
                            size_t{columns} * 4);
        }
    }
}

void decode_rows(const uint8_t* pixels, uint32_t width, uint32_t height, uint64_t pitch, uint8_t* rgba,
                 const PixelFormat& format)
{
    const DxgiFormat* dxgi = format.encoding == Encoding::Dxgi ? find_dxgi_format(format.dxgi) : nullptr;
    for (uint32_t y = 0; y < height; ++y) {
        // Rows are packed at the format's rounded pitch, with no padding between them.
        const uint8_t* row = pixels + y * pitch;
        uint8_t* out = rgba + size_t{y} * width * 4;
        // Formats read through the DXGI table decode there, and mask formats use their masks.
        if (dxgi != nullptr)
            dxgi->decode_row(row, width, out);
        else
            mask_pixels::decode_row(format.masks, row, width, out);
    }
}

void decode_surface(const uint8_t* data, const Info& info, uint8_t* rgba)
{
    const PixelFormat& f = info.format;
    const uint32_t w = info.width;
    const uint32_t h = info.height;
    const bool s = f.is_signed;
    switch (f.encoding) {
    // Block sizes are fixed by the encoding here, not taken from format.block_bytes.
    case Encoding::BC1: decode_blocks(data, 8, w, h, rgba, bc1_3::decode_bc1); break;
    case Encoding::BC2: decode_blocks(data, 16, w, h, rgba, bc1_3::decode_bc2); break;
    case Encoding::BC3: decode_blocks(data, 16, w, h, rgba, bc1_3::decode_bc3); break;
    case Encoding::BC4:
        decode_blocks(data, 8, w, h, rgba, [s](const uint8_t* b, uint8_t* o) { bc4_5::decode_bc4(b, s, o); });
        break;
    case Encoding::BC5:
        decode_blocks(data, 16, w, h, rgba, [s](const uint8_t* b, uint8_t* o) { bc4_5::decode_bc5(b, s, o); });
        break;
    case Encoding::BC6H:
        decode_blocks(data, 16, w, h, rgba, [s](const uint8_t* b, uint8_t* o) { bc6h::decode_block(b, s, o); });
        break;
    case Encoding::BC7: decode_blocks(data, 16, w, h, rgba, bc7::decode_block); break;
    case Encoding::Masks:
    // The pitch follows the same rule as surface_bytes, so the size checked by read_picture covers
    // every row read.
    case Encoding::Dxgi: decode_rows(data, w, h, (uint64_t{w} * f.pixel_bits + 7) / 8, rgba, f); break;
    }
}

// Each entry is red, green, blue and alpha, as the writers of these files
// store it; every index has an entry.
void decode_palette_indices(const uint8_t* indices, const uint8_t* palette, const Info& info, uint8_t* rgba)
{
    const size_t pixels = size_t{info.width} * info.height;
    // Each byte indexes one of 256 entries, so no index can pass the end of the palette.
    for (size_t i = 0; i < pixels; ++i)
        std::memcpy(rgba + 4 * i, palette + 4 * size_t{indices[i]}, 4);
}

// Signed red-green formats have no blue; their missing channel is zero on
// the signed scale, which maps to the middle of 0..255 as the stored
// channels do (the BC5 and bump-map decoders fill it themselves).
bool lacks_blue_but_signed(const PixelFormat& format)
{
    return format.encoding == Encoding::Dxgi && (format.dxgi == dxgi::kR16G16Snorm || format.dxgi == dxgi::kR8G8Snorm);
}

void set_blue_to_signed_zero(std::vector<uint8_t>& rgba)
{
    // Writes 128 to the third byte of every pixel.
    for (size_t i = 2; i < rgba.size(); i += 4)
        rgba[i] = 128;
}

void unpremultiply(uint8_t* p)
{
    const int a = p[3];
    // Fully transparent and fully opaque pixels stay unchanged, which also avoids dividing by
    // zero.
    if (a == 0 || a == 255)
        return;
    for (int c = 0; c < 3; ++c)
        p[c] = static_cast<uint8_t>(std::min(255, (p[c] * 255 + a / 2) / a));
}

// x in alpha, y in green; z rebuilt from unit length.
void normal_from_alpha(uint8_t* p)
{
    const float x = p[3] / 127.5f - 1.0f;
    const float y = p[1] / 127.5f - 1.0f;
    // z is the positive root, clamped at zero when x and y lie outside the unit circle. Alpha and
    // green of 128 give x = y ≈ 0.004 and a blue of 255.
    const float z = std::sqrt(std::max(0.0f, 1.0f - x * x - y * y));
    // Red takes x from alpha, blue takes the rebuilt z, and alpha becomes opaque.
    p[0] = p[3];
    p[2] = static_cast<uint8_t>(std::lround((z + 1.0f) * 127.5f));
    p[3] = 255;
}

void apply_fixup(Fixup fixup, std::vector<uint8_t>& rgba)
{
    if (fixup == Fixup::None)
        return;
    // Each fixup works on one RGBA pixel at a time.
    for (size_t i = 0; i + 4 <= rgba.size(); i += 4) {
        uint8_t* p = &rgba[i];
        switch (fixup) {
        case Fixup::None: break;
        case Fixup::Unpremultiply: unpremultiply(p); break;
        case Fixup::RedInAlpha:
            p[0] = p[3];
            p[3] = 255;
            break;
        case Fixup::NormalInAlpha: normal_from_alpha(p); break;
        case Fixup::SwapRedGreen: std::swap(p[0], p[1]); break;
        }
    }
}

} // namespace

bool looks_like_dds(const uint8_t* bytes, size_t size)
{
    return size >= kMagicBytes && std::memcmp(bytes, dds_header::kMagic, kMagicBytes) == 0;
}

Error read_info(const uint8_t* bytes, size_t size, Info& info)
{
    // Info is reset first so that fields from a previous call never survive an early return.
    info = Info{};
    info.file_bytes = size;
    if (!looks_like_dds(bytes, size))
        return Error::NotDds;
    if (size < kMagicBytes + kHeaderBytes)
        return Error::TruncatedHeader;
    const DdsHeader header = header_fields(bytes);
    if (header.dwSize != kHeaderBytes)
        return Error::BadHeaderSize;
    info.width = header.dwWidth;
    info.height = header.dwHeight;
    Error error = Error::None;
    // A palettized header skips the legacy pixel-format reading entirely.
    const bool palette = palettized(header);
    if (palette)
        info.format = palette_format();
    else
        error = pixel_format_from_legacy(bytes + dds_header::kPixelFormatOffset, info.format);
    // A DX10 FourCC leaves the legacy reading with UnsupportedFourCC; that error and that format
    // are dropped below and replaced by the extension's.
    info.dx10_header = info.format.fourcc == dds_header::kFourCCDx10;
    info.data_offset = kMagicBytes + kHeaderBytes;
    if (info.dx10_header) {
        if (size < kMagicBytes + kHeaderBytes + kDx10Bytes)
            return Error::TruncatedHeader;
        info.format = PixelFormat{};
        error = read_dx10_header(bytes, header, info);
        info.data_offset += kDx10Bytes;
    } else if (error == Error::None) {
        // The legacy layout is read only when the legacy format was understood.
        error = read_legacy_layout(header, info);
    }
    if (error != Error::None)
        return error;
    if (palette) {
        // The palette lies after the header, and after the extension when there is one.
        if (size < info.data_offset + kPaletteBytes)
            return Error::TruncatedHeader;
        info.palette_colours = kPaletteColours;
        info.data_offset += kPaletteBytes;
    }
    info.content = content_of(info.format);
    error = check_sizes(header, info);
    if (error != Error::None)
        return error;
    // By this point, each header part and the palette have been checked to fit in size. data_short
    // reports a missing tail of levels without failing.
    info.data_short = info.data_bytes > size - info.data_offset;
    return Error::None;
}

Error read_picture(const uint8_t* bytes, size_t size, Picture& picture)
{
    // The pixels are cleared first, so on any refusal the picture holds none.
    picture.rgba.clear();
    Error error = read_info(bytes, size, picture.info);
    if (error != Error::None)
        return error;
    const Info& info = picture.info;
    const uint64_t first_surface = surface_bytes(info.format, info.width, info.height);
    // Only the first surface has to be present, since later levels and faces are not decoded.
    if (first_surface > size - info.data_offset)
        return Error::TruncatedData;
    picture.rgba.resize(size_t{info.width} * info.height * 4);
    const uint8_t* data = bytes + info.data_offset;
    if (info.palette_colours != 0)
        decode_palette_indices(data, bytes + info.data_offset - kPaletteBytes, info, picture.rgba.data());
    else
        decode_surface(data, info, picture.rgba.data());
    // Fixups run on the decoded RGBA, after the palette or block decode.
    apply_fixup(info.format.fixup, picture.rgba);
    if (lacks_blue_but_signed(info.format))
        set_blue_to_signed_zero(picture.rgba);
    return Error::None;
}

} // namespace dds_reader
