#pragma once
// How the benchmarks time an encoder and sum up its runs.

#include <algorithm>
#include <ctime>
#include <vector>

namespace bench_timing {

// Processor time of the calling thread, which runs every encoder in turn: a
// busy machine then slows all of them less than a wall clock would.
inline double thread_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

} // namespace bench_timing
