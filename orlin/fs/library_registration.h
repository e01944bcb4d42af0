#pragma once
// Self-registration of COM libraries: now, through their exported DllRegisterServer and
// DllUnregisterServer, or at the next log-on through the registration program named in
// a RunOnce value (for a library that itself waits to be replaced at the next start).
#include <cstdint>
#include <string>

#include "vpu/setup_log.h"

namespace orlin {

extern const char* const kRegistrationProgram;  // "qdxRegSvr.exe"
extern const char* const kRunOnceKey;           // HKLM "...\CurrentVersion\RunOnce"

// The command that registers path at the next log-on: the short path of the
// registration program in programFolder, a blank and path in double quotes (a path
// that begins with a double quote is used as it stands). A program path that still
// holds a blank in its short form is quoted too.
std::string DeferredRegistrationCommand(const std::string& programFolder, const std::string& path);

// Not deferred: loads the library with the altered search path and calls its
// DllRegisterServer, logging a failure. Deferred: writes the RunOnce value runOnceName
// unless it exists. A library that cannot be loaded or lacks the entry point is
// skipped. Always 0: failures appear only in the log.
uint32_t RegisterLibrary(vpu::SetupLog& log, const std::string& path, bool deferred, const std::string& runOnceName,
                         const std::string& programFolder);
// Calls the library's DllUnregisterServer, unless force is clear and its shared count
// is 2 or more (other products still use it). Always 0.
uint32_t UnregisterLibrary(vpu::SetupLog& log, const std::string& path, bool force);

}  // namespace orlin
