#pragma once
// The BC7 block encoder is built once for the baseline instruction set and,
// on x86-64, once more for AVX2 (x86-64-v3) and once for AVX-512
// (x86-64-v4): the same sources, compiled without floating-point contraction
// in each, so all give the same bytes. bc7_dispatch.cpp picks the widest the
// processor runs.

#include <cstdint>

#include "dds/bc7_encode.h"

#ifndef SKARVEL_BC7_VARIANT
#define SKARVEL_BC7_VARIANT portable
#endif

#define SKARVEL_BC7_DECLARE_VARIANT(variant)                                                                           \
    namespace bc7::variant {                                                                                           \
    uint32_t encode_block(const uint8_t* rgba, Effort effort, unsigned modes, uint8_t* block);                         \
    void encode_blocks(const uint8_t* const* rgba, int count, Effort effort, uint8_t* const* out, uint32_t* errors);   \
    }

SKARVEL_BC7_DECLARE_VARIANT(portable)
#if defined(SKARVEL_BC7_HAVE_AVX2)
SKARVEL_BC7_DECLARE_VARIANT(avx2)
#endif
#if defined(SKARVEL_BC7_HAVE_AVX512)
SKARVEL_BC7_DECLARE_VARIANT(avx512)
#endif

namespace bc7 {

enum class Variant : uint8_t { kPortable, kAvx2, kAvx512 };

// The variant encode_block uses on this processor.
Variant variant_in_use();
// Whether the variant is built and this processor runs it.
bool variant_runs(Variant variant);

namespace detail {
// For tests: one block through the given variant (which must run here).
uint32_t encode_block_with(Variant variant, const uint8_t rgba[64], Effort effort, unsigned modes, uint8_t block[16]);
// And up to kMostBlocksPerCall blocks in one call.
void encode_blocks_with(Variant variant, const uint8_t* const* rgba, int count, Effort effort, uint8_t* const* blocks);
} // namespace detail

} // namespace bc7
