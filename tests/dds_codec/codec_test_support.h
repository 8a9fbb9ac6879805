#pragma once
// Shared helpers of the compressor's tests: a recording sink, profiles as the
// DDS export fills them, little-endian readers and small synthetic images.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dds_export/compress_dds.h"

namespace codec_test {

struct SinkCall {
    int count;
    std::vector<uint8_t> bytes;
};

// Records every call so that tests can check how the file was cut.
struct RecordingSink {
    std::vector<SinkCall> calls;

    DdsSink sink()
    {
        return [this](int count, const void* bytes) {
            const auto* p = static_cast<const uint8_t*>(bytes);
            calls.push_back({count, std::vector<uint8_t>(p, p + count)});
            return count;
        };
    }

    std::vector<uint8_t> file() const
    {
        std::vector<uint8_t> all;
        for (const SinkCall& call : calls) {
            all.insert(all.end(), call.bytes.begin(), call.bytes.end());
        }
        return all;
    }
};

inline DdsProfile export_profile(int16_t surface, bool chain, bool swap_red_blue = false)
{
    DdsProfile p{};
    std::memset(&p, 0, sizeof p);
    p.nMipMode = chain ? kMipGenerate : kMipNone;
    p.bDither = 1;
    p.nTextureKind = kTexture2D;
    p.nSurfaceFormat = surface;
    p.bSwapRedBlue = swap_red_blue ? 1 : 0;
    return p;
}

inline uint32_t read_u32(const std::vector<uint8_t>& bytes, size_t offset)
{
    return static_cast<uint32_t>(bytes.at(offset)) | static_cast<uint32_t>(bytes.at(offset + 1)) << 8 |
           static_cast<uint32_t>(bytes.at(offset + 2)) << 16 | static_cast<uint32_t>(bytes.at(offset + 3)) << 24;
}

// A photograph-like test image: smooth gradients, a few hard edges and some
// deterministic noise, so that blocks are neither flat nor random.
inline std::vector<uint8_t> textured_image(int width, int height, int bytes_per_pixel, uint32_t seed = 1)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * bytes_per_pixel);
    uint32_t state = seed;
    auto noise = [&state]() {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 24) % 17) - 8;
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * bytes_per_pixel];
            const bool stripe = ((x / 7) + (y / 11)) % 5 == 0;
            const int base[4] = {x * 255 / width, y * 255 / height,
                                 (x + y) * 127 / (width + height) + (stripe ? 100 : 0), 255 - x * 200 / width};
            for (int c = 0; c < bytes_per_pixel; ++c) {
                const int v = base[c] + noise();
                p[c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    return pixels;
}

// Channel blocks of 16 values for the interpolated-block encoder, of every
// spread from nearly flat to the full range, cut from random bytes (64 per
// block).
inline std::vector<uint8_t> channel_blocks(const std::vector<uint8_t>& texels)
{
    std::vector<uint8_t> values(texels.size() / 4);
    for (size_t b = 0; b < values.size() / 16; ++b) {
        const uint8_t* t = &texels[b * 64];
        const int spread = 1 + t[16] % (b % 4 == 3 ? 256 : 48);
        for (int i = 0; i < 16; ++i) {
            values[b * 16 + i] = static_cast<uint8_t>(std::clamp(t[17] + t[i] % spread - spread / 2, 0, 255));
        }
    }
    return values;
}

} // namespace codec_test
