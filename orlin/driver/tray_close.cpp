#include <windows.h>
#include <sddl.h>
#include <tlhelp32.h>

#include "orlin/driver/tray_close.h"

#include <algorithm>
#include <vector>

#include "vpu/text_case.h"
#include "vpu/tray_quit.h"
#include "win32/last_error.h"

namespace orlin {

namespace {

std::string LongPath(const std::string& path)
{
    char buf[MAX_PATH + 1];
    DWORD n = GetLongPathNameA(path.c_str(), buf, sizeof buf);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : path;
}

// The program file of a process, or empty when it cannot be read.
std::string ProgramOf(HANDLE process)
{
    typedef BOOL(WINAPI * QueryFn)(HANDLE, DWORD, LPSTR, PDWORD);
    static QueryFn query =
        (QueryFn)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "QueryFullProcessImageNameA");
    if (!query)
        return std::string();
    char buf[MAX_PATH + 1];
    DWORD n = sizeof buf;
    return query(process, 0, buf, &n) && n < sizeof buf ? std::string(buf, n) : std::string();
}

// The running processes of the program, opened for waiting.
std::vector<HANDLE> ProcessesOf(const std::string& program)
{
    std::vector<HANDLE> found;
    const std::string wanted = vpu::Lower(LongPath(program));
    const size_t slash = wanted.find_last_of('\\');
    const std::string name = slash == std::string::npos ? wanted : wanted.substr(slash + 1);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (vpu::Lower(entry.szExeFile) != name || entry.th32ProcessID == GetCurrentProcessId())
            continue;
        const DWORD queryLimited = 0x1000;  // PROCESS_QUERY_LIMITED_INFORMATION (Vista and later)
        HANDLE p = OpenProcess(SYNCHRONIZE | queryLimited, FALSE, entry.th32ProcessID);
        if (!p)
            p = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, entry.th32ProcessID);
        if (!p)
            continue;
        // Another copy of the program elsewhere is not ours to wait for; one whose program
        // file cannot be read is waited for (it has our program's name).
        const std::string path = ProgramOf(p);
        if (!path.empty() && vpu::Lower(LongPath(path)) != wanted) {
            CloseHandle(p);
            continue;
        }
        found.push_back(p);
    }
    CloseHandle(snapshot);
    return found;
}

}  // namespace

int CloseTrayUpdaters(vpu::SetupLog& log, const std::string& pellowPath, uint32_t waitMs, win32::Handle& quitEvent)
{
    // Every user's tray may open the request to wait on it; only administrators and the
    // system may change it.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, FALSE};
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100000;;;WD)",
                                                             SDDL_REVISION_1, &sd, nullptr))
        sa.lpSecurityDescriptor = sd;
    quitEvent.Attach(CreateEventA(&sa, TRUE, TRUE, vpu::kTrayQuitEvent));
    if (!quitEvent.IsOpen())
        log.AddFormat(vpu::LogMinimal, vpu::LogSystem, "ERROR:CloseTrayUpdaters, cannot create the quit request: %lu",
                      (unsigned long)win32::LastError());
    else
        SetEvent(quitEvent.Get());  // an event another run made before is set too
    if (sd)
        LocalFree(sd);

    std::vector<HANDLE> running = ProcessesOf(pellowPath);
    const size_t count = running.size();
    const DWORD start = GetTickCount();
    while (!running.empty()) {
        const DWORD spent = GetTickCount() - start;
        if (spent >= waitMs)
            break;
        const DWORD n = (DWORD)std::min<size_t>(running.size(), MAXIMUM_WAIT_OBJECTS);
        const DWORD r = WaitForMultipleObjects(n, running.data(), FALSE, waitMs - spent);
        if (r >= WAIT_OBJECT_0 + n)
            break;  // time-out or failure
        CloseHandle(running[r - WAIT_OBJECT_0]);
        running.erase(running.begin() + (r - WAIT_OBJECT_0));
    }
    for (HANDLE p : running)
        CloseHandle(p);
    log.AddFormat(vpu::LogNormal, vpu::LogSystem, "CloseTrayUpdaters: %u tray updater(s) of '%s' ran, %u ended, %u still run",
                  (unsigned)count, pellowPath.c_str(), (unsigned)(count - running.size()), (unsigned)running.size());
    return (int)running.size();
}

}  // namespace orlin
