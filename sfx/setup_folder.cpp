#include "sfx/setup_folder.h"

#include "win32/file.h"
#include "win32/find_file.h"
#include "win32/last_error.h"

namespace sfx {

namespace {

const char* const kFolderPrefix = "_av_pdaS.tm~";

std::string Join(const std::string& folder, const char* name)
{
    return folder.empty() || folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

void RemoveEntry(const std::string& path, DWORD attributes)
{
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder && !win32::IsLink(attributes)) {
        RemoveSetupFolder(path);
        return;
    }
    if (!(folder ? RemoveDirectoryA(path.c_str()) : DeleteFileA(path.c_str())))
        MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

}  // namespace

uint32_t MakeSetupFolder(std::string& folder)
{
    char temp[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof temp, temp);
    if (n == 0 || n >= sizeof temp)
        return n == 0 ? win32::LastError() : (uint32_t)ERROR_BUFFER_OVERFLOW;
    static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    uint32_t seed = (uint32_t)counter.QuadPart ^ GetCurrentProcessId() * 2654435761u ^ GetTickCount();
    for (int attempt = 0; attempt < 1000; attempt++) {
        char suffix[7];
        for (int i = 0; i < 6; i++) {
            seed = seed * 1664525u + 1013904223u;
            suffix[i] = kDigits[(seed >> 16) % 36];
        }
        suffix[6] = 0;
        const std::string path = Join(temp, (std::string(kFolderPrefix) + suffix).c_str());
        if (CreateDirectoryA(path.c_str(), nullptr)) {
            folder = path;
            return 0;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS)
            return win32::LastError();
    }
    return ERROR_ALREADY_EXISTS;
}

uint32_t WriteNewFile(const std::string& path, const uint8_t* data, size_t size, uint32_t time)
{
    win32::File file;
    if (!file.Open(path, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL) || !file.WriteAll(data, size))
        return win32::LastError();
    if (time != 0) {
        // Seconds since 1970 to 100-nanosecond steps since 1601.
        ULARGE_INTEGER t;
        t.QuadPart = ((uint64_t)time + 11644473600ull) * 10000000ull;
        FILETIME ft = {t.LowPart, t.HighPart};
        if (!file.SetTimes(nullptr, nullptr, &ft))
            return win32::LastError();
    }
    return 0;
}

void RemoveSetupFolder(const std::string& folder)
{
    win32::ForEachEntry(Join(folder, "*"), [&](const WIN32_FIND_DATAA& fd) {
        RemoveEntry(Join(folder, fd.cFileName), fd.dwFileAttributes);
        return true;
    });
    if (!RemoveDirectoryA(folder.c_str()))
        MoveFileExA(folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

}  // namespace sfx
