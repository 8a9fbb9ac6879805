#include "bc7_bench_peers.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#include <stb_image.h>
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

#if defined(SKARVEL_HAVE_BC7ENC_RDO)
#include "bc7enc.h"
#endif

namespace bc7_bench {

bool load_image(const std::string& path, Image* image)
{
    int w = 0, h = 0, n = 0;
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (data == nullptr) {
        return false;
    }
    image->name = path;
    image->width = w;
    image->height = h;
    image->rgba.assign(data, data + static_cast<size_t>(w) * h * 4);
    stbi_image_free(data);
    return true;
}

Image crop_square(const Image& source, int side)
{
    const int shorter = std::min(source.width, source.height);
    int sw = source.width, sh = source.height;
    std::vector<uint8_t> scaled;
    const std::vector<uint8_t>* from = &source.rgba;
    if (shorter < side) {
        sw = static_cast<int>((static_cast<long long>(source.width) * side + shorter - 1) / shorter);
        sh = static_cast<int>((static_cast<long long>(source.height) * side + shorter - 1) / shorter);
        scaled.resize(static_cast<size_t>(sw) * sh * 4);
        stbir_resize_uint8(source.rgba.data(), source.width, source.height, 0, scaled.data(), sw, sh, 0, 4);
        from = &scaled;
    }
    Image out;
    out.name = source.name;
    out.width = side;
    out.height = side;
    out.rgba.resize(static_cast<size_t>(side) * side * 4);
    const int x0 = (sw - side) / 2, y0 = (sh - side) / 2;
    for (int y = 0; y < side; ++y) {
        std::memcpy(&out.rgba[static_cast<size_t>(y) * side * 4], &(*from)[(static_cast<size_t>(y + y0) * sw + x0) * 4],
                    static_cast<size_t>(side) * 4);
    }
    return out;
}

#if defined(SKARVEL_HAVE_BC7ENC_RDO)

bool have_bc7enc()
{
    return true;
}

const char* bc7enc_version()
{
    return SKARVEL_BC7ENC_RDO_VERSION;
}

void bc7enc_block(const uint8_t* rgba, int uber_level, int max_partitions, uint8_t* block)
{
    static std::once_flag once;
    std::call_once(once, [] { bc7enc_compress_block_init(); });
    bc7enc_compress_block_params params;
    bc7enc_compress_block_params_init(&params);
    bc7enc_compress_block_params_init_linear_weights(&params);
    params.m_uber_level = static_cast<uint32_t>(uber_level);
    params.m_max_partitions = static_cast<uint32_t>(max_partitions);
    bc7enc_compress_block(block, rgba, &params);
}

#else

bool have_bc7enc()
{
    return false;
}

const char* bc7enc_version()
{
    return "";
}

void bc7enc_block(const uint8_t*, int, int, uint8_t* block)
{
    std::memset(block, 0, 16);
}

#endif

} // namespace bc7_bench
