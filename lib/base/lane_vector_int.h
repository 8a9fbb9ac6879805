#pragma once
// The vector layer's integer side. Where the variant has AVX2 or AVX-512
// (the many-block interpolated search, interpolated_lanes.cpp): more 32-bit
// operations on lane_vector.h's Ints, comparisons kept as masks, doubles for
// half the lanes, and the same registers seen as 16-bit lanes (Shorts, two
// values in each 32-bit lane). Without them (the one-block interpolated
// search, interpolated_search.cpp): Shorts as the 16 values of one block,
// two SSE2 registers of eight.

#include <cstdint>

#include "lib/base/lane_vector.h"

namespace lane_vector {
inline namespace SKARVEL_ISA_NAMESPACE {

#if defined(__AVX512F__)

// Where a comparison holds. AVX-512 keeps masks in its mask registers,
// AVX2 in whole lanes.
using Mask = __mmask16;
using Doubles = __m512d; // half the lanes

struct Shorts {
    Ints v;
};

inline Ints add_int(Ints a, Ints b)
{
    return _mm512_add_epi32(a, b);
}
inline Ints mul_int(Ints a, Ints b)
{
    return _mm512_mullo_epi32(a, b);
}
inline Ints min_int(Ints a, Ints b)
{
    return _mm512_min_epi32(a, b);
}
inline Ints max_int(Ints a, Ints b)
{
    return _mm512_max_epi32(a, b);
}
template <int kBits>
inline Ints shift_left(Ints a)
{
    return _mm512_slli_epi32(a, kBits);
}
template <int kBits>
inline Ints shift_right(Ints a)
{
    return _mm512_srli_epi32(a, kBits);
}
inline Ints lane_numbers()
{
    return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}
inline Ints gather_int(const int32_t* table, Ints index)
{
    return _mm512_i32gather_epi32(index, table, 4);
}
inline void store_unaligned(int32_t* out, Ints a)
{
    _mm512_storeu_si512(out, a);
}

inline Mask greater_int(Ints a, Ints b)
{
    return _mm512_cmpgt_epi32_mask(a, b);
}
inline Mask nonzero(Ints a)
{
    return _mm512_test_epi32_mask(a, a);
}
inline Mask both(Mask a, Mask b)
{
    return a & b;
}
inline bool any(Mask m)
{
    return m != 0;
}
// Where `take`, `taken`; else `kept`.
inline Ints pick(Mask take, Ints taken, Ints kept)
{
    return _mm512_mask_blend_epi32(take, kept, taken);
}

inline Doubles doubles_of_low(Ints a)
{
    return _mm512_cvtepi32_pd(_mm512_castsi512_si256(a));
}
inline Doubles doubles_of_high(Ints a)
{
    return _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(a, 1));
}
// The low lanes' doubles and the high lanes', truncated to one vector.
inline Ints truncate(Doubles low, Doubles high)
{
    return _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvttpd_epi32(low)), _mm512_cvttpd_epi32(high), 1);
}
inline Doubles splat_double(double x)
{
    return _mm512_set1_pd(x);
}
inline Doubles add(Doubles a, Doubles b)
{
    return _mm512_add_pd(a, b);
}
inline Doubles mul(Doubles a, Doubles b)
{
    return _mm512_mul_pd(a, b);
}
inline Doubles div(Doubles a, Doubles b)
{
    return _mm512_div_pd(a, b);
}

inline Shorts splat_short(int x)
{
    return {_mm512_set1_epi16(static_cast<short>(x))};
}
inline Shorts operator+(Shorts a, Shorts b)
{
    return {_mm512_add_epi16(a.v, b.v)};
}
inline Shorts operator-(Shorts a, Shorts b)
{
    return {_mm512_sub_epi16(a.v, b.v)};
}
// Unsigned, down to zero at least.
inline Shorts sub_floor_zero(Shorts a, Shorts b)
{
    return {_mm512_subs_epu16(a.v, b.v)};
}
inline Shorts min16(Shorts a, Shorts b)
{
    return {_mm512_min_epi16(a.v, b.v)};
}
inline Shorts min_unsigned16(Shorts a, Shorts b)
{
    return {_mm512_min_epu16(a.v, b.v)};
}
inline Shorts max_unsigned16(Shorts a, Shorts b)
{
    return {_mm512_max_epu16(a.v, b.v)};
}
inline Shorts mul_low(Shorts a, Shorts b)
{
    return {_mm512_mullo_epi16(a.v, b.v)};
}
// The high 16 bits of the unsigned products.
inline Shorts mul_high(Shorts a, Shorts b)
{
    return {_mm512_mulhi_epu16(a.v, b.v)};
}
// (a x b + 2^14) >> 15 of signed lanes.
inline Shorts mul_high_rounded(Shorts a, Shorts b)
{
    return {_mm512_mulhrs_epi16(a.v, b.v)};
}
// The sums of each 32-bit lane's two products a x b.
inline Ints pair_dots(Shorts a, Shorts b)
{
    return _mm512_madd_epi16(a.v, b.v);
}
template <int kBits>
inline Shorts shift_left(Shorts a)
{
    return {_mm512_slli_epi16(a.v, kBits)};
}
template <int kBits>
inline Shorts shift_right(Shorts a)
{
    return {_mm512_srli_epi16(a.v, kBits)};
}
inline Shorts magnitude(Shorts a)
{
    return {_mm512_abs_epi16(a.v)};
}
// Where a < b (signed), `if_less`; else `otherwise`.
inline Shorts pick_less(Shorts a, Shorts b, Shorts if_less, Shorts otherwise)
{
    return {_mm512_mask_blend_epi16(_mm512_cmplt_epi16_mask(a.v, b.v), otherwise.v, if_less.v)};
}
// The 16-bit lanes equal to x, as whole lanes.
inline Ints equal16(Shorts a, int x)
{
    return _mm512_movm_epi16(_mm512_cmpeq_epi16_mask(a.v, _mm512_set1_epi16(static_cast<short>(x))));
}
// Each 32-bit lane's low 16 bits in both its halves.
inline Shorts low_half_twice(Ints a)
{
    const Ints low_half_twice = _mm512_set4_epi32(0x0D0C0D0C, 0x09080908, 0x05040504, 0x01000100);
    return {_mm512_shuffle_epi8(a, low_half_twice)};
}

