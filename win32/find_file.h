#pragma once
// Enumerates the entries that match a pattern ("C:\dir\*.vpu"); the search handle is
// closed when the enumerator is destroyed.
#include <windows.h>

#include <cstring>
#include <string>

namespace win32 {

class FindFile {
public:
    FindFile() {}
    ~FindFile() { Close(); }
    FindFile(const FindFile&) = delete;
    FindFile& operator=(const FindFile&) = delete;

    // The first entry; false when nothing matches.
    bool First(const std::string& pattern, WIN32_FIND_DATAA& fd)
    {
        Close();
        h_ = FindFirstFileA(pattern.c_str(), &fd);
        return h_ != INVALID_HANDLE_VALUE;
    }
    bool Next(WIN32_FIND_DATAA& fd) { return h_ != INVALID_HANDLE_VALUE && FindNextFileA(h_, &fd); }
    void Close()
    {
        if (h_ != INVALID_HANDLE_VALUE) FindClose(h_);
        h_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

inline bool IsDotEntry(const WIN32_FIND_DATAA& fd)
{
    return !strcmp(fd.cFileName, ".") || !strcmp(fd.cFileName, "..");
}
inline bool IsFolder(const WIN32_FIND_DATAA& fd) { return (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
// A symbolic link or junction: removed as itself, never entered.
inline bool IsLink(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Calls visit(fd) for every entry matching pattern except "." and ".."; stops early
// when visit returns false.
template <class Visit>
void ForEachEntry(const std::string& pattern, Visit visit)
{
    WIN32_FIND_DATAA fd;
    FindFile find;
    for (bool more = find.First(pattern, fd); more; more = find.Next(fd)) {
        if (IsDotEntry(fd)) continue;
        if (!visit(fd)) break;
    }
}

}  // namespace win32
