/*
 * Loads the benchmark pictures and wraps libsquish and stb_dxt so that each produces one block
 * from 16 texels, values or pairs. load_image decodes a file to RGBA, picks a target size and lets
 * fit_image scale and crop to it. named_in filters the benchmarks' encoders by name.
 */
#include "dxt_bench_peers.h"

#include <algorithm>
#include <cstring>

#include <squish.h>

#define STB_DXT_IMPLEMENTATION
#include <stb_dxt.h>
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#include <stb_image.h>
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

namespace bench_peers {

bool load_image(const std::string& path, int min_side, Image* image)
{
    int w = 0, h = 0, n = 0;
    // Because 4 components are requested, rgba holds RGBA whatever the file stores.
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (data == nullptr) {
        return false;
    }
    Image loaded;
    loaded.name = path;
    loaded.width = w;
    loaded.height = h;
    loaded.rgba.assign(data, data + static_cast<size_t>(w) * h * 4);
    stbi_image_free(data);
    const int shorter = std::min(w, h);
    int tw = w, th = h;
    // Both sides scale by min_side/shorter, so 300x200 with min_side 256 becomes 384x256. Each
    // side is then rounded down to a multiple of 4, and fit_image crops the difference from the
    // middle.
    if (shorter < min_side) {
        tw = static_cast<int>(static_cast<long long>(w) * min_side / shorter);
        th = static_cast<int>(static_cast<long long>(h) * min_side / shorter);
    }
    *image = fit_image(loaded, tw & ~3, th & ~3);
    image->name = path;
    return true;
}

Image fit_image(const Image& source, int width, int height)
{
    Image out;
    out.name = source.name;
    out.width = width;
    out.height = height;
    out.rgba.resize(static_cast<size_t>(width) * height * 4);
    // Scale so that the image covers the target, then keep the middle.
    const double scale = std::max(double(width) / source.width, double(height) / source.height);
    // The max keeps the scaled size from rounding below the target, so the crop offsets are never
    // negative. For example, 379x256 into 376x256 has scale 1, needs no resize, and crops from x0
    // = 1.
    const int sw = std::max(width, static_cast<int>(source.width * scale + 0.5));
    const int sh = std::max(height, static_cast<int>(source.height * scale + 0.5));
    std::vector<uint8_t> scaled;
    const std::vector<uint8_t>* from = &source.rgba;
    // Resizes only when the size changes, so a picture already at its target is copied as loaded.
    if (sw != source.width || sh != source.height) {
        scaled.resize(static_cast<size_t>(sw) * sh * 4);
        stbir_resize_uint8(source.rgba.data(), source.width, source.height, 0, scaled.data(), sw, sh, 0, 4);
        from = &scaled;
    }
    const int x0 = (sw - width) / 2, y0 = (sh - height) / 2;
    for (int y = 0; y < height; ++y) {
        std::memcpy(&out.rgba[static_cast<size_t>(y) * width * 4],
                    &(*from)[(static_cast<size_t>(y + y0) * sw + x0) * 4], static_cast<size_t>(width) * 4);
    }
    return out;
}

void squish_cluster_fit(const uint8_t* rgba, uint8_t* colour_block)
{
    uint8_t block[16];
    // DXT3 keeps its explicit alpha in the first 8 bytes, so bytes 8 to 15 are the colour block
    // alone.
    squish::Compress(rgba, block, squish::kDxt3 | squish::kColourClusterFit);
    std::memcpy(colour_block, block + 8, 8);
}

void squish_range_fit(const uint8_t* rgba, uint8_t* colour_block)
{
    uint8_t block[16];
    squish::Compress(rgba, block, squish::kDxt3 | squish::kColourRangeFit);
    std::memcpy(colour_block, block + 8, 8);
}

void stb_high_quality(const uint8_t* rgba, uint8_t* colour_block)
{
    // With the alpha flag at 0, only the 8-byte colour block is written.
    stb_compress_dxt_block(colour_block, rgba, 0, STB_DXT_HIGHQUAL);
}

void squish_cluster_fit_dxt1(const uint8_t* rgba, uint8_t* colour_block)
{
    squish::Compress(rgba, colour_block, squish::kDxt1 | squish::kColourClusterFit);
}

// libsquish's BC4 and BC5 read the red (and green) byte of RGBA texels.
void squish_bc4(const uint8_t* values, uint8_t* block)
{
    // The value goes to red, which BC4 reads; green and blue stay 0, and alpha is opaque.
    uint8_t rgba[64] = {};
    for (int i = 0; i < 16; ++i) {
        rgba[4 * i] = values[i];
        rgba[4 * i + 3] = 255;
    }
    squish::Compress(rgba, block, squish::kBc4);
}

void squish_bc5(const uint8_t* pairs, uint8_t* block)
{
    uint8_t rgba[64] = {};
    for (int i = 0; i < 16; ++i) {
        rgba[4 * i] = pairs[2 * i];
        rgba[4 * i + 1] = pairs[2 * i + 1];
        rgba[4 * i + 3] = 255;
    }
    squish::Compress(rgba, block, squish::kBc5);
}

void stb_bc4(const uint8_t* values, uint8_t* block)
{
    stb_compress_bc4_block(block, values);
}

void stb_bc5(const uint8_t* pairs, uint8_t* block)
{
    stb_compress_bc5_block(block, pairs);
}

bool named_in(const std::string& name, const std::string& list)
{
    size_t from = 0;
    // The `<=` lets the text after the last comma count. Empty tokens, as in an empty list or
    // 'a,,b', match nothing. Matching is by substring, so 'stb,rgbcx BC4' picks 'stb_dxt BC4',
    // 'stb_dxt BC5', 'rgbcx BC4' and 'rgbcx BC4 hq default'.
    while (from <= list.size()) {
        const size_t comma = std::min(list.find(',', from), list.size());
        const std::string token = list.substr(from, comma - from);
        if (!token.empty() && name.find(token) != std::string::npos) {
            return true;
        }
        from = comma + 1;
    }
    return false;
}

} // namespace bench_peers
