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
