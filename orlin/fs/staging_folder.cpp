#include <windows.h>
#include <sddl.h>

#include "orlin/fs/staging_folder.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "orlin/config/setup_context.h"
#include "vpu/path_join.h"
#include "win32/find_file.h"
#include "win32/held_folder.h"
#include "win32/last_error.h"

namespace orlin {

const char* const kStagingPrefix = "_av_pdaI.tm~";
static const char* const kLockName = "~orlin.lck";

static bool IsFolder(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder is made with rights for the user who makes it, the administrators and
// the system only, so that other users cannot see or plant files in what is staged
// there. Systems without security (Windows 95, 98, ME) make a plain folder.
bool MakePrivateFolder(const std::string& path)
{
    std::string sddl;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<char> buffer(size ? size : 1);
        char* sidText = nullptr;
        if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
            ConvertSidToStringSidA(((TOKEN_USER*)buffer.data())->User.Sid, &sidText)) {
            sddl = std::string("D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;") + sidText + ")";
            LocalFree(sidText);
        }
        CloseHandle(token);
    }
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (sddl.empty() ||
        !ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
        return CreateDirectoryA(path.c_str(), nullptr) != FALSE;
    SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
    const bool made = CreateDirectoryA(path.c_str(), &sa) != FALSE;
    LocalFree(sd);
    return made;
}

std::string GetSystemTempFolder(const char* name)
{
    // The process's environment as the system holds it (the C runtime keeps a copy of
    // its own that later changes do not reach).
    char value[MAX_PATH + 1];
    DWORD got = GetEnvironmentVariableA("TEMP", value, sizeof value);
    if (got == 0 || got >= sizeof value) got = GetEnvironmentVariableA("TMP", value, sizeof value);
    std::string folder = got > 0 && got < sizeof value ? value : "C:\\TEMP";
    char expanded[MAX_PATH + 1];
    DWORD n = ExpandEnvironmentStringsA(folder.c_str(), expanded, sizeof expanded);
    if (n > 0 && n <= sizeof expanded) folder = expanded;
    folder = vpu::StripTrailingBackslashes(folder);
    if (!IsFolder(folder)) {
        folder = "C:\\TEMP";
        if (!IsFolder(folder)) MakePrivateFolder(folder);
    }
    return name ? vpu::JoinPath(folder, name) : folder;
}

static std::string TempRoot(const std::string& root)
{
    return root.empty() ? GetSystemTempFolder() : vpu::StripTrailingBackslashes(root);
}

void RemoveStaleStagingFolders(FileOps& ops, bool onReboot, const std::string& root)
{
    const std::string base = TempRoot(root);
    win32::ForEachEntry(vpu::JoinPath(base, std::string(kStagingPrefix) + "*"), [&](const WIN32_FIND_DATAA& fd) {
        if (!win32::IsFolder(fd)) return true;
        const std::string dir = vpu::JoinPath(base, fd.cFileName);
        // A lock that cannot be deleted is held by a running instance. A link is never
        // entered, so its lock is not looked at either.
        const std::string lock = vpu::JoinPath(dir, kLockName);
        if (!win32::IsLink(fd.dwFileAttributes) && win32::KindOf(dir) == win32::EntryFolder &&
            GetFileAttributesA(lock.c_str()) != INVALID_FILE_ATTRIBUTES &&
            !DeleteFileA(lock.c_str()))
            return true;
        ops.RemoveTree(dir, "*.*", true, onReboot);
        ops.Log().AddFormat(vpu::LogVerbose, vpu::LogFile,
                            IsFolder(dir) ? "RemoveStaleStagingFolders: cannot remove '%s'"
                                          : "RemoveStaleStagingFolders: removed '%s'",
                            dir.c_str());
        return true;
    });
}

StagingFolderGuard::~StagingFolderGuard() { Finish(); }

vpu::Result StagingFolderGuard::Make(SetupContext& ctx, const std::string& root)
{
    const std::string base = TempRoot(root);
    RemoveStaleStagingFolders(ops_, false, base);

    // A letter, then the last five digits of the thread number; the first letter whose
    // name is free.
    char digits[16];
    snprintf(digits, sizeof digits, "%05lu", (unsigned long)(GetCurrentThreadId() % 100000));
    uint32_t err = ERROR_ALREADY_EXISTS;
    CreateFolderTree(base);
    for (char letter = 'a'; letter <= 'z'; letter++) {
        // Made exclusively: a name that exists already, as a folder, a file or a link,
        // belongs to someone else and the next name is tried.
        std::string dir = vpu::JoinPath(base, std::string(kStagingPrefix) + letter + digits);
        if (!CreateDirectoryA(dir.c_str(), nullptr)) {
            err = win32::LastError();
            if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) continue;
            break;
        }
        // A new file in the new folder; a link of that name is never followed.
        lock_.Open(vpu::JoinPath(dir, kLockName), GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW,
                   FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT);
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
    lock_.Close();
    if (given_ && !made_) {
        given_ = false;
        RemoveStaleStagingFolders(ops_, true);
        ops_.Pending().Commit(ops_.Log(), nt_, std::vector<std::string>());
    }
}

}  // namespace orlin
