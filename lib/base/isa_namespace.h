#pragma once
// Inline functions in the headers that the per-processor builds of the block
// encoders include are compiled once for each instruction set. Each set puts
// them in a namespace of its own, so that the linker never hands one build
// another's copy: one that may use instructions the processor lacks, or, for
// the vector layer, another width.

#if defined(__AVX512F__)
#define SKARVEL_ISA_NAMESPACE isa_avx512
#elif defined(__AVX2__)
#define SKARVEL_ISA_NAMESPACE isa_avx2
#else
#define SKARVEL_ISA_NAMESPACE isa_baseline
#endif
