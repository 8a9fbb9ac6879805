#pragma once
// Builds DDS files in memory for the reader's tests: the header fields the
// tests vary, then whatever data they give.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dds_test {

struct Legacy {
    uint32_t width = 4;
    uint32_t height = 4;
    uint32_t depth = 0;
    uint32_t mip_count = 0;
    uint32_t flags = 0x1007; // caps, height, width, pixel format
    uint32_t pf_flags = 0;
    std::string fourcc;
    uint32_t bit_count = 0;
    uint32_t masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha
    uint32_t caps2 = 0;
    uint32_t header_size = 124;
};

struct Dx10 {
    uint32_t dxgi = 28;
    uint32_t dimension = 3; // 2D
    uint32_t misc = 0;
    uint32_t array_size = 1;
};

inline void put(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline std::vector<uint8_t> header(const Legacy& h)
{
    std::vector<uint8_t> out = {'D', 'D', 'S', ' '};
    put(out, h.header_size);
    put(out, h.flags | (h.depth ? 0x800000 : 0) | (h.mip_count ? 0x20000 : 0));
    put(out, h.height);
    put(out, h.width);
    put(out, 0);
    put(out, h.depth);
    put(out, h.mip_count);
    for (int i = 0; i < 11; ++i)
        put(out, 0);
    put(out, 32);
    put(out, h.pf_flags | (h.fourcc.empty() ? 0 : 0x4));
    uint32_t code = 0;
    for (size_t i = 0; i < h.fourcc.size() && i < 4; ++i)
        code |= static_cast<uint32_t>(static_cast<uint8_t>(h.fourcc[i])) << (8 * i);
    put(out, code);
    put(out, h.bit_count);
    for (uint32_t mask : h.masks)
        put(out, mask);
    put(out, 0x1000);
    put(out, h.caps2);
    put(out, 0);
    put(out, 0);
    put(out, 0);
    return out;
}

inline std::vector<uint8_t> file(const Legacy& h, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out = header(h);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

inline std::vector<uint8_t> file(Legacy h, const Dx10& x, const std::vector<uint8_t>& data)
{
    h.fourcc = "DX10";
    std::vector<uint8_t> out = header(h);
    put(out, x.dxgi);
    put(out, x.dimension);
    put(out, x.misc);
    put(out, x.array_size);
    put(out, 0);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// `count` copies of `bytes`.
inline std::vector<uint8_t> repeat(const std::vector<uint8_t>& bytes, size_t count)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; ++i)
        out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

} // namespace dds_test
