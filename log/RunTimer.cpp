#include "log/RunTimer.h"

#include <cstdio>
#include <ctime>

namespace {

bool monotonic_frequency(int64_t* ticks_per_second)
{
    *ticks_per_second = 1'000'000'000;
    timespec probe{};
    return clock_getres(CLOCK_MONOTONIC, &probe) == 0;
}

void monotonic_counter(int64_t* ticks)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    *ticks = static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

constexpr size_t kTextSize = 64;

} // namespace

RunTimer::CounterSource RunTimer::monotonic_clock()
{
    return {monotonic_frequency, monotonic_counter};
}

RunTimer::RunTimer(CounterSource source) : source_(source)
{
    bHasCounter = source_.query_frequency(&liFrequency);
}

void RunTimer::start()
{
    source_.query_counter(&liStart);
}

void RunTimer::stop()
{
    source_.query_counter(&liStop);
}

// The arithmetic is deliberately single precision after the first division:
// the texts of earlier releases were made that way, one second short at times.
const char* RunTimer::duration_text()
{
    if (!bHasCounter || liFrequency == 0)
        return "n/a";

    float d = static_cast<float>(static_cast<double>(liStop - liStart) / static_cast<double>(liFrequency));

    int h = 0;
    if (d >= 3600.0f) {
        do {
            d = d / 3600.0f;
        } while (d >= 3600.0f);
        h = static_cast<int>(d);
        d = (d - static_cast<float>(h)) * 3600.0f;
    }
    int m = 0;
    if (d >= 60.0f) {
        do {
            d = d / 60.0f;
        } while (d >= 60.0f);
        m = static_cast<int>(d);
        d = (d - static_cast<float>(m)) * 60.0f;
    }
    const int s = static_cast<int>(d);

    szText = std::make_unique<char[]>(kTextSize);
    std::snprintf(szText.get(), kTextSize, "%.2d:%.2d:%.2d", h, m, s);
    return szText.get();
}
