// The limits that make every request end: header time, minimum rate, deadline, and the
// announced length against the body limit.
#include <gtest/gtest.h>

#include "vpu/transfer_limits.h"

using vpu::TransferLimits;

TEST(TransferLimits, VerdictsOverARequest)
{
    struct Case {
        const char* what;
        int64_t expected;     // size the caller expects, -1 unknown
        int64_t headerAtMs;   // -1: no header yet
        int64_t nowMs;
        int64_t body;
        vpu::TransferVerdict verdict;
    } cases[] = {
        {"header still coming", -1, -1, 29999, 0, vpu::TransferGoesOn},
        {"no header in 30 s", -1, -1, 30000, 0, vpu::TransferHeaderTooSlow},
        {"trickle within the grace", -1, 100, 30099, 30, vpu::TransferGoesOn},
        {"a byte a second after the grace", -1, 100, 30100, 30, vpu::TransferTooSlow},
        {"2 KB/s stays", -1, 100, 60100, 60 * 2048, vpu::TransferGoesOn},
        {"unsized past its 120 s", -1, 100, 120000, 120 * 2048, vpu::TransferPastDeadline},
        {"a whole body, nothing more to judge", 10, 100, 90000, 10, vpu::TransferGoesOn},
        // 1 MB at 2 KB/s takes 512 s, within 120 + 1 MB / 512 B/s = 2168 s.
        {"1 MB at 2 KB/s, near its end", 1 << 20, 100, 512000, 511 * 2048, vpu::TransferGoesOn},
        {"1 MB past its deadline", 1 << 20, 100, 2168000, 1 << 19, vpu::TransferPastDeadline},
    };
    for (const Case& c : cases) {
        const uint32_t start = 0xFFFFF000u;  // the tick count wraps during the request
        TransferLimits limits(start, c.expected);
        if (c.headerAtMs >= 0)
            limits.HeaderEnded(start + (uint32_t)c.headerAtMs);
        EXPECT_EQ(c.verdict, limits.Check(start + (uint32_t)c.nowMs, c.body)) << c.what;
    }
}

TEST(TransferLimits, DeadlinesLetASlowHonestLinkFinish)
{
    EXPECT_EQ(120u, TransferLimits(0, -1).DeadlineSeconds());
    // The largest file the installer may fetch, at 2 KB/s, well within its deadline.
    const int64_t largest = 0x7FFFFFFF;
    EXPECT_GT((int64_t)TransferLimits(0, largest).DeadlineSeconds(), largest / 2048);
    EXPECT_TRUE(vpu::AnnouncedLengthRefused(1000000000000LL, 16 << 20));
    EXPECT_FALSE(vpu::AnnouncedLengthRefused(16 << 20, 16 << 20));
    EXPECT_FALSE(vpu::AnnouncedLengthRefused(-1, 0));
}
