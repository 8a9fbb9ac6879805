#pragma once
// The instruction sets the block encoders (DXT and BC7 alike) are built for:
// the baseline always, and on x86-64 AVX2 (x86-64-v3) and AVX-512
// (x86-64-v4) where the build has them (SKARVEL_HAVE_AVX2,
// SKARVEL_HAVE_AVX512). Each build is the same sources compiled without
// floating-point contraction, so all give the same bytes; the process runs
// the widest the processor has, one choice for every encoder.

// The namespace of the build being compiled: each per-instruction-set build
// defines it (codec.cmake), the baseline is `portable`.
#ifndef SKARVEL_CODEC_VARIANT
#define SKARVEL_CODEC_VARIANT portable
#endif

namespace processor {

enum class InstructionSet : unsigned char { kPortable, kAvx2, kAvx512 };

// Whether the encoders are built for the set and this processor runs it.
bool runs(InstructionSet set);

// The widest set that runs(), worked out on the first call; the dispatchers
// may ask while other files' constants are still being initialised.
InstructionSet chosen_instruction_set();

} // namespace processor
