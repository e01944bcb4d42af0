#pragma once
// A scratch folder for the download layer's unit tests, removed with its files.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "vpu/md5.h"
#include "vpu/setup_log.h"
#include "vpu/signature.h"

class NetScratch {
public:
    NetScratch()
    {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        char name[64];
        snprintf(name, sizeof name, "nettest-%lu-%lu", GetCurrentProcessId(), ++Counter());
        dir_ = std::string(temp) + name;
        CreateDirectoryA(dir_.c_str(), nullptr);
    }
    ~NetScratch() { Remove(dir_); }
    NetScratch(const NetScratch&) = delete;
    NetScratch& operator=(const NetScratch&) = delete;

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
        if (FILE* f = fopen(p.c_str(), "wb")) {
            fwrite(content.data(), 1, content.size(), f);
            fclose(f);
        }
        return p;
    }
    static std::string Read(const std::string& path)
    {
        std::string out;
        if (FILE* f = fopen(path.c_str(), "rb")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0)
                out.append(buf, n);
            fclose(f);
        }
        return out;
    }
    static bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

private:
    static unsigned long& Counter()
    {
        static unsigned long n = 0;
        return n;
    }
    static void Remove(const std::string& dir)
    {
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                std::string n = fd.cFileName;
                if (n == "." || n == "..")
                    continue;
                std::string p = dir + "\\" + n;
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    Remove(p);
                else
                    DeleteFileA(p.c_str());
            } while (FindNextFileA(h, &fd));
            FindClose(h);
        }
        RemoveDirectoryA(dir.c_str());
    }
    std::string dir_;
};

// Text with a digest block at its end (the check that needs no key).
inline std::string WithDigestBlock(const std::string& text)
{
    std::string t = text + "\r\n";
    return t + vpu::FormatTextDigestBlock(vpu::TextDigestOf((const uint8_t*)t.data(), t.size()));
}

inline bool LogContains(const vpu::SetupLog& log, const std::string& text)
{
    for (const vpu::LogEntry& e : log.Entries())
        if (e.text == text)
            return true;
    return false;
}

// The same, with the line's level and category, which decide what a log file written
// with a lower verbosity keeps.
inline bool LogContains(const vpu::SetupLog& log, int level, int category, const std::string& text)
{
    for (const vpu::LogEntry& e : log.Entries())
        if (e.level == level && e.category == category && e.text == text)
            return true;
    return false;
}

inline int LogCount(const vpu::SetupLog& log, const std::string& prefix)
{
    int n = 0;
    for (const vpu::LogEntry& e : log.Entries())
        if (e.text.compare(0, prefix.size(), prefix) == 0)
            n++;
    return n;
}
