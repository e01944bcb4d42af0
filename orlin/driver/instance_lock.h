#pragma once
// One installer at a time: a named mutex, "Global\" on Windows 2000 and later.
#include <windows.h>

#include <string>

#include "vpu/result_codes.h"
#include "win32/sync.h"

namespace orlin {

// "Global\qdx_pda_setup_mutex" on the NT family from version 5 on, else without prefix.
std::string InstanceMutexName(bool nt5OrLater);
// The name for the running system.
std::string InstanceMutexName();

class InstanceLock {
public:
    InstanceLock() {}
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // 0 when this process now holds the mutex, kAnotherInstance when it existed
    // already, or the system error code.
    vpu::Result Lock(const std::string& name);
    vpu::Result Lock() { return Lock(InstanceMutexName()); }
    void Unlock();
    bool Held() const { return mutex_.IsOpen(); }

private:
    win32::Mutex mutex_;
};

}  // namespace orlin