#elif defined(__AVX2__)

using Mask = __m256i;
using Doubles = __m256d; // half the lanes

struct Shorts {
    Ints v;
};

inline Ints add_int(Ints a, Ints b)
{
    return _mm256_add_epi32(a, b);
}
inline Ints mul_int(Ints a, Ints b)
{
    return _mm256_mullo_epi32(a, b);
}
inline Ints min_int(Ints a, Ints b)
{
    return _mm256_min_epi32(a, b);
}
inline Ints max_int(Ints a, Ints b)
{
    return _mm256_max_epi32(a, b);
}
template <int kBits>
inline Ints shift_left(Ints a)
{
    return _mm256_slli_epi32(a, kBits);
}
template <int kBits>
inline Ints shift_right(Ints a)
{
    return _mm256_srli_epi32(a, kBits);
}
inline Ints lane_numbers()
{
    return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
}
inline Ints gather_int(const int32_t* table, Ints index)
{
    return _mm256_i32gather_epi32(table, index, 4);
}
inline void store_unaligned(int32_t* out, Ints a)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a);
}

inline Mask greater_int(Ints a, Ints b)
{
    return _mm256_cmpgt_epi32(a, b);
}
inline Mask nonzero(Ints a)
{
    return _mm256_xor_si256(_mm256_cmpeq_epi32(a, _mm256_setzero_si256()), _mm256_set1_epi32(-1));
}
inline Mask both(Mask a, Mask b)
{
    return and_int(a, b);
}
inline bool any(Mask m)
{
    return _mm256_testz_si256(m, m) == 0;
}
inline Ints pick(Mask take, Ints taken, Ints kept)
{
    return _mm256_blendv_epi8(kept, taken, take);
}

inline Doubles doubles_of_low(Ints a)
{
    return _mm256_cvtepi32_pd(_mm256_castsi256_si128(a));
}
inline Doubles doubles_of_high(Ints a)
{
    return _mm256_cvtepi32_pd(_mm256_extracti128_si256(a, 1));
}
inline Ints truncate(Doubles low, Doubles high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm256_cvttpd_epi32(low)), _mm256_cvttpd_epi32(high), 1);
}
inline Doubles splat_double(double x)
{
    return _mm256_set1_pd(x);
}
inline Doubles add(Doubles a, Doubles b)
{
    return _mm256_add_pd(a, b);
}
inline Doubles mul(Doubles a, Doubles b)
{
    return _mm256_mul_pd(a, b);
}
inline Doubles div(Doubles a, Doubles b)
{
    return _mm256_div_pd(a, b);
}

