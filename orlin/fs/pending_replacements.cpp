#include <windows.h>

#include "orlin/fs/pending_replacements.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

#include "vpu/text_case.h"
#include "win32/file.h"
#include "win32/last_error.h"
#include "win32/reg_key.h"
#include "win32/replace_file.h"

namespace orlin {

static const char* const kSessionManager = "System\\CurrentControlSet\\Control\\Session Manager";

std::string ShortPath(const std::string& path)
{
    char buf[MAX_PATH + 1];
    DWORD n = GetShortPathNameA(path.c_str(), buf, sizeof buf);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : path;
}

std::string ShortFolderLongName(const std::string& path)
{
    size_t slash = path.rfind('\\');
    if (slash == std::string::npos) return path;
    return ShortPath(path.substr(0, slash)) + path.substr(slash);
}

static std::string Upper(std::string s)
{
    for (char& c : s) c = (char)toupper((unsigned char)c);
    return s;
}

// The one form in which pending paths are compared: the short form of the folder and
// the long file name, without regard to case. A file's short name (the stored form of a
// delete) and its long name (the stored form of a rename's target) then agree.
static std::string CompareForm(const std::string& path)
{
    char buf[MAX_PATH + 1];
    DWORD n = GetLongPathNameA(path.c_str(), buf, sizeof buf);
    const std::string longPath = n > 0 && n < sizeof buf ? std::string(buf, n) : path;
    return vpu::Lower(ShortFolderLongName(longPath));
}

void PendingReplacements::Schedule(const std::string& existing, const std::string& newPath)
{
    if (newPath.empty())
        deletes_.push_back(ShortPath(existing));
    else
        renames_.push_back(Rename{ShortFolderLongName(newPath), ShortPath(existing)});
}

bool PendingReplacements::IsPending(const std::string& path) const
{
    const std::string p = CompareForm(path);
    for (const Rename& r : renames_)
        if (CompareForm(r.newPath) == p) return true;
    for (const std::string& d : deletes_)
        if (CompareForm(d) == p) return true;
    return false;
}

// The system's pending operations as (source, target) pairs, the target empty for a
// delete; both upper-cased, without the "\??\" and "!" marks of the NT form.
static std::vector<PendingReplacements::Rename> SystemOperations(bool nt)
{
    std::vector<PendingReplacements::Rename> out;
    auto strip = [](std::string s) {
        if (!s.empty() && s[0] == '!') s.erase(0, 1);
        if (s.compare(0, 4, "\\??\\") == 0) s.erase(0, 4);
        return s;
    };
    if (nt) {
        win32::RegKey key;
        std::string value;
        if (key.Open(HKEY_LOCAL_MACHINE, kSessionManager, KEY_QUERY_VALUE) != ERROR_SUCCESS ||
            key.QueryBytes("PendingFileRenameOperations", value) != ERROR_SUCCESS)
            return out;
        // Pairs of strings: source, then destination (empty for a delete).
        std::vector<std::string> strings;
        for (size_t at = 0; at < value.size();) {
            size_t end = value.find('\0', at);
            if (end == std::string::npos) end = value.size();
            strings.push_back(Upper(value.substr(at, end - at)));
            at = end + 1;
        }
        for (size_t i = 0; i + 1 < strings.size(); i += 2)
            if (!strings[i].empty()) out.push_back(PendingReplacements::Rename{strip(strings[i + 1]), strip(strings[i])});
        return out;
    }
    char windows[MAX_PATH + 1];
    UINT n = GetWindowsDirectoryA(windows, sizeof windows);
    if (n == 0 || n >= sizeof windows) return out;
    win32::File file;
    if (!file.OpenRead(std::string(windows, n) + "\\WININIT.INI", FILE_SHARE_READ | FILE_SHARE_WRITE)) return out;
    std::string text(32768, '\0');
    DWORD got = 0;
    if (!file.Read(&text[0], (DWORD)text.size(), got)) return out;
    text.resize(got);
    if (!text.empty() && text.back() == 26) text.pop_back();
    text = Upper(text);
    // Lines "TARGET=SOURCE", "NUL=SOURCE" for a delete.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t eq = line.find('=');
        if (eq != std::string::npos && eq > 0 && line[0] != ';') {
            std::string target = line.substr(0, eq);
            out.push_back(PendingReplacements::Rename{target == "NUL" ? std::string() : target, line.substr(eq + 1)});
        }
        at = end + 1;
    }
    return out;
}

bool PendingReplacements::IsPendingInSystem(const std::string& path, bool nt)
{
    const std::string upper = Upper(path);
    const std::string shortUpper = Upper(ShortPath(path));
    if (!PendingSourceInSystem(path, nt).empty()) return true;
    if (nt) {
        for (const Rename& op : SystemOperations(true))
            if (op.existing == upper || op.existing == shortUpper) return true;
        return false;
    }
    char windows[MAX_PATH + 1];
    UINT n = GetWindowsDirectoryA(windows, sizeof windows);
    if (n == 0 || n >= sizeof windows) return false;
    win32::File file;
    if (!file.OpenRead(std::string(windows, n) + "\\WININIT.INI", FILE_SHARE_READ | FILE_SHARE_WRITE)) return false;
    std::string text(32768, '\0');
    DWORD got = 0;
    if (!file.Read(&text[0], (DWORD)text.size(), got)) return false;
    text.resize(got);
    if (!text.empty() && text.back() == 26) text.pop_back();
    text = Upper(text);
    return text.find("=" + shortUpper) != std::string::npos || text.find(upper) != std::string::npos;
}

