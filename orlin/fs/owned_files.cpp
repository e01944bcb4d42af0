#include <windows.h>

#include "orlin/fs/owned_files.h"

#include <cctype>
#include <set>

#include "orlin/fs/install_folder.h"
#include "orlin/fs/shared_dlls.h"
#include "vpu/path_join.h"
#include "win32/find_file.h"

namespace orlin {

bool WildcardMatch(const char* p, const char* n)
{
    // Greedy with one back-track point: the last "*" seen.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*n) {
        if (*p == '*') {
            star = ++p;
            resume = n;
        } else if (*p && (*p == '?' || tolower((unsigned char)*p) == tolower((unsigned char)*n))) {
            p++;
            n++;
        } else if (star) {
            p = star;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*') p++;
    return *p == 0;
}

static std::string Key(std::string path)
{
    path = vpu::StripTrailingBackslashes(path);
    for (char& c : path) c = (char)tolower((unsigned char)c);
    return path;
}

static bool IsLinkPath(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && win32::IsLink(a);
}

namespace {

class Remover {
public:
    Remover(FileOps& ops, const std::string& root, const std::vector<OwnedFolder>& folders)
        : ops_(ops), root_(root), folders_(folders)
    {
        for (const OwnedFolder& f : folders) ownFolders_.insert(Key(f.path));
    }

    void DeleteOwned()
    {
        for (const OwnedFolder& f : folders_) {
            if (f.patterns.empty() || !FirstLinkOnTheWay(root_, f.path).empty()) continue;
            win32::ForEachEntry(vpu::JoinPath(f.path, "*"), [&](const WIN32_FIND_DATAA& fd) {
                if (win32::IsFolder(fd) && !win32::IsLink(fd.dwFileAttributes)) return true;
                for (const std::string& p : f.patterns)
                    if (WildcardMatch(p.c_str(), fd.cFileName)) {
                        Delete(vpu::JoinPath(f.path, fd.cFileName), fd);
                        break;
                    }
                return true;
            });
        }
    }

    // Everything left below dir that is not on its way out; links are named, never entered.
    void LogKept(const std::string& dir)
    {
        win32::ForEachEntry(vpu::JoinPath(dir, "*"), [&](const WIN32_FIND_DATAA& fd) {
            const std::string x = vpu::JoinPath(dir, fd.cFileName);
            if (handled_.count(Key(x))) return true;
            if (win32::IsFolder(fd) && !win32::IsLink(fd.dwFileAttributes)) {
                if (!ownFolders_.count(Key(x)))
                    ops_.Log().AddFormat(vpu::LogNormal, vpu::LogFile, "Kept folder not made by setup: %s", x.c_str());
                LogKept(x);
                return true;
            }
            ops_.Log().AddFormat(vpu::LogNormal, vpu::LogFile, "Kept file not installed by setup: %s", x.c_str());
            return true;
        });
    }

    uint32_t RemoveEmptyFolders()
    {
        for (const OwnedFolder& f : folders_) {
            const DWORD a = GetFileAttributesA(f.path.c_str());
            if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) || f.keepFolder) continue;
            // Through a link, on the way from the root or at the end, the folder is not ours.
            if (!FirstLinkOnTheWay(root_, f.path).empty()) {
                ops_.Log().AddFormat(vpu::LogNormal, vpu::LogFile, "Kept folder not made by setup: %s", f.path.c_str());
                continue;
            }
            if (!IsFolderEmpty(vpu::JoinPath(f.path, "*"))) {
                // What is left goes at the next start (files in use): the folder goes then
                // too, after them (the system takes the deletions in the order given).
                if (OnlyLeaving(f.path)) {
                    ops_.Pending().Schedule(f.path);
                    leaving_.insert(Key(f.path));
                    ops_.Log().AddFormat(vpu::LogVerbose, vpu::LogFile, "Folder removed at the next start: %s",
                                         f.path.c_str());
                }
                continue;
            }
            SetFileAttributesA(f.path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (RemoveDirectoryA(f.path.c_str()))
                ops_.Log().AddFormat(vpu::LogVerbose, vpu::LogFile, "Removed folder: %s", f.path.c_str());
        }
        return rc_;
    }

private:
    // Every entry of the folder is a file of ours or a folder whose removal waits for the
    // next start.
    bool OnlyLeaving(const std::string& dir)
    {
        bool only = true;
        win32::ForEachEntry(vpu::JoinPath(dir, "*"), [&](const WIN32_FIND_DATAA& fd) {
            only = leaving_.count(Key(vpu::JoinPath(dir, fd.cFileName))) != 0;
            return only;
        });
        return only;
    }

    void Delete(const std::string& x, const WIN32_FIND_DATAA& fd)
    {
        handled_.insert(Key(x));
        if (win32::IsLink(fd.dwFileAttributes)) {
            // The link itself; what it points to is not ours.
            SetFileAttributesA(x.c_str(), FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_REPARSE_POINT);
            if (!RemoveDirectoryA(x.c_str()) && !DeleteFileA(x.c_str())) rc_ = GetLastError();
            return;
        }
        if (uint32_t e = ops_.DeleteUnlessShared(x, true, true, false))
            rc_ = e;
        else if (GetFileAttributesA(x.c_str()) != INVALID_FILE_ATTRIBUTES && GetSharedCount(x) == 0)
            leaving_.insert(Key(x));  // in use: deleted at the next start
    }

    FileOps& ops_;
    const std::string root_;
    const std::vector<OwnedFolder>& folders_;
    std::set<std::string> ownFolders_;
    std::set<std::string> handled_;
    std::set<std::string> leaving_;  // files and folders deleted at the next start
    uint32_t rc_ = 0;
};

}  // namespace

uint32_t RemoveOwnedFiles(FileOps& ops, const std::string& root, const std::vector<OwnedFolder>& folders)
{
    Remover r(ops, root, folders);
    r.DeleteOwned();
    if (!IsLinkPath(root)) r.LogKept(root);
    return r.RemoveEmptyFolders();
}

}  // namespace orlin
