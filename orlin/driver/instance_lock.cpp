#include <windows.h>

#include "orlin/driver/instance_lock.h"

namespace orlin {

std::string InstanceMutexName(bool nt5OrLater)
{
    return nt5OrLater ? "Global\\qdx_pda_setup_mutex" : "qdx_pda_setup_mutex";
}

std::string InstanceMutexName()
{
    OSVERSIONINFOA vi;
    ZeroMemory(&vi, sizeof vi);
    vi.dwOSVersionInfoSize = sizeof vi;
    bool nt5 = false;
    if (GetVersionExA(&vi))
        nt5 = vi.dwPlatformId == VER_PLATFORM_WIN32_NT && vi.dwMajorVersion >= 5;
    return InstanceMutexName(nt5);
}

vpu::Result InstanceLock::Lock(const std::string& name)
{
    if (handle_)
        return 0;
    HANDLE h = CreateMutexA(nullptr, FALSE, name.c_str());
    if (!h) {
        DWORD err = GetLastError();
        return err ? err : ERROR_INVALID_HANDLE;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(h);
        return vpu::kAnotherInstance;
    }
    handle_ = h;
    return 0;
}

void InstanceLock::Unlock()
{
    if (handle_) {
        CloseHandle(handle_);
        handle_ = nullptr;
    }
}

}  // namespace orlin
