#pragma once
// COM for a scope, and an owned interface pointer.
#include <windows.h>
#include <objbase.h>

namespace win32 {

// Initialises COM (or OLE, with ole set) for this thread and uninitialises it at the end
// of the scope when the initialisation succeeded.
class ComScope {
public:
    explicit ComScope(bool ole = false) : ole_(ole)
    {
        hr_ = ole ? OleInitialize(nullptr) : CoInitialize(nullptr);
    }
    ~ComScope()
    {
        if (SUCCEEDED(hr_)) {
            if (ole_)
                OleUninitialize();
            else
                CoUninitialize();
        }
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    HRESULT Result() const { return hr_; }

private:
    bool ole_;
    HRESULT hr_;
};

// Owns one reference to an interface.
template <class T>
class ComPtr {
public:
    ComPtr() {}
    ~ComPtr() { Release(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;

    T* operator->() const { return p_; }
    T* Get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For the out-parameter of CoCreateInstance and QueryInterface.
    T** Out()
    {
        Release();
        return &p_;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    void Release()
    {
        if (p_) p_->Release();
        p_ = nullptr;
    }

private:
    T* p_ = nullptr;
};

}  // namespace win32
