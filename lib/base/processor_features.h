#pragma once
// Which x86-64 levels the processor runs, for the block encoders' choice
// among their builds: x86-64-v3 (AVX2 with FMA and BMI) and x86-64-v4
// (AVX-512 F, BW, CD, DQ and VL). False on other processors.

namespace processor {

inline bool runs_x86_64_v3()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2");
#else
    return false;
#endif
}

inline bool runs_x86_64_v4()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    return runs_x86_64_v3() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl");
#else
    return false;
#endif
}

} // namespace processor
