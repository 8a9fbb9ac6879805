#include "dds/dxt_block.h"
#include "dds/dxt_variants.h"

namespace dxt {

namespace {

bool processor_runs_avx2()
{
#if defined(SKARVEL_DXT_HAVE_AVX2)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2");
#else
    return false;
#endif
}

const bool kUseAvx2 = processor_runs_avx2();

} // namespace

bool avx2_variant_runs()
{
    return kUseAvx2;
}

#if defined(SKARVEL_DXT_HAVE_AVX2)
#define SKARVEL_DXT_CALL(function, ...) (kUseAvx2 ? avx2::function(__VA_ARGS__) : portable::function(__VA_ARGS__))
#else
#define SKARVEL_DXT_CALL(function, ...) portable::function(__VA_ARGS__)
#endif

void encode_colour_block(const uint8_t* bgra, DdsEncodeMode mode, uint8_t* out)
{
    SKARVEL_DXT_CALL(encode_colour_block, bgra, mode, out);
}

void encode_colour_blocks(const uint8_t* const* bgra, int count, DdsEncodeMode mode, uint8_t* const* out)
{
    SKARVEL_DXT_CALL(encode_colour_blocks, bgra, count, mode, out);
}

void encode_alpha_block(const uint8_t* bgra, uint8_t* out)
{
    SKARVEL_DXT_CALL(encode_alpha_block, bgra, out);
}

void encode_dxt3_block(const uint8_t* bgra, DdsEncodeMode mode, uint8_t* out)
{
    SKARVEL_DXT_CALL(encode_dxt3_block, bgra, mode, out);
}

void decode_dxt3_block(const uint8_t* block, uint8_t* bgra)
{
    SKARVEL_DXT_CALL(decode_dxt3_block, block, bgra);
}

int64_t colour_block_error(const uint8_t* bgra_a, const uint8_t* bgra_b)
{
    return SKARVEL_DXT_CALL(colour_block_error, bgra_a, bgra_b);
}

} // namespace dxt
