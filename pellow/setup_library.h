#pragma once
// Calls into the setup-interface library ("Setup\Vantry.dll"), looked up by export name.
// The library is loaded for each use and released again on every path.
#include <windows.h>

#include <cstdint>
#include <string>

#include "vpu/retry.h"

namespace pellow {

// Interface modes of an update run.
enum UpdateMode { kModeUserRequested = 1, kModeAutomatic = 2 };

const uint32_t kResultSomethingDone = 0x20000000;
// The installer found the newest root of trust expired and installed nothing.
const uint32_t kResultTrustExpired = 0x2000001C;

// A library status as the caller sees it: 0 success, 1 time-out (1460), else 5555.
uint32_t MapLibraryStatus(int status);

// Replaces target with a copy of source in one step: the copy is written and flushed
// under a temporary name beside target ("<target>.new"), then renamed over it, so that a
// crash or a full disk half way leaves the old file whole. Up to attempts tries with pause
// ms between failed ones. 0 or the last error of the last try.
uint32_t ReplaceFile(const std::string& source, const std::string& target, int attempts = vpu::kFileTries,
                     DWORD pause = vpu::kFileRetryPauseMs);

// Before a run: removes a temporary copy left by a run that ended half way, and when the
// library cannot be loaded or lacks its exports (a damaged copy), puts the fetched copy
// "vantry.ovr" beside it in its place if that one is sound. True when the library is
// usable afterwards.
bool RepairLibrary(const std::string& libraryPath);

// One update run through the library at libraryPath: package update, library
// self-replacement, file update and the statistics stop, in that order. The status
// (0 success); result and restartNeeded as the library reported them.
uint32_t RunUpdate(const std::string& libraryPath, UpdateMode mode, uint32_t& result, bool& restartNeeded);

// "4.1.%d" with the library's build number; empty when the library, the export or the
// call fails.
std::string ProgramVersionText(const std::string& libraryPath);

// "&Set Proxy...": shows the library's proxy dialog; the message to show afterwards: 0
// none, 110 the library cannot be loaded (or lacks the export), 109 the dialog answered
// anything but 0.
int ShowProxyDialog(const std::string& libraryPath);

}  // namespace pellow
