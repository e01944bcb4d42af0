#pragma once
// Owns one kernel handle (file, mutex, event, process, token...): closed once, when
// the owner is destroyed or Close is called. Both "no handle" values count as closed.
#include <windows.h>

namespace win32 {

class Handle {
public:
    Handle() {}
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : h_(other.Detach()) {}
    Handle& operator=(Handle&& other) noexcept
    {
        if (this != &other) Attach(other.Detach());
        return *this;
    }

    bool IsOpen() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return h_; }
    void Attach(HANDLE h)
    {
        Close();
        h_ = h;
    }
    HANDLE Detach()
    {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }
    // Keeps the last error of the call that failed before it.
    void Close()
    {
        if (IsOpen()) {
            DWORD e = GetLastError();
            CloseHandle(h_);
            SetLastError(e);
        }
        h_ = nullptr;
    }

protected:
    HANDLE h_ = nullptr;
};

}  // namespace win32
