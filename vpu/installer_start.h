#pragma once
// How a program that runs the installer starts it: directly, elevated through the
// system's consent prompt ("runas"), or not at all. Pure: the caller supplies the system
// version and the state of its own token.
#include <cstdint>

namespace vpu {

enum class InstallerStart { Direct, RunAs, Skip };

struct StartSituation {
    bool ntFamily = true;   // platform 2; the Windows 95 family has no accounts to elevate
    uint32_t major = 0;     // system major version; 6 and later have User Account Control
    bool elevated = false;  // the caller's token already holds administrator rights
    bool scheduled = false; // a run nobody asked for at this moment (the tray updater's period)
};

// Before Windows Vista, or with an elevated token: directly, as the run always did.
// Otherwise a run the user asked for goes through "runas", and a scheduled one is
// skipped, since a prompt that appears on its own is one nobody can judge.
InstallerStart DecideInstallerStart(const StartSituation& s);

// "directly", "through runas" or "skipped", for log lines.
const char* InstallerStartName(InstallerStart start);

}  // namespace vpu
