// The BC7 encoder's entry points: the variant for this processor chosen once,
// and whole levels shared among threads.
#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

#include "dds/bc7_encode.h"
#include "dds/bc7_tables.h"
#include "dds/bc7_variants.h"
#include "dds/parallel_for.h"
#include "dds/processor_features.h"

namespace bc7 {

namespace {

bool processor_runs_avx2()
{
#if defined(SKARVEL_BC7_HAVE_AVX2)
    return processor::runs_x86_64_v3();
#else
    return false;
#endif
}

bool processor_runs_avx512()
{
#if defined(SKARVEL_BC7_HAVE_AVX512)
    return processor::runs_x86_64_v4();
#else
    return false;
#endif
}

using EncodeBlock = uint32_t (*)(const uint8_t*, Effort, unsigned, uint8_t*);

EncodeBlock encoder_of(Variant variant)
{
    switch (variant) {
#if defined(SKARVEL_BC7_HAVE_AVX2)
    case Variant::kAvx2: return avx2::encode_block;
#endif
#if defined(SKARVEL_BC7_HAVE_AVX512)
    case Variant::kAvx512: return avx512::encode_block;
#endif
    default: return portable::encode_block;
    }
}

const Variant kVariant = processor_runs_avx512() ? Variant::kAvx512
                         : processor_runs_avx2() ? Variant::kAvx2
                                                 : Variant::kPortable;
const EncodeBlock kEncodeBlock = encoder_of(kVariant);

using EncodeBlocks = void (*)(const uint8_t* const*, int, Effort, uint8_t* const*, uint32_t*);

EncodeBlocks blocks_encoder_of(Variant variant)
{
    switch (variant) {
#if defined(SKARVEL_BC7_HAVE_AVX2)
    case Variant::kAvx2: return avx2::encode_blocks;
#endif
#if defined(SKARVEL_BC7_HAVE_AVX512)
    case Variant::kAvx512: return avx512::encode_blocks;
#endif
    default: return portable::encode_blocks;
    }
}

const EncodeBlocks kEncodeBlocks = blocks_encoder_of(kVariant);

} // namespace

Variant variant_in_use()
{
    return kVariant;
}

bool variant_runs(Variant variant)
{
    switch (variant) {
    case Variant::kAvx2: return processor_runs_avx2();
    case Variant::kAvx512: return processor_runs_avx512();
    default: return true;
    }
}

void encode_block(const uint8_t rgba[64], Effort effort, uint8_t block[16])
{
    kEncodeBlock(rgba, effort, 0xFFu, block);
}

void encode_blocks(const uint8_t* const* rgba, int count, Effort effort, uint8_t* const* blocks)
{
    kEncodeBlocks(rgba, count, effort, blocks, nullptr);
}

namespace detail {

uint32_t encode_block_in_modes(const uint8_t rgba[64], Effort effort, unsigned modes, uint8_t block[16])
{
    return kEncodeBlock(rgba, effort, modes, block);
}

uint32_t encode_block_with(Variant variant, const uint8_t rgba[64], Effort effort, unsigned modes, uint8_t block[16])
{
    return encoder_of(variant)(rgba, effort, modes, block);
}

void encode_blocks_with(Variant variant, const uint8_t* const* rgba, int count, Effort effort, uint8_t* const* blocks)
{
    blocks_encoder_of(variant)(rgba, count, effort, blocks, nullptr);
}

} // namespace detail

size_t level_size(int width, int height)
{
    return static_cast<size_t>((width + 3) / 4) * static_cast<size_t>((height + 3) / 4) * kBlockBytes;
}

namespace {

// Block (bx, by) of the level, edges completed by repeating the last column
// and row, red first.
void gather(const uint8_t* rgba, int width, int height, int stride, int bx, int by, TexelOrder order, uint8_t* texels)
{
    for (int y = 0; y < 4; ++y) {
        const int sy = std::min(by * 4 + y, height - 1);
        for (int x = 0; x < 4; ++x) {
            const int sx = std::min(bx * 4 + x, width - 1);
            std::memcpy(texels + 4 * (4 * y + x), rgba + static_cast<size_t>(sy) * stride + 4 * sx, 4);
        }
    }
    if (order == TexelOrder::kBgra) {
        for (int t = 0; t < 16; ++t) {
            std::swap(texels[4 * t], texels[4 * t + 2]);
        }
    }
}

} // namespace

void encode_level(const uint8_t* rgba, int width, int height, int stride, Effort effort, int threads, uint8_t* blocks,
                  TexelOrder order)
{
    const int across = (width + 3) / 4;
    const int down = (height + 3) / 4;
    if (threads <= 0) {
        threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    }
    parallel_for(down, threads, [&](int by, int) {
        uint8_t texels[kMostBlocksPerCall][64];
        const uint8_t* in[kMostBlocksPerCall];
        uint8_t* out[kMostBlocksPerCall];
        for (int first = 0; first < across; first += kMostBlocksPerCall) {
            const int count = std::min(kMostBlocksPerCall, across - first);
            for (int n = 0; n < count; ++n) {
                gather(rgba, width, height, stride, first + n, by, order, texels[n]);
                in[n] = texels[n];
                out[n] = blocks + (static_cast<size_t>(by) * across + first + n) * kBlockBytes;
            }
            kEncodeBlocks(in, count, effort, out, nullptr);
        }
    });
}

std::vector<uint8_t> encode_level(const uint8_t* rgba, int width, int height, int stride, Effort effort, int threads,
                                  TexelOrder order)
{
    std::vector<uint8_t> blocks(level_size(width, height));
    encode_level(rgba, width, height, stride, effort, threads, blocks.data(), order);
    return blocks;
}

} // namespace bc7
