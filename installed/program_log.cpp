#include <windows.h>

#include "installed/program_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "vpu/path_join.h"
#include "win32/file.h"
#include "win32/final_path.h"
#include "win32/same_text.h"

namespace installed {

static const uint64_t kLogLimit = 256 * 1024;

// The open file is another one than path names (a link followed on the way); false where
// the system cannot say.
static bool ResolvesElsewhere(HANDLE file, const std::string& path)
{
    bool known = false;
    const std::string final = win32::FinalPathOf(file, known);
    return !final.empty() && !win32::SameText(final, path);
}

ProgramLog::ProgramLog(const std::string& folder, const char* name) : name_(name), path_(vpu::JoinPath(folder, name))
{
}

void ProgramLog::Add(const char* format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);

    SYSTEMTIME t;
    GetLocalTime(&t);
    char line[2200];
    int n = snprintf(line, sizeof line, "%04u-%02u-%02u %02u:%02u:%02u %s\r\n", t.wYear, t.wMonth, t.wDay, t.wHour,
                     t.wMinute, t.wSecond, text);
    if (n < 0)
        return;
    if (n >= (int)sizeof line)
        n = (int)sizeof line - 1;
    lines_.emplace_back(line, (size_t)n);
    DWORD e = GetLastError();
    if (!marker_.empty() && GetFileAttributesA(marker_.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const std::string from = path_, gone = marker_;
        path_ = vpu::JoinPath(fallback_, name_);
        marker_.clear();
        for (size_t i = 0; i + 1 < lines_.size(); i++) Append(lines_[i]);
        char note[2 * MAX_PATH + 160];
        snprintf(note, sizeof note, "%04u-%02u-%02u %02u:%02u:%02u ProgramLog: '%s' is gone; this log goes on here, "
                 "not in '%s'\r\n", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, gone.c_str(),
                 from.c_str());
        Append(note);
    }
    SetLastError(e);
    Append(lines_.back());
}

void ProgramLog::MoveWhenGone(const std::string& marker, const std::string& folder)
{
    if (GetFileAttributesA(marker.c_str()) == INVALID_FILE_ATTRIBUTES) return;  // nothing there to go
    marker_ = marker;
    fallback_ = folder;
}

void ProgramLog::Append(const std::string& line) const
{
    DWORD e = GetLastError();
    win32::File file;
    uint64_t size = 0;
    if (refuseLinks_) {
        BY_HANDLE_FILE_INFORMATION info;
        const DWORD attributes = GetFileAttributesA(path_.c_str());
        if ((attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) ||
            !file.Open(path_, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT) ||
            !GetFileInformationByHandle(file.Get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
            info.nNumberOfLinks > 1 || ResolvesElsewhere(file.Get(), path_)) {
            SetLastError(e);
            return;
        }
    }
    if ((file.IsOpen() || file.OpenAlways(path_, GENERIC_WRITE, FILE_SHARE_READ)) && file.Size(size)) {
        if (size > kLogLimit)
            file.Truncate();  // at the start: the file is opened there
        else
            SetFilePointer(file.Get(), 0, nullptr, FILE_END);
        file.WriteAll(line.data(), line.size());
    }
    SetLastError(e);
}


}  // namespace installed
