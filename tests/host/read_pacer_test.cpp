#include <gtest/gtest.h>

#include <vector>

#include "vpu/read_pacer.h"

using namespace vpu;

namespace {

const size_t kBuffer = 1 << 20;
const size_t kKB = 1024;

// The decisions for a run of reads, as a string of 'p' (pause) and '-' (read on).
std::string Decisions(const std::vector<size_t>& reads)
{
    ReadPacer pacer(kBuffer);
    std::string out;
    for (size_t n : reads)
        out += pacer.PauseAfter(n) ? 'p' : '-';
    return out;
}

}  // namespace

TEST(ReadPacer, PausesOnlyAfterAReadThatFoundTheSocketNearlyEmpty)
{
    struct Case {
        std::vector<size_t> reads;
        const char* decisions;
    } cases[] = {
        // A slow sender: every read is short, each is followed by a pause.
        {{23 * kKB, 40 * kKB, 1, 63 * kKB}, "pppp"},
        // Full reads go on at once; the short read that empties the socket pauses.
        {{256 * kKB, 256 * kKB, 100 * kKB, 10 * kKB}, "---p"},
        {{ReadPacer::kShortRead, ReadPacer::kShortRead - 1}, "-p"},
        // Batches below the receive buffer between pauses: pacing goes on.
        {{10 * kKB, 256 * kKB, 256 * kKB, 200 * kKB, 20 * kKB, 256 * kKB, 30 * kKB}, "p---p-p"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.decisions, Decisions(c.reads));
}

TEST(ReadPacer, ASenderThatFillsTheBufferWithinTwoPausesInARowIsNoLongerPaced)
{
    // After each of two pauses the socket held a whole receive buffer: the sender was held
    // up. Pacing stays off for the rest of the transfer, short reads and all.
    EXPECT_EQ("p--p--------", Decisions({10 * kKB, 512 * kKB, 512 * kKB, 5 * kKB, 512 * kKB, 512 * kKB, 5 * kKB,
                                         1, 1, 1, 512 * kKB, 1}));
    // One full buffer alone (a pause that took longer) is followed by pacing as before.
    EXPECT_EQ("p--pppp--pp", Decisions({1, 512 * kKB, 512 * kKB, 1, 1, 1, 1, 512 * kKB, 512 * kKB, 1, 1}));
    // Before any pause, however much was read: nothing was held up by a pause.
    EXPECT_EQ("----p", Decisions({256 * kKB, 256 * kKB, 256 * kKB, 256 * kKB, 1}));
}
