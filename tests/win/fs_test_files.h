#pragma once
// A scratch folder for the file-system unit tests, removed with its contents, and the
// small helpers those tests share.
#include <windows.h>

#include <cstdio>
#include <string>

#include "vpu/setup_log.h"
#include "win32/file.h"
#include "win32/find_file.h"

class FsScratch {
public:
    explicit FsScratch(const char* tag = "fs")
    {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        static unsigned long counter = 0;
        char name[96];
        snprintf(name, sizeof name, "orlin_%s_%lu_%lu", tag, GetCurrentProcessId(), ++counter);
        dir_ = std::string(temp) + name;
        CreateDirectoryA(dir_.c_str(), nullptr);
    }
    ~FsScratch() { Remove(dir_); }
    FsScratch(const FsScratch&) = delete;
    FsScratch& operator=(const FsScratch&) = delete;

    const std::string& Dir() const { return dir_; }
    std::string Path(const std::string& name) const { return dir_ + "\\" + name; }
    std::string Folder(const std::string& name) const
    {
        std::string p = Path(name);
        CreateDirectoryA(p.c_str(), nullptr);
        return p;
    }
    std::string Write(const std::string& name, const std::string& content) const
    {
        std::string p = Path(name);
        win32::File f;
        if (f.CreateAlways(p)) f.WriteAll(content.data(), content.size());
        return p;
    }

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
    static bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

private:
    static void Remove(const std::string& dir)
    {
        win32::ForEachEntry(dir + "\\*", [&](const WIN32_FIND_DATAA& fd) {
            std::string p = dir + "\\" + fd.cFileName;
            SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (win32::IsFolder(fd))
                Remove(p);
            else
                DeleteFileA(p.c_str());
            return true;
        });
        RemoveDirectoryA(dir.c_str());
    }

    std::string dir_;
};

// The log holds a line with exactly this text.
inline bool HasLine(const vpu::SetupLog& log, const std::string& text)
{
    for (const vpu::LogEntry& e : log.Entries())
        if (e.text == text) return true;
    return false;
}

// The log holds a line that begins with this text.
inline bool HasLineStarting(const vpu::SetupLog& log, const std::string& start)
{
    for (const vpu::LogEntry& e : log.Entries())
        if (e.text.compare(0, start.size(), start) == 0) return true;
    return false;
}

// The folder of the running test program.
inline std::string TestProgramFolder()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string s(path, n);
    return s.substr(0, s.rfind('\\'));
}
