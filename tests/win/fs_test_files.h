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
