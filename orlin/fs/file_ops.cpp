#include <windows.h>

#include "orlin/fs/file_ops.h"

#include "orlin/fs/file_util.h"
#include "orlin/fs/shared_dlls.h"
#include "vpu/path_join.h"
#include "vpu/product_files.h"
#include "vpu/retry.h"
#include "win32/file.h"
#include "win32/find_file.h"
#include "win32/held_folder.h"
#include "win32/last_error.h"
#include "win32/replace_file.h"

namespace orlin {

std::string PathRoot(const std::string& path)
{
    if (!path.empty() && path[0] == '\\') {
        int slashes = 0;
        for (size_t i = 0; i < path.size(); i++)
            if (path[i] == '\\' && ++slashes == 4) return path.substr(0, i) + "\\";
        return path + "\\";
    }
    return path.substr(0, 2) + "\\";
}

static bool IsFolderPath(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

uint32_t CreateFolderTree(const std::string& path)
{
    std::string p = vpu::StripTrailingBackslashes(path);
    if (p.empty() || p.find('\\') == std::string::npos) return ERROR_INVALID_PARAMETER;
    if (IsFolderPath(p)) return 0;
    // The longest leading part that exists, never shorter than the root.
    const size_t rootLength = PathRoot(p).size();
    size_t end = p.size();
    while (end > rootLength) {
        size_t slash = p.rfind('\\', end - 1);
        if (slash == std::string::npos || slash < rootLength) {
            end = rootLength;
            break;
        }
        end = slash;
        if (IsFolderPath(p.substr(0, end))) break;
    }
    // Each further component in turn; only the final test counts.
    for (size_t at = end; at < p.size();) {
        size_t next = p.find('\\', at + 1);
        if (next == std::string::npos) next = p.size();
        CreateDirectoryA(p.substr(0, next).c_str(), nullptr);
        at = next;
    }
    return IsFolderPath(p) ? 0 : ERROR_PATH_NOT_FOUND;
}

bool FileExists(const std::string& path)
{
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    return GetLastError() == ERROR_ACCESS_DENIED;
}

std::string MakeTempNameBeside(const std::string& path)
{
    size_t slash = path.rfind('\\');
    if (slash == std::string::npos) return std::string();
    char name[MAX_PATH + 1];
    if (!GetTempFileNameA(path.substr(0, slash).c_str(), path.c_str() + slash + 1, 0, name)) return std::string();
    DeleteFileA(name);
    return name;
}

std::string FixedTempBeside(const std::string& path)
{
    const std::string temp = path + vpu::kTempSuffix;
    SetFileAttributesA(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(temp.c_str());
    return temp;
}

uint32_t CopyFileWithRetry(const std::string& from, const std::string& to)
{
    return CopyFileWithRetry(from, to, [](uint32_t ms) { Sleep(ms); });
}

uint32_t CopyFileWithRetry(const std::string& from, const std::string& to,
                           const std::function<void(uint32_t)>& sleep)
{
    uint32_t rc = 0;
    for (int attempt = 0; attempt < vpu::kFileTries; attempt++) {
        if (attempt) sleep(vpu::kFileRetryPauseMs);
        if (CopyFileA(from.c_str(), to.c_str(), FALSE)) return 0;
        rc = win32::LastError();
    }
    return rc;
}

bool IsFileWritable(vpu::SetupLog& log, const std::string& path)
{
    if (!FileExists(path)) return true;
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    win32::File file;
    if (file.OpenExisting(path, GENERIC_WRITE, 0)) return true;
    log.AddFormat(vpu::LogNormal, vpu::LogFile, "File %s not writable. Error 0x%08x", path.c_str(),
                  (unsigned)win32::LastError());
    return false;
}

bool IsFolderEmpty(const std::string& pattern)
{
    bool empty = true;
    win32::ForEachEntry(pattern, [&](const WIN32_FIND_DATAA&) {
        empty = false;
        return false;
    });
    return empty;
}

uint64_t GetFreeDiskSpace(vpu::SetupLog& log, const std::string& path)
{
    const uint64_t kUnknown = 0x80000000u;
    const std::string root = PathRoot(path);
    typedef BOOL(WINAPI * FreeSpaceEx)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    FreeSpaceEx ex = kernel ? (FreeSpaceEx)(void*)GetProcAddress(kernel, "GetDiskFreeSpaceExA") : nullptr;
    if (ex) {
        ULARGE_INTEGER available, total, free;
        if (ex(root.c_str(), &available, &total, &free)) return available.QuadPart;
        log.AddFormat(vpu::LogVerbose, vpu::LogFile, "Error GetDiskFreeSpaceEx(%s):0x%08X", root.c_str(),
                      (unsigned)win32::LastError());
        return kUnknown;
    }
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (GetDiskFreeSpaceA(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
        return (uint64_t)sectorsPerCluster * bytesPerSector * freeClusters;
    log.AddFormat(vpu::LogVerbose, vpu::LogFile, "Error GetDiskFreeSpace(%s):0x%08X", root.c_str(),
                  (unsigned)win32::LastError());
    return kUnknown;
}

void FileOps::ScheduleDelete(const std::string& path)
{
    log_.Add(vpu::LogDebug, vpu::LogFile, "filRenameOnReboot:bOnReboot");
    if (!pending_.IsPending(path)) pending_.Schedule(path);
    log_.AddFormat(vpu::LogVerbose, vpu::LogSystem, "Reboot set by filRenameOnReboot(%s,%s)", path.c_str(), "");
    needReboot_ = true;
}

uint32_t ReplaceByRename(const std::string& source, const std::string& target, unsigned how)
{
    return win32::ReplaceByRename(source.c_str(), target.c_str(), how);
}

uint32_t FileOps::filRenameOnReboot(const std::string& existing, const std::string& newPath, bool onReboot,
                                    bool noDirect, bool clearAttributes)
{
    if (!FileExists(existing)) return ERROR_FILE_NOT_FOUND;
    const bool move = !newPath.empty();
    if (clearAttributes) {
        SetFileAttributesA(existing.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (move) SetFileAttributesA(newPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    uint32_t r = 0;
    if (move) {
        size_t slash = newPath.rfind('\\');
        if (slash != std::string::npos) r = CreateFolderTree(newPath.substr(0, slash));
    }

    uint32_t failure = ERROR_ACCESS_DENIED;
    if (!noDirect) {
        bool done = false;
        if (move) {
            // One rename over the target: when it cannot be made, the old file is still
            // there (never deleted first).
            const uint32_t e = ReplaceByRename(existing, newPath);
            done = e == 0;
            if (!done) failure = e;
            log_.AddFormat(vpu::LogNormal, vpu::LogFile, done ? "Direct move of file: %s" : "Error direct moving file: %s",
                           newPath.c_str());
        } else {
            done = DeleteFileA(existing.c_str()) != FALSE;
            if (done)
                log_.AddFormat(vpu::LogNormal, vpu::LogFile, "Direct delete of file: %s", existing.c_str());
            else
                failure = win32::LastError();
        }
        if (done) return r;
    }

    log_.Add(vpu::LogDebug, vpu::LogFile, "filRenameOnReboot:!bSuccess");
    if (!onReboot) return failure;
    if (!move) {
        log_.Add(vpu::LogDebug, vpu::LogFile, "filRenameOnReboot:bOnReboot");
        if (!pending_.IsPending(existing)) pending_.Schedule(existing);
    } else {
        log_.Add(vpu::LogDebug, vpu::LogFile, "filRenameOnReboot:bOnReboot");
        // Beside the target under a temporary name: the rename stays on one volume and
        // the source path is free at once.
        std::string temp = MakeTempNameBeside(newPath);
        if (temp.empty() || !MoveFileA(existing.c_str(), temp.c_str())) return win32::LastError();
        if (!pending_.IsPending(newPath)) pending_.Schedule(temp, newPath);
    }
    if (r == 0) {
        log_.AddFormat(vpu::LogVerbose, vpu::LogSystem, "Reboot set by filRenameOnReboot(%s,%s)", existing.c_str(),
                       newPath.c_str());
        needReboot_ = true;
    }
    return r;
}

uint32_t FileOps::DeleteUnlessShared(const std::string& path, bool clearAttributes, bool onReboot, bool noDirect)
{
    if (!FileExists(path)) return 0;
    if (GetSharedCount(path) > 0) {
        log_.AddJoined(vpu::LogVerbose, vpu::LogFile, "Ignoring remove shared file:", path);
        return 0;
    }
    return filRenameOnReboot(path, std::string(), onReboot, noDirect, clearAttributes);
}

uint32_t FileOps::DeleteFileUnlessShared(const std::string& path, bool clearAttributes, bool onReboot, bool noDirect)
{
    DeleteUnlessShared(path, clearAttributes, onReboot, noDirect);
    return 0;
}

// A symbolic link or junction is removed as itself: as a file, or as an (empty) folder
// entry. What it points to is never touched.
static uint32_t RemoveLink(const std::string& path) { return win32::RemoveLinkItself(path); }

uint32_t FileOps::RemoveTree(const std::string& folderPattern, const std::string& filePattern, bool recurse,
                             bool onReboot)
{
    uint32_t rc = 0;
    const size_t slash = folderPattern.rfind('\\');
    const std::string parent = slash == std::string::npos ? std::string() : folderPattern.substr(0, slash);
    win32::ForEachEntry(folderPattern, [&](const WIN32_FIND_DATAA& folder) {
        if (!win32::IsFolder(folder)) return true;
        const std::string dir = parent.empty() ? folder.cFileName : vpu::JoinPath(parent, folder.cFileName);
        if (win32::IsLink(folder.dwFileAttributes)) {
            if (uint32_t e = RemoveLink(dir)) rc = e;
            return true;
        }
        // The folder is entered through a handle that does not follow a link and is held
        // without delete sharing: a folder swapped for a link after it was listed is seen
        // as the link, and once held it cannot be swapped until its entries are gone.
        win32::HeldFolder held;
        std::string why;
        if (!held.Open(dir, why)) {
            if (why == "missing") return true;
            if (win32::KindOf(dir) == win32::EntryLink) {
                if (uint32_t e = RemoveLink(dir)) rc = e;
                return true;
            }
            log_.AddFormat(vpu::LogMinimal, vpu::LogFile, "ERROR:RemoveTree, '%s' %s; nothing removed in it",
                           dir.c_str(), why.c_str());
            rc = ERROR_BAD_PATHNAME;
            return true;
        }
        win32::ForEachEntry(vpu::JoinPath(dir, filePattern), [&](const WIN32_FIND_DATAA& entry) {
            const std::string x = vpu::JoinPath(dir, entry.cFileName);
            // What the entry is now, not what the listing said it was.
            const win32::EntryKind kind = win32::KindOf(x);
            if (kind == win32::EntryMissing) return true;
            if (kind == win32::EntryLink) {
                uint32_t e = RemoveLink(x);
                if (e && !onReboot) rc = e;
                return true;
            }
            if (kind == win32::EntryFolder) {
                if (recurse) {
                    uint32_t e = RemoveTree(x, filePattern, recurse, onReboot);
                    if (e && !onReboot) rc = e;
                }
                return true;
            }
            if (GetSharedCount(x) > 0) {
                log_.AddJoined(vpu::LogVerbose, vpu::LogFile, "Ignoring remove shared file:", x);
                return true;
            }
            SetFileAttributesA(x.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (DeleteFileA(x.c_str())) {
                log_.AddFormat(vpu::LogNormal, vpu::LogFile, "Direct delete of file: %s", x.c_str());
                return true;
            }
            uint32_t e = win32::LastError();
            log_.Add(vpu::LogDebug, vpu::LogFile, "filRenameOnReboot:!bSuccess");
            if (onReboot)
                ScheduleDelete(x);
            else
                rc = e;
            return true;
        });
        held.Close();
        if (!RemoveDirectoryA(dir.c_str())) rc = win32::LastError();
        return true;
    });
    return rc;
}

}  // namespace orlin