std::string PendingReplacements::PendingSourceInSystem(const std::string& target, bool nt)
{
    const std::string forms[] = {Upper(target), Upper(ShortPath(target)), Upper(ShortFolderLongName(target))};
    std::string source;
    // The last rename into the target is the one that stays after the restart.
    for (const Rename& op : SystemOperations(nt))
        for (const std::string& f : forms)
            if (!op.newPath.empty() && op.newPath == f) {
                source = op.existing;
                break;
            }
    return source;
}

uint32_t PendingReplacements::Commit(vpu::SetupLog& log, bool nt, const std::vector<std::string>& keep)
{
    if (renames_.empty() && deletes_.empty()) return 0;
    DropRedundantDeletes(keep);
    FoldersLast();
    uint32_t rc = nt ? CommitNt(log) : CommitWininit(log);
    renames_.clear();
    deletes_.clear();
    return rc;
}

void PendingReplacements::FoldersLast()
{
    std::stable_partition(deletes_.begin(), deletes_.end(), [](const std::string& d) {
        const DWORD a = GetFileAttributesA(d.c_str());
        return a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY);
    });
}

void PendingReplacements::DropRedundantDeletes(const std::vector<std::string>& keep)
{
    auto equal = [](const std::string& a, const std::string& b) { return CompareForm(a) == CompareForm(b); };
    deletes_.erase(std::remove_if(deletes_.begin(), deletes_.end(),
                                  [&](const std::string& d) {
                                      for (const Rename& r : renames_)
                                          if (equal(d, r.newPath)) return true;
                                      for (const std::string& k : keep)
                                          if (equal(d, k)) return true;
                                      return false;
                                  }),
                   deletes_.end());
}

uint32_t PendingReplacements::CommitNt(vpu::SetupLog& log)
{
    uint32_t rc = 0;
    for (const std::string& d : deletes_) {
        log.AddFormat(vpu::LogVerbose, vpu::LogFile, "MoveFileEx(%s, NULL)", d.c_str());
        if (uint32_t e = win32::ReplaceAtRestart(d.c_str(), nullptr)) rc = e;
    }
    for (const Rename& r : renames_) {
        log.AddFormat(vpu::LogVerbose, vpu::LogFile, "MoveFileEx(%s, %s)", r.existing.c_str(), r.newPath.c_str());
        if (uint32_t e = win32::ReplaceAtRestart(r.existing.c_str(), r.newPath.c_str())) rc = e;
    }
    return rc;
}

uint32_t PendingReplacements::CommitWininit(vpu::SetupLog& log)
{
    char windows[MAX_PATH + 1];
    UINT n = GetWindowsDirectoryA(windows, sizeof windows);
    if (n == 0 || n >= sizeof windows) return win32::LastError();
    const std::string file = std::string(windows, n) + "\\WININIT.INI";
    // Each line goes to the top of the group: the last one first, deletes above renames.
    uint32_t rc = 0;
    for (auto r = renames_.rbegin(); r != renames_.rend(); ++r) {
        std::string line = r->newPath + "=" + r->existing + "\r\n";
        log.Add(vpu::LogVerbose, vpu::LogFile, line);
        rc = InsertIniLine(file, "[rename]", line);
    }
    for (auto d = deletes_.rbegin(); d != deletes_.rend(); ++d) {
        // WININIT.INI deletes files only; a folder stays there.
        const DWORD a = GetFileAttributesA(d->c_str());
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) continue;
        std::string line = "nul=" + *d + "\r\n";
        log.Add(vpu::LogVerbose, vpu::LogFile, line);
        rc = InsertIniLine(file, "[rename]", line);
    }
    return rc;
}

std::string InsertIniLineText(const std::string& original, const std::string& header, const std::string& line)
{
    std::string text = vpu::Lower(original);
    const std::string h = vpu::Lower(header);
    size_t at = text.find(h);
    if (at == std::string::npos) {
        text += "\r\n" + h;
        at = text.size() - h.size();
    }
    size_t after = at + h.size();
    if (after == text.size()) text += "\r\n";
    // The header's line ends with "\r\n"; a lone "\n" is taken as the end too.
    if (text.compare(after, 2, "\r\n") == 0)
        after += 2;
    else if (text[after] == '\n')
        after += 1;
    text.insert(after, line);
    return text;
}

uint32_t InsertIniLine(const std::string& path, const std::string& header, const std::string& line)
{
    win32::File file;
    if (!file.OpenAlways(path, GENERIC_READ | GENERIC_WRITE, 0)) return win32::LastError();
    uint64_t size = 0;
    if (!file.Size(size)) return win32::LastError();
    if (size > 16u << 20) return ERROR_FILE_TOO_LARGE;
    std::string text((size_t)size, '\0');
    DWORD got = 0;
    if (size && !file.Read(&text[0], (DWORD)size, got)) return win32::LastError();
    text.resize(got);
    text = InsertIniLineText(text, header, line);
    if (!file.SeekToStart() || !file.WriteAll(text.data(), text.size()) || !file.Truncate())
        return win32::LastError();
    return 0;
}

}  // namespace orlin
