#include <windows.h>

#include "orlin/fs/file_version.h"

#include <vector>

#include "win32/last_error.h"
#include "win32/system_library.h"

namespace orlin {

uint32_t GetFileVersion(const std::string& path, bool fileVersion, uint32_t& most, uint32_t& least)
{
    DWORD handle = 0;
    DWORD size = win32::sys::GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0) return win32::LastError();
    std::vector<char> info(size);
    if (!win32::sys::GetFileVersionInfoA(path.c_str(), 0, size, info.data())) return win32::LastError();
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The block must be there whole: a shorter one would be read past its end.
    if (!win32::sys::VerQueryValueA(info.data(), "\\", (void**)&fixed, &length) || !fixed || length < sizeof *fixed)
        return ERROR_RESOURCE_TYPE_NOT_FOUND;
    most = fileVersion ? fixed->dwFileVersionMS : fixed->dwProductVersionMS;
    least = fileVersion ? fixed->dwFileVersionLS : fixed->dwProductVersionLS;
    return 0;
}

int CompareFileVersions(uint32_t aMost, uint32_t aLeast, uint32_t bMost, uint32_t bLeast)
{
    // Unsigned comparison of the halves is the same as comparing the four 16-bit
    // numbers from the most significant down.
    if (aMost != bMost) return aMost > bMost ? 1 : -1;
    if (aLeast != bLeast) return aLeast > bLeast ? 1 : -1;
    return 0;
}

}  // namespace orlin
