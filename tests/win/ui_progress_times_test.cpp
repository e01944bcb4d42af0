// The progress page's time and speed lines and its 1 % drawing rule, as pure functions.
#include <gtest/gtest.h>

#include "orlin/ui/progress_display.h"

using orlin::ComputeProgressTimes;
using orlin::ProgressStepDrawn;

TEST(UiProgressTimes, TwelveHourAndSixtyMinuteThresholds)
{
    // One byte a second, so the remaining time is total - elapsed seconds.
    struct { uint32_t done, total, elapsed; uint32_t remaining; bool timeKnown, speedKnown; } cases[] = {
        {1, 3600, 1, 3599, true, true},        // just under an hour: speed shown
        {1, 3601, 1, 3600, true, false},       // an hour: "Speed: unknown"
        {1, 43200, 1, 43199, true, false},     // just under 12 hours: time shown
        {1, 43201, 1, 43200, false, false},    // 12 hours: "estimated remaining: unknown"
        {0, 1000, 5, 0u - 5u, false, false},   // nothing came yet: the estimate is 0
        {0, 1000, 0, 0, true, true},           // no time passed: nothing to estimate
        {500, 1000, 10, 10, true, true},       // half in 10 s: 10 s to go
    };
    for (const auto& c : cases) {
        orlin::ProgressTimes t = ComputeProgressTimes(c.done, c.total, c.elapsed);
        EXPECT_EQ(c.elapsed, t.elapsed);
        EXPECT_EQ(c.remaining, t.remaining) << c.total << " " << c.elapsed;
        EXPECT_EQ(c.timeKnown, t.remainingKnown) << c.total << " " << c.elapsed;
        EXPECT_EQ(c.speedKnown, t.speedKnown) << c.total << " " << c.elapsed;
    }
    EXPECT_DOUBLE_EQ(2.0, ComputeProgressTimes(20480, 40960, 10).kilobytesPerSecond);
}

TEST(UiProgressTimes, OnePercentRule)
{
    struct { int64_t value, last, total; bool drawn; } cases[] = {
        {51, 50, 200, false},       // half a percent
        {52, 50, 200, true},        // one percent
        {20, 50, 200, true},        // backwards always
        {0, -1000, 200, true},      // the first update
        {5000000000ll + 1, 5000000000ll, 100000000000ll, false},  // 64-bit counts
        {6000000000ll, 5000000000ll, 100000000000ll, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.drawn, ProgressStepDrawn(c.value, c.last, c.total)) << c.value << " " << c.last;
}
