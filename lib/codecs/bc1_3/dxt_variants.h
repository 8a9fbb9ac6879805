#pragma once
// The DXT block encoder's builds, one per instruction set (see
// instruction_set.h); dxt_dispatch.cpp calls the one the process chose.

#include <cstdint>

#include "lib/codecs/bc1_3/colour_polish.h"
#include "lib/codecs/encode_mode.h"
#include "lib/base/instruction_set.h"

namespace dxt {
// The best effort's wide search for one block: its two nearest results
// (the second the nearest again where none other fits), and the result of
// the block's first partition, which is the default search's own.
struct WideSearchResult {
    uint8_t nearest[8];
    uint8_t runner_up[8];
    uint8_t first_partition[8];
};
} // namespace dxt

// Each variant's entry points. four_colour_palettes gives the 4-colour
// palettes of one channel's endpoint levels (four entries a pair) as the
// variant's vector lanes work them out, so that tests can hold them to
// bc1_palette.h.
#define SKARVEL_DXT_DECLARE_VARIANT(variant)                                                                           \
    namespace dxt::variant {                                                                                           \
    void encode_colour_block(const uint8_t* bgra, DdsEncodeMode mode, uint8_t* out);                                   \
    void encode_colour_blocks(const uint8_t* const* bgra, int count, DdsEncodeMode mode, uint8_t* const* out,          \
                              int64_t* errors);                                                                        \
    void encode_colour_blocks_wide(const uint8_t* const* bgra, int count, WideSearchResult* results);                  \
    void encode_alpha_block(const uint8_t* bgra, uint8_t* out);                                                        \
    void encode_dxt3_block(const uint8_t* bgra, DdsEncodeMode mode, uint8_t* out);                                     \
    void decode_dxt3_block(const uint8_t* block, uint8_t* bgra);                                                       \
    int64_t colour_block_error(const uint8_t* bgra_a, const uint8_t* bgra_b);                                          \
    void encode_interpolated_block(const uint8_t* values, DdsEncodeMode mode, uint8_t* out);                           \
    void encode_interpolated_blocks(const uint8_t* const* values, int count, DdsEncodeMode mode, uint8_t* const* out,  \
                                    int* errors);                                                                      \
    void four_colour_palettes(const uint8_t* first, const uint8_t* second, int count, bool six_bits,                   \
                              uint8_t* entries);                                                                       \
    namespace colour_polish {                                                                                          \
    int64_t polish_four_colour(const uint8_t* bgra, int rounds, ::colour_polish::Reach reach, uint8_t* block);         \
    int64_t try_three_colour(const uint8_t* bgra, uint8_t* block);                                                     \
    int64_t try_three_colour_against(const uint8_t* bgra, int64_t four_error, int polish_rounds, uint8_t* block);      \
    }                                                                                                                  \
    }

SKARVEL_DXT_DECLARE_VARIANT(portable)
#if defined(SKARVEL_HAVE_AVX2)
SKARVEL_DXT_DECLARE_VARIANT(avx2)
#endif
#if defined(SKARVEL_HAVE_AVX512)
SKARVEL_DXT_DECLARE_VARIANT(avx512)
#endif
