#pragma once
// What the Windows unit tests share: a scratch folder removed with its contents, whole-file
// helpers, and the log matchers, each named for what it matches: a whole line, the start
// of a line, or text anywhere in a line.
#include <windows.h>

#include <cstdio>
#include <string>

#include "vpu/setup_log.h"
#include "win32/file.h"
#include "win32/find_file.h"

// Removes a folder with everything below it (attributes cleared first).
inline void RemoveScratchTree(const std::string& dir)
{
    win32::ForEachEntry(dir + "\\*", [&](const WIN32_FIND_DATAA& fd) {
        std::string p = dir + "\\" + fd.cFileName;
        SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (win32::IsFolder(fd))
            RemoveScratchTree(p);
        else
            DeleteFileA(p.c_str());
        return true;
    });
    RemoveDirectoryA(dir.c_str());
}

// A fresh folder of its own in the temporary folder, removed with its contents when the
// owner is destroyed.
class Scratch {
public:
    explicit Scratch(const char* tag = "fs")
    {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        static unsigned long counter = 0;
        char name[96];
        snprintf(name, sizeof name, "orlin_%s_%lu_%lu", tag, GetCurrentProcessId(), ++counter);
        dir_ = std::string(temp) + name;
        RemoveScratchTree(dir_);
        CreateDirectoryA(dir_.c_str(), nullptr);
    }
    ~Scratch() { RemoveScratchTree(dir_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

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
    static bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

private:
    std::string dir_;
};

// The whole file; empty when it cannot be read.
inline std::string ReadWholeFile(const std::string& path)
{
    std::string out;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        fclose(f);
    }
    return out;
}

// The log holds a line with exactly this text.
inline bool LogHasLine(const vpu::SetupLog& log, const std::string& text)
{
    for (const vpu::LogEntry& e : log.Entries())
        if (e.text == text) return true;
    return false;
}

// The same, with the line's level and category, which decide what a log file written
// with a lower verbosity keeps.
inline bool LogHasLineAt(const vpu::SetupLog& log, int level, int category, const std::string& text)
{
    for (const vpu::LogEntry& e : log.Entries())
        if (e.level == level && e.category == category && e.text == text) return true;
    return false;
}

// The log holds a line that begins with this text.
inline bool LogHasLineStarting(const vpu::SetupLog& log, const std::string& start)
{
    for (const vpu::LogEntry& e : log.Entries())
        if (e.text.compare(0, start.size(), start) == 0) return true;
    return false;
}

// The number of lines that begin with this text.
inline int LogCountLinesStarting(const vpu::SetupLog& log, const std::string& start)
{
    int n = 0;
    for (const vpu::LogEntry& e : log.Entries())
        if (e.text.compare(0, start.size(), start) == 0) n++;
    return n;
}

// The log holds a line with this text anywhere in it.
inline bool LogHasText(const vpu::SetupLog& log, const std::string& part)
{
    for (const vpu::LogEntry& e : log.Entries())
        if (e.text.find(part) != std::string::npos) return true;
    return false;
}
