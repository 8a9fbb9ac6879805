/*
 * Gives the block encoders one set of names for the vector operations they use, defined once per
 * width by the compiler's target macros, so the same encoder source handles kLanes blocks at a
 * time in each build. Floats carry both values and comparison results: less and greater yield
 * lanes of all ones or all zeros, which select, the bit operations and sign_bits consume. Ints are
 * the same bits seen as 32-bit integers. as_floats and as_ints cross between the two without
 * conversion, while to_floats and truncate convert. Block texels enter through load_texel_bytes,
 * which reads with texels_of, turns rows into lanes with transpose, and splits the bytes out as
 * floats.
 */
#pragma once
// The vector the side-by-side block encoders (DXT colour blocks, BC7 mode 6)
// work in: one block per lane, sixteen lanes where the variant has AVX-512,
// eight with AVX2, four otherwise. Each operation is the same IEEE operation lane by lane at either
// width, so a block's result does not depend on how many blocks share the
// vector.

#include "lib/base/dxt_simd.h"
#include "lib/base/isa_namespace.h"

namespace lane_vector {
inline namespace SKARVEL_ISA_NAMESPACE {

#if defined(__AVX512F__)

// AVX-512's compares give bit masks; the layer's masks are whole lanes, as
// in the narrower forms, so they widen them.
constexpr int kLanes = 16;
using Floats = __m512;
using Ints = __m512i;

inline Floats add(Floats a, Floats b)
{
    return _mm512_add_ps(a, b);
}
inline Floats sub(Floats a, Floats b)
{
    return _mm512_sub_ps(a, b);
}
inline Floats mul(Floats a, Floats b)
{
    return _mm512_mul_ps(a, b);
}
inline Floats div(Floats a, Floats b)
{
    return _mm512_div_ps(a, b);
}
// Where either lane is NaN, or both are zeros of either sign, the lane of b is returned; max and
// the narrower forms follow the same rule.
inline Floats min(Floats a, Floats b)
{
    return _mm512_min_ps(a, b);
}
inline Floats max(Floats a, Floats b)
{
    return _mm512_max_ps(a, b);
}
inline Floats sqrt(Floats a)
{
    return _mm512_sqrt_ps(a);
}
inline Floats splat(float v)
{
    return _mm512_set1_ps(v);
}
inline Floats zero()
{
    return _mm512_setzero_ps();
}
// Sets each 32-bit lane to all ones where its mask bit is set and to zero elsewhere, then
// reinterprets the bits as floats, so select and bit_and work on these masks as they do on the
// narrower forms' compare results.
inline Floats whole_lanes(__mmask16 mask)
{
    return _mm512_castsi512_ps(_mm512_movm_epi32(mask));
}
inline Floats less(Floats a, Floats b)
{
    // _CMP_LT_OQ is ordered and quiet: a lane with a NaN on either side compares false, as
    // _mm_cmplt_ps does in the four-lane form.
    return whole_lanes(_mm512_cmp_ps_mask(a, b, _CMP_LT_OQ));
}
inline Floats greater(Floats a, Floats b)
{
    return whole_lanes(_mm512_cmp_ps_mask(a, b, _CMP_GT_OQ));
}
inline Floats bit_and(Floats a, Floats b)
{
    return _mm512_and_ps(a, b);
}
inline Floats and_not(Floats a, Floats b)
{
    return _mm512_andnot_ps(a, b);
}
inline Floats bit_or(Floats a, Floats b)
{
    return _mm512_or_ps(a, b);
}
// Takes any address, unlike the eight- and four-lane forms of load, store, load_int and store_int,
// which need p aligned to the vector's size (32 and 16 bytes).
inline Floats load(const float* p)
{
    return _mm512_loadu_ps(p);
}
inline void store(float* p, Floats v)
{
    _mm512_storeu_ps(p, v);
}
// Bit n of the result is the sign bit of lane n, 16 bits in all; on a mask from less or greater it
// is set where the comparison held.
inline int sign_bits(Floats v)
{
    return _mm512_movepi32_mask(_mm512_castps_si512(v));
}

inline Ints splat_int(int v)
{
    return _mm512_set1_epi32(v);
}
inline Ints zero_int()
{
    return _mm512_setzero_si512();
}
inline Ints equal(Ints a, Ints b)
{
    return _mm512_movm_epi32(_mm512_cmpeq_epi32_mask(a, b));
}
inline Ints sub_int(Ints a, Ints b)
{
    return _mm512_sub_epi32(a, b);
}
inline Ints and_int(Ints a, Ints b)
{
    return _mm512_and_si512(a, b);
}
inline Ints and_not_int(Ints a, Ints b)
{
    return _mm512_andnot_si512(a, b);
}
inline Ints or_int(Ints a, Ints b)
{
    return _mm512_or_si512(a, b);
}
inline Ints xor_int(Ints a, Ints b)
{
    return _mm512_xor_si512(a, b);
}
// A logical shift: zeros come in from the top, and a count of 32 or more leaves every lane zero.
inline Ints shift_right(Ints a, int n)
{
    return _mm512_srl_epi32(a, _mm_cvtsi32_si128(n));
}
inline Ints shift_left(Ints a, int n)
{
    return _mm512_sll_epi32(a, _mm_cvtsi32_si128(n));
}
inline Ints load_int(const int32_t* p)
{
    return _mm512_loadu_si512(p);
}
inline void store_int(uint32_t* p, Ints v)
{
    _mm512_storeu_si512(p, v);
}
inline Floats as_floats(Ints v)
{
    return _mm512_castsi512_ps(v);
}
inline Ints as_ints(Floats v)
{
    return _mm512_castps_si512(v);
}
inline Floats to_floats(Ints v)
{
    return _mm512_cvtepi32_ps(v);
}
// Rounds toward zero (2.7 gives 2, -2.7 gives -2); a NaN lane or one outside int range gives
// 0x80000000.
inline Ints truncate(Floats v)
{
    return _mm512_cvttps_epi32(v);
}

// 16 bytes (four texels) at `offset` of blocks b, b + 4, b + 8 and b + 12,
// one per 128-bit quarter.
inline Floats texels_of(const uint8_t* const* blocks, int b, int offset)
{
    // Quarter q gets block b + 4q, so after transpose lane 4q + b holds block 4q + b; blocks needs
    // sixteen pointers, each with at least offset + 16 readable bytes.
    __m512i v = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[b] + offset)));
    v = _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[b + 4] + offset)), 1);
    v = _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[b + 8] + offset)), 2);
    v = _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[b + 12] + offset)), 3);
    return _mm512_castsi512_ps(v);
}

