/*
 * Routes each DXT block encode, decode and error call to an AVX-512, AVX2 or portable
 * implementation. The choice is made once, at static initialisation, from what the build compiled
 * in and what the processor reports. SKARVEL_DXT_CALL tests the fixed variant widest first and
 * returns through the first match, with portable as the fallback. Colour encoding layers a polish
 * of single endpoint steps on top of the raw search for every effort but fast. DXT3 blocks get the
 * same polish on the colour block that follows their first kColourBlockBytes bytes.
 */
#include "dds/dxt_block.h"

#include <cstring>

#include "dds/colour_polish.h"
#include "dds/dxt_variants.h"

namespace dxt {

namespace {

enum class Variant { kPortable, kAvx2, kAvx512 };

bool processor_runs_avx2()
{
#if defined(SKARVEL_DXT_HAVE_AVX2)
    // Called first because kVariant is computed during static initialisation, where the feature
    // data read by __builtin_cpu_supports may not yet be filled in.
    __builtin_cpu_init();
    // All four extensions are required; a processor lacking any one of them, say BMI2, is served
    // by the portable code.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2");
#else
    return false;
#endif
}

bool processor_runs_avx512()
{
#if defined(SKARVEL_DXT_HAVE_AVX512)
    __builtin_cpu_init();
    // AVX-512 implies the AVX2 check too, so a processor that passes here would also pass
    // processor_runs_avx2.
    return processor_runs_avx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl");
#else
    return false;
#endif
}

// Fixed for the whole run and read by every dispatch. For example, a processor with AVX2 and
// AVX512F but no AVX512BW gets kAvx2.
const Variant kVariant = processor_runs_avx512() ? Variant::kAvx512
                         : processor_runs_avx2() ? Variant::kAvx2
                                                 : Variant::kPortable;

} // namespace

// Reports the processor check alone, not kVariant; it is false when AVX2 was not compiled in.
bool avx2_variant_runs()
{
    return processor_runs_avx2();
}

bool avx512_variant_runs()
{
    return processor_runs_avx512();
}

#if defined(SKARVEL_DXT_HAVE_AVX512)
// When taken, the macro returns from the enclosing function, so the checks written after it never
// run.
#define SKARVEL_DXT_CALL_AVX512(function, ...)                                                                         \
    if (kVariant == Variant::kAvx512)                                                                                  \
        return avx512::function(__VA_ARGS__);
#else
#define SKARVEL_DXT_CALL_AVX512(function, ...)
#endif
#if defined(SKARVEL_DXT_HAVE_AVX2)
#define SKARVEL_DXT_CALL_AVX2(function, ...)                                                                           \
    if (kVariant == Variant::kAvx2)                                                                                    \
        return avx2::function(__VA_ARGS__);
#else
#define SKARVEL_DXT_CALL_AVX2(function, ...)
#endif
// Tries AVX-512, then AVX2, then portable. It ends in a return, so it must be the last statement
// of a function whose return type matches the callee's.
#define SKARVEL_DXT_CALL(function, ...)                                                                                \
    SKARVEL_DXT_CALL_AVX512(function, __VA_ARGS__)                                                                     \
    SKARVEL_DXT_CALL_AVX2(function, __VA_ARGS__)                                                                       \
    return portable::function(__VA_ARGS__)

namespace {

void encode_colour_block_in(const uint8_t* bgra, DdsEncodeMode mode, uint8_t* out)
{
    SKARVEL_DXT_CALL(encode_colour_block, bgra, mode, out);
}

void encode_colour_blocks_in(const uint8_t* const* bgra, int count, DdsEncodeMode mode, uint8_t* const* out)
{
    SKARVEL_DXT_CALL(encode_colour_blocks, bgra, count, mode, out);
}

} // namespace

namespace {

// The default's search, then for the default and the best efforts a polish
// by single endpoint steps: two rounds of it buy the default a tenth of a
// decibel for little time, the best goes on while they gain.
DdsEncodeMode search_of(DdsEncodeMode mode)
{
    // Best searches as quality does; its extra effort goes into polishing.
    return mode == DdsEncodeMode::kDdsBest ? DdsEncodeMode::kDdsQuality : mode;
}

int polish_rounds(DdsEncodeMode mode)
{
    switch (mode) {
    case DdsEncodeMode::kDdsFast: return 0;
    case DdsEncodeMode::kDdsBest: return colour_polish::kRoundsWhileGaining;
    default: return 2;
    }
}

// The polish is a local search: the best effort runs it from a second
// start too, the fast search's endpoints, and keeps the nearer result.
void polish(const uint8_t* bgra, DdsEncodeMode mode, uint8_t* out)
{
    // The polish starts from the endpoints already in out, rewrites out in place and returns the
    // remaining error.
    const int64_t error = colour_polish::polish_four_colour(bgra, polish_rounds(mode), out);
    // An error of zero cannot be improved on, and only the best effort pays for a second start.
    if (mode != DdsEncodeMode::kDdsBest || error == 0) {
        return;
    }
    uint8_t second[kColourBlockBytes];
    encode_colour_block_in(bgra, DdsEncodeMode::kDdsFast, second);
    // The comparison is strict, so on a tie the result from the mode's own search is kept.
    if (colour_polish::polish_four_colour(bgra, polish_rounds(mode), second) < error) {
        std::memcpy(out, second, sizeof second);
    }
}

} // namespace

void encode_colour_block(const uint8_t* bgra, DdsEncodeMode mode, uint8_t* out)
{
    encode_colour_block_in(bgra, search_of(mode), out);
    // Fast gets zero rounds, so its output is the search alone.
    if (polish_rounds(mode) > 0) {
        polish(bgra, mode, out);
    }
}

void encode_colour_blocks(const uint8_t* const* bgra, int count, DdsEncodeMode mode, uint8_t* const* out)
{
    encode_colour_blocks_in(bgra, count, search_of(mode), out);
    // The whole batch is searched first and then polished block by block; with fast the loop never
    // runs.
    for (int b = 0; polish_rounds(mode) > 0 && b < count; ++b) {
        polish(bgra[b], mode, out[b]);
    }
}

void encode_alpha_block(const uint8_t* bgra, uint8_t* out)
{
    SKARVEL_DXT_CALL(encode_alpha_block, bgra, out);
}

void encode_interpolated_block(const uint8_t* values, DdsEncodeMode mode, uint8_t* out)
{
    SKARVEL_DXT_CALL(encode_interpolated_block, values, mode, out);
}

void encode_interpolated_blocks(const uint8_t* const* values, int count, DdsEncodeMode mode, uint8_t* const* out)
{
    SKARVEL_DXT_CALL(encode_interpolated_blocks, values, count, mode, out);
}

namespace {

void encode_dxt3_block_in(const uint8_t* bgra, DdsEncodeMode mode, uint8_t* out)
{
    SKARVEL_DXT_CALL(encode_dxt3_block, bgra, mode, out);
}

} // namespace

void encode_dxt3_block(const uint8_t* bgra, DdsEncodeMode mode, uint8_t* out)
{
    encode_dxt3_block_in(bgra, search_of(mode), out);
    if (polish_rounds(mode) > 0) {
        // The colour endpoints lie after the first kColourBlockBytes bytes of the DXT3 block, so
        // only that part is polished.
        polish(bgra, mode, out + kColourBlockBytes);
    }
}

void decode_dxt3_block(const uint8_t* block, uint8_t* bgra)
{
    SKARVEL_DXT_CALL(decode_dxt3_block, block, bgra);
}

int64_t colour_block_error(const uint8_t* bgra_a, const uint8_t* bgra_b)
{
    SKARVEL_DXT_CALL(colour_block_error, bgra_a, bgra_b);
}

} // namespace dxt

namespace colour_polish {

int64_t polish_four_colour(const uint8_t* bgra, int rounds, uint8_t* block)
{
    using namespace dxt;
    // The using directive makes kVariant, Variant and the variant namespaces visible to the macro
    // from inside colour_polish.
    SKARVEL_DXT_CALL(colour_polish::polish_four_colour, bgra, rounds, block);
}

void try_three_colour(const uint8_t* bgra, uint8_t* block)
{
    using namespace dxt;
    SKARVEL_DXT_CALL(colour_polish::try_three_colour, bgra, block);
}

} // namespace colour_polish
