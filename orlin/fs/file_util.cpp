// File helpers of the download layer.
#include <windows.h>

#include "orlin/fs/file_util.h"

#include "orlin/fs/file_ops.h"
#include "vpu/path_join.h"
#include "vpu/product_files.h"
#include "win32/file.h"
#include "win32/last_error.h"

namespace orlin {

static const int64_t kUnixEpochInFileTime = 116444736000000000LL;  // 1970-01-01 in 100 ns units

bool FileSize(const std::string& path, int64_t& size)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    size = (int64_t)data.nFileSizeHigh << 32 | data.nFileSizeLow;
    return true;
}

bool FileUnixTime(const std::string& path, int64_t& seconds)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return false;
    int64_t t = (int64_t)data.ftLastWriteTime.dwHighDateTime << 32 | data.ftLastWriteTime.dwLowDateTime;
    seconds = (t - kUnixEpochInFileTime) / 10000000;
    return true;
}

bool SetFileUnixTime(const std::string& path, int64_t seconds)
{
    win32::File file;
    if (!file.OpenExisting(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE))
        return false;
    int64_t t = seconds * 10000000 + kUnixEpochInFileTime;
    FILETIME ft;
    ft.dwLowDateTime = (DWORD)t;
    ft.dwHighDateTime = (DWORD)(t >> 32);
    return file.SetTimes(nullptr, &ft, &ft);  // closing keeps the last error
}

std::string LocalPathOfUrl(const std::string& url)
{
    std::string path = url.compare(0, 7, "file://") == 0 ? url.substr(7) : url;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

uint32_t CopyFileIntoPlace(const std::string& source, const std::string& target)
{
    std::string part = target + vpu::kPartSuffix;
    if (!CopyFileA(source.c_str(), part.c_str(), FALSE)) {
        uint32_t e = win32::LastError();
        DeleteFileA(part.c_str());
        return e;
    }
    uint32_t e = ReplaceByRename(part, target);
    if (e)
        DeleteFileA(part.c_str());
    return e;
}

uint32_t WriteWholeFile(const std::string& path, const std::string& data)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        return e ? e : ERROR_ACCESS_DENIED;
    }
    DWORD written = 0;
    BOOL ok = WriteFile(h, data.data(), (DWORD)data.size(), &written, nullptr) && written == data.size();
    DWORD e = ok ? 0 : GetLastError();
    if (!CloseHandle(h) && ok) {
        ok = FALSE;
        e = GetLastError();
    }
    if (ok)
        return 0;
    DeleteFileA(path.c_str());
    return e ? e : ERROR_WRITE_FAULT;
}

std::string TempFilePath(const std::string& folder, const char* name)
{
    std::string dir = folder;
    if (dir.empty()) {
        char buffer[MAX_PATH + 1];
        DWORD n = GetTempPathA(sizeof buffer, buffer);
        if (n > 0 && n < sizeof buffer)
            dir.assign(buffer, n);
    }
    return vpu::JoinPath(dir, name);
}

}  // namespace orlin
