#include "vpu/path_join.h"

namespace vpu {

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (name.empty())
        return folder;
    if (folder.back() == '\\' || name.front() == '\\')
        return folder + name;
    return folder + "\\" + name;
}

std::string StripTrailingBackslashes(const std::string& path)
{
    size_t n = path.size();
    while (n > 0 && path[n - 1] == '\\')
        n--;
    return path.substr(0, n);
}

}  // namespace vpu
