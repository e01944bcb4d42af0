#include <windows.h>

#include "orlin/fs/staging_folder.h"

#include <cstring>

#include "orlin/config/setup_context.h"
#include "vpu/path_join.h"

namespace orlin {

const char* const kStagingPrefix = "_av_pdaI.tm~";
static const char* const kLockName = "~orlin.lck";

static std::string TempRoot(const std::string& root)
{
    if (!root.empty())
        return vpu::StripTrailingBackslashes(root);
    char buf[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof buf, buf);
    if (n == 0 || n >= sizeof buf)
        return std::string();
    return vpu::StripTrailingBackslashes(std::string(buf, n));
}

// Deletes a folder with everything in it; true when it is gone. What cannot be deleted
// is queued for the next restart when onReboot is set.
static bool RemoveTree(const std::string& dir, bool onReboot)
{
    bool ok = true;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(vpu::JoinPath(dir, "*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (!strcmp(fd.cFileName, ".") || !strcmp(fd.cFileName, ".."))
                continue;
            std::string p = vpu::JoinPath(dir, fd.cFileName);
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                ok = RemoveTree(p, onReboot) && ok;
            } else {
                SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (!DeleteFileA(p.c_str())) {
                    ok = false;
                    if (onReboot)
                        MoveFileExA(p.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
                }
            }
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    if (!RemoveDirectoryA(dir.c_str())) {
        ok = false;
        if (onReboot)
            MoveFileExA(dir.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
    return ok;
}

void RemoveStaleStagingFolders(SetupContext& ctx, bool onReboot, const std::string& root)
{
    std::string base = TempRoot(root);
    if (base.empty())
        return;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(vpu::JoinPath(base, std::string(kStagingPrefix) + "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        std::string dir = vpu::JoinPath(base, fd.cFileName);
        std::string lock = vpu::JoinPath(dir, kLockName);
        // A lock that cannot be deleted is held by a running instance.
        if (GetFileAttributesA(lock.c_str()) != INVALID_FILE_ATTRIBUTES && !DeleteFileA(lock.c_str()))
            continue;
        bool gone = RemoveTree(dir, onReboot);
        ctx.Log().AddFormat(vpu::LogVerbose, vpu::LogFile, gone ? "RemoveStaleStagingFolders: removed '%s'"
                                                                 : "RemoveStaleStagingFolders: cannot remove '%s'",
                            dir.c_str());
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

StagingFolderGuard::~StagingFolderGuard() { Finish(); }

vpu::Result StagingFolderGuard::Make(SetupContext& ctx, const std::string& root)
{
    ctx_ = &ctx;
    std::string base = TempRoot(root);
    if (base.empty())
        return GetLastError() ? GetLastError() : ERROR_PATH_NOT_FOUND;
    RemoveStaleStagingFolders(ctx, false, base);

    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    uint32_t seed = GetTickCount() ^ (GetCurrentProcessId() << 16);
    DWORD err = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 100; attempt++) {
        char tail[7];
        for (int i = 0; i < 6; i++) {
            seed = seed * 1103515245u + 12345u;
            tail[i] = alphabet[(seed >> 16) % 36];
        }
        tail[6] = 0;
        std::string dir = vpu::JoinPath(base, std::string(kStagingPrefix) + tail);
        if (!CreateDirectoryA(dir.c_str(), nullptr)) {
            err = GetLastError();
            if (err == ERROR_ALREADY_EXISTS)
                continue;
            break;
        }
        lock_ = CreateFileA(vpu::JoinPath(dir, kLockName).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
        path_ = dir;
        made_ = true;
        ctx.stagingFolder = dir;
        ctx.Log().AddFormat(vpu::LogVerbose, vpu::LogFile, "MakeStagingFolder: '%s'", dir.c_str());
        return 0;
    }
    ctx.Log().AddFormat(vpu::LogMinimal, vpu::LogFile, "ERROR:MakeStagingFolder, CreateDirectory returned %lu",
                        (unsigned long)err);
    return err;
}

void StagingFolderGuard::Finish()
{
    if (lock_ != INVALID_HANDLE_VALUE) {
        CloseHandle(lock_);
        lock_ = INVALID_HANDLE_VALUE;
    }
    if (ctx_ && !made_)
        RemoveStaleStagingFolders(*ctx_, true);
    ctx_ = nullptr;
}

}  // namespace orlin
