#pragma once
// A loaded library, freed when the owner is destroyed, and its functions looked up by
// name or ordinal.
#include <windows.h>

#include <string>

#include "win32/system_library.h"

namespace win32 {

// The file of a loaded module (null: the program itself), and the folder it is in
// without the last backslash; empty when the system cannot say (a path past MAX_PATH).
inline std::string ModuleFile(HMODULE module = nullptr)
{
    char path[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::string(path, n) : std::string();
}

inline std::string ModuleFolder(HMODULE module = nullptr)
{
    const std::string self = ModuleFile(module);
    size_t slash = self.rfind('\\');
    return slash == std::string::npos ? std::string() : self.substr(0, slash);
}

class Module {
public:
    Module() {}
    ~Module() { Free(); }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // False with the system error in GetLastError.
    bool Load(const std::string& path, DWORD flags = 0)
    {
        Free();
        h_ = LoadLibraryFile(path, flags);
        return h_ != nullptr;
    }
    // A system library, from the system folder only (see LoadSystemLibrary).
    bool LoadSystem(const char* name)
    {
        Free();
        h_ = LoadSystemLibrary(name);
        return h_ != nullptr;
    }
    void Free()
    {
        if (h_) FreeLibrary(h_);
        h_ = nullptr;
    }
    HMODULE Get() const { return h_; }
    bool IsLoaded() const { return h_ != nullptr; }

    // The function of that name (or ordinal, as MAKEINTRESOURCE) as a pointer of type
    // F; null when the library does not export it.
    template <class F>
    bool Find(const char* name, F& function) const
    {
        function = h_ ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(h_, name))) : nullptr;
        return function != nullptr;
    }

private:
    HMODULE h_ = nullptr;
};

}  // namespace win32
