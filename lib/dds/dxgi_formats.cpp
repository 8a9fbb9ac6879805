/*
 * Turns one row of texels in each uncompressed DXGI format into 8-bit RGBA, and keeps a table
 * describing every DXGI format the reader accepts, block-compressed ones included. Each row
 * decoder walks its row with each_texel or channels. It converts every channel through from_unorm,
 * from_snorm or from_float, which all round into 0 to 255. The table pairs each format number with
 * its properties and its decoder, and block-compressed rows carry only a block size. The table
 * sits in an anonymous namespace, so find_dxgi_format is the only way other files reach it.
 */
#include "lib/dds/dxgi_formats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace dds_reader {

namespace {

// Little-endian reads assembled byte by byte, so the result depends neither on the host's byte
// order nor on p being aligned.
uint16_t u16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t u32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Copies the bits into a float instead of casting the pointer, which keeps the read defined at any
// alignment.
float f32(const uint8_t* p)
{
    const uint32_t bits = u32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// IEEE half precision has 1 sign bit, 5 exponent bits and 10 mantissa bits, with a bias of 15. A
// normal value adds the hidden bit as 1024 and scales by exponent - 25 (15 for the bias, 10 for
// the mantissa): 0x3C00 has exponent 15 and mantissa 0, giving 1024 * 2^-10 = 1.0. Exponent 0
// gives subnormals without the hidden bit.
float half_to_float(uint16_t half)
{
    const int sign = half >> 15;
    const int exponent = (half >> 10) & 31;
    const int mantissa = half & 1023;
    float magnitude;
    if (exponent == 0)
        magnitude = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        magnitude = mantissa == 0 ? INFINITY : NAN;
    else
        magnitude = std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
    return sign ? -magnitude : magnitude;
}

// A packed float of `mantissa_bits` and 5 exponent bits with no sign
// (R11G11B10_FLOAT's channels).
float small_float(uint32_t bits, int mantissa_bits)
{
    const uint32_t exponent = (bits >> mantissa_bits) & 31;
    const uint32_t mantissa = bits & ((1u << mantissa_bits) - 1);
    // Exponent 0 is subnormal: the mantissa alone, scaled by 2^(-14 - mantissa_bits). Otherwise
    // the bias of 15 and the hidden bit work as for halves: with 6 mantissa bits, exponent 15 and
    // mantissa 0 give 64 * 2^-6 = 1.0.
    if (exponent == 0)
        return std::ldexp(static_cast<float>(mantissa), -14 - mantissa_bits);
    // Infinity is kept so that from_float saturates it to 255, while a NaN pattern becomes 0 here
    // directly.
    if (exponent == 31)
        return mantissa == 0 ? INFINITY : 0.0f;
    return std::ldexp(static_cast<float>(mantissa + (1u << mantissa_bits)),
                      static_cast<int>(exponent) - 15 - mantissa_bits);
}

uint8_t from_float(float value)
{
    // NaN compares false everywhere and lands on zero.
    if (!(value > 0.0f))
        return 0;
    // Covers +infinity too. Everything in between rounds to nearest, so 0.5 gives 127.5 + 0.5 =
    // 128.
    if (value >= 1.0f)
        return 255;
    return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

// Scales an unsigned code of `bits` bits to 0..255 with rounding, working in 64 bits so that
// 16-bit codes cannot overflow. For 5 bits, max is 31: code 31 gives (7905 + 15) / 31 = 255, and
// code 16 gives (4080 + 15) / 31 = 132.
uint8_t from_unorm(uint32_t value, uint32_t bits)
{
    const uint64_t max = (uint64_t{1} << bits) - 1;
    return static_cast<uint8_t>((value * uint64_t{255} + max / 2) / max);
}

// SNORM of `bits` bits to [0, 255]: -1 (and the extra most negative code)
// to 0, +1 to 255.
uint8_t from_snorm(int32_t value, uint32_t bits)
{
    // The caller must pass an already sign-extended value, which the int8_t and int16_t casts in
    // the readers provide. For 8 bits, max is 127: -128 is clamped to -127 and gives 0, 0 gives
    // (127 * 255 + 127) / 254 = 128, and 127 gives (254 * 255 + 127) / 254 = 255.
    const int32_t max = (1 << (bits - 1)) - 1;
    value = std::max(value, -max);
    return static_cast<uint8_t>((static_cast<int64_t>(value + max) * 255 + max) / (2 * max));
}

// Runs texel once per texel of a row, advancing texel_bytes in the source and 4 in the output each
// time. It checks no bounds, so texels must hold width * texel_bytes bytes and rgba must hold
// width * 4.
template <typename Texel>
void each_texel(const uint8_t* texels, uint32_t width, uint8_t* rgba, size_t texel_bytes, Texel texel)
{
    for (uint32_t x = 0; x < width; ++x, texels += texel_bytes, rgba += 4)
        texel(texels, rgba);
}

void set(uint8_t* out, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

// R8G8B8A8 is already in RGBA byte order, so the whole row is copied at once.
void rgba8(const uint8_t* t, uint32_t w, uint8_t* o)
{
    std::memcpy(o, t, size_t{w} * 4);
}

// Each byte is reinterpreted as signed before mapping, so 0x80 and 0x81 both give 0 and 0x7F gives
// 255.
void rgba8_snorm(const uint8_t* t, uint32_t w, uint8_t* o)
{
    each_texel(t, w, o, 4, [](const uint8_t* p, uint8_t* out) {
        for (int c = 0; c < 4; ++c)
            out[c] = from_snorm(static_cast<int8_t>(p[c]), 8);
    });
}

// Swaps the first and third bytes of each texel to turn BGRA into RGBA.
void bgra8(const uint8_t* t, uint32_t w, uint8_t* o)
{
    each_texel(t, w, o, 4, [](const uint8_t* p, uint8_t* out) { set(out, p[2], p[1], p[0], p[3]); });
}

// The fourth byte is ignored and alpha is always opaque.
void bgrx8(const uint8_t* t, uint32_t w, uint8_t* o)
{
    each_texel(t, w, o, 4, [](const uint8_t* p, uint8_t* out) { set(out, p[2], p[1], p[0], 255); });
}

void rgb10a2(const uint8_t* t, uint32_t w, uint8_t* o)
{
    each_texel(t, w, o, 4, [](const uint8_t* p, uint8_t* out) {
        // Red sits in the low 10 bits and alpha in the top 2, so alpha can only be 0, 85, 170 or
        // 255.
        const uint32_t v = u32(p);
        set(out, from_unorm(v & 1023, 10), from_unorm((v >> 10) & 1023, 10), from_unorm((v >> 20) & 1023, 10),
            from_unorm(v >> 30, 2));
    });
}

void b5g6r5(const uint8_t* t, uint32_t w, uint8_t* o)
{
    each_texel(t, w, o, 2, [](const uint8_t* p, uint8_t* out) {
        // Red comes from the top five bits and blue from the bottom five, with green's six bits
        // between them; alpha is opaque.
        const uint32_t v = u16(p);
        set(out, from_unorm(v >> 11, 5), from_unorm((v >> 5) & 63, 6), from_unorm(v & 31, 5), 255);
    });
}

void b5g5r5a1(const uint8_t* t, uint32_t w, uint8_t* o)
{
    each_texel(t, w, o, 2, [](const uint8_t* p, uint8_t* out) {
        // The single alpha bit makes each texel either fully transparent or fully opaque.
        const uint32_t v = u16(p);
        set(out, from_unorm((v >> 10) & 31, 5), from_unorm((v >> 5) & 31, 5), from_unorm(v & 31, 5),
            (v >> 15) ? 255 : 0);
    });
}

void b4g4r4a4(const uint8_t* t, uint32_t w, uint8_t* o)
{
    each_texel(t, w, o, 2, [](const uint8_t* p, uint8_t* out) {
        // Alpha is the top nibble, then red, green and blue down to the low nibble. Nibble 15 maps
        // to 255, and 8 maps to (2040 + 7) / 15 = 136.
        const uint32_t v = u16(p);
        set(out, from_unorm((v >> 8) & 15, 4), from_unorm((v >> 4) & 15, 4), from_unorm(v & 15, 4),
            from_unorm(v >> 12, 4));
    });
}

// Channel readers for the formats of 1 to 4 channels of one width; the
// channels a format lacks are 0, alpha 255 (Direct3D's defaults).
template <int Channels, typename Read>
void channels(const uint8_t* t, uint32_t w, uint8_t* o, size_t channel_bytes, Read read)
{
    // A texel spans Channels * channel_bytes bytes. The defaults are written first and then only
    // the first Channels outputs are overwritten, so R16G16 keeps blue at 0 and alpha at 255.
    each_texel(t, w, o, channel_bytes * Channels, [&](const uint8_t* p, uint8_t* out) {
        set(out, 0, 0, 0, 255);
        for (int c = 0; c < Channels; ++c)
            out[c] = read(p + c * channel_bytes);
    });
}

// One-channel readers that channels calls at each channel's first byte. The signed casts
// sign-extend before from_snorm, and floats pass through from_float, which clamps them to 0..1.
uint8_t read_unorm16(const uint8_t* p)
{
    return from_unorm(u16(p), 16);
}
uint8_t read_snorm16(const uint8_t* p)
{
    return from_snorm(static_cast<int16_t>(u16(p)), 16);
}
uint8_t read_half(const uint8_t* p)
{
    return from_float(half_to_float(u16(p)));
}
uint8_t read_float(const uint8_t* p)
{
    return from_float(f32(p));
}
uint8_t read_unorm8(const uint8_t* p)
{
    return *p;
}
uint8_t read_snorm8(const uint8_t* p)
{
    return from_snorm(static_cast<int8_t>(*p), 8);
}

// Each wrapper binds a channel count, a channel width and a reader, giving the row-decoder
// signature that kFormats stores.
void rgba16(const uint8_t* t, uint32_t w, uint8_t* o)
{
    channels<4>(t, w, o, 2, read_unorm16);
}
void rgba16_snorm(const uint8_t* t, uint32_t w, uint8_t* o)
{
    channels<4>(t, w, o, 2, read_snorm16);
}
void rgba16_float(const uint8_t* t, uint32_t w, uint8_t* o)
{
    channels<4>(t, w, o, 2, read_half);
}
void rgba32_float(const uint8_t* t, uint32_t w, uint8_t* o)
{
    channels<4>(t, w, o, 4, read_float);
}
void rgb32_float(const uint8_t* t, uint32_t w, uint8_t* o)
{
    channels<3>(t, w, o, 4, read_float);
}
void rg32_float(const uint8_t* t, uint32_t w, uint8_t* o)
{
    channels<2>(t, w, o, 4, read_float);
}
void rg16(const uint8_t* t, uint32_t w, uint8_t* o)
{
    channels<2>(t, w, o, 2, read_unorm16);
}
void rg16_snorm(const uint8_t* t, uint32_t w, uint8_t* o)
{
    channels<2>(t, w, o, 2, read_snorm16);
}
void rg16_float(const uint8_t* t, uint32_t w, uint8_t* o)
{
    channels<2>(t, w, o, 2, read_half);
}
void r32_float(const uint8_t* t, uint32_t w, uint8_t* o)
{
    channels<1>(t, w, o, 4, read_float);
}
void r16(const uint8_t* t, uint32_t w, uint8_t* o)
{
    channels<1>(t, w, o, 2, read_unorm16);
}
void r16_snorm(const uint8_t* t, uint32_t w, uint8_t* o)
{
    channels<1>(t, w, o, 2, read_snorm16);
}
void r16_float(const uint8_t* t, uint32_t w, uint8_t* o)
{
    channels<1>(t, w, o, 2, read_half);
}
void rg8(const uint8_t* t, uint32_t w, uint8_t* o)
{
    channels<2>(t, w, o, 1, read_unorm8);
}
void rg8_snorm(const uint8_t* t, uint32_t w, uint8_t* o)
{
    channels<2>(t, w, o, 1, read_snorm8);
}
void r8(const uint8_t* t, uint32_t w, uint8_t* o)
{
    channels<1>(t, w, o, 1, read_unorm8);
}
void r8_snorm(const uint8_t* t, uint32_t w, uint8_t* o)
{
    channels<1>(t, w, o, 1, read_snorm8);
}

// Only alpha carries data; the colour stays black.
void a8(const uint8_t* t, uint32_t w, uint8_t* o)
{
    each_texel(t, w, o, 1, [](const uint8_t* p, uint8_t* out) { set(out, 0, 0, 0, *p); });
}

// Red and green are 11 bits with 6 mantissa bits each, and blue is the top 10 bits with 5; alpha
// is opaque.
void r11g11b10_float(const uint8_t* t, uint32_t w, uint8_t* o)
{
    each_texel(t, w, o, 4, [](const uint8_t* p, uint8_t* out) {
        const uint32_t v = u32(p);
        set(out, from_float(small_float(v & 2047, 6)), from_float(small_float((v >> 11) & 2047, 6)),
            from_float(small_float(v >> 22, 5)), 255);
    });
}

void r9g9b9e5(const uint8_t* t, uint32_t w, uint8_t* o)
{
    each_texel(t, w, o, 4, [](const uint8_t* p, uint8_t* out) {
        const uint32_t v = u32(p);
        // The three 9-bit mantissas share the top 5 bits as their exponent, with a bias of 15 and
        // no hidden bit, hence the extra -9. Exponent 15 with mantissa 256 gives 256 * 2^-9 = 0.5,
        // which from_float turns into 128.
        const int exponent = static_cast<int>(v >> 27) - 15 - 9;
        set(out, from_float(std::ldexp(static_cast<float>(v & 511), exponent)),
            from_float(std::ldexp(static_cast<float>((v >> 9) & 511), exponent)),
            from_float(std::ldexp(static_cast<float>((v >> 18) & 511), exponent)), 255);
    });
}

// Short name that keeps the table rows narrow. In the table, TYPELESS and UINT rows reuse their
// UNORM row's decoder. Block-compressed rows have texel bits 0 and a null decoder, and a sRGB twin
// of 0 means the row names no twin.
constexpr DxgiKind kU = DxgiKind::Uncompressed;

// number, name, kind, signed, sRGB, alpha, block bytes, texel bits, sRGB twin,
// row decoder.
const DxgiFormat kFormats[] = {
    {dxgi::kR32G32B32A32Float, "R32G32B32A32_FLOAT", kU, true, false, true, 0, 128, 0, rgba32_float},
    {dxgi::kR32G32B32Float, "R32G32B32_FLOAT", kU, true, false, false, 0, 96, 0, rgb32_float},
    {dxgi::kR16G16B16A16Typeless, "R16G16B16A16_TYPELESS", kU, false, false, true, 0, 64, 0, rgba16},
    {dxgi::kR16G16B16A16Float, "R16G16B16A16_FLOAT", kU, true, false, true, 0, 64, 0, rgba16_float},
    {dxgi::kR16G16B16A16Unorm, "R16G16B16A16_UNORM", kU, false, false, true, 0, 64, 0, rgba16},
    {dxgi::kR16G16B16A16Uint, "R16G16B16A16_UINT", kU, false, false, true, 0, 64, 0, rgba16},
    {dxgi::kR16G16B16A16Snorm, "R16G16B16A16_SNORM", kU, true, false, true, 0, 64, 0, rgba16_snorm},
    {dxgi::kR32G32Float, "R32G32_FLOAT", kU, true, false, false, 0, 64, 0, rg32_float},
    {dxgi::kR10G10B10A2Typeless, "R10G10B10A2_TYPELESS", kU, false, false, true, 0, 32, 0, rgb10a2},
    {dxgi::kR10G10B10A2Unorm, "R10G10B10A2_UNORM", kU, false, false, true, 0, 32, 0, rgb10a2},
    {dxgi::kR10G10B10A2Uint, "R10G10B10A2_UINT", kU, false, false, true, 0, 32, 0, rgb10a2},
    {dxgi::kR11G11B10Float, "R11G11B10_FLOAT", kU, false, false, false, 0, 32, 0, r11g11b10_float},
    {dxgi::kR8G8B8A8Typeless, "R8G8B8A8_TYPELESS", kU, false, false, true, 0, 32, 0, rgba8},
    {dxgi::kR8G8B8A8Unorm, "R8G8B8A8_UNORM", kU, false, false, true, 0, 32, dxgi::kR8G8B8A8UnormSrgb, rgba8},
    {dxgi::kR8G8B8A8UnormSrgb, "R8G8B8A8_UNORM_SRGB", kU, false, true, true, 0, 32, 0, rgba8},
    {dxgi::kR8G8B8A8Uint, "R8G8B8A8_UINT", kU, false, false, true, 0, 32, 0, rgba8},
    {dxgi::kR8G8B8A8Snorm, "R8G8B8A8_SNORM", kU, true, false, true, 0, 32, 0, rgba8_snorm},
    {dxgi::kR16G16Float, "R16G16_FLOAT", kU, true, false, false, 0, 32, 0, rg16_float},
    {dxgi::kR16G16Unorm, "R16G16_UNORM", kU, false, false, false, 0, 32, 0, rg16},
    {dxgi::kR16G16Snorm, "R16G16_SNORM", kU, true, false, false, 0, 32, 0, rg16_snorm},
    {dxgi::kR32Float, "R32_FLOAT", kU, true, false, false, 0, 32, 0, r32_float},
    {dxgi::kR8G8Typeless, "R8G8_TYPELESS", kU, false, false, false, 0, 16, 0, rg8},
    {dxgi::kR8G8Unorm, "R8G8_UNORM", kU, false, false, false, 0, 16, 0, rg8},
    {dxgi::kR8G8Uint, "R8G8_UINT", kU, false, false, false, 0, 16, 0, rg8},
    {dxgi::kR8G8Snorm, "R8G8_SNORM", kU, true, false, false, 0, 16, 0, rg8_snorm},
    {dxgi::kR16Float, "R16_FLOAT", kU, true, false, false, 0, 16, 0, r16_float},
    {dxgi::kR16Unorm, "R16_UNORM", kU, false, false, false, 0, 16, 0, r16},
    {dxgi::kR16Snorm, "R16_SNORM", kU, true, false, false, 0, 16, 0, r16_snorm},
    {dxgi::kR8Typeless, "R8_TYPELESS", kU, false, false, false, 0, 8, 0, r8},
    {dxgi::kR8Unorm, "R8_UNORM", kU, false, false, false, 0, 8, 0, r8},
    {dxgi::kR8Uint, "R8_UINT", kU, false, false, false, 0, 8, 0, r8},
    {dxgi::kR8Snorm, "R8_SNORM", kU, true, false, false, 0, 8, 0, r8_snorm},
    {dxgi::kA8Unorm, "A8_UNORM", kU, false, false, true, 0, 8, 0, a8},
    {dxgi::kR9G9B9E5SharedExp, "R9G9B9E5_SHAREDEXP", kU, false, false, false, 0, 32, 0, r9g9b9e5},
    {dxgi::kBc1Typeless, "BC1_TYPELESS", DxgiKind::BC1, false, false, true, 8, 0, 0, nullptr},
    {dxgi::kBc1Unorm, "BC1_UNORM", DxgiKind::BC1, false, false, true, 8, 0, dxgi::kBc1UnormSrgb, nullptr},
    {dxgi::kBc1UnormSrgb, "BC1_UNORM_SRGB", DxgiKind::BC1, false, true, true, 8, 0, 0, nullptr},
    {dxgi::kBc2Typeless, "BC2_TYPELESS", DxgiKind::BC2, false, false, true, 16, 0, 0, nullptr},
    {dxgi::kBc2Unorm, "BC2_UNORM", DxgiKind::BC2, false, false, true, 16, 0, dxgi::kBc2UnormSrgb, nullptr},
    {dxgi::kBc2UnormSrgb, "BC2_UNORM_SRGB", DxgiKind::BC2, false, true, true, 16, 0, 0, nullptr},
    {dxgi::kBc3Typeless, "BC3_TYPELESS", DxgiKind::BC3, false, false, true, 16, 0, 0, nullptr},
    {dxgi::kBc3Unorm, "BC3_UNORM", DxgiKind::BC3, false, false, true, 16, 0, dxgi::kBc3UnormSrgb, nullptr},
    {dxgi::kBc3UnormSrgb, "BC3_UNORM_SRGB", DxgiKind::BC3, false, true, true, 16, 0, 0, nullptr},
    {dxgi::kBc4Typeless, "BC4_TYPELESS", DxgiKind::BC4, false, false, false, 8, 0, 0, nullptr},
    {dxgi::kBc4Unorm, "BC4_UNORM", DxgiKind::BC4, false, false, false, 8, 0, 0, nullptr},
    {dxgi::kBc4Snorm, "BC4_SNORM", DxgiKind::BC4, true, false, false, 8, 0, 0, nullptr},
    {dxgi::kBc5Typeless, "BC5_TYPELESS", DxgiKind::BC5, false, false, false, 16, 0, 0, nullptr},
    {dxgi::kBc5Unorm, "BC5_UNORM", DxgiKind::BC5, false, false, false, 16, 0, 0, nullptr},
    {dxgi::kBc5Snorm, "BC5_SNORM", DxgiKind::BC5, true, false, false, 16, 0, 0, nullptr},
    {dxgi::kB5G6R5Unorm, "B5G6R5_UNORM", kU, false, false, false, 0, 16, 0, b5g6r5},
    {dxgi::kB5G5R5A1Unorm, "B5G5R5A1_UNORM", kU, false, false, true, 0, 16, 0, b5g5r5a1},
    {dxgi::kB8G8R8A8Unorm, "B8G8R8A8_UNORM", kU, false, false, true, 0, 32, dxgi::kB8G8R8A8UnormSrgb, bgra8},
    {dxgi::kB8G8R8X8Unorm, "B8G8R8X8_UNORM", kU, false, false, false, 0, 32, dxgi::kB8G8R8X8UnormSrgb, bgrx8},
    {dxgi::kB8G8R8A8Typeless, "B8G8R8A8_TYPELESS", kU, false, false, true, 0, 32, 0, bgra8},
    {dxgi::kB8G8R8A8UnormSrgb, "B8G8R8A8_UNORM_SRGB", kU, false, true, true, 0, 32, 0, bgra8},
    {dxgi::kB8G8R8X8Typeless, "B8G8R8X8_TYPELESS", kU, false, false, false, 0, 32, 0, bgrx8},
    {dxgi::kB8G8R8X8UnormSrgb, "B8G8R8X8_UNORM_SRGB", kU, false, true, false, 0, 32, 0, bgrx8},
    {dxgi::kBc6hTypeless, "BC6H_TYPELESS", DxgiKind::BC6H, false, false, false, 16, 0, 0, nullptr},
    {dxgi::kBc6hUf16, "BC6H_UF16", DxgiKind::BC6H, false, false, false, 16, 0, 0, nullptr},
    {dxgi::kBc6hSf16, "BC6H_SF16", DxgiKind::BC6H, true, false, false, 16, 0, 0, nullptr},
    {dxgi::kBc7Typeless, "BC7_TYPELESS", DxgiKind::BC7, false, false, true, 16, 0, 0, nullptr},
    {dxgi::kBc7Unorm, "BC7_UNORM", DxgiKind::BC7, false, false, true, 16, 0, dxgi::kBc7UnormSrgb, nullptr},
    {dxgi::kBc7UnormSrgb, "BC7_UNORM_SRGB", DxgiKind::BC7, false, true, true, 16, 0, 0, nullptr},
    {dxgi::kB4G4R4A4Unorm, "B4G4R4A4_UNORM", kU, false, false, true, 0, 16, 0, b4g4r4a4},
};

} // namespace

// Linear search of the table by DXGI number. It returns a pointer into the static table, valid for
// the whole program, or nullptr for any number not listed. Callers must check for nullptr, and
// also for the null decoder of block formats.
const DxgiFormat* find_dxgi_format(uint32_t id)
{
    const auto found = std::find_if(std::begin(kFormats), std::end(kFormats),
                                    [id](const DxgiFormat& format) { return format.id == id; });
    return found == std::end(kFormats) ? nullptr : found;
}

} // namespace dds_reader
