#pragma once
// Runs task(index, worker) for index 0..count-1 on up to `workers` threads.
// Tasks take indices from a shared counter; each task must write only its
// own part of the output, so the result does not depend on the schedule.

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

template <typename Task>
void parallel_for(int count, int workers, const Task& task)
{
    std::atomic<int> next{0};
    auto drain = [&](int worker) {
        for (int index = next.fetch_add(1); index < count; index = next.fetch_add(1)) {
            task(index, worker);
        }
    };
    const int helpers = std::max(0, std::min(workers, count) - 1);
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(helpers));
    for (int w = 1; w <= helpers; ++w) {
        try {
            threads.emplace_back(drain, w);
        } catch (const std::system_error&) {
            // No more threads to be had: the ones running and this one
            // finish the work between them.
            break;
        }
    }
    drain(0);
    for (std::thread& t : threads) {
        t.join();
    }
}
