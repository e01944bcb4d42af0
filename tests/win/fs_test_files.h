#pragma once
// A scratch folder for the file-system unit tests, removed with its contents, and the
// small helpers those tests share.
#include <windows.h>

#include <cstdio>
#include <string>

#include "vpu/setup_log.h"
#include "win32/file.h"
#include "win32/find_file.h"

// Under Wine: the Unix name of a Windows path, empty elsewhere or when it has none.
inline std::string WineUnixName(const std::string& path)
{
    typedef char*(CDECL * UnixNameFn)(const wchar_t*);
    UnixNameFn unixName = reinterpret_cast<UnixNameFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return std::string();
    std::wstring wide(path.begin(), path.end());
    char* name = unixName(wide.c_str());
    std::string out = name ? name : "";
    if (name) HeapFree(GetProcessHeap(), 0, name);
    return out;
}

// Under Wine: starts a Unix program (Wine runs it without a process handle to wait on).
inline bool StartUnixProgram(const char* program, std::string line)
{
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(program, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    if (pi.hProcess) CloseHandle(pi.hProcess);
    if (pi.hThread) CloseHandle(pi.hThread);
    return true;
}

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
    ~FsScratch()
    {
        Remove(dir_);
        // Wine removes a Unix symbolic link through neither call: rm takes what is left.
        const std::string left = FsScratch::Exists(dir_) ? WineUnixName(dir_) : std::string();
        if (!left.empty()) StartUnixProgram("Z:\\bin\\rm", "/bin/rm -rf \"" + left + "\"");
    }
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
            if (win32::IsLink(fd.dwFileAttributes)) {  // the link itself, never what it points to
                if (!RemoveDirectoryA(p.c_str())) DeleteFileA(p.c_str());
                return true;
            }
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
