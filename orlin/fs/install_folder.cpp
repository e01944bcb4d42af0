#include <windows.h>

#include "orlin/fs/install_folder.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "orlin/config/profile_file.h"
#include "orlin/config/setup_context.h"
#include "orlin/fs/file_ops.h"
#include "orlin/fs/staging_folder.h"
#include "vpu/path_join.h"
#include "vpu/product_files.h"
#include "vpu/text_case.h"
#include "win32/find_file.h"

namespace orlin {

static std::string Slashes(std::string s)
{
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

// The length of the root ("C:\" or "\\server\share\"), 0 when the path has none.
static size_t RootLength(const std::string& p)
{
    if (p.size() >= 3 && isalpha((unsigned char)p[0]) && p[1] == ':' && p[2] == '\\') return 3;
    if (p.size() > 2 && p[0] == '\\' && p[1] == '\\') {
        size_t server = p.find('\\', 2);
        if (server == std::string::npos || server == 2) return 0;
        size_t share = p.find('\\', server + 1);
        if (share == server + 1) return 0;
        return share == std::string::npos ? p.size() : share + 1;
    }
    return 0;
}

// "\\?\C:\x", "\\.\C:\x" and "\??\C:\x" name C:\x; "\\?\UNC\server\share" names
// \\server\share. false for anything else behind such a prefix (a device, a volume).
static bool WithoutDevicePrefix(std::string& s)
{
    const bool prefixed = s.size() >= 4 && s[0] == '\\' && (s[1] == '\\' || s[1] == '?') &&
                          (s[2] == '?' || s[2] == '.') && s[3] == '\\' && !(s[1] == '?' && s[2] == '.');
    if (!prefixed) return true;
    const std::string rest = s.substr(4);
    if (rest.size() >= 4 && vpu::Lower(rest.substr(0, 4)) == "unc\\") {
        s = "\\\\" + rest.substr(4);
        return true;
    }
    if (rest.size() >= 2 && isalpha((unsigned char)rest[0]) && rest[1] == ':' && (rest.size() == 2 || rest[2] == '\\')) {
        s = rest;
        return true;
    }
    return false;
}

static std::string FullPath(const std::string& s)
{
    std::vector<char> buffer(32768);
    DWORD n = GetFullPathNameA(s.c_str(), (DWORD)buffer.size(), buffer.data(), nullptr);
    if (n == 0 || n >= buffer.size()) return std::string();
    return std::string(buffer.data(), n);
}

// The path with the longest part of it that exists in its long form.
static std::string LongForm(const std::string& path, size_t root)
{
    std::vector<size_t> ends;
    for (size_t at = root; at < path.size();) {
        size_t next = path.find('\\', at);
        if (next == std::string::npos) next = path.size();
        ends.push_back(next);
        at = next + 1;
    }
    std::vector<char> buffer(32768);
    for (size_t i = ends.size(); i-- > 0;) {
        const std::string head = path.substr(0, ends[i]);
        if (GetFileAttributesA(head.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        DWORD n = GetLongPathNameA(head.c_str(), buffer.data(), (DWORD)buffer.size());
        if (n == 0 || n >= buffer.size()) return path;
        return std::string(buffer.data(), n) + path.substr(ends[i]);
    }
    return path;
}

std::string CanonicalFolder(const std::string& folder, std::string* fault)
{
    std::string unused;
    std::string& why = fault ? *fault : unused;
    why.clear();
    std::string s = Slashes(folder);
    if (!WithoutDevicePrefix(s)) {
        why = "a device or volume name";
        return std::string();
    }
    s = FullPath(s);
    const size_t root = RootLength(s);
    if (s.empty() || root == 0) {
        why = "not a valid path";
        return std::string();
    }
    // Windows drops the dots and blanks that end a name: "C:\windows.\x" is C:\windows\x.
    std::string out = s.substr(0, root);
    for (size_t at = root; at < s.size();) {
        size_t next = s.find('\\', at);
        if (next == std::string::npos) next = s.size();
        std::string name = s.substr(at, next - at);
        while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
        if (name.empty()) {
            why = "not a plain path";
            return std::string();
        }
        if (out.size() > root) out += '\\';
        out += name;
        at = next + 1;
    }
    return LongForm(out, root);
}

typedef DWORD(WINAPI* FinalPathFunction)(HANDLE, LPSTR, DWORD, DWORD);

// The system's final path of an existing file or folder, without its "\\?\" prefix;
// empty when it cannot be had.
static std::string FinalPath(const std::string& existing)
{
    static const FinalPathFunction finalPath = reinterpret_cast<FinalPathFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA")));
    if (!finalPath) return std::string();
    HANDLE h = CreateFileA(existing.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::string();
    std::vector<char> buffer(32768);
    DWORD n = finalPath(h, buffer.data(), (DWORD)buffer.size(), 0 /* FILE_NAME_NORMALIZED, VOLUME_NAME_DOS */);
    CloseHandle(h);
    if (n == 0 || n >= buffer.size()) return std::string();
    std::string s(buffer.data(), n);
    if (s.compare(0, 8, "\\\\?\\UNC\\") == 0) return "\\\\" + s.substr(8);
    if (s.compare(0, 4, "\\\\?\\") == 0) return s.substr(4);
    return s;
}

std::string ResolvedFolder(const std::string& canonical)
{
    const size_t root = RootLength(canonical);
    if (root == 0) return canonical;
    // From the whole path up to its root, the first part that exists.
    for (size_t end = canonical.size();;) {
        const std::string head = canonical.substr(0, end);
        if (GetFileAttributesA(head.c_str()) != INVALID_FILE_ATTRIBUTES) {
            std::string final = FinalPath(head);
            if (final.empty()) return canonical;
            final = vpu::StripTrailingBackslashes(final);
            const std::string rest = canonical.substr(end);
            if (rest.empty()) return final;
            return final.back() == '\\' || rest[0] == '\\' ? final + rest : final + "\\" + rest;
        }
        if (end <= root) return canonical;
        size_t slash = canonical.rfind('\\', end - 1);
        if (slash == std::string::npos || slash < root - 1) return canonical;
        end = slash < root ? root : slash;
    }
}

// A share, or a drive letter that maps one.
static bool IsNetworkFolder(const std::string& canonical, const std::string& resolved)
{
    if (RootLength(resolved) > 3 || RootLength(canonical) > 3) return true;
    const std::string drive = canonical.substr(0, 3);
    return RootLength(canonical) == 3 && GetDriveTypeA(drive.c_str()) == DRIVE_REMOTE;
}

static FolderVerdict Refused(FolderFaultKind kind, const char* fault, const std::string& canonical = std::string())
{
    FolderVerdict v;
    v.kind = kind;
    v.fault = fault;
    v.canonical = canonical;
    return v;
}

// The resolved canonical form in lower case for comparing; empty when it has none.
static std::string Key(const std::string& folder)
{
    if (folder.empty()) return std::string();
    const std::string canonical = vpu::StripTrailingBackslashes(CanonicalFolder(folder, nullptr));
    return canonical.empty() ? std::string() : vpu::Lower(ResolvedFolder(canonical));
}

// folder is base or lies below it.
static bool Inside(const std::string& folder, const std::string& base)
{
    const std::string b = Key(base);
    if (b.empty()) return false;
    return folder == b || (folder.size() > b.size() && folder.compare(0, b.size(), b) == 0 &&
                           (folder[b.size()] == '\\' || b.back() == '\\'));
}

static bool Same(const std::string& folder, const std::string& other)
{
    const std::string o = Key(other);
    return !o.empty() && folder == o;
}

bool SameFolder(const std::string& a, const std::string& b)
{
    const std::string ka = Key(a);
    return !ka.empty() && ka == Key(b);
}

FolderVerdict CheckFolder(const std::string& folder, const FolderRules& rules)
{
    if (folder.empty()) return Refused(FolderMalformed, "no folder");
    std::string raw = Slashes(folder);
    if (!WithoutDevicePrefix(raw)) return Refused(FolderMalformed, "a device or volume name");
    raw = vpu::StripTrailingBackslashes(raw);
    if (raw.size() == 2 && raw[1] == ':') return Refused(FolderRoot, "the root of a drive or share");
    const size_t rawRoot = RootLength(raw);
    if (rawRoot == 0) return Refused(FolderMalformed, "not an absolute path");
    if (raw.size() <= rawRoot) return Refused(FolderRoot, "the root of a drive or share");
    // As written, every component a plain name: no ".", "..", empty part or stream name.
    const std::string rest = raw.substr(rawRoot);
    size_t start = 0;
    for (;;) {
        size_t end = rest.find('\\', start);
        const std::string part = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.find('?') != std::string::npos)
            return Refused(FolderMalformed, "a character that the ANSI code page cannot hold (read as '?') or a wildcard");
        if (part.empty() || part == "." || part == ".." || part.find_first_of(":*?\"<>|") != std::string::npos)
            return Refused(FolderMalformed, "not a plain path");
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::string why;
    const std::string canonical = vpu::StripTrailingBackslashes(CanonicalFolder(raw, &why));
    if (canonical.empty()) return Refused(FolderMalformed, why.empty() ? "not a valid path" : why.c_str());
    if (canonical.size() > MAX_PATH - 20) return Refused(FolderMalformed, "too long", canonical);
    const std::string f = vpu::Lower(canonical);
    const size_t root = RootLength(f);
    if (root == 0 || f.size() <= root) return Refused(FolderRoot, "the root of a drive or share", canonical);
    if (root > 3) return Refused(FolderNetwork, "a network folder", canonical);
    if (!FileExists(f.substr(0, root))) return Refused(FolderMissingDrive, "its drive does not exist", canonical);
    // The folder is judged by what it is: by the final path of the part that exists.
    const std::string resolved = vpu::StripTrailingBackslashes(ResolvedFolder(canonical));
    if (IsNetworkFolder(canonical, resolved))
        return Refused(FolderNetwork, "a network folder", canonical);
    const std::string r = vpu::Lower(resolved);
    const size_t resolvedRoot = RootLength(r);
    if (resolvedRoot == 0 || r.size() <= resolvedRoot)
        return Refused(FolderRoot, "the root of a drive or share", canonical);
    if (Inside(f, rules.windowsFolder) || Inside(r, rules.windowsFolder))
        return Refused(FolderSystem, "inside the Windows folder", canonical);
    if (Same(f, rules.programFilesFolder) || Same(r, rules.programFilesFolder))
        return Refused(FolderProgramFiles, "the Program Files folder itself", canonical);
    if (Same(f, rules.systemTempFolder) || Same(f, rules.userTempFolder) || Same(r, rules.systemTempFolder) ||
        Same(r, rules.userTempFolder))
        return Refused(FolderTemporary, "a temporary folder", canonical);
    if (Inside(f, rules.stagingFolder) || Inside(r, rules.stagingFolder))
        return Refused(FolderTemporary, "inside the setup's temporary folder", canonical);
    // A link anywhere on the way would put the files somewhere else than named.
    for (size_t at = root; at < f.size();) {
        size_t next = f.find('\\', at);
        if (next == std::string::npos) next = f.size();
        DWORD a = GetFileAttributesA(canonical.substr(0, next).c_str());
        if (a != INVALID_FILE_ATTRIBUTES && win32::IsLink(a)) return Refused(FolderLink, "a link to another folder", canonical);
        at = next + 1;
    }
    FolderVerdict v;
    v.canonical = canonical;
    return v;
}

std::string InstallFolderFault(const std::string& folder, const FolderRules& rules)
{
    return CheckFolder(folder, rules).fault;
}

std::string FirstLinkOnTheWay(const std::string& root, const std::string& folder)
{
    auto isLink = [](const std::string& path) {
        const DWORD a = GetFileAttributesA(path.c_str());
        return a != INVALID_FILE_ATTRIBUTES && win32::IsLink(a);
    };
    const std::string r = vpu::StripTrailingBackslashes(Slashes(root));
    const std::string f = vpu::StripTrailingBackslashes(Slashes(folder));
    const bool below = !r.empty() && f.size() > r.size() && f[r.size()] == '\\' && vpu::Lower(f.substr(0, r.size())) == vpu::Lower(r);
    if (!below) return isLink(f) ? f : std::string();
    if (isLink(r)) return r;
    for (size_t at = r.size() + 1; at <= f.size();) {
        size_t next = f.find('\\', at);
        if (next == std::string::npos) next = f.size();
        const std::string step = f.substr(0, next);
        if (isLink(step)) return step;
        at = next + 1;
    }
    return std::string();
}

FolderRules FolderRulesOf(SetupContext& ctx)
{
    FolderRules rules;
    rules.windowsFolder = ctx.ExpandPath("%WINDIR%");
    rules.programFilesFolder = ctx.ExpandPath("%PRGFILES%");
    rules.systemTempFolder = GetSystemTempFolder();
    char temp[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof temp, temp);
    if (n > 0 && n < sizeof temp)
        rules.userTempFolder.assign(temp, n);
    rules.stagingFolder = ctx.stagingFolder;
    return rules;
}

std::string ProductFolderFault(const std::string& installFolder, const std::string& productCode)
{
    if (installFolder.empty()) return "no folder";
    DWORD a = GetFileAttributesA(installFolder.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) return "no such folder";
    if (win32::IsLink(a)) return "the folder is a link";
    const std::string setup = vpu::JoinPath(installFolder, "Setup");
    a = GetFileAttributesA(setup.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && win32::IsLink(a)) return "its Setup folder is a link";
    const std::string iniPath = vpu::JoinPath(setup, vpu::kSetupIniFile);
    a = GetFileAttributesA(iniPath.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) return "no Setup\\setup.ini";
    ProfileFile ini(iniPath);
    const std::string code = vpu::Lower(productCode);
    for (int n = 1; n <= 64; n++) {
        char key[16];
        snprintf(key, sizeof key, "Group%d", n);
        std::string v = vpu::Lower(ini.Text("Groups", key));
        if (v.empty()) break;
        if (v == code) return std::string();
    }
    for (const char* key : {"part.program", "part.setup"}) {
        const std::string v = vpu::Lower(ini.Text("Parts", key));
        for (const char* prefix : {"prg_", "setup_"}) {
            const std::string name = prefix + code;
            if (v.compare(0, name.size(), name) == 0 && (v.size() == name.size() || v[name.size()] == '-'))
                return std::string();
        }
    }
    return "Setup\\setup.ini does not name " + productCode;
}

}  // namespace orlin
