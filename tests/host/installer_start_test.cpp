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

// With the update service registered, every update run on the NT family goes through it,
// whatever the token and whoever asked; the dialogs and the uninstall keep the rules above,
// and the 95 family, which gets no service, starts the installer directly.
TEST(InstallerStart, UpdatesGoThroughTheService)
{
    const InstallerStart D = InstallerStart::Direct, R = InstallerStart::RunAs, V = InstallerStart::Service;
    struct { bool nt; uint32_t major; bool elevated; bool scheduled; bool update; bool service; InstallerStart out; } cases[] = {
        {true, 10, false, true, true, true, V},  {true, 10, false, false, true, true, V},
        {true, 10, true, true, true, true, V},   {true, 6, true, false, true, true, V},
        {true, 5, false, true, true, true, V},   {true, 5, true, false, true, true, V},
        {false, 4, false, true, true, true, D},  // a stray registration on the 95 family changes nothing
        {true, 10, false, false, false, true, R}, // the proxy dialog or the uninstall: not through the service
        {true, 10, true, false, false, true, D},
        {true, 10, false, true, true, false, InstallerStart::Skip},  // without the service: as before
    };
    for (const auto& c : cases) {
        vpu::StartSituation s;
        s.ntFamily = c.nt;
        s.major = c.major;
        s.elevated = c.elevated;
        s.scheduled = c.scheduled;
        s.update = c.update;
        s.service = c.service;
        EXPECT_EQ(c.out, vpu::DecideInstallerStart(s)) << c.major << " elevated " << c.elevated << " scheduled "
                                                       << c.scheduled << " update " << c.update << " service " << c.service;
    }
    EXPECT_STREQ("through the update service", vpu::InstallerStartName(V));
}
