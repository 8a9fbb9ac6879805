#include "dds/dxgi_formats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace dds_reader {

namespace {

uint16_t u16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t u32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

float f32(const uint8_t* p)
{
    const uint32_t bits = u32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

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
    if (exponent == 0)
        return std::ldexp(static_cast<float>(mantissa), -14 - mantissa_bits);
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
    if (value >= 1.0f)
        return 255;
    return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

uint8_t from_unorm(uint32_t value, uint32_t bits)
{
    const uint64_t max = (uint64_t{1} << bits) - 1;
    return static_cast<uint8_t>((value * uint64_t{255} + max / 2) / max);
}

// SNORM of `bits` bits to [0, 255]: -1 (and the extra most negative code)
// to 0, +1 to 255.
uint8_t from_snorm(int32_t value, uint32_t bits)
{
    const int32_t max = (1 << (bits - 1)) - 1;
    value = std::max(value, -max);
    return static_cast<uint8_t>((static_cast<int64_t>(value + max) * 255 + max) / (2 * max));
}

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

void rgba8(const uint8_t* t, uint32_t w, uint8_t* o)
{
    std::memcpy(o, t, size_t{w} * 4);
}

void rgba8_snorm(const uint8_t* t, uint32_t w, uint8_t* o)
{
    each_texel(t, w, o, 4, [](const uint8_t* p, uint8_t* out) {
        for (int c = 0; c < 4; ++c)
            out[c] = from_snorm(static_cast<int8_t>(p[c]), 8);
    });
}

void bgra8(const uint8_t* t, uint32_t w, uint8_t* o)
{
    each_texel(t, w, o, 4, [](const uint8_t* p, uint8_t* out) { set(out, p[2], p[1], p[0], p[3]); });
}

void bgrx8(const uint8_t* t, uint32_t w, uint8_t* o)
{
    each_texel(t, w, o, 4, [](const uint8_t* p, uint8_t* out) { set(out, p[2], p[1], p[0], 255); });
}

void rgb10a2(const uint8_t* t, uint32_t w, uint8_t* o)
{
    each_texel(t, w, o, 4, [](const uint8_t* p, uint8_t* out) {
        const uint32_t v = u32(p);
        set(out, from_unorm(v & 1023, 10), from_unorm((v >> 10) & 1023, 10), from_unorm((v >> 20) & 1023, 10),
            from_unorm(v >> 30, 2));
    });
}

void b5g6r5(const uint8_t* t, uint32_t w, uint8_t* o)
{
    each_texel(t, w, o, 2, [](const uint8_t* p, uint8_t* out) {
        const uint32_t v = u16(p);
        set(out, from_unorm(v >> 11, 5), from_unorm((v >> 5) & 63, 6), from_unorm(v & 31, 5), 255);
    });
}

void b5g5r5a1(const uint8_t* t, uint32_t w, uint8_t* o)
{
    each_texel(t, w, o, 2, [](const uint8_t* p, uint8_t* out) {
        const uint32_t v = u16(p);
        set(out, from_unorm((v >> 10) & 31, 5), from_unorm((v >> 5) & 31, 5), from_unorm(v & 31, 5),
            (v >> 15) ? 255 : 0);
    });
}

void b4g4r4a4(const uint8_t* t, uint32_t w, uint8_t* o)
{
    each_texel(t, w, o, 2, [](const uint8_t* p, uint8_t* out) {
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
    each_texel(t, w, o, channel_bytes * Channels, [&](const uint8_t* p, uint8_t* out) {
        set(out, 0, 0, 0, 255);
        for (int c = 0; c < Channels; ++c)
            out[c] = read(p + c * channel_bytes);
    });
}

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

void a8(const uint8_t* t, uint32_t w, uint8_t* o)
{
    each_texel(t, w, o, 1, [](const uint8_t* p, uint8_t* out) { set(out, 0, 0, 0, *p); });
}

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
        const int exponent = static_cast<int>(v >> 27) - 15 - 9;
        set(out, from_float(std::ldexp(static_cast<float>(v & 511), exponent)),
            from_float(std::ldexp(static_cast<float>((v >> 9) & 511), exponent)),
            from_float(std::ldexp(static_cast<float>((v >> 18) & 511), exponent)), 255);
    });
}

constexpr DxgiKind kU = DxgiKind::Uncompressed;

// id, name, kind, signed, sRGB, alpha, bits, row decoder.
const DxgiFormat kFormats[] = {
    {2, "R32G32B32A32_FLOAT", kU, true, false, true, 128, rgba32_float},
    {6, "R32G32B32_FLOAT", kU, true, false, false, 96, rgb32_float},
    {9, "R16G16B16A16_TYPELESS", kU, false, false, true, 64, rgba16},
    {10, "R16G16B16A16_FLOAT", kU, true, false, true, 64, rgba16_float},
    {11, "R16G16B16A16_UNORM", kU, false, false, true, 64, rgba16},
    {12, "R16G16B16A16_UINT", kU, false, false, true, 64, rgba16},
    {13, "R16G16B16A16_SNORM", kU, true, false, true, 64, rgba16_snorm},
    {16, "R32G32_FLOAT", kU, true, false, false, 64, rg32_float},
    {23, "R10G10B10A2_TYPELESS", kU, false, false, true, 32, rgb10a2},
    {24, "R10G10B10A2_UNORM", kU, false, false, true, 32, rgb10a2},
    {25, "R10G10B10A2_UINT", kU, false, false, true, 32, rgb10a2},
    {26, "R11G11B10_FLOAT", kU, false, false, false, 32, r11g11b10_float},
    {27, "R8G8B8A8_TYPELESS", kU, false, false, true, 32, rgba8},
    {28, "R8G8B8A8_UNORM", kU, false, false, true, 32, rgba8},
    {29, "R8G8B8A8_UNORM_SRGB", kU, false, true, true, 32, rgba8},
    {30, "R8G8B8A8_UINT", kU, false, false, true, 32, rgba8},
    {31, "R8G8B8A8_SNORM", kU, true, false, true, 32, rgba8_snorm},
    {34, "R16G16_FLOAT", kU, true, false, false, 32, rg16_float},
    {35, "R16G16_UNORM", kU, false, false, false, 32, rg16},
    {37, "R16G16_SNORM", kU, true, false, false, 32, rg16_snorm},
    {41, "R32_FLOAT", kU, true, false, false, 32, r32_float},
    {48, "R8G8_TYPELESS", kU, false, false, false, 16, rg8},
    {49, "R8G8_UNORM", kU, false, false, false, 16, rg8},
    {50, "R8G8_UINT", kU, false, false, false, 16, rg8},
    {51, "R8G8_SNORM", kU, true, false, false, 16, rg8_snorm},
    {54, "R16_FLOAT", kU, true, false, false, 16, r16_float},
    {56, "R16_UNORM", kU, false, false, false, 16, r16},
    {58, "R16_SNORM", kU, true, false, false, 16, r16_snorm},
    {60, "R8_TYPELESS", kU, false, false, false, 8, r8},
    {61, "R8_UNORM", kU, false, false, false, 8, r8},
    {62, "R8_UINT", kU, false, false, false, 8, r8},
    {63, "R8_SNORM", kU, true, false, false, 8, r8_snorm},
    {65, "A8_UNORM", kU, false, false, true, 8, a8},
    {67, "R9G9B9E5_SHAREDEXP", kU, false, false, false, 32, r9g9b9e5},
    {70, "BC1_TYPELESS", DxgiKind::BC1, false, false, true, 0, nullptr},
    {71, "BC1_UNORM", DxgiKind::BC1, false, false, true, 0, nullptr},
    {72, "BC1_UNORM_SRGB", DxgiKind::BC1, false, true, true, 0, nullptr},
    {73, "BC2_TYPELESS", DxgiKind::BC2, false, false, true, 0, nullptr},
    {74, "BC2_UNORM", DxgiKind::BC2, false, false, true, 0, nullptr},
    {75, "BC2_UNORM_SRGB", DxgiKind::BC2, false, true, true, 0, nullptr},
    {76, "BC3_TYPELESS", DxgiKind::BC3, false, false, true, 0, nullptr},
    {77, "BC3_UNORM", DxgiKind::BC3, false, false, true, 0, nullptr},
    {78, "BC3_UNORM_SRGB", DxgiKind::BC3, false, true, true, 0, nullptr},
    {79, "BC4_TYPELESS", DxgiKind::BC4, false, false, false, 0, nullptr},
    {80, "BC4_UNORM", DxgiKind::BC4, false, false, false, 0, nullptr},
    {81, "BC4_SNORM", DxgiKind::BC4, true, false, false, 0, nullptr},
    {82, "BC5_TYPELESS", DxgiKind::BC5, false, false, false, 0, nullptr},
    {83, "BC5_UNORM", DxgiKind::BC5, false, false, false, 0, nullptr},
    {84, "BC5_SNORM", DxgiKind::BC5, true, false, false, 0, nullptr},
    {85, "B5G6R5_UNORM", kU, false, false, false, 16, b5g6r5},
    {86, "B5G5R5A1_UNORM", kU, false, false, true, 16, b5g5r5a1},
    {87, "B8G8R8A8_UNORM", kU, false, false, true, 32, bgra8},
    {88, "B8G8R8X8_UNORM", kU, false, false, false, 32, bgrx8},
    {90, "B8G8R8A8_TYPELESS", kU, false, false, true, 32, bgra8},
    {91, "B8G8R8A8_UNORM_SRGB", kU, false, true, true, 32, bgra8},
    {92, "B8G8R8X8_TYPELESS", kU, false, false, false, 32, bgrx8},
    {93, "B8G8R8X8_UNORM_SRGB", kU, false, true, false, 32, bgrx8},
    {94, "BC6H_TYPELESS", DxgiKind::BC6H, false, false, false, 0, nullptr},
    {95, "BC6H_UF16", DxgiKind::BC6H, false, false, false, 0, nullptr},
    {96, "BC6H_SF16", DxgiKind::BC6H, true, false, false, 0, nullptr},
    {97, "BC7_TYPELESS", DxgiKind::BC7, false, false, true, 0, nullptr},
    {98, "BC7_UNORM", DxgiKind::BC7, false, false, true, 0, nullptr},
    {99, "BC7_UNORM_SRGB", DxgiKind::BC7, false, true, true, 0, nullptr},
    {115, "B4G4R4A4_UNORM", kU, false, false, true, 16, b4g4r4a4},
};

} // namespace

const DxgiFormat* find_dxgi_format(uint32_t id)
{
    const auto found = std::find_if(std::begin(kFormats), std::end(kFormats),
                                    [id](const DxgiFormat& format) { return format.id == id; });
    return found == std::end(kFormats) ? nullptr : found;
}

} // namespace dds_reader
