#include <windows.h>

#include "orlin/driver/instance_lock.h"

#include "win32/last_error.h"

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
    if (mutex_.IsOpen())
        return 0;
    bool existed = false;
    if (!mutex_.Create(name.c_str(), existed))
        return win32::LastError();
    if (existed) {
        mutex_.Close();
        return vpu::kAnotherInstance;
    }
    return 0;
}

void InstanceLock::Unlock() { mutex_.Close(); }

}  // namespace orlin
