#include <windows.h>

#include "orlin/fs/folder_links.h"

#include "vpu/path_join.h"
#include "win32/held_folder.h"
#include "win32/same_text.h"

namespace orlin {

std::string FirstLinkByHandle(const std::string& root, const std::string& folder, std::string& why)
{
    why.clear();
    const std::string r = vpu::StripTrailingBackslashes(root);
    const std::string f = vpu::StripTrailingBackslashes(folder);
    const bool below = !r.empty() && f.size() > r.size() && f[r.size()] == '\\' &&
                       win32::SameText(f.substr(0, r.size()), r);
    size_t at = below ? r.size() : f.size();
    for (;;) {
        const std::string step = f.substr(0, at);
        win32::HeldFolder held;
        if (!held.Open(step, why)) {
            if (why == "missing") {
                why.clear();
                return std::string();
            }
            return step;
        }
        if (at >= f.size())
            return std::string();
        size_t next = f.find('\\', at + 1);
        at = next == std::string::npos ? f.size() : next;
    }
}

}  // namespace orlin
