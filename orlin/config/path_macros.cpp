#include <windows.h>

#include "orlin/config/path_macros.h"

#include <cstring>

#include "vpu/path_join.h"

namespace orlin {

static std::string SystemFolder()
{
    char buf[MAX_PATH + 1];
    UINT n = GetSystemDirectoryA(buf, sizeof buf);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

static std::string WindowsFolder()
{
    char buf[MAX_PATH + 1];
    UINT n = GetWindowsDirectoryA(buf, sizeof buf);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

static std::string ProgramFilesFolder()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::string();
    char buf[MAX_PATH + 1];
    DWORD type = 0, size = sizeof buf - 1;
    LONG rc = RegQueryValueExA(key, "ProgramFilesDir", nullptr, &type, (BYTE*)buf, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::string();
    buf[size] = 0;
    return buf;
}

std::string ExpandSystemMacros(const std::string& path)
{
    static const struct { const char* macro; std::string (*folder)(); } table[] = {
        {"%SYS%", SystemFolder}, {"%WINDIR%", WindowsFolder}, {"%PRGFILES%", ProgramFilesFolder},
    };
    for (const auto& m : table) {
        size_t n = strlen(m.macro);
        if (path.compare(0, n, m.macro) == 0)
            return vpu::JoinPath(m.folder(), path.substr(n));
    }
    return path;
}

}  // namespace orlin
