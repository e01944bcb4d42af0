/*
 * Keeps the use counts of shared libraries in the registry, one DWORD value named by the library
 * path. Both writers start from GetSharedCount, where an unreadable count reads as 0, so the first
 * increment writes 1.
 */
#include <windows.h>

#include "orlin/fs/shared_dlls.h"

#include "win32/reg_key.h"

namespace orlin {

static const char* const kSharedDlls = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

uint32_t GetSharedCount(const std::string& path)
{
    win32::RegKey key;
    uint32_t count = 0;
    if (key.Open(HKEY_LOCAL_MACHINE, kSharedDlls, KEY_QUERY_VALUE) != ERROR_SUCCESS ||
        key.QueryDword(path.c_str(), count) != ERROR_SUCCESS)
        return 0;
    return count;
}

uint32_t IncrementSharedCount(const std::string& path)
{
    uint32_t count = GetSharedCount(path);
    win32::RegKey key;
    LONG rc = key.Create(HKEY_LOCAL_MACHINE, kSharedDlls, KEY_SET_VALUE);
    if (rc == ERROR_SUCCESS) rc = key.SetDword(path.c_str(), count + 1);
    return (uint32_t)rc;
}

uint32_t DecrementSharedCount(const std::string& path)
{
    uint32_t count = GetSharedCount(path);
    if (count == 0) return 0;
    win32::RegKey key;
    LONG rc = key.Open(HKEY_LOCAL_MACHINE, kSharedDlls, KEY_SET_VALUE);
    if (rc != ERROR_SUCCESS) return (uint32_t)rc;
    // The last user takes the value away instead of leaving a 0 behind: 3 becomes 2, while 1 is
    // deleted.
    rc = count == 1 ? key.DeleteValue(path.c_str()) : key.SetDword(path.c_str(), count - 1);
    return (uint32_t)rc;
}

}  // namespace orlin