inline Floats interleave_low(Floats a, Floats b)
{
    return _mm512_unpacklo_ps(a, b);
}
inline Floats interleave_high(Floats a, Floats b)
{
    return _mm512_unpackhi_ps(a, b);
}
// In each 128-bit part, kImm's two-bit fields, lowest first, pick the result's first two elements
// from a and its last two from b.
template <int kImm>
inline Floats shuffle(Floats a, Floats b)
{
    return _mm512_shuffle_ps(a, b, kImm);
}

#elif defined(__AVX2__)

constexpr int kLanes = 8;
using Floats = __m256;
using Ints = __m256i;

inline Floats add(Floats a, Floats b)
{
    return _mm256_add_ps(a, b);
}
inline Floats sub(Floats a, Floats b)
{
    return _mm256_sub_ps(a, b);
}
inline Floats mul(Floats a, Floats b)
{
    return _mm256_mul_ps(a, b);
}
inline Floats div(Floats a, Floats b)
{
    return _mm256_div_ps(a, b);
}
inline Floats min(Floats a, Floats b)
{
    return _mm256_min_ps(a, b);
}
inline Floats max(Floats a, Floats b)
{
    return _mm256_max_ps(a, b);
}
inline Floats sqrt(Floats a)
{
    return _mm256_sqrt_ps(a);
}
inline Floats splat(float v)
{
    return _mm256_set1_ps(v);
}
inline Floats zero()
{
    return _mm256_setzero_ps();
}
inline Floats less(Floats a, Floats b)
{
    return _mm256_cmp_ps(a, b, _CMP_LT_OQ);
}
inline Floats greater(Floats a, Floats b)
{
    return _mm256_cmp_ps(a, b, _CMP_GT_OQ);
}
inline Floats bit_and(Floats a, Floats b)
{
    return _mm256_and_ps(a, b);
}
inline Floats and_not(Floats a, Floats b)
{
    return _mm256_andnot_ps(a, b);
}
inline Floats bit_or(Floats a, Floats b)
{
    return _mm256_or_ps(a, b);
}
inline Floats load(const float* p)
{
    return _mm256_load_ps(p);
}
inline void store(float* p, Floats v)
{
    _mm256_store_ps(p, v);
}
// One bit per lane, eight in all, taken from each lane's sign bit.
inline int sign_bits(Floats v)
{
    return _mm256_movemask_ps(v);
}

