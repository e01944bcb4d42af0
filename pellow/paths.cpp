#include "pellow/paths.h"

namespace pellow {

bool ModulePath(const char* relative, std::string& out, HMODULE module)
{
    char buf[500];
    DWORD n = GetModuleFileNameA(module, buf, sizeof buf);
    if (n == 0 || n >= sizeof buf) return false;
    std::string path(buf, n);
    size_t slash = path.find_last_of('\\');
    if (slash == std::string::npos) return false;
    out = path.substr(0, slash + 1) + relative;
    return true;
}

std::string JoinPath(const std::string& folder, const char* relative)
{
    if (folder.empty() || folder.back() == '\\') return folder + relative;
    return folder + "\\" + relative;
}

}  // namespace pellow
