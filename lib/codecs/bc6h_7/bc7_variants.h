#pragma once
// The BC7 block encoder's builds, one per instruction set (see
// instruction_set.h); bc7_dispatch.cpp calls the one the process chose.

#include <cstdint>

#include "lib/codecs/bc6h_7/bc7_effort.h"
#include "lib/base/instruction_set.h"

#define SKARVEL_BC7_DECLARE_VARIANT(variant)                                                                           \
    namespace bc7::variant {                                                                                           \
    uint32_t encode_block(const uint8_t* rgba, Effort effort, unsigned modes, uint8_t* block);                         \
    void encode_blocks(const uint8_t* const* rgba, int count, Effort effort, uint8_t* const* out, uint32_t* errors);   \
    }

SKARVEL_BC7_DECLARE_VARIANT(portable)
#if defined(SKARVEL_HAVE_AVX2)
SKARVEL_BC7_DECLARE_VARIANT(avx2)
#endif
#if defined(SKARVEL_HAVE_AVX512)
SKARVEL_BC7_DECLARE_VARIANT(avx512)
#endif

namespace bc7 {

namespace detail {
// For tests: one block through the given build (which must run here).
uint32_t encode_block_with(processor::InstructionSet set, const uint8_t rgba[64], Effort effort, unsigned modes,
                           uint8_t block[16]);
// And up to kMostBlocksPerCall blocks in one call.
void encode_blocks_with(processor::InstructionSet set, const uint8_t* const* rgba, int count, Effort effort,
                        uint8_t* const* blocks);
} // namespace detail

} // namespace bc7
