#pragma once
// Injected clocks for the log and its run timer. The sources are plain
// function pointers, so the scripted values live in statics that each test
// sets up before it builds a timer or a log.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

#include "log/LogXML.h"
#include "log/RunTimer.h"

namespace log_test {

struct FakeCounter {
    static inline bool has_counter = true;
    static inline int64_t frequency = 1000;
    static inline std::vector<int64_t> ticks; // handed out in order
    static inline size_t next = 0;

    static void script(int64_t ticks_per_second, std::vector<int64_t> values, bool present = true)
    {
        has_counter = present;
        frequency = ticks_per_second;
        ticks = std::move(values);
        next = 0;
    }
    static bool query_frequency(int64_t* out)
    {
        *out = has_counter ? frequency : 0;
        return has_counter;
    }
    static void query_counter(int64_t* out)
    {
        // Past the script the counter stands still at its last value.
        *out = ticks.empty() ? 0 : ticks[next < ticks.size() ? next : ticks.size() - 1];
        ++next;
    }
    static RunTimer::CounterSource source() { return {query_frequency, query_counter}; }
};

struct FakeLocalTime {
    static inline std::vector<std::tm> times; // handed out in order
    static inline size_t next = 0;

    static std::tm at(int year, int month, int day, int hour, int minute, int second)
    {
        std::tm when{};
        when.tm_year = year - 1900;
        when.tm_mon = month - 1;
        when.tm_mday = day;
        when.tm_hour = hour;
        when.tm_min = minute;
        when.tm_sec = second;
        return when;
    }
    static void script(std::vector<std::tm> values)
    {
        times = std::move(values);
        next = 0;
    }
    static std::tm read()
    {
        const std::tm when = times.empty() ? std::tm{} : times[next < times.size() ? next : times.size() - 1];
        ++next;
        return when;
    }
};

inline LogClock fake_log_clock()
{
    LogClock clock;
    clock.local_time = FakeLocalTime::read;
    clock.counter = FakeCounter::source();
    return clock;
}

} // namespace log_test
