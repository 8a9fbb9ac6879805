#pragma once
// Measures how long the program ran and renders it as hours:minutes:seconds.

#include <cstdint>
#include <memory>

class RunTimer {
public:
    // Where the ticks come from. The frequency query answers false when the
    // system has no high-resolution counter; the text is then "n/a".
    struct CounterSource {
        bool (*query_frequency)(int64_t* ticks_per_second);
        void (*query_counter)(int64_t* ticks);
    };

    // The platform's monotonic clock, in nanoseconds.
    static CounterSource monotonic_clock();

    explicit RunTimer(CounterSource source = monotonic_clock());

    void start();
    void stop();
    // Valid until the next call or the end of the timer.
    const char* duration_text();

private:
    CounterSource source_;
    bool bHasCounter = false;
    int64_t liStart = 0;
    int64_t liStop = 0;
    int64_t liFrequency = 0;
    std::unique_ptr<char[]> szText;
};
