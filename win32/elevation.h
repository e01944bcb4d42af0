#pragma once
// What decides whether a program must ask for administrator rights before it starts the
// installer: the system's version and whether the process token is already elevated.
#include <windows.h>
#include <shellapi.h>

#include "vpu/installer_start.h"
#include "win32/process.h"

#ifndef ERROR_ELEVATION_REQUIRED
#define ERROR_ELEVATION_REQUIRED 740
#endif

namespace win32 {

struct SystemVersion {
    bool ntFamily = true;
    DWORD major = 0;
};

// The version the system reports to this process.
SystemVersion QuerySystemVersion();

// True when the process token is elevated (Windows Vista and later). False where the
// system has no such notion or the token cannot be read.
bool TokenIsElevated();

// How this process would start the installer now: the facts (system version, token) read
// here, the decision taken by vpu::DecideInstallerStart. scheduled: a run nobody asked for
// just now (the tray updater's automatic update). updateOf: for an update run (packages or
// files), the Setup folder whose registered update service would run it; null for the
// other runs. A run takes it once, through InstallerLaunch, and passes that down.
vpu::InstallerStart CurrentInstallerStart(bool scheduled, const char* updateOf = nullptr);

// One run's way of starting the installer: decided when the run begins and kept for the
// whole run, so that a new build that takes over, or a second look at the decision, gets
// the same answer.
class InstallerLaunch {
public:
    InstallerLaunch(bool scheduled, const char* updateOf) : how_(CurrentInstallerStart(scheduled, updateOf)) {}
    // A decision taken elsewhere (tests).
    explicit InstallerLaunch(vpu::InstallerStart how) : how_(how) {}

    vpu::InstallerStart How() const { return how_; }

    // Starts program (a full path) the decided way: directly with commandLine, or through
    // "runas" with the parameters alone (the shell names the program itself), in folder.
    // 0, or the error that kept it from starting: ERROR_ELEVATION_REQUIRED (740) for a run
    // that is skipped or belongs to the update service, 1223 when the user declined the
    // prompt.
    uint32_t Start(const char* program, const char* commandLine, const char* parameters, const char* folder,
                   Process& process) const;

private:
    vpu::InstallerStart how_;
};

// Starts program with parameters through the "runas" verb (the consent prompt), in
// folder, and returns its process handle; null with the error in GetLastError (1223
// when the user declined).
HANDLE StartElevated(const char* program, const char* parameters, const char* folder);

// StartElevated with the call that asks given: the shell's ShellExecuteExA there, one
// that records what it is asked in the tests (Wine starts a program alike whatever the
// verb, so only the call itself shows that the prompt is asked for).
typedef BOOL(WINAPI* ShellExecuteExCall)(SHELLEXECUTEINFOA* info);
HANDLE StartElevatedThrough(ShellExecuteExCall run, const char* program, const char* parameters, const char* folder);

}  // namespace win32