inline Shorts splat_short(int x)
{
    return {_mm256_set1_epi16(static_cast<short>(x))};
}
inline Shorts operator+(Shorts a, Shorts b)
{
    return {_mm256_add_epi16(a.v, b.v)};
}
inline Shorts operator-(Shorts a, Shorts b)
{
    return {_mm256_sub_epi16(a.v, b.v)};
}
inline Shorts sub_floor_zero(Shorts a, Shorts b)
{
    return {_mm256_subs_epu16(a.v, b.v)};
}
inline Shorts min16(Shorts a, Shorts b)
{
    return {_mm256_min_epi16(a.v, b.v)};
}
inline Shorts min_unsigned16(Shorts a, Shorts b)
{
    return {_mm256_min_epu16(a.v, b.v)};
}
inline Shorts max_unsigned16(Shorts a, Shorts b)
{
    return {_mm256_max_epu16(a.v, b.v)};
}
inline Shorts mul_low(Shorts a, Shorts b)
{
    return {_mm256_mullo_epi16(a.v, b.v)};
}
inline Shorts mul_high(Shorts a, Shorts b)
{
    return {_mm256_mulhi_epu16(a.v, b.v)};
}
inline Shorts mul_high_rounded(Shorts a, Shorts b)
{
    return {_mm256_mulhrs_epi16(a.v, b.v)};
}
inline Ints pair_dots(Shorts a, Shorts b)
{
    return _mm256_madd_epi16(a.v, b.v);
}
template <int kBits>
inline Shorts shift_left(Shorts a)
{
    return {_mm256_slli_epi16(a.v, kBits)};
}
template <int kBits>
inline Shorts shift_right(Shorts a)
{
    return {_mm256_srli_epi16(a.v, kBits)};
}
inline Shorts magnitude(Shorts a)
{
    return {_mm256_abs_epi16(a.v)};
}
inline Shorts pick_less(Shorts a, Shorts b, Shorts if_less, Shorts otherwise)
{
    return {_mm256_blendv_epi8(otherwise.v, if_less.v, _mm256_cmpgt_epi16(b.v, a.v))};
}
inline Ints equal16(Shorts a, int x)
{
    return _mm256_cmpeq_epi16(a.v, _mm256_set1_epi16(static_cast<short>(x)));
}
inline Shorts low_half_twice(Ints a)
{
    const Ints low_half_twice = _mm256_setr_epi32(0x01000100, 0x05040504, 0x09080908, 0x0D0C0D0C, 0x01000100,
                                                  0x05040504, 0x09080908, 0x0D0C0D0C);
    return {_mm256_shuffle_epi8(a, low_half_twice)};
}

#else

// Sixteen 16-bit lanes, whatever the registers.
struct Shorts {
    Ints lo, hi;
};

inline Shorts splat_short(int x)
{
    const Ints s = _mm_set1_epi16(static_cast<short>(x));
    return {s, s};
}
// Sixteen bytes, each in a lane of its own.
inline Shorts widen_bytes(const uint8_t* bytes)
{
    const Ints loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    return {_mm_unpacklo_epi8(loaded, zero_int()), _mm_unpackhi_epi8(loaded, zero_int())};
}
// The lanes as sixteen bytes, saturated to 0-255.
inline Ints narrow_to_bytes(Shorts a)
{
    return _mm_packus_epi16(a.lo, a.hi);
}
inline Shorts operator+(Shorts a, Shorts b)
{
    return {_mm_add_epi16(a.lo, b.lo), _mm_add_epi16(a.hi, b.hi)};
}
inline Shorts operator-(Shorts a, Shorts b)
{
    return {_mm_sub_epi16(a.lo, b.lo), _mm_sub_epi16(a.hi, b.hi)};
}
inline Shorts sub_floor_zero(Shorts a, Shorts b)
{
    return {_mm_subs_epu16(a.lo, b.lo), _mm_subs_epu16(a.hi, b.hi)};
}
inline Shorts min16(Shorts a, Shorts b)
{
    return {_mm_min_epi16(a.lo, b.lo), _mm_min_epi16(a.hi, b.hi)};
}
inline Shorts mul_low(Shorts a, Shorts b)
{
    return {_mm_mullo_epi16(a.lo, b.lo), _mm_mullo_epi16(a.hi, b.hi)};
}
inline Shorts mul_high(Shorts a, Shorts b)
{
    return {_mm_mulhi_epu16(a.lo, b.lo), _mm_mulhi_epu16(a.hi, b.hi)};
}
// The sum over all the lanes of a x b.
inline int dot(Shorts a, Shorts b)
{
    Ints sum = _mm_add_epi32(_mm_madd_epi16(a.lo, b.lo), _mm_madd_epi16(a.hi, b.hi));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(sum);
}
// Four such sums, of a0 x b0 into out[0] and so on.
inline void dots(Shorts a0, Shorts b0, Shorts a1, Shorts b1, Shorts a2, Shorts b2, Shorts a3, Shorts b3, int* out)
{
    out[0] = dot(a0, b0);
    out[1] = dot(a1, b1);
    out[2] = dot(a2, b2);
    out[3] = dot(a3, b3);
}
template <int kBits>
inline Shorts shift_right(Shorts a)
{
    return {_mm_srli_epi16(a.lo, kBits), _mm_srli_epi16(a.hi, kBits)};
}
// SSE2 has no absolute value of 16-bit lanes: the greater of a and -a.
inline Shorts magnitude(Shorts a)
{
    return {_mm_max_epi16(a.lo, _mm_sub_epi16(zero_int(), a.lo)), _mm_max_epi16(a.hi, _mm_sub_epi16(zero_int(), a.hi))};
}
inline Shorts pick_less(Shorts a, Shorts b, Shorts if_less, Shorts otherwise)
{
    return {select(_mm_cmpgt_epi16(b.lo, a.lo), if_less.lo, otherwise.lo),
            select(_mm_cmpgt_epi16(b.hi, a.hi), if_less.hi, otherwise.hi)};
}

#endif

#if defined(__AVX2__)
inline Shorts operator&(Shorts a, Shorts b)
{
    return {and_int(a.v, b.v)};
}
inline Shorts operator^(Shorts a, Shorts b)
{
    return {xor_int(a.v, b.v)};
}
#endif

} // namespace SKARVEL_ISA_NAMESPACE
} // namespace lane_vector