inline Ints splat_int(int v)
{
    return _mm256_set1_epi32(v);
}
inline Ints zero_int()
{
    return _mm256_setzero_si256();
}
inline Ints equal(Ints a, Ints b)
{
    return _mm256_cmpeq_epi32(a, b);
}
inline Ints sub_int(Ints a, Ints b)
{
    return _mm256_sub_epi32(a, b);
}
inline Ints and_int(Ints a, Ints b)
{
    return _mm256_and_si256(a, b);
}
inline Ints and_not_int(Ints a, Ints b)
{
    return _mm256_andnot_si256(a, b);
}
inline Ints or_int(Ints a, Ints b)
{
    return _mm256_or_si256(a, b);
}
inline Ints xor_int(Ints a, Ints b)
{
    return _mm256_xor_si256(a, b);
}
inline Ints shift_right(Ints a, int n)
{
    return _mm256_srli_epi32(a, n);
}
inline Ints shift_left(Ints a, int n)
{
    return _mm256_sll_epi32(a, _mm_cvtsi32_si128(n));
}
inline Ints load_int(const int32_t* p)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}
inline void store_int(uint32_t* p, Ints v)
{
    _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
}
inline Floats as_floats(Ints v)
{
    return _mm256_castsi256_ps(v);
}
inline Ints as_ints(Floats v)
{
    return _mm256_castps_si256(v);
}
inline Floats to_floats(Ints v)
{
    return _mm256_cvtepi32_ps(v);
}
inline Ints truncate(Floats v)
{
    return _mm256_cvttps_epi32(v);
}

// 16 bytes (four texels) at `offset` of blocks b and b + 4, one per half.
inline Floats texels_of(const uint8_t* const* blocks, int b, int offset)
{
    // Block b fills the low 128 bits and block b + 4 the high, so lane 4h + b holds block 4h + b
    // after transpose.
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[b] + offset));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[b + 4] + offset));
    return _mm256_castsi256_ps(_mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1));
}

inline Floats interleave_low(Floats a, Floats b)
{
    return _mm256_unpacklo_ps(a, b);
}
inline Floats interleave_high(Floats a, Floats b)
{
    return _mm256_unpackhi_ps(a, b);
}
template <int kImm>
inline Floats shuffle(Floats a, Floats b)
{
    return _mm256_shuffle_ps(a, b, kImm);
}

#else

constexpr int kLanes = 4;
using Floats = __m128;
using Ints = __m128i;

inline Floats add(Floats a, Floats b)
{
    return _mm_add_ps(a, b);
}
inline Floats sub(Floats a, Floats b)
{
    return _mm_sub_ps(a, b);
}
inline Floats mul(Floats a, Floats b)
{
    return _mm_mul_ps(a, b);
}
inline Floats div(Floats a, Floats b)
{
    return _mm_div_ps(a, b);
}
inline Floats min(Floats a, Floats b)
{
    return _mm_min_ps(a, b);
}
inline Floats max(Floats a, Floats b)
{
    return _mm_max_ps(a, b);
}
inline Floats sqrt(Floats a)
{
    return _mm_sqrt_ps(a);
}
inline Floats splat(float v)
{
    return _mm_set1_ps(v);
}
inline Floats zero()
{
    return _mm_setzero_ps();
}
inline Floats less(Floats a, Floats b)
{
    return _mm_cmplt_ps(a, b);
}
inline Floats greater(Floats a, Floats b)
{
    return _mm_cmpgt_ps(a, b);
}
inline Floats bit_and(Floats a, Floats b)
{
    return _mm_and_ps(a, b);
}
inline Floats and_not(Floats a, Floats b)
{
    return _mm_andnot_ps(a, b);
}
inline Floats bit_or(Floats a, Floats b)
{
    return _mm_or_ps(a, b);
}
inline Floats load(const float* p)
{
    return _mm_load_ps(p);
}
inline void store(float* p, Floats v)
{
    _mm_store_ps(p, v);
}
inline int sign_bits(Floats v)
{
    return _mm_movemask_ps(v);
}

inline Ints splat_int(int v)
{
    return _mm_set1_epi32(v);
}
inline Ints zero_int()
{
    return _mm_setzero_si128();
}
inline Ints equal(Ints a, Ints b)
{
    return _mm_cmpeq_epi32(a, b);
}
inline Ints sub_int(Ints a, Ints b)
{
    return _mm_sub_epi32(a, b);
}
inline Ints and_int(Ints a, Ints b)
{
    return _mm_and_si128(a, b);
}
inline Ints and_not_int(Ints a, Ints b)
{
    return _mm_andnot_si128(a, b);
}
inline Ints or_int(Ints a, Ints b)
{
    return _mm_or_si128(a, b);
}
inline Ints xor_int(Ints a, Ints b)
{
    return _mm_xor_si128(a, b);
}
inline Ints shift_right(Ints a, int n)
{
    return _mm_srli_epi32(a, n);
}
inline Ints shift_left(Ints a, int n)
{
    return _mm_sll_epi32(a, _mm_cvtsi32_si128(n));
}
inline Ints load_int(const int32_t* p)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store_int(uint32_t* p, Ints v)
{
    _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
}
inline Floats as_floats(Ints v)
{
    return _mm_castsi128_ps(v);
}
inline Ints as_ints(Floats v)
{
    return _mm_castps_si128(v);
}
inline Floats to_floats(Ints v)
{
    return _mm_cvtepi32_ps(v);
}
inline Ints truncate(Floats v)
{
    return _mm_cvttps_epi32(v);
}

