#include <windows.h>

#include "orlin/config/path_macros.h"

#include <cstring>

#include "vpu/path_join.h"
#include "win32/reg_key.h"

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
    win32::RegKey key;
    std::string value;
    if (key.Open(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion") != ERROR_SUCCESS ||
        key.QueryText("ProgramFilesDir", value) != ERROR_SUCCESS || value.size() > MAX_PATH)
        return std::string();
    return value;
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
