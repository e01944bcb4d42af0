#pragma once
// Named and unnamed synchronisation objects: a mutex and an event.
#include <windows.h>

#include "win32/handle.h"

namespace win32 {

class Mutex : public Handle {
public:
    // Creates or opens the named mutex without owning it; existed tells whether it was
    // there already. False with the system error in GetLastError.
    bool Create(const char* name, bool& existed)
    {
        Attach(CreateMutexA(nullptr, FALSE, name));
        existed = IsOpen() && GetLastError() == ERROR_ALREADY_EXISTS;
        return IsOpen();
    }
};

class Event : public Handle {
public:
    bool Create(bool manualReset, bool initiallySet, const char* name = nullptr)
    {
        Attach(CreateEventA(nullptr, manualReset, initiallySet, name));
        return IsOpen();
    }
    bool Set() { return SetEvent(h_) != FALSE; }
    bool Reset() { return ResetEvent(h_) != FALSE; }
    // WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
    DWORD Wait(DWORD milliseconds) { return WaitForSingleObject(h_, milliseconds); }
};

}  // namespace win32
