#include <gtest/gtest.h>

#include "vpu/installer_start.h"

using vpu::InstallerStart;

// The systems Wine's "Version" setting reports: 98 (platform 1, 4.10), XP (5.1),
// 2003 (5.2) and 7 (6.1), plus Windows 10.
TEST(InstallerStart, DecisionTable)
{
    const InstallerStart D = InstallerStart::Direct, R = InstallerStart::RunAs, S = InstallerStart::Skip;
    struct { const char* system; bool nt; uint32_t major; bool elevated; bool scheduled; InstallerStart out; } cases[] = {
        {"98", false, 4, false, false, D}, {"98", false, 4, false, true, D},
        {"98", false, 4, true, false, D},  {"98", false, 4, true, true, D},
        {"XP", true, 5, false, false, D},  {"XP", true, 5, false, true, D},
        {"XP", true, 5, true, false, D},   {"XP", true, 5, true, true, D},
        {"2003", true, 5, false, false, D}, {"2003", true, 5, false, true, D},
        {"2003", true, 5, true, false, D},  {"2003", true, 5, true, true, D},
        {"7", true, 6, false, false, R},   {"7", true, 6, false, true, S},
        {"7", true, 6, true, false, D},    {"7", true, 6, true, true, D},
        {"10", true, 10, false, false, R}, {"10", true, 10, false, true, S},
        {"10", true, 10, true, true, D},
    };
    for (const auto& c : cases) {
        vpu::StartSituation s;
        s.ntFamily = c.nt;
        s.major = c.major;
        s.elevated = c.elevated;
        s.scheduled = c.scheduled;
        EXPECT_EQ(c.out, vpu::DecideInstallerStart(s))
            << c.system << (c.elevated ? " elevated" : " standard") << (c.scheduled ? " scheduled" : " user");
    }
}
