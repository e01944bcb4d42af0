#pragma once
// Runs the installed installer "orlin.exe" of the setup folder, waits for it and takes
// its 32-bit result code. When it ends with 0x20000010 (a new installer build is waiting
// in "setup.ovr"), the new build is moved over "orlin.exe" and run again with the same
// command line, so that one call completes the operation. The installer writes to the
// program folder and the machine's settings: on Windows Vista and later, from a process
// that is not elevated, it is started through the consent prompt ("runas"), and a
// scheduled run, which nobody is there to answer, is not started at all.
#include <windows.h>

#include <cstdint>
#include <string>

#include "installed/installer_launch.h"
#include "installed/program_log.h"
#include "vpu/installer_start.h"
#include "win32/process.h"

namespace vantry {

struct RunOutcome {
    uint32_t code = 0;      // the installer's result code, or the system error that stopped the run
    bool completed = false; // the installer ran to its end and no hand-over was left undone
    bool timedOut = false;  // the wait limit passed; the installer was left running
};

// The status an export returns for a run: 0 when the installer ran to its end with a
// result that is not an error, 1 for a time-out (the library's wait or the installer's
// own 1460), 2 for any other failure.
uint32_t StatusOf(const RunOutcome& outcome);

class InstallerRunner {
public:
    // An update run may show the progress and wait for the user; four hours is far
    // beyond any real run and still ends a wait on an installer that hangs.
    static const DWORD kWaitLimitMs = 4 * 60 * 60 * 1000;
    // What a run is: the package update and the file update are the update service's
    // to run where it is registered; every other run starts the installer itself.
    enum Kind { OtherRun, PackageUpdate, FileUpdate };

    // scheduled: a run nobody asked for just now (the tray updater's automatic update).
    InstallerRunner(const std::string& setupFolder, installed::ProgramLog& log, bool scheduled = false, Kind kind = OtherRun)
        : folder_(setupFolder), log_(log), scheduled_(scheduled), kind_(kind)
    {
    }
    RunOutcome Run(const std::string& command);

private:
    bool StartAndWait(const installed::InstallerLaunch& launch, const std::string& command, RunOutcome& outcome);
    // The run through the update service: the package update asks it to update (it runs
    // the file update too when new packages came); the file update takes its result.
    RunOutcome RunThroughService();
    uint32_t TakeOverNewInstaller();

    bool Start(const installed::InstallerLaunch& launch, const std::string& program, const std::string& command,
               win32::Process& process, RunOutcome& outcome);

    std::string folder_;
    installed::ProgramLog& log_;
    bool scheduled_;
    Kind kind_;
};

}  // namespace vantry
