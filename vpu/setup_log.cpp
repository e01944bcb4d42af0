// The setup log: entries in memory, text files appended at the end of a run, a debug
// file written in batches while the run goes on, and an RTF rendering for the viewer.
#include "vpu/setup_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace vpu {

namespace {

// A line is cut to 32,767 characters, the buffer's size less its terminating zero.
const size_t kFormatBuffer = 32768;

const char* LevelAbbrev(int level)
{
    static const char* const names[] = {"min", "nrm", "vrb", "dbg"};
    return level >= 0 && level < 4 ? names[level] : "???";
}

const char* CategoryAbbrev(int category)
{
    static const char* const names[] = {"gen", "fil", "reg", "ini", "sys", "pkg", "int"};
    return category >= 0 && category < 7 ? names[category] : "???";
}

const char* CategoryName(int category)
{
    static const char* const names[] = {"general", "file", "registry", "ini", "system", "package", "internet"};
    return category >= 0 && category < 7 ? names[category] : "???";
}

struct tm LocalTime(int32_t t)
{
    time_t tt = (time_t)t;
    struct tm out;
    memset(&out, 0, sizeof out);
#if defined(_WIN32)
    struct tm* p = localtime(&tt);
    if (p) out = *p;
#else
    localtime_r(&tt, &out);
#endif
    return out;
}

// Windows error code for a failed open or write, so callers see one code space.
uint32_t SystemCodeFromErrno(int e)
{
    switch (e) {
    case ENOENT: case ENOTDIR: return 3;   // path not found
    case EACCES: case EPERM: case EROFS: case EISDIR: return 5;
    case EMFILE: case ENFILE: return 4;
    case ENOSPC: return 112;
    case ENAMETOOLONG: return 206;
    case EINVAL: return 123;               // bad name
    default: return 29;                    // write fault
    }
}

std::string StampLine(const char* what)
{
    struct tm t = LocalTime((int32_t)time(nullptr));
    char buf[64];
    snprintf(buf, sizeof buf, "%s: %02d.%02d.%04d, %02d:%02d:%02d", what, t.tm_mday, t.tm_mon + 1,
             t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

}  // namespace

void SetupLog::Start()
{
    std::lock_guard<std::mutex> hold(lock_);
    entries_.clear();
    AddLocked(LogMinimal, LogGeneral, StampLine("Started"));
}

void SetupLog::Stop()
{
    std::lock_guard<std::mutex> hold(lock_);
    limit_ = 0;
    AddLocked(LogMinimal, LogGeneral, StampLine("Stopped"));
}

void SetupLog::Add(int level, int category, const std::string& text)
{
    std::lock_guard<std::mutex> hold(lock_);
    AddLocked(level, category, text);
}

void SetupLog::AddLocked(int level, int category, const std::string& text)
{
    entries_.push_back(LogEntry{(int32_t)time(nullptr), category, level, text});
    if (!buffered_)
        return;
    if (++counter_ > limit_) {
        counter_ = 0;
        WriteLocked(debugPath_, debugVerbosity_);
        entries_.clear();
    }
}

std::vector<LogEntry> SetupLog::Entries() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return entries_;
}

bool SetupLog::Empty() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return entries_.empty();
}

void SetupLog::AddFormat(int level, int category, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    AddFormatV(level, category, format, ap);
    va_end(ap);
}

void SetupLog::AddFormatV(int level, int category, const char* format, va_list args)
{
    std::string buf(kFormatBuffer, '\0');
    int n = vsnprintf(&buf[0], kFormatBuffer, format, args);
    if (n < 0)
        n = 0;
    buf.resize((size_t)n < kFormatBuffer ? (size_t)n : kFormatBuffer - 1);
    Add(level, category, buf);
}

void SetupLog::AddJoined(int level, int category, const std::string& first, const std::string& second)
{
    std::string s = first + second;
    if (s.size() > kFormatBuffer - 1)
        s.resize(kFormatBuffer - 1);
    Add(level, category, s);
}

void SetupLog::EnableBufferedFile(const std::string& path, int verbosity, int limit)
{
    std::lock_guard<std::mutex> hold(lock_);
    debugPath_ = path;
    debugVerbosity_ = verbosity;
    limit_ = limit;
    buffered_ = true;
    counter_ = (int32_t)entries_.size();
}

uint32_t SetupLog::WriteToFile(const std::string& path, int verbosity)
{
    std::lock_guard<std::mutex> hold(lock_);
    return WriteLocked(path, verbosity);
}

uint32_t SetupLog::WriteLocked(const std::string& path, int verbosity)
{
    FILE* f = fopen(path.c_str(), "ab");
    if (!f)
        return SystemCodeFromErrno(errno);
    bool ok = true;
    for (const LogEntry& e : entries_) {
        if (e.level > verbosity)
            continue;
        struct tm t = LocalTime(e.time);
        char prefix[64];
        int n = snprintf(prefix, sizeof prefix, "%02d:%02d:%02d %s/%s  ", t.tm_hour, t.tm_min, t.tm_sec,
                         LevelAbbrev(e.level), CategoryAbbrev(e.category));
        ok = ok && fwrite(prefix, 1, (size_t)n, f) == (size_t)n;
        ok = ok && fwrite(e.text.data(), 1, e.text.size(), f) == e.text.size();
        ok = ok && fwrite("\r\n", 1, 2, f) == 2;
    }
    if (!buffered_)
        ok = ok && fwrite("\r\n\r\n", 1, 4, f) == 4;
    // A write that fails half way (a full disk) is an error too, not only a file that
    // cannot be opened: the caller must not take a cut log for a whole one.
    int err = errno;
    if (fclose(f) != 0) {
        err = errno;
        ok = false;
    }
    return ok ? 0 : (err == ENOSPC ? 112 : 29);
}

std::string SetupLog::RenderRtf(int verbosity, uint32_t categoryMask) const
{
    std::string out =
        "{\\rtf1\\ansi{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset0 Courier New;}}"
        "{\\colortbl ;\\red0\\green0\\blue0;\\red0\\green0\\blue128;\\red0\\green128\\blue0;\\red128\\green0\\blue0;}"
        "\\viewkind4\\f0\\fs20";
    std::lock_guard<std::mutex> hold(lock_);
    for (const LogEntry& e : entries_) {
        if (e.level > verbosity)
            continue;
        if (e.category < 0 || e.category > 31 || !(categoryMask & (1u << e.category)))
            continue;
        struct tm t = LocalTime(e.time);
        char head[128];
        snprintf(head, sizeof head, "\\cf1 %02d.%02d.%4d %02d:%02d:%02d %s: ", t.tm_mday, t.tm_mon + 1,
                 t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, CategoryName(e.category));
        out += head;
        out += "\\b";
        switch (e.level) {
        case 1: out += "\\cf2"; break;
        case 2: out += "\\cf3"; break;
        case 3: out += "\\cf4"; break;
        default: out += "\\cf1"; break;
        }
        out += ' ';
        // Backslashes are doubled; braces are escaped too, so that a stray one in a
        // message cannot end the document early.
        for (char c : e.text) {
            if (c == '\\' || c == '{' || c == '}')
                out += '\\';
            out += c;
        }
        out += "\\b0\\par";
    }
    out += "}";
    return out;
}

}  // namespace vpu
