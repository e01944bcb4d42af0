#include <windows.h>

#include "orlin/fs/install_folder.h"

#include <cctype>
#include <cstdio>

#include "orlin/config/profile_file.h"
#include "orlin/fs/file_ops.h"
#include "vpu/path_join.h"
#include "vpu/text_case.h"
#include "win32/find_file.h"

namespace orlin {

static std::string Canonical(const std::string& path)
{
    std::string s = path;
    for (char& c : s)
        if (c == '/') c = '\\';
    return vpu::Lower(vpu::StripTrailingBackslashes(s));
}

// folder is base or lies below it.
static bool Inside(const std::string& folder, const std::string& base)
{
    const std::string b = Canonical(base);
    if (b.empty()) return false;
    return folder == b || (folder.size() > b.size() && folder.compare(0, b.size(), b) == 0 &&
                           (folder[b.size()] == '\\' || b.back() == '\\'));
}

static bool Same(const std::string& folder, const std::string& other)
{
    const std::string o = Canonical(other);
    return !o.empty() && folder == o;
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

std::string InstallFolderFault(const std::string& folder, const FolderRules& rules)
{
    if (folder.empty()) return "no folder";
    if (folder.size() > MAX_PATH - 20) return "too long";
    const std::string f = Canonical(folder);
    if (f.size() == 2 && f[1] == ':') return "the root of a drive or share";
    const size_t root = RootLength(f);
    if (root == 0) return "not an absolute path";
    // Every component a plain name: no ".", "..", empty part or stream name.
    const std::string rest = f.substr(root);
    if (rest.empty() || f.size() <= root) return "the root of a drive or share";
    size_t start = 0;
    for (;;) {
        size_t end = rest.find('\\', start);
        const std::string part = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == ".." || part.find_first_of(":*?\"<>|") != std::string::npos)
            return "not a plain path";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (!FileExists(f.substr(0, root))) return "its drive does not exist";
    if (Inside(f, rules.windowsFolder)) return "inside the Windows folder";
    if (Same(f, rules.programFilesFolder)) return "the Program Files folder itself";
    if (Same(f, rules.systemTempFolder) || Same(f, rules.userTempFolder)) return "a temporary folder";
    if (Inside(f, rules.stagingFolder)) return "inside the setup's temporary folder";
    // A link anywhere on the way would put the files somewhere else than named.
    for (size_t at = root; at < f.size();) {
        size_t next = f.find('\\', at);
        if (next == std::string::npos) next = f.size();
        DWORD a = GetFileAttributesA(f.substr(0, next).c_str());
        if (a != INVALID_FILE_ATTRIBUTES && win32::IsLink(a)) return "a link to another folder";
        at = next + 1;
    }
    return std::string();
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
    const std::string iniPath = vpu::JoinPath(setup, "setup.ini");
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