// 16 bytes (four texels) at `offset` of block b.
inline Floats texels_of(const uint8_t* const* blocks, int b, int offset)
{
    // Only blocks 0 to 3 are read here, one per pass of load_texel_bytes's inner loop.
    return _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[b] + offset)));
}

inline Floats interleave_low(Floats a, Floats b)
{
    return _mm_unpacklo_ps(a, b);
}
inline Floats interleave_high(Floats a, Floats b)
{
    return _mm_unpackhi_ps(a, b);
}
template <int kImm>
inline Floats shuffle(Floats a, Floats b)
{
    return _mm_shuffle_ps(a, b, kImm);
}

#endif

// Bitwise, so mask lanes must be all ones or all zeros, as less, greater and equal produce: a lane
// of ones yields if_set's lane, a lane of zeros yields if_clear's; and_not computes ~mask &
// if_clear.
inline Floats select(Floats mask, Floats if_set, Floats if_clear)
{
    return bit_or(bit_and(mask, if_set), and_not(mask, if_clear));
}

inline Ints select(Ints mask, Ints if_set, Ints if_clear)
{
    return or_int(and_int(mask, if_set), and_not_int(mask, if_clear));
}

// Rounds down values that are not negative.
inline Floats floor_positive(Floats v)
{
    // Truncation toward zero equals rounding down only at or above zero: 3.9 gives 3.0, but -0.5
    // would give 0.0 rather than -1.0, and values at or above 2^31 do not survive truncate.
    return to_floats(truncate(v));
}

// Four vectors of four texels each (per 128-bit half) turned so that
// vector j holds texel j of every lane.
inline void transpose(Floats (&v)[4])
{
    // With v[0] = a0 a1 a2 a3 through v[3] = d0 d1 d2 d3 in a 128-bit part, t0 is a0 b0 a1 b1, t1
    // is c0 d0 c1 d1, t2 is a2 b2 a3 b3 and t3 is c2 d2 c3 d3.
    const Floats t0 = interleave_low(v[0], v[1]);
    const Floats t1 = interleave_low(v[2], v[3]);
    const Floats t2 = interleave_high(v[0], v[1]);
    const Floats t3 = interleave_high(v[2], v[3]);
    // 0x44 takes elements 0 and 1 of each input, giving a0 b0 c0 d0; 0xEE takes elements 2 and 3,
    // giving a1 b1 c1 d1; the same on t2 and t3 gives texels 2 and 3.
    v[0] = shuffle<0x44>(t0, t1);
    v[1] = shuffle<0xEE>(t0, t1);
    v[2] = shuffle<0x44>(t2, t3);
    v[3] = shuffle<0xEE>(t2, t3);
}

// Bytes 0, 1 and 2 of the 16 texels (4 bytes each) of every lane's block,
// as floats: first[t] holds texel t's byte 0 of each lane, and so on. Each
// 128-bit part of a vector reads four blocks, lane n block n.
inline void load_texel_bytes(const uint8_t* const* blocks, Floats* first, Floats* second, Floats* third)
{
    // Keeps one byte of a 32-bit texel after shifting; the fourth byte is never read.
    const Ints byte = splat_int(0xFF);
    // Group g is bytes 16g to 16g + 15 of each block, which are texels 4g to 4g + 3, so each block
    // is read for 64 bytes and first, second and third each need 16 vectors.
    for (int g = 0; g < 4; ++g) {
        Floats v[4];
        for (int b = 0; b < 4; ++b) {
            v[b] = texels_of(blocks, b, 16 * g);
        }
        transpose(v);
        for (int j = 0; j < 4; ++j) {
            const Ints texel = as_ints(v[j]);
            // Byte values 0 to 255 convert to floats exactly.
            first[4 * g + j] = to_floats(and_int(texel, byte));
            second[4 * g + j] = to_floats(and_int(shift_right(texel, 8), byte));
            third[4 * g + j] = to_floats(and_int(shift_right(texel, 16), byte));
        }
    }
}

} // namespace SKARVEL_ISA_NAMESPACE
} // namespace lane_vector
