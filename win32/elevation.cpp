#include "win32/elevation.h"

#include "win32/last_error.h"
#include "win32/system_library.h"

namespace win32 {

SystemVersion QuerySystemVersion()
{
    SystemVersion v;
    OSVERSIONINFOA info;
    ZeroMemory(&info, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (GetVersionExA(&info)) {
#pragma GCC diagnostic pop
        v.ntFamily = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
        v.major = info.dwMajorVersion;
    }
    return v;
}

bool TokenIsElevated()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    // TOKEN_ELEVATION: one DWORD, non-zero when elevated (information class 20).
    DWORD elevated = 0, size = 0;
    const BOOL ok = GetTokenInformation(token, (TOKEN_INFORMATION_CLASS)20, &elevated, sizeof elevated, &size);
    CloseHandle(token);
    return ok && elevated != 0;
}

HANDLE StartElevated(const char* program, const char* parameters, const char* folder)
{
    HMODULE shell = LoadSystemLibrary("shell32.dll");
    ShellExecuteExCall run =
        shell ? reinterpret_cast<ShellExecuteExCall>(reinterpret_cast<void*>(GetProcAddress(shell, "ShellExecuteExA")))
              : nullptr;
    if (!run) {
        if (shell)
            SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return StartElevatedThrough(run, program, parameters, folder);
}

HANDLE StartElevatedThrough(ShellExecuteExCall run, const char* program, const char* parameters, const char* folder)
{
    SHELLEXECUTEINFOA info;
    ZeroMemory(&info, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = "runas";
    info.lpFile = program;
    info.lpParameters = parameters;
    info.lpDirectory = folder;
    info.nShow = SW_SHOWNORMAL;
    if (!run(&info))
        return nullptr;
    if (!info.hProcess)
        SetLastError(ERROR_INVALID_HANDLE);
    return info.hProcess;
}

}  // namespace win32
