#pragma once
// A scratch folder and small helpers for the download layer's unit tests.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fs_test_files.h"
#include "vpu/md5.h"
#include "vpu/setup_log.h"
#include "vpu/signature.h"

// The file-system tests' scratch folder; a missing file reads as empty here, and files
// are read whole (the downloads can be large).
class NetScratch : public FsScratch {
public:
    NetScratch() : FsScratch("nettest") {}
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
};

// Text with a digest block at its end (the check that needs no key).
inline std::string WithDigestBlock(const std::string& text)
{
    std::string t = text + "\r\n";
    return t + vpu::FormatTextDigestBlock(vpu::TextDigestOf((const uint8_t*)t.data(), t.size()));
}

inline bool LogContains(const vpu::SetupLog& log, const std::string& text) { return HasLine(log, text); }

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
