// Compiled once, in the baseline build, where SKARVEL_HAVE_* name every
// build there is (the per-instruction-set builds each see their own only).
#include "lib/base/instruction_set.h"

#include "lib/base/processor_features.h"

namespace processor {

namespace {

InstructionSet widest_that_runs()
{
    if (runs(InstructionSet::kAvx512)) {
        return InstructionSet::kAvx512;
    }
    if (runs(InstructionSet::kAvx2)) {
        return InstructionSet::kAvx2;
    }
    return InstructionSet::kPortable;
}

} // namespace

bool runs(InstructionSet set)
{
    switch (set) {
    case InstructionSet::kAvx2:
#if defined(SKARVEL_HAVE_AVX2)
        return runs_x86_64_v3();
#else
        return false;
#endif
    case InstructionSet::kAvx512:
#if defined(SKARVEL_HAVE_AVX512)
        return runs_x86_64_v4();
#else
        return false;
#endif
    case InstructionSet::kPortable: return true;
    }
    return false;
}

InstructionSet chosen_instruction_set()
{
    static const InstructionSet chosen = widest_that_runs();
    return chosen;
}

} // namespace processor
