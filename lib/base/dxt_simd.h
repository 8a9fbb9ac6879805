#pragma once
// The vector instructions the block encoder is written with: SSE2, and AVX2
// or AVX-512 where the variant is built for them. Without SSE2 (another
// processor, or SKARVEL_DXT_SIMD=OFF) SIMDe gives the same operations in
// portable code, each with the result Intel's manual gives the instruction,
// so every machine writes the same bytes from the one encoder.

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#else
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/sse2.h>
#endif
#if defined(__AVX2__)
#include <immintrin.h>
#endif
