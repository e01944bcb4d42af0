#pragma once
// The file-system unit tests' scratch folder and the small helpers those tests share.
#include <windows.h>

#include <cstdio>
#include <string>

#include "test_support.h"
#include "win32/file.h"

// The file-system tests' scratch folder; Read shows a missing file as "<missing>".
class FsScratch : public Scratch {
public:
    explicit FsScratch(const char* tag = "fs") : Scratch(tag) {}
    static std::string Read(const std::string& path)
    {
        win32::File f;
        if (!f.OpenRead(path)) return "<missing>";
        std::string s(65536, '\0');
        DWORD n = 0;
        f.Read(&s[0], (DWORD)s.size(), n);
        s.resize(n);
        return s;
    }
};

// The folder of the running test program.
inline std::string TestProgramFolder()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string s(path, n);
    return s.substr(0, s.rfind('\\'));
}

// Makes link a link to the folder target, as a user or another program could: under Wine a
// Unix symbolic link made by ln (Wine shows it as a folder with the reparse-point
// attribute), elsewhere a symbolic link of the system. True once the link is there.
inline bool PlantFolderLink(const std::string& link, const std::string& target)
{
    const std::string from = WineUnixName(target), to = WineUnixName(link);
    if (from.empty() || to.empty()) {
        typedef BOOLEAN(WINAPI * SymbolicLinkFn)(const char*, const char*, DWORD);
        SymbolicLinkFn make = reinterpret_cast<SymbolicLinkFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreateSymbolicLinkA")));
        return make && make(link.c_str(), target.c_str(), 1 /* a folder */);
    }
    if (!StartUnixProgram("Z:\\bin\\ln", "/bin/ln -s \"" + from + "\" \"" + to + "\"")) return false;
    // Nothing to wait on but the link itself.
    for (int i = 0; i < 1200; i++) {
        const DWORD a = GetFileAttributesA(link.c_str());
        if (a != INVALID_FILE_ATTRIBUTES && win32::IsLink(a)) return true;
        Sleep(50);
    }
    return false;
}
