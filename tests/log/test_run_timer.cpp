// The run timer's text: the single-precision steps that make the table of
// elapsed times, at two counter frequencies, and the "n/a" fallback.

#include "log/LogXML.h"
#include "log/RunTimer.h"
#include "fake_clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Drives RunTimer with the fake counter: start and stop read two scripted ticks, and duration_text
// turns their difference into hh:mm:ss, or n/a when there is no counter. The table pins the exact
// text for each elapsed time, including rows where it differs from the whole seconds, such as 61 s
// reading 00:01:00. The global app_log uses the Deferred tag.
LogXML app_log{LogXML::Deferred{}};

namespace {

using log_test::FakeCounter;

struct TimerCase {
    double seconds;
    const char* text;
};

std::ostream& operator<<(std::ostream& out, const TimerCase& c)
{
    return out << c.seconds << " s";
}

class RunTimerText : public ::testing::TestWithParam<TimerCase> {};

TEST_P(RunTimerText, AtMillisecondAndNanosecondCounters)
{
    const TimerCase& c = GetParam();
    for (const int64_t frequency : {int64_t{1000}, int64_t{1'000'000'000}}) {
        // Started at an arbitrary tick: only the difference counts.
        const int64_t start = 123'456;
        // Rounds to the nearest tick: 0.999 s is 999 ticks at 1000 per second and 999 000 000 at
        // 10^9, and both must give the same text.
        const auto elapsed = static_cast<int64_t>(c.seconds * static_cast<double>(frequency) + 0.5);
        FakeCounter::script(frequency, {start, start + elapsed});
        RunTimer timer(FakeCounter::source());
        timer.start();
        timer.stop();
        EXPECT_STREQ(timer.duration_text(), c.text) << "at " << frequency << " ticks per second";
    }
}

// Rows such as 61 s, 3601 s, 86399 s and 12960000 s hold the text the single-precision steps
// produce, not the exact clock time, so any change to that arithmetic changes them.
INSTANTIATE_TEST_SUITE_P(Table, RunTimerText,
                         ::testing::Values(TimerCase{0.999, "00:00:00"}, TimerCase{59, "00:00:59"},
                                           TimerCase{60, "00:01:00"}, TimerCase{61, "00:01:00"},
                                           TimerCase{61.37, "00:01:01"}, TimerCase{3599, "00:59:59"},
                                           TimerCase{3600, "01:00:00"}, TimerCase{3601, "01:00:00"},
                                           TimerCase{3661, "01:01:00"}, TimerCase{7322, "02:02:01"},
                                           TimerCase{86399, "23:59:58"}, TimerCase{360000, "100:00:00"},
                                           TimerCase{12960000, "01:00:00"}));

TEST(RunTimer, WithoutCounterTheTextIsNotAvailable)
{
    FakeCounter::script(1000, {0, 36'000}, /*present=*/false);
    RunTimer timer(FakeCounter::source());
    timer.start();
    timer.stop();
    EXPECT_STREQ(timer.duration_text(), "n/a");
    // A second call gives the same n/a.
    EXPECT_STREQ(timer.duration_text(), "n/a");
}

TEST(RunTimer, LaterStopGivesNewTextAndEarlierCallsAreReplaced)
{
    // Start at tick 0, a first stop at 59 s and a second at 7322 s, both measured from the same
    // start.
    FakeCounter::script(1000, {0, 59'000, 7'322'000});
    RunTimer timer(FakeCounter::source());
    timer.start();
    timer.stop();
    const std::string first = timer.duration_text();
    timer.stop();
    const std::string second = timer.duration_text();
    EXPECT_EQ(first, "00:00:59");
    EXPECT_EQ(second, "02:02:01");
}

TEST(RunTimer, NeverStartedOrStoppedReadsZero)
{
    // No tick is ever read here, since the timer is neither started nor stopped.
    FakeCounter::script(1000, {});
    RunTimer timer(FakeCounter::source());
    EXPECT_STREQ(timer.duration_text(), "00:00:00");
}

TEST(RunTimer, MonotonicClockCountsForwardInNanoseconds)
{
    const RunTimer::CounterSource clock = RunTimer::monotonic_clock();
    int64_t frequency = 0;
    // The real clock reports nanosecond ticks.
    ASSERT_TRUE(clock.query_frequency(&frequency));
    EXPECT_EQ(frequency, 1'000'000'000);
    int64_t first = 0;
    int64_t second = 0;
    clock.query_counter(&first);
    clock.query_counter(&second);
    EXPECT_GT(first, 0);
    EXPECT_GE(second, first);
    RunTimer timer;
    timer.start();
    timer.stop();
    const std::string text = timer.duration_text();
    // The real duration is unknown, so only the hh:mm:ss shape is checked.
    EXPECT_EQ(text.size(), 8u) << text;
    EXPECT_EQ(text[2], ':');
    EXPECT_EQ(text[5], ':');
}

} // namespace
