// The BC7 encoder's entry points: the build of the instruction set the
// process chose, and whole levels shared among threads.
#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

#include "lib/codecs/bc6h_7/bc7_encode.h"
#include "lib/codecs/bc6h_7/bc7_tables.h"
#include "lib/codecs/bc6h_7/bc7_variants.h"
#include "lib/base/parallel_for.h"

namespace bc7 {

namespace {

using processor::InstructionSet;

using EncodeBlock = uint32_t (*)(const uint8_t*, Effort, unsigned, uint8_t*);

// Maps an instruction set to its block encoder; a set whose build is compiled out, or any other
// set, gets the portable one.
EncodeBlock encoder_of(InstructionSet set)
{
    switch (set) {
#if defined(SKARVEL_HAVE_AVX2)
    case InstructionSet::kAvx2: return avx2::encode_block;
#endif
#if defined(SKARVEL_HAVE_AVX512)
    case InstructionSet::kAvx512: return avx512::encode_block;
#endif
    default: return portable::encode_block;
    }
}

// Chosen once during static initialisation, so every call in the process goes to the same build.
const EncodeBlock kEncodeBlock = encoder_of(processor::chosen_instruction_set());

using EncodeBlocks = void (*)(const uint8_t* const*, int, Effort, uint8_t* const*, uint32_t*);

EncodeBlocks blocks_encoder_of(InstructionSet set)
{
    switch (set) {
#if defined(SKARVEL_HAVE_AVX2)
    case InstructionSet::kAvx2: return avx2::encode_blocks;
#endif
#if defined(SKARVEL_HAVE_AVX512)
    case InstructionSet::kAvx512: return avx512::encode_blocks;
#endif
    default: return portable::encode_blocks;
    }
}

const EncodeBlocks kEncodeBlocks = blocks_encoder_of(processor::chosen_instruction_set());

} // namespace

void encode_block(const uint8_t rgba[64], Effort effort, uint8_t block[16])
{
    // 0xFFu allows all eight modes, bit m standing for mode m.
    kEncodeBlock(rgba, effort, 0xFFu, block);
}

void encode_blocks(const uint8_t* const* rgba, int count, Effort effort, uint8_t* const* blocks)
{
    // No error array is passed, so the per-block errors are not reported.
    kEncodeBlocks(rgba, count, effort, blocks, nullptr);
}

namespace detail {

uint32_t encode_block_in_modes(const uint8_t rgba[64], Effort effort, unsigned modes, uint8_t block[16])
{
    return kEncodeBlock(rgba, effort, modes, block);
}

uint32_t encode_block_with(InstructionSet set, const uint8_t rgba[64], Effort effort, unsigned modes, uint8_t block[16])
{
    // Looks the set up on every call, unlike kEncodeBlock, so any compiled build can be reached
    // whatever the process chose.
    return encoder_of(set)(rgba, effort, modes, block);
}

void encode_blocks_with(InstructionSet set, const uint8_t* const* rgba, int count, Effort effort,
                        uint8_t* const* blocks)
{
    blocks_encoder_of(set)(rgba, count, effort, blocks, nullptr);
}

} // namespace detail

size_t level_size(int width, int height)
{
    // Rounds each side up to whole 4x4 blocks: a 5x3 image takes 2 * 1 blocks, each kBlockBytes
    // long.
    return static_cast<size_t>((width + 3) / 4) * static_cast<size_t>((height + 3) / 4) * kBlockBytes;
}

namespace {

// Block (bx, by) of the level, edges completed by repeating the last column
// and row, red first.
void gather(const uint8_t* rgba, int width, int height, int stride, int bx, int by, TexelOrder order, uint8_t* texels)
{
    for (int y = 0; y < 4; ++y) {
        // Clamping repeats the last row: with height 6, rows 6 and 7 of block row 1 both read row
        // 5.
        const int sy = std::min(by * 4 + y, height - 1);
        for (int x = 0; x < 4; ++x) {
            const int sx = std::min(bx * 4 + x, width - 1);
            std::memcpy(texels + 4 * (4 * y + x), rgba + static_cast<size_t>(sy) * stride + 4 * sx, 4);
        }
    }
    // Swapping bytes 0 and 2 of each texel turns BGRA input into the red-first order the encoder
    // takes.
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
    // Zero or less asks for one thread per hardware thread, and at least one, since
    // hardware_concurrency may report 0.
    if (threads <= 0) {
        threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    }
    // Each task encodes one row of blocks, and rows write separate ranges of `blocks`, so tasks
    // share only the read-only input.
    parallel_for(down, threads, [&](int by, int) {
        uint8_t texels[kMostBlocksPerCall][64];
        const uint8_t* in[kMostBlocksPerCall];
        uint8_t* out[kMostBlocksPerCall];
        // Blocks go in batches of at most kMostBlocksPerCall, the size of the stack arrays above;
        // a 100-block row with a limit of 32 takes batches of 32, 32, 32 and 4.
        for (int first = 0; first < across; first += kMostBlocksPerCall) {
            const int count = std::min(kMostBlocksPerCall, across - first);
            for (int n = 0; n < count; ++n) {
                gather(rgba, width, height, stride, first + n, by, order, texels[n]);
                in[n] = texels[n];
                // Output is row by row: block (bx, by) starts at (by * across + bx) * kBlockBytes.
                out[n] = blocks + (static_cast<size_t>(by) * across + first + n) * kBlockBytes;
            }
            kEncodeBlocks(in, count, effort, out, nullptr);
        }
    });
}

std::vector<uint8_t> encode_level(const uint8_t* rgba, int width, int height, int stride, Effort effort, int threads,
                                  TexelOrder order)
{
    // Sized by level_size, which counts the same across * down blocks that encode_level writes.
    std::vector<uint8_t> blocks(level_size(width, height));
    encode_level(rgba, width, height, stride, effort, threads, blocks.data(), order);
    return blocks;
}

} // namespace bc7
