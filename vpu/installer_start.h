#pragma once
// How a program that runs the installer starts it: directly, elevated through the
// system's consent prompt ("runas"), through the product's update service, or not at
// all. Pure: the caller supplies the system version, the state of its own token and
// whether the update service is registered.
#include <cstdint>

namespace vpu {

enum class InstallerStart { Direct, RunAs, Skip, Service };

struct StartSituation {
    bool ntFamily = true;   // platform 2; the Windows 95 family has no accounts to elevate
    uint32_t major = 0;     // system major version; 6 and later have User Account Control
    bool elevated = false;  // the caller's token already holds administrator rights
    bool scheduled = false; // a run nobody asked for at this moment (the tray updater's period)
    bool update = false;    // an update run (packages or files), the one kind the service performs
    bool service = false;   // the machine-wide installation's update service is registered
};

// An update run on the NT family with the update service registered goes through the
// service, scheduled or asked for, elevated or not: no prompt, and one way for every
// update. Otherwise: before Windows Vista, or with an elevated token, directly, as the
// run always did; else a run the user asked for goes through "runas", and a scheduled one
// is skipped, since a prompt that appears on its own is one nobody can judge.
InstallerStart DecideInstallerStart(const StartSituation& s);

// "directly", "through runas", "skipped" or "through the update service", for log lines.
const char* InstallerStartName(InstallerStart start);

}  // namespace vpu
