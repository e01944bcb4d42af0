#include "win32/process.h"

#include "win32/last_error.h"

namespace win32 {

uint32_t Process::Start(const char* program, const char* commandLine, const char* folder, Inherit inherit,
                        DWORD flags)
{
    Close();
    // The system may write into the command line, so it gets a copy of its own.
    const char* line = commandLine ? commandLine : "";
    const size_t size = (size_t)lstrlenA(line) + 1;
    char* buffer = (char*)HeapAlloc(GetProcessHeap(), 0, size);
    if (!buffer)
        return ERROR_NOT_ENOUGH_MEMORY;
    lstrcpyA(buffer, line);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    const BOOL started = CreateProcessA(program, buffer, nullptr, nullptr, inherit == InheritHandles ? TRUE : FALSE,
                                        flags, nullptr, folder, &si, &pi);
    const uint32_t rc = started ? 0 : LastError();
    HeapFree(GetProcessHeap(), 0, buffer);
    if (!started)
        return rc;
    process_ = pi.hProcess;
    thread_ = pi.hThread;
    return 0;
}

void Process::Attach(HANDLE process)
{
    Close();
    process_ = process;
}

uint32_t Process::Wait(DWORD limitMs)
{
    if (!process_)
        return ERROR_INVALID_HANDLE;
    const DWORD wait = WaitForSingleObject(process_, limitMs);
    if (wait == WAIT_OBJECT_0)
        return 0;
    return wait == WAIT_TIMEOUT ? (uint32_t)WAIT_TIMEOUT : LastError();
}

uint32_t Process::ExitCode(DWORD& code) const
{
    code = 0;
    if (!process_)
        return ERROR_INVALID_HANDLE;
    return GetExitCodeProcess(process_, &code) ? 0 : LastError();
}

void Process::Close()
{
    const DWORD e = GetLastError();
    if (thread_)
        CloseHandle(thread_);
    if (process_)
        CloseHandle(process_);
    thread_ = nullptr;
    process_ = nullptr;
    SetLastError(e);
}

}  // namespace win32
